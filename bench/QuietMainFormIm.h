/*
 * Overrides the panel's IM calls with empty bodies, so a panel under benchmark reaches no service
 * and the benchmark hands the friends in itself. Only findFriendProfile answers: it makes a
 * profile whose alias is "Remark " followed by the accid.
 */
#pragma once

#include <optional>
#include <string>

#include "Form/MainFormIm.h"
#include "platform/nim/NimUserDef.h"

// The panel's IM calls go nowhere: a benchmark hands the friends in itself.
// Every third generated friend ("u<number>") has a remark.
class QuietMainFormIm : public MainFormIm
{
public:
    void initClient() override {}
    void initChatRoom() override {}
    void initFriend() override {}
    void initUser() override {}
    void initSession() override {}
    void initSysMsg() override {}
    void initTeam() override {}
    void initTalk() override {}
    void doLogin(const std::string &, const std::string &) override {}
    void doLogout(int) override {}
    void reLogin() override {}
    void getFriendList() override {}
    void queryAllMyTeams() override {}
    void getUserNameCardOnline(const std::list<std::string> &) override {}
    std::optional<nim::FriendProfile> findFriendProfile(const std::string &accid) override
    {
        // The digits after the first character decide the outcome. "u100002" gives 100002, which
        // divides by 3, so it gets a remark; "u100003" gets nullopt. A suffix with no leading
        // digits makes std::stoi throw.
        if (std::stoi(accid.substr(1)) % 3 != 0)
            return std::nullopt;
        nim::FriendProfile p(accid);
        p.setAlias("Remark " + accid);
        return p;
    }
    void friendDelete(const std::string &) override {}
    void sysMsgReadAll() override {}
    void sysMsgQuery(int, long long) override {}
    void uninitFriend() override {}
    void uninitUser() override {}
    void uninitSession() override {}
    void uninitSysMsg() override {}
    void uninitTeam() override {}
    void uninitTalk() override {}
    void uninitClient() override {}
    void uninitChatRoom() override {}
};
