// The friend tab: name-card batches, rows with their remarks, a second
// friend list, removing a friend.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <tuple>
#include <map>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QDateTime>
#include <QPointer>
#include <QVBoxLayout>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeItem.h"
#include "ChatFormTestSupport.h"
#include "Form/ChatForm.h"
#include "Form/ClassHallForm.h"
#include "Form/FriendsItem.h"
#include "Form/MsgVeirfy.h"
#include "IMtool/callback/friend_callback.h"
#include "IMtool/callback/sysmsg_callback.h"
#include "IMtool/callback/talk_callback.h"
#include "IMtool/callback/team_callback.h"
#include "IMtool/callback/user_callback.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimUserDef.h"

namespace {

// Fixture for the friend tab tests; it adds only the `shown` helper, and the tests build their
// panel with makeForm and inspect the recorded IM calls through friends.
class MainFormFriendsTest : public MainFormFriendImTest
{
protected:
    // Reads label_nick of each row in friendRows order, so a comparison checks both the visible
    // text (remark over name, truncation) and the row order.
    static QStringList shown(MainForm &form)
    {
        QStringList out;
        for (FriendsItem *row : form.friendRows())
            out << row->findChild<QLabel *>(QStringLiteral("label_nick"))->text();
        return out;
    }
};

} // namespace

// Each row of the table is an account count and the batch sizes expected for it, e.g. 320 accounts
// give 150, 150 and the remaining 20; zero accounts asks nothing.
TEST_F(MainFormFriendsTest, FriendListAsksForNameCardsIn150AccountBatches)
{
    auto form = makeForm();
    const std::vector<std::pair<int, std::vector<std::size_t>>> table = {
        {0, {}},          {1, {1}},           {149, {149}},          {150, {150}},
        {151, {150, 1}},  {300, {150, 150}},  {301, {150, 150, 1}},  {320, {150, 150, 20}},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.first);
        std::list<std::string> accids;
        for (int i = 0; i < row.first; ++i)
            accids.push_back("acc" + std::to_string(i));
        // One form serves every round, so the recorded batches are cleared first and only this
        // call's requests are compared.
        friends.batches.clear();
        form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
        EXPECT_EQ(friends.batches, row.second);
    }
    std::list<std::string> one{"a"};
    friends.batches.clear();
    // A non-success result code with a non-empty list must not lead to any name-card request.
    form->slot_GetFriendListCallBack(408, one);
    EXPECT_TRUE(friends.batches.empty()) << "a failed answer asks nothing";
}

// Runs the same list and cards twice to show that a second friend list replaces the rows instead
// of adding a second set.
TEST_F(MainFormFriendsTest, RowsCarryTheAliasAndASecondListDuplicatesNothing)
{
    friends.aliases["bob"] = "Bobby";
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
        // The third card repeats alice; the expectations below show the first card's name is kept
        // and no third row appears.
        form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}, {"alice", "Alice again"}}));
        EXPECT_EQ(shown(*form), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bobby")}));
        ASSERT_EQ(form->friendRows().size(), 2);
        EXPECT_EQ(form->friendRows().at(1)->friendInfo().remark, QStringLiteral("Bobby"));
        // The icon URL is not passed in this call, so it comes from what nameCards builds for
        // alice.
        EXPECT_EQ(form->friendRows().at(0)->friendInfo().icon, QStringLiteral("http://img.example.org/alice.png"));
        // The session's list holds the name cards with their remarks.
        const FriendinfoList list = session->friendList();
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list.at(1).accid, QStringLiteral("bob"));
        EXPECT_EQ(list.at(1).remark, QStringLiteral("Bobby"));
        EXPECT_TRUE(list.at(0).remark.isEmpty());
        // Runs pending deferred deletions so rows replaced in the second round are destroyed
        // before the next round and before the layout count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Two entries after two rounds: the replaced rows left the layout.
    EXPECT_EQ(form->friendListGroup()->bodyLayout()->count(), 2);

    // Markup in a peer's name stays text.
    form->slot_GetUserNameCardCallBack(nameCards({{"eve", "<b>Eve</b>"}}));
    auto *eve = form->friendRows().last()->findChild<QLabel *>(QStringLiteral("label_nick"));
    // The name "<b>Eve</b>" is 10 characters; the row shows its first 8, "<b>Eve</", plus "...".
    EXPECT_EQ(eve->text(), QStringLiteral("<b>Eve</..."));
    EXPECT_EQ(eve->toolTip(), QStringLiteral("<b>Eve</b>"));
    // PlainText keeps the markup from being rendered; the full name stays readable in the tooltip.
    EXPECT_EQ(eve->textFormat(), Qt::PlainText);
}

