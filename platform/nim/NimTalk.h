#pragma once

// nim::Talk and nim::MsgLog: one-to-one messages and their history, one
// static function per IM SDK operation (the C function each stands for is
// named beside it). Requests return at once; answers and events come later on
// the IM service's own thread.

#include "platform/nim/NimTalkDef.h"

#include <functional>
#include <list>
#include <string>

namespace nim {

class Talk {
public:
    using SendMsgAckCallback = std::function<void(const SendMessageArc &)>;
    using ReceiveMsgCallback = std::function<void(const IMMessage &)>;
    using ReceiveMsgsCallback = std::function<void(const std::list<IMMessage> &)>;
    using FileUpPrgCallback = std::function<void(int64_t uploaded, int64_t total)>;

    // nim_talk_reg_ack_cb: the acknowledgement of every message this client
    // sends (an empty callback unregisters; so for every Reg…Cb)
    static void RegSendMsgCb(const SendMsgAckCallback &cb, const std::string &json_extension = std::string());
    // nim_talk_reg_receive_cb: single incoming messages
    static void RegReceiveCb(const ReceiveMsgCallback &cb, const std::string &json_extension = std::string());
    // nim_talk_reg_receive_msgs_cb: batches (what waited while the account was offline)
    static void RegReceiveMessagesCb(const ReceiveMsgsCallback &cb, const std::string &json_extension = std::string());

    // The message builders: JSON text of a message to send. Neither writes a
    // time; the service stamps the message. The time argument is kept for
    // callers that pass one and is not read.
    static std::string CreateTextMessage(const std::string &receiver_id, NIMSessionType session_type,
                                         const std::string &client_msg_id, const std::string &content,
                                         const MessageSetting &msg_setting, int64_t timetag = 0);
    static std::string CreateImageMessage(const std::string &receiver_id, NIMSessionType session_type,
                                          const std::string &client_msg_id, const IMImage &image,
                                          const std::string &file_path, const MessageSetting &msg_setting,
                                          int64_t timetag = 0);

    // nim_talk_send_msg: a picture is uploaded to the file host first, so that
    // the receiver's attachment holds its md5, ext, name and http url. The
    // acknowledgement arrives at the RegSendMsgCb callback. The progress
    // callback is never called.
    static void SendMsg(const std::string &json_msg, const std::string &json_extension = std::string(),
                        const FileUpPrgCallback &pcb = FileUpPrgCallback());

    // Reads the picture attachment of a picture message; false (image
    // untouched) for any other message or an unreadable attachment.
    static bool ParseImageMessageAttach(const IMMessage &msg, IMImage &image);
};

class MsgLog {
public:
    using QueryMsgCallback
        = std::function<void(NIMResCode, const std::string &id, NIMSessionType to_type, const QueryMsglogResult &)>;

    // nim_msglog_query_msg_async: from this client's local store (what it sent
    // or received in this run, plus the demo history): at most limit_count
    // messages with id before anchor_msg_time (0: the newest), oldest first.
    static bool QueryMsgAsync(const std::string &account_id, NIMSessionType to_type, int limit_count,
                              int64_t anchor_msg_time, const QueryMsgCallback &cb,
                              const std::string &json_extension = std::string());
    // nim_msglog_query_msg_online_async: every message of the pair on the
    // service, after from_time (0: any), before end_time (0: now) and other
    // than end_msg_id; at most limit_count, the newest of them, oldest first.
    static bool QueryMsgOnlineAsync(const std::string &id, NIMSessionType to_type, int limit_count, int64_t from_time,
                                    int64_t end_time, int64_t end_msg_id, bool reverse, bool need_save_to_local,
                                    const QueryMsgCallback &cb, const std::string &json_extension = std::string());
};

} // namespace nim
