// The chat window's display: messages and pictures in the conversation view
// and the history panel, received pictures found in or downloaded into the
// user's picture folder, and the history queries and their answers.
#include "Form/ChatForm.h"
#include "ui_ChatForm.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include "Chat/ChatHtml.h"
#include "Chat/ChatPictureStore.h"
#include "CustomControls/HeadImageCache.h"
#include "UiShared/FormSession.h"
#include "IMtool/module/nim_client_msglog.h"
#include "IMtool/module/nim_client_tlak.h"
#include "platform/nim/NimTalkDef.h"

namespace {

const int kShownSide = 200;

void scrollToEnd(QTextEdit *view)
{
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

// A picture file fitted into min(w, 200) x min(h, 200), aspect kept; null
// when it cannot be read or declares a size beyond reason.
QImage shownPicture(const QString &path)
{
    QImageReader reader(path);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > ChatForm::kMaxSendSide
        || declared.height() > ChatForm::kMaxSendSide)
        return QImage();
    const QSize box(qMin(declared.width(), kShownSide), qMin(declared.height(), kShownSide));
    const QSize target = declared.scaled(box, Qt::KeepAspectRatio);
    if (target != declared)
        reader.setScaledSize(target);
    reader.setQuality(100); // smooth scaling where the format scales while reading
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (image.size() != target)
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

QString ChatForm::fileKind(const QString &ext)
{
    return ChatPictureStore::fileKind(ext);
}

QString ChatForm::imageDir() const
{
    return ChatPictureStore(formSession()->idText()).folder();
}

bool ChatForm::isOwnAccount(const std::string &account) const
{
    const QString own = formSession()->idText();
    return !own.isEmpty() && QString::fromStdString(account) == own;
}

QString ChatForm::ownName() const
{
    return formSession()->nickname();
}

void ChatForm::appendText(QTextEdit *view, const QString &nameLine, const QString &time,
                          const ClientProtocol::Msg &msg)
{
    view->append(nameLine);
    view->moveCursor(QTextCursor::End);
    view->insertHtml(ChatHtml::timeLine(ChatHtml::normalisedTime(time)));
    // Always markup, white space kept: an escaped text is never read as
    // plain text, which would show its entities.
    view->append(QStringLiteral("<span style=\"white-space:pre-wrap;\">") + ChatHtml::messageBody(msg.text)
                 + QStringLiteral("</span>"));
    scrollToEnd(view);
}

void ChatForm::appendPicture(QTextEdit *view, const QString &nameLine, const QString &time, const QString &path)
{
    view->append(nameLine);
    view->moveCursor(QTextCursor::End);
    view->insertHtml(ChatHtml::timeLine(ChatHtml::normalisedTime(time)));
    view->append(QString());
    const QImage image = path.isEmpty() ? QImage() : shownPicture(path);
    if (image.isNull())
        return;
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    // The name is the file's URL: the box opens it in the picture viewer on
    // a double click, and a copy pasted into the input box is sent as it.
    cursor.insertImage(image, QUrl::fromLocalFile(path).toString());
    scrollToEnd(view);
}

void ChatForm::appendTextMsg(const QString &name, const QString &time, const ClientProtocol::Msg &msg, bool own)
{
    appendText(ui->textEdit_show,
               ChatHtml::nameLine(own ? ChatHtml::NameStyle::Own : ChatHtml::NameStyle::Other, name), time, msg);
}

void ChatForm::appendHistoryTextMsg(const QString &name, const QString &time, const ClientProtocol::Msg &msg)
{
    appendText(ui->textEdit_His_content, ChatHtml::nameLine(ChatHtml::NameStyle::History, name), time, msg);
}

void ChatForm::appendImageFile(const QString &name, const QString &time, const QString &path, bool own)
{
    appendPicture(ui->textEdit_show,
                  ChatHtml::nameLine(own ? ChatHtml::NameStyle::Own : ChatHtml::NameStyle::Other, name), time, path);
}

void ChatForm::appendHistoryImageFile(const QString &name, const QString &time, const QString &path)
{
    appendPicture(ui->textEdit_His_content, ChatHtml::nameLine(ChatHtml::NameStyle::History, name), time, path);
}

void ChatForm::appendFailure()
{
    ui->textEdit_show->append(ChatHtml::timeLine(QStringLiteral("消息发送失败")));
    scrollToEnd(ui->textEdit_show);
}

void ChatForm::showStored(const QString &name, const QString &path, qint64 time, bool own, bool toHistory)
{
    const QString timeText = ChatHtml::timeTextFromMs(time);
    if (toHistory)
        appendHistoryImageFile(name, timeText, path);
    else
        appendImageFile(name, timeText, path, own);
}

void ChatForm::showLinesOnly(const QString &name, qint64 time, bool own, bool toHistory)
{
    // An empty path loads no picture: the name and time lines alone.
    showStored(name, QString(), time, own, toHistory);
}

void ChatForm::appendImageMsg(const QString &name, const nim::IMMessage &msg, bool toHistory)
{
    const bool own = isOwnAccount(msg.from_id);
    // Only the user's own messages name a file of this machine; a path in
    // anybody else's message is not looked at.
    if (own && !msg.local_res_path.empty()) {
        const QString local = QString::fromStdString(msg.local_res_path);
        if (QFileInfo(local).isFile()) {
            showStored(name, local, msg.time, own, toHistory);
            return;
        }
    }
    nim::IMImage image;
    if (!nim_varorudez::QXTalkManager::ParseImageAttach(msg, image)) {
        showLinesOnly(name, msg.time, own, toHistory);
        return;
    }
    const QString md5 = QString::fromStdString(image.md5);
    const QString ext = QString::fromStdString(image.ext);
    const QString path = ChatPictureStore(formSession()->idText()).fileFor(md5, ext);
    if (path.isEmpty()) {
        showLinesOnly(name, msg.time, own, toHistory);
        return;
    }
    if (QFileInfo(path).isFile()) {
        showStored(name, path, msg.time, own, toHistory);
        return;
    }
    const QString url = QString::fromStdString(image.url);
    if (!HeadImageCache::isFetchable(QUrl(url))) {
        showLinesOnly(name, msg.time, own, toHistory);
        return;
    }
    ImageDownloadInfo info;
    info.md5 = md5;
    info.extension = ext;
    info.senderName = name;
    info.time = msg.time;
    info.own = own;
    info.toHistory = toHistory;
    downloadImage(url, info);
}

void ChatForm::downloadImage(const QString &url, const ImageDownloadInfo &info)
{
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    m_downloads.insert(reply, info);

    // One deadline for the whole transfer, so a trickling server cannot
    // hold it open either.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_downloadTimeoutMs);

    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { onDownloadProgress(reply, received, total); });
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (!HeadImageCache::isFetchable(target))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void ChatForm::onDownloadProgress(QNetworkReply *reply, qint64 received, qint64 total)
{
    if (received > kMaxDownloadBytes || total > kMaxDownloadBytes)
        reply->abort();
}

void ChatForm::replyFinished(QNetworkReply *reply)
{
    // A reply of nobody's download here is not this window's to free.
    const auto found = m_downloads.find(reply);
    if (found == m_downloads.end())
        return;
    reply->deleteLater();
    const ImageDownloadInfo info = found.value();
    m_downloads.erase(found);
    if (reply->error() != QNetworkReply::NoError)
        return;
    const QByteArray body = reply->read(kMaxDownloadBytes + 1);
    if (body.size() > kMaxDownloadBytes || reply->bytesAvailable() > 0)
        return;
    // The file is named by its MD5: only bytes that have it may be stored
    // under it.
    if (QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex())
        != info.md5.toLower())
        return;
    const QImage image = HeadImageCache::decodeChecked(body);
    if (image.isNull())
        return;
    const QString path = ChatPictureStore(formSession()->idText()).fileFor(info.md5, info.extension);
    if (path.isEmpty())
        return;
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format.constData()) || !file.commit())
        return;
    showStored(info.senderName, path, info.time, info.own, info.toHistory);
}

