/*
 * Records every chat-room relay signal as one text line. The constructor ties each signal of the
 * ChatRoomCallback singleton to the slot with the same argument list through CrossThread::connect.
 * Each slot turns its arguments into a short line that starts with a fixed tag such as "text",
 * "mic-list" or "notify", and hands it to add, which appends it. A few slots also keep the whole
 * payload in a field: the error texts, and the room and own member info. Tests then read the lines
 * in arrival order, filter them with starting, or react during delivery through onLine.
 */
#include "ChatRoomTestSupport.h"

#include "Common/CrossThread.h"

#include <QCoreApplication>

using nim_varorudez::ChatRoomCallback;

namespace {

// Renders a flag as "1" or "0", so a line such as "mic-status 1 by t1" can be compared as a plain
// string.
std::string b(bool v)
{
    return v ? "1" : "0";
}

// Appends " account/nick" for each member in list order. An empty list gives an empty string, so
// the caller's line is just its tag ("members"), while a1/甲 and b2/乙 give "members a1/甲 b2/乙".
std::string members(const std::list<nim_chatroom::ChatRoomMemberInfo> &list)
{
    std::string out;
    for (const nim_chatroom::ChatRoomMemberInfo &m : list)
        out += " " + m.account_id + "/" + m.nick;
    return out;
}

} // namespace

ChatRoomReceiver::ChatRoomReceiver()
{
    // Only this one sender is subscribed, and only from construction on, so a signal emitted
    // before the receiver exists never becomes a line.
    const ChatRoomCallback *r = ChatRoomCallback::GetInstance();
    // Signal and slot are named by signature strings, as Qt's SIGNAL and SLOT macros produce, so
    // each argument list here must match the declared one exactly.
    CrossThread::connect(r, SIGNAL(signal_ChatRoomExitCallBack(int64_t, int, nim_chatroom::NIMChatRoomExitReason)), this,
            SLOT(slot_ChatRoomExitCallBack(int64_t, int, nim_chatroom::NIMChatRoomExitReason)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomErrorCode(int, std::string &)), this,
            SLOT(slot_ChatRoomErrorCode(int, std::string &)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomInfoCallBack(int, nim_chatroom::ChatRoomInfo, nim_chatroom::ChatRoomMemberInfo)),
            this, SLOT(slot_ChatRoomInfoCallBack(int, nim_chatroom::ChatRoomInfo, nim_chatroom::ChatRoomMemberInfo)));
    CrossThread::connect(r, SIGNAL(signal_RecivceRoomTextCallBack(int64_t, int64_t, std::string, std::string)), this,
            SLOT(slot_ReceiveMsgCallBackTextCallBack(int64_t, int64_t, std::string, std::string)));
    CrossThread::connect(r, SIGNAL(signal_RecivceRoomImageCallBack(int64_t, int64_t, std::string, std::string)), this,
            SLOT(slot_ReceiveMsgCallBackImageCallBack(int64_t, int64_t, std::string, std::string)));
    CrossThread::connect(r, SIGNAL(signal_RecivceRoomFlowerCallBack(int64_t, std::string)), this,
            SLOT(slot_SendFlower(int64_t, std::string)));
    CrossThread::connect(r, SIGNAL(signal_RecivceRoomAllMebTempMuteCallBack(int64_t, std::string, bool, std::string)), this,
            SLOT(slot_SendAllMebTempMute(int64_t, std::string, bool, std::string)));
    CrossThread::connect(r, SIGNAL(signal_RecivceRoomStartLessonCallBack(int64_t, std::string, std::string, std::string)), this,
            SLOT(slot_StartLessonCallBack(int64_t, std::string, std::string, std::string)));
    CrossThread::connect(r, SIGNAL(signal_RecivceRoomOverLessonCallBack(int64_t, std::string)), this,
            SLOT(slot_OverLessonCallBack(int64_t, std::string)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomMembersCallBack(int64_t, std::list<nim_chatroom::ChatRoomMemberInfo>)), this,
            SLOT(slot_GetChatRoomMemberCallBack(int64_t, std::list<nim_chatroom::ChatRoomMemberInfo>)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomFunctionCallBack(int64_t, int, bool, std::string)), this,
            SLOT(slot_ChatRoomFunctionCallBack(int64_t, int, bool, std::string)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomNotifyCallBack(nim_chatroom::ChatRoomNotification, int64_t)), this,
            SLOT(slot_ChatRoomNotifyCallBack(nim_chatroom::ChatRoomNotification, int64_t)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomMicStatusCallBack(int64_t, bool, std::string)), this,
            SLOT(slot_ChatRoomMicStatusCallBack(int64_t, bool, std::string)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomHandsMicStatusCallBack(int64_t, bool, std::string, std::string, std::string)),
            this, SLOT(slot_ChatRoomHandsStatusCallBack(int64_t, bool, std::string, std::string, std::string)));
    CrossThread::connect(r,
            SIGNAL(signal_ChatRoomMicListCallBack(int64_t, std::list<nim_chatroom::ChatRoomMemberInfo>, std::string)),
            this, SLOT(slot_ChatRoomMicListCallBack(int64_t, std::list<nim_chatroom::ChatRoomMemberInfo>, std::string)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomHandsMicSuccStatusCallBack(int64_t, bool, std::string, std::string)), this,
            SLOT(slot_ChatRoomHandsMicSuccStatusCallBack(int64_t, bool, std::string, std::string)));
    CrossThread::connect(r, SIGNAL(signal_ChatRoomMembEnterCallBack(int64_t, bool, std::string, std::string, std::string)), this,
            SLOT(slot_ChatRoomMembEnterCallBack(int64_t, bool, std::string, std::string, std::string)));
    CrossThread::connect(r, SIGNAL(signal_MsgTooMuchCallBack(int64_t)), this, SLOT(slot_MsgTooMuchCallBack(int64_t)));
}

