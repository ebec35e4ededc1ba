// The teacher's main window on the IM service the local server hosts (in
// this process, on 127.0.0.1), through a relay that cuts the program's IM
// connection, keeping the server's side (the server sees nothing) or
// closing it, and turns new connections away for a moment: nothing the
// teacher received is lost from view. The student is a client of the same
// service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>
#include <QTextEdit>

#include <atomic>
#include <memory>

#include "ChatFormTestSupport.h"
#include "Form/ChatForm.h"
#include "Form/FriendsItem.h"
#include "Form/MsgVeirfy.h"
#include "IMtool/module/IMLoginInformation.h"
#include "ImServer.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimTalk.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"
#include "support/WriteGate.h"
#include "support/LinkCutRelay.h"

namespace imloss {

using Side = LinkCutRelay::ServerSide;

const QString kStudent = QStringLiteral("100002");
// A line of the demo conversation between the teacher and the student.
const QString kEarlier = QStringLiteral("先把一次函数的图像画出来，再看交点。");

class MainFormImLossTest : public MainFormTest
{
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        nim::NimService::instance().loadDemoData();
        imServer = std::make_unique<ImServer>();
        imServer->setLog([](const std::string &) {});
        const quint16 port = imServer->start();
        ASSERT_NE(port, 0);
        relay = std::make_unique<LinkCutRelay>(port);
        ASSERT_NE(relay->port(), 0);
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) { held.pass(op); });
        useIm(true);
        ASSERT_TRUE(login(QStringLiteral("teacher")));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        student = nim::NimScript::peer("100002", nim::kNIMClientTypePC);
        student.login("im-test-secret");
        ASSERT_TRUE(student.waitForKind("nim_client_login", kEventDeadlineMs));
    }
    void TearDown() override
    {
        form.reset();
        nim::RemoteService::setBeforeWriteHook(nullptr);
        held.open();
        nim::installRemoteService(nullptr);
        relay.reset();
        imServer.reset();
        MainFormTest::TearDown();
        nim::NimService::instance().reset();
        nim::NimService::instance().setCallLog(true);
    }

    // A start of the program: a new IM link through the relay and a new main
    // window, its friend rows filled.
    void startProgram()
    {
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nim::UseRemoteService("127.0.0.1", relay->port());
        nim::remoteService()->setBackoff({50, 100, 200});
        form = makeForm();
        ASSERT_TRUE(waitUntil([&] { return row() != nullptr; }));
    }
    // The program's side is cut and new connections are turned away; the
    // program has seen the loss (and, with the server's side closed, the
    // server too).
    void cut(Side side)
    {
        const int open = imServer->openConnections();
        relay->refuse(true);
        relay->cut(side);
        ASSERT_TRUE(waitUntil([] {
            return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusDisconnected;
        }));
        if (side == Side::Closed) {
            ASSERT_TRUE(waitUntil([&] { return imServer->openConnections() == open - 1; }));
        }
    }
    void letBackIn()
    {
        relay->refuse(false);
        ASSERT_TRUE(waitUntil(
            [] { return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn; }));
    }
    // The student's text to the teacher, once the service has taken it.
    void studentSends(const std::string &text)
    {
        ASSERT_TRUE(student.waitForAck(student.sendText("100001", text), kEventDeadlineMs));
    }
    FriendsItem *row() const
    {
        for (FriendsItem *r : form->friendRows())
            if (r->friendInfo().accid == kStudent)
                return r;
        return nullptr;
    }
    bool dot() const
    {
        FriendsItem *r = row();
        return r && r->findChild<QCheckBox *>(QStringLiteral("checkBox"))->isChecked();
    }
    bool unread() const { return form->unreadAccounts().contains(kStudent) && dot() && form->isBlinking(); }
    // The student's chat window, opened as the user opens it: a double
    // click on his row.
    ChatForm *openChat()
    {
        FriendsItem *r = row();
        if (!r)
            return nullptr;
        r->activate();
        return form->chatWindow(kStudent);
    }
    void closeChat(ChatForm *chat)
    {
        clickChatButton(*chat, "pushButton_close");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Everything the service sent the program before it answers a request
    // of the program's own has reached the windows: the answer comes after
    // it on the same link, and the windows take each delivery before the
    // next one is made.
    void settle()
    {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(nim::MsgLog::QueryMsgAsync("100002", nim::kNIMSessionTypeP2P, 1, 0,
                                               [answered](nim::NIMResCode, const std::string &, nim::NIMSessionType,
                                                          const nim::QueryMsglogResult &) { *answered = true; }));
        ASSERT_TRUE(waitUntil([&] { return answered->load(); }));
    }
    // Whether the student received the teacher's text.
    bool studentGot(const QString &text) const
    {
        for (const nim::NimInboxEntry &e : student.inbox()) {
            nim::IMMessage m;
            if (e.kind == "nim_talk_reg_receive_cb" && nim::IMMessage::Parse(e.json, &m)
                && QString::fromStdString(m.msg_body) == text)
                return true;
        }
        return false;
    }

    std::unique_ptr<ImServer> imServer;
    std::unique_ptr<LinkCutRelay> relay;
    std::unique_ptr<TestMainForm> form;
    nim::NimPeer student;
    WriteGate held;
};

