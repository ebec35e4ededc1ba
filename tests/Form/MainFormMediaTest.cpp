// The lecturer's camera on the real stack: the devserver as the account
// service, the scripted IM stand-in with a student in the class room, the
// in-process kit with its stream hub, and a synthetic camera. A second kit
// on the same hub watches the published stream as a student's would.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Agreement.pb.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "AudioVideoFunction/VideoFunction.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/camera/fake/FakeCameraBackend.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/DeviceProviders.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/LocalKit.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"

namespace {

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_chatroom::ChatRoomMessage;

// Room ID given both to the scripted room and to the student's enterRoom, so both use the same
// room.
const int64_t kRoom = 1000000001;
// Class ID, also used as the viewer's channel name and in the stream name "release-1001".
const int kClass = 1001;

nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    return c;
}

// A viewer's kit reports, kept for the test.
class ViewerCallback : public ZEGO::AV::IZegoLiveCallback
{
public:
    // m_login becomes 1 on error 0 and -1 otherwise; the fields are atomics because the test
    // thread polls them.
    void OnLoginChannel(const char *, const char *, unsigned int error) override { m_login = error == 0 ? 1 : -1; }
    void OnLogoutChannel(const char *, const char *, unsigned int) override {}
    void OnPublishStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState, const char *,
                              const ZEGO::AV::ZegoStreamInfo &) override
    {
    }
    // Only the BEGIN state sets m_playing, and nothing resets it.
    void OnPlayStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState state, const char *) override
    {
        if (state == ZEGO::AV::ZegoAVAPIState_BEGIN)
            m_playing = true;
    }
    void OnPlayQualityUpdate(const char *, int, double, double) override {}
    void OnPublishQulityUpdate(const char *, int, double, double) override {}
    void OnDisconnected(const char *, const char *, unsigned int) override {}

    std::atomic<int> m_login{0};
    std::atomic<bool> m_playing{false};
};

class MainFormMediaTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        cameras.setCameraNames({{"/dev/video0", "Camera"}});
        cameras.setFrameRate(20);
        // The fake backend is installed before registerCameraLists, so the lists see its single
        // "/dev/video0" camera.
        qxcamera::CameraBackend::setInstance(&cameras);
        VideoFunction::registerCameraLists();
        // The kit is installed before the wrapper's Init, which must succeed for the publish
        // below.
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        CZegoSDKInterface::InstallInstance(wrapper.get());
        ASSERT_TRUE(wrapper->Init());
        wrapper->SetUser(QStringLiteral("100001"), QStringLiteral("王老师"));
        MediaDevice::Instance()->getMediaDeviceList();
        camera = std::make_unique<VideoFunction>();
        // Index 0 is the only camera named above.
        ASSERT_TRUE(camera->buildGraph(0));
        VideoFunction::setInstance(camera.get());

        // Name cards give the teacher and the student display names; the room is created with
        // 100001 as its owner.
        nim::NimScript::addAccount("100001", "im-test-secret", card("100001", "王老师"));
        nim::NimScript::addAccount("100002", "pw", card("100002", "李同学"));
        nim_chatroom::ChatRoomScript::addRoom(kRoom, "Python 入门", "100001");
        session->setPeers(std::make_shared<ImSessionPeers>());
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("teacher")));
    }
    void TearDown() override
    {
        // Deferred deletes are flushed first; then each global instance is cleared before the
        // object it pointed to is destroyed, in roughly the reverse of SetUp.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainFormTest::TearDown();
        VideoFunction::setInstance(nullptr);
        camera.reset();
        CZegoSDKInterface::InstallInstance(nullptr);
        wrapper.reset();
        zegoavkit::installKit(nullptr);
        zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::Video, {});
        qxcamera::CameraBackend::setInstance(nullptr);
        SetMyUserNameCard(nim::UserNameCard());
    }

    static bool isPayload(const ChatRoomMessage &m, const nim_varorudez::RoomPayload &p)
    {
        // Compares only type, attachment and ext, so any sender's message with the same payload
        // matches.
        return m.msg_type == p.type && m.msg_attach == p.attach && m.ext == p.ext;
    }
    static int received(const nim_chatroom::RoomPeer &peer, const nim_varorudez::RoomPayload &p)
    {
        // Counts only messages from 100001, so a result of 1 means the teacher announced exactly
        // once.
        int n = 0;
        for (const ChatRoomMessage &m : peer.receivedMessages())
            n += m.from_id == "100001" && isPayload(m, p) ? 1 : 0;
        return n;
    }
    // The function status of the switch reports received since clearReceived().
    std::vector<int> reportedStatus(std::string *rtmp = nullptr) const
    {
        // Statuses in arrival order; *rtmp is overwritten for each report and ends up holding the
        // last report's URL.
        std::vector<int> out;
        for (const DevServer::Received &r : server.received()) {
            if (r.type != "ClassFunctionFlagV2Request")
                continue;
            const auto &m = static_cast<const ClassFunctionFlagV2Request &>(*r.message);
            out.push_back(m.classfuncstatus());
            if (rtmp)
                *rtmp = m.rtmpurl();
        }
        return out;
    }

    qxcamera::FakeCameraBackend cameras;
    // One hub, shared by the lecturer's kit here and the viewer kit built in the test, so the
    // viewer can play what the lecturer publishes.
    std::shared_ptr<zegoavkit::StreamHub> hub = std::make_shared<zegoavkit::StreamHub>();
    std::shared_ptr<zegoavkit::LocalKit> kit = std::make_shared<zegoavkit::LocalKit>(hub);
    std::unique_ptr<CZegoSDKInterface> wrapper;
    std::unique_ptr<VideoFunction> camera;
};

