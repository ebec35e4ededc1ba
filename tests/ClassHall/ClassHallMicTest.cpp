// The hands-up queue and on-mic speaking in the lesson window: the lecturer's
// queue and calls, the popup on a row, the student's side, ids from outside,
// and the volume popups, on recording services.

#include "ClassHallTestSupport.h"

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/mySoundsContrl.h"
#include "Form/MicSequenceItem.h"
#include "IMtool/callback/chatroom_callback.h"
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "support/LogCapture.h"
#include "support/WorkerInjector.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <sstream>

using nim_varorudez::ChatRoomCallback;

namespace {

// Tests the lesson window's hands-up queue and on-mic flow by emitting the signals its services
// and callbacks send, then comparing the calls that the recording services log, in order. The
// fixture extends ClassHallTest and gives each test a fresh UserSelf session and a
// CZegoSDKCallBackSignal relay wired into the services. Helpers open a lecturer or student window,
// read the queue rows, press a row with real mouse events and pick a button in the popup that the
// press opens. Queue lists arrive either from the account session or from the chat-room callback
// singleton. Each test clears the log just before the step it checks, so only that step's calls
// are compared.
const std::string kRoomText = std::to_string(kRoom);
const std::string kLecturer = std::to_string(kTeacher);
const std::string kMe = std::to_string(kStudent);
// 2^40 needs more than 32 bits, and kBig + 12 keeps the same low 32 bits as 12, so an id stored in
// 32 bits could not tell them apart.
const qint64 kBig = qint64(1) << 40;

using Members = std::list<nim_chatroom::ChatRoomMemberInfo>;

// Keeps entries in the given order and copies ids and nicks as they are, with no check and no
// removal of duplicates, so tests can feed repeated, malformed or marked-up values to the window.
Members members(const std::vector<std::pair<std::string, std::string>> &entries)
{
    Members out;
    for (const auto &e : entries) {
        nim_chatroom::ChatRoomMemberInfo m;
        m.account_id = e.first;
        m.nick = e.second;
        out.push_back(m);
    }
    return out;
}

// The process-wide callback object from GetInstance; tests emit its chat-room signals with a room,
// a payload and a sender id, and vary each of these to check what the window accepts.
ChatRoomCallback *relay()
{
    return ChatRoomCallback::GetInstance();
}

class ClassHallMicTest : public ClassHallTest
{
protected:
    // A new UserSelf per test means session signals from one test cannot reach another test's
    // window. services.account gets only the raw pointer, and the shared_ptr member keeps the
    // session alive past every window made in a test body.
    void SetUp() override
    {
        ClassHallTest::SetUp();
        session = std::make_shared<UserSelf>();
        services.account = session.get();
        services.kit = &kitRelay;
    }
    // Deletes every top-level widget named "MicListDo" that still exists, whether visible or not,
    // so no test starts with a popup left over by an earlier one.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("MicListDo"))
                delete w;
        ClassHallTest::TearDown();
    }

    // The lecturer's window of a running lesson, hands-up closed.
    std::unique_ptr<ClassHallForm> lecturerWindow()
    {
        signInAs(kTeacher);
        auto w = std::make_unique<ClassHallForm>(record(1, true, 1));
        // A fixed size keeps row centres and the volume popups' geometry the same on every run.
        w->resize(1098, 728);
        w->show();
        return w;
    }
    // A student's window of a running lesson of kTeacher.
    std::unique_ptr<ClassHallForm> studentWindow()
    {
        signInAs(kStudent);
        services.nickname = QStringLiteral("李同学");
        // TeacherId must name kTeacher: the relay signals below send kLecturer as the sender, and
        // the case table of the publish test shows that a sender other than the lecturer is
        // ignored.
        ClientProtocol::ClassroomIdentify r = record(0, false, 1);
        r.TeacherId = QString::number(kTeacher);
        auto w = std::make_unique<ClassHallForm>(r);
        w->resize(1098, 728);
        w->show();
        return w;
    }

