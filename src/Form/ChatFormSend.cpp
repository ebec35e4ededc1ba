// The chat window's sending side: the input box and its keys, the walk that
// turns what was composed into picture messages and one text message,
// emoticons, screenshots, and the failure line for refused sends.
#include "Form/ChatForm.h"
#include "ui_ChatForm.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <map>

#include "Chat/FullScreenPixmap.h"
#include "CustomControls/MyTextEdit.h"
#include "Form/FaceForm.h"
#include "IMtool/module/nim_client_tlak.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimTool.h"

namespace {

QString now()
{
    // Local time in the format the view's time line takes.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool isEnter(const QKeyEvent *key)
{
    // Both the main Return key and the keypad Enter key count.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

void appendLineBreakAtEnd(QTextEdit *box)
{
    // The line break always goes at the end of the box, not at the caret, and the caret moves
    // there.
    box->moveCursor(QTextCursor::End);
    box->textCursor().insertText(QStringLiteral("\n"));
}

} // namespace

void ChatForm::slot_send()
{
    // The box is cleared whatever was sent, also when sendInputMsg sent nothing.
    sendInputMsg();
    ui->textEdit->clear();
    ui->textEdit->setFocus();
}

void ChatForm::sendInputMsg()
{
    const QString plain = ui->textEdit->toPlainText();
    // The image characters of the document by position: each one, also two
    // identical ones side by side, which share one fragment.
    std::map<int, QString> images;
    // Each fragment of image format marks one position per character. A fragment of length 2 at
    // position 5 fills keys 5 and 6, so two equal emoticons side by side give two images.
    const QTextDocument *doc = ui->textEdit->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            for (int i = 0; i < fragment.length(); ++i)
                images[fragment.position() + i] = image.name();
        }
    }

    static const QString fileScheme = QStringLiteral("file:///");
    QString text;
    text.reserve(plain.size());
    // Walks the plain text, in which each image is one replacement character. Example: "hi", an
    // emoticon, a picture file, "x". The picture is shown and sent when it is reached, and
    // afterwards one text "hi<img src="…"/>x" follows. A picture therefore goes out before the
    // text typed ahead of it.
    for (int pos = 0; pos < plain.size(); ++pos) {
        const QChar c = plain.at(pos);
        const auto image = images.find(pos);
        if (image == images.end()) {
            // A replacement character that is no image names nothing.
            if (c != QChar::ObjectReplacementCharacter)
                text += c;
            continue;
        }
        const QString &name = image->second;
        if (name.contains(fileScheme)) {
            // A picture file: sent as a picture message of its own, never as
            // a character of the text. Other files are dropped.
            const QString path = MyTextEdit::imagePathFromName(name);
            if (!path.isEmpty() && fileKind(QFileInfo(path).suffix()) == QLatin1String("image")) {
                appendImageFile(ownName(), now(), path, true);
                sendImageMsg(path);
            }
            continue;
        }
        text += QStringLiteral("<img src=\"%1\"/>").arg(name);
    }
    // Empty when the box held only pictures or nothing, and then no text message goes out.
    if (text.isEmpty())
        return;
    ClientProtocol::Msg msg;
    msg.text = text;
    appendTextMsg(ownName(), now(), msg, true);
    sendTextMsg(text);
}

void ChatForm::sendTextMsg(const QString &text)
{
    using nim_varorudez::QXTalkManager;
    // The client id is made here and entered into both sets before SendMsg, so an acknowledgement
    // delivered during the call finds it.
    const std::string id = nim::Tool::GetUuid();
    const std::string message = QXTalkManager::CreateTextMessage(
        m_friendInfo.accid.toUtf8().toStdString(), nim::kNIMSessionTypeP2P, id, text.toUtf8().toStdString(),
        nim::MessageSetting(), 0);
    m_sentIds.insert(id);
    m_ownSends.insert(id);
    QXTalkManager::SendMsg(message);
}

