// The system-message box, fed by the main window from the scripted IM
// stand-in: stored messages come with the query an opening sends, live ones
// are appended, and only live notifications open a popup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Chat/VeritfItem.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/MsgHint.h"
#include "Form/MsgVeirfy.h"
#include "Form/PersonalDataForm.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/fake/NimImScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/NimSysMsgDef.h"

namespace {

// A name card without an icon; only the name matters to these rows.
nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    return c;
}

// Builds a system message addressed to 100002; log_status defaults to 0, and the stored request
// given 1 below shows the agreed text on its row.
nim::SysMessage sysmsg(const std::string &from, int type, const std::string &attach, int64_t time, int status = 0)
{
    nim::SysMessage m;
    m.receiver = "100002";
    m.from_account = from;
    m.msg_type = type;
    m.attach = attach;
    m.msg_time = time;
    m.log_status = status;
    return m;
}

// Counts top-level MsgHint popups that are visible, which is how a live notification's popup is
// detected.
int visibleHints()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MsgHint *>(w) && w->isVisible())
            ++n;
    }
    return n;
}

// Closing may leave deletions pending, so deferred deletes are flushed to leave no hint behind for
// the next count.
void closeHints()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MsgHint *>(w))
            w->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reads each row's label_nick in list order; the rows show the sender account there.
QStringList rowAccounts(const MsgVeirfy &box)
{
    QStringList out;
    for (int i = 0; i < box.itemCount(); ++i)
        out << box.item(i)->findChild<QLabel *>(QStringLiteral("label_nick"))->text();
    return out;
}

// Before login, three stored system messages are scripted: a request from 100003 at time 3000, a
// type 100 notification from the service account at 2000, and an older request from 100009 at 1000
// already handled; hints raised during login are closed, so each test starts with none.
class MsgVeirfyTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        nim::NimScript::addAccount("100002", "im-test-secret", card("100002", "李同学"));
        nim::NimScript::addAccount("100003", "pw", card("100003", "张同学"));
        nim::NimScript::addAccount("100009", "pw", card("100009", "陌生人"));
        QFile ini(QStringLiteral("internet.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        // Adds "service" to the serviceAccounts setting before the form is made.
        ini.write("serviceAccounts=service\n");
        ini.close();
        nim::NimImScript::addSysmsg(sysmsg("100003", 5, "{\"vt\":2}", 3000));
        nim::NimImScript::addSysmsg(sysmsg("service", 100, "{\"Text\":\"上课啦\",\"Img\":\"\",\"URL\":\"\"}", 2000));
        nim::NimImScript::addSysmsg(sysmsg("100009", 5, "{\"vt\":3}", 1000, 1));
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("student")));
        form = makeForm();
        // Waiting until the program is online and the script is idle lets the login's stored
        // messages and hints settle before the test.
        ASSERT_TRUE(waitUntil([&] { return nim::NimScript::programOnline(); }));
        ASSERT_TRUE(nim::NimScript::waitIdle());
        closeHints();
    }
    void TearDown() override
    {
        form.reset();
        closeHints();
        MainFormTest::TearDown();
    }
    std::unique_ptr<TestMainForm> form;
};

// The unread label takes setMsgList's count, not the number of rows passed with it.
TEST_F(MsgVeirfyTest, FormAndLabel)
{
    MsgVeirfy *box = form->msgBox();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("消息盒子"));
    EXPECT_EQ(box->size(), QSize(544, 475));
    EXPECT_EQ(box->maximumSize(), QSize(744, 475));
    EXPECT_EQ(box->unreadText(), QStringLiteral("未读消息(0)"));
    box->setMsgList(5, {});
    EXPECT_EQ(box->unreadText(), QStringLiteral("未读消息(5)"));
}