    static QListWidget *list(ClassHallForm &w) { return child<QListWidget>(w, "listWidget_raiseHandList"); }
    static MicSequenceItem *row(ClassHallForm &w, int i)
    {
        QListWidget *l = list(w);
        return qobject_cast<MicSequenceItem *>(l->itemWidget(l->item(i)));
    }
    // The rows' texts in order.
    static std::vector<std::string> rows(ClassHallForm &w)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list(w)->count(); ++i)
            out.push_back(row(w, i) ? row(w, i)->shownText().toStdString() : "<none>");
        return out;
    }
    static QString header(ClassHallForm &w) { return child<QCheckBox>(w, "checkBox_raiseHandList")->text(); }
    // The queue poll timer is found by object name; the tests read its interval (2000 ms) and
    // whether it is active, which follows hands-up state and queue length.
    static QTimer *poll(ClassHallForm &w) { return w.findChild<QTimer *>(QStringLiteral("micQueueTimer")); }
    static QToolButton *hand(ClassHallForm &w) { return child<QToolButton>(w, "toolButton_HandStatus"); }

    // The server's queue, from the account session.
    void serverQueue(const Members &m, qint64 room = kRoom) { emit session->signal_ChatRoomMicListCallBack(room, m); }

    // Presses a queue row with the buttons held, as the mouse does.
    static void press(ClassHallForm &w, int i, Qt::MouseButtons buttons)
    {
        QListWidget *l = list(w);
        l->scrollToItem(l->item(i));
        // The item rect is in viewport coordinates and QTest on a QWindow takes window
        // coordinates, so the centre is mapped to the form. scrollToItem first makes sure the rect
        // is on screen.
        const QPoint at = l->viewport()->mapTo(&w, l->visualItemRect(l->item(i)).center());
        QWindow *win = w.windowHandle();
        // Held buttons first, the right button last.
        if (buttons & Qt::LeftButton)
            QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, at);
        if (buttons & Qt::RightButton)
            QTest::mousePress(win, Qt::RightButton, Qt::NoModifier, at);
        // Releases run in the reverse order of the presses, so in the left-and-right case the left
        // button is still held while the right one goes down and up.
        if (buttons & Qt::RightButton)
            QTest::mouseRelease(win, Qt::RightButton, Qt::NoModifier, at);
        if (buttons & Qt::LeftButton)
            QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, at);
    }
    static QWidget *popup()
    {
        // Only a visible popup counts, so one that was closed but not yet deleted reads as no
        // popup.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("MicListDo") && w->isVisible())
                return w;
        return nullptr;
    }
    // Chooses in the open popup: "提上麦" (top) or "踢下麦".
    static void choose(bool top)
    {
        QWidget *p = popup();
        // ASSERT_NE returns from choose() only, not from the calling test, which then goes on and
        // fails at its own checks.
        ASSERT_NE(p, nullptr);
        p->findChild<QPushButton *>(QLatin1String(top ? "pushButton_top" : "pushButton_bottom"))->click();
        // Runs pending deferred deletes at once, so a popup that deletes itself after the click is
        // gone before the caller checks popup().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A right press opens the popup on row i; top = true picks "提上麦" and false picks "踢下麦".
    void callUp(ClassHallForm &w, int i, bool top = true)
    {
        press(w, i, Qt::RightButton);
        choose(top);
    }

    std::shared_ptr<UserSelf> session;
    // Stands in place of the kit's callback object through services.kit; tests emit its
    // stream-address and channel-login signals directly.
    CZegoSDKCallBackSignal kitRelay;
};

