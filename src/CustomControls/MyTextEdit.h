#pragma once

#include <QStringList>
#include <QTextEdit>

class QAction;
class QMenu;
class QMimeData;

// The rich-text box of the chat and lesson windows: its own context menu
// with cut, copy and paste, and a double click that opens the picture ending
// the clicked line in the picture viewer. Pictures are images named by their
// file URL, "file:///" and the path; writers should make the name with
// QUrl::fromLocalFile(path).toString() so that '#', '?' and '%' survive.
class MyTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit MyTextEdit(QWidget *parent = nullptr);
    ~MyTextEdit() override;

    // The context menu as it would run now; the caller owns it.
    QMenu *createContextMenu();

    // The file path in an image name: only a name that begins with
    // "file:///" and has something after it gives one, read up to its first
    // line break, at any length. Otherwise an empty text.
    static QString imagePathFromName(const QString &name);

    // On: a dropped or pasted local picture file (".jpg", ".jpeg", ".png",
    // ".bmp", ".gif") becomes a picture in the text, named by its file URL,
    // instead of the URL's text. Off by default.
    void setAcceptLocalPictures(bool accept) { m_acceptLocalPictures = accept; }
    bool acceptsLocalPictures() const { return m_acceptLocalPictures; }
    // The local picture files in data, in order (empty unless every URL is one).
    static QStringList localPictureFiles(const QMimeData *data);

    QAction *cutAction() const { return m_cut; }
    QAction *copyAction() const { return m_copy; }
    QAction *pasteAction() const { return m_paste; }

signals:
    void signal_mimeDate(const QMimeData *data);

public slots:
    void slot_mimeDate(QMimeData *data);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    QAction *m_cut;
    QAction *m_copy;
    QAction *m_paste;
    bool m_acceptLocalPictures = false;
};
