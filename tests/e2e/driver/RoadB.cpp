// Road B: the program is "student"; "teacher" and "student2" are peers. The
// program enters before the start, watches the teacher's video, chats, sends
// a flower, raises its hand, is called on the microphone and leaves after the
// end. The "kick" variant ends with the teacher removing the program; the
// "hostile" one has "student2" send controls it may not send and broken
// messages.

#include "Road.h"
#include "RoadParts.h"

#include "support/E2EShots.h"

#include "Agreement.pb.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/myTreeItem.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "Form/LessonChatHtml.h"
#include "Form/MainForm.h"
#include "Form/MicSequenceItem.h"
#include "IMtool/module/IMLoginInformation.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/StreamHub.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_varorudez::RoomEvent;

namespace {

// Colour the teacher's fake stream is published in; step 3 and the hostile step compare the centre
// of the student view against it with nearColour.
const QColor kTeacherColour(240, 140, 20);

// Every variant first runs the three entry steps, which end with a running lesson that shows the
// teacher's video, then runs one ending chosen by the variant string.
class RoadB : public Road
{
public:
    // The variant string is only read in steps(): "kick", "hostile" and "nomic" pick their own
    // ending, and any other value runs the main steps.
    RoadB(const QString &variant, LoginForm *loginWindow)
        : Road(loginWindow)
        , m_variant(variant)
    {
    }

protected:
    void steps() override;

private:
    // The program's IM account for "student"; room events, the teacher's heard messages and the
    // on-mic stream name are all keyed by it.
    std::string me() const { return world().account(QStringLiteral("student")).imAccount(); }
    std::string teacherId() const { return peerA->id(); }
    // Built from the class id, so class 42 gives "release-42"; the teacher publishes under this
    // name and step 3 waits for the kit event "play 0 release-42".
    std::string stream() const { return "release-" + std::to_string(world().classId()); }
    // Name the program publishes under once called to the microphone; the nomic and hostile steps
    // check that StreamHub has no stream of this name.
    std::string onMicStream() const { return "release-onwheat-" + me(); }
    // The teacher's video in the lesson window's student view.
    QColor shownColour() const
    {
        // Returns a default QColor when the view is missing or hidden, so a colour check made
        // before the video shows does not match.
        QWidget *view = child<QWidget>(lesson(), "widget_student");
        if (!view || !view->isVisible())
            return QColor();
        // Samples only the centre pixel of a grab, so a 640x360 view is read at (320, 180).
        const QImage shot = view->grab().toImage();
        return QColor(shot.pixel(shot.width() / 2, shot.height() / 2));
    }
    void entrySteps();
    void mainSteps();
    void kickStep();
    void hostileStep();
    void noMicrophoneStep();

    QString m_variant;
};

// A visible message box of the program with this text, or null.
BaseTipWidget *shownBox(const QString &text)
{
    // Scans all top-level widgets, skipping anything that is not a visible BaseTipWidget, and
    // returns the first whose label_msg text matches exactly.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<BaseTipWidget *>(w);
        if (!box || !box->isVisible())
            continue;
        auto *label = box->findChild<QLabel *>(QStringLiteral("label_msg"));
        if (label && label->text() == text)
            return box;
    }
    return nullptr;
}

// The peers are made before the entry steps because step 1 puts them into the room before the
// program enters, so they can hear its member-enter message.
void RoadB::steps()
{
    peerA = std::make_unique<E2EPeer>(world().account(QStringLiteral("teacher")));
    peerB = std::make_unique<E2EPeer>(world().account(QStringLiteral("student2")));
    entrySteps();
    // An unknown variant falls through to the main steps.
    if (m_variant == QLatin1String("kick"))
        kickStep();
    else if (m_variant == QLatin1String("hostile"))
        hostileStep();
    else if (m_variant == QLatin1String("nomic"))
        noMicrophoneStep();
    else
        mainSteps();
}

