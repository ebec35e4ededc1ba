#pragma once

// Main window tests: the in-process devserver as the account service, a
// fresh account session pointed at it, the scripted IM stand-in, and a
// recording IM seam that can forward to the real IM layer.

#include <QStringList>

#include <memory>
#include <mutex>
#include <string>

#include "CommunicationWithServer/ClientProtocol.h"
#include "DevServer.h"
#include "Form/MainForm.h"
#include "Form/MainFormIm.h"
#include "support/QxTestEnv.h"

#include <QObject>

#include <atomic>
#include <list>
#include <map>
#include <optional>
#include <vector>

#include "platform/nim/NimUserDef.h"

class UserSelf;

// Counts the session's connection reports (on the GUI thread).
class ConnectedCounter : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> count{0};
public slots:
    void onConnected() { ++count; }
};

class RecordingIm : public MainFormIm
{
public:
    // forward: also make each call on the real IM layer.
    explicit RecordingIm(bool forward) : m_forward(forward) {}

    QStringList calls() const;
    void clear();
    std::string loginAccount;
    std::string loginPassword;

    void initClient() override { rec("initClient", [this] { MainFormIm::initClient(); }); }
    void initChatRoom() override { rec("initChatRoom", [this] { MainFormIm::initChatRoom(); }); }
    void initFriend() override { rec("initFriend", [this] { MainFormIm::initFriend(); }); }
    void initUser() override { rec("initUser", [this] { MainFormIm::initUser(); }); }
    void initSession() override { rec("initSession", [this] { MainFormIm::initSession(); }); }
    void initSysMsg() override { rec("initSysMsg", [this] { MainFormIm::initSysMsg(); }); }
    void initTeam() override { rec("initTeam", [this] { MainFormIm::initTeam(); }); }
    void initTalk() override { rec("initTalk", [this] { MainFormIm::initTalk(); }); }
    void doLogin(const std::string &account, const std::string &password) override;
    void doLogout(int type) override;
    void reLogin() override { rec("reLogin", [this] { MainFormIm::reLogin(); }); }
    void getFriendList() override { rec("getFriendList", [this] { MainFormIm::getFriendList(); }); }
    void queryAllMyTeams() override { rec("queryAllMyTeams", [this] { MainFormIm::queryAllMyTeams(); }); }
    void uninitFriend() override { rec("uninitFriend", [this] { MainFormIm::uninitFriend(); }); }
    void uninitUser() override { rec("uninitUser", [this] { MainFormIm::uninitUser(); }); }
    void uninitSession() override { rec("uninitSession", [this] { MainFormIm::uninitSession(); }); }
    void uninitSysMsg() override { rec("uninitSysMsg", [this] { MainFormIm::uninitSysMsg(); }); }
    void uninitTeam() override { rec("uninitTeam", [this] { MainFormIm::uninitTeam(); }); }
    void uninitTalk() override { rec("uninitTalk", [this] { MainFormIm::uninitTalk(); }); }
    void uninitClient() override { rec("uninitClient", [this] { MainFormIm::uninitClient(); }); }
    void uninitChatRoom() override { rec("uninitChatRoom", [this] { MainFormIm::uninitChatRoom(); }); }

    static QStringList initOrder();
    static QStringList stopOrder(); // "doLogout(3)" and the eight uninit calls

private:
    template <typename F>
    void rec(const char *name, F real)
    {
        add(QString::fromLatin1(name));
        if (m_forward)
            real();
    }
    void add(const QString &call);

    bool m_forward;
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

// Exposes the panel's protected handlers.
class TestMainForm : public MainForm
{
public:
    using MainForm::eventFilter;
    using MainForm::MainForm;
};

class MainFormTest : public QxTempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh account session (the old one's link stops).
    void newSession();
    // Installs the seam (forwarding or not) before a panel is made.
    void useIm(bool forward);
    // Connects the session to the devserver (no login).
    bool connectLink();
    // Connects and logs the demo account in; its class lists are then there.
    bool login(const QString &account);
    std::unique_ptr<TestMainForm> makeForm();
    // Frames of the type received since the last clearReceived().
    int count(const std::string &type) const;
    // Waits (running the event loop, so that blocked network and IM threads
    // go on) until n frames of the type arrived since clearReceived().
    bool waitFrames(const std::string &type, int n);
    // Waits until every frame the client wrote so far has reached the
    // server: a heartbeat goes out and comes back in order.
    bool barrier();

    static ClientProtocol::ClassroomIdentify classRecord(int id, const QString &course, const QString &cls);

    DevServer server;
    std::shared_ptr<UserSelf> session;
    std::unique_ptr<RecordingIm> im;
    std::unique_ptr<ConnectedCounter> connected;
};

// Runs the application's event loop (QCoreApplication::exec) until the panel
// quits it or timeoutMs passed; true when it was quit. action runs first,
// inside the loop.
bool runUntilQuit(const std::function<void()> &action, int timeoutMs = kEventDeadlineMs);

// The recording seam with the friend calls of the panel.
class FriendIm : public RecordingIm
{
public:
    FriendIm() : RecordingIm(false) {}
    std::vector<std::size_t> batches;
    std::vector<std::string> deleted;
    std::map<std::string, std::string> aliases;

    void getUserNameCardOnline(const std::list<std::string> &accids) override { batches.push_back(accids.size()); }
    std::optional<nim::FriendProfile> findFriendProfile(const std::string &accid) override
    {
        const auto it = aliases.find(accid);
        if (it == aliases.end())
            return std::nullopt;
        nim::FriendProfile p(accid);
        p.setAlias(it->second);
        return p;
    }
    void friendDelete(const std::string &accid) override { deleted.push_back(accid); }
    std::vector<std::string> sysCalls;
    void sysMsgReadAll() override { sysCalls.push_back("ReadAllAsync"); }
    void sysMsgQuery(int limit, long long lastTime) override
    {
        sysCalls.push_back("QueryMsgAsync(" + std::to_string(limit) + "," + std::to_string(lastTime) + ")");
    }
};

// A main window test whose panels talk to the friend-recording seam.
class MainFormFriendImTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        MainFormIm::setInstance(&friends);
    }
    void TearDown() override
    {
        MainFormIm::setInstance(im.get());
        MainFormTest::TearDown();
    }
    FriendIm friends;
};

// Name cards with an icon URL and a signature derived from each account.
std::list<nim::UserNameCard> nameCards(const std::vector<std::pair<std::string, std::string>> &accidAndName);
