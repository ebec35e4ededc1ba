// The lesson window's teaching media: the lecturer's camera and shares, the
// exclusion boxes, the announcements and switch reports, the student side
// following the switches, and the live kit's results with their retries.

#include "ClassHallTestSupport.h"

#include "AudioVideoFunction/TeacherMedia.h"
#include "AudioVideoFunction/VideoFunction.h"
#include "CustomControls/BaseTipWidget.h"
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

// Decimal text of the room and class ids, built once, because every expected log line below writes
// them as plain numbers.
const std::string kRoomText = std::to_string(kRoom);
const std::string kClassText = std::to_string(kClassId);

// Expected announcement line for one function switch. For example, flag(2, true) gives
// "SendFunctionFlag <room> 2 true". In these tests 2 goes with the camera and 1 with the shares.
std::string flag(int function, bool on)
{
    return "SendFunctionFlag " + kRoomText + " " + std::to_string(function) + (on ? " true" : " false");
}

// The report as the recording services write it: camera, whiteboard,
// screen share, mute-all, hands-up, addresses.
std::string report(int camera, int screen, const std::string &urls = "||")
{
    // Whiteboard, mute-all and hands-up are fixed at 0, 0 and 1. The default "||" is three empty
    // addresses joined by '|'. For example, report(1, 0) gives "RequestClassFunctionFlagV2 <class>
    // 1 0 0 0 1 ||".
    return "RequestClassFunctionFlagV2 " + kClassText + " " + std::to_string(camera) + " 0 " + std::to_string(screen)
           + " 0 1 " + urls;
}

using Lines = std::vector<std::string>;

// The lines of the calls the media make, in order.
Lines mediaLines(const CallLog &log)
{
    // A log line is kept if it equals one of these names or starts with the name plus a space. So
    // "CameraStart teacher" is kept but a longer name that only begins with "CameraStart" is not.
    // No name here is another's prefix followed by a space, so a line is kept at most once.
    static const char *const calls[] = {"SetChannel",    "setId",    "CameraStart", "CameraStop", "ScreenShareStart",
                                        "ScreenShareStop", "SendFunctionFlag", "RequestClassFunctionFlagV2",
                                        "LoginChannel"};
    Lines out;
    // The outer loop runs over the log, so the result keeps the order in which the calls were
    // made.
    for (const std::string &l : log.lines())
        for (const char *c : calls)
            if (l == c || l.rfind(std::string(c) + " ", 0) == 0)
                out.push_back(l);
    return out;
}

// Fixture for a lecturer's window. The services' call log is the only thing the media tests read
// back.
class ClassHallMediaTest : public ClassHallTest
{
protected:
    // The lecturer in a lesson already running: the teacher role is not
    // current (as after entering a running lesson).
    std::unique_ptr<ClassHallForm> lecturerWindow(int cameras = 1)
    {
        // Cameras are appended to services.cameras, never replaced. Tests that call this more than
        // once in a loop must clear the list themselves, as the no-camera cases do.
        signInAs(kTeacher);
        for (int i = 0; i < cameras; ++i)
            services.cameras << QStringLiteral("Camera %1").arg(i);
        auto w = std::make_unique<ClassHallForm>(record(1, true, 1));
        // Cleared after construction, so each test sees only the calls made from its own clicks.
        log.clear();
        return w;
    }
    static QToolButton *button(ClassHallForm &w, const char *name) { return child<QToolButton>(w, name); }
    // Index of the lecturer's media page. The tests expect 4 while the camera runs, 1 after a
    // camera or share ends, and 2 when no camera started.
    static int teacherPage(ClassHallForm &w)
    {
        return child<QStackedWidget>(w, "stackedWidget_teacher")->currentIndex();
    }
    // Width capped at 368 is how the tests tell that the window has shrunk for a running share.
    static bool compact(ClassHallForm &w) { return w.maximumWidth() == 368; }
    static void click(ClassHallForm &w, const char *name) { child<QAbstractButton>(w, name)->click(); }
    // The one exclusion box shown, answered.
    static void answerBox(const QString &text, bool ok)
    {
        const QList<BaseTipWidget *> boxes = shownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxText(boxes[0]), text);
        EXPECT_EQ(boxes[0]->size(), QSize(391, 210));
        EXPECT_EQ(boxes[0]->windowModality(), Qt::ApplicationModal);
        auto *cancel = boxes[0]->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"));
        ASSERT_TRUE(cancel && cancel->isVisible());
        boxes[0]->findChild<QPushButton *>(QLatin1String(ok ? "pushButton_ok" : "pushButton_cancel"))->click();
        QCoreApplication::processEvents();
        deleteBoxes();
    }
};

// ---------------------------------------------------------------------------
// The lecturer