TEST_F(MainFormMediaTest, SwitchReportsCarryTheComputedStatusAndAddresses)
{
    struct Case {
        int camera, screen, status;
    };
    // The status is camera + 2 × screen: (0,0)→0, (1,0)→1, (0,1)→2, (1,1)→3; whiteBoard stays 1 in
    // every case and never changes it.
    for (const Case &c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 1, 2}, Case{1, 1, 3}}) {
        server.clearReceived();
        ClientProtocol::FunctionSwitch sw;
        sw.camera = c.camera;
        sw.screenShare = c.screen;
        sw.whiteBoard = 1; // never reported
        ClientProtocol::StreamUrls urls{"rtmp://h/live/x", "http://h/x.flv", "http://h/x.m3u8"};
        session->RequestClassFunctionFlagV2(kClass, sw, urls);
        ASSERT_TRUE(waitFrames("ClassFunctionFlagV2Request", 1));
        // After clearReceived and the wait for one frame, back() is the frame this round sent.
        const auto &m = static_cast<const ClassFunctionFlagV2Request &>(*server.received().back().message);
        EXPECT_EQ(m.classid(), kClass);
        EXPECT_EQ(m.classfuncstatus(), c.status);
        EXPECT_EQ(m.rtmpurl(), "rtmp://h/live/x");
        EXPECT_EQ(m.flvurl(), "http://h/x.flv");
        EXPECT_EQ(m.hlsurl(), "http://h/x.m3u8");
    }
}

