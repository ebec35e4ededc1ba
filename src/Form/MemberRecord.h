#pragma once

#include "CustomControls/MemberListItemModel.h"

class QString;

namespace nim_chatroom {
struct ChatRoomMemberInfo;
}

// The member list's record of one chat-room member: the account is both the
// IM account and (read as a number) the user id, the head is the default
// picture until the member's own arrives. GUI thread (it makes a QPixmap).
MemberLsiItemStrcut memberRecordFrom(const nim_chatroom::ChatRoomMemberInfo &info);

// The user id an account text starts with: leading white space, an optional
// sign, then decimal digits; 0 when no digit follows, and 0 (with one log
// line) when the number does not fit in 64 bits.
qint64 memberIdFromAccount(const QString &account);