TEST_F(ClassHallMediaTest, CameraOnPublishesThenAnnouncesAndOffEndsIt)
{
    auto w = lecturerWindow(1);
    click(*w, "toolButton_camera");
    EXPECT_EQ(teacherPage(*w), 4);
    EXPECT_TRUE(button(*w, "toolButton_camera")->isChecked());
    EXPECT_FALSE(button(*w, "toolButton_ShareDesk")->isChecked());
    // Nothing announced before the stream has addresses.
    EXPECT_EQ(mediaLines(log), (Lines{"SetChannel " + kClassText, "setId teacher " + kClassText, "CameraStart teacher",
                                      report(1, 0)}));
    log.clear();
    // The three addresses are joined with '|' into the report's last field, and the camera is
    // announced now because these are the first addresses.
    w->slot_TeacherSendStreamUrl("rtmp://a", "http://a.flv", "http://a.m3u8");
    EXPECT_EQ(mediaLines(log), (Lines{flag(2, true), report(1, 0, "rtmp://a|http://a.flv|http://a.m3u8")}));
    // Only the first addresses of a start announce it.
    log.clear();
    // A second set of addresses for the same start logs nothing at all.
    w->slot_TeacherSendStreamUrl("rtmp://b", "", "");
    EXPECT_TRUE(mediaLines(log).empty());

    // Turning the camera off resets id and channel to 0 before the stop. The stop is then followed
    // by an off announcement and a report with empty addresses.
    click(*w, "toolButton_camera");
    EXPECT_EQ(teacherPage(*w), 1);
    EXPECT_TRUE(button(*w, "toolButton_ShareDesk")->isChecked());
    EXPECT_EQ(mediaLines(log), (Lines{"setId teacher 0", "SetChannel 0", "CameraStop teacher", flag(2, false),
                                      report(0, 0)}));
}

TEST_F(ClassHallMediaTest, NoCameraOrAFailedStartLeavesNothingOn)
{
    // One row per way the camera can fail to come up: how many cameras are listed, whether the
    // teacher role's start succeeds, and the exact media calls expected.
    struct Case {
        const char *what;
        int cameras;
        bool starts;
        Lines calls;
    };
    const Case cases[] = {
        {"no camera", 0, true, {}},
        {"start fails", 1, false,
         {"SetChannel " + kClassText, "setId teacher " + kClassText, "CameraStart teacher", "CameraStop teacher"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared on each pass because lecturerWindow only appends.
        services.cameras.clear();
        services.teacherRole.cameraStarts = c.starts;
        auto w = lecturerWindow(c.cameras);
        click(*w, "toolButton_camera");
        // Both failures land on page 2 with the button unchecked. "no camera" makes no call at
        // all; "start fails" sets the channel, tries the start and stops right away, without a
        // report.
        EXPECT_EQ(teacherPage(*w), 2);
        EXPECT_FALSE(button(*w, "toolButton_camera")->isChecked());
        EXPECT_EQ(mediaLines(log), c.calls);
        // Late addresses announce nothing; a share starts without a box.
        log.clear();
        w->slot_TeacherSendStreamUrl("rtmp://x", "", "");
        click(*w, "pushButton_areaShare");
        EXPECT_TRUE(shownBoxes().isEmpty());
        // Because no camera is marked on, the share starts without an exclusion box.
        EXPECT_EQ(log.linesOf("ScreenShareStart"), Lines{"ScreenShareStart teacher 1"});
        EXPECT_TRUE(log.linesOf("SendFunctionFlag").empty());
        // Restored so that the next case, and the next test, start with a camera that works.
        services.teacherRole.cameraStarts = true;
    }
}

TEST_F(ClassHallMediaTest, AreaAndWindowSharesAnnounceAndEndWithTheirFrame)
{
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "area");
        auto w = lecturerWindow();
        // Shown, because QWidget::isVisible is false for any child of a hidden window, and the
        // share hides the media stack.
        w->show();
        click(*w, window ? "pushButton_windowShare" : "pushButton_areaShare");
        EXPECT_TRUE(compact(*w));
        EXPECT_FALSE(child<QWidget>(*w, "stackedWidget_teacher")->isVisible());
        Lines start{"setId teacher " + kClassText, "SetChannel " + kClassText,
                    std::string("ScreenShareStart teacher ") + (window ? "3" : "1")};
        // A window share announces code 1 at once and again when its addresses come. An area share
        // waits for the addresses.
        if (window)
            start.push_back(flag(1, true)); // at once, and again with the addresses
        EXPECT_EQ(mediaLines(log), start);
        log.clear();
        w->slot_TeacherSendStreamUrl("rtmp://s", "f", "h");
        EXPECT_EQ(mediaLines(log), (Lines{flag(1, true), report(0, 1, "rtmp://s|f|h")}));

        // The share frame closed.
        log.clear();
        // The role's end signal stands for the user closing the share frame. It must stop both the
        // "none" and the "teacher" shares, announce the end, report zeros and restore the window's
        // width.
        emit services.teacherRole.signal_shareScreenEnd();
        EXPECT_EQ(mediaLines(log), (Lines{"ScreenShareStop none", "ScreenShareStop teacher", flag(1, false),
                                          report(0, 0)}));
        EXPECT_FALSE(compact(*w));
        EXPECT_TRUE(child<QWidget>(*w, "stackedWidget_teacher")->isVisible());
        // A second end report of the same share changes nothing.
        log.clear();
        // The same end reported twice must not stop or announce anything again.
        emit services.teacherRole.signal_shareScreenEnd();
        EXPECT_TRUE(mediaLines(log).empty());
    }
}

