// The main panel against the scripted IM stand-in, through the real IM
// layer: the friend tab fills after the IM login, peers' messages and
// friend requests arrive from the service's thread, the chat window sends,
// and the profile and find windows look accounts up.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTest>

#include "CommunicationWithServer/UserSelf.h"
#include "ChatFormTestSupport.h"
#include "Form/ChatForm.h"
#include "Form/AddFriend.h"
#include "Form/FindForm.h"
#include "Form/FriendsItem.h"
#include "Chat/VeritfItem.h"
#include "Form/MsgVeirfy.h"
#include "Form/PersonalDataForm.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/fake/NimImScript.h"
#include "platform/nim/fake/NimScript.h"

namespace {

nim::UserNameCard card(const std::string &accid, const std::string &name)
{
    nim::UserNameCard c(accid);
    c.setName(name);
    c.setSign("sign of " + name);
    return c;
}

class MainFormImEndToEndTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        // The student (100002) and the accounts around it; the password is
        // the one of the test's internet.ini.
        nim::NimScript::addAccount("100002", "im-test-secret", card("100002", "李同学"));
        nim::NimScript::addAccount("100001", "pw", card("100001", "王老师"));
        nim::NimScript::addAccount("100003", "pw", card("100003", "张同学"));
        nim::NimScript::addAccount("100009", "pw", card("100009", "陌生人"));
        nim::NimImScript::addFriendship("100002", "100001", "数学王老师");
        nim::NimImScript::addFriendship("100002", "100003");
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("student")));
    }

    // A panel logged in to the IM stand-in with its friend rows filled.
    std::unique_ptr<TestMainForm> loggedInForm()
    {
        auto form = makeForm();
        EXPECT_TRUE(waitUntil([&] { return form->friendRows().size() == 2; }));
        return form;
    }

    static QStringList rows(MainForm &form)
    {
        QStringList out;
        for (FriendsItem *row : form.friendRows())
            out << row->friendInfo().accid + QLatin1Char('=')
                       + row->findChild<QLabel *>(QStringLiteral("label_nick"))->text();
        return out;
    }
};

bool hasText(const nim::NimPeer &peer, const std::string &body)
{
    return peer.waitFor([&](const nim::NimInboxEntry &e) {
        nim::IMMessage m;
        return e.kind == "nim_talk_reg_receive_cb" && nim::IMMessage::Parse(e.json, &m) && m.msg_body == body;
    }, kEventDeadlineMs);
}

} // namespace

TEST_F(MainFormImEndToEndTest, FriendsMessagesAndRequestsArriveFromTheImService)
{
    auto form = loggedInForm();
    EXPECT_EQ(rows(*form), (QStringList{QStringLiteral("100001=数学王老师"), QStringLiteral("100003=张同学")}));
    EXPECT_EQ(form->friendRows().at(0)->friendInfo().nickname, QStringLiteral("王老师"));
    EXPECT_EQ(session->friendList().size(), 2);

    // A message from the teacher while no window is open: unread, blinking.
    nim::NimPeer teacher = nim::NimScript::peer("100001", nim::kNIMClientTypePC);
    teacher.login("pw");
    ASSERT_TRUE(teacher.waitForKind("nim_client_login"));
    teacher.sendText("100002", "<b>在吗</b>");
    ASSERT_TRUE(waitUntil([&] { return form->isBlinking(); }));
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("100001")});
    EXPECT_TRUE(form->friendRows().at(0)->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked());

    // Opening the row shows the window; the next message lands in it.
    form->friendRows().at(0)->activate();
    ChatForm *chat = form->chatWindow(QStringLiteral("100001"));
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(form->isBlinking());
    teacher.sendText("100002", "第二条");
    ASSERT_TRUE(waitUntil([&] { return chatText(*chat).contains(QStringLiteral("第二条")); }));
    // The first message came before the window: its local history shows it,
    // as text.
    EXPECT_TRUE(chatText(*chat).contains(QStringLiteral("<b>在吗</b>")));
    EXPECT_TRUE(chatText(*chat).contains(QStringLiteral("王老师")));

    // The user answers from the window: the teacher gets it, the window shows it.
    QTextEdit *input = chatInput(*chat);
    ASSERT_NE(input, nullptr);
    input->setPlainText(QStringLiteral("老师好"));
    clickChatButton(*chat, "pushButton_send");
    EXPECT_TRUE(hasText(teacher, "老师好"));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_TRUE(chatText(*chat).contains(QStringLiteral("老师好")));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    QCoreApplication::processEvents();
    EXPECT_EQ(chatCount(*chat, QStringLiteral("消息发送失败")), 0) << "the send succeeded: no failure line";

    // A stranger's friend request lands in the message box and blinks.
    nim::NimPeer stranger = nim::NimScript::peer("100009", nim::kNIMClientTypePC);
    stranger.login("pw");
    ASSERT_TRUE(stranger.waitForKind("nim_client_login"));
    stranger.friendRequest("100002", nim::kNIMVerifyTypeAsk, "加个好友");
    ASSERT_TRUE(waitUntil([&] { return form->msgBox()->itemCount() == 1; }));
    EXPECT_EQ(form->msgBox()->item(0)->findChild<QLabel *>(QStringLiteral("label_nick"))->text(), QStringLiteral("100009"));
    EXPECT_TRUE(form->isBlinking());
    // Opening the box asks for the stored ones, newest first at the top.
    nim::NimScript::clearCalls();
    form->slot_showMsgVeirfy();
    ASSERT_TRUE(nim::NimScript::waitForCall("nim_sysmsg_query_msg_async"));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_EQ(form->msgBox()->unreadText(), QStringLiteral("未读消息(0)")) << "all were marked read first";
    EXPECT_EQ(form->msgBox()->item(0)->findChild<QLabel *>(QStringLiteral("label_nick"))->text(), QStringLiteral("100009"));

    // A friend who deletes the user disappears from the tab.
    nim::NimPeer zhang = nim::NimScript::peer("100003", nim::kNIMClientTypePC);
    zhang.login("pw");
    ASSERT_TRUE(zhang.waitForKind("nim_client_login"));
    zhang.deleteFriend("100002");
    ASSERT_TRUE(waitUntil([&] { return form->friendRows().size() == 1; }));
    EXPECT_EQ(rows(*form), QStringList{QStringLiteral("100001=数学王老师")});
}