void RoadB::entrySteps()
{
    // Sign-in and class list: peers enter and the teacher signs in, then the program signs in as a
    // student and must show the class only under the learning group.
    step(QStringLiteral("1"), [&] {
        QString why;
        // One why string serves both peers; && stops at the first peer that fails, so why holds
        // that peer's reason.
        ROAD_CHECK(peerA->enterRoom(&why) && peerB->enterRoom(&why), why);
        ROAD_CHECK(peerA->signIn(&why), why);
        // signIn reports success with an empty string.
        why = signIn(QStringLiteral("student"));
        ROAD_CHECK(why.isEmpty(), why);
        MainForm *main = mainWindow();
        ROAD_CHECK(!main->teachingClassGroup(), "a student has a \"我的授课\" group");
        myTreeItem *learning = main->learningClassGroup();
        ROAD_CHECK(learning, "no \"我的课程\" group");
        bool listed = false;
        // ORs over every item in the learning group, so one item with the class id is enough and
        // duplicates are harmless.
        for (ClassItem *item : learning->body()->findChildren<ClassItem *>())
            listed = listed || item->classroom().ClassID == world().classId();
        ROAD_CHECK(listed, "\"我的课程\" does not show the class");
        // until polls the condition, so the IM login may finish after the main window appears.
        ROAD_CHECK(until([] { return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn; }),
                   "the IM status does not become 3");
        return QString();
    });

    step(QStringLiteral("2"), [&] {
        // Clearing first makes sent() see only requests caused by opening the lesson.
        server().clearReceived();
        QString why = openLesson();
        ROAD_CHECK(why.isEmpty(), why);
        DevServer::Received r;
        ROAD_CHECK(sent("AccessLessonRequest"), "no class-access request");
        ROAD_CHECK(sent("EnterLessonV2Request", &r), "no enter request");
        // handle_status 1 marks an entry; the leave in step 8 and after the kick must send 0.
        ROAD_CHECK(static_cast<const EnterLessonV2Request &>(*r.message).handle_status() == 1, "the enter handle is not 1");
        ROAD_CHECK(lesson()->lessonState() == ClassHallForm::LessonState::NotStarted, "the lesson runs before the start");
        ROAD_CHECK(!child<QWidget>(lesson(), "toolClassing")->isVisible(), "a student sees the start button");
        // The teacher's room must report notification 301 naming the program's account.
        ROAD_CHECK(peerA->room().waitForNotification(301, me()),
                   "the teacher did not get 301 for the program");
        // Counts only a member-enter event with on set for the program's own account.
        auto entered = [&](const RoomEvent &e) { return e.kind == RoomEvent::MembEnter && e.on && e.userId == me(); };
        ROAD_CHECK(peerA->heardEvent(me(), entered) && peerB->heardEvent(me(), entered),
                   "the peers did not get the member-enter message");
        return QString();
    });

    step(QStringLiteral("3"), [&] {
        // The teacher both tells the server the lesson started and says "2" in the room; the
        // program's lesson state must become Running from this.
        peerA->send(lessonStart(peerA->account(), world().classId(), 1));
        peerA->say(proto::startLesson("2"));
        ROAD_CHECK(until([&] { return lesson()->lessonState() == ClassHallForm::LessonState::Running; }),
                   "the teacher's \"2\" does not start the lesson");
        QString why;
        // The stream is published before function(2, true) is said, so the program finds the
        // stream when told to play it; the check then goes from kit event to actual pixels.
        ROAD_CHECK(peerA->publish(stream(), kTeacherColour, &why), why);
        peerA->say(proto::function(2, true));
        ROAD_CHECK(until([&] { return world().kit().events().has("play 0 " + stream()); }),
                   "the program does not play the teacher's stream");
        ROAD_CHECK(until([&] { return nearColour(shownColour(), kTeacherColour); }),
                   QStringLiteral("the student view shows %1, not the teacher's %2")
                       .arg(colourText(shownColour()), colourText(kTeacherColour)));
        return QString();
    });
}

