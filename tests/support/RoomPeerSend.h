#pragma once

// A peer's lesson messages in a chat room, written by the program's own
// encoders.

#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/nim/fake/ChatRoomScript.h"

#include <cstdint>

inline void peerSend(nim_chatroom::RoomPeer &peer, int64_t room, const nim_varorudez::RoomPayload &payload)
{
    peer.sendRoomMsg(room, payload.type, payload.attach, payload.ext);
}
