/*
 * A text edit with its own styled cut/copy/paste menu. Double-clicking a picture inserted from a
 * local file shows that file in the picture viewer. When m_acceptLocalPictures is set, dropped or
 * pasted local picture files go in as inline thumbnails. Each thumbnail is stored as a document
 * resource under the file URL, which is also the image format's name. imagePathFromName later
 * turns that name back into the path for the viewer.
 */
#include "CustomControls/MyTextEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <memory>

#include "CustomControls/PictureViewer.h"

namespace {

const char *const kMenuStyle =
    "QMenu{border-image:url(:/Login/Backplane);border-width:1px;border-radius:2px;padding:2px;}"
    "QMenu::item{padding:2px 25px 2px 20px;border:none;background:#ffffff;color:#404345;}"
    "QMenu::item:disabled{color:#a0a0a0;background:#ffffff;}"
    "QMenu::item:selected{color:#ffffff;background:#3da72e;}";

} // namespace

MyTextEdit::MyTextEdit(QWidget *parent) : QTextEdit(parent)
{
    m_cut = new QAction(QStringLiteral("剪切"), this);
    m_cut->setEnabled(false);
    connect(m_cut, &QAction::triggered, this, &QTextEdit::cut);

    m_copy = new QAction(QStringLiteral("复制"), this);
    m_copy->setEnabled(false);
    connect(m_copy, &QAction::triggered, this, &QTextEdit::copy);

    m_paste = new QAction(QStringLiteral("黏贴"), this);
    m_paste->setEnabled(true);
    connect(m_paste, &QAction::triggered, this, &QTextEdit::paste);

    // Copy and cut are enabled only while text is selected.
    connect(this, &QTextEdit::copyAvailable, m_copy, &QAction::setEnabled);
    connect(this, &QTextEdit::copyAvailable, m_cut, &QAction::setEnabled);
}

MyTextEdit::~MyTextEdit() = default;

QMenu *MyTextEdit::createContextMenu()
{
    // A new menu is built on every call and the caller owns it. The actions belong to the edit, so
    // deleting the menu leaves them alive.
    auto *menu = new QMenu;
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    if (isReadOnly()) {
        m_paste->setEnabled(false);
        m_cut->setEnabled(false);
    }
    // Paste is enabled or disabled from canPaste each time the menu opens.
    m_paste->setEnabled(canPaste());
    menu->addAction(m_cut);
    menu->addAction(m_copy);
    menu->addAction(m_paste);
    return menu;
}

void MyTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(createContextMenu());
    // exec blocks until the menu closes; the unique_ptr then deletes the menu.
    menu->exec(event->globalPos());
}

QString MyTextEdit::imagePathFromName(const QString &name)
{
    static const QString scheme = QStringLiteral("file:///");
    if (!name.startsWith(scheme))
        return QString();
    // With no newline, indexOf gives -1 and left(-1) keeps the whole name.
    QString address = name.left(name.indexOf(QLatin1Char('\n')));
    if (address.size() <= scheme.size())
        return QString();
    return QUrl(address).toLocalFile();
}

void MyTextEdit::mouseDoubleClickEvent(QMouseEvent *)
{
    // The press before the double click has put the cursor where it was.
    QTextCursor cursor = textCursor();
    // The line under the cursor is selected, and its cursor's char format decides whether an image
    // was hit.
    cursor.select(QTextCursor::LineUnderCursor);
    const QTextCharFormat format = cursor.charFormat();
    if (!format.isImageFormat())
        return;
    const QTextImageFormat image = format.toImageFormat();
    if (!image.isValid())
        return;
    const QString path = imagePathFromName(image.name());
    if (path.isEmpty())
        return;
    // The viewer opens only when an instance exists.
    if (PictureViewer *viewer = PictureViewer::instance()) {
        viewer->showImage(path);
        viewer->showViewer();
    }
}

QStringList MyTextEdit::localPictureFiles(const QMimeData *data)
{
    static const QStringList suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("bmp"), QStringLiteral("gif")};
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        // All or nothing: one non-local URL, non-file path or other suffix empties the whole list.
        // Dropping a.png with b.txt therefore falls back to the default insertion. Suffixes are
        // compared in lower case, so "A.PNG" is accepted.
        if (path.isEmpty() || !info.isFile() || !suffixes.contains(info.suffix().toLower()))
            return QStringList();
        files << info.absoluteFilePath();
    }
    return files;
}

bool MyTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    if (m_acceptLocalPictures && !localPictureFiles(source).isEmpty())
        return true;
    return QTextEdit::canInsertFromMimeData(source);
}

void MyTextEdit::insertFromMimeData(const QMimeData *source)
{
    const QStringList files = m_acceptLocalPictures ? localPictureFiles(source) : QStringList();
    if (files.isEmpty()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    for (const QString &path : files) {
        const QString name = QUrl::fromLocalFile(path).toString();
        // A small picture in the box; the file itself is what is sent.
        QImageReader reader(path);
        const QSize size = reader.size();
        if (size.isValid() && !size.isEmpty()) {
            // The picture is scaled to fit within 100×100 and keeps its aspect ratio: 400×200
            // becomes 100×50, and 60×300 becomes 20×100.
            const QSize box(std::min(size.width(), 100), std::min(size.height(), 100));
            reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
        }
        const QImage thumb = reader.read();
        QTextImageFormat format;
        format.setName(name);
        if (!thumb.isNull()) {
            // Registered under the same URL as the format's name, so the document draws this
            // thumbnail and not the full file.
            document()->addResource(QTextDocument::ImageResource, QUrl(name), thumb);
            format.setWidth(thumb.width());
            format.setHeight(thumb.height());
        }
        // When the file cannot be read, the image is still inserted with its name, but with no
        // resource and no size.
        cursor.insertImage(format);
    }
    // Text typed next is text, not more of the picture's format.
    cursor.setCharFormat(QTextCharFormat());
    setTextCursor(cursor);
}

void MyTextEdit::slot_mimeDate(QMimeData *)
{
}