// A text the student sends while the teacher's link is cut: with the
// server's side kept, the server hands it to a connection that leads
// nowhere; with it closed, the text waits for the next login. After the
// re-login it shows once: the unread dot and blink, then in the window.
TEST_F(MainFormImLossTest, ATextSentDuringACutShowsOnceAfterTheRelogin)
{
    for (const Side side : {Side::Kept, Side::Closed}) {
        const std::string text = side == Side::Kept ? "sent while the server kept the link" : "sent after the server saw the end";
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(cut(side));
        ASSERT_NO_FATAL_FAILURE(studentSends(text));
        ASSERT_NO_FATAL_FAILURE(letBackIn());
        ASSERT_TRUE(waitUntil([&] { return unread(); }));
        ChatForm *chat = openChat();
        ASSERT_NE(chat, nullptr);
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(chatCount(*chat, QString::fromStdString(text)), 1);
        EXPECT_TRUE(waitUntil([&] { return !dot(); }));
        closeChat(chat);
    }
}

// The conversation before a loss: the student's text and the teacher's
// answer. A window opened after the re-login, and one opened after a new
// start of the program, read it from the account's local store.
TEST_F(MainFormImLossTest, AWindowAfterTheReloginAndAfterANewStartShowsTheEarlierConversation)
{
    const QString asked = QStringLiteral("老师，作业第二题怎么做？");
    const QString answered = QStringLiteral("先看书上的例题。");
    ASSERT_NO_FATAL_FAILURE(studentSends(asked.toStdString()));
    ASSERT_TRUE(waitUntil([&] { return unread(); }));
    ChatForm *chat = openChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(waitUntil([&] { return chatCount(*chat, asked) == 1; }));
    chatInput(*chat)->setPlainText(answered);
    clickChatButton(*chat, "pushButton_send");
    ASSERT_TRUE(waitUntil([&] { return studentGot(answered); }));
    closeChat(chat);

    ASSERT_NO_FATAL_FAILURE(cut(Side::Kept));
    ASSERT_NO_FATAL_FAILURE(letBackIn());
    for (const char *when : {"after the re-login", "after a new start"}) {
        SCOPED_TRACE(when);
        if (std::string(when) == "after a new start") {
            ASSERT_NO_FATAL_FAILURE(startProgram());
        }
        chat = openChat();
        ASSERT_NE(chat, nullptr);
        EXPECT_TRUE(waitUntil([&] { return chatCount(*chat, asked) == 1 && chatCount(*chat, answered) == 1; }))
            << chatText(*chat).toStdString();
        EXPECT_EQ(chatCount(*chat, kEarlier), 1);
        closeChat(chat);
    }
}

// A window opened during the cut cannot read its conversation (the link
// refuses the read): it reads it once the link is back, and the text shows
// once, after the earlier conversation. Its unread mark stays until then.
// The text came before the cut (and brought the user to the window), or
// during it (the re-login brings it while the window's read is on its way).
// A window opened as the link comes back, its read accepted before the
// re-login reaches the windows, reads twice and shows everything once.
TEST_F(MainFormImLossTest, AWindowOpenedDuringTheCutShowsItsTextOnceTheLinkIsBack)
{
    enum When { BeforeTheCut, DuringTheCut, AsTheLinkComesBack };
    const std::vector<std::pair<When, std::string>> table = {
        {BeforeTheCut, "came before the cut"},
        {DuringTheCut, "came during the cut"},
        {AsTheLinkComesBack, "came before the cut, read as the link came back"},
    };
    for (const auto &c : table) {
        const std::string &text = c.second;
        SCOPED_TRACE(text);
        const QString shown = QString::fromStdString(text);
        if (c.first != DuringTheCut) {
            ASSERT_NO_FATAL_FAILURE(studentSends(text));
            ASSERT_TRUE(waitUntil([&] { return unread(); }));
        }
        ASSERT_NO_FATAL_FAILURE(cut(Side::Kept));
        ChatForm *chat = nullptr;
        if (c.first == AsTheLinkComesBack) {
            // The server holds the re-login as it takes it: the link is up,
            // the window is opened and its read accepted, then the re-login
            // goes on and its answer reaches the window.
            held.arm("login");
            nim::NimService::instance().setBeforeQueued("nim_client_login", [this] { held.pass("login"); });
            relay->refuse(false);
            ASSERT_TRUE(waitUntil([&] { return held.held(); }));
            chat = openChat();
            ASSERT_NE(chat, nullptr);
            held.open();
        } else {
            chat = openChat();
            ASSERT_NE(chat, nullptr);
            EXPECT_EQ(dot(), c.first == BeforeTheCut) << "the unread mark stays until its text shows";
            if (c.first == DuringTheCut) {
                ASSERT_NO_FATAL_FAILURE(studentSends(text));
            }
            ASSERT_NO_FATAL_FAILURE(letBackIn());
        }
        ASSERT_TRUE(waitUntil([&] { return chatCount(*chat, shown) == 1; })) << chatText(*chat).toStdString();
        EXPECT_TRUE(waitUntil([&] { return !dot(); }));
        ASSERT_NO_FATAL_FAILURE(settle());
        const QString view = chatText(*chat);
        EXPECT_EQ(view.count(shown), 1) << view.toStdString();
        EXPECT_EQ(view.count(kEarlier), 1) << view.toStdString();
        EXPECT_LT(view.indexOf(kEarlier), view.indexOf(shown)) << view.toStdString();
        closeChat(chat);
    }
}