TEST_F(ClassHallMediaTest, PickerCancelTakesTheShareBack)
{
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window" : "area");
        auto w = lecturerWindow();
        w->show();
        // Two starts: the role's cancel is still handled once.
        click(*w, window ? "pushButton_windowShare" : "pushButton_areaShare");
        // The cancel after the first start is handled here. The one measured below comes after a
        // second start, so a stale pending share must not make it act twice.
        emit services.teacherRole.signal_shareScreenCancal(false);
        click(*w, window ? "pushButton_windowShare" : "pushButton_areaShare");
        log.clear();
        emit services.teacherRole.signal_shareScreenCancal(false);
        EXPECT_FALSE(compact(*w));
        EXPECT_EQ(teacherPage(*w), 1);
        EXPECT_TRUE(button(*w, "toolButton_ShareDesk")->isChecked());
        Lines expected;
        // Only the window share announced itself at once, so only it has an off announcement to
        // send back.
        if (window)
            expected.push_back(flag(1, false));
        expected.push_back(report(0, 0));
        EXPECT_EQ(mediaLines(log), expected);
        // Nothing pending: late addresses announce nothing; the camera needs no box.
        log.clear();
        w->slot_TeacherSendStreamUrl("rtmp://late", "", "");
        EXPECT_TRUE(mediaLines(log).empty());
        click(*w, "toolButton_camera");
        EXPECT_TRUE(shownBoxes().isEmpty());
        EXPECT_EQ(log.linesOf("CameraStart"), Lines{"CameraStart teacher"});
        EXPECT_EQ(log.linesOf("RequestClassFunctionFlagV2"), Lines{report(1, 0)});
    }
}

TEST_F(ClassHallMediaTest, CameraWhileSharingAsksFirstAndNeverStartsIt)
{
    const QString text = QStringLiteral("正在进行屏幕共享，是否结束屏幕共享开启摄像头!");
    auto w = lecturerWindow();
    w->show();
    click(*w, "pushButton_areaShare");
    w->slot_TeacherSendStreamUrl("rtmp://s", "", "");
    log.clear();

    // Cancel: the share goes on, the camera button is off again.
    click(*w, "toolButton_camera");
    // The button is unchecked as soon as it is clicked, while the box still waits for an answer.
    EXPECT_FALSE(button(*w, "toolButton_camera")->isChecked());
    answerBox(text, false);
    EXPECT_TRUE(button(*w, "toolButton_ShareDesk")->isChecked());
    // Cancel leaves the share running: no call is made and the window stays compact.
    EXPECT_TRUE(mediaLines(log).empty());
    EXPECT_TRUE(compact(*w));

    // OK: the share ends, no camera-off for a camera that never ran.
    click(*w, "toolButton_camera");
    answerBox(text, true);
    // OK ends the share but does not start the camera. No CameraStop appears, since the camera
    // never ran.
    EXPECT_EQ(mediaLines(log), (Lines{flag(1, false), report(0, 0), "ScreenShareStop none", "ScreenShareStop teacher"}));
    EXPECT_FALSE(compact(*w));
    EXPECT_FALSE(button(*w, "toolButton_camera")->isChecked());
    // The camera now starts from its own button.
    log.clear();
    click(*w, "toolButton_camera");
    EXPECT_TRUE(shownBoxes().isEmpty());
    EXPECT_EQ(log.linesOf("CameraStart"), Lines{"CameraStart teacher"});
}

TEST_F(ClassHallMediaTest, ShareWhileTheCameraRunsAsksFirstAndEndsTheCamera)
{
    // The same box text for an area share and a window share, each in a fresh lecturer window with
    // the camera running.
    const QString text = QStringLiteral("正在进行摄像头分享，是否结束摄像头分享开启屏幕分享!");
    for (const char *share : {"pushButton_areaShare", "pushButton_windowShare"}) {
        SCOPED_TRACE(share);
        auto w = lecturerWindow();
        click(*w, "toolButton_camera");
        w->slot_TeacherSendStreamUrl("rtmp://c", "", "");
        log.clear();

        click(*w, share);
        answerBox(text, false);
        EXPECT_TRUE(mediaLines(log).empty());
        EXPECT_TRUE(button(*w, "toolButton_camera")->isChecked());

        click(*w, share);
        answerBox(text, true);
        // The floating window and the teacher role's camera end; no share starts.
        EXPECT_EQ(mediaLines(log), (Lines{"CameraStop teacher", flag(2, false), report(0, 0), "ScreenShareStop none"}));
        EXPECT_FALSE(button(*w, "toolButton_camera")->isChecked());
        // The camera button is relabelled to its off text, as when the camera is turned off by its
        // own button.
        EXPECT_EQ(button(*w, "toolButton_camera")->text(), QStringLiteral("开启摄像头"));
        EXPECT_EQ(teacherPage(*w), 1);
        log.clear();
        click(*w, share);
        EXPECT_TRUE(shownBoxes().isEmpty());
        EXPECT_EQ(log.linesOf("ScreenShareStart").size(), 1u);
    }
}

