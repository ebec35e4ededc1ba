/*
 * Drives the main window against the in-process devserver and the recording IM seam from the
 * support fixture, in four groups of tests. The IM tests check the order of IM module setup and
 * shutdown, how IM login answers 200 and 302 are handled, and that every exit road and retire()
 * stop the IM layer exactly once. The open tests check what a fresh panel sends and shows. The
 * group tests check how class lists, public-course pages and class statuses reach the cards. Tests
 * log in and install the seam before makeForm(), because the panel's groups and IM calls come from
 * what is there when it is built.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Form/ClassItem.h"
#include "IMtool/module/IMLoginInformation.h"
#include "InformationHanding/SystemInformation.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/fake/NimScript.h"

namespace {

// The titles of the class list's group rows, in list order.
QStringList groupTitles(MainForm &form)
{
    QStringList titles;
    auto *list = child<myTreeWidget>(&form, "listWidget_classList");
    for (int i = 0; i < list->count(); ++i) {
        auto *group = qobject_cast<myTreeItem *>(list->itemWidget(list->item(i)));
        // A row whose widget is not a myTreeItem yields "?", so a wrong row shows up as a title
        // mismatch instead of a null dereference.
        titles << (group ? group->findChild<QToolButton *>(QStringLiteral("toolButton"))->text() : QStringLiteral("?"));
    }
    return titles;
}

QList<ClassItem *> cardsOf(myTreeItem *group)
{
    return entriesOf<ClassItem>(group);
}

using MainFormImTest = MainFormTest;

TEST_F(MainFormImTest, StartsTheImLayerInOrderAndLogsInWithTheConfiguredPassword)
{
    useIm(true);
    ASSERT_TRUE(login(QStringLiteral("student")));
    auto form = makeForm();

    // The first eight recorded calls must match RecordingIm::initOrder() and doLogin must come
    // ninth, so the login never comes before module setup.
    QStringList calls = im->calls();
    ASSERT_GE(calls.size(), 9);
    EXPECT_EQ(calls.mid(0, 8), RecordingIm::initOrder());
    EXPECT_EQ(calls.at(8), QStringLiteral("doLogin"));
    // The account is the logged-in student's numeric user id. The password comes from the
    // imPassword key that SetUp writes to internet.ini.
    EXPECT_EQ(im->loginAccount, "100002");
    EXPECT_EQ(im->loginPassword, "im-test-secret");
    // The stand-in itself saw the client start and the login for that account.
    EXPECT_TRUE(nim::NimScript::programInitialised());
    EXPECT_TRUE(nim::NimScript::waitForCall("nim_client_login"));

    // The destructor logs out, then shuts every module down, once.
    im->clear();
    form.reset();
    EXPECT_EQ(im->calls(), RecordingIm::stopOrder());
}

TEST_F(MainFormImTest, ImAnswerOf200AsksForFriendsAndTeamsAnd302RegistersTheAccount)
{
    useIm(true);
    ASSERT_TRUE(login(QStringLiteral("student")));

    // 200: the account exists with the configured password.
    nim::NimScript::addAccount("100002", "im-test-secret");
    {
        // Clearing first means count() sees only the frames this panel makes the client send.
        server.clearReceived();
        auto form = makeForm();
        // Waiting for the team query lets the 200 handling run on the IM side before the counts
        // below are read.
        ASSERT_TRUE(waitUntil([&] { return im->calls().contains(QStringLiteral("queryAllMyTeams")); }));
        EXPECT_EQ(IMLoginInformation::instance()->status(), IMLoginInformation::kStatusLoggedIn);
        EXPECT_EQ(im->calls().count(QStringLiteral("getFriendList")), 1);
        EXPECT_EQ(im->calls().count(QStringLiteral("queryAllMyTeams")), 1);
        // barrier() ensures every frame the client has written so far has reached the server, so a
        // registration count of zero is final and not just early.
        ASSERT_TRUE(barrier());
        EXPECT_EQ(count("RegistNeteaseRequest"), 0);
    }

    // 302: an IM account that does not exist yet is registered, once.
    nim::NimScript::reset();
    // NimScript::reset() drops the account added above, so the same login now gets 302. A new seam
    // gives an empty call list.
    useIm(true);
    server.clearReceived();
    auto form = makeForm();
    ASSERT_TRUE(waitFrames("RegistNeteaseRequest", 1));
    const auto sent = server.received();
    for (const DevServer::Received &r : sent) {
        if (r.type == "RegistNeteaseRequest") {
            // The registration carries the session's numeric user id, which is 100002 for the
            // student.
            EXPECT_EQ(static_cast<const RegistNeteaseRequest &>(*r.message).userid(), 100002);
        }
    }
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count("RegistNeteaseRequest"), 1);
    // After a 302 the panel registers instead of asking for friends.
    EXPECT_FALSE(im->calls().contains(QStringLiteral("getFriendList")));
}

TEST_F(MainFormImTest, EveryExitRoadLogsOutAndShutsTheImLayerDownOnce)
{
    // Each road is one way to quit the panel. Each iteration gets its own seam and panel.
    struct Road {
        const char *name;
        std::function<void(MainForm &)> quit;
    };
    const std::vector<Road> roads = {
        {"close button with IsExit on",
         [](MainForm &f) {
             // IsExit is switched on only for this road, and the end of the loop resets it to
             // SetUp's value.
             SystemInformation::instance()->IsExit = true;
             f.slot_close();
         }},
        {"tray exit", [](MainForm &f) { f.slot_trayAction(1); }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // A non-forwarding seam records the stop calls without running the real IM layer while the
        // loop quits.
        useIm(false);
        auto form = makeForm();
        form->show();
        im->clear();
        // runUntilQuit returns false when its guard timer fired, meaning the road never quit the
        // event loop.
        EXPECT_TRUE(runUntilQuit([&] { road.quit(*form); }));
        EXPECT_EQ(im->calls(), RecordingIm::stopOrder());
        form.reset();
        EXPECT_EQ(im->calls(), RecordingIm::stopOrder()) << "the destructor stops nothing twice";
        SystemInformation::instance()->IsExit = false;
    }
}

TEST_F(MainFormImTest, RetiringLogsOutAtOnceAndLateImAnswersAreIgnored)
{
    useIm(false);
    ASSERT_TRUE(login(QStringLiteral("student")));
    auto form = makeForm();
    im->clear();
    form->retire();
    EXPECT_EQ(im->calls(), RecordingIm::stopOrder());
    // A late answer of the old login registers nothing and asks for nothing.
    server.clearReceived();
    // Calling the callback directly stands for answers of the old login that arrive after
    // retire().
    form->slot_LoginCallback(302);
    form->slot_LoginCallback(200);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count("RegistNeteaseRequest"), 0);
    form.reset();
    // Destroying a retired panel must add no second stop sequence.
    EXPECT_EQ(im->calls(), RecordingIm::stopOrder());
}

using MainFormOpenTest = MainFormTest;

TEST_F(MainFormOpenTest, OpeningSendsOneHeartbeatAndAsksForTheFirstPublicPage)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    // Flushing the login's own frames first leaves only the panel's opening frames to be counted.
    ASSERT_TRUE(barrier());
    server.clearReceived();
    auto form = makeForm();
    ASSERT_TRUE(waitFrames("PublicCourseClassRequest", 1));
    EXPECT_EQ(count("HeartBeatRequest"), 1);
    for (const DevServer::Received &r : server.received()) {
        if (r.type != "PublicCourseClassRequest")
            continue;
        const auto &m = static_cast<const PublicCourseClassRequest &>(*r.message);
        EXPECT_EQ(m.userid(), 100002);
        EXPECT_EQ(m.page(), 0);
        // The first page asks for page 0 with 8 courses per page.
        EXPECT_EQ(m.pagesize(), 8);
    }
    EXPECT_EQ(count("PublicCourseClassRequest"), 1);
    // A full first page moves the session on to page 1, however early the
    // reply comes.
    EXPECT_TRUE(waitUntil([&] { return session->publicCoursePage() == 1; }));

    // The 60-second heartbeat belongs to the panel and goes with it.
    const QList<QTimer *> timers = form->findChildren<QTimer *>();
    // 60000 ms is the 60-second heartbeat. Finding that timer among the panel's children shows it
    // lives and dies with the panel.
    EXPECT_TRUE(std::any_of(timers.begin(), timers.end(),
                            [](QTimer *t) { return t->isActive() && t->interval() == 60000; }));
    // Calling the slot directly sends the second heartbeat without waiting a minute.
    form->slot_reportHeartBeat();
    EXPECT_TRUE(waitFrames("HeartBeatRequest", 2));

    // With an empty "version" the label says v2.0.0.
    EXPECT_EQ(child<QLabel>(form.get(), "label_ver")->text(), QStringLiteral("ZUre课堂v2.0.0"));
    ASSERT_NE(form->tray(), nullptr);
    EXPECT_EQ(form->tray()->toolTip(), session->name());
    // SetUp turns OnPop off, so the panel is a frameless tool window that does not stay on top.
    EXPECT_FALSE(form->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form->windowFlags() & Qt::Tool);
    EXPECT_EQ(form->minimumSize(), QSize(313, 714));
    EXPECT_EQ(form->nickname(), QStringLiteral("小李"));

    // The friend tab holds its empty group.
    auto *friends = child<myTreeWidget>(form.get(), "listWidget_friendList");
    // The single row is the friend group. It stays empty because the non-forwarding seam never
    // fetches friends.
    ASSERT_EQ(friends->count(), 1);
    ASSERT_NE(form->friendListGroup(), nullptr);
    EXPECT_EQ(form->friendListGroup()->bodyLayout()->count(), 0);
}

TEST_F(MainFormOpenTest, OnPopAddsTheStayOnTopFlagAndNoRoadSetsTheBypassHint)
{
    // OnPop is read when the panel is built, so it is set before makeForm() and cleared at the end
    // for later tests.
    SystemInformation::instance()->OnPop = true;
    auto form = makeForm();
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    form->show();
    // On a shown panel, slot_mainTop toggles the stay-on-top flag off and then back on.
    form->slot_mainTop(false);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    form->slot_mainTop(true);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    form->slot_min();
    // Minimising and then restoring with a tray click is one more road that must not add the
    // bypass hint.
    form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(form->windowFlags() & Qt::X11BypassWindowManagerHint);
    SystemInformation::instance()->OnPop = false;
}

TEST_F(MainFormOpenTest, NickAndSignatureAreCutOnCharactersNotCodeUnits)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        QString text;
        bool nick; // else signature
        QString shown;
        bool cut;
    };
    // A nick longer than 7 characters keeps its first 8 and gets "..."; a signature longer than 14
    // keeps 15. For example, 8 i's become "iiiiiiii...". When the emoji is the eighth character,
    // the whole emoji is kept and its two UTF-16 units are not split.
    const QString i7 = QStringLiteral("iiiiiii");
    const QString i14 = QStringLiteral("iiiiiiiiiiiiii");
    const std::vector<Case> cases = {
        {i7, true, i7, false},
        {i7 + "i", true, i7 + "i...", true},
        {i7 + emoji + "x", true, i7 + emoji + "...", true},
        {QString(), true, QString(), false},
        {i14, false, i14, false},
        {i14 + "i", false, i14 + "i...", true},
        {i14 + emoji + "x", false, i14 + emoji + "...", true},
        {QStringLiteral("שלום"), false, QStringLiteral("שלום"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // cut starts at the opposite of the expected value, so the check fails if the function
        // never writes it.
        bool cut = !c.cut;
        EXPECT_EQ(c.nick ? MainForm::shortenedNick(c.text, &cut) : MainForm::shortenedSignature(c.text, &cut), c.shown);
        EXPECT_EQ(cut, c.cut);

        // The same through the labels (these texts fit the labels' widths).
        if (c.nick)
            session->setNickname(c.text);
        else
            session->setZodiac(c.text);
        // The signature label shows the session's zodiac value. The values are set before
        // makeForm() so the labels take them when built.
        auto form = makeForm();
        QLabel *label = child<QLabel>(form.get(), c.nick ? "label_nick" : "label_signature");
        EXPECT_EQ(label->text(), c.shown);
        // The tooltip carries the full text only when the text was shortened.
        EXPECT_EQ(label->toolTip(), c.cut ? c.text : QString());
    }
}

TEST_F(MainFormOpenTest, SwitchAccountAsksFirstAndTheSecondAskReplacesTheFirstBox)
{
    auto form = makeForm();
    QSignalSpy switched(form.get(), SIGNAL(signal_switchAccount()));
    form->slot_switchAccountWarinning();
    // A QPointer is used so that deleting the first box during the second ask can be seen as a
    // null.
    QPointer<BaseTipWidget> first = form->switchAccountBox();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    form->slot_switchAccountWarinning();
    EXPECT_TRUE(first.isNull());
    BaseTipWidget *box = form->switchAccountBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal) << "the panel waits for the answer";
    EXPECT_EQ(switched.count(), 0);

    // Cancel emits nothing. Only OK on a fresh box emits signal_switchAccount, and only once.
    child<QPushButton>(box, "pushButton_cancel")->click();
    EXPECT_EQ(switched.count(), 0);
    form->slot_switchAccountWarinning();
    child<QPushButton>(form->switchAccountBox(), "pushButton_ok")->click();
    EXPECT_EQ(switched.count(), 1);
}

using MainFormGroupsTest = MainFormTest;

TEST_F(MainFormGroupsTest, GroupsFollowTheClassLists)
{
    struct Case {
        const char *account;
        QStringList titles;
        QList<int> teaching;
        QList<int> learning;
    };
    // A teacher gets a teaching group between "my courses" and the public group; a student gets no
    // teaching group. The class IDs are the demo accounts' data.
    const std::vector<Case> cases = {
        {"teacher", {"我的课程", "我的授课", "公开课"}, {1001, 1002}, {1003}},
        {"student", {"我的课程", "公开课"}, {}, {1001, 1002, 1003}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account);
        ASSERT_TRUE(login(QString::fromLatin1(c.account)));
        auto form = makeForm();
        EXPECT_EQ(groupTitles(*form), c.titles);

        QList<int> teaching;
        for (ClassItem *card : cardsOf(form->teachingClassGroup()))
            teaching << card->classroom().ClassID;
        QList<int> learning;
        for (ClassItem *card : cardsOf(form->learningClassGroup()))
            learning << card->classroom().ClassID;
        EXPECT_EQ(teaching, c.teaching);
        EXPECT_EQ(learning, c.learning);
        // Teaching cards are made before learning cards.
        QList<int> made;
        // The own-class cards come first in classCards(), teaching before learning, and the public
        // cards follow.
        for (ClassItem *card : form->classCards().mid(0, c.teaching.size() + c.learning.size()))
            made << card->classroom().ClassID;
        EXPECT_EQ(made, c.teaching + c.learning);
        EXPECT_TRUE(form->learningClassGroup()->isOpen());
        // A student has no teaching group, so it is checked only when it exists.
        if (form->teachingClassGroup()) {
            EXPECT_TRUE(form->teachingClassGroup()->isOpen());
        }
        EXPECT_TRUE(form->publicClassGroup()->isOpen());

        // Public courses arrive page by page: the demo's first 8 courses hold
        // 11 classes, the last 3 courses 4 more; one card per class.
        const int own = c.teaching.size() + c.learning.size();
        EXPECT_TRUE(waitUntil([&] { return cardsOf(form->publicClassGroup()).size() == 11; }));
        server.clearReceived();
        // Invoking the list's reached-bottom signal requests the next page (page 1), which adds
        // the last 4 cards for 15 in all.
        QMetaObject::invokeMethod(child<myTreeWidget>(form.get(), "listWidget_classList"), "signal_reachedBottom");
        EXPECT_TRUE(waitUntil([&] { return cardsOf(form->publicClassGroup()).size() == 15; }));
        EXPECT_EQ(form->classCards().size(), own + 15);
        for (const DevServer::Received &r : server.received())
            if (r.type == "PublicCourseClassRequest") {
                EXPECT_EQ(static_cast<const PublicCourseClassRequest &>(*r.message).page(), 1);
            }

        // The panel goes before the session is replaced, so the next account logs in on a fresh
        // link.
        form.reset();
        newSession();
    }
}

TEST_F(MainFormGroupsTest, AnEmptyLearningListLeavesMyCoursesClosedAndEmpty)
{
    auto form = makeForm(); // no login: both lists empty
    EXPECT_EQ(groupTitles(*form), QStringList({"我的课程", "公开课"}));
    // An empty learning list leaves its group closed, while a filled one opens.
    EXPECT_FALSE(form->learningClassGroup()->isOpen());
    EXPECT_TRUE(cardsOf(form->learningClassGroup()).isEmpty());
    EXPECT_EQ(form->teachingClassGroup(), nullptr);
}

TEST_F(MainFormGroupsTest, AStatusReachesTheFirstCardOfItsClassOnly)
{
    auto form = makeForm();
    ClientProtocol::ClassroomIdentify a = classRecord(7, QStringLiteral("课"), QStringLiteral("一"));
    ClientProtocol::ClassroomIdentify b = classRecord(8, QStringLiteral("课"), QStringLiteral("二"));
    form->slot_AddPublicClass(a);
    form->slot_AddPublicClass(b);
    // Adding class 7 twice makes two cards for the same class. A status must light only the first
    // of them.
    form->slot_AddPublicClass(a);
    ASSERT_EQ(form->classCards().size(), 3);
    auto live = [&](int i) {
        ClassItem *card = form->classCards().at(i);
        // isVisibleTo(card) reports the button's own visibility even though the card is never
        // shown on screen.
        return card->findChild<QPushButton *>(QStringLiteral("pushButton"))->isVisibleTo(card);
    };

    ClientProtocol::ClassRoomStatus unknown;
    unknown.ClassID = 99;
    unknown.status = 1;
    // A status for class 99, which has no card, changes nothing.
    form->slot_classStatusChange(unknown);
    EXPECT_FALSE(live(0) || live(1) || live(2));

    ClientProtocol::ClassRoomStatus on;
    on.ClassID = 7;
    on.status = 1;
    form->slot_classStatusChange(on);
    EXPECT_TRUE(live(0));
    EXPECT_FALSE(live(1));
    EXPECT_FALSE(live(2));
}

TEST_F(MainFormGroupsTest, MoreCoursesOpensTheConfiguredHomePageOnly)
{
    UrlRecorder urls;
    auto form = makeForm();
    form->slot_apply();
    EXPECT_TRUE(urls.urls.isEmpty()); // no web host configured

    QFile ini(QStringLiteral("internet.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    // Appending lands the key inside SetUp's [General] section, and slot_apply picks it up on its
    // next call.
    ini.write("webHost=https://www.example.com\n");
    ini.close();
    form->slot_apply();
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls.first().host(), QStringLiteral("www.example.com"));
    EXPECT_EQ(urls.urls.first().scheme(), QStringLiteral("https"));
}

} // namespace
