// The contact side against the scripted IM stand-in: the friend rows with
// their menu and the remark popup, the contact search, and the friend-request
// rows of the system-message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cstring>
#include <thread>

#include "Chat/RemarkHint.h"
#include "Chat/VeritfItem.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/MsgHint.h"
#include "CustomControls/RecPicToRound.h"
#include "Form/AddFriend.h"
#include "Form/FindForm.h"
#include "Form/FriendsItem.h"
#include "Form/MsgVeirfy.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_friend.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/QxTestEnv.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimFriendDef.h"
#include "platform/nim/fake/NimImScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/service/NimService.h"

using nim_varorudez::QXFriendManager;

namespace {

// Builds a name card for one account, with the signature derived from the name, so every scripted
// account has both a name and a signature to show.
nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    c.setSign("sign of " + name);
    return c;
}

// Gathers the arguments of each recorded call to the given operation, in call order, by parsing
// the call's args string as JSON; text that is not a JSON object comes back as an empty
// QJsonObject rather than being skipped.
std::vector<QJsonObject> argsOf(const std::string &op)
{
    std::vector<QJsonObject> out;
    for (const nim::NimCall &c : nim::NimScript::calls())
        if (c.op == op)
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(c.args)).object());
    return out;
}

// Lists the status values sent to nim_sysmsg_set_status_async since the last clearCalls, in order;
// a call without a status key reads as 0 through toInt's default.
std::vector<int> storedStatuses()
{
    std::vector<int> out;
    for (const QJsonObject &o : argsOf("nim_sysmsg_set_status_async"))
        out.push_back(o.value(QStringLiteral("status")).toInt());
    return out;
}

// Works for friend rows and request rows alike, since both are expected to carry a QLabel named
// label_nick; the lookup is not checked for null.
QString nickOf(const QWidget *row)
{
    return row->findChild<QLabel *>(QStringLiteral("label_nick"))->text();
}

// Counts only visible top-level widgets of type T, so a popup that was merely hidden and kept
// alive does not count as open.
template <typename T>
int visibleWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<T *>(w) && w->isVisible())
            ++n;
    return n;
}

// Closes every MsgHint top-level and flushes deferred deletions, so popups raised in one test
// cannot be counted by visibleWindows<MsgHint>() in the next.
void closeHints()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<MsgHint *>(w))
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The student (100002) signed in, with two friends.
class ContactsTest : public MainFormTest
{
protected:
    // Order matters: the base fixture first, then the extra ini line, then the scripted accounts
    // and friendships, and only then login and form creation, so the form loads exactly the two
    // friendships set up here.
    void SetUp() override
    {
        MainFormTest::SetUp();
        // Opens in Append mode to keep what the base SetUp wrote and add the service account list
        // that the notification case of RequestRowsTable relies on ("notices" is listed, 100009 is
        // not).
        QFile ini(QStringLiteral("internet.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("serviceAccounts=\"service, notices\"\n");
        ini.close();
        nim::NimScript::addAccount("100002", "im-test-secret", card("100002", "李同学"));
        nim::NimScript::addAccount("100001", "pw", card("100001", "王老师"));
        nim::NimScript::addAccount("100003", "pw", card("100003", "张同学"));
        nim::NimScript::addAccount("100009", "pw", card("100009", "陌生人"));
        // An account whose name is markup, used to check that names are shown as plain text and
        // not rendered.
        nim::NimScript::addAccount("100010", "pw", card("100010", "<b>x</b>"));
        // Only this friendship carries an alias, so row 0 starts out showing the alias and row 1
        // the card name.
        nim::NimImScript::addFriendship("100002", "100001", "数学王老师");
        nim::NimImScript::addFriendship("100002", "100003");
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("student")));
        session->setMainFormX(300);
        session->setMainFormY(40);
        form = makeForm();
        // After both rows exist, waits for the IM script to go idle and clears the recorded calls,
        // so argsOf in each test sees only the calls that test caused.
        ASSERT_TRUE(waitUntil([&] { return form->friendRows().size() == 2; }));
        ASSERT_TRUE(nim::NimScript::waitIdle());
        nim::NimScript::clearCalls();
    }
    void TearDown() override
    {
        // The form is released first, then any leftover MsgHint popups, and only then does the
        // base fixture tear down.
        form.reset();
        closeHints();
        MainFormTest::TearDown();
    }
    // Rows keep the form's order; in this fixture index 0 is account 100001 and index 1 is 100003,
    // as the tests assert before using them.
    FriendsItem *row(int i) { return form->friendRows().at(i); }

    std::unique_ptr<TestMainForm> form;
};

} // namespace

