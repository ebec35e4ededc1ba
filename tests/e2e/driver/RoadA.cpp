// Road A: the program is the class's teacher; "student" and "student2" are
// peers. Login, entry, start, camera, chat, hands-up, on-mic, a kick, the end
// and the leave, then a second entry. The "drop" variant loses the account
// service's connection after the chat; the "down" one loses the service.

#include "Road.h"
#include "RoadParts.h"

#include "support/E2EShots.h"
#include "support/LoopbackHttpServer.h"

#include "Agreement.pb.h"
#include "ClassroomDialog/PersonnelOperatForm.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/MemberListItemModel.h"
#include "CustomControls/myTreeItem.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "Form/LessonChatHtml.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "IMtool/module/IMLoginInformation.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/camera/fake/FakeCameraBackend.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/StreamHub.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_varorudez::RoomEvent;

namespace {

// The program signs in as "teacher" and the steps drive its windows while the two student peers
// check what reaches them in the room.
class RoadA : public Road
{
public:
    // The variant picks the ending: "down" stops after step 1 with downStep, "drop" after step 6
    // with dropStep, any other value runs the steps through 10 with the kick.
    RoadA(const QString &variant, LoginForm *loginWindow)
        : Road(loginWindow)
        , m_variant(variant)
    {
    }

protected:
    void steps() override;

private:
    void kickStep();
    void dropStep();
    void downStep();
    // The member list's row of an account, invalid when there is none.
    QModelIndex memberRow(const std::string &account) const;
    QString m_variant;
    // Set once student2 has been kicked, so allHeard stops requiring student2 to hear later room
    // messages.
    bool m_studentTwoGone = false;

    // The program's IM account, the one every room message from the program is expected under.
    std::string me() const { return world().account(QStringLiteral("teacher")).imAccount(); }
    // The lecturer's stream name, the class id appended to "release-"; class 42 would give
    // "release-42".
    std::string stream() const { return "release-" + std::to_string(world().classId()); }
    std::string onMicStream() const { return "release-onwheat-" + peerA->id(); }
    // Empty when both peers heard payload p from the program; after the kick only student is
    // asked.
    QString allHeard(const nim_varorudez::RoomPayload &p, const char *what)
    {
        ROAD_CHECK(peerA->heard(me(), p), QStringLiteral("student did not get %1").arg(QLatin1String(what)));
        ROAD_CHECK(m_studentTwoGone || peerB->heard(me(), p),
                   QStringLiteral("student2 did not get %1").arg(QLatin1String(what)));
        return QString();
    }
    QString rowMenu(const char *button);
    // The hands-up queue; null while there is no lesson window.
    QListWidget *queue() const { return child<QListWidget>(lesson(), "listWidget_raiseHandList"); }
};

// Runs a function when a lesson window is first shown.
class ShowWatch : public QObject
{
public:
    // The filter is installed on the whole application here and removed in the destructor, so it
    // watches only while the object lives within its step.
    explicit ShowWatch(std::function<void()> onShow)
        : m_onShow(std::move(onShow))
    {
        qApp->installEventFilter(this);
    }
    ~ShowWatch() override { qApp->removeEventFilter(this); }

protected:
    // Fires on the first Show of any ClassHallForm, then clears the callback so later shows do
    // nothing; returning false lets the event go on to the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_onShow && qobject_cast<ClassHallForm *>(watched)) {
            m_onShow();
            m_onShow = nullptr;
        }
        return false;
    }

private:
    std::function<void()> m_onShow;
};

