#include "CustomControls/MyTextEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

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

    connect(this, &QTextEdit::copyAvailable, m_copy, &QAction::setEnabled);
    connect(this, &QTextEdit::copyAvailable, m_cut, &QAction::setEnabled);
}

MyTextEdit::~MyTextEdit() = default;

QMenu *MyTextEdit::createContextMenu()
{
    auto *menu = new QMenu;
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    if (isReadOnly()) {
        m_paste->setEnabled(false);
        m_cut->setEnabled(false);
    }
    m_paste->setEnabled(canPaste());
    menu->addAction(m_cut);
    menu->addAction(m_copy);
    menu->addAction(m_paste);
    return menu;
}

void MyTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

QString MyTextEdit::imagePathFromName(const QString &name)
{
    static const QString scheme = QStringLiteral("file:///");
    if (!name.startsWith(scheme))
        return QString();
    QString address = name.left(name.indexOf(QLatin1Char('\n')));
    if (address.size() <= scheme.size())
        return QString();
    return QUrl(address).toLocalFile();
}

void MyTextEdit::mouseDoubleClickEvent(QMouseEvent *)
{
    // The press before the double click has put the cursor where it was.
    QTextCursor cursor = textCursor();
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
    if (PictureViewer *viewer = PictureViewer::instance()) {
        viewer->showImage(path);
        viewer->showViewer();
    }
}

void MyTextEdit::slot_mimeDate(QMimeData *)
{
}