// Checks that a default Friendinfo holds five empty strings and that assigning an empty record
// over a filled copy empties every field, not just some; a Groupinfo copy carries its member list,
// where the aggregate order puts "e" in role and the first bool in isOwner.
TEST(FriendRecordTest, DefaultsAndAssignmentReplaceAllFiveTexts)
{
    ClientProtocol::Friendinfo empty;
    for (const QString *t : {&empty.icon, &empty.nickname, &empty.signature, &empty.accid, &empty.remark})
        EXPECT_TRUE(t->isEmpty());
    ClientProtocol::Friendinfo full{QStringLiteral("i"), QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("a"),
                                    QStringLiteral("r")};
    ClientProtocol::Friendinfo copy = full;
    EXPECT_EQ(copy.remark, QStringLiteral("r"));
    copy = empty;
    for (const QString *t : {&copy.icon, &copy.nickname, &copy.signature, &copy.accid, &copy.remark})
        EXPECT_TRUE(t->isEmpty());

    ClientProtocol::Groupinfo group;
    EXPECT_TRUE(group.members.isEmpty());
    group.members.append({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                          QStringLiteral("e"), true, false});
    const ClientProtocol::Groupinfo other = group;
    ASSERT_EQ(other.members.size(), 1);
    EXPECT_EQ(other.members.at(0).role, QStringLiteral("e"));
    EXPECT_TRUE(other.members.at(0).isOwner);
}

// From the table: a shown name of eight or more characters becomes its first eight plus "...", a
// signature of twelve or more becomes its first ten plus "..."; the tool tip holds the full text
// only when something was cut, and the emoji counts as one character, so its surrogate pair is
// never split. A remark, when present, replaces the nickname.
TEST(FriendsItemTest, NameAndSignatureAreCutAtWholeCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        QString nickname, remark, signature;
        QString nick, nickTip, sign, signTip;
    };
    const QString k1000(1000, QLatin1Char('r'));
    const std::vector<Case> table = {
        {QStringLiteral("1234567"), {}, QStringLiteral("12345678901"), QStringLiteral("1234567"), {},
         QStringLiteral("12345678901"), {}},
        {QStringLiteral("12345678"), {}, QStringLiteral("123456789012"), QStringLiteral("12345678..."),
         QStringLiteral("12345678"), QStringLiteral("1234567890..."), QStringLiteral("123456789012")},
        {QStringLiteral("long nickname"), QStringLiteral("备注"), {}, QStringLiteral("备注"), {}, {}, {}},
        {QStringLiteral("x"), QStringLiteral("abcdef") + emoji, {}, QStringLiteral("abcdef") + emoji, {}, {}, {}},
        {QStringLiteral("abcdefg") + emoji + QStringLiteral("z"), {}, QStringLiteral("abcdefghi") + emoji + QStringLiteral("yz"),
         QStringLiteral("abcdefg") + emoji + QStringLiteral("..."), QStringLiteral("abcdefg") + emoji + QStringLiteral("z"),
         QStringLiteral("abcdefghi") + emoji + QStringLiteral("..."), QStringLiteral("abcdefghi") + emoji + QStringLiteral("yz")},
        {QStringLiteral("<b>x</b>"), {}, QStringLiteral("a/../;)"), QStringLiteral("<b>x</b>..."), QStringLiteral("<b>x</b>"),
         QStringLiteral("a/../;)"), {}},
        {QString::fromUtf8("bad\xff\xfe"), k1000, {}, QStringLiteral("rrrrrrrr..."), k1000, {}, {}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.nickname.toStdString());
        // Friendinfo fields go in the order icon, nickname, signature, accid, remark, as
        // FriendRecordTest also shows.
        FriendsItem row({QString(), c.nickname, c.signature, QStringLiteral("a1"), c.remark});
        auto *nick = row.findChild<QLabel *>(QStringLiteral("label_nick"));
        auto *sign = row.findChild<QLabel *>(QStringLiteral("label_signature"));
        EXPECT_EQ(nick->text(), c.nick);
        EXPECT_EQ(nick->toolTip(), c.nickTip);
        EXPECT_EQ(sign->text(), c.sign);
        EXPECT_EQ(sign->toolTip(), c.signTip);
        // Plain text format is what makes "<b>x</b>" appear literally rather than as bold markup.
        EXPECT_EQ(nick->textFormat(), Qt::PlainText);
        EXPECT_EQ(sign->textFormat(), Qt::PlainText);
        // Every row has the same fixed size, whatever the text lengths.
        EXPECT_EQ(row.size(), QSize(304, 60));
    }

    // A remark change: a short one clears the old tool tip; an empty one shows
    // the whole nickname.
    FriendsItem row({QString(), QStringLiteral("a very long nickname"), QString(), QStringLiteral("a1"), QString()});
    auto *nick = row.findChild<QLabel *>(QStringLiteral("label_nick"));
    // Only the second argument, the new remark, is varied; a nine-character remark is cut to eight
    // plus "..." and its full text becomes the tool tip.
    row.slot_changeRemrk({}, QStringLiteral("长长长长长长长长长"));
    EXPECT_EQ(nick->text(), QStringLiteral("长长长长长长长长..."));
    EXPECT_EQ(nick->toolTip(), QStringLiteral("长长长长长长长长长"));
    row.slot_changeRemrk({}, QStringLiteral("短"));
    EXPECT_EQ(nick->text(), QStringLiteral("短"));
    EXPECT_TRUE(nick->toolTip().isEmpty());
    // With the remark emptied the nickname is shown uncut, even at twenty characters, unlike at
    // construction, and the stored remark becomes empty as well.
    row.slot_changeRemrk({}, QString());
    EXPECT_EQ(nick->text(), QStringLiteral("a very long nickname"));
    EXPECT_EQ(row.friendInfo().remark, QString());
}