// Covers the box's life: a live request fills a row while hidden, the first opening marks all read
// and then queries, the answer replaces the rows, later live messages are appended, delete-all and
// closing empty the list.
TEST_F(MsgVeirfyTest, OpeningQueriesAndTheAnswerReplacesTheRows)
{
    MsgVeirfy *box = form->msgBox();
    // A live request while the box is hidden gets a row at once.
    nim::NimPeer stranger = nim::NimScript::peer("100009", nim::kNIMClientTypePC);
    stranger.login("pw");
    ASSERT_TRUE(stranger.waitForKind("nim_client_login"));
    stranger.friendRequest("100002", nim::kNIMVerifyTypeAsk, "加个好友");
    ASSERT_TRUE(waitUntil([&] { return box->itemCount() >= 1; }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    closeHints();

    nim::NimScript::clearCalls();
    // Opening a hidden box must call read-all before the query; ops.mid(0, 2) checks that order
    // among the sysmsg calls.
    form->slot_showMsgVeirfy();
    EXPECT_TRUE(box->isVisible());
    ASSERT_TRUE(nim::NimScript::waitForCall("nim_sysmsg_query_msg_async"));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    QStringList ops;
    for (const std::string &op : nim::NimScript::callNames())
        ops << QString::fromStdString(op);
    ops = ops.filter(QStringLiteral("nim_sysmsg_"));
    ASSERT_GE(ops.size(), 2);
    EXPECT_EQ(ops.mid(0, 2), (QStringList{QStringLiteral("nim_sysmsg_read_all_async"),
                                          QStringLiteral("nim_sysmsg_query_msg_async")}));
    // The service row appears only from the query answer, so waiting for it means the rows have
    // been replaced.
    ASSERT_TRUE(waitUntil([&] { return rowAccounts(*box).contains(QStringLiteral("service")); }));
    // The answer's order (newest first), the request stored meanwhile with it.
    EXPECT_EQ(rowAccounts(*box), (QStringList{QStringLiteral("100009"), QStringLiteral("100003"),
                                              QStringLiteral("service"), QStringLiteral("100009")}));
    // The stored 100009 request with log_status 1 shows the agreed text on its refuse button.
    EXPECT_EQ(box->item(3)->findChild<QPushButton *>(QStringLiteral("pushButton_refuse_2"))->text(),
              QStringLiteral("已同意"));
    // Rows take the fixed height VeritfItem declares.
    EXPECT_EQ(box->item(0)->height(), VeritfItem::kRowHeight);
    EXPECT_EQ(box->unreadText(), QStringLiteral("未读消息(0)")) << "all were marked read first";
    EXPECT_EQ(visibleHints(), 0) << "a refill announces no stored notification";

    // Open: a second click queries nothing; a live message is appended; a
    // friend-deleted one gets no row.
    nim::NimScript::clearCalls();
    form->slot_showMsgVeirfy();
    ASSERT_TRUE(nim::NimScript::waitIdle());
    for (const std::string &op : nim::NimScript::callNames())
        EXPECT_NE(op, "nim_sysmsg_query_msg_async");
    // Time 4000 is newer than every stored message, yet the live row lands at the end, so live
    // messages are appended, not sorted in.
    nim::NimImScript::sysmsg(sysmsg("service", 100, "{\"Text\":\"新通知\",\"Img\":\"\",\"URL\":\"\"}", 4000));
    ASSERT_TRUE(waitUntil([&] { return box->itemCount() == 5; }));
    EXPECT_EQ(rowAccounts(*box).at(4), QStringLiteral("service"));
    EXPECT_EQ(visibleHints(), 1) << "a live notification announces itself once";
    // addMsgItem tells by its result whether it made a row; here it returns false and the count
    // stays 5.
    EXPECT_FALSE(box->addMsgItem(sysmsg("100003", 6, "", 5000)));
    EXPECT_EQ(box->itemCount(), 5);

    // "删除全部": recorded, no rows, the label stays.
    box->setMsgList(4, {sysmsg("100003", 5, "not json", 1)});
    nim::NimScript::clearCalls();
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("pushButton_agree")), Qt::LeftButton);
    EXPECT_EQ(box->itemCount(), 0);
    EXPECT_EQ(box->unreadText(), QStringLiteral("未读消息(4)"));
    EXPECT_TRUE(nim::NimScript::waitForCall("nim_sysmsg_delete_all_async"));

    // Closing empties the list and hides the box; the next opening queries.
    box->addMsgItem(sysmsg("100003", 5, "{\"vt\":2}", 6000));
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("pushButton_cancel")), Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->itemCount(), 0);
    nim::NimScript::clearCalls();
    form->slot_showMsgVeirfy();
    EXPECT_TRUE(nim::NimScript::waitForCall("nim_sysmsg_query_msg_async"));
}

