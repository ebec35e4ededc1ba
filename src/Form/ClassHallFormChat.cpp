// The lesson window's chat: input keys, texts, pictures, flowers, emoticons,
// screenshots, the flood pause and the member search box.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "Chat/ChatPictureStore.h"
#include "Chat/FullScreenPixmap.h"
#include "ClassroomDialog/FindMember.h"
#include "CustomControls/MemberListItemModel.h"
#include "Form/FaceForm.h"
#include "Form/LessonChatHtml.h"
#include "Form/LessonEvents.h"
#include "Form/LessonServices.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/nim/NimNosDef.h"
#include "platform/nim/NimTool.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

const QChar kPlaceholder(0xFFFC);
// A received picture: at most this many bytes, and at most this size.
const qint64 kMaxPictureBytes = 10 * 1024 * 1024;
const int kMaxPictureSide = 4096;
// Pictures in the display are at most this wide and high.
const int kShownSide = 200;
// Attachments longer than this are no picture record.
const std::size_t kMaxAttachBytes = 64 * 1024;

QString own()
{
    return QStringLiteral("我");
}

QString timeOfMs(qint64 ms)
{
    return QDateTime::fromSecsSinceEpoch(ms / 1000).toString(QLatin1String(LessonChat::kTimeFormat));
}

// "yyyy-MM-dd hh:mm:ss" naming a real date and time. Checked by hand: the
// date-time parser consults the time zone on every call.
bool isChatTime(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    auto n = [&m](int i) { return m.capturedRef(i).toInt(); };
    return QDate(n(1), n(2), n(3)).isValid() && QTime(n(4), n(5), n(6)).isValid();
}

// The formats the HTML of the name and time lines gives, read once per style
// from the lines themselves, so that writing a message parses no HTML.
struct LineFormats {
    QTextBlockFormat block;
    QTextCharFormat name;
    QTextCharFormat time;
};

const LineFormats &lineFormats(bool own, bool picture)
{
    static LineFormats cache[4];
    static bool made[4] = {false, false, false, false};
    const int i = (own ? 1 : 0) + (picture ? 2 : 0);
    if (!made[i]) {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        cursor.insertHtml(LessonChat::nameLine(QStringLiteral("N"), own, picture));
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(LessonChat::timeLine(QStringLiteral("T"), own, picture));
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            if (!block.text().contains(QLatin1Char('N')))
                continue;
            cache[i].block = block.blockFormat();
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QString piece = it.fragment().text();
                if (piece.contains(QLatin1Char('N')))
                    cache[i].name = it.fragment().charFormat();
                if (piece.contains(QLatin1Char('T')))
                    cache[i].time = it.fragment().charFormat();
            }
            break;
        }
        made[i] = true;
    }
    return cache[i];
}

// The picture at path, fitted into side x side (aspect kept, smooth); decoded
// at the smaller size where the format allows it.
QImage fittedImage(const QString &path, int side)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        const QSize box(std::min(size.width(), side), std::min(size.height(), side));
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
        return reader.read();
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    const QSize box(std::min(image.width(), side), std::min(image.height(), side));
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

void ClassHallForm::initChat()
{
    // A lesson window starts with Enter sending; the mode is the window's own.
    m_enterSends = true;
    ui->textEdit_information->setAcceptLocalPictures(true);
    // The display only grows; nothing in it is ever undone.
    ui->textEdit_MessageShow->setUndoRedoEnabled(false);

    auto *search = new FindMember(nullptr);
    search->hide();
    m_findMember = search;
}

void ClassHallForm::initScreenshot()
{
    auto *overlay = new FullScreenPixmap();
    m_fullScreenPixmap = overlay;
    registerPopup(overlay);
    connect(overlay, &FullScreenPixmap::signal_saveImagePath, this, &ClassHallForm::slot_appendImagePath);
    connect(this, &ClassHallForm::signal_setPixmap, overlay,
            qOverload<QPixmap>(&FullScreenPixmap::loadBackgroundPixmap));
    // Made by the wiring, which runs before this step.
    if (m_events)
        connect(m_events, &LessonEvents::signal_ChatRoomSendAckCallBack, this,
                &ClassHallForm::slot_ChatRoomSendAckCallBack);
}

