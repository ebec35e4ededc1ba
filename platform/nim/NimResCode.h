#pragma once

namespace nim {

// Result code of an IM operation; 200 means success. Codes the service may
// answer with arrive as plain numbers, so this is an int, not an enum.
using NIMResCode = int;

constexpr NIMResCode kNIMResSuccess = 200;
constexpr NIMResCode kNIMResWrongLogin = 302;        // unknown account or wrong password
constexpr NIMResCode kNIMResForbidden = 403;
constexpr NIMResCode kNIMResBadParameter = 414;
constexpr NIMResCode kNIMResNotExist = 404;
constexpr NIMResCode kNIMResTimeout = 408;
constexpr NIMResCode kNIMResConnectionError = 415;
constexpr NIMResCode kNIMResTooFrequent = 416;
constexpr NIMResCode kNIMResRetryLater = 10001;      // transient: the caller may try again
constexpr NIMResCode kNIMResRoomException = 13001;
constexpr NIMResCode kNIMResRoomClosed = 13002;
constexpr NIMResCode kNIMResRoomBlacklisted = 13003;
constexpr NIMResCode kNIMResRoomMemberMuted = 13004;  // the sender is on the room's mute list
constexpr NIMResCode kNIMResRoomMuted = 13006;        // the whole room is muted
constexpr NIMResCode kNIMResNotInitialised = 20000;
constexpr NIMResCode kNIMResNotLoggedIn = 20001;

} // namespace nim
