// libFuzzer target for the lesson chat-room decoder: the first byte picks the
// message type, the second whether the extension is "true", the rest is the
// attachment. Also feeds the bytes to the message record's own parser.
//   fuzz_chatroom_decode -max_total_time=60

#include "IMtool/module/ChatRoomProtocol.h"

#include "tests/support/FuzzDefaultCorpus.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qxFuzzDefaultCorpus(argc, argv, QX_FUZZ_FINDS, QX_FUZZ_SEEDS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int kTypes[] = {0, 1, 5, 100, 100, 100, 2};
    nim_chatroom::ChatRoomMessage msg;
    msg.room_id = 1;
    msg.from_id = "s1";
    if (size > 0)
        msg.msg_type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    if (size > 1)
        msg.ext = (data[1] & 1) ? "true" : "false";
    if (size > 2)
        msg.msg_attach.assign(reinterpret_cast<const char *>(data) + 2, size - 2);
    const nim_varorudez::RoomEvent e = nim_varorudez::ChatRoomProtocol::decode(msg);
    if (e.kind == nim_varorudez::RoomEvent::Drop && e.reason[0] == '\0')
        __builtin_trap(); // every drop names its reason
    nim_chatroom::ChatRoomMessage parsed;
    nim_chatroom::ChatRoomMessage::Parse(std::string(reinterpret_cast<const char *>(data), size), &parsed);
    return 0;
}
