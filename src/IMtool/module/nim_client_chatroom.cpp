/*
 * Wraps the chat-room SDK in static calls. Each sender builds a payload through ChatRoomProtocol,
 * stamps it with a client id in send, hands its JSON to ChatRoom::SendMsg and returns the id,
 * which later matches the acknowledgement. Entering goes through a plug-in token request whose
 * answer is relayed to ChatRoomCallback together with the room id. Leaving and cleanup first tell
 * ChatRoomCallback to drop pending entries. Queries and member changes pass ChatRoomCallback's
 * static handlers as completion callbacks, so their results arrive later. The only state kept in
 * this file is the history request counter.
 */
#include "IMtool/module/nim_client_chatroom.h"

#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/nim/ChatRoom.h"
#include "platform/nim/NimNos.h"
#include "platform/nim/NimNosDef.h"
#include "platform/nim/NimPluginIn.h"
#include "platform/nim/NimTool.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QString>

#include <atomic>

namespace nim_varorudez {

using namespace nim_chatroom;

namespace {

// Formats a room id as decimal text for the log lines.
QString room(int64_t id)
{
    return QString::number(id);
}

QString payloadText(const std::string &attach)
{
    // Control objects end with a line feed; a log line should not.
    return QString::fromStdString(attach).trimmed();
}

// Builds and sends one room message and returns the client id it used. An empty client_msg_id gets
// a fresh UUID, while a given one (from SendImageMsg) is kept, so the acknowledgement matches the
// id already handed out. resend_flag stays false, so each call is a first send.
std::string send(int64_t room_id, const RoomPayload &payload, std::string client_msg_id = std::string())
{
    ChatRoomMessage msg;
    msg.room_id = room_id;
    msg.msg_type = payload.type;
    msg.msg_attach = payload.attach;
    msg.ext = payload.ext;
    msg.client_msg_id = client_msg_id.empty() ? nim::Tool::GetUuid() : std::move(client_msg_id);
    msg.resend_flag = false;
    ChatRoom::SendMsg(room_id, msg.ToJson());
    return msg.client_msg_id;
}

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

bool isWebUrl(const std::string &url)
{
    return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

} // namespace

bool QXChatRoomManager::Init()
{
    const bool ret = ChatRoom::Init(std::string());
    ChatRoom::RegExitCb(&ChatRoomCallback::OnChatRoomExitCallBack);
    ChatRoom::RegEnterCb(&ChatRoomCallback::OnChatRoomEnterCallBack);
    ChatRoom::RegSendMsgAckCb(&ChatRoomCallback::OnSendMsgAckCallBack);
    ChatRoom::RegReceiveMsgCb(&ChatRoomCallback::OnReceiveMsgCallBack);
    ChatRoom::RegNotificationCb(&ChatRoomCallback::OnNotificationCallBack);
    ChatRoom::RegLinkConditionCb(&ChatRoomCallback::OnLinkConditionCallBack);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，初始化成功 ret = %1").arg(ret ? 1 : 0));
    return ret;
}

void QXChatRoomManager::Enter(int64_t room_id)
{
    // EnteringRoom runs before the token request, so the relay's state for this room is reset
    // before any answer for it can come back.
    ChatRoomCallback::EnteringRoom(room_id);
    RequestEnter(room_id);
}

void QXChatRoomManager::RequestEnter(int64_t room_id)
{
    // The plug-in's answer carries only a code and a token, so the lambda captures room_id to tell
    // the relay which room to enter.
    nim::PluginIn::ChatRoomRequestEnterAsync(room_id, [room_id](int code, const std::string &token) {
        ChatRoomCallback::OnChatRoomRequestEnterCallBack(code, token, room_id);
    });
    logLine(QStringLiteral("IM ChatRoom聊天室模块，进入聊天室 room_id = %1").arg(room(room_id)));
}

void QXChatRoomManager::Exit(int64_t room_id, const std::string &)
{
    logLine(QStringLiteral("IM ChatRoom聊天室模块，退出聊天室 room_id = %1").arg(room(room_id)));
    // No renewed entry may bring the user back into the room after this.
    ChatRoomCallback::LeavingRoom(room_id);
    ChatRoom::Exit(room_id, std::string());
}

void QXChatRoomManager::Uninit(const std::string &)
{
    // Pending entries are forgotten before Cleanup, so no relay tries to enter through a library
    // that is being torn down.
    ChatRoomCallback::ForgetRooms();
    ChatRoom::Cleanup();
}

std::string QXChatRoomManager::SendTextMsg(int64_t room_id, const std::string &text)
{
    const std::string id = send(room_id, ChatRoomProtocol::text(text));
    // Chat text stays out of the log file; its length is enough to follow a send.
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送文本消息 room_id = %1 msglen=%2")
            .arg(room(room_id))
            .arg(text.size()));
    return id;
}

std::string QXChatRoomManager::SendImageMsg(int64_t room_id, const QString &file_path)
{
    // The id is known before the upload, so that the caller can match the
    // acknowledgement (or the failed upload) to this picture.
    const std::string id = nim::Tool::GetUuid();
    // Describes the picture locally: the MD5 of the file, its byte size, its dotted suffix (".png"
    // for "a.png") and its pixel size. An unreadable image header gives 0 x 0 instead of failing.
    nim::IMImage image;
    QImageReader reader(file_path);
    const QSize size = reader.size();
    const QFileInfo info(file_path);
    image.md5 = nim::Tool::GetMd5(file_path.toStdString());
    image.size = info.size();
    image.ext = "." + info.suffix().toStdString();
    image.w = size.isValid() ? size.width() : 0;
    image.h = size.isValid() ? size.height() : 0;
    // The lambda captures image and id by value, so both are still there when the upload answer
    // arrives after this call has returned.
    nim::NOS::UploadResource(file_path.toStdString(), [room_id, image, id](nim::NIMResCode code,
                                                                           const std::string &url) {
        // A success code with a URL that is not http(s) counts as a failure too, and the picture
        // is not sent.
        if (code != nim::kNIMResSuccess || !isWebUrl(url)) {
            logLine(QStringLiteral("IM ChatRoom聊天室模块，图片上传失败，不发送 room_id = %1 code=%2")
                    .arg(room(room_id))
                    .arg(code));
            // The code to report: the upload's own code when the upload failed, otherwise
            // kNIMResBadParameter, so the acknowledgement of an unsent picture never carries a
            // success code.
            const int failure = code != nim::kNIMResSuccess ? int(code) : int(nim::kNIMResBadParameter);
            emit ChatRoomCallback::GetInstance()->signal_ChatRoomSendAckCallBack(room_id, failure, id);
            return;
        }
        // A copy is needed because the captured image is const inside this non-mutable lambda.
        nim::IMImage sent = image;
        sent.url = url;
        // Reuses id, so the real send acknowledgement carries the same id the caller got before
        // the upload.
        send(room_id, ChatRoomProtocol::image(sent), id);
    });
    return id;
}

std::string QXChatRoomManager::SendFlowerMsg(int64_t room_id)
{
    const std::string id = send(room_id, ChatRoomProtocol::flower());
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送花消息 room_id = %1 msg=%2").arg(room(room_id)));
    return id;
}

std::string QXChatRoomManager::SendStartLessonMsg(int64_t room_id, const std::string &attach)
{
    const std::string id = send(room_id, ChatRoomProtocol::startLesson(attach));
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送上课消息 room_id = %1 msg=%2*")
            .arg(room(room_id), payloadText(attach)));
    return id;
}