// Keeps, in order, the lines whose first prefix.size() characters equal prefix. Prefix "mic" picks
// "mic-status 1 by t", "mic-list a1/甲 by t" and "mic-succ 1 u by t". An empty prefix picks every
// line, and a line shorter than the prefix never matches.
std::vector<std::string> ChatRoomReceiver::starting(const std::string &prefix) const
{
    std::vector<std::string> out;
    for (const std::string &l : lines) {
        if (l.compare(0, prefix.size(), prefix) == 0)
            out.push_back(l);
    }
    return out;
}

void ChatRoomReceiver::add(const std::string &line)
{
    // Needs a QCoreApplication to exist. A slot running on any thread other than the application's
    // main one sets the flag, and nothing here clears it, so a single stray delivery stays visible
    // to the test.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        offGuiThread = true;
    // The line is stored before onLine runs, so a callback that reads lines already sees it as the
    // last entry.
    lines.push_back(line);
    if (onLine)
        onLine(line);
}

void ChatRoomReceiver::slot_ChatRoomExitCallBack(int64_t room_id, int error_code, int reason)
{
    add("exit " + std::to_string(room_id) + " " + std::to_string(error_code) + " " + std::to_string(reason));
}

void ChatRoomReceiver::slot_ChatRoomErrorCode(int error_code, std::string &text)
{
    // The text goes to errorTexts while the line keeps only the code, so the two vectors grow side
    // by side but are read separately.
    errorTexts.push_back(text);
    add("error " + std::to_string(error_code));
}

void ChatRoomReceiver::slot_ChatRoomInfoCallBack(int error_code, const nim_chatroom::ChatRoomInfo &info,
                                                 const nim_chatroom::ChatRoomMemberInfo &my_info)
{
    // Each info signal replaces both stored structs, so only the latest survives.
    roomInfo = info;
    myInfo = my_info;
    add("info " + std::to_string(error_code) + " " + std::to_string(info.id) + " " + my_info.account_id);
}