TEST_F(ClassHallMediaTest, VideoCloseStopsTheTeacherCameraWhateverRoleIsCurrent)
{
    auto w = lecturerWindow();
    // The student role is made current. The close must still reach the teacher role's camera.
    services.current = &services.studentRole;
    click(*w, "toolButton_camera");
    log.clear();
    w->slot_videoClose();
    EXPECT_EQ(mediaLines(log), (Lines{"CameraStop teacher", flag(2, false), report(0, 0)}));
    // The hide-or-show box is disabled once the video has closed.
    EXPECT_FALSE(child<QWidget>(*w, "checkBox_hideOrShow")->isEnabled());
}

TEST_F(ClassHallMediaTest, ClosingTheWindowEndsTheTeacherMedia)
{
    {
        // The window lives only inside this block. Its destructor must stop the medium, and the
        // fixture's log still holds the lines afterwards.
        auto w = lecturerWindow();
        click(*w, "toolButton_camera");
        log.clear();
    }
    EXPECT_EQ(log.linesOf("CameraStop"), Lines{"CameraStop teacher"});
    {
        auto w = lecturerWindow();
        // Started without show(); the window's destruction still stops the share.
        click(*w, "pushButton_windowShare");
        log.clear();
    }
    EXPECT_EQ(log.linesOf("ScreenShareStop"), Lines{"ScreenShareStop teacher"});
}

TEST_F(ClassHallMediaTest, TheEndOfTheLessonLeavesNoMediumOn)
{
    for (const char *medium : {"toolButton_camera", "pushButton_windowShare"}) {
        SCOPED_TRACE(medium);
        auto w = lecturerWindow();
        w->show();
        click(*w, medium);
        log.clear();
        // Ending the lesson must stop whichever medium is on. The ternary picks the stop line that
        // belongs to it.
        w->on_toolClassOver_clicked();
        EXPECT_EQ(log.linesOf(std::string(medium) == "toolButton_camera" ? "CameraStop" : "ScreenShareStop").front(),
                  std::string(medium) == "toolButton_camera" ? "CameraStop teacher" : "ScreenShareStop teacher");
        EXPECT_FALSE(compact(*w));
        // The next lesson starts with nothing on: no exclusion box.
        w->on_toolClassing_clicked();
        w->slot_inStreamMedia(QStringLiteral("rtmp://x"));
        ASSERT_EQ(w->lessonState(), ClassHallForm::LessonState::Running);
        // Clicking the other medium shows no box only if ending the lesson cleared the first
        // medium's state.
        click(*w, std::string(medium) == "toolButton_camera" ? "pushButton_areaShare" : "toolButton_camera");
        EXPECT_TRUE(shownBoxes().isEmpty());
    }
}

TEST_F(ClassHallMediaTest, LongAddressesAreStoredAndReportedWhole)
{
    auto w = lecturerWindow();
    click(*w, "toolButton_camera");
    log.clear();
    // Each address is 10000 characters. The report must carry all three whole, joined by '|'.
    const std::string rtmp(10000, 'r'), flv(10000, 'f'), hls(10000, 'h');
    w->slot_TeacherSendStreamUrl(rtmp, flv, hls);
    EXPECT_EQ(log.linesOf("RequestClassFunctionFlagV2"), Lines{report(1, 0, rtmp + "|" + flv + "|" + hls)});
}

TEST_F(ClassHallMediaTest, CameraListChangingBetweenClicks)
{
    auto w = lecturerWindow(1);
    click(*w, "toolButton_camera");
    // The list is emptied while the camera runs. The next click still stops it, because turning
    // off does not consult the list.
    services.cameras.clear(); // unplugged while it runs
    log.clear();
    click(*w, "toolButton_camera");
    EXPECT_EQ(log.linesOf("CameraStop"), Lines{"CameraStop teacher"});
    EXPECT_EQ(log.linesOf("SendFunctionFlag"), Lines{flag(2, false)});
    log.clear();
    // With the list now empty, a start click makes no call and lands on page 2.
    click(*w, "toolButton_camera");
    EXPECT_EQ(teacherPage(*w), 2);
    EXPECT_TRUE(mediaLines(log).empty());
}

// ---------------------------------------------------------------------------
// The student side