// Right-clicks the queue's first row, finds a visible top-level "MicListDo" popup and clicks the
// named button in it; with several visible popups the last one found is used.
QString RoadA::rowMenu(const char *button)
{
    QListWidget *l = queue();
    ROAD_CHECK(l && l->count() > 0, "the queue has no row");
    ClassHallForm *w = lesson();
    // The row centre is mapped into the lesson window's coordinates because the press and release
    // go to that window's QWindow.
    const QPoint at = l->viewport()->mapTo(w, l->visualItemRect(l->item(0)).center());
    QTest::mousePress(w->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(w->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QWidget *popup = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("MicListDo") && t->isVisible())
            popup = t;
    ROAD_CHECK(popup, "the queue row's menu does not open");
    auto *b = child<QPushButton>(popup, button);
    ROAD_CHECK(b, "the queue row's menu lacks its button");
    QTest::mouseClick(b, Qt::LeftButton);
    return QString();
}

void RoadA::steps()
{
    // The peers are made before any step, so each step can use them.
    peerA = std::make_unique<E2EPeer>(world().account(QStringLiteral("student")));
    peerB = std::make_unique<E2EPeer>(world().account(QStringLiteral("student2")));

    step(QStringLiteral("1"), [&] {
        QString why;
        // Both peers enter the room before the program signs in, so they are there to receive the
        // program's entry notices in step 2.
        ROAD_CHECK(peerA->enterRoom(&why) && peerB->enterRoom(&why), why);
        // Cleared so the IM call checks below see only calls made after this sign-in.
        nim::NimScript::clearCalls();
        why = signIn(QStringLiteral("teacher"));
        ROAD_CHECK(why.isEmpty(), why);
        MainForm *main = mainWindow();
        myTreeItem *teaching = main->teachingClassGroup();
        ROAD_CHECK(teaching, "no \"我的授课\" group");
        bool listed = false;
        // The class must be among the items in the teaching group's body.
        for (ClassItem *item : teaching->body()->findChildren<ClassItem *>())
            listed = listed || item->classroom().ClassID == world().classId();
        ROAD_CHECK(listed, "\"我的授课\" does not show the class");
        // The message shows the status at the moment the check ran out.
        ROAD_CHECK(until([] { return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn; }),
                   QStringLiteral("the IM status stays %1").arg(IMLoginInformation::instance()->status()));
        ROAD_CHECK(nim::NimScript::programAccount() == me(), "the program signed in at the IM service as another");
        ROAD_CHECK(nim::NimScript::waitForCall("nim_friend_get_list"),
                   "the friend list is not asked for");
        // Pictures come from the loopback fixture the account data names.
        LoopbackHttpServer &http = world().http();
        // Both pictures must be requested at least once from the loopback server.
        ROAD_CHECK(until([&] {
                       return http.requestCount(QStringLiteral("/head/teacher.png")) > 0
                              && http.requestCount(QStringLiteral("/class/3001.png")) > 0;
                   }),
                   "the own head image and the class icon are not fetched");
        shootMainWindow(main);
        return QString();
    });
    // The "down" variant ends after the sign-in.
    if (m_variant == QLatin1String("down")) {
        downStep();
        return;
    }

    step(QStringLiteral("2"), [&] {
        server().clearReceived();
        nim::NimScript::clearCalls();
        // The room is entered only once the window is there: when it first
        // shows, the IM service has seen no entry request yet.
        int enterCallsAtShow = -1;
        ShowWatch watch([&] {
            const std::vector<std::string> calls = nim::NimScript::callNames();
            enterCallsAtShow = int(std::count(calls.begin(), calls.end(), std::string("nim_chatroom_enter")));
        });
        QString why = openLesson();
        ROAD_CHECK(why.isEmpty(), why);
        DevServer::Received r;
        // sent() waits for each type on its own, so the order of the access and the enter request
        // is not checked.
        ROAD_CHECK(sent("AccessLessonRequest", &r), "no class-access request");
        ROAD_CHECK(static_cast<const AccessLessonRequest &>(*r.message).classid() == world().classId(),
                   "the access request names another class");
        ROAD_CHECK(sent("EnterLessonV2Request", &r), "no enter request");
        const auto &enter = static_cast<const EnterLessonV2Request &>(*r.message);
        // The enter request carries handle 1 here; the leave in step 10 carries 0.
        ROAD_CHECK(enter.handle_status() == 1 && enter.classid() == world().classId(),
                   QStringLiteral("the enter request has handle %1").arg(enter.handle_status()));
        ClassHallForm *w = lesson();
        ROAD_CHECK(child<QWidget>(w, "widget_teacher")->isVisible() && child<QWidget>(w, "toolClassing")->isVisible(),
                   "the lecturer's view does not show");
        ROAD_CHECK(!child<QWidget>(w, "toolButton_HandStatus")->isVisible(), "the lecturer sees the hand button");
        // Waits until the room's present list holds the program's account.
        ROAD_CHECK(until([&] {
                       const auto present = nim_chatroom::ChatRoomScript::present(world().roomId());
                       return std::find(present.begin(), present.end(), me()) != present.end();
                   }),
                   "the program does not enter the room");
        ROAD_CHECK(enterCallsAtShow == 0, "the room was entered before the lesson window showed");
        // Each peer must get notification 301 naming the program and a member-enter event from it.
        ROAD_CHECK(peerA->room().waitForNotification(301, me()),
                   "student did not get 301 for the program");
        ROAD_CHECK(peerB->room().waitForNotification(301, me()),
                   "student2 did not get 301 for the program");
        auto entered = [&](const RoomEvent &e) { return e.kind == RoomEvent::MembEnter && e.on && e.userId == me(); };
        ROAD_CHECK(peerA->heardEvent(me(), entered) && peerB->heardEvent(me(), entered),
                   "the peers did not get the member-enter message");
        return QString();
    });

    step(QStringLiteral("3"), [&] {
        QString why;
        // Each peer signs in at the account service, sends its lesson access and entry and
        // announces itself in the room; the member tab must then count three, the program and both
        // peers.
        for (E2EPeer *p : {peerA.get(), peerB.get()}) {
            ROAD_CHECK(p->signIn(&why), why);
            p->send(lessonAccess(p->account(), world().classId()));
            p->send(lessonEntry(p->account(), world().classId(), 1));
            p->say(proto::membEnter(1, p->id(), p->account().nickname.toStdString()));
        }
        ROAD_CHECK(until([&] { return memberTabText() == QStringLiteral("成员(3)"); }),
                   QStringLiteral("the member tab shows \"%1\"").arg(memberTabText()));
        return QString();
    });

    step(QStringLiteral("4"), [&] {
        server().clearReceived();
        // Starting must send StartLessonRequest with status 1 and a heartbeat, tell the peers "2",
        // put the window in Running and show the end button.
        QTest::mouseClick(child<QToolButton>(lesson(), "toolClassing"), Qt::LeftButton);
        DevServer::Received r;
        ROAD_CHECK(sent("StartLessonRequest", &r), "no start request");
        ROAD_CHECK(static_cast<const StartLessonRequest &>(*r.message).status() == 1, "the start request's status is not 1");
        ROAD_CHECK(sent("HeartBeatRequest"), "no heartbeat at the start");
        QString why = allHeard(proto::startLesson("2"), "\"2\"");
        ROAD_CHECK(why.isEmpty(), why);
        ROAD_CHECK(until([&] { return lesson()->lessonState() == ClassHallForm::LessonState::Running; }),
                   "the lesson window does not run");
        ROAD_CHECK(child<QWidget>(lesson(), "toolClassOver")->isVisible(), "no end button");
        return QString();
    });

    step(QStringLiteral("5"), [&] {
        server().clearReceived();
        QTest::mouseClick(child<QToolButton>(lesson(), "toolButton_camera"), Qt::LeftButton);
        // The camera click must publish the lecturer's stream in the stream hub.
        ROAD_CHECK(until([&] { return zegoavkit::StreamHub::shared()->find(stream()) != nullptr; }),
                   "the camera's stream is not published");
        QString why = allHeard(proto::function(2, true), "the camera's \"5\"/\"true\"");
        ROAD_CHECK(why.isEmpty(), why);
        DevServer::Received r;
        ROAD_CHECK(sent("ClassFunctionFlagV2Request", &r), "the switches are not reported");
        // The check reads bit 0 of the reported switches as the camera's.
        ROAD_CHECK(static_cast<const ClassFunctionFlagV2Request &>(*r.message).classfuncstatus() & 1,
                   "the switch report has the camera off");
        // Each peer plays the lecturer's stream and checks its colours with cameraColoursIn.
        for (E2EPeer *p : {peerA.get(), peerB.get()}) {
            ROAD_CHECK(p->play(stream(), &why), why);
            why = cameraColoursIn(*p);
            ROAD_CHECK(why.isEmpty(), why);
        }
        // The lecturer sees the own camera in the teaching area.
        auto *teaching = child<QStackedWidget>(lesson(), "stackedWidget_teacher");
        ROAD_CHECK(teaching->currentWidget()->isAncestorOf(child<QWidget>(lesson(), "widget_ad")),
                   "the teaching area does not show the camera page");
        // Samples the preview's middle column at a quarter and at three quarters of its height:
        // red above and blue below, within nearColour's default margin.
        ROAD_CHECK(until([&] {
                       const QImage shot = child<QWidget>(lesson(), "widget_ad")->grab().toImage();
                       return !shot.isNull()
                              && nearColour(QColor(shot.pixel(shot.width() / 2, shot.height() / 4)), QColor(255, 0, 0))
                              && nearColour(QColor(shot.pixel(shot.width() / 2, shot.height() * 3 / 4)),
                                            QColor(0, 0, 255));
                   }),
                   "the lecturer's camera preview does not show the camera");
        return QString();
    });

    step(QStringLiteral("6"), [&] {
        // The text holds markup and an ampersand, so the checks show it is sent byte for byte and
        // shown as text, not as HTML.
        const QString text = QStringLiteral("同学们好 <i>a&b</i> 第一题");
        auto *input = child<QTextEdit>(lesson(), "textEdit_information");
        input->setFocus();
        input->setPlainText(text);
        QTest::mouseClick(child<QPushButton>(lesson(), "pushButton_send"), Qt::LeftButton);
        ROAD_CHECK(peerA->heardText(me(), text.toStdString()) && peerB->heardText(me(), text.toStdString()),
                   "the text did not reach the peers byte for byte");
        ROAD_CHECK(chatText().contains(text), "the own text is not shown");
        peerA->say(proto::text("<b>x</b>"));
        ROAD_CHECK(until([&] { return chatText().contains(QStringLiteral("<b>x</b>")); }),
                   "the peer's text is not shown literally");
        const QString chat = chatText();
        // The peer's nickname must appear before the last occurrence of its text, so the text sits
        // under the sender's name.
        const int at = chat.lastIndexOf(QStringLiteral("<b>x</b>"));
        ROAD_CHECK(chat.lastIndexOf(peerA->account().nickname, at) >= 0, "the peer's text is not under its name");
        peerA->say(proto::flower());
        // The expected line comes from the program's own LessonChat::flowerLine turned into
        // trimmed plain text, so the check follows that function's wording.
        const QString line = QTextDocumentFragment::fromHtml(LessonChat::flowerLine(peerA->account().nickname))
                                 .toPlainText()
                                 .trimmed();
        ROAD_CHECK(until([&] { return chatText().contains(line); }), "the peer's flower is not shown");
        ROAD_CHECK(!child<QWidget>(lesson(), "pushButton_flower")->isEnabled(), "the lecturer may send flowers");
        return QString();
    });
    // The "drop" variant ends after the chat.
    if (m_variant == QLatin1String("drop")) {
        dropStep();
        return;
    }

    step(QStringLiteral("7"), [&] {
        // Checking the mic box must send room message micStatus(1) to the peers.
        QTest::mouseClick(child<QCheckBox>(lesson(), "checkBox_MicStatus"), Qt::LeftButton);
        QString why = allHeard(proto::micStatus(1), "Msg_type 7");
        ROAD_CHECK(why.isEmpty(), why);
        // The student raises its hand to the teacher's user id; the queue header must then show
        // one entry.
        peerA->send(raiseHand(peerA->account(), world().classId(), world().account(QStringLiteral("teacher")).userId));
        auto *header = child<QCheckBox>(lesson(), "checkBox_raiseHandList");
        ROAD_CHECK(until([&] { return header->text() == QStringLiteral("正在排队:1/5"); }),
                   QStringLiteral("the queue header shows \"%1\"").arg(header->text()));
        // A queue event naming exactly one member, the student.
        auto listed = [&](const RoomEvent &e) {
            return e.kind == RoomEvent::MicList && e.members.size() == 1 && e.members.front().account_id == peerA->id();
        };
        ROAD_CHECK(peerA->heardEvent(me(), listed) && peerB->heardEvent(me(), listed),
                   "the peers did not get the queue naming the student");
        e2eShot(QStringLiteral("lesson-teacher"), lesson());
        return QString();
    });

    step(QStringLiteral("8"), [&] {
        server().clearReceived();
        // The row menu's "top" button calls the student to the microphone; both peers must hear
        // the on-status for it.
        QString why = rowMenu("pushButton_top");
        ROAD_CHECK(why.isEmpty(), why);
        auto called = [&](const RoomEvent &e) {
            return e.kind == RoomEvent::HandsMicStatus && e.on && e.userId == peerA->id();
        };
        ROAD_CHECK(peerA->heardEvent(me(), called) && peerB->heardEvent(me(), called), "no Msg_type 8 on");
        // The student publishes a green stream and reports success; the program must then play it,
        // seen in the kit's events as "play 0 <stream>".
        ROAD_CHECK(peerA->publish(onMicStream(), QColor(40, 200, 40), &why), why);
        peerA->say(proto::handsMicSuccStatus(1, peerA->id()));
        ROAD_CHECK(until([&] { return world().kit().events().has("play 0 " + onMicStream()); }),
                   "the program does not play the student's stream");
        // Some visible label in the queue must carry the on-microphone text.
        ROAD_CHECK(until([&] {
                       for (QLabel *label : queue()->findChildren<QLabel *>())
                           if (label->isVisible() && label->text().contains(QStringLiteral("连麦中")))
                               return true;
                       return false;
                   }),
                   "the queue row does not show the student on the microphone");
        // The "bottom" button takes the student off again: the student hears the off-status, the
        // account service gets OffWheatRequest naming the student's user id, and playing stops.
        why = rowMenu("pushButton_bottom");
        ROAD_CHECK(why.isEmpty(), why);
        auto off = [&](const RoomEvent &e) {
            return e.kind == RoomEvent::HandsMicStatus && !e.on && e.userId == peerA->id();
        };
        ROAD_CHECK(peerA->heardEvent(me(), off), "no Msg_type 8 off");
        DevServer::Received r;
        ROAD_CHECK(sent("OffWheatRequest", &r), "no off-mic request");
        ROAD_CHECK(static_cast<const OffWheatRequest &>(*r.message).offwheatstudentid() == peerA->account().userId,
                   "the off-mic request names another");
        ROAD_CHECK(until([] { return !CZegoSDKInterface::GetInstance()->IsOnWheatPlaying(); }),
                   "the student's stream still plays");
        peerA->stopPublish();
        return QString();
    });

    // The kick runs between the on-mic step and the end, so steps 9 and 10 run with student2 gone.
    kickStep();

    step(QStringLiteral("9"), [&] {
        server().clearReceived();
        // Ending must send StartLessonRequest with status 0 and a switch report of 0, tell the
        // peers "3" and stop their plays of the lecturer's stream.
        QTest::mouseClick(child<QToolButton>(lesson(), "toolClassOver"), Qt::LeftButton);
        DevServer::Received r;
        ROAD_CHECK(sent("StartLessonRequest", &r), "no end request");
        ROAD_CHECK(static_cast<const StartLessonRequest &>(*r.message).status() == 0, "the end request's status is not 0");
        ROAD_CHECK(sent("ClassFunctionFlagV2Request", &r), "no switch report at the end");
        ROAD_CHECK(static_cast<const ClassFunctionFlagV2Request &>(*r.message).classfuncstatus() == 0,
                   "the switch report is not 0");
        QString why = allHeard(proto::startLesson("3"), "\"3\"");
        ROAD_CHECK(why.isEmpty(), why);
        ROAD_CHECK(until([&] {
                       // Each peer's last play event for the stream must be "play 1 <stream>".
                       return peerA->kitEvents().lastPlay(stream()) == "play 1 " + stream()
                              && peerB->kitEvents().lastPlay(stream()) == "play 1 " + stream();
                   }),
                   QStringLiteral("the peers' plays do not end: %1")
                       .arg(QString::fromStdString(peerA->kitEvents().lastPlay(stream()))));
        ROAD_CHECK(lesson()->lessonState() == ClassHallForm::LessonState::Over, "the lesson is not over");
        return QString();
    });

    step(QStringLiteral("10"), [&] {
        server().clearReceived();
        // Closing must send a leave with handle 0, give student 302 and a member-leave event,
        // destroy the lesson window and keep the main window.
        QTest::mouseClick(child<QPushButton>(lesson(), "pushButton_close"), Qt::LeftButton);
        DevServer::Received r;
        ROAD_CHECK(sent("EnterLessonV2Request", &r), "no leave request");
        ROAD_CHECK(static_cast<const EnterLessonV2Request &>(*r.message).handle_status() == 0,
                   "the leave request's handle is not 0");
        ROAD_CHECK(peerA->room().waitForNotification(302, me()), "no 302 for the program");
        auto left = [&](const RoomEvent &e) { return e.kind == RoomEvent::MembEnter && !e.on && e.userId == me(); };
        ROAD_CHECK(peerA->heardEvent(me(), left), "no member-leave message");
        ROAD_CHECK(until([&] { return m_lesson.isNull(); }), "the lesson window stays");
        ROAD_CHECK(mainWindow() && mainWindow()->isVisible(), "the main window went too");
        // Cleared again so the re-entry's enter request is not taken for the leave's.
        server().clearReceived();
        QString why = openLesson();
        ROAD_CHECK(why.isEmpty(), QStringLiteral("re-entry: %1").arg(why));
        ROAD_CHECK(sent("EnterLessonV2Request", &r), "re-entry sends no enter request");
        ROAD_CHECK(static_cast<const EnterLessonV2Request &>(*r.message).handle_status() == 1,
                   "the re-entry's handle is not 1");
        // Student must now count two 301 notices for the program, the one from step 2 and this
        // one.
        ROAD_CHECK(until([&] { return peerA->notificationCount(301, me()) == 2; }), "no 301 at re-entry");
        return QString();
    });
}

// Searches the member view's model row by row by MemberAccidRole; invalid when there is no lesson
// window, view or model, or no row matches.
QModelIndex RoadA::memberRow(const std::string &account) const
{
    auto *view = child<QListView>(lesson(), "listView_member");
    QAbstractItemModel *model = view ? view->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(MemberListItemModel::MemberAccidRole).toString() == QString::fromStdString(account))
            return index;
    }
    return QModelIndex();
}

