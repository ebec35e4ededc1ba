// Signals from other threads reach the lesson window's slots: a chat-room
// message from the IM stand-in's worker and the account session's start
// reply from a network-like thread.

#include "ClassHallTestSupport.h"

#include "CommunicationWithServer/UserSelf.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/fake/NimScript.h"
#include "support/WorkerInjector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QToolButton>

#include <functional>

namespace {

// Resets the scripted NIM client and starts the login and chat room managers for each test;
// TearDown stops them in reverse order and then shuts the service down.
class ClassHallThreadsTest : public ClassHallTest
{
protected:
    void SetUp() override
    {
        ClassHallTest::SetUp();
        nim::NimScript::reset();
        nim_varorudez::QXLoginManager::InitClient();
        nim_varorudez::QXChatRoomManager::Init();
    }
    void TearDown() override
    {
        nim_varorudez::QXChatRoomManager::Uninit("");
        nim_varorudez::QXLoginManager::UninitClient();
        nim::ShutdownService();
        ClassHallTest::TearDown();
    }
};

TEST_F(ClassHallThreadsTest, ChatRoomMessagesFromTheImWorkerReachTheWindow)
{
    signInAs(kStudent);
    ClientProtocol::ClassroomIdentify r = record(0, false, 0);
    // The messages below come from kTeacher, so the record names that id as lecturer; record with
    // ownLecturer false would give kTeacher + 7.
    r.TeacherId = QString::number(kTeacher);
    ClassHallForm w(r);
    // Cleared so that only the calls the messages cause are checked.
    log.clear();
    // Each payload is wrapped as a room message and handed to the script, which delivers it off
    // the GUI thread; pumpUntil is therefore needed before each state check.
    auto send = [](const nim_varorudez::RoomPayload &p) {
        nim_chatroom::ChatRoomMessage m;
        m.room_id = kRoom;
        m.from_id = std::to_string(kTeacher);
        m.from_nick = "王老师";
        m.timetag = 1;
        m.msg_type = p.type;
        m.msg_attach = p.attach;
        m.ext = p.ext;
        nim_chatroom::ChatRoomScript::roomMessage(kRoom, m);
    };
    send(nim_varorudez::ChatRoomProtocol::text("同学们好"));
    send(nim_varorudez::ChatRoomProtocol::startLesson("2"));
    ASSERT_TRUE(pumpUntil([&] { return w.lessonState() == ClassHallForm::LessonState::Running; }));
    // The start message carrying "2" moves the student window to Running and calls InitMediaServer
    // exactly once, with 0.
    EXPECT_EQ(log.linesOf("InitMediaServer"), std::vector<std::string>{"InitMediaServer 0"});
    send(nim_varorudez::ChatRoomProtocol::startLesson("3"));
    ASSERT_TRUE(pumpUntil([&] { return w.lessonState() == ClassHallForm::LessonState::Over; }));
    EXPECT_EQ(log.linesOf("DeleteMediaServer"), std::vector<std::string>{"DeleteMediaServer student"});
}

TEST_F(ClassHallThreadsTest, TheStartReplyFromAnotherThreadRunsTheLesson)
{
    auto session = std::make_shared<UserSelf>();
    services.account = session.get();
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 0));
    // The click comes before the reply; it is the reply that moves the lesson to Running.
    child<QToolButton>(w, "toolClassing")->click();
    log.clear();
    // The state is read with no pumping afterwards, so the check relies on run returning only
    // after the window's slot has acted on the cross-thread signal.
    ASSERT_TRUE(WorkerInjector::run(
        [&] { emit session->Signal_inStreamMedia(QStringLiteral("rtmp://x")); }));
    EXPECT_EQ(w.lessonState(), ClassHallForm::LessonState::Running);
    // Exactly two calls in this order: media set up as 2, then the start message sent to the room.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"InitMediaServer 2", "SendStartLessonMsg " + std::to_string(kRoom) + " 2"}));
    // The session's refused-entry cancel, on the GUI thread, closes the window.
    int closes = 0;
    QObject::connect(&w, &ClassHallForm::signal_close, [&] { ++closes; });
    // Emitted on the GUI thread, so the close is counted at once; it must be exactly one.
    emit session->signal_closeClassHall();
    EXPECT_EQ(closes, 1);
}

} // namespace
