#pragma once

// Tests of the friend, user, talk, history, system-message, session and team
// modules: the main window's order of Init and Uninit around a stand-in
// login, and helpers to read the stand-in's request log.

#include "ImRelayReceiver.h"
#include "ImTestSupport.h"

#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_msglog.h"
#include "IMtool/module/nim_client_session.h"
#include "IMtool/module/nim_client_sysmsg.h"
#include "IMtool/module/nim_client_team.h"
#include "IMtool/module/nim_client_tlak.h"
#include "IMtool/module/nim_client_user.h"
#include "platform/nim/fake/NimImScript.h"

#include <json/value.h>

#include <string>
#include <vector>

class ImModulesTest : public ImTest {
protected:
    static constexpr const char *kPassword = "im-password-1";

    void TearDown() override
    {
        uninitModules();
        ImTest::TearDown();
    }

    // The main window's order: client, friend, user, session, system
    // message, team, talk.
    static void initModules()
    {
        using namespace nim_varorudez;
        QXLoginManager::InitClient();
        QXFriendManager::InitFriend();
        QXUserManager::InitUser();
        QXSessionManager::InitSession();
        QXSysmsgManager::InitSysMsg();
        QXTeamManager::InitTeam();
        QXTalkManager::InitTalk();
    }
    static void uninitModules()
    {
        using namespace nim_varorudez;
        QXFriendManager::UninitFriend();
        QXUserManager::UninitUser();
        QXSessionManager::UninitSession();
        QXSysmsgManager::UninitSysMsg();
        QXTeamManager::UninitTeam();
        QXTalkManager::UninitTalk();
    }
    // Adds the account (when new), initialises and logs in; true once online.
    static bool loginAs(const std::string &accid, const std::string &name = std::string())
    {
        if (!nim::NimScript::hasAccount(accid)) {
            nim::UserNameCard card;
            if (!name.empty())
                card.setName(name);
            nim::NimScript::addAccount(accid, kPassword, card);
        }
        initModules();
        nim_varorudez::QXLoginManager::DoLogin(accid, kPassword);
        return nim::NimScript::waitIdle() && nim::NimScript::programOnline();
    }
    // The arguments of the requests of this op, in order.
    static std::vector<Json::Value> argsOf(const std::string &op);
    static int countOf(const std::string &op) { return static_cast<int>(argsOf(op).size()); }
};