std::string QXChatRoomManager::SendAllMebTempMuteMsg(int64_t room_id, const std::string &attach)
{
    const std::string id = send(room_id, ChatRoomProtocol::allMute(attach));
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送全体禁言消息 room_id = %1 %2").arg(room(room_id), payloadText(attach)));
    return id;
}

// The function number and its on/off state are encoded by ChatRoomProtocol; both the payload's
// attach and its ext are written to the log.
std::string QXChatRoomManager::SendFunctionFlag(int64_t room_id, int function, bool on)
{
    const RoomPayload p = ChatRoomProtocol::function(function, on);
    const std::string id = send(room_id, p);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送模块消息 room_id = %1 msg=%2  %3")
            .arg(room(room_id), payloadText(p.attach), QString::fromStdString(p.ext)));
    return id;
}

std::string QXChatRoomManager::SendMicStatus(int64_t room_id, int status)
{
    const RoomPayload p = ChatRoomProtocol::micStatus(status);
    const std::string id = send(room_id, p);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送抢麦状态 room_id = %1 %2").arg(room(room_id), payloadText(p.attach)));
    return id;
}

std::string QXChatRoomManager::SendHandsMicStatus(int64_t room_id, int status, std::string user_id, std::string nick)
{
    const RoomPayload p = ChatRoomProtocol::handsMicStatus(status, user_id, nick);
    const std::string id = send(room_id, p);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送连接上/下麦状态 room_id = %1 %2")
            .arg(room(room_id), payloadText(p.attach)));
    return id;
}

// The fourth parameter is ignored: only status and user_id reach the payload.
std::string QXChatRoomManager::SendHandsMicSuccStatus(int64_t room_id, int status, std::string user_id, std::string)
{
    const RoomPayload p = ChatRoomProtocol::handsMicSuccStatus(status, user_id);
    const std::string id = send(room_id, p);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送成功上/下麦状态 room_id = %1 %2")
            .arg(room(room_id), payloadText(p.attach)));
    return id;
}

// send is called whatever the list holds, so an empty member list still sends a message.
std::string QXChatRoomManager::SendMicList(int64_t room_id, const std::list<ChatRoomMemberInfo> &members)
{
    const RoomPayload p = ChatRoomProtocol::micList(members);
    const std::string id = send(room_id, p);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送抢麦成功列表 room_id = %1 %2").arg(room(room_id), payloadText(p.attach)));
    return id;
}

