// The lesson window's roles, views, lesson states, leave clean-up and
// lesson messages, with recording services.

#include "ClassHallTestSupport.h"

#include "CustomControls/BaseTipWidget.h"
#include "IMtool/callback/chatroom_callback.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

#include <sstream>

using nim_varorudez::ChatRoomCallback;
using State = ClassHallForm::LessonState;

namespace {

using ClassHallEntryTest = ClassHallTest;
using ClassHallCloseTest = ClassHallTest;
using ClassHallMessageTest = ClassHallTest;

// One row of what a window must show for one entry case. kinds is the exact list of
// "InitMediaServer" log lines, and box tells whether exactly one error box is up.
struct Expected {
    bool teacher, student, forbidden, raiseHand;
    int studentPage; // -1: not read
    bool camera, flower;
    std::vector<std::string> kinds;
    bool box;
};

// The views of the entry, as the roles table gives them.
Expected expectedEntry(int role, bool own, int status, bool switchOn, bool flow)
{
    // Only status 1 counts as running; 0, 42 or any other value takes the not-running branches.
    const bool running = status == 1;
    // This reduces to own && role != 0 && role != 2, so an own record with role 1 or 7 is a
    // lecturer, while roles 0 and 2 never are.
    const bool lecturer = own && (role == 1 || (role != 0 && role != 2));
    // The running lecturer gets the teacher view with the camera enabled and the flower disabled.
    // No media line is logged and no box is shown.
    if (running && lecturer)
        return {true, false, true, true, -1, true, false, {}, false};
    // A running non-lecturer gets the student view, and the forbidden button appears only for role
    // 2. The page is 0 with the switch on and 2 without it. Flow logs "InitMediaServer 0", and its
    // absence raises the box: role 0, switch off, no flow gives page 2, no lines and one box.
    if (running) {
        std::vector<std::string> kinds;
        if (flow)
            kinds.push_back("InitMediaServer 0");
        // The record's hands-up switch is on: the student view shows the hand.
        return {false, true, role == 2, true, switchOn ? 0 : 2, true, true, kinds, !flow};
    }
    // Not running with role 1 gives the teacher view whether or not the record is own. Role 7 own,
    // not running, falls through to the student page 1.
    if (role == 1)
        return {true, false, true, false, -1, false, false, {}, false};
    // Every other not-running case shows the student view on page 1 with the camera enabled.
    return {false, true, false, true, 1, true, false, {}, false};
}

// The five loops give 4 × 2 × 2 × 2 × 2 = 64 cases, each with a fresh window.
TEST_F(ClassHallEntryTest, EachRoleAndLessonStatusGetsItsView)
{
    for (int role : {0, 1, 2, 7})
        for (bool own : {true, false})
            for (int status : {1, 0})
                for (bool switchOn : {false, true})
                    for (bool flow : {false, true}) {
                        std::ostringstream at;
                        at << "role " << role << (own ? " own" : " other") << " status " << status
                           << (switchOn ? " camera" : "") << (flow ? " flow" : " no flow");
                        // The trace names the case, so a failing expectation says which of the 64
                        // it came from.
                        SCOPED_TRACE(at.str());
                        // The log is cleared so that linesOf sees only this window's calls.
                        log.clear();
                        // The current role is reset each case so that one case's role does not
                        // carry into the next.
                        services.current = &services.baseRole;
                        const Expected e = expectedEntry(role, own, status, switchOn, flow);
                        {
                            // The window lives in an inner block, so its destructor runs before
                            // deleteBoxes clears the boxes.
                            ClassHallForm w(record(role, own, status, switchOn, flow));
                            EXPECT_EQ(shown(w, "widget_teacher"), e.teacher);
                            EXPECT_EQ(shown(w, "stackedWidget_student"), e.student);
                            EXPECT_EQ(shown(w, "pushButton_forbidden"), e.forbidden);
                            EXPECT_EQ(shown(w, "widget_raiseHand"), e.raiseHand);
                            // The page is compared only where the table gives one (not -1).
                            if (e.studentPage >= 0) {
                                EXPECT_EQ(child<QStackedWidget>(w, "stackedWidget_student")->currentIndex(),
                                          e.studentPage);
                            }
                            // The camera button is checked only when the teacher view is expected.
                            if (e.teacher) {
                                EXPECT_EQ(child<QWidget>(w, "toolButton_camera")->isEnabled(), e.camera);
                            }
                            EXPECT_EQ(child<QWidget>(w, "pushButton_flower")->isEnabled(), e.flower);
                            EXPECT_EQ(log.linesOf("InitMediaServer"), e.kinds);
                            // The state follows status alone: 1 gives Running and anything else
                            // gives NotStarted, whatever the role or ownership.
                            EXPECT_EQ(w.lessonState(), status == 1 ? State::Running : State::NotStarted);
                            // The box is up once the constructor has returned, and blocks input.
                            const QList<BaseTipWidget *> boxes = shownBoxes();
                            // ASSERT stops the case before boxes[0] is read from a list of the
                            // wrong size.
                            ASSERT_EQ(boxes.size(), e.box ? 1 : 0);
                            if (e.box) {
                                EXPECT_EQ(boxText(boxes[0]), QStringLiteral("播放出错!"));
                                EXPECT_EQ(boxes[0]->windowModality(), Qt::ApplicationModal);
                            }
                            // The waiting hint is checked only for the running student view with
                            // the switch off, which is page 2 in the table.
                            if (e.student && status == 1 && !switchOn) {
                                EXPECT_EQ(child<QLabel>(w, "label_hint")->text(),
                                          QStringLiteral("老师正在准备资料，请同学们耐心等待！"));
                            }
                            // Any not-running status must show the not-started text in the
                            // lecturer's name label.
                            if (status != 1) {
                                EXPECT_EQ(child<QLabel>(w, "label_teacherName")->text(), QStringLiteral("暂未上课"));
                            }
                        }
                        // Boxes are deleted after each case so that the next case's shownBoxes
                        // counts only its own.
                        deleteBoxes();
                    }
}

// No expectation is made here; each case passes if construction, both lesson messages, joining, an
// empty stream reply and destruction all run without breaking.
TEST_F(ClassHallEntryTest, BadRecordsDoNotBreakTheWindow)
{
    struct Case {
        const char *what;
        qint64 room;
        QString lecturer;
        int role, status;
    };
    // The cases are room 0, a room past 32 bits (2^40 = 1099511627776), a 2000-character lecturer
    // id, role -3 with status 42, and role 7 with empty texts.
    const Case cases[] = {
        {"room 0", 0, QString(), 0, 1},
        {"room 2^40", qint64(1) << 40, QStringLiteral("100001"), 1, 1},
        {"long lecturer id", kRoom, QString(2000, QLatin1Char('9')), 1, 1},
        {"odd role and status", kRoom, QStringLiteral("abc"), -3, 42},
        {"empty texts", kRoom, QString(), 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The record is built as not own, then its room and lecturer id are overwritten and its
        // course name emptied.
        ClientProtocol::ClassroomIdentify r = record(c.role, false, c.status);
        r.ChatRoomId = c.room;
        r.TeacherId = c.lecturer;
        r.CourseName.clear();
        auto w = std::make_unique<ClassHallForm>(r);
        w->show();
        // Start and over messages arrive for the case's own room with empty texts and sender.
        emit ChatRoomCallback::GetInstance()->signal_RecivceRoomStartLessonCallBack(c.room, "", "", "");
        emit ChatRoomCallback::GetInstance()->signal_RecivceRoomOverLessonCallBack(c.room, "");
        joinRoom(c.room);
        w->slot_inStreamMedia(QString());
        // Resetting inside the loop runs the leave clean-up for each bad record.
        w.reset();
        deleteBoxes();
    }
}

// The leave clean-up and the end of a lesson, each scenario's calls in order.
TEST_F(ClassHallCloseTest, ClosingEndsOnlyALessonItsLecturerRuns)
{
    const std::string room = std::to_string(kRoom);
    const std::string me = std::to_string(kTeacher);
    // The end button closes hands-up first.
    const std::vector<std::string> end = {
        "RequestClassFunctionFlagV2 1002 0 0 0 0 0 ||",
        "SendMicStatus " + room + " 0",
        "RequestStartLesson 1002 " + me + " 0 0",
        "RequestClassFunctionFlagV2 1002 0 0 0 0 0 ||",
        "DeleteMediaServer teacher",
        "SendStartLessonMsg " + room + " 3",
    };
    // The leave sequence deletes the teacher media server before the enter request and again after
    // exiting the room. The connection is closed last.
    const std::vector<std::string> leave = {
        "DeleteMediaServer teacher",
        "RequestEnterLessonV2 1002 0",
        "SendChatRoomMembEnterMsg " + room + " 0 " + me + " 王老师",
        "Exit " + room,
        "DeleteMediaServer teacher",
        "CloseConnect",
    };
    // a is taken by value, so end and leave stay unchanged for the later comparisons.
    auto joined = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // Lecturer, started and running, in the room: the lesson ends first.
    {
        signInAs(kTeacher);
        auto w = std::make_unique<ClassHallForm>(record(1, true, 0));
        // Pressing start moves the state to Starting; the stream reply then moves it to Running.
        child<QToolButton>(*w, "toolClassing")->click();
        EXPECT_EQ(w->lessonState(), State::Starting);
        w->slot_inStreamMedia(QStringLiteral("rtmp://127.0.0.1/live/1002"));
        EXPECT_EQ(w->lessonState(), State::Running);
        joinRoom(kRoom);
        // Only the destructor's calls are compared from here on.
        log.clear();
        w.reset();
        // A running lecturer's close logs the whole end sequence followed by the leave sequence,
        // with nothing between them.
        EXPECT_EQ(log.lines(), joined(end, leave));
    }
    // The end button, then close: one end, and no end at the close.
    {
        services.current = &services.baseRole;
        auto w = std::make_unique<ClassHallForm>(record(1, true, 0));
        child<QToolButton>(*w, "toolClassing")->click();
        // An empty stream address is passed as the reply before joining.
        w->slot_inStreamMedia(QString());
        joinRoom(kRoom);
        log.clear();
        // The end button alone logs exactly the end sequence and leaves the state Over.
        child<QToolButton>(*w, "toolClassOver")->click();
        EXPECT_EQ(log.lines(), end);
        EXPECT_EQ(w->lessonState(), State::Over);
        log.clear();
        w.reset();
        // Once the lesson is Over, closing sends no second start request but still announces the
        // member once, since the room was joined.
        EXPECT_TRUE(log.linesOf("RequestStartLesson").empty());
        EXPECT_EQ(log.linesOf("SendChatRoomMembEnterMsg").size(), 1u);
    }
    // start presses the start button and join enters the room. ends says whether closing must send
    // one start request and one lesson message.
    struct Case {
        const char *what;
        int role;
        bool own;
        int status;
        bool start, join;
        bool ends;
    };
    // A lecturer who pressed start ends the lesson even without joining; one who never pressed it
    // on a not-started record does not.
    const Case cases[] = {
        {"lecturer starting, not joined", 1, true, 0, true, false, true},
        {"lecturer entering a running lesson", 1, true, 1, false, true, true},
        {"lecturer who never started", 1, true, 0, false, true, false},
        {"student in a running lesson", 0, false, 1, false, true, false},
        {"assistant", 2, false, 1, false, false, false},
        {"other teacher", 1, false, 1, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        services.current = &services.baseRole;
        auto w = std::make_unique<ClassHallForm>(record(c.role, c.own, c.status));
        if (c.start)
            child<QToolButton>(*w, "toolClassing")->click();
        if (c.join)
            joinRoom(kRoom);
        log.clear();
        w.reset();
        // The start request and the lesson message are counted together, one each or none.
        EXPECT_EQ(log.linesOf("RequestStartLesson").size(), c.ends ? 1u : 0u);
        EXPECT_EQ(log.linesOf("SendStartLessonMsg").size(), c.ends ? 1u : 0u);
        // Every case sends exactly one enter request, with 0.
        EXPECT_EQ(log.linesOf("RequestEnterLessonV2"), std::vector<std::string>{"RequestEnterLessonV2 1002 0"});
        // The room is left whether its entry came through or not.
        EXPECT_EQ(log.linesOf("Exit").size(), 1u);
        // The member message goes out only when the room was joined.
        EXPECT_EQ(log.linesOf("SendChatRoomMembEnterMsg").size(), c.join ? 1u : 0u);
        EXPECT_TRUE(log.linesOf("StopPublish").empty());
        EXPECT_TRUE(log.linesOf("StopLessonStream").empty());
        // ASSERT keeps back() from being called on an empty log.
        ASSERT_FALSE(log.lines().empty());
        // The connection close is the last call in every case.
        EXPECT_EQ(log.lines().back(), "CloseConnect");
        deleteBoxes();
    }
}

TEST_F(ClassHallCloseTest, StartingSendsTheRequestAndOnlyTheLecturersReplyRunsTheLesson)
{
    signInAs(kTeacher);
    // With sound capture on, pressing start also logs the system sound capture call.
    services.captureSoundOn = true;
    ClassHallForm w(record(1, true, 0));
    log.clear();
    child<QToolButton>(w, "toolClassing")->click();
    // The press logs the start request with status 1, then a heartbeat, then the capture call, in
    // that order.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"RequestStartLesson 1002 100001 1 1", "SendHeartBeat",
                                                     "setSystemSoundCapture true"}));
    // The teacher stack moves to page 1, the start button hides and the end button shows.
    EXPECT_EQ(child<QStackedWidget>(w, "stackedWidget_teacher")->currentIndex(), 1);
    EXPECT_FALSE(shown(w, "toolClassing"));
    EXPECT_TRUE(shown(w, "toolClassOver"));