TEST_F(ClassHallMicTest, TheLecturerRunsTheQueue)
{
    auto w = lecturerWindow();
    log.clear();

    // Open.
    child<QCheckBox>(*w, "checkBox_MicStatus")->click();
    EXPECT_EQ(header(*w), QStringLiteral("正在排队:0/5"));
    EXPECT_EQ(child<QCheckBox>(*w, "checkBox_MicStatus")->text(), QStringLiteral("关闭举手"));
    EXPECT_TRUE(shown(*w, "listWidget_raiseHandList"));
    EXPECT_TRUE(poll(*w)->isActive());
    // The lecturer's poll asks the server for the queue every 2000 ms while hands-up is open and
    // fewer than five students wait.
    EXPECT_EQ(poll(*w)->interval(), 2000);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"RequestClassFunctionFlagV2 1002 0 0 0 0 1 ||",
                                                     "SendMicStatus " + kRoomText + " 1"}));

    // The poll asks for the lecturer's queue.
    log.clear();
    // Calling the slot directly plays the part of one timer tick, without waiting two seconds.
    w->slot_updateWheatList();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"RequestOnWheatOrderAndStatus 1002 " + kLecturer});

    // The server's list of two, from the network thread: rows, passed on.
    log.clear();
    // The emit runs on a worker thread, and the rows are checked right after run() returns, so the
    // window's handling must be done by then.
    ASSERT_TRUE(WorkerInjector::run(
        [&] { serverQueue(members({{"200001", "甲"}, {"200002", "<b>乙</b>"}})); }));
    // Each row shows the nick followed by "."; the markup in 乙's nick stays as literal text, and
    // the next checks show it is passed on as written and that the label uses PlainText, so it is
    // never rendered as HTML.
    EXPECT_EQ(rows(*w), (std::vector<std::string>{"甲.", "<b>乙</b>."}));
    EXPECT_EQ(header(*w), QStringLiteral("正在排队:2/5"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"SendMicList " + kRoomText + " 200001:甲 200002:<b>乙</b>"});
    EXPECT_EQ(row(*w, 1)->findChild<QLabel *>(QStringLiteral("label_numAndName"))->textFormat(), Qt::PlainText);

    // A repeated student gives no second row; six entries give "6/5" and the
    // poll stops at five.
    serverQueue(members({{"200002", "乙"}, {"200001", "甲"}}));
    EXPECT_EQ(list(*w)->count(), 2);
    EXPECT_TRUE(poll(*w)->isActive());
    serverQueue(members({{"200003", "丙"}, {"200004", "丁"}, {"200005", "戊"}, {"200006", "己"}}));
    EXPECT_EQ(header(*w), QStringLiteral("正在排队:6/5"));
    EXPECT_FALSE(poll(*w)->isActive());

    // Call A: announced on, his row connecting.
    log.clear();
    // The on-announcement carries room, 1, id and nick; the row then reads "正在连接中...".
    callUp(*w, 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"SendHandsMicStatus " + kRoomText + " 1 200001 甲"});
    EXPECT_TRUE(row(*w, 0)->isConnecting());
    EXPECT_EQ(row(*w, 0)->shownText(), QStringLiteral("甲. 正在连接中..."));
    // A connecting row cannot be called again.
    log.clear();
    callUp(*w, 0);
    EXPECT_TRUE(log.lines().empty());

    // Call B: A goes off first (id and name), his row goes, then B is on.
    callUp(*w, 1);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"SendHandsMicStatus " + kRoomText + " 0 200001 甲",
                                        "RequestOffWheat 1002 " + kLecturer + " 200001",
                                        "SendHandsMicStatus " + kRoomText + " 1 200002 <b>乙</b>"}));
    EXPECT_EQ(rows(*w).front(), "<b>乙</b>. 正在连接中...");
    EXPECT_EQ(header(*w), QStringLiteral("正在排队:5/5"));
    EXPECT_FALSE(poll(*w)->isActive());

    // His success plays his stream.
    log.clear();
    // The success notice names the called student, so his stream is played and the marker shows on
    // his row only.
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, "200002", "200002");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PlayOnWheatStream 200002"});
    EXPECT_EQ(row(*w, 0)->shownText(), QStringLiteral("<b>乙</b>. 连麦中..."));
    EXPECT_TRUE(row(*w, 0)->isMarkerShown());
    EXPECT_FALSE(row(*w, 1)->isMarkerShown());

    // Take B down: his stream stops, off, the server told, his row goes, the
    // poll runs again (hands-up is open).
    log.clear();
    {
        // LogCapture collects the window's log lines only for this block.
        LogCapture logs;
        callUp(*w, 0, false);
        EXPECT_TRUE(logs.mentions(QStringLiteral("发送教室1002 的200002同学下麦请求")));
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"StopLessonStream 200002",
                                                     "SendHandsMicStatus " + kRoomText + " 0 200002 <b>乙</b>",
                                                     "RequestOffWheat 1002 " + kLecturer + " 200002"}));
    // Removing 乙 takes the queue from 5 to 4, below the limit, and since hands-up is still open
    // the poll starts again.
    EXPECT_EQ(header(*w), QStringLiteral("正在排队:4/5"));
    EXPECT_TRUE(poll(*w)->isActive());

    // 丙 is called and on the mic when hands-up closes.
    callUp(*w, 0);
    EXPECT_EQ(rows(*w).front(), "丙. 正在连接中...");

    // Close: list hidden, stream stopped, poll stopped, reported, announced.
    log.clear();
    // Closing stops the stream of 丙 although he was only connecting. The rows are cleared, the
    // flag is reported and the room is told, in that order.
    child<QCheckBox>(*w, "checkBox_MicStatus")->click();
    EXPECT_FALSE(shown(*w, "listWidget_raiseHandList"));
    EXPECT_EQ(child<QCheckBox>(*w, "checkBox_MicStatus")->text(), QStringLiteral("开启举手"));
    EXPECT_FALSE(poll(*w)->isActive());
    EXPECT_EQ(list(*w)->count(), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"StopLessonStream 200003",
                                                     "RequestClassFunctionFlagV2 1002 0 0 0 0 0 ||",
                                                     "SendMicStatus " + kRoomText + " 0"}));
    // A row that goes after the close restarts no poll.
    w->slot_HanderInfo(User(200009, QStringLiteral("庚"), QString()));
    w->slot_CloseMico_id(200009);
    EXPECT_FALSE(poll(*w)->isActive());
}

TEST_F(ClassHallMicTest, TheEndButtonClosesHandsUpAndOneClickReopens)
{
    auto w = lecturerWindow();
    QCheckBox *box = child<QCheckBox>(*w, "checkBox_MicStatus");
    box->click();
    ASSERT_TRUE(box->isChecked());
    // The end-of-lesson button must leave the box unchecked and its text reset, so that a single
    // later click opens hands-up again and sends exactly one status 1.
    w->on_toolClassOver_clicked();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(poll(*w)->isActive());
    EXPECT_EQ(box->text(), QStringLiteral("开启举手"));
    log.clear();
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(log.linesOf("SendMicStatus"), std::vector<std::string>{"SendMicStatus " + kRoomText + " 1"});
}