class ClassHallStudentMediaTest : public ClassHallMediaTest
{
protected:
    // A student window whose stored switches are sw, with TeacherId set to the lecturer. Function
    // messages are followed only when they come from that id. The log is cleared after
    // construction, so start-up calls stay out of it.
    std::unique_ptr<ClassHallForm> studentWindow(ClientProtocol::FunctionSwitch sw = {})
    {
        signInAs(kStudent);
        ClientProtocol::ClassroomIdentify r = record(0, false, 1);
        r.TeacherId = QString::number(kTeacher);
        r.functionSwitch = sw;
        auto w = std::make_unique<ClassHallForm>(r);
        log.clear();
        return w;
    }
    static int studentPage(ClassHallForm &w)
    {
        return child<QStackedWidget>(w, "stackedWidget_student")->currentIndex();
    }
    // The sender id that function messages from the lecturer carry.
    const std::string teacher = std::to_string(kTeacher);
};

TEST_F(ClassHallStudentMediaTest, FunctionMessagesStartAndStopThePlay)
{
    // Each of the codes 1, 2 and 8, on and off, gets a fresh window.
    const std::string play = "ScreenShareStart student 0";
    for (int function : {1, 2, 8})
        for (bool on : {true, false}) {
            std::ostringstream at;
            at << "function " << function << (on ? " on" : " off");
            SCOPED_TRACE(at.str());
            auto w = studentWindow();
            QWidget *view = child<QWidget>(*w, "widget_student");
            // For an off message, the function is first switched on and the log cleared, so only
            // the stop is checked.
            if (!on) {
                w->slot_ChatRoomFunctionCallBack(kRoom, function, true, teacher);
                log.clear();
            }
            // Captured before the message, so code 8's off can be shown to leave the hint as it
            // was.
            const QString hintBefore = child<QLabel>(*w, "label_hint")->text();
            w->slot_ChatRoomFunctionCallBack(kRoom, function, on, teacher);
            if (on) {
                EXPECT_EQ(studentPage(*w), 0);
                EXPECT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent));
                EXPECT_EQ(log.lines(), (Lines{"setId student " + kClassText, play}));
            } else {
                // Off stops the play and clears the opaque-paint attribute. Codes 1 and 2 move to
                // page 2 with the end hint. Code 8 stays on page 0 and leaves the hint unchanged.
                EXPECT_FALSE(view->testAttribute(Qt::WA_OpaquePaintEvent));
                EXPECT_EQ(log.lines(), Lines{"ScreenShareStop student"});
                EXPECT_EQ(studentPage(*w), function == 8 ? 0 : 2);
                EXPECT_EQ(child<QLabel>(*w, "label_hint")->text(),
                          function == 8 ? hintBefore : QStringLiteral("老师分享屏幕结束！！！"));
            }
        }
}

TEST_F(ClassHallStudentMediaTest, ForeignOrUnknownFunctionMessagesAreIgnored)
{
    // Each case breaks one condition for following a message: a known code, a sender who is the
    // lecturer, a non-empty sender, or this room.
    struct Case {
        const char *what;
        qint64 room;
        int function;
        std::string sender;
    };
    const Case cases[] = {
        {"code 3", kRoom, 3, std::to_string(kTeacher)},
        {"code 0", kRoom, 0, std::to_string(kTeacher)},
        {"code -1", kRoom, -1, std::to_string(kTeacher)},
        {"no controller", kRoom, 1, std::to_string(kStudent + 1)},
        {"empty sender", kRoom, 1, ""},
        {"other room", kRoom + 1, 1, std::to_string(kTeacher)},
    };
    // One window serves all cases, so a line logged by any earlier case would also fail every
    // later check.
    auto w = studentWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool on : {true, false})
            w->slot_ChatRoomFunctionCallBack(c.room, c.function, on, c.sender);
        EXPECT_TRUE(log.lines().empty());
    }

    // The lecturer's own account, in a student's view, follows nobody.
    signInAs(kTeacher);
    ClientProtocol::ClassroomIdentify r = record(0, true, 1);
    ClassHallForm own(r);
    log.clear();
    own.slot_ChatRoomFunctionCallBack(kRoom, 1, true, std::to_string(kTeacher));
    own.slot_openFunction(2, false);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ClassHallStudentMediaTest, StoredSwitchesApplyShareFirstAndShowHandsUp)
{
    // Captures the window's log text during construction, because studentWindow clears the call
    // log after it.
    LogCapture capture;
    ClientProtocol::FunctionSwitch sw;
    sw.screenShare = 1;
    sw.camera = 1;
    sw.rowOfWheat = 1;
    auto w = studentWindow(sw);
    // At entry: two starts, the share's first.
    const QStringList opened = capture.linesStartingWith(QStringLiteral("开启模块界面"));
    // Entry opens the share (1) before the camera (2), both with the text "true". The stored
    // hands-up switch shows the raise-hand panel.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("开启模块界面 1  true"), QStringLiteral("开启模块界面 2  true")}));
    EXPECT_TRUE(shown(*w, "widget_raiseHand"));

    // Later switches are applied and stored.
    ClientProtocol::FunctionSwitch later;
    later.whiteBoard = 1;
    w->slot_sendFuctionStatus(later);
    // Exactly one play start, from the later whiteboard switch alone, because the start-up starts
    // were cleared from the log.
    EXPECT_EQ(log.linesOf("ScreenShareStart").size(), 1u);
    EXPECT_EQ(studentPage(*w), 0);
}

