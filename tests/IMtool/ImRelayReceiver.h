/*
 * Declares HistoryAnswer and ImRelayReceiver. The receiver's public vectors each grow by one entry
 * per delivery of one relay signal, in arrival order. No member clears them, so a test compares
 * against the whole history or builds a fresh receiver. Tests read the vectors directly after
 * waiting for a delivery. The two std::function hooks let a test act at the moment a system
 * message or friend list is recorded.
 */
#pragma once

// A GUI-thread receiver of the friend, user, talk, history, system-message,
// session and team relays, connected blocking queued as the windows connect,
// recording what arrives. Hooks run inside the slot while the IM thread waits.

#include "IMtool/callback/friend_callback.h"
#include "IMtool/callback/msglog_callback.h"
#include "IMtool/callback/session_callback.h"
#include "IMtool/callback/sysmsg_callback.h"
#include "IMtool/callback/talk_callback.h"
#include "IMtool/callback/team_callback.h"
#include "IMtool/callback/user_callback.h"

#include <QObject>

#include <functional>
#include <list>
#include <string>
#include <vector>

// Keeps the three arguments of one P2P history answer together, so one vector entry holds the
// whole answer.
struct HistoryAnswer {
    std::string id;
    nim::QueryMsglogResult result;
    // Defaults to false, so a default-built answer is never mistaken for an online one.
    bool online = false;
};

class ImRelayReceiver : public QObject {
    Q_OBJECT

public:
    ImRelayReceiver();

    // Each entry pairs the result code, stored as an int, with a copy of the account-id list
    // delivered with it.
    std::vector<std::pair<int, std::list<std::string>>> friendLists;
    // Three separate histories, one each for the friend request, delete and update answers.
    std::vector<int> requestCodes, deleteCodes, updateCodes;
    std::vector<std::pair<std::string, nim::FriendProfile>> profiles;
    std::vector<nim::SpecialRelationshipChangeEvent> specials;
    // Four histories, so a test can tell which signal a list came from: cards from the name-card
    // answer, onceCards from its once variant, roomCards and teacherCards from the two chat-room
    // variants.
    std::vector<std::list<nim::UserNameCard>> cards, onceCards, roomCards, teacherCards;
    std::vector<nim::SendMessageArc> acks;
    std::vector<nim::IMMessage> received;
    std::vector<HistoryAnswer> history;
    std::vector<nim::SysMessage> sysmsgs;
    // The first member of each pair is the unread count passed with the query answer.
    std::vector<std::pair<int, std::list<nim::SysMessage>>> sysmsgQueries;
    std::vector<std::pair<int, nim::SessionData>> sessions;
    std::vector<nim::TeamEvent> teamEvents;
    std::vector<std::pair<int, std::list<nim::TeamInfo>>> teams;

    // An empty function is skipped. When set, it is called inside the slot after the message is
    // recorded, so it already sees the new entry in sysmsgs.
    std::function<void()> onSysmsg;
    std::function<void()> onFriendList;

public slots:
    // The list arrives by non-const reference but is copied into friendLists, so later changes to
    // the caller's list do not reach the record.
    void slot_GetFriendListCallBack(const nim::NIMResCode code, std::list<std::string> &accids)
    {
        friendLists.emplace_back(code, accids);
        // The entry is appended before the hook runs, so the hook can read it as
        // friendLists.back().
        if (onFriendList)
            onFriendList();
    }
    // The result code is stored as int, which lets tests compare against plain numbers.
    void slot_FriendRequest(nim::NIMResCode code) { requestCodes.push_back(code); }
    void slot_FriendDelete(nim::NIMResCode code) { deleteCodes.push_back(code); }
    void slot_FriendUpdate(nim::NIMResCode code) { updateCodes.push_back(code); }
    void slot_Profile(std::string accid, nim::FriendProfile profile) { profiles.emplace_back(accid, profile); }
    void slot_Special(nim::SpecialRelationshipChangeEvent event) { specials.push_back(event); }
    void slot_GetUserNameCardCallBack(const std::list<nim::UserNameCard> &list) { cards.push_back(list); }
    void slot_FindFriendCardCallBack(const std::list<nim::UserNameCard> &list) { onceCards.push_back(list); }
    void slot_GetChatRoomUserCardCallBack(const std::list<nim::UserNameCard> &list) { roomCards.push_back(list); }
    void slot_GetChatRoomTeachaerUserCardCallBack(const std::list<nim::UserNameCard> &list)
    {
        teacherCards.push_back(list);
    }
    void slot_Ack(const nim::SendMessageArc &arc) { acks.push_back(arc); }
    void slot_ReceiveMsgAckCallBack(const nim::IMMessage &msg) { received.push_back(msg); }
    // Copies the id and result into a new HistoryAnswer, so the record does not depend on the
    // caller's objects.
    void slot_GetMsgLogByP2PCallBack(const std::string &id, const nim::QueryMsglogResult &result, bool online)
    {
        history.push_back(HistoryAnswer {id, result, online});
    }
    void slot_RecviceSysMsgCallBack(const nim::SysMessage &msg)
    {
        sysmsgs.push_back(msg);
        if (onSysmsg)
            onSysmsg();
    }
    // Records the unread count together with a copy of the listed messages.
    void slot_QueryMsgCallBack(int unread, const std::list<nim::SysMessage> &list)
    {
        sysmsgQueries.emplace_back(unread, list);
    }
    void slot_Session(nim::NIMResCode code, nim::SessionData session) { sessions.emplace_back(code, session); }
    void slot_TeamEvent(nim::TeamEvent event) { teamEvents.push_back(event); }
    void slot_GetAllTeamInfoCallBack(int count, const std::list<nim::TeamInfo> &list)
    {
        teams.emplace_back(count, list);
    }
};
