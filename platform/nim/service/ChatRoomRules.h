#pragma once

// The chat-room area of the IM service: names under which the program
// registers its chat-room callbacks (events are delivered, and peers' inbox
// entries named, by these), and the room rules that scripts share.

#include "platform/nim/service/NimService.h"

namespace nim {

extern const char *const kRoomRegEnter;        // {"room_id","step","error_code","info","member"}
extern const char *const kRoomRegExit;         // {"room_id","error_code","reason"}
extern const char *const kRoomRegSendAck;      // {"room_id","error_code","msg"}
extern const char *const kRoomRegReceive;      // {"room_id","msg"}
extern const char *const kRoomRegNotification; // {"room_id","notification"}
extern const char *const kRoomRegLink;         // {"room_id","condition"}

// The argument of an entry request that marks it as made by a re-login on
// its own (the room was still wanted when the connection was lost), not by
// the user: {"again": true}.
extern const char *const kRoomEnterAgain;

// Enters the client into the room as account accid, with the steps and the
// step-5 code; on 200 the member is online and every member present hears
// 301. An unknown room answers 404 at step 5 unless rooms are made on entry.
// An entry made again (again) by an account removed from the room since its
// last own entry is refused with the removal: the client hears the exit
// (reason 2) and nobody hears of him.
void enterRoom(NimContext &ctx, int client, const std::string &accid, int64_t roomId, int code, bool again = false);
// The client leaves with reason 0 (exit callback to it, 302 to the others).
void exitRoom(NimContext &ctx, int client, int64_t roomId);
// A message from the client: the acknowledgement to it, the message to every
// other client present, kept for history. Returns the code. Chat (text,
// pictures, flowers) from an ordinary member is refused while the room is
// muted (13006) or he is on its mute list (13004).
int sendRoomMsg(NimContext &ctx, int client, int64_t roomId, nim_chatroom::ChatRoomMessage msg);
// Kick and mute with the operator's rights checked; return the code.
int kickRoomMember(NimContext &ctx, int client, int64_t roomId, const std::string &target, const std::string &ext);
int setRoomMemberAttribute(NimContext &ctx, int client, int64_t roomId,
                           const nim_chatroom::ChatRoomSetMemberAttributeParameters &p,
                           nim_chatroom::ChatRoomMemberInfo *member);

// The room's own mute (creator and managers only); returns the code.
int setRoomMute(NimContext &ctx, int client, int64_t roomId, bool muted);

// Event texts.
std::string roomMessageEvent(int64_t roomId, const nim_chatroom::ChatRoomMessage &msg);
std::string roomNotificationEvent(int64_t roomId, const nim_chatroom::ChatRoomNotification &n);

} // namespace nim