bool ClassHallForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->textEdit_information && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers mods = key->modifiers();
        auto newline = [this] {
            ui->textEdit_information->moveCursor(QTextCursor::End);
            ui->textEdit_information->insertPlainText(QStringLiteral("\n"));
        };
        if (enter && (mods & Qt::ControlModifier)) {
            if (m_enterSends)
                newline();
            else
                on_pushButton_send_clicked();
            return true;
        }
        if (enter && (mods & Qt::ShiftModifier)) {
            newline();
            return true;
        }
        if (enter && m_enterSends) {
            if (!ui->textEdit_information->toPlainText().simplified().isEmpty())
                on_pushButton_send_clicked();
            return true;
        }
    } else if (watched == ui->widget_student) {
        const bool toggle = event->type() == QEvent::MouseButtonDblClick;
        const bool escape = event->type() == QEvent::KeyPress
                            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_studentFullScreen;
        if (toggle && !m_studentFullScreen) {
            m_studentFullScreen = true;
            ui->widget_student->setWindowFlags(Qt::Dialog);
            ui->widget_student->showFullScreen();
        } else if (toggle || escape) {
            m_studentFullScreen = false;
            ui->widget_student->setWindowFlags(Qt::SubWindow);
            ui->widget_student->showNormal();
        }
    } else if (watched == ui->pushButton_classid) {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter)
            ui->pushButton_classid->setText(QString::number(m_classroom.ClassID));
        else if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave)
            ui->pushButton_classid->setText(QString());
    }
    return BaseDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Sending

void ClassHallForm::on_pushButton_send_clicked()
{
    if (ui->textEdit_information->toPlainText().isEmpty())
        return;
    sendInputContent();
    ui->textEdit_information->clear();
    // What is typed next starts plain, not in the format of a sent picture.
    ui->textEdit_information->setCurrentCharFormat(QTextCharFormat());
    ui->tabWidget_show->setCurrentIndex(0);
}

void ClassHallForm::sendInputContent()
{
    const QString now = m_services->now().toString(QLatin1String(LessonChat::kTimeFormat));
    QTextDocument *doc = ui->textEdit_information->document();
    ClientProtocol::Msg msg;
    QString text = doc->toPlainText();
    int offset = 0;
    int last = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            const QString name = image.name();
            // Equal pictures next to each other share one fragment: one
            // placeholder each.
            for (int k = 0; k < fragment.length(); ++k) {
                const int position = fragment.position() + k;
                // Text typed on in a picture's format is still text.
                if (doc->characterAt(position) != kPlaceholder)
                    continue;
                offset += position - last;
                last = position;
                msg.img_infos[position] = name;
                if (name.contains(QLatin1String("file:///"))) {
                    const QString path = MyTextEdit::imagePathFromName(name);
                    const QString suffix = QFileInfo(path).suffix();
                    if (!path.isEmpty() && LessonChat::imageKind(suffix.toStdString()) == QLatin1String("image")) {
                        showImageMessage(own(), now, path, true);
                        rememberSent(m_services->sendImageMsg(m_classroom.ChatRoomId, path));
                        m_chatReplay.sent(LessonChatReplay::Line::Image, nim::Tool::GetMd5(path.toStdString()));
                        text.remove(offset, 1);
                        offset -= 1;
                    }
                } else {
                    const QString tag = QStringLiteral("<img src=\"%1\"/>").arg(name);
                    text.replace(offset, 1, tag);
                    offset += tag.size() - 1;
                }
            }
        }
    }
    msg.text = text;
    slot_Hear(m_services->ownId(), own(), now, msg);
    rememberSent(m_services->sendTextMsg(m_classroom.ChatRoomId, text.toStdString()));
    m_chatReplay.sent(LessonChatReplay::Line::Text, text.toStdString());
}

void ClassHallForm::rememberSent(const std::string &clientMsgId)
{
    if (!clientMsgId.empty())
        m_sentMsgIds.insert(QString::fromStdString(clientMsgId));
}

void ClassHallForm::slot_ChatRoomSendAckCallBack(int64_t roomId, int code, std::string clientMsgId)
{
    if (!m_sentMsgIds.remove(QString::fromStdString(clientMsgId))) {
        // Not a chat message of this window: one of its controls, or none.
        if (isOwnRoom(roomId))
            m_requests->controlAcknowledged(clientMsgId, code);
        return;
    }
    if (code == 200)
        return;
    qWarning().noquote() << QStringLiteral("ClassHallForm 消息发送失败 code=%1").arg(code);
    ui->textEdit_MessageShow->append(LessonChat::greyLine(QStringLiteral("消息发送失败")));
    scrollChatToBottom();
}