TEST_F(ClassHallMicTest, OnlyTheLecturersRightPressOpensThePopup)
{
    struct Case {
        const char *what;
        bool lecturer;
        Qt::MouseButtons buttons;
        bool popup;
    };
    const Case cases[] = {
        {"lecturer, right", true, Qt::RightButton, true},
        {"lecturer, left", true, Qt::LeftButton, false},
        {"lecturer, left and right", true, Qt::LeftButton | Qt::RightButton, false},
        {"student, right", false, Qt::RightButton, false},
        {"student, left", false, Qt::LeftButton, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a new window. The student's window needs the "open" notice from the
        // lecturer before it lists the queue.
        auto w = c.lecturer ? lecturerWindow() : studentWindow();
        if (c.lecturer)
            child<QCheckBox>(*w, "checkBox_MicStatus")->click();
        else
            emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, kLecturer);
        serverQueue(members({{"200003", "丙"}, {"200004", "丁"}}));
        ASSERT_EQ(list(*w)->count(), 2);
        // Row 1 is pressed, so an index mix-up with row 0 would show as the wrong student.
        press(*w, 1, c.buttons);
        EXPECT_EQ(popup() != nullptr, c.popup);
        // Closing here keeps this case's popup from being found by the next case.
        if (QWidget *p = popup())
            p->close();
    }
}

TEST_F(ClassHallMicTest, TheChoiceActsOnThePressedStudentOrNobody)
{
    auto w = lecturerWindow();
    child<QCheckBox>(*w, "checkBox_MicStatus")->click();
    serverQueue(members({{"200003", "丙"}, {"200004", "丁"}, {"200005", "戊"}}));

    // 丁 pressed; 丙 leaves before the choice: 丁 is still the one called.
    press(*w, 1, Qt::RightButton);
    w->slot_CloseMico_id(200003);
    log.clear();
    choose(true);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"SendHandsMicStatus " + kRoomText + " 1 200004 丁"});

    // 丁's row goes while he is called; calling 戊 announces 丁 off with the
    // name he was called with.
    w->slot_CloseMico_id(200004);
    serverQueue(members({{"200006", "己"}}));
    log.clear();
    callUp(*w, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SendHandsMicStatus " + kRoomText + " 0 200004 丁",
                                                     "RequestOffWheat 1002 " + kLecturer + " 200004",
                                                     "SendHandsMicStatus " + kRoomText + " 1 200005 戊"}));

    // 己 pressed; his row goes before "踢下麦": nothing is sent.
    press(*w, 1, Qt::RightButton);
    w->slot_CloseMico_id(200006);
    log.clear();
    choose(false);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(popup(), nullptr);
}

TEST_F(ClassHallMicTest, TheStudentRaisesHisHandAndGoesOnTheMic)
{
    auto w = studentWindow();
    // "7 open": the panel shows, the button works.
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, kLecturer);
    EXPECT_TRUE(shown(*w, "widget_raiseHand"));
    EXPECT_TRUE(hand(*w)->isEnabled());

    // Raise hand: the request, the button off, a warning line.
    log.clear();
    {
        LogCapture logs;
        hand(*w)->click();
        EXPECT_TRUE(logs.mentions(QStringLiteral("1002  教室的 200001学生请求上麦")));
    }
    EXPECT_FALSE(hand(*w)->isEnabled());
    // The request carries the class, the student's own id, the lecturer's id and the nickname set
    // in studentWindow.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"RequestStudentOnWheat 1002 " + kMe + " " + kLecturer + " 李同学"});

    // The queue with him; "8 on" for him publishes his microphone.
    emit relay()->signal_ChatRoomMicListCallBack(kRoom, members({{"200005", "戊"}, {kMe, "李同学"}}), kLecturer);
    log.clear();
    // An "on" notice for the student's own id, after his raised hand, starts publishing his
    // microphone and marks his row as connecting.
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, kMe, "李同学", kLecturer);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"StartOnWheatPublish " + kMe});
    EXPECT_TRUE(row(*w, 1)->isConnecting());

    // The addresses: on the mic, "10 true", the server told.
    log.clear();
    // The three addresses from the kit are joined with '|' in the server request; the room is told
    // of success first.
    emit kitRelay.signal_StudentSendStreamUrl("rtmp://a", "http://b.flv", "http://c.m3u8");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"SendHandsMicSuccStatus " + kRoomText + " 1 " + kMe,
                                        "RequestStudentOnWheatSuccess 1002 " + kMe + " " + kLecturer +
                                            " rtmp://a|http://b.flv|http://c.m3u8"}));
    EXPECT_EQ(row(*w, 1)->shownText(), QStringLiteral("李同学. 连麦中..."));

    // Another student is called: publishing stops, his row goes, and that
    // student's success plays his stream.
    log.clear();
    // A call for another student ends this student's publish and removes his row, and the button
    // is enabled again so he can raise his hand anew.
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, "200005", "戊", kLecturer);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"StopPublish 0"});
    EXPECT_EQ(rows(*w), std::vector<std::string>{"戊. 正在连接中..."});
    EXPECT_TRUE(hand(*w)->isEnabled());
    log.clear();
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, "200005", "200005");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PlayOnWheatStream 200005"});

    // "8 off" for the other: no replay, his stream stops, his row goes.
    log.clear();
    // An "off" for the other student clears replay before his stream stops, and his row goes.
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, false, "200005", "", kLecturer);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SetOnWheatReplay false", "StopLessonStream 200005"}));
    EXPECT_TRUE(rows(*w).empty());

    // Five rows shut the button.
    emit relay()->signal_ChatRoomMicListCallBack(
        kRoom, members({{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}}), kLecturer);
    EXPECT_FALSE(hand(*w)->isEnabled());

    // "7 closed": the panel hides; a publish or a play stops.
    log.clear();
    // The "closed" notice hides the raise-hand panel; the calls it makes are compared below.
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, false, kLecturer);
    EXPECT_FALSE(shown(*w, "widget_raiseHand"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"StopLessonStream 200005"});
}