using FriendIconTest = QxTempDirTest;

// Serves a 32x32 red PNG from a loopback server and waits until the round icon holds a picture;
// the download is saved under the relative FriendIcon folder named by accid with a .png suffix, so
// it lands in the current directory.
TEST_F(FriendIconTest, DownloadIsKeptInItsOwnFolderAndPainted)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory so the server can hand out the bytes directly.
    picture.save(&buffer, "PNG");
    server.serve(QStringLiteral("/p.png"), png);
    FriendsItem row({QString(), QStringLiteral("n"), QString(), QStringLiteral("acc1"), QString()});
    row.downloadFriendIcon(server.url(QStringLiteral("/p.png")));
    auto *icon = row.findChild<RecPicToRound *>(QStringLiteral("label_icon"));
    ASSERT_TRUE(waitUntil([&] { return !icon->shownPicture().isNull(); }));
    EXPECT_TRUE(QFile::exists(QStringLiteral("./FriendIcon/acc1.png")));
    EXPECT_TRUE(icon->styleSheet().isEmpty()) << "painted, never a style sheet with the file";
}

// The menu holds four actions in a fixed order and has no parent, so the unique_ptr owns and frees
// it.
TEST(FriendsItemTest, MenuDotAndDoubleClick)
{
    FriendsItem row({QString(), QStringLiteral("Bob"), QString(), QStringLiteral("bob"), QString()});
    std::unique_ptr<QMenu> menu(row.createContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("发送消息"), QStringLiteral("修改备注"), QStringLiteral("删除好友"),
                                  QStringLiteral("举报")}));
    EXPECT_EQ(menu->parent(), nullptr);

    QStringList chats;
    int deletes = 0;
    // The lambdas capture chats and deletes by reference; both live until the end of the test,
    // past any emission from the row.
    QObject::connect(&row, &FriendsItem::signal_chatForm, [&](ClientProtocol::Friendinfo f) { chats << f.accid; });
    QObject::connect(&row, &FriendsItem::signal_deleteFriendItem, [&](ClientProtocol::Friendinfo) { ++deletes; });
    auto *dot = row.findChild<QCheckBox *>(QStringLiteral("checkBox"));
    // Ticks the unread dot; of the actions and the double click below, only the double click
    // clears it.
    row.slot_receivedMsgRemind();
    EXPECT_TRUE(dot->isChecked());
    menu->actions().at(0)->trigger(); // 发送消息
    EXPECT_TRUE(dot->isChecked()) << "sending a message keeps the dot";
    menu->actions().at(3)->trigger(); // 举报
    QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_FALSE(dot->isChecked());
    // Three triggers are made but only two chat requests arrive, and none of them is a delete.
    EXPECT_EQ(chats, (QStringList{QStringLiteral("bob"), QStringLiteral("bob")}));
    EXPECT_EQ(deletes, 0);

    // The head image takes the right click: no menu.
    QWidget *icon = row.findChild<QWidget *>(QStringLiteral("label_icon"));
    bool popup = false;
    // A zero-delay timer also fires inside the nested event loop of a blocking popup, so it can
    // both detect a popup and close it; with no popup it simply runs at the processEvents below.
    QTimer::singleShot(0, [&] {
        popup = QApplication::activePopupWidget() != nullptr;
        if (QWidget *p = QApplication::activePopupWidget())
            p->close();
    });
    // The event is sent straight to label_icon, so the row's own handler only sees it if the icon
    // passes it on.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), icon->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(icon, &event);
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup);
}