// ---------------------------------------------------------------------------
// Writers

void ClassHallForm::scrollChatToBottom()
{
    QScrollBar *bar = ui->textEdit_MessageShow->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QTextCursor ClassHallForm::chatEnd()
{
    // Placed by position, not moved there: moving walks the document from
    // its start, and a long display then costs every message more. Inside
    // the edit block nothing is laid out until the message is complete; the
    // display's own cursor and view stay put until the writer scrolls.
    QTextDocument *doc = ui->textEdit_MessageShow->document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(doc->characterCount() - 1);
    return cursor;
}

void ClassHallForm::writeNameAndTime(QTextCursor &cursor, const QString &name, const QString &time, bool own,
                                     bool picture)
{
    // As the name line and the time line show, in their formats: the name's
    // blanks folded as HTML folds them, the time continuing the paragraph.
    // A valid time is written back as it is, anything else as nothing.
    const LineFormats &formats = lineFormats(own, picture);
    // At the end and at the start: the display is empty.
    if (cursor.atStart())
        cursor.setBlockFormat(formats.block);
    else
        cursor.insertBlock(formats.block, formats.name);
    const QString folded = name.simplified();
    cursor.insertText(folded.isEmpty() ? folded : folded + QLatin1Char(' '), formats.name);
    cursor.insertText(isChatTime(time) ? time : QString(), formats.time);
}

void ClassHallForm::writeTextMessage(const QString &name, const QString &time, const QString &text, bool own)
{
    // One cursor and one edit: the display lays the message out once.
    QTextCursor cursor = chatEnd();
    writeNameAndTime(cursor, name, time, own, false);
    const QString body = LessonChat::messageBody(text);
    if (body.contains(QLatin1String("<img"))) {
        // A new paragraph read as HTML, in the formats the end of the
        // display has.
        if (!cursor.document()->isEmpty())
            cursor.insertBlock();
        cursor.insertHtml(body);
    } else {
        // Nothing but text: the same paragraph without parsing it, in the
        // name line's paragraph format.
        cursor.insertBlock(lineFormats(own, false).block, QTextCharFormat());
        QString plain = text;
        plain.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
        cursor.insertText(plain, QTextCharFormat());
    }
    cursor.endEditBlock();
    scrollChatToBottom();
}

void ClassHallForm::slot_Hear(INTUSERID userId, QString name, QString time, ClientProtocol::Msg msg)
{
    // The own style for what this window wrote (its sender's id is the own
    // one), others' style for the rest whatever the name says.
    const qint64 own = m_services->ownId();
    writeTextMessage(name, time, msg.text, userId != 0 && userId == own);
}

void ClassHallForm::showImageMessage(const QString &name, const QString &time, const QString &path, bool own)
{
    MyTextEdit *display = ui->textEdit_MessageShow;
    QTextCursor lines = chatEnd();
    writeNameAndTime(lines, name, time, own, true);
    lines.endEditBlock();
    display->append(QString());
    const QImage image = fittedImage(path, kShownSide);
    if (image.isNull()) {
        scrollChatToBottom();
        return;
    }
    // Named by the file URL, so that '#', '?' and '%' in the path survive.
    const QString resource = QUrl::fromLocalFile(path).toString();
    display->document()->addResource(QTextDocument::ImageResource, QUrl(resource), image);
    QTextImageFormat format;
    format.setName(resource);
    format.setWidth(image.width());
    format.setHeight(image.height());
    QTextCursor cursor(display->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(format);
    scrollChatToBottom();
}

// ---------------------------------------------------------------------------
// Receiving

void ClassHallForm::slot_ReceiveMsgCallBackTextCallBack(int64_t roomId, int64_t time, const std::string &nick,
                                                        const std::string &text)
{
    if (!acceptRoomEvent("text", roomId))
        return;
    LessonChatReplay::Line line;
    line.kind = LessonChatReplay::Line::Text;
    line.time = time;
    line.nick = QString::fromStdString(nick);
    line.content = text;
    line.key = text;
    showReceivedLines(m_chatReplay.received(line));
}

void ClassHallForm::showReceivedLine(const LessonChatReplay::Line &line)
{
    switch (line.kind) {
    case LessonChatReplay::Line::Text: {
        // The room gives the sender's nickname, not his id: never the own style.
        ClientProtocol::Msg msg;
        msg.text = QString::fromStdString(line.content);
        slot_Hear(0, line.nick, timeOfMs(line.time), msg);
        break;
    }
    case LessonChatReplay::Line::Image:
        showReceivedImage(line.time, line.nick, line.content);
        break;
    case LessonChatReplay::Line::Flower:
        writeFlowerLine(line.nick);
        break;
    case LessonChatReplay::Line::Missing:
        tellFailed(QStringLiteral("断线期间的部分消息未能取回"));
        break;
    }
}

QString ClassHallForm::chatImageFolder(const QString &userId, const QString &suffix) const
{
    // Pictures only, in the folder the chat window keeps its pictures in:
    // "<own id>/image" below the picture base, owner-only.
    if (LessonChat::imageKind(suffix.toStdString()).isEmpty())
        return QString();
    return ChatPictureStore(userId, m_services->pictureBase()).folder();
}

QString ClassHallForm::chatImageFile(const QString &md5, const QString &suffix) const
{
    // The md5 and the suffix as the message gives them (no change of case,
    // unlike the chat window's names), a GIF kept as a PNG.
    if (!ChatPictureStore::isMd5(md5) || LessonChat::imageKind(suffix.toStdString()).isEmpty())
        return QString();
    const bool gif = suffix == QLatin1String(".gif") || suffix == QLatin1String("gif");
    const ChatPictureStore store(m_services->ownIdText(), m_services->pictureBase());
    return store.fileNamed(md5 + (gif ? QStringLiteral(".png") : suffix));
}

void ClassHallForm::slot_ReceiveMsgCallBackImageCallBack(int64_t roomId, int64_t time, const std::string &nick,
                                                         const std::string &attach)
{
    if (!acceptRoomEvent("image", roomId))
        return;
    LessonChatReplay::Line line;
    line.kind = LessonChatReplay::Line::Image;
    line.time = time;
    line.nick = QString::fromStdString(nick);
    line.content = attach;
    nim::IMImage record;
    if (attach.size() <= kMaxAttachBytes && nim::IMImage::Parse(attach, &record))
        line.key = record.md5;
    showReceivedLines(m_chatReplay.received(line));
}

void ClassHallForm::showReceivedImage(qint64 time, const QString &name, const std::string &attach)
{
    const QString shownTime = timeOfMs(time);
    nim::IMImage image;
    const bool valid = attach.size() <= kMaxAttachBytes && nim::IMImage::Parse(attach, &image)
                       && nim_varorudez::ChatRoomProtocol::isValidImage(attach);
    const QString md5 = QString::fromStdString(image.md5);
    const QString suffix = QString::fromStdString(image.ext);
    const QString file = valid ? chatImageFile(md5, suffix) : QString();
    if (file.isEmpty()) {
        // Nothing to fetch or keep: the lines that say who sent what, when.
        qWarning().noquote() << QStringLiteral("ClassHallForm 图片消息无效，不下载");
        QTextCursor lines = chatEnd();
        writeNameAndTime(lines, name, shownTime, false, true);
        lines.endEditBlock();
        ui->textEdit_MessageShow->append(QString());
        scrollChatToBottom();
        return;
    }
    if (QFileInfo::exists(file)) {
        showImageMessage(name, shownTime, file);
        return;
    }
    PendingImage pending;
    pending.md5 = md5;
    pending.suffix = suffix;
    pending.nick = name;
    pending.time = time;
    downloadChatImage(QString::fromStdString(image.url), pending);
}

void ClassHallForm::downloadChatImage(const QString &url, const PendingImage &pending)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    if (!m_chatNetwork) {
        m_chatNetwork = new QNetworkAccessManager(this);
        m_chatNetwork->setObjectName(QStringLiteral("chatNetwork"));
        connect(m_chatNetwork, &QNetworkAccessManager::finished, this, &ClassHallForm::replyFinished);
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_services->chatDownloadTimeoutMs());
    QNetworkReply *reply = m_chatNetwork->get(request);
    m_pendingImages.insert(reply, pending);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxPictureBytes || total > kMaxPictureBytes)
            reply->abort();
    });
}