TEST_F(ClassHallMicTest, OwnOffAndClosingStopTheOwnPublish)
{
    auto w = studentWindow();
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, kLecturer);
    hand(*w)->click();
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, kMe, "", kLecturer);
    emit kitRelay.signal_StudentSendStreamUrl("r", "f", "h");
    log.clear();
    // His own "off" stops his publish.
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, false, kMe, "", kLecturer);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"StopPublish 0"});
    // Addresses that come after the stop are not reported.
    log.clear();
    // Once the publish has stopped, later addresses from the kit must not be reported to the room
    // or the server.
    emit kitRelay.signal_StudentSendStreamUrl("r", "f", "h");
    EXPECT_TRUE(log.lines().empty());

    // Up again, then hands-up closes: the publish stops.
    hand(*w)->click();
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, kMe, "", kLecturer);
    emit kitRelay.signal_StudentSendStreamUrl("r", "f", "h");
    log.clear();
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, false, kLecturer);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"StopPublish 0"});
}

TEST_F(ClassHallMicTest, NoPublishWithoutARaisedHandAControllerAndTheOwnRoom)
{
    struct Case {
        const char *what;
        bool raise;
        std::string sender;
        qint64 room;
        bool publishes;
    };
    const Case cases[] = {
        {"raised, from the lecturer", true, kLecturer, kRoom, true},
        {"not raised", false, kLecturer, kRoom, false},
        {"from a student", true, "200005", kRoom, false},
        {"from nobody", true, "", kRoom, false},
        {"another room", true, kLecturer, kRoom + 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = studentWindow();
        emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, kLecturer);
        if (c.raise)
            hand(*w)->click();
        log.clear();
        LogCapture logs;
        // The "on" notice always names this student; only the room and the sender vary from case
        // to case.
        emit relay()->signal_ChatRoomHandsMicStatusCallBack(c.room, true, kMe, "", c.sender);
        EXPECT_EQ(log.linesOf("StartOnWheatPublish").size(), c.publishes ? 1u : 0u);
        if (!c.publishes) {
            // Each refused case writes exactly one log line explaining why: either an ignore line
            // or the not-raised line, so the two counts add up to 1.
            EXPECT_EQ(logs.lines().filter(QStringLiteral("ClassHallForm 忽略")).size() + logs.lines().filter(QStringLiteral("未举手")).size(), 1);
        }
    }
}

TEST_F(ClassHallMicTest, WithoutAChannelTheKitLogsInFirst)
{
    // With the kit not logged in, an "on" notice must first set the channel and role and log in,
    // instead of publishing.
    services.loggedIn = false;
    auto w = studentWindow();
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, kLecturer);
    hand(*w)->click();
    log.clear();
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, kMe, "", kLecturer);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SetChannel 1002", "SetRole 0", "LoginChannel 1002 1"}));
    // Another channel's login is not ours; a failed one publishes nothing
    // yet (the window's retry logs in again); the retried login publishes.
    log.clear();
    // A login result for another channel is ignored; a failed one for this channel logs in again;
    // only a successful one publishes.
    emit kitRelay.signal_ZegoLoginChannelStatus("1003", true);
    emit kitRelay.signal_ZegoLoginChannelStatus("1002", false);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"LoginChannel 1002 1"});
    log.clear();
    emit kitRelay.signal_ZegoLoginChannelStatus("1002", true);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"StartOnWheatPublish " + kMe});

    // A play waits the same way; a failed login plays nothing.
    w.reset();
    auto other = studentWindow();
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, "200005", "", kLecturer);
    log.clear();
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, "200005", "200005");
    EXPECT_EQ(log.linesOf("LoginChannel"), std::vector<std::string>{"LoginChannel 1002 1"});
    log.clear();
    emit kitRelay.signal_ZegoLoginChannelStatus("1002", false);
    EXPECT_TRUE(log.linesOf("PlayOnWheatStream").empty());
    // After a failed login, a second success notice followed by a good login plays the stream
    // exactly once.
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, "200005", "200005");
    emit kitRelay.signal_ZegoLoginChannelStatus("1002", true);
    EXPECT_EQ(log.linesOf("PlayOnWheatStream"), std::vector<std::string>{"PlayOnWheatStream 200005"});
}

