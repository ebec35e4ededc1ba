/*
 * Implements the main window fixture. RecordingIm logs each IM call under a mutex and, when
 * forwarding, also runs the real MainFormIm call. SetUp starts the devserver, points the settings
 * and internet.ini at it, resets IM state, and installs a fresh session and a non-forwarding seam.
 * TearDown undoes this in dependency order. Tests then call login() (which goes through
 * connectLink()), makeForm(), and count(), waitFrames() and barrier() to observe received frames.
 * runUntilQuit serves the exit tests, and nameCards builds name-card lists.
 */
#include "MainFormTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "Common/CrossThread.h"
#include "CommunicationWithServer/UserSelf.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_info.h"
#include "InformationHanding/SystemInformation.h"
#include "LoginFormTestSupport.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/fake/NimScript.h"

QStringList RecordingIm::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock is needed because calls can be recorded from IM threads while the test reads. A
    // copy is returned, so callers need no lock.
    return m_calls;
}

void RecordingIm::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void RecordingIm::add(const QString &call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << call;
}

void RecordingIm::doLogin(const std::string &account, const std::string &password)
{
    loginAccount = account;
    loginPassword = password;
    // rec records the name before forwarding, so the call is listed even if the real login blocks.
    rec("doLogin", [&] { MainFormIm::doLogin(account, password); });
}

void RecordingIm::doLogout(int type)
{
    // The type is part of the recorded name; a type of 3 gives "doLogout(3)", the first entry of
    // stopOrder().
    add(QStringLiteral("doLogout(%1)").arg(type));
    if (m_forward)
        MainFormIm::doLogout(type);
}

QStringList RecordingIm::initOrder()
{
    return {QStringLiteral("initClient"), QStringLiteral("initChatRoom"), QStringLiteral("initFriend"),
            QStringLiteral("initUser"),   QStringLiteral("initSession"),  QStringLiteral("initSysMsg"),
            QStringLiteral("initTeam"),   QStringLiteral("initTalk")};
}

QStringList RecordingIm::stopOrder()
{
    return {QStringLiteral("doLogout(3)"),   QStringLiteral("uninitFriend"), QStringLiteral("uninitUser"),
            QStringLiteral("uninitSession"), QStringLiteral("uninitSysMsg"), QStringLiteral("uninitTeam"),
            QStringLiteral("uninitTalk"),    QStringLiteral("uninitClient"), QStringLiteral("uninitChatRoom")};
}