void RoadA::kickStep()
{
    step(QStringLiteral("kick"), [&] {
        auto *view = child<QListView>(lesson(), "listView_member");
        const QModelIndex row = memberRow(peerB->id());
        ROAD_CHECK(row.isValid(), "student2 has no member row");
        // Scrolled first so the row's rectangle lies inside the viewport the click goes to.
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        PersonnelOperatForm *menu = nullptr;
        // The last visible PersonnelOperatForm found is taken as the menu.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<PersonnelOperatForm *>(w); p && p->isVisible())
                menu = p;
        ROAD_CHECK(menu, "the member row's menu does not open");
        auto *kick = child<QAbstractButton>(menu, "toolButton_outofClass");
        // A kick button that is hidden or carries other text counts as missing.
        if (kick && (!kick->isVisible() || kick->text() != QStringLiteral("踢出教室")))
            kick = nullptr;
        ROAD_CHECK(kick, "the member menu has no visible \"踢出教室\"");
        QTest::mouseClick(kick, Qt::LeftButton);
        BaseTipWidget *box = nullptr;
        const QString question = QStringLiteral("确定要把%1的踢出教室吗？").arg(peerB->account().nickname);
        // Waits for a visible BaseTipWidget whose label_msg is exactly the question naming
        // student2.
        ROAD_CHECK(until([&] {
                       for (QWidget *w : QApplication::topLevelWidgets()) {
                           auto *b = qobject_cast<BaseTipWidget *>(w);
                           auto *label = b && b->isVisible() ? b->findChild<QLabel *>(QStringLiteral("label_msg")) : nullptr;
                           if (label && label->text() == question)
                               box = b;
                       }
                       return box != nullptr;
                   }),
                   "no confirmation naming student2");
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("pushButton_ok")), Qt::LeftButton);
        // Student2 must leave the room with the kick-by-manager reason, and student must get 313
        // naming student2.
        ROAD_CHECK(peerB->exitedWithReason(nim_chatroom::kNIMChatRoomExitReasonKickByManager),
                   "student2 was not put out with reason 2");
        ROAD_CHECK(peerA->room().waitForNotification(313, peerB->id()),
                   "student got no 313 for student2");
        // From here allHeard no longer asks student2.
        m_studentTwoGone = true;
        ROAD_CHECK(until([&] { return !memberRow(peerB->id()).isValid(); }), "the member list keeps student2");
        // With student2 gone the tab must count two.
        ROAD_CHECK(memberTabText() == QStringLiteral("成员(2)"),
                   QStringLiteral("the member tab shows \"%1\"").arg(memberTabText()));
        return QString();
    });
}