TEST_F(ClassHallMicTest, ARefusedRaiseHandEnablesTheButtonAgain)
{
    auto w = studentWindow();
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, kLecturer);
    hand(*w)->click();
    ASSERT_FALSE(hand(*w)->isEnabled());
    // A refusal for another class id leaves the button disabled; only the lesson's own class id
    // enables it again.
    ASSERT_TRUE(WorkerInjector::run(
        [&] { emit session->signal_StudentOnWheatRefused(kClassId + 1); }));
    EXPECT_FALSE(hand(*w)->isEnabled());
    ASSERT_TRUE(WorkerInjector::run([&] { emit session->signal_StudentOnWheatRefused(kClassId); }));
    EXPECT_TRUE(hand(*w)->isEnabled());
    // The refused hand no longer counts for an "8 on".
    log.clear();
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, kMe, "", kLecturer);
    // The refusal clears the raised hand, so a later "on" for this student publishes nothing.
    EXPECT_TRUE(log.linesOf("StartOnWheatPublish").empty());
}

TEST_F(ClassHallMicTest, IdsAreWholeDecimalNumbersOf64Bits)
{
    // Empty text, letters, trailing letters, a sign, zero, leading space, and values above the
    // signed 64-bit maximum are all refused; each adds no row and logs one ignore line.
    const char *bad[] = {"", "abc", "12abc", "-5", "0", " 12", "+12", "9223372036854775808", "99999999999999999999"};
    auto w = lecturerWindow();
    child<QCheckBox>(*w, "checkBox_MicStatus")->click();
    for (const char *id : bad) {
        SCOPED_TRACE(id);
        LogCapture logs;
        serverQueue(members({{id, "x"}}));
        EXPECT_EQ(list(*w)->count(), 0);
        EXPECT_EQ(logs.lines().filter(QStringLiteral("忽略无效的用户id")).size(), 1);
    }
    // Large ids match exactly, also where 32 bits would cut them.
    const std::string big = std::to_string(kBig);
    const std::string cut = std::to_string(kBig + 12); // same low 32 bits as 12
    // 2147483648 exceeds the signed 32-bit range and 9223372036854775807 is the signed 64-bit
    // maximum; both are accepted, as are big and 12.
    serverQueue(members({{"2147483648", "a"}, {big, "b"}, {"12", "c"}, {"9223372036854775807", "d"}}));
    serverQueue(members({{cut, "e"}}));
    ASSERT_EQ(rows(*w), (std::vector<std::string>{"a.", "b.", "c.", "d.", "e."}));
    // Row 1 is big, so only a success for big plays. cut and 12 share their low 32 bits, and both
    // are refused because neither equals the called id.
    callUp(*w, 1);
    log.clear();
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, cut, cut);
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, "12", "12");
    EXPECT_TRUE(log.lines().empty());
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, big, big);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PlayOnWheatStream " + big});
    EXPECT_EQ(row(*w, 1)->shownText(), QStringLiteral("b. 连麦中..."));

    // The server's on-mic student: bad texts and the current one change nothing.
    log.clear();
    // The session's current-speaker notice ignores bad texts, the student already on (big) and
    // another room; only cut switches the play and marks his row 4.
    for (const char *id : bad)
        emit session->signal_sendCurrentOnWheatFromSer(kRoom, true, id);
    emit session->signal_sendCurrentOnWheatFromSer(kRoom, true, big);
    emit session->signal_sendCurrentOnWheatFromSer(kRoom + 1, true, cut);
    EXPECT_TRUE(log.lines().empty());
    emit session->signal_sendCurrentOnWheatFromSer(kRoom, true, cut);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PlayOnWheatStream " + cut});
    EXPECT_EQ(row(*w, 4)->shownText(), QStringLiteral("e. 连麦中..."));
}

