#pragma once

#include <QString>

// The folder of received chat pictures of one signed-in user:
// "<idText>/image" below a base folder (the working directory unless given,
// beside "./icon"), owner-only; the chat window and the lesson chat keep
// their pictures there. File names come from fileFor() or, for a name made
// by its caller, fileNamed(), so an md5 or extension from a peer never
// chooses a path outside the folder.
class ChatPictureStore
{
public:
    // Makes the folder (and its parent) when missing, mode 0700. An id text
    // that is not all decimal digits gives an invalid store.
    explicit ChatPictureStore(const QString &idText, const QString &base = QString());

    bool isValid() const { return !m_folder.isEmpty(); }
    // The folder as a canonical absolute path; empty for an invalid store.
    QString folder() const { return m_folder; }

    // The file of a picture: md5 must be 32 hex digits and ext one of the
    // picture suffixes (fileKind), dot optional, any case. The name is the
    // lower-case md5, a dot and the lower-case suffix, a GIF being stored as
    // ".png". Empty when refused or when the path would not lie inside the
    // folder.
    QString fileFor(const QString &md5, const QString &ext) const;
    // The file called name in the folder, for callers that name their
    // pictures otherwise: name must be a plain file name (no separator, not
    // "." or ".."). Empty when refused, for an invalid store, or when a link
    // there leads out of the folder.
    QString fileNamed(const QString &name) const;

    // "image" for the picture suffixes jpg, jpeg, png, bmp and gif (with or
    // without a leading dot, any case); empty otherwise.
    static QString fileKind(const QString &ext);
    // Whether text is an MD5 digest written as 32 hex digits.
    static bool isMd5(const QString &text);

private:
    QString m_folder;
};