void MainFormTest::SetUp()
{
    QxTempDirTest::SetUp();
    ClientProtocol::registerMetaTypes();
    // A result of zero from start() counts as failure, and the test stops there.
    ASSERT_NE(server.start(), 0);

    SystemInformation *settings = SystemInformation::instance();
    // The singleton settings are reset on each test, so flags one test sets, such as OnPop or
    // IsExit, do not leak into the next.
    settings->Port = 0;
    settings->OnPop = false;
    settings->Hide = false;
    settings->IsExit = false;
    settings->version.clear();
    // The tray check always answers true, so tray code runs whatever desktop the tests run on.
    MainForm::setTrayAvailableCheck([] { return true; });

    QFile ini(QStringLiteral("internet.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncate rewrites the file on each test with the devserver's port, the loopback host and the
    // IM password that doLogin should receive.
    ini.write(QStringLiteral("[General]\nport=%1\nhost=127.0.0.1\nimPassword=im-test-secret\n")
                  .arg(server.port())
                  .toUtf8());
    ini.close();

    nim::NimScript::reset();
    IMLoginInformation::instance()->setLogin(std::string(), std::string());
    IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);

    newSession();
    useIm(false);
}

void MainFormTest::TearDown()
{
    // Windows deleted later go now, while the session still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The network stops before the session instance is cleared and freed. The seam is uninstalled
    // before it is freed.
    session->shutdownNetwork();
    UserSelf::setInstance(nullptr);
    session.reset();
    connected.reset();
    server.stop();
    MainFormIm::setInstance(nullptr);
    im.reset();
    nim_varorudez::QXLoginManager::UninitClient();
    nim::ShutdownService();
    MainForm::setTrayAvailableCheck({});
    // A second flush deletes objects that were scheduled during teardown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QxTempDirTest::TearDown();
}

void MainFormTest::newSession()
{
    if (session) {
        // The old link stops and its deferred deletions run before the session it refers to is
        // replaced.
        session->shutdownNetwork();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    connected.reset();
    session = std::make_shared<UserSelf>();
    SessionTimings t;
    // A login reply that is only slow must not count as a lost one.
    t.loginReplyMs = kEventDeadlineMs;
    // A 100 ms tick with a single attempt keeps reconnect work short in tests.
    t.reconnectTickMs = 100;
    t.reconnectAttempts = 1;
    session->setTimings(t);
    session->RegisterCallbacks();
    UserSelf::setInstance(session);
    connected = std::make_unique<ConnectedCounter>();
    // CrossThread::connect delivers the session's signal to the counter, which lives on the GUI
    // thread.
    CrossThread::connect(session.get(), SIGNAL(signal_connected()), connected.get(), SLOT(onConnected()));
}

void MainFormTest::useIm(bool forward)
{
    // The old seam is uninstalled before it is replaced and freed, so no freed seam stays
    // installed.
    MainFormIm::setInstance(nullptr);
    im = std::make_unique<RecordingIm>(forward);
    MainFormIm::setInstance(im.get());
}

bool MainFormTest::connectLink()
{
    // Taking the count first means only a report made after StartConnect counts. The server must
    // also have accepted the link.
    const int before = connected->count;
    if (!session->StartConnect())
        return false;
    return waitUntil([&] { return connected->count > before; }) && server.waitForConnection(kEventDeadlineMs) != 0;
}

bool MainFormTest::login(const QString &account)
{
    if (!connectLink())
        return false;
    ClientProtocol::LoginInformation info;
    info.account = account;
    info.pswd = account; // the demo accounts' passwords are their names
    session->RequstLogin(info);
    return waitUntil([&] {
        const UserSelf::ClassroomLists lists = session->classroomList();
        // Logged-in state alone is not enough. The wait also needs a class list to have arrived,
        // because panels build their groups from these lists.
        return session->loginState() == UserSelf::kLoggedIn && (!lists.learning.isEmpty() || !lists.teaching.isEmpty());
    });
}

std::unique_ptr<TestMainForm> MainFormTest::makeForm()
{
    return std::make_unique<TestMainForm>();
}

int MainFormTest::count(const std::string &type) const
{
    int n = 0;
    for (const DevServer::Received &r : server.received())
        if (r.type == type)
            ++n;
    return n;
}

bool MainFormTest::waitFrames(const std::string &type, int n)
{
    return waitUntil([&] { return count(type) >= n; });
}

bool MainFormTest::barrier()
{
    // Counting from the current heartbeat total means earlier heartbeats, such as the panel's
    // opening one, cannot end the wait early.
    const int before = count("HeartBeatRequest");
    session->SendHeartBeat();
    return waitFrames("HeartBeatRequest", before + 1);
}

ClientProtocol::ClassroomIdentify MainFormTest::classRecord(int id, const QString &course, const QString &cls)
{
    ClientProtocol::ClassroomIdentify c;
    c.ClassID = id;
    c.CourseName = course;
    c.ClassName = cls;
    return c;
}

bool runUntilQuit(const std::function<void()> &action, int timeoutMs)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    // If the action never quits the loop, the guard quits it after timeoutMs and marks the run as
    // timed out.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(timeoutMs);
    // singleShot(0) runs the action only after exec() has started the loop, so a quit from the
    // action reaches the running loop.
    QTimer::singleShot(0, action);
    QCoreApplication::exec();
    return !timedOut;
}

std::list<nim::UserNameCard> nameCards(const std::vector<std::pair<std::string, std::string>> &accidAndName)
{
    std::list<nim::UserNameCard> out;
    for (const auto &c : accidAndName) {
        nim::UserNameCard card;
        card.setAccid(c.first);
        card.setName(c.second);
        // The icon and signature are derived from the accid, so tests can tell which card each
        // field came from.
        card.setIcon("http://img.example.org/" + c.first + ".png");
        card.setSign("sign " + c.first);
        out.push_back(card);
    }
    return out;
}