void ChatRoomReceiver::slot_ReceiveMsgCallBackTextCallBack(int64_t, int64_t time, const std::string &nick,
                                                           const std::string &text)
{
    // The room id is dropped. A time of zero or less marks the line: time 0 gives "text 甲 hi (no
    // time)".
    add("text " + nick + " " + text + (time > 0 ? "" : " (no time)"));
}

void ChatRoomReceiver::slot_ReceiveMsgCallBackImageCallBack(int64_t, int64_t, const std::string &nick,
                                                            const std::string &attach)
{
    add("image " + nick + " " + attach);
}

void ChatRoomReceiver::slot_SendFlower(int64_t, const std::string &nick)
{
    add("flower " + nick);
}

void ChatRoomReceiver::slot_SendAllMebTempMute(int64_t, const std::string &nick, bool muted, const std::string &sender)
{
    add("mute-all " + nick + " " + b(muted) + " by " + sender);
}

void ChatRoomReceiver::slot_StartLessonCallBack(int64_t, const std::string &avatar, const std::string &nick,
                                                const std::string &account)
{
    // The line reorders the arguments: nick comes before avatar, and account follows "by".
    add("start " + nick + " " + avatar + " by " + account);
}

void ChatRoomReceiver::slot_OverLessonCallBack(int64_t, const std::string &sender)
{
    add("over by " + sender);
}

void ChatRoomReceiver::slot_GetChatRoomMemberCallBack(int64_t, const std::list<nim_chatroom::ChatRoomMemberInfo> &list)
{
    add("members" + members(list));
}

void ChatRoomReceiver::slot_ChatRoomFunctionCallBack(int64_t, int function, bool on, const std::string &sender)
{
    add("function " + std::to_string(function) + " " + b(on) + " by " + sender);
}

void ChatRoomReceiver::slot_ChatRoomNotifyCallBack(const nim_chatroom::ChatRoomNotification &n, int64_t room_id)
{
    // Only the first target id is written, and with no targets the slot after ">" is empty. Id 5
    // by t1 in room 7 with no targets gives "notify 5 t1> in 7".
    add("notify " + std::to_string(n.id) + " " + n.operator_id + ">"
        + (n.target_ids.empty() ? std::string() : n.target_ids.front()) + " in " + std::to_string(room_id));
}

void ChatRoomReceiver::slot_ChatRoomMicStatusCallBack(int64_t, bool open, const std::string &sender)
{
    add("mic-status " + b(open) + " by " + sender);
}

void ChatRoomReceiver::slot_ChatRoomHandsStatusCallBack(int64_t, bool on, std::string user_id, std::string nick,
                                                        const std::string &sender)
{
    add("hands-mic " + b(on) + " " + user_id + " " + nick + " by " + sender);
}

void ChatRoomReceiver::slot_ChatRoomMicListCallBack(int64_t, const std::list<nim_chatroom::ChatRoomMemberInfo> &list,
                                                    const std::string &sender)
{
    // Uses the same member rendering as the "members" line, followed by the sender.
    add("mic-list" + members(list) + " by " + sender);
}

void ChatRoomReceiver::slot_ChatRoomHandsMicSuccStatusCallBack(int64_t, bool ok, std::string user_id,
                                                               const std::string &sender)
{
    add("mic-succ " + b(ok) + " " + user_id + " by " + sender);
}

void ChatRoomReceiver::slot_ChatRoomMembEnterCallBack(int64_t, bool entered, std::string user_id, std::string nick,
                                                      const std::string &sender)
{
    add("memb-enter " + b(entered) + " " + user_id + " " + nick + " by " + sender);
}

void ChatRoomReceiver::slot_MsgTooMuchCallBack(int64_t room_id)
{
    add("too-much " + std::to_string(room_id));
}