// The context menu runs its own loop, so the zero-delay timer picks "删除好友" and presses Return
// inside it; the row's deletion is deferred, hence the flush before the QPointer is checked, after
// which only the 100001 row remains and nim_friend_delete goes out with the removed accid.
TEST_F(ContactsTest, DeleteFriendFromTheRunningMenuRemovesTheRow)
{
    QPointer<FriendsItem> zhang = row(1);
    ASSERT_EQ(zhang->friendInfo().accid, QStringLiteral("100003"));
    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("删除好友"))
                menu->setActiveAction(a);
        picked = true;
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 30), zhang->mapToGlobal(QPoint(200, 30)));
    QApplication::sendEvent(zhang, &event);
    // picked is set only if a QMenu was the active popup when the timer ran, so a false value
    // means no menu opened at all.
    ASSERT_TRUE(picked);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(zhang.isNull());
    ASSERT_EQ(form->friendRows().size(), 1);
    EXPECT_EQ(form->friendRows().at(0)->friendInfo().accid, QStringLiteral("100001"));
    ASSERT_TRUE(nim::NimScript::waitForCall("nim_friend_delete"));
    EXPECT_EQ(argsOf("nim_friend_delete").at(0).value(QStringLiteral("accid")).toString(), QStringLiteral("100003"));
}

TEST_F(ContactsTest, RemarkPopupSavesWhatIsTypedAndOnlyOneIsOpen)
{
    FriendsItem *teacher = row(0);
    ASSERT_EQ(nickOf(teacher), QStringLiteral("数学王老师"));
    EXPECT_EQ(session->friendList().at(0).remark, QStringLiteral("数学王老师"));

    // Opening the popup a second time replaces the first one, which goes with the deferred
    // deletion flushed next, leaving exactly one visible RemarkHint.
    teacher->slot_changeRemarkPopFrom();
    QPointer<RemarkHint> first = teacher->remarkPopup();
    teacher->slot_changeRemarkPopFrom();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    RemarkHint *hint = teacher->remarkPopup();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(visibleWindows<RemarkHint>(), 1);
    // With the main form placed at 300,40 in SetUp, the popup sits at 290,240 and is 328x153.
    EXPECT_EQ(hint->pos(), QPoint(290, 240));
    EXPECT_EQ(hint->size(), QSize(328, 153));
    auto *edit = hint->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    // The edit starts with the current alias and already holds the focus, so typing goes straight
    // into it.
    EXPECT_EQ(edit->text(), QStringLiteral("数学王老师"));
    EXPECT_EQ(hint->focusWidget(), edit);

    // Escape, the close button and "取消" hide it and ask the IM layer nothing.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        hint->show();
        if (way == 0)
            QTest::keyClick(edit, Qt::Key_Escape);
        else
            QTest::mouseClick(hint->findChild<QPushButton *>(way == 1 ? QStringLiteral("pushButton_close")
                                                                        : QStringLiteral("pushButton_cancel")),
                              Qt::LeftButton);
        EXPECT_FALSE(hint->isVisible());
    }
    // Waiting for idle first means any queued update would already be recorded before the empty
    // check.
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_TRUE(argsOf("nim_friend_update").empty());

    // Enter confirms, unchanged too; blanks stay; empty clears.
    struct Case {
        QString typed;
        QString shown;
    };
    // An unchanged alias still counts as a confirmation; surrounding blanks are kept as typed; an
    // empty alias makes the row fall back to the card name.
    const std::vector<Case> table = {{QStringLiteral("数学王老师"), QStringLiteral("数学王老师")},
                                     {QStringLiteral(" 老王 "), QStringLiteral(" 老王 ")},
                                     {QString(), QStringLiteral("王老师")}};
    for (const Case &c : table) {
        SCOPED_TRACE(c.typed.toStdString());
        nim::NimScript::clearCalls();
        hint->show();
        edit->setText(c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(hint->isVisible());
        EXPECT_EQ(nickOf(teacher), c.shown);
        // The service's echo of the change lands in the IM layer's records too.
        ASSERT_TRUE(nim::NimScript::waitForCall("nim_friend_update"));
        ASSERT_TRUE(nim::NimScript::waitIdle());
        QCoreApplication::processEvents();
        EXPECT_EQ(QString::fromStdString(QXFriendManager::FindFriendProfile("100001")->alias()), c.typed);
    }

    // The next friend list brings the alias the service stored.
    hint->show();
    edit->setText(QStringLiteral("老王"));
    // The OK button takes the same path as Return.
    QTest::mouseClick(hint->findChild<QPushButton *>(QStringLiteral("pushButton_ok")), Qt::LeftButton);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    QPointer<FriendsItem> oldRow = teacher;
    // Refetching the friend list rebuilds every row; the old teacher row is deleted later, so the
    // wait flushes deferred deletions on each poll until it is gone and two new rows exist.
    MainFormIm::instance()->getFriendList();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return oldRow.isNull() && form->friendRows().size() == 2;
    }));
    EXPECT_EQ(nickOf(form->friendRows().at(0)), QStringLiteral("老王"));
    EXPECT_EQ(session->friendList().at(0).remark, QStringLiteral("老王"));

    // No friend behind the popup: it stays open and sends nothing.
    nim::NimScript::clearCalls();
    // A popup built directly for 100009, who is not a friend: OK keeps it open, emits nothing and
    // calls no nim_friend_update.
    RemarkHint stranger({QString(), QStringLiteral("陌生人"), QString(), QStringLiteral("100009"), QString()});
    int reported = 0;
    QObject::connect(&stranger, &RemarkHint::signal_sendchangeRemark, [&] { ++reported; });
    stranger.show();
    QTest::mouseClick(stranger.findChild<QPushButton *>(QStringLiteral("pushButton_ok")), Qt::LeftButton);
    EXPECT_TRUE(stranger.isVisible());
    EXPECT_EQ(reported, 0);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_TRUE(argsOf("nim_friend_update").empty());
}