void RoadA::dropStep()
{
    step(QStringLiteral("drop"), [&] {
        const int first = programConnection();
        ROAD_CHECK(first != 0, "no connection to drop");
        // The first connection's signature is kept; newest is the highest connection id so far,
        // and the reconnection is looked for above it.
        const std::string signature = server().signatureOf(first);
        const int newest = server().waitForConnection(0);
        server().clearReceived();
        server().closeConnection(first);
        // The same signature on a new connection, and no new login.
        int second = 0;
        ROAD_CHECK(until([&] {
                       // Scans the 19 ids above newest for any with a signature; the highest found
                       // is taken as the reconnection.
                       for (int id = newest + 1; id < newest + 20; ++id)
                           if (!server().signatureOf(id).empty())
                               second = id;
                       return second != 0;
                   }),
                   "the program does not reconnect");
        ROAD_CHECK(server().signatureOf(second) == signature, "the reconnection has a new signature");
        // A zero wait: no LoginRequestMsg may have arrived since the clear.
        ROAD_CHECK(!server().waitFor("LoginRequestMsg", 0), "the reconnection logs in again");
        // No visible BaseTipWidget may be up after the drop.
        for (QWidget *w : QApplication::topLevelWidgets())
            ROAD_CHECK(!(qobject_cast<BaseTipWidget *>(w) && w->isVisible()), "a box shows after the drop");
        ROAD_CHECK(lesson() && mainWindow()->isVisible(), "the windows went with the connection");

        // After the reconnection the chat must still reach student and the camera still show in
        // its play.
        const QString text = QStringLiteral("还在吗");
        auto *input = child<QTextEdit>(lesson(), "textEdit_information");
        input->setPlainText(text);
        QTest::mouseClick(child<QPushButton>(lesson(), "pushButton_send"), Qt::LeftButton);
        ROAD_CHECK(peerA->heardText(me(), text.toStdString()), "the chat stops after the drop");
        QString why = cameraColoursIn(*peerA);
        ROAD_CHECK(why.isEmpty(), QStringLiteral("after the drop: %1").arg(why));

        QTest::mouseClick(child<QToolButton>(lesson(), "toolClassOver"), Qt::LeftButton);
        DevServer::Received r;
        ROAD_CHECK(sent("StartLessonRequest", &r), "no end request after the drop");
        // The end request must come on the new connection, which shows the program moved its
        // traffic there.
        ROAD_CHECK(r.connection == second, QStringLiteral("the end request came on connection %1, not %2")
                                               .arg(r.connection)
                                               .arg(second));
        ROAD_CHECK(static_cast<const StartLessonRequest &>(*r.message).status() == 0, "the end request's status is not 0");
        return QString();
    });
}

