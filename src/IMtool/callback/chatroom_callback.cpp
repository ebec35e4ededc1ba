/*
 * Turns the IM SDK's chat-room callbacks, which arrive on SDK threads, into signals of the single
 * ChatRoomCallback, each handler wrapped so no exception escapes. Entry runs in two steps: a token
 * answer leads to ChatRoom::Enter, and the enter callback reports the result. Both steps check the
 * wanted rooms set by EnteringRoom, LeavingRoom and ForgetRooms, so a late token is dropped and a
 * late entry is exited. Transient failures are renewed after growing delays. Live messages pass a
 * flood guard when counted; history is replayed between a summary signal and an end signal.
 */
#include "IMtool/callback/chatroom_callback.h"

#include "platform/os/QueuedCall.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "platform/nim/ChatRoom.h"
#include "platform/nim/NimResCode.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace nim_varorudez {

using namespace nim_chatroom;

namespace {

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

QString num(int64_t v)
{
    return QString::number(v);
}

// What the relay keeps between callbacks. Never freed: IM threads may still
// call in while the process exits.
struct RelayState {
    std::mutex mutex;
    // Attempt n waits retryDelays[n] ms. With these five values, the sixth transient failure in a
    // row is reported instead of renewed.
    std::vector<int> retryDelays{1000, 2000, 4000, 8000, 16000};
    struct Retry {
        size_t attempts = 0;
        // Set from lastGeneration when the room's record is created; a timer carries it and fires
        // only while the record still has the same number.
        quint64 generation = 0; // of the renewal that may run; any other is void
    };
    // Renewals counted per room; a room without an entry has none pending.
    std::map<int64_t, Retry> retries;
    // Only grows, so a record erased and created again gets a new number and timers from the old
    // record can never match it.
    quint64 lastGeneration = 0;
    // Empty unless a test installs one; floodNow then uses steady_clock milliseconds.
    std::function<int64_t()> clock;
    RoomFloodGuard guard;

    // The rooms a caller entered and has not left. Held while an entry token
    // is turned into an entry, so that a leave either comes first and stops
    // the entry, or comes after it and undoes it.
    std::mutex entryMutex;
    // Guarded by entryMutex, not mutex; the two locks are never held together here.
    std::set<int64_t> wanted;

    // Called with mutex held.
    Retry &retryOf(int64_t room_id)
    {
        // A room's first renewal creates its record with attempts 0 and a fresh generation; later
        // calls reuse it until it is erased.
        auto it = retries.find(room_id);
        if (it == retries.end())
            it = retries.emplace(room_id, Retry{0, ++lastGeneration}).first;
        return it->second;
    }
};

RelayState &state()
{
    static RelayState *s = new RelayState;
    return *s;
}

int64_t floodNow()
{
    // The clock is copied under the lock and called after it is released, so the clock itself runs
    // without the relay's mutex held.
    std::function<int64_t()> clock;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        clock = state().clock;
    }
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// No exception may unwind into the SDK's thread.
template <class F>
void guarded(const char *name, F &&f)
{
    // Both standard and unknown exceptions are caught and logged with the handler's name; the
    // callback then returns normally to the SDK.
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("IM 聊天室回调模块，%s threw: %s", name, e.what());
    } catch (...) {
        qWarning("IM 聊天室回调模块，%s threw", name);
    }
}

struct CodeText {
    int code;
    const char *text;
};

// Linear scan returning the first row with the code; a code missing from the table gives the
// fallback.
template <std::size_t N>
QString textOf(const CodeText (&table)[N], int code, const QString &otherwise)
{
    for (const CodeText &row : table) {
        if (row.code == code)
            return QString::fromUtf8(row.text);
    }
    return otherwise;
}

QString tokenErrorText(int code)
{
    static const CodeText table[] = {
        {408, "进入聊天室超时"},
        {403, "聊天室禁止操作"},
        {404, "聊天室不存在"},
        {20000, "聊天室未初始化"},
        {20001, "未登录禁止操作聊天室"},
    };
    // The empty fallback means an unlisted token error code is logged with no text after it.
    return textOf(table, code, QString());
}

QString enterErrorText(int code)
{
    static const CodeText table[] = {
        {403, "权限问题"},
        {404, "聊天室不存在"},
        {408, "进入聊天室超时"},
        {416, "操作太频繁,稍后重试"},
        {13001, "聊天室异常"},
        {13002, "聊天室异常"},
        {13003, "黑名单用户禁止进入聊天室"},
    };
    return textOf(table, code, QStringLiteral("未知错误"));
}