// ---------------------------------------------------------------------------
// The live kit's results, fired by the recording kit from its own thread
// through the real wrapper and its relay.

class ClassHallKitTest : public ClassHallMediaTest
{
protected:
    // Order matters here. The kit is installed before the wrapper's Init, and the wrapper reports
    // through the relay, which is also handed to the services so that the window receives the
    // kit's results.
    void SetUp() override
    {
        ClassHallMediaTest::SetUp();
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        wrapper->SetRelay(&relay);
        ASSERT_TRUE(wrapper->Init());
        wrapper->SetUser(QStringLiteral("1"), QStringLiteral("u"));
        services.kit = &relay;
    }
    void TearDown() override
    {
        // Waits for the kit to go idle before destroying the wrapper and uninstalling the kit, so
        // no result fired from the kit's thread is still in flight.
        settle();
        wrapper.reset();
        zegoavkit::installKit(nullptr);
        ClassHallMediaTest::TearDown();
    }
    // pumpUntil keeps the event loop running until the kit is idle; the test fails if that never
    // happens.
    void settle() { ASSERT_TRUE(pumpUntil([&] { return kit->idle(); })); }
    // A window of the lecturer or a student, logged in to the class channel.
    std::unique_ptr<ClassHallForm> window(bool lecturer)
    {
        signInAs(lecturer ? kTeacher : kStudent);
        ClientProtocol::ClassroomIdentify r = record(lecturer ? 1 : 0, lecturer, 1);
        auto w = std::make_unique<ClassHallForm>(r);
        wrapper->LoginChannel(kClassText.c_str(), 1);
        kit->fireLoginChannel(0, kClassText);
        settle();
        log.clear();
        return w;
    }
    void loginFails(const std::string &channel = kClassText)
    {
        // Result code 1 on the channel stands for a failed login; the test's own channel is the
        // default.
        kit->fireLoginChannel(1, channel);
        settle();
    }
    void publishFails(const std::string &stream, const std::string &channel = kClassText)
    {
        // A fatal publish state for the stream, on the class channel unless another is given.
        kit->firePublishState(ZEGO::AV::ZegoAVAPIState_FATAL_ERROR, stream, {}, channel);
        settle();
    }
    void publishSucceeds(const std::string &stream)
    {
        kit->firePublishState(ZEGO::AV::ZegoAVAPIState_BEGIN, stream, {}, kClassText);
        settle();
    }

    // A shared pointer, because installKit receives it while the fixture keeps firing results
    // through it.
    std::shared_ptr<zegoavkit::RecordingKit> kit = std::make_shared<zegoavkit::RecordingKit>();
    CZegoSDKCallBackSignal relay;
    std::unique_ptr<CZegoSDKInterface> wrapper;
};

TEST_F(ClassHallKitTest, ThreeLoginRetriesThenTheBox)
{
    for (bool lecturer : {true, false}) {
        SCOPED_TRACE(lecturer ? "lecturer" : "student");
        auto w = window(lecturer);
        // Failures 1 to 3 each retry with "LoginChannel <class> 1". The fourth shows the box, in
        // the role's words, and no fourth retry.
        for (int i = 0; i < 3; ++i)
            loginFails();
        EXPECT_EQ(log.linesOf("LoginChannel"), Lines(3, "LoginChannel " + kClassText + " 1"));
        EXPECT_TRUE(shownBoxes().isEmpty());
        loginFails();
        EXPECT_EQ(log.linesOf("LoginChannel").size(), 3u);
        const QList<BaseTipWidget *> boxes = shownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxText(boxes[0]), lecturer ? QStringLiteral("推流失败！") : QStringLiteral("播放失败！"));
        EXPECT_EQ(boxes[0]->windowModality(), Qt::ApplicationModal);
        // The count starts again after the box.
        log.clear();
        // After the box, the next failure retries once, so the count started again from zero.
        loginFails();
        EXPECT_EQ(log.linesOf("LoginChannel").size(), 1u);
        deleteBoxes();
    }
}