TEST_F(MainFormMediaTest, TheLecturersCameraIsPublishedWatchedAndAnnouncedInOrder)
{
    auto form = makeForm();
    form->show();
    ASSERT_TRUE(waitUntil(
        [] { return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn; }));
    nim::NimPeer studentClient = nim::NimScript::peer("100002", nim::kNIMClientTypePC);
    studentClient.login("pw");
    ASSERT_TRUE(studentClient.waitForKind("nim_client_login"));
    nim_chatroom::RoomPeer student(studentClient);
    student.enterRoom(kRoom);
    ASSERT_TRUE(nim::NimScript::waitIdle());

    ClassItem *item = nullptr;
    for (ClassItem *c : form->classCards())
        if (c->classroom().ClassID == kClass)
            item = c;
    ASSERT_NE(item, nullptr);
    QTest::mouseDClick(item, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->classHallWindow() && form->classHallWindow()->isVisible(); }));
    QPointer<ClassHallForm> window = form->classHallWindow();
    // The window shows before the teacher is in the chat room, and the room
    // takes no message from anyone outside it: the camera's announcement
    // below needs the entry, which the class hears.
    const nim_varorudez::RoomPayload entered = proto::membEnter(1, "100001", session->nickname().toStdString());
    // The lecturer's membEnter announcement must reach the student before the camera is switched,
    // since the room rejects messages from non-members.
    ASSERT_TRUE(student.waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, entered); },
                                       kEventDeadlineMs));
    window->findChild<QToolButton *>(QStringLiteral("toolClassing"))->click();
    // The lesson must be Running before the camera button is used.
    ASSERT_TRUE(waitUntil([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));

    // Camera on: published as the class's lesson stream.
    server.clearReceived();
    window->findChild<QToolButton *>(QStringLiteral("toolButton_camera"))->click();
    const nim_varorudez::RoomPayload on = proto::function(2, true);
    // Announced only once the publish began.
    bool publishingWhenAnnounced = false;
    // IsPublishing is sampled on each poll, so the value kept is the one from the poll that first
    // saw the announcement.
    ASSERT_TRUE(waitUntil([&] {
        publishingWhenAnnounced = wrapper->IsPublishing();
        return received(student, on) == 1;
    }));
    EXPECT_TRUE(publishingWhenAnnounced);
    ASSERT_TRUE(barrier());
    std::string rtmp;
    // Camera on yields two reports, both with status 1; the last one's RTMP address ends in
    // release-1001.
    EXPECT_EQ(reportedStatus(&rtmp), (std::vector<int>{1, 1}));
    EXPECT_EQ(rtmp, "rtmp://127.0.0.1/live/release-" + std::to_string(kClass));

    // A second kit on the hub plays it into a plain widget: the camera's colours.
    ViewerCallback viewerCb;
    zegoavkit::LocalKit viewer(hub);
    viewer.SetCallback(&viewerCb);
    QWidget view;
    view.resize(160, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kEventDeadlineMs));
    // Channel "1001" and stream "release-1001" match the lecturer's class and publish address.
    viewer.LoginChannel("100002", "李同学", std::to_string(kClass).c_str(), 1);
    viewer.SetView(reinterpret_cast<void *>(view.winId()), 0);
    viewer.PlayStream(("release-" + std::to_string(kClass)).c_str(), 0);
    ASSERT_TRUE(waitUntil([&] { return viewerCb.m_playing.load(); }));
    // grab() renders the widget; x = 120 avoids the green marker at the left edge, and y = 25 and
    // y = 95 lie in the top and bottom halves of the 120-pixel view.
    auto colourAt = [&](int x, int y) { return view.grab().toImage().pixelColor(x, y); };
    // Red above, blue below (the green marker sits at the left edge).
    EXPECT_TRUE(waitUntil([&] {
        const QColor top = colourAt(120, 25), bottom = colourAt(120, 95);
        return top.red() > 150 && top.blue() < 100 && bottom.blue() > 150 && bottom.red() < 100;
    }));

    // Camera off: the class hears it, the report says 0.
    server.clearReceived();
    window->findChild<QToolButton *>(QStringLiteral("toolButton_camera"))->click();
    ASSERT_TRUE(waitUntil([&] { return received(student, proto::function(2, false)) == 1; }));
    ASSERT_TRUE(barrier());
    // Camera off yields a single report with status 0.
    EXPECT_EQ(reportedStatus(), std::vector<int>{0});
    ASSERT_TRUE(waitUntil([&] { return !wrapper->IsPublishing(); }));
    // Turning the camera off sent only the off payload; the on announcement is still counted once.
    EXPECT_EQ(received(student, on), 1);

    // The stack-local callback is detached before the window closes and the stream stops.
    viewer.SetCallback(nullptr);
    window->findChild<QPushButton *>(QStringLiteral("pushButton_close"))->click();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
}

} // namespace
