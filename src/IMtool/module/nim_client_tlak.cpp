/*
 * Registers the three TalkCallback handlers for send acknowledgements, single messages and
 * batches, clears them again with null, and forwards text-message building and sending to
 * nim::Talk. Picture messages are assembled here. The file is loaded with QImage to check that it
 * decodes and to read its dimensions. Its MD5 and byte size then join those dimensions in a
 * nim::IMImage, which is sent as a one-to-one message under a fresh UUID.
 */
#include "IMtool/module/nim_client_tlak.h"

#include "IMtool/callback/talk_callback.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/NimTool.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QString>

namespace nim_varorudez {

void QXTalkManager::InitTalk()
{
    nim::Talk::RegSendMsgCb(&TalkCallback::OnSendMsgAckCallback);
    nim::Talk::RegReceiveCb(&TalkCallback::OnReceiveMsgAckCallback);
    nim::Talk::RegReceiveMessagesCb(&TalkCallback::OnReceiveMsgsAckCallback);
    qWarning().noquote() << QStringLiteral("IM 聊天模块初始化 成功");
}

void QXTalkManager::UninitTalk()
{
    nim::Talk::RegSendMsgCb(nullptr);
    nim::Talk::RegReceiveCb(nullptr);
    nim::Talk::RegReceiveMessagesCb(nullptr);
}

std::string QXTalkManager::CreateTextMessage(const std::string &receiver_id, nim::NIMSessionType session_type,
                                             const std::string &client_msg_id, const std::string &text,
                                             const nim::MessageSetting &setting, int64_t)
{
    qWarning().noquote() << QStringLiteral("IM 聊天模块 构造文本消息 receiver_id =%1  %2")
                                .arg(QString::fromStdString(receiver_id))
                                .arg(static_cast<int>(session_type));
    return nim::Talk::CreateTextMessage(receiver_id, session_type, client_msg_id, text, setting);
}

void QXTalkManager::SendMsg(const std::string &json_msg)
{
    qWarning().noquote() << QStringLiteral("IM 聊天模块初始化 发送消息");
    nim::Talk::SendMsg(json_msg);
}

bool QXTalkManager::SendImageMsg(std::string receiver_id, std::string file_path, std::string *client_msg_id)
{
    const QString path = QString::fromStdString(file_path);
    // QImage rather than QPixmap: the same loaders, and safe off the GUI thread.
    const QImage picture(path);
    if (picture.isNull()) {
        qWarning().noquote() << QStringLiteral("IM 聊天模块 图片无法读取，不发送 %1").arg(path);
        return false;
    }
    // The id is made and copied out before SendMsg, so the caller already holds it when the
    // acknowledgement for this message comes back.
    const std::string id = nim::Tool::GetUuid();
    if (client_msg_id)
        *client_msg_id = id;
    nim::IMImage image;
    image.md5 = nim::Tool::GetMd5(file_path);
    // The byte size comes from the file on disk and the width and height from the decoded image,
    // e.g. a 640x480 picture gives w=640, h=480.
    image.size = QFileInfo(path).size();
    image.w = picture.width();
    image.h = picture.height();
    nim::Talk::SendMsg(nim::Talk::CreateImageMessage(receiver_id, nim::kNIMSessionTypeP2P, id, image,
                                                     file_path, nim::MessageSetting()));
    return true;
}

bool QXTalkManager::ParseImageAttach(const nim::IMMessage &msg, nim::IMImage &image)
{
    return nim::Talk::ParseImageMessageAttach(msg, image);
}

} // namespace nim_varorudez