TEST_F(ContactsTest, SearchShowsTheAskedCardAndOpensOneAddFriendDialog)
{
    form->slot_showFindForm();
    QPointer<FindForm> find = form->findWindow();
    ASSERT_FALSE(find.isNull());
    auto *box = find->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    auto *pages = find->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *cardWidget = find->findChild<QWidget *>(QStringLiteral("widget_item"));
    auto *add = find->findChild<QPushButton *>(QStringLiteral("pushButton_add_2"));
    auto *name = find->findChild<QLabel *>(QStringLiteral("label_9"));
    auto *person = find->findChild<QCheckBox *>(QStringLiteral("checkBox_findPerson"));
    // The window starts at 853x583 on the first of five pages, with the group box hidden and the
    // search box focused.
    EXPECT_EQ(find->size(), QSize(853, 583));
    EXPECT_EQ(pages->count(), 5);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(find->findChild<QWidget *>(QStringLiteral("checkBox_findGroup"))->isHidden());
    EXPECT_EQ(find->focusWidget(), box);

    // Sent as typed, blanks and emptiness included (the IM layer itself
    // sends nothing for an empty account).
    for (const QString &typed : {QStringLiteral(" 100009 "), QString()}) {
        nim::NimScript::clearCalls();
        box->setText(typed);
        // One LogCapture per round, so each log check only sees that round's search.
        LogCapture log;
        QTest::mouseClick(find->findChild<QToolButton *>(QStringLiteral("toolButton_search")), Qt::LeftButton);
        EXPECT_TRUE(log.has(QStringLiteral("IM 用户模块， 在线获取单一用户信息 ") + typed));
        if (typed.isEmpty())
            continue;
        ASSERT_TRUE(nim::NimScript::waitForCall("nim_user_get_user_name_card_online"));
        EXPECT_EQ(argsOf("nim_user_get_user_name_card_online").at(0).value(QStringLiteral("accids")).toArray(),
                  QJsonArray{typed});
    }
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_EQ(pages->currentIndex(), 0) << "an account without a card changes no page";

    // Enter searches; the card shows as plain text.
    box->setText(QStringLiteral("100010"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !cardWidget->isHidden(); }));
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(name->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_FALSE(add->isHidden());

    // Another window's single card changes nothing.
    emit nim_varorudez::UserCallback::GetInstance()->signal_GetUserNameCardOnceCallBack({card("100003", "张同学")});
    EXPECT_EQ(name->text(), QStringLiteral("<b>x</b>"));
    // An unknown account: the page stays, the card hides.
    box->setText(QStringLiteral("nobody"));
    // The keypad Enter key searches just like Return.
    QTest::keyClick(box, Qt::Key_Enter);
    ASSERT_TRUE(nim::NimScript::waitIdle());
    QCoreApplication::processEvents();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(cardWidget->isHidden());
    // The own account: no "加好友".
    box->setText(QStringLiteral("100002"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !cardWidget->isHidden(); }));
    EXPECT_TRUE(add->isHidden());

    // A stranger gets the plain form, delivered from the IM thread; a friend
    // the already-a-friend form, replacing the first.
    box->setText(QStringLiteral("100009"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !cardWidget->isHidden() && name->text() == QStringLiteral("陌生人"); }));
    QTest::mouseClick(add, Qt::LeftButton);
    QPointer<AddFriend> plain = find->addFriendDialog();
    ASSERT_FALSE(plain.isNull());
    EXPECT_FALSE(plain->isFriend());
    EXPECT_EQ(plain->account(), QStringLiteral("100009"));
    EXPECT_EQ(pages->currentIndex(), 0);
    box->setText(QStringLiteral("100001"));
    // The card for 100001 is emitted from a separate std::thread; done only says the emit
    // returned, so the name label is waited for on its own afterwards.
    std::atomic<bool> done{false};
    std::thread im([&] {
        emit nim_varorudez::UserCallback::GetInstance()->signal_GetUserNameCardOnceCallBack({card("100001", "王老师")});
        done = true;
    });
    box->setText(QStringLiteral("100001"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    im.join();
    ASSERT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("王老师"); }));
    // A second add click replaces the plain dialog, which goes with the deferred deletion; the new
    // one reports isFriend, since 100001 is already a friend.
    QTest::mouseClick(add, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(plain.isNull());
    QPointer<AddFriend> already = find->addFriendDialog();
    ASSERT_FALSE(already.isNull());
    EXPECT_TRUE(already->isFriend());

    // The person box behaves as a radio button; Escape hides the window.
    QTest::mouseClick(person, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(person->isChecked());
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());

    // Reopening: a fresh window; the old one goes with its dialog.
    form->slot_showFindForm();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(find.isNull());
    EXPECT_TRUE(already.isNull());
    EXPECT_EQ(form->findWindow()->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex(), 0);
    EXPECT_TRUE(form->findWindow()->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"))->text().isEmpty());
}

// A focused push button takes Enter itself and is clicked, as dialog buttons
// are: Enter on "取消" or a close button neither saves a remark nor searches.
TEST_F(ContactsTest, EnterOnAFocusedButtonClicksThatButton)
{
    // Each round shows the popup, types a new alias, focuses one button and presses Return on it;
    // reported and the recorded calls are not reset between rounds, so the counts of 1 in the last
    // round ("pushButton_ok") also prove the earlier two sent nothing.
    row(0)->slot_changeRemarkPopFrom();
    RemarkHint *hint = row(0)->remarkPopup();
    ASSERT_NE(hint, nullptr);
    auto *edit = hint->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    int reported = 0;
    QObject::connect(hint, &RemarkHint::signal_sendchangeRemark, [&] { ++reported; });
    for (const char *name : {"pushButton_cancel", "pushButton_close", "pushButton_ok"}) {
        SCOPED_TRACE(name);
        hint->show();
        edit->setText(QStringLiteral("老王"));
        auto *button = hint->findChild<QPushButton *>(QLatin1String(name));
        button->setFocus();
        ASSERT_EQ(hint->focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_FALSE(hint->isVisible());
        ASSERT_TRUE(nim::NimScript::waitIdle());
        const bool saves = std::strcmp(name, "pushButton_ok") == 0;
        EXPECT_EQ(reported, saves ? 1 : 0);
        EXPECT_EQ(argsOf("nim_friend_update").size(), saves ? 1u : 0u);
    }

    // The search for 100009 must finish, and the recorded calls be cleared, before the button
    // checks, so the final check sees only calls made by the two Enter presses.
    form->slot_showFindForm();
    FindForm *find = form->findWindow();
    auto *box = find->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    auto *add = find->findChild<QPushButton *>(QStringLiteral("pushButton_add_2"));
    box->setText(QStringLiteral("100009"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !add->isHidden(); }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    nim::NimScript::clearCalls();
    // "加好友" opens the add-friend dialog; the close button hides the window.
    add->setFocus();
    // Enter on the focused add button opens the dialog for the searched account, as a click would.
    QTest::keyClick(add, Qt::Key_Enter);
    ASSERT_NE(find->addFriendDialog(), nullptr);
    EXPECT_EQ(find->addFriendDialog()->account(), QStringLiteral("100009"));
    // In FindForm, pushButton_cancel is the button that hides the whole window.
    auto *close = find->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"));
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_FALSE(find->isVisible());
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_TRUE(argsOf("nim_user_get_user_name_card_online").empty()) << "no search from a button's Enter";
}

namespace {

// Builds a system message from the given sender with a fixed time and id; the time of
// 1700000000000 ms is the value the table's time text is computed from.
nim::SysMessage sysmsg(int type, const std::string &attach, const std::string &from = "100009")
{
    nim::SysMessage m;
    m.msg_type = type;
    m.from_account = from;
    m.attach = attach;
    m.msg_time = 1700000000000;
    m.msg_id = 77;
    return m;
}

} // namespace

TEST_F(ContactsTest, RequestRowsTable)
{
    // timeText takes milliseconds and formats local time as yyyy-MM-dd hh:mm:ss; the largest int64
    // still yields some text rather than an empty string.
    const QString t = VeritfItem::timeText(1700000000000);
    EXPECT_EQ(t, QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC).toLocalTime().toString(
                     QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    const QString epoch =
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(VeritfItem::timeText(0), epoch);
    EXPECT_EQ(VeritfItem::timeText(-1), epoch) << "-1 ms truncates to second 0";
    EXPECT_FALSE(VeritfItem::timeText(std::numeric_limits<int64_t>::max()).isEmpty());

    // Five thousand nested brackets: an attach this deep has to end on the plain line like any
    // other unusable attach.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    struct Case {
        int type;
        std::string attach;
        QString line; // "%1" is the time
        bool buttons;
        QString refuse; // text of a handled row, empty while not handled
        std::vector<int> stored;
    };
    // From the table: only vt equal to the integer 2 (2.0 included) in an object attach shows both
    // buttons, for types 5, 0 and 3; vt 1 and 3 give a handled row with status 1, vt 4 one with
    // status 2; a missing, 0, 5, string or 2.5 vt, broken JSON, an array, deep nesting and type
    // 101 all give the plain line, no buttons and nothing stored; type 6 stores 4; type 100 shows
    // its Text as plain text, and a non-string Text leaves the line empty.
    const QString plain = QStringLiteral("请求加您为好友");
    const std::vector<Case> table = {
        {5, "{\"vt\":2}", QStringLiteral("%1 请求添加你为好友"), true, {}, {}},
        {0, "{\"vt\":2,\"x\":[1]}", QStringLiteral("%1 请求添加你为好友"), true, {}, {}},
        {3, "{\"vt\":2.0}", QStringLiteral("%1 请求添加你为好友"), true, {}, {}},
        {5, "{\"vt\":1}", QStringLiteral("%1 主动添加你为好友"), false, QStringLiteral("已同意"), {1}},
        {5, "{\"vt\":3}", QStringLiteral("%1 同意添加你为好友"), false, QStringLiteral("已同意"), {1}},
        {5, "{\"vt\":4}", QStringLiteral("%1 拒绝添加你为好友"), false, QStringLiteral("已拒绝"), {2}},
        {5, "{}", plain, false, {}, {}},
        {5, "{\"vt\":0}", plain, false, {}, {}},
        {5, "{\"vt\":5}", plain, false, {}, {}},
        {5, "{\"vt\":\"2\"}", plain, false, {}, {}},
        {5, "{\"vt\":2.5}", plain, false, {}, {}},
        {5, "{\"vt\":2", plain, false, {}, {}},
        {5, "[{\"vt\":2}]", plain, false, {}, {}},
        {5, deep, plain, false, {}, {}},
        {6, "", QStringLiteral("已将你删除"), false, QStringLiteral("已删除"), {4}},
        {101, "{\"vt\":2}", plain, false, {}, {}},
        {100, "{\"Text\":\"<b>通知</b>\",\"URL\":\"http://x\"}", QStringLiteral("<b>通知</b>"), false, {}, {}},
        {100, "{\"Text\":[1],\"Img\":{}}", QString(), false, {}, {}},
    };
    // Each case gets a fresh item and cleared calls; the nick always shows the sender account, and
    // a handled row keeps only a disabled refuse button that carries the outcome.
    for (const Case &c : table) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.attach.substr(0, 30));
        nim::NimScript::clearCalls();
        VeritfItem item;
        item.SetMsg(sysmsg(c.type, c.attach));
        auto *line = item.findChild<QLabel *>(QStringLiteral("label_nick_5"));
        auto *agree = item.findChild<QPushButton *>(QStringLiteral("pushButton_agree_2"));
        auto *refuse = item.findChild<QPushButton *>(QStringLiteral("pushButton_refuse_2"));
        EXPECT_EQ(nickOf(&item), QStringLiteral("100009"));
        // Lines containing %1 have the formatted message time put in its place.
        EXPECT_EQ(line->text(), c.line.contains(QLatin1String("%1")) ? c.line.arg(t) : c.line);
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_EQ(!agree->isHidden(), c.buttons);
        EXPECT_EQ(!refuse->isHidden(), c.buttons || !c.refuse.isEmpty());
        if (!c.refuse.isEmpty()) {
            EXPECT_EQ(refuse->text(), c.refuse);
            EXPECT_FALSE(refuse->isEnabled());
        }
        ASSERT_TRUE(nim::NimScript::waitIdle());
        EXPECT_EQ(storedStatuses(), c.stored);
    }
    // The type 100 rows in the table come from 100009, which is not in serviceAccounts, so none of
    // them raised a MsgHint.
    EXPECT_EQ(visibleWindows<MsgHint>(), 0) << "notifications of other accounts raise no popup";

    // Agree and refuse answer the sender; a refused request keeps the buttons.
    for (int agreeing = 0; agreeing < 2; ++agreeing) {
        SCOPED_TRACE(agreeing);
        VeritfItem item;
        item.SetMsg(sysmsg(5, "{\"vt\":2}"));
        auto *agree = item.findChild<QPushButton *>(QStringLiteral("pushButton_agree_2"));
        auto *refuse = item.findChild<QPushButton *>(QStringLiteral("pushButton_refuse_2"));
        QPushButton *button = agreeing ? agree : refuse;
        // The script rejects nim_friend_request; the first click below shows the row staying as it
        // was when the answer fails.
        nim::NimScript::refuse("nim_friend_request");
        nim::NimScript::clearCalls();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        EXPECT_FALSE(agree->isHidden());
        EXPECT_TRUE(refuse->isEnabled());
        EXPECT_TRUE(storedStatuses().empty());
        nim::NimScript::clearCalls();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        const std::vector<QJsonObject> requests = argsOf("nim_friend_request");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests.at(0).value(QStringLiteral("accid")).toString(), QStringLiteral("100009"));
        // Agreeing answers with verify_type 3 and refusing with 4, both with an empty msg; the
        // stored status follows as 1 or 2.
        EXPECT_EQ(requests.at(0).value(QStringLiteral("verify_type")).toInt(), agreeing ? 3 : 4);
        EXPECT_EQ(requests.at(0).value(QStringLiteral("msg")).toString(), QString());
        EXPECT_EQ(storedStatuses(), std::vector<int>{agreeing ? 1 : 2});
        EXPECT_TRUE(agree->isHidden());
        EXPECT_EQ(refuse->text(), agreeing ? QStringLiteral("已同意") : QStringLiteral("已拒绝"));
        EXPECT_FALSE(refuse->isEnabled());

        // Statuses without a look are still stored.
        nim::NimScript::clearCalls();
        // setMsgStatus stores any value, 0 and 3 included, without changing the text of the
        // handled row.
        item.setMsgStatus(0);
        item.setMsgStatus(3);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        EXPECT_EQ(storedStatuses(), (std::vector<int>{0, 3}));
        EXPECT_EQ(refuse->text(), agreeing ? QStringLiteral("已同意") : QStringLiteral("已拒绝"));
    }

    // A live notification of a service account: one popup at the bottom right.
    {
        VeritfItem item;
        item.SetMsg(sysmsg(100, "{\"Text\":\"上课啦\",\"Img\":\"\",\"URL\":\"https://example.org/a\"}", "notices"),
                    false);
        EXPECT_EQ(visibleWindows<MsgHint>(), 0) << "a listed one announces nothing";
        item.SetMsg(sysmsg(100, "{\"Text\":\"上课啦\",\"Img\":\"\",\"URL\":\"https://example.org/a\"}", "notices"));
        ASSERT_EQ(visibleWindows<MsgHint>(), 1);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *hint = qobject_cast<MsgHint *>(w)) {
                EXPECT_EQ(hint->pos(), QPoint(800 - 443, 600 - 210 - 25));
                EXPECT_EQ(hint->message(), QStringLiteral("上课啦"));
                EXPECT_EQ(hint->detailUrl(), QStringLiteral("https://example.org/a"));
            }
        }
    }
}

