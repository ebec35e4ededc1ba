// The lesson window on the real stack: the main window opens it for the demo
// teacher through the devserver, the scripted IM stand-in carries the chat
// room with a student in it, the recording kit stands in for the live kit.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Agreement.pb.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"

namespace {

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_chatroom::ChatRoomMessage;

const int64_t kRoom = 1000000001;

nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    return c;
}

class MainFormClassHallTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        CZegoSDKInterface::InstallInstance(wrapper.get());
        ASSERT_TRUE(wrapper->Init());
        nim::NimScript::addAccount("100001", "im-test-secret", card("100001", "王老师"));
        nim::NimScript::addAccount("100002", "pw", card("100002", "李同学"));
        nim_chatroom::ChatRoomScript::addRoom(kRoom, "Python 入门", "100001");
        // The session itself enters the lesson's chat room, as at start-up.
        session->setPeers(std::make_shared<ImSessionPeers>());
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("teacher")));
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainFormTest::TearDown();
        CZegoSDKInterface::InstallInstance(nullptr);
        wrapper.reset();
        zegoavkit::installKit(nullptr);
        // The session's peers wrote the teacher into the process's own card.
        SetMyUserNameCard(nim::UserNameCard());
    }

    static bool isPayload(const ChatRoomMessage &m, const nim_varorudez::RoomPayload &p)
    {
        return m.msg_type == p.type && m.msg_attach == p.attach && m.ext == p.ext;
    }
    // Messages of the payload the teacher sent that the peer received.
    static int fromTeacher(const nim_chatroom::RoomPeer &peer, const nim_varorudez::RoomPayload &p)
    {
        int n = 0;
        for (const ChatRoomMessage &m : peer.receivedMessages())
            n += m.from_id == "100001" && isPayload(m, p) ? 1 : 0;
        return n;
    }

    std::shared_ptr<zegoavkit::RecordingKit> kit = std::make_shared<zegoavkit::RecordingKit>();
    std::unique_ptr<CZegoSDKInterface> wrapper;
};

TEST_F(MainFormClassHallTest, TheTeacherOpensStartsAndEndsALessonThatAStudentFollows)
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
        if (c->classroom().ClassID == 1001)
            item = c;
    ASSERT_NE(item, nullptr);
    QTest::mouseDClick(item, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->classHallWindow() && form->classHallWindow()->isVisible(); }));
    QPointer<ClassHallForm> window = form->classHallWindow();
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::NotStarted);

    // The room entry announces the teacher with the exact member-enter message.
    const nim_varorudez::RoomPayload entered = proto::membEnter(1, "100001", session->nickname().toStdString());
    ASSERT_TRUE(student.waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, entered); },
                                       kEventDeadlineMs));

    // "上课": the request at the server, the lesson runs, "2" reaches the student.
    server.clearReceived();
    window->findChild<QToolButton *>(QStringLiteral("toolClassing"))->click();
    ASSERT_TRUE(waitFrames("StartLessonRequest", 1));
    for (const DevServer::Received &r : server.received()) {
        if (r.type != "StartLessonRequest")
            continue;
        const auto &m = static_cast<const StartLessonRequest &>(*r.message);
        EXPECT_EQ(m.classid(), 1001);
        EXPECT_EQ(m.status(), 1);
        EXPECT_EQ(m.cdn_type(), 1);
        EXPECT_EQ(m.teacherid(), 100001);
    }
    ASSERT_TRUE(waitUntil([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    ASSERT_TRUE(student.waitForMessage([](const ChatRoomMessage &m) { return isPayload(m, proto::startLesson("2")); },
                                       kEventDeadlineMs));

    // The student's forged "3" changes nothing.
    const nim_varorudez::RoomPayload forged = proto::startLesson("3");
    student.sendRoomMsg(kRoom, forged.type, forged.attach, forged.ext);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    QTest::qWait(50);
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);

    // "下课": "3" goes to the room.
    window->findChild<QToolButton *>(QStringLiteral("toolClassOver"))->click();
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Over);
    ASSERT_TRUE(student.waitForMessage([](const ChatRoomMessage &m) { return isPayload(m, proto::startLesson("3")); },
                                       kEventDeadlineMs));

    // Closing: the leave request at the server, and the teacher leaves the room.
    server.clearReceived();
    window->findChild<QPushButton *>(QStringLiteral("pushButton_close"))->click();
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));
    ASSERT_TRUE(waitFrames("EnterLessonV2Request", 1));
    bool left = false;
    for (const DevServer::Received &r : server.received())
        if (r.type == "EnterLessonV2Request")
            left = left || static_cast<const EnterLessonV2Request &>(*r.message).handle_status() == 0;
    EXPECT_TRUE(left);
    EXPECT_TRUE(student.waitForNotification(302, "100001"));
    EXPECT_EQ(fromTeacher(student, proto::startLesson("3")), 1) << "the window ended the lesson once, at its button";
    EXPECT_EQ(fromTeacher(student, proto::startLesson("2")), 1);
}

} // namespace