void ChatForm::slot_history(bool checked)
{
    if (!checked) {
        m_historyOpen = false;
        setHistoryLayout(false);
        return;
    }
    m_historyOpen = true;
    setHistoryLayout(true);
    // Both anchors stay 0: every opening asks for the same newest 100.
    nim_varorudez::QXMsgLogManager::QueryMsgOnlineAsync(m_friendInfo.accid.toUtf8().toStdString(),
                                                        nim::kNIMSessionTypeP2P, 100, 0, m_historyEndTime,
                                                        m_historyEndMsgId, false, false);
}

void ChatForm::slot_closeHistory()
{
    // The toggle keeps its state: its next click turns it off.
    m_historyOpen = false;
    setHistoryLayout(false);
}

QString ChatForm::historyName(const std::string &account) const
{
    if (QString::fromStdString(account) == m_friendInfo.accid)
        return m_friendInfo.remark.isEmpty() ? m_friendInfo.nickname : m_friendInfo.remark;
    if (isOwnAccount(account))
        return ownName();
    return QStringLiteral("未知发送者");
}

void ChatForm::present(const nim::IMMessage &msg)
{
    const QString nick = QString::fromStdString(msg.from_nick);
    if (msg.msg_type == nim::kNIMMessageTypeText) {
        // Time tags outside what a date can hold show no time.
        const qint64 kMaxTag = qint64(1) << 53;
        QString time;
        if (msg.time >= 0 && msg.time <= kMaxTag)
            time = QDateTime::fromSecsSinceEpoch(msg.time / 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        ClientProtocol::Msg text;
        text.text = QString::fromStdString(msg.msg_body);
        appendTextMsg(nick, time, text);
    } else if (msg.msg_type == nim::kNIMMessageTypeImage) {
        appendImageMsg(nick, msg, false);
    } else {
        return;
    }
    if (msg.msg_id > 0)
        m_shownIds.insert(msg.msg_id);
}

void ChatForm::showReceived(const nim::IMMessage &msg)
{
    if (msg.msg_id > 0 && m_shownIds.count(msg.msg_id))
        return;
    if (m_reading && !m_conversationShown) {
        m_waitingForRead.push_back(msg);
        return;
    }
    present(msg);
}

void ChatForm::slot_GetMsgLogByP2PCallBack(const std::string &id, const nim::QueryMsglogResult &result, bool online)
{
    if (QString::fromStdString(id) != m_friendInfo.accid)
        return;
    for (const nim::IMMessage &msg : result.list) {
        // What the view shows already (a message that came while the read
        // was on its way, or a read asked twice, or the user's own send,
        // shown as it went) is not shown again.
        if (!online && !msg.client_msg_id.empty() && m_ownSends.count(msg.client_msg_id)) {
            if (msg.msg_id > 0)
                m_shownIds.insert(msg.msg_id);
            continue;
        }
        if (!online && msg.msg_id > 0 && !m_shownIds.insert(msg.msg_id).second)
            continue;
        const QString name = historyName(msg.from_id);
        if (msg.msg_type == nim::kNIMMessageTypeText) {
            ClientProtocol::Msg text;
            text.text = QString::fromStdString(msg.msg_body);
            const QString time = ChatHtml::timeTextFromMs(msg.time);
            if (online)
                appendHistoryTextMsg(name, time, text);
            else
                appendTextMsg(name, time, text, isOwnAccount(msg.from_id));
        } else if (msg.msg_type == nim::kNIMMessageTypeImage) {
            appendImageMsg(name, msg, online);
        }
    }
    if (online)
        return;
    // The conversation is read: what came meanwhile follows it.
    m_reading = false;
    if (m_conversationShown)
        return;
    m_conversationShown = true;
    std::vector<nim::IMMessage> waiting;
    waiting.swap(m_waitingForRead);
    for (const nim::IMMessage &msg : waiting)
        showReceived(msg);
    emit signal_conversationShown(m_friendInfo.accid);
}
