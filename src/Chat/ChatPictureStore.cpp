/*
 * Builds and guards one user's folder of received pictures. The constructor creates "<id>/image"
 * below the base folder and limits both folders to their owner. It keeps the folder's canonical
 * path only when that path really is "image" inside the canonical user folder. Every path handed
 * out goes through fileNamed(), which refuses separators, dot names and NUL, and refuses a name
 * whose real file lies outside the folder. fileFor() checks the md5 and the suffix before it
 * builds that name. A store the constructor left invalid answers every request with an empty
 * string.
 */
#include "Chat/ChatPictureStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString plainSuffix(const QString &ext)
{
    // Only one leading dot is stripped, so ".PNG" and "png" both give "png", while "..png" gives
    // ".png", which matches no kind.
    return (ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext).toLower();
}

bool isDigits(const QString &text)
{
    // The 32-character cap keeps the id from becoming an unbounded path component; "007" passes,
    // while "" and "-7" do not.
    if (text.isEmpty() || text.size() > 32)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool ownerOnly(const QString &path)
{
    // Sets the permissions outright rather than adding to them: read, write and search for the
    // owner, nothing for group or others.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

ChatPictureStore::ChatPictureStore(const QString &idText, const QString &base)
{
    if (!isDigits(idText))
        return;
    const QDir root(base.isEmpty() ? QDir::currentPath() : base);
    const QString user = root.absoluteFilePath(idText);
    const QString folder = user + QStringLiteral("/image");
    // Any failure returns with m_folder still empty, which is exactly what isValid() tests.
    if (!QDir().mkpath(folder) || !ownerOnly(user) || !ownerOnly(folder))
        return;
    // The folder is "image" inside the user's folder also when either is
    // a link: no link there leads the pictures elsewhere.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString canonicalUser = QFileInfo(user).canonicalFilePath();
    // The comparison catches "image" being a link that leads out of the user folder, and the isDir
    // check refuses a canonical target that is not a folder.
    if (canonical.isEmpty() || canonicalUser.isEmpty() || !QFileInfo(canonical).isDir()
        || canonical != canonicalUser + QStringLiteral("/image"))
        return;
    m_folder = canonical;
}

QString ChatPictureStore::fileKind(const QString &ext)
{
    static const QStringList kinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("bmp"), QStringLiteral("gif")};
    return kinds.contains(plainSuffix(ext)) ? QStringLiteral("image") : QString();
}

bool ChatPictureStore::isMd5(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Compares UTF-16 code units against the ASCII ranges, so full-width digits and letters
        // are refused.
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QString ChatPictureStore::fileFor(const QString &md5, const QString &ext) const
{
    if (!isValid() || !isMd5(md5) || fileKind(ext).isEmpty())
        return QString();
    QString suffix = plainSuffix(ext);
    // GIFs are kept as the PNG of their first frame.
    if (suffix == QLatin1String("gif"))
        suffix = QStringLiteral("png");
    // Lower-casing the md5 makes upper- and lower-case spellings one file; an md5 "A1…" with ext
    // ".GIF" gives "a1….png".
    return fileNamed(md5.toLower() + QLatin1Char('.') + suffix);
}

QString ChatPictureStore::fileNamed(const QString &name) const
{
    if (!isValid() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    const QString path = m_folder + QLatin1Char('/') + name;
    // A file planted there as a link to elsewhere is no file of the store.
    const QFileInfo info(path);
    // isSymLink() is asked as well because exists() follows the link and is false for a dangling
    // one. A dangling link has an empty canonical path and is refused; any other link must resolve
    // to a file directly in the folder.
    if (info.exists() || info.isSymLink()) {
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || QFileInfo(real).absolutePath() != m_folder)
            return QString();
    }
    // A name not yet present is returned as it stands, for the caller to create.
    return path;
}