void RoadB::mainSteps()
{
    step(QStringLiteral("4"), [&] {
        // Markup-like text and an ampersand check that the chat sends plain text unchanged rather
        // than HTML.
        const QString text = QStringLiteral("老师好 <u>1+1</u> & 2");
        auto *input = child<QTextEdit>(lesson(), "textEdit_information");
        input->setFocus();
        input->setPlainText(text);
        QTest::mouseClick(child<QPushButton>(lesson(), "pushButton_send"), Qt::LeftButton);
        ROAD_CHECK(peerA->heardText(me(), text.toStdString()), "the text did not reach the teacher byte for byte");
        peerA->say(proto::text("请看黑板"));
        ROAD_CHECK(until([&] { return chatText().contains(QStringLiteral("请看黑板")); }), "the teacher's text is not shown");
        const QString chat = chatText();
        // lastIndexOf searches backwards from the last teacher text, so the nickname must appear
        // before that text in the chat.
        ROAD_CHECK(chat.lastIndexOf(peerA->account().nickname, chat.lastIndexOf(QStringLiteral("请看黑板"))) >= 0,
                   "the teacher's text is not under the teacher's name");

        auto *flower = child<QPushButton>(lesson(), "pushButton_flower");
        ROAD_CHECK(flower->isEnabled(), "the flower button is off");
        // Timed from just before the click; after the button re-enables, at least 4500 ms must
        // have passed.
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(flower, Qt::LeftButton);
        ROAD_CHECK(!flower->isEnabled(), "the flower button stays on after a flower");
        ROAD_CHECK(peerA->heard(me(), proto::flower()), "the teacher got no flower");
        peerB->say(proto::flower());
        // The expected line comes from the same HTML builder the chat uses, reduced to plain text
        // and trimmed, so the wording is not repeated here.
        const QString line = QTextDocumentFragment::fromHtml(LessonChat::flowerLine(peerB->account().nickname))
                                 .toPlainText()
                                 .trimmed();
        ROAD_CHECK(until([&] { return chatText().contains(line); }), "student2's flower is not shown");
        ROAD_CHECK(until([&] { return flower->isEnabled(); }), "the flower button does not come back");
        ROAD_CHECK(clock.elapsed() >= 4500, QStringLiteral("the flower button came back after %1 ms").arg(clock.elapsed()));
        return QString();
    });

    step(QStringLiteral("5"), [&] {
        auto *hand = child<QToolButton>(lesson(), "toolButton_HandStatus");
        // micStatus(1) from the teacher opens hands-up; until then the hand button is disabled or
        // hidden.
        peerA->say(proto::micStatus(1));
        ROAD_CHECK(until([&] { return hand->isEnabled() && hand->isVisible(); }), "hands-up does not open");
        // Cleared so the request found below is the one the click caused.
        server().clearReceived();
        QTest::mouseClick(hand, Qt::LeftButton);
        DevServer::Received r;
        ROAD_CHECK(sent("ClassStudentOnWheatRequest", &r), "no hands-up request");
        const auto &raise = static_cast<const ClassStudentOnWheatRequest &>(*r.message);
        // The request must carry the student's user id, the teacher's user id and the class id.
        ROAD_CHECK(raise.userid() == world().account(QStringLiteral("student")).userId
                       && raise.teacherid() == peerA->account().userId && raise.classid() == world().classId(),
                   "the hands-up request names others");
        ROAD_CHECK(!hand->isEnabled(), "the hand button stays on");
        e2eShot(QStringLiteral("lesson-student"), lesson());
        return QString();
    });

    step(QStringLiteral("6"), [&] {
        server().clearReceived();
        // Calling the program by account and nickname must make it publish its on-mic stream, tell
        // the server and tell the teacher with a success Msg_type 10.
        peerA->say(proto::handsMicStatus(1, me(), "小李"));
        ROAD_CHECK(until([&] { return zegoavkit::StreamHub::shared()->find(onMicStream()) != nullptr; }),
                   "the program does not publish its microphone stream");
        QString why;
        ROAD_CHECK(peerA->play(onMicStream(), &why), why);
        ROAD_CHECK(until([&] { return peerA->kitEvents().has("play 0 " + onMicStream()); }),
                   "the teacher cannot play the program's stream");
        DevServer::Received r;
        ROAD_CHECK(sent("ClassStudentOnWheatSuccessRequest", &r), "no on-mic success at the server");
        ROAD_CHECK(static_cast<const ClassStudentOnWheatSuccessRequest &>(*r.message).userid()
                       == world().account(QStringLiteral("student")).userId,
                   "the success names another");
        ROAD_CHECK(peerA->heard(me(), proto::handsMicSuccStatus(1, me())), "the teacher got no Msg_type 10");
        return QString();
    });

    step(QStringLiteral("7"), [&] {
        // The teacher stops playing and publishing before saying "3", so the later check that main
        // playback stopped depends on the program's reaction to the lesson end.
        peerA->stopPlay(onMicStream());
        peerA->stopPublish();
        peerA->say(proto::startLesson("3"));
        ROAD_CHECK(until([&] { return lesson()->lessonState() == ClassHallForm::LessonState::Over; }),
                   "the teacher's \"3\" does not end the lesson");
        ROAD_CHECK(until([] { return !CZegoSDKInterface::GetInstance()->IsMainPlaying(); }),
                   "the teacher's stream still plays");
        return QString();
    });

    step(QStringLiteral("8"), [&] {
        server().clearReceived();
        // Closing must send the leave request with handle 0, close only the lesson window and give
        // the teacher notification 302.
        QTest::mouseClick(child<QPushButton>(lesson(), "pushButton_close"), Qt::LeftButton);
        DevServer::Received r;
        ROAD_CHECK(sent("EnterLessonV2Request", &r), "no leave request");
        ROAD_CHECK(static_cast<const EnterLessonV2Request &>(*r.message).handle_status() == 0, "the leave handle is not 0");
        ROAD_CHECK(until([&] { return m_lesson.isNull(); }), "the lesson window stays");
        ROAD_CHECK(mainWindow() && mainWindow()->isVisible(), "the main window went too");
        ROAD_CHECK(peerA->room().waitForNotification(302, me()), "the teacher did not get 302");
        return QString();
    });
}