TEST_F(MainFormFriendsTest, DeletingAFriendRemovesItsRowAndAsksTheImService)
{
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}}));
    // QPointer turns null once the row is destroyed, which is how the deferred deletion is
    // observed at the end.
    QPointer<FriendsItem> bob = form->friendRows().at(1);

    // The row asks for its own removal: it goes after its signal.
    emit bob->signal_deleteFriendItem(bob->friendInfo());
    // The row leaves the list and the layout at once, while the object itself survives until
    // deferred deletions run, since it is still inside its own signal.
    EXPECT_EQ(shown(*form), QStringList{QStringLiteral("Alice")});
    EXPECT_EQ(friends.deleted, std::vector<std::string>{"bob"});
    EXPECT_EQ(form->friendListGroup()->bodyLayout()->count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bob.isNull());

    // A remark change reaches the row of that account only.
    ClientProtocol::Friendinfo alice = form->friendRows().at(0)->friendInfo();
    // After bob's removal alice is row 0, and only her label changes.
    form->slot_changeItemRemark(alice, QStringLiteral("Ally"));
    EXPECT_EQ(shown(*form), QStringList{QStringLiteral("Ally")});
}

namespace {

// Builds a peer message; time is in milliseconds, and from_nick is the account plus "-nick", the
// name the chat window shows.
nim::IMMessage message(const std::string &from, int type, const std::string &body, int64_t time = 1700000000123)
{
    nim::IMMessage m;
    m.from_id = from;
    m.from_nick = from + "-nick";
    m.msg_type = type;
    m.msg_body = body;
    m.time = time;
    return m;
}

} // namespace

TEST_F(MainFormFriendsTest, MessagesGoToTheOpenWindowOrMarkTheFriendUnread)
{
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}}));
    form->slot_chatForm(form->friendRows().at(0)->friendInfo());
    ChatForm *alice = form->chatWindow(QStringLiteral("alice"));
    ASSERT_NE(alice, nullptr);

    // One step of the table: who sends, the message type, alice's window message count afterwards,
    // and whether bob's dot is set.
    struct Case {
        const char *from;
        int type;
        int aliceMessages; // messages in alice's window afterwards
        bool bobUnread;
    };
    const QString aliceName = QStringLiteral("alice-nick");
    // Traced: alice type 0 and 1 each add a line (1, then 2), type 2 adds none; a stranger's
    // messages change nothing; bob's type 2 still marks him unread because he has no window.
    const std::vector<Case> table = {
        {"alice", 0, 1, false}, {"alice", 1, 2, false}, {"alice", 2, 2, false},
        {"stranger", 0, 2, false}, {"stranger", 1, 2, false}, {"stranger", 2, 2, false},
        {"bob", 2, 2, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(std::string(c.from) + " type " + std::to_string(c.type));
        form->slot_ReceiveMsgAckCallBack(message(c.from, c.type, "<b>hi</b>"));
        EXPECT_EQ(chatCount(*alice, aliceName), c.aliceMessages);
        EXPECT_EQ(form->friendRows().at(1)->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked(), c.bobUnread);
        // Only bob's unread mark blinks; messages landing in alice's open window never start it.
        EXPECT_EQ(form->isBlinking(), c.bobUnread) << "an open window starts no blink";
    }
    // 1700000000123 ms becomes 1700000000 s, formatted in local time as the window prints it above
    // the body.
    const QString expectedTime =
        QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The body "<b>hi</b>" appears literally, as text.
    EXPECT_TRUE(chatText(*alice).contains(expectedTime + QStringLiteral("\n<b>hi</b>")))
        << chatText(*alice).toStdString();
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("bob")});

    // Time tags a date cannot hold: the text still shows, without a time.
    for (int64_t bad : {int64_t(-5), (int64_t(1) << 53) + 1, std::numeric_limits<int64_t>::max()})
        form->slot_ReceiveMsgAckCallBack(message("alice", 0, "late", bad));
    // Two earlier lines plus the three bad-time messages make 5.
    EXPECT_EQ(chatCount(*alice, aliceName), 5);
    // Nick, a space, a newline and the body, with no date between them.
    EXPECT_TRUE(chatText(*alice).endsWith(QStringLiteral("alice-nick \nlate"))) << chatText(*alice).toStdString();

    // The window reports its close: it leaves the map and goes later.
    QPointer<ChatForm> closing = alice;
    // Closing through the button drops the window from the map at once; the object goes only with
    // the deferred deletions.
    clickChatButton(*alice, "pushButton_close");
    EXPECT_EQ(form->chatWindow(QStringLiteral("alice")), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
}