std::string QXChatRoomManager::SendChatRoomMembEnterMsg(int64_t room_id, int status, std::string user_id,
                                                        std::string nick)
{
    const RoomPayload p = ChatRoomProtocol::membEnter(status, user_id, nick);
    const std::string id = send(room_id, p);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，发送成功进出教师状态 room_id = %1 %2")
            .arg(room(room_id), payloadText(p.attach)));
    return id;
}

// Issues two requests that differ only in type: 0 for the fixed members, 1 for the others online.
// Both answers go to OnGetMembersCallBack. timestamp_offset and limit are both 0 in each request.
void QXChatRoomManager::GetMembersOnlineAsync(int64_t room_id)
{
    ChatRoomGetMembersParameters fixed;
    fixed.type = 0;
    fixed.timestamp_offset = 0;
    fixed.limit = 0;
    ChatRoom::GetMembersOnlineAsync(room_id, fixed, &ChatRoomCallback::OnGetMembersCallBack);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，获取聊天室固定成员里列表 room_id = %1").arg(room(room_id)));
    ChatRoomGetMembersParameters others = fixed;
    others.type = 1;
    ChatRoom::GetMembersOnlineAsync(room_id, others, &ChatRoomCallback::OnGetMembersCallBack);
    logLine(QStringLiteral("IM ChatRoom聊天室模块，获取聊天室非固定成员里列表 room_id = %1").arg(room(room_id)));
}

void QXChatRoomManager::GetMemberInfoByIDsAsync(int64_t room_id, const std::list<std::string> &ids)
{
    // Only the number of requested ids is logged, not the accounts themselves.
    logLine(QStringLiteral("IM ChatRoom聊天室模块，异步获取指定聊天室成员信息 room_id = %1 idssize = %2")
            .arg(room(room_id))
            .arg(ids.size()));
    ChatRoom::GetMemberInfoByIDsAsync(room_id, ids, &ChatRoomCallback::OnGetMembersCallBack);
}

int64_t QXChatRoomManager::GetMsgHistoryOnlineAsync(int64_t room_id, const ChatRoomGetMsgHistoryParameters &query)
{
    // The answers are events like any other: the id tells the asker which
    // request each one answers.
    static std::atomic<int64_t> lastAsk{0};
    // The pre-increment makes the first id 1, and each later call gets the next number across all
    // rooms and threads. The atomic keeps two threads from drawing the same id. The lambda
    // captures ask, so OnGetMsgHistoryCallBack receives it along with the SDK's answer.
    const int64_t ask = ++lastAsk;
    ChatRoom::GetMessageHistoryOnlineAsync(room_id, query,
                                           [ask](int64_t room, int code, const std::list<ChatRoomMessage> &messages) {
                                               ChatRoomCallback::OnGetMsgHistoryCallBack(room, code, messages, ask);
                                           });
    return ask;
}

void QXChatRoomManager::SetMemberAttributeOnlineAsync(int64_t room_id,
                                                      const ChatRoomSetMemberAttributeParameters &request)
{
    logLine(QStringLiteral("IM ChatRoom聊天室模块，设置成员身份标识 room_id = %1 accid=%2 Type=%3:%4")
            .arg(room(room_id), QString::fromStdString(request.account_id))
            .arg(request.attribute)
            .arg(request.opt ? 1 : 0));
    ChatRoom::SetMemberAttributeOnlineAsync(room_id, request, &ChatRoomCallback::OnSetMemberAttributeCallBack);
}

// A narrower form of SetMemberAttributeOnlineAsync: set true puts the account on the mute list and
// false takes it off. The request is logged there.
void QXChatRoomManager::SetMuteListAsync(int64_t room_id, const std::string &account, bool set)
{
    ChatRoomSetMemberAttributeParameters request;
    request.account_id = account;
    request.attribute = kNIMChatRoomMemberAttributeMuteList;
    request.opt = set;
    SetMemberAttributeOnlineAsync(room_id, request);
}

// notify_ext goes to the SDK unchanged with the kick; only the room and the account are logged.
void QXChatRoomManager::KickMemberAsync(int64_t room_id, const std::string &account, const std::string &notify_ext)
{
    logLine(QStringLiteral("IM ChatRoom聊天室模块，异步提出成员 room_id = %1 accid = %2")
            .arg(room(room_id), QString::fromStdString(account)));
    ChatRoom::KickMemberAsync(room_id, account, notify_ext, &ChatRoomCallback::OnKickMemberCallBack);
}

void QXChatRoomManager::SetRoomMuteAsync(int64_t room_id, bool mute)
{
    logLine(QStringLiteral("IM ChatRoom聊天室模块，设置聊天室禁言 room_id = %1 mute=%2").arg(room(room_id)).arg(mute ? 1 : 0));
    // The answer goes to OnSetRoomMuteCallBack; mute is logged as 1 or 0.
    ChatRoom::SetRoomMuteAsync(room_id, mute, &ChatRoomCallback::OnSetRoomMuteCallBack);
}

} // namespace nim_varorudez