void RoadA::downStep()
{
    step(QStringLiteral("down"), [&] {
        // A 100 ms reconnect tick lets the retries run often within the step's waits.
        SessionTimings short_;
        short_.reconnectTickMs = 100;
        UserSelf::instance()->setTimings(short_);
        const int first = programConnection();
        ROAD_CHECK(first != 0, "no connection");
        // The server stops listening before the connection is closed, so every reconnection
        // attempt fails.
        server().stopListening();
        server().closeConnection(first);
        const QString text = QStringLiteral("与服务器断开连接,您的账号已掉线");
        // Counts visible BaseTipWidgets whose label_msg is the lost-link text.
        auto boxes = [&] {
            int n = 0;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *b = qobject_cast<BaseTipWidget *>(w);
                auto *label = b && b->isVisible() ? b->findChild<QLabel *>(QStringLiteral("label_msg")) : nullptr;
                n += label && label->text() == text ? 1 : 0;
            }
            return n;
        };
        ROAD_CHECK(until([&] { return boxes() > 0; }), "no notice of the lost link");
        ROAD_CHECK(until([&] { return loginWindow()->isVisible(); }), "the login window does not come back");
        // The login window no longer has a main form.
        ROAD_CHECK(!mainWindow(), "the main window stays");
        // One report only: no second notice in the next ticks.
        QTest::qWait(500);
        // With the 100 ms tick the 500 ms wait spans about five reconnection ticks, and still
        // exactly one notice may be up.
        ROAD_CHECK(boxes() == 1, QStringLiteral("%1 notices of the lost link").arg(boxes()));
        return QString();
    });
}

} // namespace

// Builds road A with the given variant for the road factory.
std::unique_ptr<Road> makeRoadA(const QString &variant, LoginForm *loginWindow)
{
    return std::make_unique<RoadA>(variant, loginWindow);
}
