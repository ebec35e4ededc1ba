/*
 * Test fixture that runs a lesson window against a local account server, a scripted IM service
 * with two accounts and one chat room, and a recording video kit. SetUp points the client at the
 * account server through internet.ini, links the IM script, installs the kit and SDK wrapper, and
 * swaps in a fresh UserSelf session. TearDown undoes these steps and restores the previous
 * session. enterOther must run before openLesson, which waits for that peer to see this user enter
 * the room. sessionLink, set by signedIn, is the connection that statusMarkerHandled pushes to.
 */
#include "LessonOnServers.h"

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "DevFrames.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "InformationHanding/SystemInformation.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"

#include <QApplication>
#include <QFile>
#include <QTcpSocket>

#include <atomic>

namespace {

nim::UserNameCard nameCard(qint64 id, const std::string &name)
{
    // The card is keyed by the decimal account id.
    nim::UserNameCard c(std::to_string(id));
    c.setName(name);
    return c;
}

} // namespace

::testing::AssertionResult writeAsOtherClient(QTcpSocket &socket, std::uint16_t port, const char *client,
                                              std::initializer_list<const google::protobuf::Message *> requests)
{
    // The signature packet and each request, framed with the same signature, go out in a single
    // write. A failure is returned if connecting or writing takes longer than kEventDeadlineMs.
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kEventDeadlineMs))
        return ::testing::AssertionFailure() << client << " did not connect to the account server";
    const std::string sig = DevFrames::signature32(client);
    std::string bytes = DevFrames::signaturePacket(sig);
    for (const google::protobuf::Message *m : requests)
        bytes += DevFrames::frame(sig, *m);
    socket.write(bytes.data(), qint64(bytes.size()));
    if (!socket.waitForBytesWritten(kEventDeadlineMs))
        return ::testing::AssertionFailure() << client << "'s requests were not written";
    return ::testing::AssertionSuccess();
}

// The kit is created here so SetUp can install it before the SDK wrapper starts.
LessonOnServersTest::LessonOnServersTest() : kit(std::make_shared<zegoavkit::RecordingKit>()) {}

LessonOnServersTest::~LessonOnServersTest() = default;

SessionTimings LessonOnServersTest::sessionTimings() const
{
    // Default-constructed timings; SetUp hands whatever this returns to the session.
    return SessionTimings();
}

void LessonOnServersTest::SetUp()
{
    QxTempDirTest::SetUp();
    // start() must return nonzero; port() then gives the port written into internet.ini.
    ASSERT_NE(account.start(), 0);
    SystemInformation::instance()->Port = 0;
    QFile ini(QStringLiteral("internet.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[General]\nport=%1\nhost=127.0.0.1\nimPassword=%2\n")
                  .arg(account.port())
                  .arg(QLatin1String(kImSecret))
                  .toUtf8());
    ini.close();

    // The IM script and login state are reset before the accounts and the room are added, so
    // nothing carries over from an earlier test.
    nim::NimScript::reset();
    IMLoginInformation::instance()->setLogin(std::string(), std::string());
    IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
    nim::NimScript::addAccount(std::to_string(kLecturer), kImSecret, nameCard(kLecturer, "王老师"));
    nim::NimScript::addAccount(std::to_string(kPupil), kImSecret, nameCard(kPupil, "小李"));
    nim_chatroom::ChatRoomScript::addRoom(kRoom, "Python 入门", std::to_string(kLecturer));
    linkIm();
    // linkIm() may fail fatally; the rest of SetUp is skipped then.
    if (HasFatalFailure())
        return;
    nim_varorudez::QXLoginManager::InitClient();
    nim_varorudez::QXChatRoomManager::Init();

    // The kit is installed before the wrapper is created and initialised.
    zegoavkit::installKit(kit);
    wrapper = std::make_unique<CZegoSDKInterface>();
    CZegoSDKInterface::InstallInstance(wrapper.get());
    ASSERT_TRUE(wrapper->Init());

    // The current session is kept so TearDown can put it back.
    previousSession = UserSelf::instance();
    session = std::make_shared<UserSelf>();
    session->setPeers(std::make_shared<QuietPeers>());
    session->setTimings(sessionTimings());
    session->RegisterCallbacks();
    UserSelf::setInstance(session);
    LessonServices::setInstance(&services);
}