TEST_F(ClassHallKitTest, ASuccessRestartsTheSharedCount)
{
    auto w = window(true);
    loginFails();
    loginFails();
    // The success resets the count. The next three failures retry without a box, making 2 + 3 = 5
    // retries.
    kit->fireLoginChannel(0, kClassText);
    settle();
    loginFails();
    loginFails();
    loginFails();
    EXPECT_TRUE(shownBoxes().isEmpty());
    EXPECT_EQ(log.linesOf("LoginChannel").size(), 5u);

    // Publishes and logins count together (the wrapper reports a failed
    // publish only while logged in, so the publishes fail first).
    kit->fireLoginChannel(0, kClassText);
    settle();
    log.clear();
    // The count goes to 1 with one republish. The begun publish then holds for 350 ms, longer than
    // the 300 ms hold, which resets the count.
    publishFails("release-" + kClassText);
    publishSucceeds("release-" + kClassText);
    // A begun publish restarts the count once it has held a while.
    services.publishHoldMs = 300;
    QTest::qWait(350);
    publishFails("release-" + kClassText);
    publishFails("release-" + kClassText);
    // Two publish failures (counts 1 and 2) and a login failure (3) all retry. The next login
    // failure is the fourth, so it shows the box. That gives StartPublish = 1 + 2 = 3 and
    // LoginChannel = 1.
    loginFails();
    EXPECT_TRUE(shownBoxes().isEmpty());
    loginFails();
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_EQ(boxText(shownBoxes()[0]), QStringLiteral("推流失败！"));
    EXPECT_EQ(log.linesOf("StartPublish").size(), 3u);
    EXPECT_EQ(log.linesOf("LoginChannel").size(), 1u);
}

// A server that refuses the stream reports each publish begun and failed a
// moment later: the beginnings that did not hold restart nothing.
TEST_F(ClassHallKitTest, PublishesThatFailAtOnceStillReachTheBox)
{
    const std::string lesson = "release-" + kClassText;
    auto w = window(true);
    // Each begin is followed at once by a failure, so no begin holds. The count climbs 1, 2, 3
    // with a republish each time.
    for (int i = 0; i < 3; ++i) {
        publishSucceeds(lesson);
        publishFails(lesson);
    }
    EXPECT_TRUE(shownBoxes().isEmpty());
    EXPECT_EQ(log.linesOf("StartPublish").size(), 3u);
    // The fourth failure shows the box and makes no fourth StartPublish.
    publishSucceeds(lesson);
    publishFails(lesson);
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_EQ(boxText(shownBoxes()[0]), QStringLiteral("推流失败！"));
    EXPECT_EQ(log.linesOf("StartPublish").size(), 3u);
    deleteBoxes();
}

TEST_F(ClassHallKitTest, PublishFailuresRepublishTheRightStream)
{
    const std::string lesson = "release-" + kClassText;
    const std::string onMic = "release-onwheat-" + std::to_string(kStudent);
    const std::string failed = "SendHandsMicSuccStatus " + kRoomText + " 0 ";
    // For each stream, role and channel, the exact calls expected. Either the matching stream is
    // republished with its settings, or the failure is reported for the user who owns the window.
    struct Case {
        const char *what;
        bool lecturer;
        std::string stream, channel;
        Lines calls;
    };
    const Case cases[] = {
        {"lesson stream", true, lesson, kClassText,
         {"EnableCamera false", "SetVideoSending true", "EnableOSAux true", "EnableMic true", "SetRole 1",
          "StartPublish test " + lesson}},
        {"on-mic stream", false, onMic, kClassText,
         {"EnableCamera false", "SetVideoSending false", "EnableOSAux false", "EnableMic true",
          "SetVideoEncodeResolution 640 480", "SetRole 0", "StartPublish test " + onMic}},
        {"lesson stream, not the lecturer", false, lesson, kClassText, {failed + std::to_string(kStudent)}},
        {"another class's stream", true, lesson + "1", kClassText, {failed + std::to_string(kTeacher)}},
        {"another user's on-mic stream", false, onMic + "9", kClassText, {failed + std::to_string(kStudent)}},
        {"empty stream", true, "", kClassText, {failed + std::to_string(kTeacher)}},
        {"another channel", true, lesson, "77", {failed + std::to_string(kTeacher)}},
        {"huge stream id", true, std::string(10000, 'r'), kClassText, {failed + std::to_string(kTeacher)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window(c.lecturer);
        publishFails(c.stream, c.channel);
        Lines calls = log.lines();
        // The GetChatRoom lines are dropped before comparing, so only the republish or the failure
        // report is checked.
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string &l) { return l.rfind("GetChatRoom", 0) == 0; }),
                    calls.end());
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(shownBoxes().isEmpty());
        // A republish counts as the first retry; anything else puts the
        // count back at 0, so three login retries follow without a box.
        const bool retried = c.calls.back().rfind("StartPublish", 0) == 0;
        for (int i = 0; i < 3; ++i)
            loginFails();
        EXPECT_EQ(shownBoxes().size(), retried ? 1 : 0);
        deleteBoxes();
    }
}

TEST_F(ClassHallKitTest, LoginFailureOnAnotherChannelIsNotRetried)
{
    auto w = window(true);
    loginFails();
    loginFails();
    // Failures on channel "77", on channel "0", and with no channel at all make no retry.
    // LoginChannel stays at the two from this class.
    loginFails("77");
    loginFails("0");
    w->slot_ZegoLoginChannelStatus("", false); // no channel at all
    EXPECT_EQ(log.linesOf("LoginChannel").size(), 2u);
    // Two failures had already counted before them, yet three more show no box. The foreign
    // reports therefore put the count back to zero.
    for (int i = 0; i < 3; ++i)
        loginFails();
    EXPECT_TRUE(shownBoxes().isEmpty());
}

