// The friend tab: name-card batches, rows with their remarks, a second
// friend list, removing a friend.
#include <gtest/gtest.h>

#include <map>

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeItem.h"
#include "Form/FriendsItem.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimUserDef.h"

namespace {

// The recording seam with the friend calls of the panel.
class FriendIm : public RecordingIm
{
public:
    FriendIm() : RecordingIm(false) {}
    std::vector<std::size_t> batches;
    std::vector<std::string> deleted;
    std::map<std::string, std::string> aliases;

    void getUserNameCardOnline(const std::list<std::string> &accids) override { batches.push_back(accids.size()); }
    std::optional<nim::FriendProfile> findFriendProfile(const std::string &accid) override
    {
        const auto it = aliases.find(accid);
        if (it == aliases.end())
            return std::nullopt;
        nim::FriendProfile p(accid);
        p.setAlias(it->second);
        return p;
    }
    void friendDelete(const std::string &accid) override { deleted.push_back(accid); }
};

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
    static std::list<nim::UserNameCard> cards(const std::vector<std::pair<std::string, std::string>> &accidAndName)
    {
        std::list<nim::UserNameCard> out;
        for (const auto &c : accidAndName) {
            nim::UserNameCard card;
            card.setAccid(c.first);
            card.setName(c.second);
            card.setIcon("http://img.example.org/" + c.first + ".png");
            card.setSign("sign " + c.first);
            out.push_back(card);
        }
        return out;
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
        form->slot_GetUserNameCardCallBack(cards({{"alice", "Alice"}, {"bob", "Bob"}, {"alice", "Alice again"}}));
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
    form->slot_GetUserNameCardCallBack(cards({{"eve", "<b>Eve</b>"}}));
    EXPECT_EQ(form->friendRows().last()->shownText(), QStringLiteral("<b>Eve</b>"));
}

TEST_F(MainFormFriendsTest, DeletingAFriendRemovesItsRowAndAsksTheImService)
{
    auto form = makeForm();
    std::list<std::string> accids{"alice", "bob"};
    form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    form->slot_GetUserNameCardCallBack(cards({{"alice", "Alice"}, {"bob", "Bob"}}));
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