// Unread order is alice then bob although bob wrote first and is the first row, and the tray opens
// alice only.
TEST_F(MainFormFriendsTest, TrayClickOpensTheFirstUnreadFriendOnlyAndTheBlinkRunsUntilTheLast)
{
    auto form = makeForm();
    std::list<std::string> accids{"bob", "alice", "carol"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"bob", "Bob"}, {"alice", "Alice"}, {"carol", "Carol"}}));
    form->slot_ReceiveMsgAckCallBack(message("bob", 0, "1"));
    form->slot_ReceiveMsgAckCallBack(message("alice", 0, "2"));
    EXPECT_EQ(form->unreadAccounts(), (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
    EXPECT_TRUE(form->isBlinking());

    form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_NE(form->chatWindow(QStringLiteral("alice")), nullptr);
    EXPECT_EQ(form->chatWindow(QStringLiteral("bob")), nullptr);
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("bob")});
    EXPECT_TRUE(form->isBlinking());

    // The second click empties the unread list, and the blink stops with the last one.
    form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_NE(form->chatWindow(QStringLiteral("bob")), nullptr);
    EXPECT_TRUE(form->unreadAccounts().isEmpty());
    EXPECT_FALSE(form->isBlinking());

    // Blink ticks alternate the icon and carry their parity to the next blink.
    std::vector<bool> shown;
    // Ticks after the blink stopped show the icon, blank it, show it again: true, false, true.
    for (int i = 0; i < 3; ++i) {
        form->slot_msgTip();
        shown.push_back(!form->tray()->icon().isNull());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
    // The fourth tick continues the alternation and leaves the icon blank.
    form->slot_msgTip();
    EXPECT_TRUE(form->tray()->icon().isNull()) << "the fourth tick blanks it";
}

// The destructor logs out first and shuts the IM modules down last: a chat
// or lesson window still open closes while the IM layer can still serve it.
TEST_F(MainFormFriendsTest, DestroyingThePanelEndsTheLessonBeforeTheImLogoutAndClosesChatsBeforeTheModulesStop)
{
    // The panel holds an open chat with alice and a joined lesson before it is destroyed.
    auto form = makeForm();
    std::list<std::string> accids{"alice"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}}));
    form->slot_chatForm(form->friendRows().at(0)->friendInfo());
    form->slot_JoinClass(classRecord(42, QStringLiteral("数学"), QStringLiteral("初二")));
    ChatForm *chat = form->chatWindow(QStringLiteral("alice"));
    ClassHallForm *lesson = form->classHallWindow();
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(lesson, nullptr);
    // Clears the recorded IM calls so only those made during the panel's destruction are compared.
    friends.clear();
    QStringList atChatClose, atLessonClose;
    // Snapshot of the IM calls at the moment the chat window is destroyed; only the logout may
    // have happened by then.
    QObject::connect(chat, &QObject::destroyed, [&] { atChatClose = friends.calls(); });
    bool lessonGone = false;
    // The lesson must be gone before any IM call at all, the logout included.
    QObject::connect(lesson, &QObject::destroyed, [&] {
        lessonGone = true;
        atLessonClose = friends.calls();
    });
    // Destroys the panel; the destroyed handlers fire during this call.
    form.reset();
    EXPECT_EQ(atChatClose, QStringList{QStringLiteral("doLogout(3)")});
    // The lesson's last messages and its room exit need the IM login.
    EXPECT_TRUE(lessonGone);
    EXPECT_TRUE(atLessonClose.isEmpty()) << atLessonClose.join(QLatin1Char(',')).toStdString();
    // After everything, the full call list must match the module stop order the recorder defines.
    EXPECT_EQ(friends.calls(), RecordingIm::stopOrder());
}