TEST_F(ClassHallKitTest, OnMicFailureBoxOnlyClosesItself)
{
    auto w = window(false);
    const std::string onMic = "release-onwheat-" + std::to_string(kStudent);
    // The first three on-mic failures republish. The fourth shows the on-mic box and sends the one
    // failure report for this student.
    for (int i = 0; i < 4; ++i)
        publishFails(onMic);
    const QList<BaseTipWidget *> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxText(boxes[0]), QStringLiteral("上麦失败！"));
    EXPECT_EQ(log.linesOf("SendHandsMicSuccStatus"),
              Lines{"SendHandsMicSuccStatus " + kRoomText + " 0 " + std::to_string(kStudent)});
    int closes = 0;
    QObject::connect(w.get(), &ClassHallForm::signal_close, [&] { ++closes; });
    boxes[0]->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    QCoreApplication::processEvents();
    // Deferred deletes are run so that a box closed by its button has really gone before
    // shownBoxes() is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(shownBoxes().isEmpty());
}

TEST_F(ClassHallKitTest, TheBoxClosesTheWindowOnceAfterTheSlotReturned)
{
    signInAs(kTeacher);
    // Allocated with new and deleted by deleteLater from its own close handler, so QPointer can
    // show when it is gone.
    auto *w = new ClassHallForm(record(1, true, 1));
    int closes = 0;
    QObject::connect(w, &ClassHallForm::signal_close, [&] {
        ++closes;
        w->deleteLater();
    });
    // No channel was logged in first. The four failures still reach the box because they name the
    // class channel.
    for (int i = 0; i < 4; ++i)
        loginFails();
    QList<BaseTipWidget *> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    QPointer<ClassHallForm> alive(w);
    auto *ok = boxes[0]->findChild<QPushButton *>(QStringLiteral("pushButton_ok"));
    // The OK click only asks for the close. The window closes later from the event loop, once the
    // box's signal has returned.
    ok->click();
    EXPECT_EQ(closes, 0); // asked for, not run inside the box's signal
    ASSERT_TRUE(pumpUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(closes, 1);
    // The box went with the window.
    EXPECT_TRUE(shownBoxes().isEmpty());
}

// A camera that starts without a device.
class StartingCamera : public VideoFunction
{
public:
    // cameraStart always succeeds and cameraStop does nothing, so the real teacher role can run
    // without a device.
    bool cameraStart(QWidget *) override { return true; }
    void cameraStop() override {}
};

// The recording services with the real teacher role.
class TeacherRoleServices : public RecordingLessonServices
{
public:
    // Hands back the given role as the teacher's media role. Only the pointer is kept, so the role
    // must outlive these services.
    TeacherRoleServices(CallLog &log, ClassMediaServer *role) : RecordingLessonServices(log), m_role(role) {}
    ClassMediaServer *teacherMediaRole() override { return m_role; }

private:
    ClassMediaServer *m_role;
};

TEST_F(ClassHallKitTest, LateLoginReportAfterTheCameraEndedNeitherPublishesNorPlays)
{
    StartingCamera camera;
    // Both instances are installed before the role is built and removed only after the block.
    // Nothing is left pointing at the local camera or at the wrapper.
    VideoFunction::setInstance(&camera);
    CZegoSDKInterface::InstallInstance(wrapper.get());
    {
        TeacherMedia role;
        TeacherRoleServices roleServices(log, &role);
        roleServices.id = kTeacher;
        roleServices.cameras << QStringLiteral("Camera");
        roleServices.kit = &relay;
        // The role services are in force only inside this block, and the role and services are
        // destroyed before the instances are removed.
        ScopedLessonServices scoped(&roleServices);
        for (bool closeWindow : {false, true}) {
            SCOPED_TRACE(closeWindow ? "window closed" : "camera off");
            auto w = std::make_unique<ClassHallForm>(record(1, true, 1));
            kit->clearCalls();
            click(*w, "toolButton_camera");
            // Turning the camera on ends with a channel login whose result has not come yet.
            ASSERT_EQ(kit->callNames().back(), "LoginChannel");
            if (closeWindow)
                w.reset();
            else
                click(*w, "toolButton_camera");
            const std::vector<std::string> before = kit->callNames();
            EXPECT_EQ(before.back(), "LogoutChannel"); // the kit is told at once
            // The login succeeds only after the camera has ended. The kit's call list must not
            // grow: no publish, no play, and the wrapper stays logged out.
            kit->fireLoginChannel(0, kClassText);
            settle();
            const std::vector<std::string> after = kit->callNames();
            EXPECT_EQ(after, before); // no publish, no play
            EXPECT_FALSE(wrapper->IsLoggedIn());
        }
    }
    CZegoSDKInterface::InstallInstance(nullptr);
    VideoFunction::setInstance(nullptr);
}

} // namespace
