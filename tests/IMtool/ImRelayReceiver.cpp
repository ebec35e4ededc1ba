/*
 * Collects everything the friend, user, talk, history, system-message, session and team relays
 * emit. The constructor makes every connection, each from a relay singleton's signal to one
 * recording slot declared in ImRelayReceiver.h. A receiver built after an event has no record of
 * it. The connections mix two styles. The SIGNAL/SLOT string pairs are matched by Qt only at run
 * time, so a mismatched parameter list leaves that relay unconnected without a compile error. The
 * member-pointer pairs are checked by the compiler.
 */
#include "ImRelayReceiver.h"

#include "Common/CrossThread.h"

using namespace nim_varorudez;

ImRelayReceiver::ImRelayReceiver()
{
    // The spellings the windows use.
    CrossThread::connect(FriendCallback::GetInstance(),
            SIGNAL(signal_GetAllFriendList(const nim::NIMResCode, std::list<std::string> &)), this,
            SLOT(slot_GetFriendListCallBack(const nim::NIMResCode, std::list<std::string> &)));
    // The request, delete and update answers each go to their own slot, so the three result codes
    // are recorded in separate vectors.
    CrossThread::connect(FriendCallback::GetInstance(), &FriendCallback::signal_FriendRequestCallBack, this,
            &ImRelayReceiver::slot_FriendRequest);
    CrossThread::connect(FriendCallback::GetInstance(), &FriendCallback::signal_FriendDeleteCallBack, this,
            &ImRelayReceiver::slot_FriendDelete);
    CrossThread::connect(FriendCallback::GetInstance(), &FriendCallback::signal_FriendUpdateCallBack, this,
            &ImRelayReceiver::slot_FriendUpdate);
    CrossThread::connect(FriendCallback::GetInstance(), &FriendCallback::signal_GetFriendProfileCallBack, this,
            &ImRelayReceiver::slot_Profile);
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_SpecialRelationshipChangedCallBack, this,
            &ImRelayReceiver::slot_Special);
    // A string-form signature must stay character for character compatible with the slot's
    // declaration, including const and reference, or Qt refuses the connection at run time.
    CrossThread::connect(UserCallback::GetInstance(), SIGNAL(signal_GetUserNameCardCallBack(const std::list<nim::UserNameCard> &)),
            this, SLOT(slot_GetUserNameCardCallBack(const std::list<nim::UserNameCard> &)));
    // The once-variant of the name-card answer is routed to slot_FindFriendCardCallBack, so its
    // lists collect in onceCards and never mix with cards.
    CrossThread::connect(UserCallback::GetInstance(),
            SIGNAL(signal_GetUserNameCardOnceCallBack(const std::list<nim::UserNameCard> &)), this,
            SLOT(slot_FindFriendCardCallBack(const std::list<nim::UserNameCard> &)));
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_GetChatRoomUserNameCardCallBack, this,
            &ImRelayReceiver::slot_GetChatRoomUserCardCallBack);
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_GetChatRoomTeacherUserNameCardCallBack, this,
            &ImRelayReceiver::slot_GetChatRoomTeachaerUserCardCallBack);
    // Send acknowledgements land in acks, kept apart from the messages received from others on the
    // next connection.
    CrossThread::connect(TalkCallback::GetInstance(), &TalkCallback::signal_SendMsgAckCallBack, this, &ImRelayReceiver::slot_Ack);
    // Messages arriving from other accounts are delivered through this signal and are recorded in
    // received.
    CrossThread::connect(TalkCallback::GetInstance(), SIGNAL(signal_ReceiveMsgAckCallBack(const nim::IMMessage &)), this,
            SLOT(slot_ReceiveMsgAckCallBack(const nim::IMMessage &)));
    // The history answer's three arguments are kept together as one HistoryAnswer entry by the
    // slot.
    CrossThread::connect(MsgLogCallback::GetInstance(),
            SIGNAL(signal_GetMsgLogByP2PCallBack(const std::string &, const nim::QueryMsglogResult &, bool)), this,
            SLOT(slot_GetMsgLogByP2PCallBack(const std::string &, const nim::QueryMsglogResult &, bool)));
    // The slot name is spelled exactly as declared in the header, slot_RecviceSysMsgCallBack; the
    // string form needs that exact spelling to connect.
    CrossThread::connect(SysMsgCallback::GetInstance(), SIGNAL(signal_ReceiveSysmsgCallBack(const nim::SysMessage &)), this,
            SLOT(slot_RecviceSysMsgCallBack(const nim::SysMessage &)));
    CrossThread::connect(SysMsgCallback::GetInstance(), SIGNAL(signal_QueryMsgCallBack(int, const std::list<nim::SysMessage> &)),
            this, SLOT(slot_QueryMsgCallBack(int, const std::list<nim::SysMessage> &)));
    CrossThread::connect(SessionCallback::GetInstance(), &SessionCallback::signal_ChangeCallBack, this,
            &ImRelayReceiver::slot_Session);
    CrossThread::connect(TeamCallback::GetInstance(), &TeamCallback::signal_TeamEventCallBack, this,
            &ImRelayReceiver::slot_TeamEvent);
    // Each team-info answer is stored with its count beside the list, as delivered.
    CrossThread::connect(TeamCallback::GetInstance(),
            SIGNAL(signal_QueryAllTeamInfoAsyncCallBack(int, const std::list<nim::TeamInfo> &)), this,
            SLOT(slot_GetAllTeamInfoCallBack(int, const std::list<nim::TeamInfo> &)));
}
