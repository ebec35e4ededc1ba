#pragma once

// The IM talk service: builds and sends one-to-one text and picture
// messages. All static; acknowledgements and incoming messages arrive at
// TalkCallback.

#include "platform/nim/NimTalkDef.h"

#include <cstdint>
#include <string>

namespace nim_varorudez {

class QXTalkManager {
public:
    // Registers, in this order, the send acknowledgement, single incoming
    // messages and batches.
    static void InitTalk();
    static void UninitTalk();

    // The JSON of a text message; it has no "time" member whatever time is
    // given (the service stamps the message).
    static std::string CreateTextMessage(const std::string &receiver_id, nim::NIMSessionType session_type,
                                         const std::string &client_msg_id, const std::string &text,
                                         const nim::MessageSetting &setting, int64_t time);
    static void SendMsg(const std::string &json_msg);
    // Sends the picture file as a one-to-one picture message. A file that
    // cannot be loaded as a picture is refused: logged, false, nothing sent.
    // client_msg_id, when given, receives the id of the message sent, so the
    // caller can match its acknowledgement.
    static bool SendImageMsg(std::string receiver_id, std::string file_path, std::string *client_msg_id = nullptr);
    // The picture attachment of a picture message; false for any other
    // message or an attachment that cannot be read.
    static bool ParseImageAttach(const nim::IMMessage &msg, nim::IMImage &image);
};

} // namespace nim_varorudez