// The sound server has no microphone: called to the mic, the student is
// told and the teacher hears the failure; nothing is published.
void RoadB::noMicrophoneStep()
{
    // Runs the hands-up flow of step 5, then calls the program to the mic; with no microphone it
    // must show a notice, report failure 0 to the teacher and publish nothing.
    step(QStringLiteral("nomic"), [&] {
        auto *hand = child<QToolButton>(lesson(), "toolButton_HandStatus");
        peerA->say(proto::micStatus(1));
        ROAD_CHECK(until([&] { return hand->isEnabled() && hand->isVisible(); }), "hands-up does not open");
        QTest::mouseClick(hand, Qt::LeftButton);
        ROAD_CHECK(sent("ClassStudentOnWheatRequest"), "no hands-up request");
        peerA->say(proto::handsMicStatus(1, me(), "小李"));
        const QString text = QStringLiteral("未检测到您的设备，请检查您的设备!");
        ROAD_CHECK(until([&] { return shownBox(text) != nullptr; }), QStringLiteral("no \"%1\"").arg(text));
        ROAD_CHECK(peerA->heard(me(), proto::handsMicSuccStatus(0, me())), "the teacher got no failed Msg_type 10");
        // Waits up to 500 ms for a success message to the teacher and expects none.
        ROAD_CHECK(!peerA->heard(me(), proto::handsMicSuccStatus(1, me()), 500), "the teacher got a success");
        ROAD_CHECK(!zegoavkit::StreamHub::shared()->find(onMicStream()), "the program publishes a stream without sound");
        // A zero wait checks only what the server already received.
        ROAD_CHECK(!server().waitFor("ClassStudentOnWheatSuccessRequest", 0), "an on-mic success reached the server");
        // Dismisses the notice with its ok button so no box is left open.
        QTest::mouseClick(shownBox(text)->findChild<QPushButton *>(QStringLiteral("pushButton_ok")), Qt::LeftButton);
        return QString();
    });
}

void RoadB::kickStep()
{
    step(QStringLiteral("kick"), [&] {
        server().clearReceived();
        // The teacher's room removes the program's account from the chatroom.
        peerA->room().kick(world().roomId(), me());
        BaseTipWidget *box = nullptr;
        // box is assigned inside the lambda so the found notice can be clicked after the wait.
        ROAD_CHECK(until([&] { return (box = shownBox(QStringLiteral("您已被管理员踢出教室！"))) != nullptr; }),
                   "no removal notice");
        // The lesson window must survive while the notice is shown; it may close only after the
        // cancel click.
        ROAD_CHECK(lesson(), "the lesson window went before the notice was dismissed");
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("pushButton_cancel")), Qt::LeftButton);
        ROAD_CHECK(until([&] { return m_lesson.isNull(); }), "the lesson window stays after the notice");
        DevServer::Received r;
        ROAD_CHECK(sent("EnterLessonV2Request", &r), "no leave request after the kick");
        ROAD_CHECK(static_cast<const EnterLessonV2Request &>(*r.message).handle_status() == 0, "the leave handle is not 0");
        ROAD_CHECK(mainWindow() && mainWindow()->isVisible(), "the main window went too");
        return QString();
    });
}