TEST_F(MainFormImEndToEndTest, AFailedSendIsShownAndTheNextPanelHearsNothingOfTheOldOne)
{
    {
        auto form = loggedInForm();
        form->slot_chatForm(form->friendRows().at(1)->friendInfo());
        ChatForm *chat = form->chatWindow(QStringLiteral("100003"));
        ASSERT_NE(chat, nullptr);
        nim::NimScript::setNextResult("nim_talk_send_msg", 408);
        QTextEdit *input = chatInput(*chat);
        input->setPlainText(QStringLiteral("丢了"));
        input->moveCursor(QTextCursor::End);
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return chatCount(*chat, QStringLiteral("消息发送失败")) == 1; }));
        // Only blanks: nothing is sent.
        nim::NimScript::clearCalls();
        input->setPlainText(QStringLiteral("   "));
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        EXPECT_EQ(chatCount(*chat, QStringLiteral("消息发送失败")), 1);
        for (const std::string &name : nim::NimScript::callNames())
            EXPECT_NE(name, "nim_talk_send_msg");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A second panel (a new session of the same process) fills its tab once
    // and sees only what its own session brings.
    auto form = loggedInForm();
    nim::NimPeer teacher = nim::NimScript::peer("100001", nim::kNIMClientTypePC);
    teacher.login("pw");
    ASSERT_TRUE(teacher.waitForKind("nim_client_login"));
    teacher.sendText("100002", "hi");
    ASSERT_TRUE(waitUntil([&] { return form->isBlinking(); }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_EQ(form->friendRows().size(), 2);
    EXPECT_EQ(form->unreadAccounts(), QStringList{QStringLiteral("100001")});
}

TEST_F(MainFormImEndToEndTest, ProfileAndFindWindowsLookAccountsUpAndAskForAFriend)
{
    auto form = loggedInForm();
    form->move(400, 100);
    form->slot_showPersonalDataForm();
    QPointer<PersonalDataForm> profile = form->personalDataWindow();
    ASSERT_FALSE(profile.isNull());
    EXPECT_EQ(profile->accid(), QStringLiteral("100002"));
    EXPECT_TRUE(profile->isVisible());
    EXPECT_EQ(profile->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(profile->pos(), QPoint(400 - profile->width() + 18, 100));
    // The own account shows the own page, filled from the account record.
    EXPECT_EQ(profile->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex(), 1);
    EXPECT_EQ(profile->findChild<QTextEdit *>(QStringLiteral("textEdit_nick"))->toPlainText(), session->nickname());

    // A second opening replaces the first window.
    form->slot_showPersonalDataForm();
    EXPECT_NE(form->personalDataWindow(), profile.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(profile.isNull());

    form->slot_showFindForm();
    QPointer<FindForm> find = form->findWindow();
    ASSERT_FALSE(find.isNull());
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(find->windowModality(), Qt::NonModal);
    auto *account = find->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    auto *name = find->findChild<QLabel *>(QStringLiteral("label_9"));
    auto *add = find->findChild<QPushButton *>(QStringLiteral("pushButton_add_2"));

    // A stranger: found, asked through the add-friend dialog, and the
    // request reaches the stranger.
    nim::NimPeer stranger = nim::NimScript::peer("100009", nim::kNIMClientTypePC);
    stranger.login("pw");
    ASSERT_TRUE(stranger.waitForKind("nim_client_login"));
    account->setText(QStringLiteral("100009"));
    QTest::keyClick(account, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("陌生人"); }));
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_NE(find->addFriendDialog(), nullptr);
    QTest::mouseClick(find->addFriendDialog()->findChild<QPushButton *>(QStringLiteral("pushButton_send")),
                      Qt::LeftButton);
    EXPECT_TRUE(stranger.waitFor([](const nim::NimInboxEntry &e) {
        nim::SysMessage m;
        return e.kind == "nim_sysmsg_reg_sysmsg_cb" && nim::SysMessage::Parse(e.json, &m) && m.from_account == "100002"
            && m.msg_type == 5;
    }, kEventDeadlineMs));

    // The panel's end takes both windows with it.
    QPointer<PersonalDataForm> lastProfile = form->personalDataWindow();
    form.reset();
    EXPECT_TRUE(find.isNull());
    EXPECT_TRUE(lastProfile.isNull());
}
