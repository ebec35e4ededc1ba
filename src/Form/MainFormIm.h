#pragma once

// What the main window asks of the IM layer over its life: start every IM
// module, log in, ask for the friend list and the teams after a login, log
// out and shut every module down. The calls keep one fixed order; the
// default implementation calls the IM managers, tests install a recording
// one (which may forward to the default) with setInstance.

#include <list>
#include <optional>
#include <string>

#include "platform/nim/NimFriendDef.h"

class MainFormIm
{
public:
    virtual ~MainFormIm();

    // The process-wide entry: the installed one, else the default.
    static MainFormIm *instance();
    // Installs im (not owned; null puts the default back).
    static void setInstance(MainFormIm *im);

    virtual void initClient();
    virtual void initChatRoom();
    virtual void initFriend();
    virtual void initUser();
    virtual void initSession();
    virtual void initSysMsg();
    virtual void initTeam();
    virtual void initTalk();

    virtual void doLogin(const std::string &account, const std::string &password);
    virtual void doLogout(int type);
    virtual void reLogin();

    virtual void getFriendList();
    virtual void queryAllMyTeams();
    // Friends: name cards of a batch of accounts, a friend's profile (a copy;
    // none when the account is no friend), deleting a friend.
    virtual void getUserNameCardOnline(const std::list<std::string> &accids);
    virtual std::optional<nim::FriendProfile> findFriendProfile(const std::string &accid);
    virtual void friendDelete(const std::string &accid);
    // System messages: mark all read, ask for the last ones before a time.
    virtual void sysMsgReadAll();
    virtual void sysMsgQuery(int limit, long long lastTime);

    virtual void uninitFriend();
    virtual void uninitUser();
    virtual void uninitSession();
    virtual void uninitSysMsg();
    virtual void uninitTeam();
    virtual void uninitTalk();
    virtual void uninitClient();
    virtual void uninitChatRoom();

    // The eight init calls in their order.
    void startAll();
    // The eight uninit calls in their order.
    void stopAll();
};