void ClassHallForm::replyFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    const auto it = m_pendingImages.find(reply);
    if (it == m_pendingImages.end())
        return;
    const PendingImage pending = it.value();
    m_pendingImages.erase(it);
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << QStringLiteral("ClassHallForm 图片下载失败 %1").arg(reply->error());
        return;
    }
    QByteArray body = reply->read(kMaxPictureBytes + 1);
    if (body.size() > kMaxPictureBytes)
        return;
    // Only the picture the record names is kept.
    if (QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() != pending.md5.toLower().toLatin1()) {
        qWarning().noquote() << QStringLiteral("ClassHallForm 图片内容与md5不符，丢弃");
        return;
    }
    QBuffer buffer(&body);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return;
    const QImage image = reader.read();
    if (image.isNull())
        return;
    const QString file = chatImageFile(pending.md5, pending.suffix);
    if (file.isEmpty())
        return;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, QFileInfo(file).suffix().toLatin1().constData())
        || !out.commit())
        return;
    showImageMessage(pending.nick, timeOfMs(pending.time), file);
}

// ---------------------------------------------------------------------------
// Flowers and the flood pause

void ClassHallForm::slot_SendFlower(int64_t roomId, const std::string &nick)
{
    if (!acceptRoomEvent("flower", roomId))
        return;
    LessonChatReplay::Line line;
    line.kind = LessonChatReplay::Line::Flower;
    line.nick = QString::fromStdString(nick);
    showReceivedLines(m_chatReplay.received(line));
}