// A failed entry the relay gives up on: logged and reported.
void reportEnterError(int64_t room_id, int error_code)
{
    const QString text = enterErrorText(error_code);
    logLine(QStringLiteral("IM 聊天室回调模块，进入聊天室回调--错误   Roomid =%1 errorcode=%2 %3")
            .arg(num(room_id))
            .arg(error_code)
            .arg(text));
    std::string errorText = text.toStdString();
    // The text goes out as UTF-8 through a std::string; unknown codes carry the fallback text.
    emit ChatRoomCallback::GetInstance()->signal_ChatRoomErrorCode(error_code, errorText);
}

bool isTransient(int code)
{
    // Only these three codes lead to a renewed entry; every other failure is reported at once.
    return code == nim::kNIMResTimeout || code == nim::kNIMResConnectionError || code == nim::kNIMResRetryLater;
}

bool isWanted(int64_t room_id)
{
    std::lock_guard<std::mutex> lock(state().entryMutex);
    return state().wanted.count(room_id) != 0;
}

} // namespace

ChatRoomCallback::ChatRoomCallback()
{
    // Renewed entries run from timers of the application's thread, whichever
    // thread made the relay first.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // The instance is created on the first GetInstance call. If a QCoreApplication exists
        // then, it moves to that application's thread so the retry timers parented to it fire
        // there; created before the application exists, it stays where it was made.
        if (thread() != app->thread())
            moveToThread(app->thread());
    }
}

ChatRoomCallback *ChatRoomCallback::GetInstance()
{
    static ChatRoomCallback instance;
    return &instance;
}

void ChatRoomCallback::OnChatRoomRequestEnterCallBack(int error_code, const std::string &token, int64_t room_id)
{
    guarded("OnChatRoomRequestEnterCallBack", [&] {
        // code is the value logged; it becomes 100 only when a local Enter call fails, while
        // error_code keeps the SDK's value for the retry check.
        int code = error_code;
        QString text;
        if (error_code != nim::kNIMResSuccess) {
            text = tokenErrorText(error_code);
        } else if (!token.empty()) {
            // The lock is held across ChatRoom::Enter, so a LeavingRoom waiting on it runs after
            // the call and the entry callback then sees the room unwanted.
            std::lock_guard<std::mutex> lock(state().entryMutex);
            if (!state().wanted.count(room_id)) {
                // Left (or the library cleaned up) while the token was on its way.
                logLine(QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =%1  已退出，不进入 %2")
                            .arg(code)
                            .arg(num(room_id)));
                return;
            }
            if (ChatRoom::Enter(room_id, token, ChatRoomEnterInfo(), std::string())) {
                text = QStringLiteral("进入聊天室成功");
            } else {
                text = QStringLiteral("进入聊天室失败或不存在");
                code = 100;
            }
        }
        logLine(QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =%1  %2 %3").arg(code).arg(text, num(room_id)));
        // A token lost with the IM link (or late) is asked for again, as an
        // entry that failed for the same reason.
        if (error_code != nim::kNIMResSuccess && isTransient(error_code) && isWanted(room_id))
            retryEntry(room_id, error_code);
    });
}

void ChatRoomCallback::OnChatRoomEnterCallBack(int64_t room_id, NIMChatRoomEnterStep step, int error_code,
                                               const ChatRoomInfo &info, const ChatRoomMemberInfo &my_info)
{
    guarded("OnChatRoomEnterCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，进入聊天室回调  Roomid =%1 step=%2 error_code = %3")
                .arg(num(room_id))
                .arg(step)
                .arg(error_code));
        // The other entry steps are only logged; success or failure is decided once the room's
        // authentication step ends.
        if (step != kNIMChatRoomEnterStepRoomAuthOver)
            return;
        if (error_code == nim::kNIMResSuccess) {
            // The success ends any pending renewal even when the room turns out to be unwanted.
            ResetEntryRetries(room_id);
            {
                // An entry that came through after its room was left (a
                // lesson window closed before it) is left at once: the user
                // must not stay present for the others.
                std::lock_guard<std::mutex> lock(state().entryMutex);
                if (!state().wanted.count(room_id)) {
                    ChatRoom::Exit(room_id, std::string());
                    logLine(QStringLiteral("IM 聊天室回调模块，进入聊天室回调--已退出，离开   Roomid =%1").arg(num(room_id)));
                    return;
                }
            }
            logLine(QStringLiteral("IM 聊天室回调模块，进入聊天室回调--成功   Roomid =%1 errorcode=%2 %3")
                    .arg(num(room_id))
                    .arg(error_code)
                    .arg(QString()));
            // The signal carries the success code, not the raw error_code.
            emit GetInstance()->signal_ChatRoomInfoCallBack(nim::kNIMResSuccess, info, my_info);
            return;
        }
        // The renewal counts against the same per-room budget as token failures, so token and
        // entry failures together get five delays.
        if (isTransient(error_code)) {
            retryEntry(room_id, error_code);
            return;
        }
        reportEnterError(room_id, error_code);
    });
}