    // The reply makes the lecturer's window run the lesson for the room.
    log.clear();
    // A reply with an address initialises the media server with 2 and sends lesson message 2 to
    // the room.
    w.slot_inStreamMedia(QStringLiteral("rtmp://127.0.0.1/live/1002"));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"InitMediaServer 2", "SendStartLessonMsg " + std::to_string(kRoom) + " 2"}));
    EXPECT_EQ(child<QLabel>(w, "label_teacherName")->text(), QStringLiteral("王老师"));

    // The role's share signals reach the window, once each.
    w.resize(1180, 743);
    emit services.teacherRole.signal_shareScreenCancal(true);
    EXPECT_EQ(w.maximumWidth(), 368);
    emit services.teacherRole.signal_shareScreenCancal(false);
    EXPECT_EQ(w.minimumWidth(), 1098);
}

TEST_F(ClassHallCloseTest, OnlyTheWindowWaitingForItsStartActsOnAStartReply)
{
    struct Case {
        const char *what;
        qint64 me;
        int role;
        bool own;
        int status;
        bool press;
        bool acts;
    };
    const Case cases[] = {
        {"lecturer starting", kTeacher, 1, true, 0, true, true},
        {"lecturer running", kTeacher, 1, true, 1, false, false},
        {"student", kStudent, 0, false, 1, false, false},
        {"other teacher", kStudent, 1, false, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        signInAs(c.me);
        ClassHallForm w(record(c.role, c.own, c.status));
        if (c.press)
            child<QToolButton>(w, "toolClassing")->click();
        log.clear();
        // The capture starts after the press, so it holds only the lines the reply causes.
        LogCapture capture;
        w.slot_inStreamMedia(QStringLiteral("rtmp://127.0.0.1/live/1002"));
        EXPECT_EQ(log.linesOf("SendStartLessonMsg").size(), c.acts ? 1u : 0u);
        EXPECT_EQ(log.linesOf("InitMediaServer").size(), c.acts ? 1u : 0u);
        // An ignored reply writes exactly one log line starting with the slot's name; an acted-on
        // reply writes none.
        EXPECT_EQ(capture.linesStartingWith(QStringLiteral("ClassHallForm::slot_inStreamMedia")).size(),
                  c.acts ? 0 : 1);
        deleteBoxes();
    }
}

TEST_F(ClassHallMessageTest, LessonMessagesCountOnlyFromTheLessonsControllersInItsRoom)
{
    signInAs(kStudent);
    ClientProtocol::ClassroomIdentify r = record(0, false, 0);
    // The record's lecturer id is set so that this account's messages pass the check.
    r.TeacherId = QString::number(kTeacher);
    ClassHallForm w(r);
    ChatRoomCallback *relay = ChatRoomCallback::GetInstance();
    const std::string teacher = std::to_string(kTeacher);

    // An ordinary member's "2", and the lecturer's in another room: nothing, one warning each.
    struct Refused {
        const char *what;
        int64_t room;
        std::string sender;
    };
    // The refused senders are a plain member, the lecturer's id in another room, and an empty
    // sender.
    for (const Refused &c : {Refused{"member", kRoom, "300001"}, Refused{"other room", kRoom + 1, teacher},
                             Refused{"no sender", kRoom, ""}}) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        log.clear();
        emit relay->signal_RecivceRoomStartLessonCallBack(c.room, "", "冒充", c.sender);
        emit relay->signal_RecivceRoomOverLessonCallBack(c.room, c.sender);
        EXPECT_EQ(w.lessonState(), State::NotStarted);
        EXPECT_TRUE(log.lines().empty());
        // Each refused message logs one ignore warning, so there are two per case.
        EXPECT_EQ(capture.linesStartingWith(QStringLiteral("ClassHallForm 忽略")).size(), 2);
    }

    // The lecturer's "2": the lesson runs with his texts, the student role.
    log.clear();
    // An accepted start takes the lecturer id from the sender and the name from the message text.
    emit relay->signal_RecivceRoomStartLessonCallBack(kRoom, "", "王老师", teacher);
    EXPECT_EQ(w.lessonState(), State::Running);
    EXPECT_EQ(w.lecturerId(), QString::number(kTeacher));
    EXPECT_EQ(w.teacherName(), QStringLiteral("王老师"));
    EXPECT_EQ(child<QLabel>(w, "label_teacherName")->text(), QStringLiteral("王老师"));
    EXPECT_EQ(log.linesOf("InitMediaServer"), std::vector<std::string>{"InitMediaServer 0"});
    // The student view moves to page 2 and the flower becomes usable.
    EXPECT_EQ(child<QStackedWidget>(w, "stackedWidget_student")->currentIndex(), 2);
    EXPECT_TRUE(child<QWidget>(w, "pushButton_flower")->isEnabled());

    // "3": the not-started page, the role deleted, lecturer and name "q".
    log.clear();
    // The over message logs the screen-share stop before the media server deletion, in that order.
    emit relay->signal_RecivceRoomOverLessonCallBack(kRoom, teacher);
    EXPECT_EQ(w.lessonState(), State::Over);
    EXPECT_EQ(child<QStackedWidget>(w, "stackedWidget_student")->currentIndex(), 1);
    EXPECT_EQ(child<QLabel>(w, "label_teacherName")->text(), QStringLiteral("暂未上课"));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"ScreenShareStop student", "DeleteMediaServer student"}));
    EXPECT_EQ(w.lecturerId(), QStringLiteral("q"));
    EXPECT_EQ(w.teacherName(), QStringLiteral("q"));

    // A member the room's records make administrator may start it.
    nim_chatroom::ChatRoomMemberInfo admin;
    admin.account_id = "300002";
    admin.type = 2;
    admin.state = 1;
    emit relay->signal_ChatRoomMembersCallBack(kRoom + 1, {admin}); // another room's records count nothing
    emit relay->signal_RecivceRoomStartLessonCallBack(kRoom, "", "赵助教", "300002");
    // A record from another room leaves the sender refused, so the state stays Over.
    EXPECT_EQ(w.lessonState(), State::Over);
    emit relay->signal_ChatRoomMembersCallBack(kRoom, {admin});
    emit relay->signal_RecivceRoomStartLessonCallBack(kRoom, "", "赵助教", "300002");
    // After the room's own records list the member, its start is accepted and it becomes the
    // lecturer.
    EXPECT_EQ(w.lessonState(), State::Running);
    EXPECT_EQ(w.lecturerId(), QStringLiteral("300002"));
}