TEST_F(ClassHallMicTest, ListsFromOthersOrOtherRoomsAddNothing)
{
    auto w = studentWindow();
    // Lists are dropped when the sender is not the lecturer, when the relay or session names
    // another room, or when they are empty.
    emit relay()->signal_ChatRoomMicListCallBack(kRoom, members({{"200005", "x"}}), "200009");
    emit relay()->signal_ChatRoomMicListCallBack(kRoom + 1, members({{"200005", "x"}}), kLecturer);
    serverQueue(members({{"200005", "x"}}), kRoom + 1);
    emit relay()->signal_ChatRoomMicListCallBack(kRoom, Members(), kLecturer);
    EXPECT_EQ(list(*w)->count(), 0);
    // Within one list a repeated id keeps its first nick, so one row "x." remains.
    emit relay()->signal_ChatRoomMicListCallBack(kRoom, members({{"200005", "x"}, {"200005", "y"}}), kLecturer);
    EXPECT_EQ(rows(*w), std::vector<std::string>{"x."});
    // A student's window passes the server's list on to nobody.
    log.clear();
    // The student's window adds the session's list as a second row but never sends SendMicList;
    // only the lecturer passes the list on.
    serverQueue(members({{"200006", "z"}}));
    EXPECT_TRUE(log.linesOf("SendMicList").empty());
    EXPECT_EQ(list(*w)->count(), 2);
}

TEST_F(ClassHallMicTest, WhileHandsUpIsClosedTheServersQueueAndSpeakerAreOld)
{
    // A student who enters after hands-up was closed: what the server still
    // names is nobody's stream and nobody's raised hand.
    signInAs(kStudent);
    ClientProtocol::ClassroomIdentify r = record(0, false, 1);
    r.TeacherId = QString::number(kTeacher);
    // rowOfWheat = 0 makes the window start with hands-up closed.
    r.functionSwitch.rowOfWheat = 0;
    ClassHallForm w(r);
    log.clear();
    serverQueue(members({{"200005", "x"}}));
    emit session->signal_sendCurrentOnWheatFromSer(kRoom, true, "200005");
    EXPECT_EQ(list(w)->count(), 0);
    EXPECT_TRUE(log.lines().empty());

    // Opened: they count; closed again: no more.
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, kLecturer);
    serverQueue(members({{"200005", "x"}}));
    emit session->signal_sendCurrentOnWheatFromSer(kRoom, true, "200005");
    EXPECT_EQ(list(w)->count(), 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PlayOnWheatStream 200005"});
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, false, kLecturer);
    log.clear();
    serverQueue(members({{"200006", "y"}}));
    emit session->signal_sendCurrentOnWheatFromSer(kRoom, true, "200006");
    EXPECT_EQ(list(w)->count(), 0);
    EXPECT_TRUE(log.lines().empty());
}

// ---------------------------------------------------------------------------
// Volume popups

TEST_F(ClassHallMicTest, VolumePopupsSitAtTheBottomLeftAndGrowUpwards)
{
    auto w = lecturerWindow();
    auto *speaker = w->findChild<mySoundsContrl *>(QStringLiteral("speakerSoundsContrl"));
    auto *mic = w->findChild<mySoundsContrl *>(QStringLiteral("micSoundsContrl"));
    ASSERT_TRUE(speaker && mic);
    // mode() 1 is the speaker popup and 0 the microphone popup; the mute test uses mode() == 0 to
    // tell them apart.
    EXPECT_EQ(speaker->mode(), 1);
    EXPECT_EQ(mic->mode(), 0);
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        // Both popups are 30 px wide, at x 9 and x 50, with their bottom edge 9 px above the
        // window's bottom, so a change in height moves only the top edge.
        EXPECT_EQ(speaker->geometry(), QRect(9, w->height() - speaker->height() - 9, 30, speaker->height()));
        EXPECT_EQ(mic->geometry(), QRect(50, w->height() - mic->height() - 9, 30, mic->height()));
    };
    check("built");
    w->resize(1200, 800);
    check("resized");
    QEvent enter(QEvent::Enter);
    // Enter grows the mic popup to 128 px and Leave shrinks it to 18 px; check() shows the bottom
    // edge stays put each time.
    QCoreApplication::sendEvent(mic, &enter);
    EXPECT_EQ(mic->height(), 128);
    check("opened");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(mic, &leave);
    EXPECT_EQ(mic->height(), 18);
    check("closed");
    EXPECT_TRUE(mic->styleSheet().contains(
        QStringLiteral(":/ClassHallBottom/Resources/ClassHall/ClassHallBottom/Classroom_Microphone_mute_hover.png")));
    EXPECT_TRUE(speaker->styleSheet().contains(QStringLiteral("Classroom_Speaker_disable.png")));
}

