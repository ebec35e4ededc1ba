/*
 * Forwards each step of the IM lifecycle to the static QX manager classes through virtual methods,
 * so an object installed with setInstance can record or replace any single step. instance()
 * returns the installed object when there is one, else a default built on first use, and
 * setInstance never takes ownership. startAll brings up the client first and then chat room,
 * friend, user, session, system messages, team and talk. stopAll takes down friend through talk
 * first, then the client, then the chat room last. Both run through the virtual methods, so an
 * override sees every step in that order.
 */
#include "Form/MainFormIm.h"

#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_info.h"
#include "IMtool/module/nim_client_session.h"
#include "IMtool/module/nim_client_sysmsg.h"
#include "IMtool/module/nim_client_team.h"
#include "IMtool/module/nim_client_tlak.h"
#include "IMtool/module/nim_client_user.h"

using namespace nim_varorudez;

namespace {
// A function-local static, returned by reference so that setInstance can assign through it; it
// starts null, which makes instance() fall back to the default.
MainFormIm *&installed()
{
    static MainFormIm *im = nullptr;
    return im;
}
} // namespace

MainFormIm::~MainFormIm() = default;

MainFormIm *MainFormIm::instance()
{
    // Built on the first call and kept until the process exits; it is returned only while nothing
    // is installed, so clearing the installed pointer brings it back.
    static MainFormIm defaultIm;
    return installed() ? installed() : &defaultIm;
}

void MainFormIm::setInstance(MainFormIm *im)
{
    installed() = im;
}

void MainFormIm::initClient() { QXLoginManager::InitClient(); }
void MainFormIm::initChatRoom() { QXChatRoomManager::Init(); }
void MainFormIm::initFriend() { QXFriendManager::InitFriend(); }
void MainFormIm::initUser() { QXUserManager::InitUser(); }
void MainFormIm::initSession() { QXSessionManager::InitSession(); }
void MainFormIm::initSysMsg() { QXSysmsgManager::InitSysMsg(); }
void MainFormIm::initTeam() { QXTeamManager::InitTeam(); }
void MainFormIm::initTalk() { QXTalkManager::InitTalk(); }

void MainFormIm::doLogin(const std::string &account, const std::string &password)
{
    QXLoginManager::DoLogin(account, password);
}

void MainFormIm::doLogout(int type)
{
    // The int is cast straight to nim::NIMLogoutType, so callers must pass one of that enum's
    // values.
    QXLoginManager::DoLogout(static_cast<nim::NIMLogoutType>(type));
}

void MainFormIm::reLogin() { QXLoginManager::ReLogin(); }
void MainFormIm::getFriendList() { QXFriendManager::GetFriendList(); }
void MainFormIm::queryAllMyTeams() { QXTeamManager::QueryAllMyTeamsInfoAsync(); }
void MainFormIm::getUserNameCardOnline(const std::list<std::string> &accids)
{
    QXUserManager::GetUserNameCardOnline(accids);
}
std::optional<nim::FriendProfile> MainFormIm::findFriendProfile(const std::string &accid)
{
    return QXFriendManager::FindFriendProfile(accid);
}
void MainFormIm::friendDelete(const std::string &accid) { QXFriendManager::FriendDelete(accid); }
void MainFormIm::sysMsgReadAll() { QXSysmsgManager::ReadAllAsync(); }
void MainFormIm::sysMsgQuery(int limit, long long lastTime) { QXSysmsgManager::QueryMsgAsync(limit, lastTime); }

void MainFormIm::uninitFriend() { QXFriendManager::UninitFriend(); }
void MainFormIm::uninitUser() { QXUserManager::UninitUser(); }
void MainFormIm::uninitSession() { QXSessionManager::UninitSession(); }
void MainFormIm::uninitSysMsg() { QXSysmsgManager::UninitSysMsg(); }
void MainFormIm::uninitTeam() { QXTeamManager::UninitTeam(); }
void MainFormIm::uninitTalk() { QXTalkManager::UninitTalk(); }
void MainFormIm::uninitClient() { QXLoginManager::UninitClient(); }
// The chat room manager is shut down with an empty string argument.
void MainFormIm::uninitChatRoom() { QXChatRoomManager::Uninit(std::string()); }

// Runs through the virtual init methods, so a recording instance sees each of the eight calls in
// this order.
void MainFormIm::startAll()
{
    initClient();
    initChatRoom();
    initFriend();
    initUser();
    initSession();
    initSysMsg();
    initTeam();
    initTalk();
}

// The client and chat room come after the six feature modules here, the reverse of startAll, where
// they come first.
void MainFormIm::stopAll()
{
    uninitFriend();
    uninitUser();
    uninitSession();
    uninitSysMsg();
    uninitTeam();
    uninitTalk();
    uninitClient();
    uninitChatRoom();
}