void LessonOnServersTest::TearDown()
{
    // The window goes first, then deferred deletions are flushed and any remaining parentless
    // top-level widgets are deleted, before the IM managers and the session are torn down.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            delete w;
    LessonServices::setInstance(nullptr);
    nim_varorudez::QXChatRoomManager::Uninit("");
    nim_varorudez::QXLoginManager::UninitClient();
    unlinkIm();
    nim::ShutdownService();
    // session is null if SetUp stopped before creating it.
    if (session) {
        session->shutdownNetwork();
        UserSelf::setInstance(previousSession);
        session.reset();
    }
    // The wrapper is uninstalled before it is destroyed, and the kit only after that.
    CZegoSDKInterface::InstallInstance(nullptr);
    wrapper.reset();
    zegoavkit::installKit(nullptr);
    account.stop();
    QxTempDirTest::TearDown();
}

void LessonOnServersTest::enterOther(qint64 id)
{
    // Logs in a second PC client under id and enters it into the room; the scripted service must
    // be idle before this returns.
    nim::NimPeer client = nim::NimScript::peer(std::to_string(id), nim::kNIMClientTypePC);
    client.login(kImSecret);
    ASSERT_TRUE(client.waitForKind("nim_client_login"));
    other = std::make_unique<nim_chatroom::RoomPeer>(client);
    other->enterRoom(kRoom);
    ASSERT_TRUE(nim::NimScript::waitIdle());
}

void LessonOnServersTest::openLesson(const QString &accountName, qint64 id, bool running)
{
    // Counting first makes signedIn wait for exactly one new accepted connection.
    const int before = account.acceptedConnections();
    ASSERT_TRUE(session->StartConnect());
    ASSERT_TRUE(signedIn(before + 1));
    ClientProtocol::LoginInformation info;
    info.account = accountName;
    info.pswd = accountName;
    session->RequstLogin(info);
    ASSERT_TRUE(eventually([&] { return session->loginState() == UserSelf::kLoggedIn; }));
    ASSERT_EQ(session->id(), id);
    ClientProtocol::ClassroomIdentify klass;
    for (const ClientProtocol::ClassroomIdentify &c : session->allClassrooms())
        if (c.ClassID == kLessonClass)
            klass = c;
    ASSERT_EQ(klass.ClassID, kLessonClass);
    klass.userid = id;
    klass.ChatRoomId = kRoom;
    klass.ClassStatus = running ? 1 : 0;
    klass.TeacherId = QString::number(kLecturer);
    if (klass.flowUrl.isEmpty())
        klass.flowUrl = QStringLiteral("rtmp://127.0.0.1/live/release-1001");
    // The session's current class, without the rest of the entry.
    account.setScript("AccessLessonRequest", DevServer::silence());
    session->RequestAccessClass(klass);
    ASSERT_TRUE(account.waitFor("AccessLessonRequest", kEventDeadlineMs));

    nim_varorudez::QXLoginManager::DoLogin(std::to_string(id), kImSecret);
    ASSERT_TRUE(eventually(
        [] { return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn; }));
    window = std::make_unique<ClassHallForm>(klass);
    window->resize(1098, 728);
    window->show();
    nim_varorudez::QXChatRoomManager::Enter(kRoom);
    // The member-enter type identifies the notice the other peer must receive from this id.
    const int entered = nim_varorudez::ChatRoomProtocol::membEnter(1, std::string(), std::string()).type;
    ASSERT_TRUE(other->waitForMessage(
        [&](const nim_chatroom::ChatRoomMessage &m) { return m.msg_type == entered && m.from_id == std::to_string(id); },
        kEventDeadlineMs));
}

bool LessonOnServersTest::signedIn(int count)
{
    // Polls until the account server reports the connection, which is kept in sessionLink.
    return eventually([&] {
        sessionLink = account.waitForConnection(0, count);
        return sessionLink != 0;
    });
}

// Pushes a heartbeat response whose class status names a class id used nowhere else, and returns
// whether the session emits the status change for it before eventually() gives up.
bool LessonOnServersTest::statusMarkerHandled(qint64 userId)
{
    const int kNoClass = 424242;
    std::atomic<bool> handed{false};
    // The connection lives only as long as this context, so the lambda, which captures locals by
    // reference, is disconnected on return.
    QObject context;
    QObject::connect(
        session.get(), &UserSelf::Signal_classStatusChange, &context,
        [&](ClientProtocol::ClassRoomStatus st) {
            if (st.ClassID == kNoClass)
                handed = true;
        },
        Qt::DirectConnection);
    HeartBeatResponse marker;
    marker.set_userid(userId);
    ClassStatusMsg *m = marker.add_classstatuslist();
    m->set_classid(kNoClass);
    m->set_onlinenum(0);
    m->set_status(0);
    account.push(marker, sessionLink);
    return eventually([&] { return handed.load(); });
}