// After the re-login the friend list is asked for again; while its name
// cards are on their way (held on the link's sender thread) a text comes:
// it shows, on the old row and then on the new one.
TEST_F(MainFormImLossTest, ATextThatComesWhileTheFriendListIsRebuiltShows)
{
    ASSERT_NO_FATAL_FAILURE(cut(Side::Kept));
    held.arm("nim_user_get_user_name_card_online");
    ASSERT_NO_FATAL_FAILURE(letBackIn());
    ASSERT_TRUE(waitUntil([&] { return held.held(); }));
    QPointer<FriendsItem> oldRow = row();
    const std::string text = "came while the list was rebuilt";
    ASSERT_NO_FATAL_FAILURE(studentSends(text));
    EXPECT_TRUE(waitUntil([&] { return unread(); }));
    held.open();
    ASSERT_TRUE(waitUntil([&] { return oldRow.isNull() && row() != nullptr; }));
    EXPECT_TRUE(unread());
    ChatForm *chat = openChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(chatCount(*chat, QString::fromStdString(text)), 1);
}

// A friend request made while the server saw the link end reaches the
// message box after the re-login.
TEST_F(MainFormImLossTest, AFriendRequestMadeWhileTheServerSawTheEndArrivesAfterTheRelogin)
{
    nim::NimPeer stranger = nim::NimScript::peer("100005", nim::kNIMClientTypePC);
    stranger.login("im-test-secret");
    ASSERT_TRUE(stranger.waitForKind("nim_client_login", kEventDeadlineMs));
    const int before = form->msgBox()->itemCount();
    ASSERT_NO_FATAL_FAILURE(cut(Side::Closed));
    stranger.friendRequest("100001", nim::kNIMVerifyTypeAsk, "加个好友");
    ASSERT_TRUE(stranger.waitForKind("nim_friend_request", kEventDeadlineMs));
    ASSERT_NO_FATAL_FAILURE(letBackIn());
    EXPECT_TRUE(waitUntil([&] { return form->msgBox()->itemCount() == before + 1; }));
}

// A friend request made while only the program saw the link end: the
// server hands it to the connection it still counts as open. After the
// re-login it alerts the main window once: a row in the message box and
// the blink.
TEST_F(MainFormImLossTest, AFriendRequestMadeWhileTheServerKeptTheLinkAlertsOnceAfterTheRelogin)
{
    nim::NimPeer stranger = nim::NimScript::peer("100005", nim::kNIMClientTypePC);
    stranger.login("im-test-secret");
    ASSERT_TRUE(stranger.waitForKind("nim_client_login", kEventDeadlineMs));
    ASSERT_NO_FATAL_FAILURE(settle());
    const int before = form->msgBox()->itemCount();
    ASSERT_FALSE(form->isBlinking());
    ASSERT_NO_FATAL_FAILURE(cut(Side::Kept));
    stranger.friendRequest("100001", nim::kNIMVerifyTypeAsk, "断线时加个好友");
    ASSERT_TRUE(stranger.waitForKind("nim_friend_request", kEventDeadlineMs));
    ASSERT_NO_FATAL_FAILURE(letBackIn());
    EXPECT_TRUE(waitUntil([&] { return form->msgBox()->itemCount() == before + 1 && form->isBlinking(); }));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(form->msgBox()->itemCount(), before + 1);
}

} // namespace imloss