// Attempts 0 to 4 wait 1000, 2000, 4000, 8000 and 16000 ms. At attempt 5 the record is erased and
// the failure reported. For example, a third timeout in a row waits 4000 ms.
void ChatRoomCallback::retryEntry(int64_t room_id, int error_code)
{
    RelayState &s = state();
    int delay = -1;
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        RelayState::Retry &r = s.retryOf(room_id);
        if (r.attempts < s.retryDelays.size()) {
            delay = s.retryDelays[r.attempts++];
            generation = r.generation;
        } else {
            // Erasing here lets the room start a fresh count with a new generation if it is
            // entered again.
            s.retries.erase(room_id);
        }
    }
    if (delay < 0) {
        reportEnterError(room_id, error_code);
        return;
    }
    logLine(QStringLiteral("IM 聊天室回调模块，进入聊天室回调--稍后重新进入   Roomid =%1 errorcode=%2 delay=%3ms")
            .arg(num(room_id))
            .arg(error_code)
            .arg(delay));
    ChatRoomCallback *relay = GetInstance();
    // The timer is started through queueCall with the relay as context, not on the SDK thread the
    // failure arrived on, and the relay is also the timer's context object.
    queueCall(
        relay,
        [relay, room_id, generation, delay] {
            QTimer::singleShot(delay, relay, [room_id, generation] {
                {
                    std::lock_guard<std::mutex> lock(state().mutex);
                    auto it = state().retries.find(room_id);
                    if (it == state().retries.end() || it->second.generation != generation)
                        return; // an Enter, an Exit, a clean-up or a success came first
                }
                {
                    std::lock_guard<std::mutex> lock(state().entryMutex);
                    // Checked separately from the generation: a leave between the failure and the
                    // timer also stops the request.
                    if (!state().wanted.count(room_id))
                        return;
                }
                // This asks for a new token, so the path starts again at
                // OnChatRoomRequestEnterCallBack.
                QXChatRoomManager::RequestEnter(room_id);
            });
        });
}

void ChatRoomCallback::OnChatRoomExitCallBack(int64_t room_id, int error_code, NIMChatRoomExitReason reason)
{
    guarded("OnChatRoomExitCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，聊天室退出回调   Roomid =%1 error_code=%2 exit_reason=%3")
                .arg(num(room_id))
                .arg(error_code)
                .arg(reason));
        // Leaves the user asked for are only logged; kicks, room closing and other reasons reach
        // the signal.
        if (reason == kNIMChatRoomExitReasonExit)
            return;
        emit GetInstance()->signal_ChatRoomExitCallBack(room_id, error_code, reason);
    });
}

void ChatRoomCallback::OnSendMsgAckCallBack(int64_t room_id, int error_code, const ChatRoomMessage &msg)
{
    guarded("OnSendMsgAckCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，发送消息回调  Roomid =%1  error_code=%2").arg(num(room_id)).arg(error_code));
        // Receivers match the acknowledgement to what they sent by client_msg_id.
        emit GetInstance()->signal_ChatRoomSendAckCallBack(room_id, error_code, msg.client_msg_id);
    });
}

void ChatRoomCallback::OnReceiveMsgCallBack(int64_t room_id, const ChatRoomMessage &msg)
{
    guarded("OnReceiveMsgCallBack", [&] { handleMessage(room_id, msg, false); });
}