// Attachments that are broken, not an object, empty, or hold a string where a number is expected,
// and a 100000-character sender, each still give a row whose nick is the raw account in plain
// text, and no popup shows.
TEST(VeritfItemTest, BadAttachmentsAndHugeNamesAreRowsLikeAnyOther)
{
    const std::string huge(100000, 'x');
    for (const nim::SysMessage &m : {sysmsg(huge, 5, "{", 1), sysmsg("a", 100, "[1,2]", 1), sysmsg("b", 42, "", 1),
                                     sysmsg("<b>c</b>", 5, "{\"vt\":\"2\"}", 1)}) {
        VeritfItem row;
        row.SetMsg(m, false);
        row.setMsgStatus(m.log_status);
        EXPECT_EQ(row.findChild<QLabel *>(QStringLiteral("label_nick"))->text(), QString::fromStdString(m.from_account));
        EXPECT_EQ(row.findChild<QLabel *>(QStringLiteral("label_nick"))->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(visibleHints(), 0);
}

} // namespace

namespace {

// The demo data as a new user meets it: the teacher's box lists 张同学's
// request, and the head image opens the own profile.
class DemoMsgVeirfyTest : public MainFormTest
{
protected:
    // The form is reset before the base teardown and its hints closed, so no window outlives the
    // session.
    void TearDown() override
    {
        form.reset();
        closeHints();
        MainFormTest::TearDown();
    }
    std::unique_ptr<TestMainForm> form;
};

// With the demo data loaded, the teacher's box shows 100003's request with its agree button
// visible, and a click on the head image opens the profile window on the own account's page.
TEST_F(DemoMsgVeirfyTest, TeacherSeesTheRequestAndTheOwnProfile)
{
    nim::NimScript::loadDemoData(); // the built-in data: no file here
    useIm(true);
    ASSERT_TRUE(login(QStringLiteral("teacher")));
    form = makeForm();
    ASSERT_TRUE(waitUntil([&] { return nim::NimScript::programOnline(); }));
    form->slot_showMsgVeirfy();
    ASSERT_TRUE(waitUntil([&] { return rowAccounts(*form->msgBox()).contains(QStringLiteral("100003")); }));
    // The row is looked up by account, so the check does not depend on where it lands in the list.
    const VeritfItem *request = form->msgBox()->item(rowAccounts(*form->msgBox()).indexOf(QStringLiteral("100003")));
    EXPECT_TRUE(request->findChild<QLabel *>(QStringLiteral("label_nick_5"))->text().endsWith(QStringLiteral(" 请求添加你为好友")));
    EXPECT_FALSE(request->findChild<QPushButton *>(QStringLiteral("pushButton_agree_2"))->isHidden());

    auto *head = form->findChild<QWidget *>(QStringLiteral("label_headImage"));
    ASSERT_NE(head, nullptr);
    QTest::mouseClick(head, Qt::LeftButton);
    ASSERT_NE(form->personalDataWindow(), nullptr);
    EXPECT_TRUE(form->personalDataWindow()->isVisible());
    EXPECT_EQ(form->personalDataWindow()->accid(), session->idText());
    EXPECT_EQ(form->personalDataWindow()->findChild<QWidget *>(QStringLiteral("page_self"))->isVisible(), true);
}

} // namespace
