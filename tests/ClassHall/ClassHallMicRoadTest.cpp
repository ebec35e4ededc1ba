// The hands-up queue on the real roads: the account session at the local
// server, the scripted IM service with peers in the lesson's room, and the
// live kit wrapper over the recording kit.

#include "ClassHallTestSupport.h"

#include "Agreement.pb.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/UserSelf.h"
#include "DevFrames.h"
#include "DevServer.h"
#include "Form/MicSequenceItem.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "InformationHanding/SystemInformation.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QToolButton>

namespace {

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_chatroom::ChatRoomMessage;
using nim_chatroom::RoomPeer;

const int kDemoClass = 1001;
const qint64 kDemoTeacher = 100001;
const qint64 kDemoStudent = 100002;
const char kImPassword[] = "im-test-secret";

class NoPeers : public SessionPeers
{
public:
    void imLogin(const QString &, const QString &) override {}
    void enterChatRoom(qint64) override {}
    void setAvUser(const QString &, const QString &) override {}
    void setSelfNameCard(const SelfNameCardFields &) override {}
};

// The program's services with a short poll and no sound devices.
class RoadServices : public AppLessonServices
{
public:
    int micListPollMs() const override { return 100; }
    VolumeControls *volumeControls() override { return &volumes; }
    void setMicVolume(int) override {}
    int micVolumeAsSet() const override { return 100; }
    void setMicMuted(bool) override {}
    bool isMicMuted() const override { return false; }
    void setSpeakerVolume(int) override {}
    int speakerVolume() const override { return 100; }
    void setOutputVolume(int) override {}
    int outputVolume() const override { return 100; }
    void setOutputMuted(bool) override {}
    bool isOutputMuted() const override { return false; }
    bool microphoneWorks() const override { return true; }

private:
    MemoryVolumeControls volumes;
};

nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    return c;
}

bool isPayload(const ChatRoomMessage &m, const nim_varorudez::RoomPayload &p)
{
    return m.msg_type == p.type && m.msg_attach == p.attach && m.ext == p.ext;
}

class ClassHallMicRoadTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        ASSERT_NE(server.start(), 0);
        SystemInformation::instance()->Port = 0;
        QFile ini(QStringLiteral("internet.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[General]\nport=%1\nhost=127.0.0.1\nimPassword=%2\n")
                      .arg(server.port())
                      .arg(QLatin1String(kImPassword))
                      .toUtf8());
        ini.close();

        nim::NimScript::reset();
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        nim::NimScript::addAccount(std::to_string(kDemoTeacher), kImPassword, card(std::to_string(kDemoTeacher), "王老师"));
        nim::NimScript::addAccount(std::to_string(kDemoStudent), kImPassword, card(std::to_string(kDemoStudent), "小李"));
        nim_chatroom::ChatRoomScript::addRoom(kRoom, "Python 入门", std::to_string(kDemoTeacher));
        nim_varorudez::QXLoginManager::InitClient();
        nim_varorudez::QXChatRoomManager::Init();

        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        CZegoSDKInterface::InstallInstance(wrapper.get());
        ASSERT_TRUE(wrapper->Init());

        previousSession = UserSelf::instance();
        session = std::make_shared<UserSelf>();
        session->setPeers(std::make_shared<NoPeers>());
        session->RegisterCallbacks();
        UserSelf::setInstance(session);
        LessonServices::setInstance(&services);
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                delete w;
        LessonServices::setInstance(nullptr);
        nim_varorudez::QXChatRoomManager::Uninit("");
        nim_varorudez::QXLoginManager::UninitClient();
        nim::ShutdownService();
        session->shutdownNetwork();
        UserSelf::setInstance(previousSession);
        session.reset();
        CZegoSDKInterface::InstallInstance(nullptr);
        wrapper.reset();
        zegoavkit::installKit(nullptr);
        server.stop();
        QxTempDirTest::TearDown();
    }

    // Signs the session in at the server, the program in at the IM service,
    // opens the running lesson's window and enters its room.
    void openLesson(const QString &account, qint64 id)
    {
        ASSERT_TRUE(session->StartConnect());
        ASSERT_NE(server.waitForConnection(kEventDeadlineMs), 0);
        ClientProtocol::LoginInformation info;
        info.account = account;
        info.pswd = account;
        session->RequstLogin(info);
        ASSERT_TRUE(until([&] { return session->loginState() == UserSelf::kLoggedIn; }));
        ASSERT_EQ(session->id(), id);
        ClientProtocol::ClassroomIdentify klass;
        for (const ClientProtocol::ClassroomIdentify &c : session->allClassrooms())
            if (c.ClassID == kDemoClass)
                klass = c;
        ASSERT_EQ(klass.ClassID, kDemoClass);
        klass.userid = id;
        klass.ChatRoomId = kRoom;
        klass.ClassStatus = 1;
        klass.TeacherId = QString::number(kDemoTeacher);
        if (klass.flowUrl.isEmpty())
            klass.flowUrl = QStringLiteral("rtmp://127.0.0.1/live/release-1001");
        // The session's current class, without the rest of the entry.
        server.setScript("AccessLessonRequest", DevServer::silence());
        session->RequestAccessClass(klass);
        ASSERT_TRUE(server.waitFor("AccessLessonRequest", kEventDeadlineMs));

        nim_varorudez::QXLoginManager::DoLogin(std::to_string(id), kImPassword);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        window = std::make_unique<ClassHallForm>(klass);
        window->resize(1098, 728);
        window->show();
        nim_varorudez::QXChatRoomManager::Enter(kRoom);
        const nim_varorudez::RoomPayload entered = proto::membEnter(1, std::to_string(id), "");
        ASSERT_TRUE(peerInRoom().waitForMessage(
            [&](const ChatRoomMessage &m) { return m.msg_type == entered.type && m.from_id == std::to_string(id); },
            kEventDeadlineMs));
    }

    RoomPeer &peerInRoom() { return *peer; }
    void enterPeer(qint64 id)
    {
        nim::NimPeer client = nim::NimScript::peer(std::to_string(id), nim::kNIMClientTypePC);
        client.login(kImPassword);
        ASSERT_TRUE(client.waitForKind("nim_client_login"));
        peer = std::make_unique<RoomPeer>(client);
        peer->enterRoom(kRoom);
        ASSERT_TRUE(nim::NimScript::waitIdle());
    }
    static bool until(const std::function<bool()> &pred, int ms = kEventDeadlineMs) { return eventually(pred, ms); }
    QListWidget *queue() { return window->findChild<QListWidget *>(QStringLiteral("listWidget_raiseHandList")); }

    DevServer server;
    RoadServices services;
    std::shared_ptr<UserSelf> previousSession;
    std::shared_ptr<UserSelf> session;
    std::shared_ptr<zegoavkit::RecordingKit> kit = std::make_shared<zegoavkit::RecordingKit>();
    std::unique_ptr<CZegoSDKInterface> wrapper;
    std::unique_ptr<RoomPeer> peer;
    std::unique_ptr<ClassHallForm> window;
};

TEST_F(ClassHallMicRoadTest, TheLecturerPollsTheServerAndTellsTheRoom)
{
    enterPeer(kDemoStudent);
    openLesson(QStringLiteral("teacher"), kDemoTeacher);
    server.clearReceived();
    // Started before the click that starts the poll timer.
    QElapsedTimer clock;
    clock.start();
    window->findChild<QCheckBox *>(QStringLiteral("checkBox_MicStatus"))->click();

    // Polls at the injected interval, with class and lecturer.
    auto polls = [&] {
        std::vector<DevServer::Received> out;
        for (const DevServer::Received &r : server.received())
            if (r.type == "OnWheatOrderAndStatusRequest")
                out.push_back(r);
        return out;
    };
    ASSERT_TRUE(until([&] { return polls().size() >= 3; }));
    auto *poll = window->findChild<QTimer *>(QStringLiteral("micQueueTimer"));
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(poll->interval(), services.micListPollMs()) << "polls at the injected 100 ms";
    // Never sooner than three intervals (coarse timers may fire 5% early).
    EXPECT_GE(clock.elapsed(), 3 * services.micListPollMs() * 95 / 100);
    for (const DevServer::Received &r : polls()) {
        const auto &p = static_cast<const OnWheatOrderAndStatusRequest &>(*r.message);
        EXPECT_EQ(p.classid(), kDemoClass);
        EXPECT_EQ(p.teacherid(), kDemoTeacher);
    }

    // The demo student's own client raises his hand at the server.
    QTcpSocket student;
    student.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(student.waitForConnected(kEventDeadlineMs));
    const std::string sig = DevFrames::signature32("student-client");
    ClassStudentOnWheatRequest raise;
    raise.set_classid(kDemoClass);
    raise.set_userid(kDemoStudent);
    raise.set_teacherid(kDemoTeacher);
    raise.set_nickname("小李");
    const std::string bytes = DevFrames::signaturePacket(sig) + DevFrames::frame(sig, raise);
    student.write(bytes.data(), qint64(bytes.size()));
    ASSERT_TRUE(student.waitForBytesWritten(kEventDeadlineMs));

    // The next reply adds his row, and the room gets the queue.
    ASSERT_TRUE(until([&] { return queue()->count() == 1; }));
    auto *row = qobject_cast<MicSequenceItem *>(queue()->itemWidget(queue()->item(0)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->shownText(), QStringLiteral("小李."));
    nim_chatroom::ChatRoomMemberInfo entry;
    entry.account_id = std::to_string(kDemoStudent);
    entry.nick = "小李";
    const nim_varorudez::RoomPayload list = proto::micList({entry});
    EXPECT_TRUE(
        peerInRoom().waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, list); }));

    // "提上麦" announces him on.
    QListWidget *l = queue();
    const QPoint at = l->viewport()->mapTo(window.get(), l->visualItemRect(l->item(0)).center());
    QTest::mousePress(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QWidget *popup = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MicListDo") && w->isVisible())
            popup = w;
    ASSERT_NE(popup, nullptr);
    popup->findChild<QPushButton *>(QStringLiteral("pushButton_top"))->click();
    const nim_varorudez::RoomPayload on = proto::handsMicStatus(1, std::to_string(kDemoStudent), "小李");
    EXPECT_TRUE(
        peerInRoom().waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, on); }));
    EXPECT_TRUE(row->isConnecting());
}

