// The friend tab with thousands of friends: rows are made for what the tab
// shows plus a page, more as it scrolls; what a made row shows, its order,
// its dot and its signals are those of a tab that made every row at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Form/ChatForm.h"
#include "Form/FriendsItem.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"

namespace {

// Enough for many pages; the group stays below the 32767-pixel widget limit.
const int kFriends = 400;

std::string accidOf(int i)
{
    return "f" + std::to_string(10000 + i);
}

class MainFormFriendTabTest : public MainFormFriendImTest
{
protected:
    std::unique_ptr<TestMainForm> filledForm()
    {
        // Every fifth friend has a remark.
        for (int i = 0; i < kFriends; i += 5)
            friends.aliases[accidOf(i)] = "备注" + std::to_string(i);
        auto form = makeForm();
        form->findChild<QTabWidget *>(QStringLiteral("tabWidget_mainform"))->setCurrentIndex(1);
        form->show();
        std::list<std::string> accids;
        std::vector<std::pair<std::string, std::string>> names;
        for (int i = 0; i < kFriends; ++i) {
            accids.push_back(accidOf(i));
            names.emplace_back(accidOf(i), "Friend number " + std::to_string(i));
        }
        form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
        // In name-card batches, as the IM service answers.
        for (std::size_t at = 0; at < names.size(); at += 150) {
            const std::vector<std::pair<std::string, std::string>> batch(
                names.begin() + at, names.begin() + std::min(names.size(), at + 150));
            form->slot_GetUserNameCardCallBack(nameCards(batch));
        }
        QCoreApplication::processEvents();
        return form;
    }

    // What row i shows, as a tab making every row would show it.
    static QString expectedNick(int i)
    {
        const QString name = i % 5 == 0 ? QStringLiteral("备注%1").arg(i) : QStringLiteral("Friend number %1").arg(i);
        return name.size() >= 8 ? name.left(8) + QStringLiteral("...") : name;
    }

    static QString nick(FriendsItem *row)
    {
        return row->findChild<QLabel *>(QStringLiteral("label_nick"))->text();
    }

    static void scrollToEnd(MainForm &form)
    {
        auto *list = form.findChild<myTreeWidget *>(QStringLiteral("listWidget_friendList"));
        QScrollBar *bar = list->verticalScrollBar();
        for (int i = 0; i < 5000 && form.friendRows().size() < form.friendRowRecords().size(); ++i) {
            QCoreApplication::processEvents();
            bar->setValue(bar->maximum());
        }
    }
};

} // namespace

TEST_F(MainFormFriendTabTest, RowsAreMadeAsTheTabShowsThemAndMatchAFullTab)
{
    auto form = filledForm();
    ASSERT_EQ(form->friendRowRecords().size(), kFriends);
    EXPECT_EQ(form->friendRecords().size(), kFriends);
    // The group starts closed: one page is ready for its opening.
    const int closedRows = form->friendRows().size();
    EXPECT_GT(closedRows, 0);
    EXPECT_LE(closedRows, 20);
    // The session's list carries the remarks.
    EXPECT_EQ(session->friendList().at(5).remark, QStringLiteral("备注5"));

    // A message for a friend without a row yet: unread, and the dot shows once
    // its row is made.
    const QString late = QString::fromStdString(accidOf(kFriends - 2));
    nim::IMMessage m;
    m.from_id = accidOf(kFriends - 2);
    m.msg_type = 0;
    m.msg_body = "hi";
    form->slot_ReceiveMsgAckCallBack(m);
    EXPECT_EQ(form->unreadAccounts(), QStringList{late});
    // A remark changed in a chat window reaches a row made later.
    ClientProtocol::Friendinfo renamed = form->friendRowRecords().at(kFriends - 3);
    form->slot_changeItemRemark(renamed, QStringLiteral("改名"));
    // A friend who deleted the user goes before his row is made.
    nim::SysMessage deleted;
    deleted.msg_type = 6;
    deleted.from_account = accidOf(kFriends - 1);
    form->slot_RecviceSysMsgCallBack(deleted);
    EXPECT_EQ(form->friendRowRecords().size(), kFriends - 1);

    // Opening the group: what it shows plus a page, no more.
    form->friendListGroup()->slot_widgetItemShow();
    QCoreApplication::processEvents();
    const int openRows = form->friendRows().size();
    EXPECT_GE(openRows, closedRows);
    EXPECT_LE(openRows, 40);

    scrollToEnd(*form);
    const QList<FriendsItem *> rows = form->friendRows();
    ASSERT_EQ(rows.size(), kFriends - 1);
    for (int i = 0; i < kFriends - 3; ++i) {
        ASSERT_EQ(rows.at(i)->friendInfo().accid, QString::fromStdString(accidOf(i))) << i;
        ASSERT_EQ(nick(rows.at(i)), expectedNick(i)) << i;
        // Rows share their parent's sheet; only the hover colour is their own.
        ASSERT_TRUE(rows.at(i)->styleSheet().isEmpty() || rows.at(i)->styleSheet().startsWith(QLatin1String("background:")))
            << i;
    }
    EXPECT_EQ(nick(rows.at(kFriends - 3)), QStringLiteral("改名"));
    EXPECT_TRUE(rows.at(kFriends - 2)->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked());
    EXPECT_FALSE(rows.at(kFriends - 4)->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked());
    EXPECT_EQ(form->friendListGroup()->body()->styleSheet(), FriendsItem::sharedStyleSheet());
    EXPECT_EQ(form->friendListGroup()->bodyLayout()->count(), kFriends - 1);

    // A late row's signals reach the panel as an early one's do.
    rows.at(kFriends - 2)->activate();
    EXPECT_NE(form->chatWindow(late), nullptr);
    EXPECT_TRUE(form->unreadAccounts().isEmpty());
    emit rows.at(kFriends - 4)->signal_deleteFriendItem(rows.at(kFriends - 4)->friendInfo());
    EXPECT_EQ(friends.deleted, std::vector<std::string>{accidOf(kFriends - 4)});
    EXPECT_EQ(form->friendRows().size(), kFriends - 2);
}

TEST_F(MainFormFriendTabTest, SearchAndTheTrayReachFriendsWithoutRows)
{
    auto form = filledForm();
    ASSERT_LT(form->friendRows().size(), 100);
    auto *box = form->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    box->setText(QStringLiteral("备注390"));
    ASSERT_EQ(form->searchFriendMatches().size(), 1);
    EXPECT_EQ(form->searchFriendMatches().at(0).accid, QString::fromStdString(accidOf(390)));
    box->setText(QStringLiteral("number 399"));
    ASSERT_EQ(form->searchFriendMatches().size(), 1);

    // The tray opens an unread friend whose row is not made.
    nim::IMMessage m;
    m.from_id = accidOf(399);
    m.msg_type = 0;
    m.msg_body = "hi";
    form->slot_ReceiveMsgAckCallBack(m);
    form->hide();
    form->onSystemTrayIconClicked(QSystemTrayIcon::Trigger);
    ASSERT_NE(form->chatWindow(QString::fromStdString(accidOf(399))), nullptr);
    EXPECT_TRUE(form->unreadAccounts().isEmpty());
    EXPECT_LT(form->friendRows().size(), 100);
}