TEST_F(ClassHallMicTest, MuteAndUnmuteTable)
{
    // The window sets both volumes to 100 and shows them with their mute states.
    {
        // The mic starts muted in the services; the window still sets both volumes to 100, and the
        // flag is reset so later windows start unmuted.
        services.volumes.micMuted = true;
        auto w = lecturerWindow();
        EXPECT_EQ(log.linesOf("setMicVolume"), std::vector<std::string>{"setMicVolume 100"});
        EXPECT_EQ(log.linesOf("setSpeakerVolume"), std::vector<std::string>{"setSpeakerVolume 100"});
        EXPECT_TRUE(w->findChild<mySoundsContrl *>(QStringLiteral("micSoundsContrl"))->isMuted());
        EXPECT_FALSE(w->findChild<mySoundsContrl *>(QStringLiteral("speakerSoundsContrl"))->isMuted());
        services.volumes.micMuted = false;
    }
    struct Case {
        const char *popup;
        int before;      // the device's value before the first click
        bool muteFirst;  // mute, then unmute; else unmute only (never muted)
        std::vector<std::string> calls;
    };
    // Muting sets the volume to 0 and then the mute flag; unmuting sets back the saved value, or
    // 100 when the saved value was 0, then clears the flag. Example: before 60 gives 0, true, 60,
    // false.
    const Case cases[] = {
        {"micSoundsContrl", 60, true,
         {"setMicVolume 0", "setMicMuted true", "setMicVolume 60", "setMicMuted false"}},
        {"micSoundsContrl", 33, true,
         {"setMicVolume 0", "setMicMuted true", "setMicVolume 33", "setMicMuted false"}},
        {"micSoundsContrl", 0, true, {"setMicVolume 0", "setMicMuted true", "setMicVolume 100", "setMicMuted false"}},
        {"micSoundsContrl", 40, false, {"setMicVolume 100", "setMicMuted false"}},
        {"speakerSoundsContrl", 70, true,
         {"AudioOutput::setVolume 0", "AudioOutput::setMuted true", "AudioOutput::setVolume 70",
          "AudioOutput::setMuted false"}},
        {"speakerSoundsContrl", 0, true,
         {"AudioOutput::setVolume 0", "AudioOutput::setMuted true", "AudioOutput::setVolume 100",
          "AudioOutput::setMuted false"}},
        {"speakerSoundsContrl", 30, false, {"AudioOutput::setVolume 100", "AudioOutput::setMuted false"}},
    };
    for (const Case &c : cases) {
        std::ostringstream at;
        at << c.popup << " before " << c.before << (c.muteFirst ? " mute, unmute" : " unmute");
        SCOPED_TRACE(at.str());
        auto w = lecturerWindow();
        auto *popup = w->findChild<mySoundsContrl *>(QLatin1String(c.popup));
        ASSERT_NE(popup, nullptr);
        const bool micPopup = popup->mode() == 0;
        if (micPopup)
            services.volumes.micAsSet = c.before;
        else
            services.volumes.speaker = c.before;
        log.clear();
        QCheckBox *box = popup->findChild<QCheckBox *>(QStringLiteral("checkBox"));
        if (c.muteFirst) {
            box->click();
            EXPECT_TRUE(popup->isMuted());
            EXPECT_EQ(popup->volume(), 0);
        } else {
            // setChecked puts the box in the muted position without the click that would save a
            // value, so the unmute click below falls back to 100.
            box->setChecked(true);
        }
        box->click();
        EXPECT_FALSE(popup->isMuted());
        EXPECT_EQ(log.lines(), c.calls);
        // What the slider shows is what was set (its scale ends at 99).
        EXPECT_EQ(popup->volume(), qMin(micPopup ? services.volumes.micAsSet : services.volumes.speaker, 99));
        // Mute clicks must go to the device setters, never through the popup's own "popup." slider
        // controls.
        for (const std::string &l : log.lines())
            EXPECT_TRUE(l.find("popup.") == std::string::npos);
    }
}

TEST_F(ClassHallMicTest, SliderMovesGoToThePopupsControls)
{
    auto w = lecturerWindow();
    log.clear();
    auto *mic = w->findChild<mySoundsContrl *>(QStringLiteral("micSoundsContrl"));
    // A slider move sets the volume and unmutes through the popup's controls; the speaker also
    // sets the play volume to the same value.
    mic->slot_setValue(40);
    auto *speaker = w->findChild<mySoundsContrl *>(QStringLiteral("speakerSoundsContrl"));
    speaker->slot_setValue(55);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"popup.setMicVolume 40", "popup.setMicMuted false",
                                                     "popup.setSpeakerVolume 55", "popup.setSpeakerMuted false",
                                                     "popup.setPlayVolume 55"}));
    // A mute now saves what the slider set, on the setter's scale.
    log.clear();
    // After the slider set 40, a mute and an unmute bring back 40, not the value the device held
    // before the move.
    mic->findChild<QCheckBox *>(QStringLiteral("checkBox"))->click();
    mic->findChild<QCheckBox *>(QStringLiteral("checkBox"))->click();
    EXPECT_EQ(log.linesOf("setMicVolume"), (std::vector<std::string>{"setMicVolume 0", "setMicVolume 40"}));
}

} // namespace