// Deleting an unread friend also drops the unread mark, so the tray has nothing to open.
TEST_F(MainFormFriendsTest, AnUnreadFriendDeletedBeforeTheTrayClickIsNeverTouched)
{
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}}));
    form->slot_ReceiveMsgAckCallBack(message("alice", 0, "1"));
    FriendsItem *alice = form->friendRows().at(0);
    emit alice->signal_deleteFriendItem(alice->friendInfo());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions ran first, so the row object is gone before the tray click.
    EXPECT_TRUE(form->unreadAccounts().isEmpty());

    form->hide();
    form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_EQ(form->chatWindow(QStringLiteral("alice")), nullptr);
    EXPECT_TRUE(form->isVisible()) << "nothing unread: the panel shows";
    EXPECT_FALSE(form->isBlinking());
}

// Type 6 from a friend removes that friend locally; type 5 is a request that goes to the message
// box.
TEST_F(MainFormFriendsTest, SystemMessagesFillTheBoxOrRemoveTheDeletedFriend)
{
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}}));

    nim::SysMessage deleted;
    deleted.msg_type = 6;
    deleted.from_account = "bob";
    form->slot_RecviceSysMsgCallBack(deleted);
    EXPECT_EQ(shown(*form), QStringList{QStringLiteral("Alice")});
    EXPECT_FALSE(form->isBlinking());
    // The removal is not echoed back as a delete call to the IM layer.
    EXPECT_TRUE(friends.deleted.empty()) << "the IM side is not asked";

    nim::SysMessage request;
    request.msg_type = 5;
    request.from_account = "carol";
    form->slot_RecviceSysMsgCallBack(request);
    EXPECT_TRUE(form->isBlinking());
    EXPECT_EQ(form->msgBox()->itemCount(), 1);

    // An unread friend keeps the blink after the box opens.
    form->slot_ReceiveMsgAckCallBack(message("alice", 0, "hi"));
    // Opening the box marks everything read and then queries 20 messages from offset 0, in that
    // order.
    form->slot_showMsgVeirfy();
    EXPECT_EQ(friends.sysCalls, (std::vector<std::string>{"ReadAllAsync", "QueryMsgAsync(20,0)"}));
    EXPECT_TRUE(form->msgBox()->isVisible());
    EXPECT_TRUE(form->isBlinking());
    // The query passes 3 as the unread count with two messages; the box still holds one item and
    // its label takes the 3.
    form->slot_QueryMsgCallBack(3, {request, deleted});
    EXPECT_EQ(form->msgBox()->itemCount(), 1);
    EXPECT_EQ(form->msgBox()->unreadText(), QStringLiteral("未读消息(3)"));
}

// A message is never dropped for want of a friend record: while a new
// friend list's name cards are on their way the friends known stay known,
// and a message from an account that is no friend (yet) becomes unread once
// a name card makes it one.
TEST_F(MainFormFriendsTest, AMessageWithoutAFriendRecordYetIsUnreadOnceTheRecordComes)
{
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}}));
    // Returns false for an account with no row, so an absent row and a clear dot look alike.
    auto dot = [&](const QString &accid) {
        for (FriendsItem *row : form->friendRows())
            if (row->friendInfo().accid == accid)
                return row->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked();
        return false;
    };

    // The list again (a re-login), its cards not come yet.
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_ReceiveMsgAckCallBack(message("bob", 0, "during the rebuild"));
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("bob")});
    EXPECT_TRUE(dot(QStringLiteral("bob")));
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}}));
    // Flushes the rows replaced by the new cards; the new bob row must still show the dot.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown(*form), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bob")}));
    EXPECT_TRUE(dot(QStringLiteral("bob"))) << "the new row carries the mark";

    // No friend yet: kept, neither unread nor blinking, until its card comes.
    form->slot_ReceiveMsgAckCallBack(message("carol", 0, "before her card"));
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("bob")});
    // Opening bob's chat clears his unread mark, which leaves nothing to blink.
    form->slot_chatForm(form->friendRows().at(1)->friendInfo());
    EXPECT_FALSE(form->isBlinking());
    // carol's card makes her a friend and turns the kept message into an unread mark.
    form->slot_GetUserNameCardCallBack(nameCards({{"carol", "Carol"}}));
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("carol")});
    EXPECT_TRUE(dot(QStringLiteral("carol")));
    EXPECT_TRUE(form->isBlinking());
}