void RoadB::hostileStep()
{
    step(QStringLiteral("hostile"), [&] {
        // Controls only the lecturer may send, from a student.
        peerB->say(proto::startLesson("3"));
        // Each of these forged controls has a check below: "3" must not end the lesson, this must
        // not change the video, "7" must not mute the chat, and Msg_type 8 must not call the
        // program.
        peerB->say(proto::function(1, true));
        peerB->say(proto::allMute("7"));
        peerB->say(proto::handsMicStatus(1, me(), "小李"));
        // student2's text comes after the forgeries, so once it shows, the earlier messages from
        // the same sender count as handled.
        peerB->say(proto::text("marker-1"));
        ROAD_CHECK(until([&] { return chatText().contains(QStringLiteral("marker-1")); }), "student2's text is not shown");
        ROAD_CHECK(lesson()->lessonState() == ClassHallForm::LessonState::Running, "a student's \"3\" ended the lesson");
        ROAD_CHECK(child<QWidget>(lesson(), "textEdit_information")->isEnabled()
                       && child<QWidget>(lesson(), "pushButton_send")->isEnabled(),
                   "a student's \"7\" muted the room");
        ROAD_CHECK(nearColour(shownColour(), kTeacherColour), "a student's \"4\" changed the teacher's video");
        ROAD_CHECK(!zegoavkit::StreamHub::shared()->find(onMicStream()), "a student's Msg_type 8 put the program on");
        // Scans every kit event line for "onwheat", so no publish of an on-mic stream may have
        // been attempted at all.
        for (const std::string &line : world().kit().events().lines())
            ROAD_CHECK(line.find("onwheat") == std::string::npos, "the program published on a student's word");

        // A member announces only himself (Msg_type 10 and 11): student2
        // speaks for the student the teacher called and for the program.
        const std::string called = "100009";
        // The teacher's raise-hand queue; its first row is the student the teacher calls.
        auto *queue = child<QListWidget>(lesson(), "listWidget_raiseHandList");
        // Maps a queue index to its MicSequenceItem widget, or null when the row has no such
        // widget.
        auto row = [&](int i) { return qobject_cast<MicSequenceItem *>(queue->itemWidget(queue->item(i))); };
        nim_chatroom::ChatRoomMemberInfo first, second;
        first.account_id = called;
        first.nick = "小王";
        second.account_id = me();
        second.nick = "小李";
        peerA->say(proto::micStatus(1));
        peerA->say(proto::micList({first, second}));
        peerA->say(proto::handsMicStatus(1, called, "小王"));
        // Waits for both queue rows and for the first to show as connecting, the state student2's
        // forgeries must not change.
        ROAD_CHECK(until([&] { return queue->count() == 2 && row(0) && row(0)->isConnecting(); }),
                   "the teacher's queue with the called student is not shown");
        // Saved so the row's text after the forgeries can be compared with it.
        const QString connecting = row(0)->shownText();
        // student2 claims mic success for the called student and sends Msg_type 11 enter messages
        // for that student and the program; marker-3 then marks them as handled.
        peerB->say(proto::handsMicSuccStatus(1, called));
        peerB->say(proto::membEnter(0, called, "小王"));
        peerB->say(proto::membEnter(0, me(), "小李"));
        peerB->say(proto::text("marker-3"));
        ROAD_CHECK(until([&] { return chatText().contains(QStringLiteral("marker-3")); }), "student2's text is not shown");
        ROAD_CHECK(queue->count() == 2, "student2's Msg_type 11 took others' rows out of the queue");
        ROAD_CHECK(row(0)->isConnecting() && row(0)->shownText() == connecting,
                   "student2's Msg_type 10 put the called student on the mic");

        // Broken messages are dropped; the next good one shows.
        const int custom = nim_chatroom::kNIMChatRoomMsgTypeCustom;
        // Broken payloads: a bare number, 10000-deep arrays, 10000-deep nested objects and a
        // non-numeric Msg_type.
        peerB->sayRaw(custom, "9");
        peerB->sayRaw(custom, std::string(10000, '[') + std::string(10000, ']'));
        std::string nested;
        // Builds {"a":{"a":...1}}} with 10000 levels of nesting.
        for (int i = 0; i < 10000; ++i)
            nested += "{\"a\":";
        nested += "1" + std::string(10000, '}');
        peerB->sayRaw(custom, nested);
        peerB->sayRaw(custom, "{\"Msg_type\":\"abc\"}");
        // The teacher's marker-2 must still show, so message handling goes on after the broken
        // messages.
        peerA->say(proto::text("marker-2"));
        ROAD_CHECK(until([&] { return chatText().contains(QStringLiteral("marker-2")); }),
                   "the good message after the broken ones is not shown");
        ROAD_CHECK(lesson()->lessonState() == ClassHallForm::LessonState::Running, "a broken message ended the lesson");

        // The teacher's own "3" must still end the lesson, unlike student2's.
        peerA->say(proto::startLesson("3"));
        ROAD_CHECK(until([&] { return lesson()->lessonState() == ClassHallForm::LessonState::Over; }),
                   "the teacher's \"3\" does not end the lesson");
        return QString();
    });
}

} // namespace

// Factory that hands out the road as its Road base; the variant and login window pass through
// unchanged.
std::unique_ptr<Road> makeRoadB(const QString &variant, LoginForm *loginWindow)
{
    return std::make_unique<RoadB>(variant, loginWindow);
}