TEST_F(ClassHallMicRoadTest, ClosingHandsUpLeavesNoQueueAndNoSpeakerForTheNextRound)
{
    enterPeer(kDemoStudent);
    openLesson(QStringLiteral("teacher"), kDemoTeacher);
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("checkBox_MicStatus"));
    box->click();

    // The demo student raises his hand and goes on the mic at the server.
    QTcpSocket student;
    student.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(student.waitForConnected(kEventDeadlineMs));
    const std::string sig = DevFrames::signature32("student-client");
    ClassStudentOnWheatRequest raise;
    raise.set_classid(kDemoClass);
    raise.set_userid(kDemoStudent);
    raise.set_teacherid(kDemoTeacher);
    raise.set_nickname("小李");
    ClassStudentOnWheatSuccessRequest up;
    up.set_classid(kDemoClass);
    up.set_userid(kDemoStudent);
    up.set_teacherid(kDemoTeacher);
    const std::string bytes = DevFrames::signaturePacket(sig) + DevFrames::frame(sig, raise) + DevFrames::frame(sig, up);
    student.write(bytes.data(), qint64(bytes.size()));
    ASSERT_TRUE(student.waitForBytesWritten(kEventDeadlineMs));
    ASSERT_TRUE(until([&] { return queue()->count() == 1; }));
    auto *row = qobject_cast<MicSequenceItem *>(queue()->itemWidget(queue()->item(0)));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(until([&] { return row->shownText() == QStringLiteral("小李. 连麦中..."); }));

    // Closed and opened again: the server's next answers name nobody, so
    // no row comes back and no stream is asked for.
    server.clearReceived();
    box->click();
    // Answers to polls sent before the close may still be on their way. The
    // server answers a connection in order and the session hands each answer
    // to the window before it reads the next, so once a frame pushed after
    // the close came back, all of them did.
    DevServer::Received closed;
    ASSERT_TRUE(server.waitFor("ClassFunctionFlagV2Request", kEventDeadlineMs, &closed));
    {
        LogCapture logs;
        OnWheatOrderAndStatusResponse marker;
        marker.set_result(1);
        marker.set_classid(kDemoClass + 1);
        server.push(marker, closed.connection);
        const QString ignored = QStringLiteral("忽略其他教室的回复：%1").arg(kDemoClass + 1);
        ASSERT_TRUE(until([&] { return logs.mentions(ignored); }));
    }
    kit->clearCalls();
    server.clearReceived();
    box->click();
    auto polls = [&] {
        int n = 0;
        for (const DevServer::Received &r : server.received())
            n += r.type == "OnWheatOrderAndStatusRequest" ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(until([&] { return polls() >= 4; }));
    QTest::qWait(200);
    EXPECT_EQ(queue()->count(), 0);
    for (const zegoavkit::KitCall &c : kit->calls())
        EXPECT_NE(c.name, "PlayStream") << "a stream played after the reopening";
}