TEST_F(MainFormFriendsTest, TrayClickOpensWhatWaits)
{
    // Expected result of a tray click for one state: box shown, IM system calls made, chat opened,
    // panel shown.
    struct Case {
        const char *name;
        bool pending;
        bool unread;
        bool box;
        bool chat;
        bool panel;
    };
    // A pending system message wins over an unread friend; only with neither does the panel itself
    // show.
    const std::vector<Case> table = {
        {"system message pending", true, true, true, false, false},
        {"unread friend", false, true, false, true, false},
        {"nothing", false, false, false, false, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        auto form = makeForm();
        // A new form per case but one shared recorder, so the system calls are cleared each time.
        friends.sysCalls.clear();
        std::list<std::string> accids{"alice"};
        form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
        form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}}));
        if (c.unread)
            form->slot_ReceiveMsgAckCallBack(message("alice", 0, "hi"));
        if (c.pending) {
            nim::SysMessage request;
            request.msg_type = 5;
            request.from_account = "carol";
            form->slot_RecviceSysMsgCallBack(request);
        }
        form->hide();
        form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
        EXPECT_EQ(form->msgBox()->isVisible(), c.box);
        EXPECT_EQ(!friends.sysCalls.empty(), c.box);
        EXPECT_EQ(form->chatWindow(QStringLiteral("alice")) != nullptr, c.chat);
        EXPECT_EQ(form->isVisible(), c.panel);
        // Opening the box leaves the unread friend's blink running; no other case blinks after the
        // click.
        EXPECT_EQ(form->isBlinking(), c.unread && c.pending) << "the unread friend still waits";
    }
}

namespace {

// Runs emits on a thread of its own, as the IM service's thread would, and
// keeps the GUI thread's loop running until it is through.
void emitFromImThread(const std::function<void()> &emits)
{
    // The worker's flag is atomic because the GUI thread polls it while the worker writes it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        emits();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    // Joining before return keeps the references the lambdas captured alive for the worker's whole
    // run.
    worker.join();
}

// A system message of the given type and attach; the sender defaults to carol.
nim::SysMessage sysmsg(int type, const std::string &attach, const std::string &from = "carol")
{
    nim::SysMessage m;
    m.msg_type = type;
    m.from_account = from;
    m.attach = attach;
    return m;
}

} // namespace