void ChatForm::sendImageMsg(const QString &path)
{
    // The size comes from the file's header without decoding. An unreadable file gives an invalid
    // size that passes this check, and SendImageMsg decides about it.
    const QSize declared = QImageReader(path).size();
    if (declared.width() > kMaxSendSide || declared.height() > kMaxSendSide) {
        appendFailure();
        return;
    }
    std::string id;
    // SendImageMsg fills id; a refusal shows the failure line at once and records no id.
    if (!nim_varorudez::QXTalkManager::SendImageMsg(m_friendInfo.accid.toUtf8().toStdString(),
                                                    path.toUtf8().toStdString(), &id)) {
        appendFailure();
        return;
    }
    m_sentIds.insert(id);
    m_ownSends.insert(id);
}

void ChatForm::slot_sendAck(const nim::SendMessageArc &arc)
{
    // Acknowledgements of other windows' messages are ignored, and so is a second acknowledgement
    // for the same id, since the id has already been erased.
    if (m_sentIds.erase(arc.client_msg_id) == 0)
        return;
    if (arc.rescode != nim::kNIMResSuccess)
        appendFailure();
}

bool ChatForm::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on key release. Ctrl+Enter adds a line break when Enter sends and sends otherwise.
    // Shift+Enter always adds a line break. Plain Enter sends when Enter sends, and otherwise
    // falls through to the box.
    if (watched == ui->textEdit && event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEnter(key)) {
            if (key->modifiers() & Qt::ControlModifier) {
                if (m_enterSends)
                    appendLineBreakAtEnd(ui->textEdit);
                else
                    slot_send();
                return true;
            }
            if (key->modifiers() & Qt::ShiftModifier) {
                appendLineBreakAtEnd(ui->textEdit);
                return true;
            }
            if (m_enterSends) {
                // Input of white space only sends nothing, but the key is still consumed.
                if (!ui->textEdit->toPlainText().simplified().isEmpty())
                    slot_send();
                return true;
            }
        }
    } else if (watched == ui->verticalScrollBar) {
        if (event->type() == QEvent::FocusIn)
            ui->verticalScrollBar->show();
        else if (event->type() == QEvent::FocusOut)
            ui->verticalScrollBar->hide();
    }
    // Every event not consumed above goes on to the base filter.
    return BaseDialog::eventFilter(watched, event);
}

void ChatForm::slot_face()
{
    // Only one emoticon popup at a time; the old one is deleted later.
    if (m_faceForm) {
        m_faceForm->hide();
        m_faceForm->deleteLater();
    }
    auto *popup = new FaceForm(nullptr);
    m_faceForm = popup;
    connect(popup, &FaceForm::signal_imagePath, this, &ChatForm::slot_imagePath);
    // Placed from the face button's global top-left corner, the popup's size, this window's
    // geometry and the content area's width.
    popup->move(facePopupPos(ui->pushButton_face->mapToGlobal(QPoint(0, 0)), popup->size(), geometry(),
                             ui->widget_content->width()));
    popup->show();
}

void ChatForm::slot_imagePath(QString path)
{
    // Only the program's own emoticons come here; the path goes in escaped
    // all the same.
    ui->textEdit->insertHtml(QStringLiteral("<img src=\"%1\"/>").arg(path.toHtmlEscaped()));
    ui->textEdit->setFocus();
}

void ChatForm::slot_cut()
{
    // The desktop is grabbed before the overlay is shown, so the overlay is not in the grab.
    const QPixmap desktop = m_fullScreenPixmap->getFullScreenPixmap();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->virtualSize() : QSize();
    // The overlay covers the whole virtual desktop; without a screen its size is empty.
    m_fullScreenPixmap->setFixedSize(size);
    m_fullScreenPixmap->show();
    emit signal_setPixmap(desktop);
}

void ChatForm::slot_appendImagePath(QString path)
{
    // A stored screenshot is shown and sent like a picture file from the input box.
    appendImageFile(ownName(), now(), path, true);
    sendImageMsg(path);
}