TEST_F(ClassHallMessageTest, JoiningTheRoomAnnouncesTheUserOnceAndKeepsAMutedInputShut)
{
    signInAs(kStudent);
    services.nickname = QStringLiteral("李同学");
    ClassHallForm w(record(0, false, 1));
    log.clear();
    // Entering another room logs nothing for this window.
    joinRoom(kRoom + 1);
    EXPECT_TRUE(log.lines().empty());
    // The true argument marks the user as muted in the room.
    joinRoom(kRoom, true);
    const std::string room = std::to_string(kRoom);
    // The first entry asks for the online members, then announces the user with 1, the account id
    // and the nickname.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"GetMembersOnlineAsync " + room,
                                                     "SendChatRoomMembEnterMsg " + room + " 1 200001 李同学"}));
    // The room entered again (the link came back), the user still muted
    // there: no second announcement, the input stays shut.
    log.clear();
    joinRoom(kRoom, true);
    EXPECT_TRUE(log.linesOf("SendChatRoomMembEnterMsg").empty());
    // Re-entering still asks for the online members once.
    EXPECT_EQ(log.linesOf("GetMembersOnlineAsync").size(), 1u);
    // Both the input and the send button stay disabled after re-entry.
    EXPECT_FALSE(child<QWidget>(w, "textEdit_information")->isEnabled());
    EXPECT_FALSE(child<QWidget>(w, "pushButton_send")->isEnabled());
}

TEST_F(ClassHallMessageTest, AGivenUpEntryShowsItsTextInTheWindowsBox)
{
    ClassHallForm w(record(0, false, 0));
    std::string text = "<b>进入聊天室失败</b>";
    // Two entry errors with code 408 arrive one after the other.
    emit ChatRoomCallback::GetInstance()->signal_ChatRoomErrorCode(408, text);
    std::string again = "再次失败";
    emit ChatRoomCallback::GetInstance()->signal_ChatRoomErrorCode(408, again);
    // Pending deferred deletes are delivered so that a box deleted later does not count among the
    // shown ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<BaseTipWidget *> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // The single box shows the later error's text.
    EXPECT_EQ(boxText(boxes[0]), QStringLiteral("再次失败"));
}

} // namespace