void ClassHallForm::writeFlowerLine(const QString &nick)
{
    ui->textEdit_MessageShow->append(LessonChat::flowerLine(nick));
    scrollChatToBottom();
}

void ClassHallForm::on_pushButton_flower_clicked()
{
    ui->pushButton_flower->setEnabled(false);
    m_flowerTimer->setSingleShot(true);
    m_flowerTimer->start(m_services->flowerIntervalMs());
    rememberSent(m_services->sendFlowerMsg(m_classroom.ChatRoomId));
    m_chatReplay.sent(LessonChatReplay::Line::Flower, std::string());
    writeFlowerLine(m_services->ownName());
    ui->tabWidget_show->setCurrentIndex(0);
}

void ClassHallForm::slot_cansendflower()
{
    ui->pushButton_flower->setEnabled(true);
}

void ClassHallForm::slot_MsgTooMuchCallBack(int64_t roomId)
{
    if (!acceptRoomEvent("flood", roomId))
        return;
    // The refill shows the history afresh, whatever was shown before; only
    // the answer to this request does.
    ui->textEdit_MessageShow->clear();
    const qint64 ask = m_services->getMsgHistoryOnline(m_classroom.ChatRoomId, -1, 20);
    m_chatReplay.refill(ask);
    // The live lines held for it wait no longer than any request does.
    QTimer::singleShot(m_services->lessonRequestTimeoutMs(), this,
                       [this, ask] { showReceivedLines(m_chatReplay.refillOverdue(ask)); });
}

// ---------------------------------------------------------------------------
// Emoticons and screenshots

void ClassHallForm::on_pushButton_Face_clicked()
{
    QPointer<FaceForm> face(qobject_cast<FaceForm *>(m_faceForm.data()));
    FaceForm::openFor(face, ui->pushButton_Face, this, ui->widget_list->width());
    m_faceForm = face.data();
    if (face)
        connect(face, &FaceForm::signal_imagePath, this, &ClassHallForm::slot_imagePath);
}

void ClassHallForm::slot_imagePath(QString path)
{
    ui->textEdit_information->insertHtml(QStringLiteral("<img src=\"%1\"/>").arg(path.toHtmlEscaped()));
    ui->textEdit_information->setFocus();
}

void ClassHallForm::slot_cut()
{
    if (!m_fullScreenPixmap)
        return;
    const QPixmap desktop = m_fullScreenPixmap->getFullScreenPixmap();
    if (desktop.isNull()) {
        qWarning().noquote() << QStringLiteral("ClassHallForm 截屏失败，无法读取桌面");
        return;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_fullScreenPixmap->resize(screen->virtualGeometry().size());
    m_fullScreenPixmap->show();
    emit signal_setPixmap(desktop);
}

void ClassHallForm::slot_appendImagePath(QString path)
{
    if (path.isEmpty())
        return;
    const QString now = m_services->now().toString(QLatin1String(LessonChat::kTimeFormat));
    showImageMessage(own(), now, path, true);
    rememberSent(m_services->sendImageMsg(m_classroom.ChatRoomId, path));
    m_chatReplay.sent(LessonChatReplay::Line::Image, nim::Tool::GetMd5(path.toStdString()));
}

// ---------------------------------------------------------------------------
// Member search

void ClassHallForm::slot_textChanged(const QString &text)
{
    if (auto *search = qobject_cast<FindMember *>(m_findMember.data()))
        search->searchFor(text, ui->lineEdit_search, m_memberModel);
}
