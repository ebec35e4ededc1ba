// The friend tab: name-card batches, rows with their remarks, a second
// friend list, removing a friend.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QVBoxLayout>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeItem.h"
#include "Form/ChatForm.h"
#include "Form/FriendsItem.h"
#include "Form/MsgVeirfy.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimUserDef.h"

namespace {

class MainFormFriendsTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        MainFormIm::setInstance(&friends);
    }
    void TearDown() override
    {
        MainFormIm::setInstance(im.get());
        MainFormTest::TearDown();
    }
    static QStringList shown(MainForm &form)
    {
        QStringList out;
        for (FriendsItem *row : form.friendRows())
            out << row->shownText();
        return out;
    }
    FriendIm friends;
};

} // namespace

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
        friends.batches.clear();
        form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
        EXPECT_EQ(friends.batches, row.second);
    }
    std::list<std::string> one{"a"};
    friends.batches.clear();
    form->slot_GetFriendListCallBack(408, one);
    EXPECT_TRUE(friends.batches.empty()) << "a failed answer asks nothing";
}

TEST_F(MainFormFriendsTest, RowsCarryTheAliasAndASecondListDuplicatesNothing)
{
    friends.aliases["bob"] = "Bobby";
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
        form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}, {"alice", "Alice again"}}));
        EXPECT_EQ(shown(*form), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bobby")}));
        ASSERT_EQ(form->friendRows().size(), 2);
        EXPECT_EQ(form->friendRows().at(1)->friendInfo().remark, QStringLiteral("Bobby"));
        EXPECT_EQ(form->friendRows().at(0)->friendInfo().icon, QStringLiteral("http://img.example.org/alice.png"));
        // The session's list holds the name cards, without remarks.
        const FriendinfoList list = session->friendList();
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list.at(1).accid, QStringLiteral("bob"));
        EXPECT_TRUE(list.at(1).remark.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(form->friendListGroup()->bodyLayout()->count(), 2);

    // Markup in a peer's name stays text.
    form->slot_GetUserNameCardCallBack(nameCards({{"eve", "<b>Eve</b>"}}));
    EXPECT_EQ(form->friendRows().last()->shownText(), QStringLiteral("<b>Eve</b>"));
}

TEST_F(MainFormFriendsTest, DeletingAFriendRemovesItsRowAndAsksTheImService)
{
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(nameCards({{"alice", "Alice"}, {"bob", "Bob"}}));
    QPointer<FriendsItem> bob = form->friendRows().at(1);

    // The row asks for its own removal: it goes after its signal.
    emit bob->signal_deleteFriendItem(bob->friendInfo());
    EXPECT_EQ(shown(*form), QStringList{QStringLiteral("Alice")});
    EXPECT_EQ(friends.deleted, std::vector<std::string>{"bob"});
    EXPECT_EQ(form->friendListGroup()->bodyLayout()->count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bob.isNull());

    // A remark change reaches the row of that account only.
    ClientProtocol::Friendinfo alice = form->friendRows().at(0)->friendInfo();
    form->slot_changeItemRemark(alice, QStringLiteral("Ally"));
    EXPECT_EQ(shown(*form), QStringList{QStringLiteral("Ally")});
}

namespace {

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

    struct Case {
        const char *from;
        int type;
        int aliceLines; // lines in alice's window afterwards
        bool bobUnread;
    };
    const std::vector<Case> table = {
        {"alice", 0, 1, false}, {"alice", 1, 2, false}, {"alice", 2, 2, false},
        {"stranger", 0, 2, false}, {"stranger", 1, 2, false}, {"stranger", 2, 2, false},
        {"bob", 2, 2, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(std::string(c.from) + " type " + std::to_string(c.type));
        form->slot_ReceiveMsgAckCallBack(message(c.from, c.type, "<b>hi</b>"));
        EXPECT_EQ(alice->lines().size(), c.aliceLines);
        EXPECT_EQ(form->friendRows().at(1)->hasUnread(), c.bobUnread);
        EXPECT_EQ(form->isBlinking(), c.bobUnread) << "an open window starts no blink";
    }
    const QString expectedTime =
        QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(alice->lines().at(0), QStringLiteral("alice-nick ") + expectedTime + QStringLiteral("\n<b>hi</b>"));
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("bob")});

    // Time tags a date cannot hold: the text still shows, without a time.
    for (int64_t bad : {int64_t(-5), (int64_t(1) << 53) + 1, std::numeric_limits<int64_t>::max()})
        form->slot_ReceiveMsgAckCallBack(message("alice", 0, "late", bad));
    EXPECT_EQ(alice->lines().size(), 5);
    EXPECT_EQ(alice->lines().last(), QStringLiteral("alice-nick \nlate"));

    // The window reports its close: it leaves the map and goes later.
    QPointer<ChatForm> closing = alice;
    alice->close();
    EXPECT_EQ(form->chatWindow(QStringLiteral("alice")), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
}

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

    form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_NE(form->chatWindow(QStringLiteral("bob")), nullptr);
    EXPECT_TRUE(form->unreadAccounts().isEmpty());
    EXPECT_FALSE(form->isBlinking());

    // Blink ticks alternate the icon and carry their parity to the next blink.
    std::vector<bool> shown;
    for (int i = 0; i < 3; ++i) {
        form->slot_msgTip();
        shown.push_back(!form->tray()->icon().isNull());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
    form->slot_msgTip();
    EXPECT_TRUE(form->tray()->icon().isNull()) << "the fourth tick blanks it";
}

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
    EXPECT_TRUE(form->unreadAccounts().isEmpty());

    form->hide();
    form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    EXPECT_EQ(form->chatWindow(QStringLiteral("alice")), nullptr);
    EXPECT_TRUE(form->isVisible()) << "nothing unread: the panel shows";
    EXPECT_FALSE(form->isBlinking());
}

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
    EXPECT_TRUE(friends.deleted.empty()) << "the IM side is not asked";

    nim::SysMessage request;
    request.msg_type = 5;
    request.from_account = "carol";
    form->slot_RecviceSysMsgCallBack(request);
    EXPECT_TRUE(form->isBlinking());
    EXPECT_EQ(form->msgBox()->itemCount(), 1);

    // An unread friend keeps the blink after the box opens.
    form->slot_ReceiveMsgAckCallBack(message("alice", 0, "hi"));
    form->slot_showMsgVeirfy();
    EXPECT_EQ(friends.sysCalls, (std::vector<std::string>{"ReadAllAsync", "QueryMsgAsync(20,0)"}));
    EXPECT_TRUE(form->msgBox()->isVisible());
    EXPECT_TRUE(form->isBlinking());
    form->slot_QueryMsgCallBack(3, {request, deleted});
    EXPECT_EQ(form->msgBox()->itemCount(), 1);
    EXPECT_EQ(form->msgBox()->unreadCount(), 3);
}

TEST_F(MainFormFriendsTest, TrayClickOpensWhatWaits)
{
    struct Case {
        const char *name;
        bool pending;
        bool unread;
        bool box;
        bool chat;
        bool panel;
    };
    const std::vector<Case> table = {
        {"system message pending", true, true, true, false, false},
        {"unread friend", false, true, false, true, false},
        {"nothing", false, false, false, false, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        auto form = makeForm();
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
        EXPECT_EQ(form->isBlinking(), c.unread && c.pending) << "the unread friend still waits";
    }
}