// A second scripted peer logs in as 100009 and asks 100002 for friendship; the request shows up as
// the message box's only row, and agreeing sends the peer a friend change callback mentioning
// 100002.
TEST_F(ContactsTest, APeersRequestIsAnsweredFromTheMessageBox)
{
    nim::NimPeer stranger = nim::NimScript::peer("100009", nim::kNIMClientTypePC);
    stranger.login("pw");
    // Waiting for the login callback ensures the peer is signed in before its request is sent.
    ASSERT_TRUE(stranger.waitForKind("nim_client_login"));
    stranger.friendRequest("100002", nim::kNIMVerifyTypeAsk, "加个好友");
    ASSERT_TRUE(waitUntil([&] { return form->msgBox()->itemCount() == 1; }));
    VeritfItem *item = form->msgBox()->item(0);
    EXPECT_EQ(nickOf(item), QStringLiteral("100009"));
    auto *agree = item->findChild<QPushButton *>(QStringLiteral("pushButton_agree_2"));
    ASSERT_FALSE(agree->isHidden());
    QTest::mouseClick(agree, Qt::LeftButton);
    EXPECT_TRUE(stranger.waitFor([](const nim::NimInboxEntry &e) {
        return e.kind == "nim_friend_reg_changed_cb" && e.json.find("100002") != std::string::npos;
    }, kEventDeadlineMs));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    // The friend list is refetched explicitly; the new friend then appears as a third row, after
    // the two existing ones.
    MainFormIm::instance()->getFriendList();
    ASSERT_TRUE(waitUntil([&] { return form->friendRows().size() == 3; }));
    EXPECT_EQ(form->friendRows().at(2)->friendInfo().accid, QStringLiteral("100009"));
}