TEST_F(MainFormFriendsTest, ImRelaysReachThePanelFromTheImThreadUntilItRetiresOrGoes)
{
    using namespace nim_varorudez;
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    const std::list<nim::UserNameCard> twoCards = nameCards({{"alice", "Alice"}, {"bob", "Bob"}});
    const std::list<nim::SysMessage> queried{sysmsg(5, "{}"), sysmsg(5, "{}")};
    const std::list<nim::TeamInfo> noTeams;
    auto emitAll = [&] {
        emit FriendCallback::GetInstance()->signal_GetAllFriendList(nim::kNIMResSuccess, accids);
        emit UserCallback::GetInstance()->signal_GetUserNameCardCallBack(twoCards);
        emit TalkCallback::GetInstance()->signal_ReceiveMsgAckCallBack(message("bob", 0, "hi"));
        emit SysMsgCallback::GetInstance()->signal_ReceiveSysmsgCallBack(sysmsg(5, "{\"vt\":1}"));
        emit SysMsgCallback::GetInstance()->signal_ReceiveSysmsgAddFriend(sysmsg(5, "{\"vt\":2}"));
        emit TeamCallback::GetInstance()->signal_QueryAllTeamInfoAsyncCallBack(0, noTeams);
    };
    emitFromImThread(emitAll);
    // Two accounts fit in one batch of 2.
    EXPECT_EQ(friends.batches, std::vector<std::size_t>{2});
    EXPECT_EQ(shown(*form), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bob")}));
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("bob")});
    EXPECT_TRUE(form->isBlinking());
    // One item comes from the general system relay, whose attach carries vt 1, and one from the
    // add-friend relay, whose attach carries vt 2.
    EXPECT_EQ(form->msgBox()->itemCount(), 2) << "the system message and the friend request";
    emitFromImThread([&] { emit SysMsgCallback::GetInstance()->signal_QueryMsgCallBack(7, queried); });
    EXPECT_EQ(form->msgBox()->unreadText(), QStringLiteral("未读消息(7)"));

    // Retired: events of the old session ask the IM layer nothing, add
    // nothing to the account's record and change nothing on the panel.
    form->retire();
    // The box is opened and hidden before the recorders are cleared, so only what the relayed
    // events cause is measured.
    form->slot_showMsgVeirfy();
    form->msgBox()->hide();
    friends.batches.clear();
    friends.sysCalls.clear();
    emitFromImThread(emitAll);
    emitFromImThread([&] { emit TalkCallback::GetInstance()->signal_ReceiveMsgAckCallBack(message("alice", 0, "x")); });
    emitFromImThread([&] { emit SysMsgCallback::GetInstance()->signal_QueryMsgCallBack(9, queried); });
    EXPECT_TRUE(friends.batches.empty());
    EXPECT_TRUE(friends.sysCalls.empty());
    // The account's friend list still has the first session's two entries.
    EXPECT_EQ(session->friendList().size(), 2);
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("bob")});
    EXPECT_EQ(form->msgBox()->itemCount(), 2);
    EXPECT_EQ(form->msgBox()->unreadText(), QStringLiteral("未读消息(7)"));
    // A row's delete request on a retired panel does not reach the IM layer either.
    emit form->friendRows().at(0)->signal_deleteFriendItem(form->friendRows().at(0)->friendInfo());
    EXPECT_TRUE(friends.deleted.empty());

    // Gone: the relays went with the panel; the IM thread is not held up.
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With the panel destroyed, emitFromImThread must still see the worker finish, and nothing is
    // asked.
    emitFromImThread(emitAll);
    EXPECT_TRUE(friends.batches.empty());
}

TEST_F(MainFormFriendsTest, OnlyAFriendRequestAskingForAnAnswerGoesToTheBoxFromTheAddFriendRelay)
{
    auto form = makeForm();
    // Only type 5 with an attach that is a valid JSON object holding a numeric vt equal to 2 is
    // accepted (2.0 too); a string "2", another key, an array, truncated or empty text, and types
    // 6 and 0 are not.
    const std::vector<std::tuple<int, std::string, bool>> table = {
        {5, "{\"vt\":2}", true},
        {5, "{\"vt\":2.0,\"x\":1}", true},
        {5, "{\"vt\":1}", false},
        {5, "{\"vt\":3}", false},
        {5, "{\"vt\":\"2\"}", false},
        {5, "{\"v\":2}", false},
        {5, "{}", false},
        {5, "[2]", false},
        {5, "{\"vt\":2", false},
        {5, "", false},
        {5, std::string("{\"vt\":2}\xff", 9), false},
        {6, "{\"vt\":2}", false},
        {0, "{\"vt\":2}", false},
    };
    // The same form's box keeps every accepted item, so the expected count runs across the table.
    int expected = 0;
    for (const auto &row : table) {
        SCOPED_TRACE(std::to_string(std::get<0>(row)) + " " + std::get<1>(row));
        form->slot_RecviceSysmsgAddFriendCallBack(sysmsg(std::get<0>(row), std::get<1>(row)));
        expected += std::get<2>(row) ? 1 : 0;
        EXPECT_EQ(form->msgBox()->itemCount(), expected);
    }
}