TEST_F(ClassHallMicRoadTest, TheStudentIsCalledPublishesAndIsRefusedLater)
{
    enterPeer(kDemoTeacher);
    openLesson(QStringLiteral("student"), kDemoStudent);
    const std::string me = std::to_string(kDemoStudent);
    auto *hand = window->findChild<QToolButton *>(QStringLiteral("toolButton_HandStatus"));
    const nim_varorudez::RoomPayload open = proto::micStatus(1);
    peerInRoom().sendRoomMsg(kRoom, open.type, open.attach, open.ext);
    ASSERT_TRUE(until([&] { return hand->isEnabled() && hand->isVisibleTo(window.get()); }));

    server.clearReceived();
    hand->click();
    DevServer::Received raised;
    ASSERT_TRUE(server.waitFor("ClassStudentOnWheatRequest", kEventDeadlineMs, &raised));
    const auto &r = static_cast<const ClassStudentOnWheatRequest &>(*raised.message);
    EXPECT_EQ(r.classid(), kDemoClass);
    EXPECT_EQ(r.userid(), kDemoStudent);
    EXPECT_EQ(r.teacherid(), kDemoTeacher);
    EXPECT_EQ(r.nickname(), session->nickname().toStdString());
    // A refusal for another class leaves the raised hand alone.
    ClassStudentOnWheatResponse other;
    other.set_classid(kDemoClass + 1);
    other.set_result(0);
    server.push(other);
    QTest::qWait(200);
    EXPECT_FALSE(hand->isEnabled());

    // The lecturer calls him: the kit logs in to the class channel first,
    // then publishes his microphone.
    kit->clearCalls();
    const nim_varorudez::RoomPayload on = proto::handsMicStatus(1, me, "小李");
    peerInRoom().sendRoomMsg(kRoom, on.type, on.attach, on.ext);
    auto called = [&](const std::string &name, const std::string &arg) {
        for (const zegoavkit::KitCall &c : kit->calls())
            if (c.name == name && !c.args.empty() && (c.args.size() > 2 ? c.args[2] : c.args[0]) == arg)
                return true;
        return false;
    };
    ASSERT_TRUE(until([&] { return called("LoginChannel", "1001"); }));
    kit->fireLoginChannel(0);
    ASSERT_TRUE(until([&] {
        for (const zegoavkit::KitCall &c : kit->calls())
            if (c.name == "StartPublish" && c.args.size() > 1 && c.args[1] == "release-onwheat-" + me)
                return true;
        return false;
    }));

    // Its addresses: "10 true" in the room, the success at the server.
    server.clearReceived();
    zegoavkit::RecordingKit::Addresses a;
    a.rtmp = {"rtmp://127.0.0.1/live/release-onwheat-" + me};
    a.flv = {"http://127.0.0.1/live/release-onwheat-" + me + ".flv"};
    a.hls = {"http://127.0.0.1/live/release-onwheat-" + me + ".m3u8"};
    kit->firePublishState(ZEGO::AV::ZegoAVAPIState_BEGIN, "release-onwheat-" + me, a);
    const nim_varorudez::RoomPayload success = proto::handsMicSuccStatus(1, me);
    EXPECT_TRUE(
        peerInRoom().waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, success); }));
    DevServer::Received ok;
    ASSERT_TRUE(server.waitFor("ClassStudentOnWheatSuccessRequest", kEventDeadlineMs, &ok));
    const auto &s = static_cast<const ClassStudentOnWheatSuccessRequest &>(*ok.message);
    EXPECT_EQ(s.userid(), kDemoStudent);
    EXPECT_EQ(s.teacherid(), kDemoTeacher);
    EXPECT_EQ(s.rtmpurl(), a.rtmp[0]);
    EXPECT_EQ(s.flvurl(), a.flv[0]);
    EXPECT_EQ(s.hlsur(), a.hls[0]);

    // Taken off, he raises his hand again and the server refuses: "举手" works again.
    const nim_varorudez::RoomPayload off = proto::handsMicStatus(0, me, "");
    peerInRoom().sendRoomMsg(kRoom, off.type, off.attach, off.ext);
    ASSERT_TRUE(until([&] { return hand->isEnabled(); }));
    auto refusal = std::make_shared<ClassStudentOnWheatResponse>();
    refusal->set_classid(kDemoClass);
    refusal->set_result(0);
    server.setScript("ClassStudentOnWheatRequest", DevServer::reply({refusal}));
    hand->click();
    EXPECT_FALSE(hand->isEnabled());
    EXPECT_TRUE(until([&] { return hand->isEnabled(); }));
}

} // namespace