void ChatRoomCallback::handleMessage(int64_t room_id, const ChatRoomMessage &msg, bool history)
{
    // Undecodable or unwanted messages come back as Drop with a reason that is logged.
    RoomEvent e = ChatRoomProtocol::decode(msg);
    if (e.kind == RoomEvent::Drop) {
        logLine(QStringLiteral("IM 聊天室回调模块，丢弃聊天室消息 roomid =%1 type=%2 %3")
                .arg(num(room_id))
                .arg(msg.msg_type)
                .arg(QString::fromLatin1(e.reason)));
        return;
    }
    const bool counted = ChatRoomProtocol::isCounted(e.kind);
    // Replayed counted messages skip the flood guard, so a long history cannot trip it; live
    // uncounted messages also bypass it.
    if (history) {
        // Old controls must not run again: a past "lesson over" or a student
        // put on the microphone belongs to a lesson that has moved on.
        if (!counted)
            return;
    } else if (counted && !state().guard.admit(floodNow())) {
        // A message the guard refuses is not delivered and signal_MsgTooMuchCallBack is raised for
        // its room.
        logLine(QStringLiteral("IM 聊天室回调模块，消息太多，丢弃 roomid =%1").arg(num(room_id)));
        emit GetInstance()->signal_MsgTooMuchCallBack(room_id);
        return;
    }

    ChatRoomCallback *relay = GetInstance();
    switch (e.kind) {
    case RoomEvent::Text:
        emit relay->signal_RecivceRoomTextCallBack(room_id, msg.timetag, msg.from_nick, e.text);
        break;
    case RoomEvent::Image:
        emit relay->signal_RecivceRoomImageCallBack(room_id, msg.timetag, msg.from_nick, e.text);
        break;
    case RoomEvent::Flower:
        emit relay->signal_RecivceRoomFlowerCallBack(room_id, msg.from_nick);
        break;
    case RoomEvent::StartLesson:
        emit relay->signal_RecivceRoomStartLessonCallBack(room_id, msg.from_avatar, msg.from_nick, msg.from_id);
        break;
    case RoomEvent::OverLesson:
        emit relay->signal_RecivceRoomOverLessonCallBack(room_id, msg.from_id);
        break;
    case RoomEvent::Function:
        emit relay->signal_ChatRoomFunctionCallBack(room_id, e.function, e.on, msg.from_id);
        break;
    case RoomEvent::AllMute:
        emit relay->signal_RecivceRoomAllMebTempMuteCallBack(room_id, msg.from_nick, e.on, msg.from_id);
        break;
    case RoomEvent::MicStatus:
        emit relay->signal_ChatRoomMicStatusCallBack(room_id, e.on, msg.from_id);
        break;
    case RoomEvent::HandsMicStatus:
        emit relay->signal_ChatRoomHandsMicStatusCallBack(room_id, e.on, e.userId, e.nickName, msg.from_id);
        break;
    case RoomEvent::MicList:
        emit relay->signal_ChatRoomMicListCallBack(room_id, e.members, msg.from_id);
        break;
    case RoomEvent::HandsMicSuccStatus:
        emit relay->signal_ChatRoomHandsMicSuccStatusCallBack(room_id, e.on, e.userId, msg.from_id);
        break;
    case RoomEvent::MembEnter:
        emit relay->signal_ChatRoomMembEnterCallBack(room_id, e.on, e.userId, e.nickName, msg.from_id);
        break;
    case RoomEvent::Notification: {
        logLine(QStringLiteral("IM 聊天室回调模块，接受活动室通知消息 roomid =%1 Typeid=%2")
                .arg(num(room_id))
                .arg(e.notification.id));
        // Only member-entry notifications go further; all others are just logged here and reach
        // receivers through OnNotificationCallBack.
        if (e.notification.id != kNIMChatRoomNotificationIdMemberIn)
            break;
        // The entrants' member records, the user's own left out.
        const std::string self = IMLoginInformation::instance()->account();
        std::list<std::string> ids;
        for (const std::string &id : e.notification.target_ids) {
            if (id != self)
                ids.push_back(id);
        }
        // Called even when the list is empty, for example when the only entrant is the user.
        QXChatRoomManager::GetMemberInfoByIDsAsync(room_id, ids);
        break;
    }
    // Drop returned earlier; it is listed so the switch names every kind.
    case RoomEvent::Drop:
        break;
    }
}

void ChatRoomCallback::OnNotificationCallBack(int64_t room_id, const ChatRoomNotification &notification)
{
    guarded("OnNotificationCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，聊天室通知回调   Roomid =%1 Typeid=%2").arg(num(room_id)).arg(notification.id));
        emit GetInstance()->signal_ChatRoomNotifyCallBack(notification, room_id);
    });
}

void ChatRoomCallback::OnLinkConditionCallBack(int64_t room_id, NIMChatRoomLinkCondition condition)
{
    guarded("OnLinkConditionCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，聊天室连接状态回调   Roomid =%1 LinkTpye=%2").arg(num(room_id)).arg(condition));
    });
}

void ChatRoomCallback::OnGetMembersCallBack(int64_t room_id, int error_code, const std::list<ChatRoomMemberInfo> &members)
{
    guarded("OnGetMembersCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，获取聊天室成员回调  Roomid =%1 error_code=%2(200)往上层发信号，否则不发 Members=%3")
                .arg(num(room_id))
                .arg(error_code)
                .arg(members.size()));
        // A successful but empty member list raises no signal, as does any error.
        if (error_code == nim::kNIMResSuccess && !members.empty())
            emit GetInstance()->signal_ChatRoomMembersCallBack(room_id, members);
    });
}

void ChatRoomCallback::OnGetMsgHistoryCallBack(int64_t room_id, int error_code,
                                               const std::list<ChatRoomMessage> &messages, int64_t ask)
{
    // The answer is told first, so that a receiver knows the chat lines that
    // follow (on this thread, nothing comes between) as the history's.
    guarded("OnGetMsgHistoryCallBack", [&] {
        std::vector<int64_t> chatTimes;
        int64_t oldest = 0;
        if (error_code == nim::kNIMResSuccess) {
            for (const ChatRoomMessage &msg : messages) {
                // 0 marks "none yet". Timetags 300, 100 and 200 give an oldest of 100; a failure
                // or an empty list sends 0.
                if (oldest == 0 || msg.timetag < oldest)
                    oldest = msg.timetag;
                // Each message is decoded here and again during replay; only counted kinds add
                // their timetag.
                if (ChatRoomProtocol::isCounted(ChatRoomProtocol::decode(msg).kind))
                    chatTimes.push_back(msg.timetag);
            }
        }
        emit GetInstance()->signal_ChatRoomHistoryCallBack(room_id, ask, error_code,
                                                           static_cast<int>(messages.size()), oldest, chatTimes);
    });
    // Separate guarded blocks mean a throw in the summary or in one replay cannot stop the end
    // signal from being sent.
    guarded("OnGetMsgHistoryCallBack", [&] {
        if (error_code != nim::kNIMResSuccess)
            return;
        for (const ChatRoomMessage &msg : messages)
            handleMessage(room_id, msg, true);
    });
    // Told whatever the messages did.
    guarded("OnGetMsgHistoryCallBack", [&] { emit GetInstance()->signal_ChatRoomHistoryEndCallBack(room_id, ask); });
}

void ChatRoomCallback::OnSetMemberAttributeCallBack(int64_t room_id, int error_code, const ChatRoomMemberInfo &)
{
    guarded("OnSetMemberAttributeCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，设置成员状态回调   Roomid =%1 errorcode=%2 ").arg(num(room_id)).arg(error_code));
    });
}

void ChatRoomCallback::OnKickMemberCallBack(int64_t room_id, int error_code)
{
    guarded("OnKickMemberCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，异步提出成员回调   Roomid =%1 errorcode=%2").arg(num(room_id)).arg(error_code));
    });
}

void ChatRoomCallback::OnSetRoomMuteCallBack(int64_t room_id, int error_code)
{
    guarded("OnSetRoomMuteCallBack", [&] {
        logLine(QStringLiteral("IM 聊天室回调模块，设置聊天室禁言回调   Roomid =%1 errorcode=%2").arg(num(room_id)).arg(error_code));
    });
}

void ChatRoomCallback::SetEntryRetryDelays(const std::vector<int> &delaysMs)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // All pending renewals are voided along with the old delays. An empty vector makes the first
    // transient failure be reported at once.
    state().retryDelays = delaysMs;
    state().retries.clear();
}

void ChatRoomCallback::ResetEntryRetries(int64_t room_id)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Erasing the record voids any timer already started for this room.
    state().retries.erase(room_id);
}

namespace {

void cancelAllEntryRetries()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().retries.clear();
}

} // namespace

void ChatRoomCallback::EnteringRoom(int64_t room_id)
{
    // Pending renewals for every room are cancelled, not only this one, before the room is marked
    // wanted.
    cancelAllEntryRetries();
    std::lock_guard<std::mutex> lock(state().entryMutex);
    state().wanted.insert(room_id);
}

void ChatRoomCallback::LeavingRoom(int64_t room_id)
{
    {
        std::lock_guard<std::mutex> lock(state().entryMutex);
        // The room is unmarked first, so a token that arrives in between is already refused.
        state().wanted.erase(room_id);
    }
    cancelAllEntryRetries();
}

void ChatRoomCallback::ForgetRooms()
{
    {
        std::lock_guard<std::mutex> lock(state().entryMutex);
        // Forgets every room, so any later token or entry is dropped or exited.
        state().wanted.clear();
    }
    cancelAllEntryRetries();
}

void ChatRoomCallback::SetFloodClock(const std::function<int64_t()> &clock)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Replacing the clock does not reset the guard; ResetFloodGuard does that.
    state().clock = clock;
}

void ChatRoomCallback::ResetFloodGuard()
{
    // Called without the relay's mutex, unlike the clock setter.
    state().guard.reset();
}

} // namespace nim_varorudez
