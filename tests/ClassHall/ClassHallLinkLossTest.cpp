// The lesson window through a short loss of either link, on the real roads:
// the account session at the local account server, the program's IM layer
// over TCP to the IM service this process hosts (the way the local server
// hosts it), the other member of the room a client of that same service, and
// the kit wrapper over the recording kit. The IM link is cut by stopping the
// host (the connection reset, new ones refused) and starting it again; the
// account link by the server closing it while it does not listen.

#include "LessonOnServers.h"

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/MyTextEdit.h"
#include "DevFrames.h"
#include "Form/LessonChatHtml.h"
#include "Form/LessonChatReplay.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "ImServer.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/HostedIm.h"
#include "support/LinkCutRelay.h"
#include "support/LogCapture.h"
#include "support/WriteGate.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QStringList>
#include <QTcpSocket>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace linkloss {

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_chatroom::ChatRoomMessage;
using nim_chatroom::RoomPeer;

class ClassHallLinkLossTest : public LessonOnServersTest, protected HostedIm
{
protected:
    void SetUp() override
    {
        services.pollMs = 10 * kEventDeadlineMs; // a poll nobody waits for
        services.requestTimeoutMs = 10 * kEventDeadlineMs;
        LessonOnServersTest::SetUp();
        if (HasFatalFailure())
            return;
        // Connected before any window: it runs ahead of the window's delivery.
        QObject::connect(
            nim_varorudez::ChatRoomCallback::GetInstance(), &nim_varorudez::ChatRoomCallback::signal_ChatRoomInfoCallBack,
            &gateContext, [this] { entryGate.pass("entry"); }, Qt::DirectConnection);
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) { writeGate.pass(op); });
    }
    void TearDown() override
    {
        nim::RemoteService::setBeforeWriteHook(nullptr);
        writeGate.open();
        entryGate.open();
        LessonOnServersTest::TearDown();
    }
    // The IM service hosted on a port of its own; the program reaches it
    // over TCP.
    void linkIm() override
    {
        startServer(0);
        ASSERT_NE(port, 0);
        linkProgram(port);
    }
    void unlinkIm() override { unlinkProgram(); }
    SessionTimings sessionTimings() const override
    {
        SessionTimings t;
        t.loginReplyMs = kEventDeadlineMs;
        t.reconnectTickMs = 100;
        t.reconnectAttempts = 100000; // the link comes back when the test says so
        return t;
    }

    void otherSends(const nim_varorudez::RoomPayload &p) { other->sendRoomMsg(kRoom, p.type, p.attach, p.ext); }
    bool otherHeard(const nim_varorudez::RoomPayload &p)
    {
        return other->waitForMessage([&](const ChatRoomMessage &m) {
            return m.msg_type == p.type && m.msg_attach == p.attach && m.ext == p.ext;
        }, kEventDeadlineMs);
    }

    // The lecturer's own program starts or ends the lesson at the account
    // server (a connection of its own).
    void lessonAtServer(int status)
    {
        QTcpSocket lecturer;
        lecturer.connectToHost(QStringLiteral("127.0.0.1"), account.port());
        ASSERT_TRUE(lecturer.waitForConnected(kEventDeadlineMs));
        const std::string sig = DevFrames::signature32("lecturer-client");
        StartLessonRequest r;
        r.set_classid(kLessonClass);
        r.set_status(status);
        r.set_cdn_type(status);
        r.set_teacherid(kLecturer);
        const std::string bytes = DevFrames::signaturePacket(sig) + DevFrames::frame(sig, r);
        lecturer.write(bytes.data(), qint64(bytes.size()));
        ASSERT_TRUE(lecturer.waitForBytesWritten(kEventDeadlineMs));
        // Its answer comes once the server has the new status.
        ASSERT_TRUE(lecturer.waitForReadyRead(kEventDeadlineMs));
    }
    // How often the other member heard of this account entering the room.
    int entriesHeard(qint64 id) const
    {
        int n = 0;
        for (const nim_chatroom::ChatRoomNotification &x : other->notifications())
            for (const std::string &target : x.target_ids)
                n += x.id == nim_chatroom::kNIMChatRoomNotificationIdMemberIn && target == std::to_string(id) ? 1 : 0;
        return n;
    }

    // The program's IM link lost, the service refusing it, while `during`
    // runs; then the service listens again (the program signs in and enters
    // the room again by itself).
    void cutIm(const std::function<void()> &during)
    {
        server.reset();
        ASSERT_TRUE(eventually([&] { return !program->linkUp(); }));
        during();
        startServer(port);
        ASSERT_NE(port, 0);
    }
    // The account link lost and refused (the session reconnecting), and
    // given back.
    void dropAccount()
    {
        account.stopListening();
        account.closeConnection(sessionLink);
        ASSERT_TRUE(eventually([&] { return session->isReconnecting(); }));
    }
    void restoreAccount()
    {
        const int accepted = account.acceptedConnections();
        ASSERT_TRUE(account.resumeListening());
        ASSERT_TRUE(signedIn(accepted + 1));
        ASSERT_TRUE(eventually([&] { return !session->isReconnecting(); }));
    }

    template <typename T>
    T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QString shownChat() const { return find<MyTextEdit>("textEdit_MessageShow")->toPlainText(); }
    bool inputOpen() const
    {
        return find<QWidget>("textEdit_information")->isEnabled() && find<QWidget>("pushButton_send")->isEnabled();
    }
    bool serverGot(const std::string &type, const std::function<bool(const google::protobuf::Message &)> &match)
    {
        for (const DevServer::Received &r : account.received())
            if (r.type == type && match(*r.message))
                return true;
        return false;
    }

    // The window has been handed a received text (a replay may hold it).
    void watchTexts()
    {
        QObject::connect(
            nim_varorudez::ChatRoomCallback::GetInstance(),
            &nim_varorudez::ChatRoomCallback::signal_RecivceRoomTextCallBack, &gateContext,
            [this](int64_t, int64_t, const std::string &, const std::string &text) {
                std::lock_guard<std::mutex> lock(textsMutex);
                texts.push_back(text);
            },
            Qt::DirectConnection);
    }
    bool handed(const std::string &text)
    {
        return eventually([&] {
            std::lock_guard<std::mutex> lock(textsMutex);
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    }
    // A line said live after the replay has shown: everything before it
    // shows once, in the room's order.
    void expectShownOnceInOrder(const QStringList &lines)
    {
        otherSends(proto::text("好了"));
        ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("好了")); }));
        const QString chat = shownChat();
        int at = -1;
        for (const QString &line : lines + QStringList{QStringLiteral("好了")}) {
            EXPECT_EQ(chat.count(line), 1) << line.toStdString();
            EXPECT_GT(chat.indexOf(line), at) << line.toStdString();
            at = chat.indexOf(line);
        }
    }
    // The lesson controls ("2", "3") the other member heard from the lecturer.
    std::vector<std::string> lessonControlsHeard() const
    {
        const int type = proto::startLesson("2").type;
        std::vector<std::string> heard;
        for (const ChatRoomMessage &m : other->receivedMessages())
            if (m.msg_type == type && m.from_id == std::to_string(kLecturer)
                && (m.msg_attach == proto::startLesson("2").attach || m.msg_attach == proto::startLesson("3").attach))
                heard.push_back(m.msg_attach);
        return heard;
    }
    // The answer to the session's lesson requests replaced by nothing: the
    // server neither does nor answers them.
    void holdLessonAnswers() { account.setScript("StartLessonRequest", DevServer::silence()); }
    // Ended or started at the server by the lecturer's request, whose answer
    // is then lost (the server drops the link on it and refuses the link
    // until given back).
    void lessonAtServerAnswerLost(int status, QToolButton *button)
    {
        lessonAtServer(status);
        account.stopListening();
        account.setScript("StartLessonRequest", DevServer::closing());
        button->click();
        ASSERT_TRUE(eventually([&] { return session->isReconnecting(); }));
        account.clearScripts();
        restoreAccount();
    }

    // Holds the thread that reports a room entry, once armed, before the
    // window hears of it.
    WriteGate entryGate;
    QObject gateContext;
    // Holds an IM operation's frame, once armed, before the link writes it.
    WriteGate writeGate;
    std::mutex textsMutex;
    std::vector<std::string> texts; // handed to the window, as the relay hands them
};

// A student's IM link is cut twice while the lecturer steers the room. Once
// the room is entered again, his input follows the room's mute as the
// service keeps it, and what was said meanwhile shows once, after what he
// saw and without his own line again.
TEST_F(ClassHallLinkLossTest, TheRoomEnteredAgainBringsTheWindowInLineWithTheRoom)
{
    lessonAtServer(1);
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    other->setRoomMute(kRoom, true);
    otherSends(proto::allMute("7"));
    ASSERT_TRUE(eventually([&] { return !inputOpen(); }));
    otherSends(proto::text("先看第4题"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("先看第4题")); }));

    // Lifted during the cut, with a line and a flower: the input opens, and
    // the line and the flower show once.
    cutIm([&] {
        other->setRoomMute(kRoom, false);
        otherSends(proto::allMute("8"));
        otherSends(proto::text("第5题"));
        otherSends(proto::flower());
    });
    EXPECT_TRUE(eventually([&] { return inputOpen(); })) << "the mute lifted during the cut";
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("第5题")); }));
    // Said after the replay, heard live: nothing of the replay comes after it.
    otherSends(proto::text("好了"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("好了")); }));
    const QString chat = shownChat();
    EXPECT_EQ(chat.count(QStringLiteral("先看第4题")), 1);
    EXPECT_EQ(chat.count(QStringLiteral("第5题")), 1);
    EXPECT_EQ(chat.count(QStringLiteral("送给老师")), 1);
    EXPECT_LT(chat.indexOf(QStringLiteral("先看第4题")), chat.indexOf(QStringLiteral("第5题")));
    EXPECT_LT(chat.indexOf(QStringLiteral("第5题")), chat.indexOf(QStringLiteral("好了")));

    // His own line goes out before the next cut and is not shown again after it.
    find<MyTextEdit>("textEdit_information")->setPlainText(QStringLiteral("老师我懂了"));
    window->on_pushButton_send_clicked();
    ASSERT_TRUE(otherHeard(proto::text("老师我懂了")));
    // Muted and ended during the next cut: the input shuts, the lesson is over.
    cutIm([&] {
        other->setRoomMute(kRoom, true);
        otherSends(proto::allMute("7"));
        otherSends(proto::text("安静"));
        lessonAtServer(0);
        otherSends(proto::startLesson("3"));
    });
    EXPECT_TRUE(eventually([&] { return !inputOpen(); })) << "the mute set during the cut";
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Over; }))
        << "the lesson ended during the cut";
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("安静")); }));
    otherSends(proto::text("继续"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("继续")); }));
    EXPECT_EQ(shownChat().count(QStringLiteral("老师我懂了")), 1);
    EXPECT_EQ(shownChat().count(QStringLiteral("第5题")), 1);

    // A start heard live after the next entry outweighs the class status
    // asked at that entry, even when that status (from before the start)
    // is answered after it.
    std::atomic<int> markers{0};
    QObject context;
    QObject::connect(
        session.get(), &UserSelf::Signal_classStatusChange, &context,
        [&](ClientProtocol::ClassRoomStatus st) { markers += st.ClassID == 424242 ? 1 : 0; }, Qt::DirectConnection);
    account.setScript("HeartBeatRequest", DevServer::silence());
    account.clearReceived();
    cutIm([] {});
    ASSERT_TRUE(eventually([&] { return account.waitFor("HeartBeatRequest", 0); }));
    lessonAtServer(1);
    otherSends(proto::startLesson("2"));
    ASSERT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    HeartBeatResponse stale;
    stale.set_userid(kPupil);
    ClassStatusMsg *before = stale.add_classstatuslist();
    before->set_classid(kLessonClass);
    before->set_onlinenum(1);
    before->set_status(0);
    ClassStatusMsg *marker = stale.add_classstatuslist();
    marker->set_classid(424242);
    marker->set_onlinenum(0);
    marker->set_status(0);
    account.push(stale, sessionLink);
    ASSERT_TRUE(eventually([&] { return markers.load() > 0; }));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
}

// The lecturer's IM link is down when he mutes the room: the room does not
// hear it, so he is told and the button is as it was. Once the link is back
// he mutes it again, before his window has heard of the entry made again
// (which reported the room as it was before): the room hears it and the
// window keeps it.
TEST_F(ClassHallLinkLossTest, MuteAllTheRoomDidNotHearIsToldAndTakenBack)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, true);
    auto *muteAll = find<QPushButton>("pushButton_forbidden");
    ASSERT_EQ(muteAll->toolTip(), QStringLiteral("禁言"));
    entryGate.arm("entry");
    cutIm([&] {
        muteAll->click();
        EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("禁言失败，请重试")); }));
        EXPECT_EQ(muteAll->toolTip(), QStringLiteral("禁言"));
    });
    ASSERT_TRUE(eventually([&] { return entryGate.held(); }));
    muteAll->click();
    EXPECT_TRUE(otherHeard(proto::allMute("7")));
    entryGate.open();
    // Heard after the entry and the mute's answer, which were held before it
    // (a member's announcement: the muted room refuses his chat).
    otherSends(proto::membEnter(1, std::to_string(kPupil), "小李"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("小李进入教室")); }));
    EXPECT_EQ(muteAll->toolTip(), QStringLiteral("解除禁言"));
    EXPECT_EQ(shownChat().count(QStringLiteral("禁言失败，请重试")), 1);
}

// The lesson starts while the lecturer's IM link is down: the room cannot
// hear "2" then, so he is told, and the room hears it once his window is in
// it again.
TEST_F(ClassHallLinkLossTest, AStartTheRoomDidNotHearIsAnnouncedOnceTheRoomIsEnteredAgain)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    cutIm([&] {
        find<QToolButton>("toolClassing")->click();
        EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("上课通知未送达，连接恢复后重发")); }));
        EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    });
    EXPECT_TRUE(otherHeard(proto::startLesson("2")));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
}

// Requests to the account server that the link did not carry, or that were
// never answered: each is told in the chat and taken back, and goes through
// once the link is back.
TEST_F(ClassHallLinkLossTest, TheEndOfALessonTheLinkDidNotCarryIsToldAndTheLessonRunsOn)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    auto *start = find<QToolButton>("toolClassing");
    auto *end = find<QToolButton>("toolClassOver");
    start->click();
    ASSERT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));

    dropAccount();
    end->click();
    EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("下课失败，请重试")); }));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    EXPECT_TRUE(end->isVisibleTo(window.get()));
    EXPECT_FALSE(start->isVisibleTo(window.get()));

    restoreAccount();
    account.clearReceived();
    end->click();
    ASSERT_TRUE(account.waitFor("StartLessonRequest", kEventDeadlineMs));
    EXPECT_TRUE(serverGot("StartLessonRequest", [](const google::protobuf::Message &m) {
        return static_cast<const StartLessonRequest &>(m).status() == 0;
    }));
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Over; }));
}

TEST_F(ClassHallLinkLossTest, ARaisedHandTheLinkDidNotCarryIsToldAndCanBeRaisedAgain)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    auto *hand = find<QToolButton>("toolButton_HandStatus");
    otherSends(proto::micStatus(1));
    ASSERT_TRUE(eventually([&] { return hand->isEnabled() && hand->isVisibleTo(window.get()); }));

    dropAccount();
    hand->click();
    EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("举手失败，请重试")); }));
    EXPECT_TRUE(hand->isEnabled());

    restoreAccount();
    account.clearReceived();
    hand->click();
    EXPECT_TRUE(account.waitFor("ClassStudentOnWheatRequest", kEventDeadlineMs));
    EXPECT_FALSE(hand->isEnabled());
    EXPECT_EQ(shownChat().count(QStringLiteral("举手失败，请重试")), 1);
}

TEST_F(ClassHallLinkLossTest, AStartWhoseAnswerNeverComesEndsInATimeOutThatIsTold)
{
    services.requestTimeoutMs = 1500;
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    auto *start = find<QToolButton>("toolClassing");
    // The server holds the start request: neither does it nor answers it.
    // (An answer lost with the link is asked of the server at the link's
    // return, before any time-out.)
    account.setScript("StartLessonRequest", DevServer::silence());
    QElapsedTimer clock;
    clock.start();
    start->click();
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("上课超时，请重试")); }));
    EXPECT_GE(clock.elapsed(), services.requestTimeoutMs);
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::NotStarted);
    EXPECT_TRUE(start->isVisibleTo(window.get()));

    // Once answered, the start runs the lesson and the room hears it.
    services.requestTimeoutMs = 10 * kEventDeadlineMs;
    ASSERT_TRUE(eventually([&] { return !session->isReconnecting(); }));
    account.clearScripts();
    start->click();
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    EXPECT_TRUE(otherHeard(proto::startLesson("2")));
}

// The student's own network drops: a relay in front of the IM service cuts
// his side only, so the service keeps his connection and counts him present
// until it hears more, and turns new connections away until he is let back.
// When the lecturer removes him: while his link is down, or once his program
// has signed in again and its entry of the room is on its way (held before
// its write).
enum class RemovedWhen { LinkDown, ReentryOnItsWay };

class ClassHallUnheardRemovalTest : public ClassHallLinkLossTest, public testing::WithParamInterface<RemovedWhen>
{
protected:
    void SetUp() override
    {
        ClassHallLinkLossTest::SetUp();
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) { held.pass(op); });
    }
    void TearDown() override
    {
        nim::RemoteService::setBeforeWriteHook(nullptr);
        held.open();
        ClassHallLinkLossTest::TearDown();
    }
    void linkIm() override
    {
        startServer(0);
        ASSERT_NE(port, 0);
        relay = std::make_unique<LinkCutRelay>(port);
        ASSERT_NE(relay->port(), 0);
        linkProgram(relay->port());
    }
    void unlinkIm() override
    {
        unlinkProgram();
        relay.reset();
    }
    void networkDrops()
    {
        relay->refuse(true);
        relay->cut(LinkCutRelay::ServerSide::Kept);
        ASSERT_TRUE(eventually([&] { return !program->linkUp(); }));
    }
    void networkBack() { relay->refuse(false); }

    std::unique_ptr<LinkCutRelay> relay;
    WriteGate held;
};

// The exit of the removal goes to a connection that is gone. Once his link
// is back he is told, as at a live removal, and the entry his program makes
// again by itself does not put him back. An entry of his own afterwards is
// let in, and a later loss enters that one again.
TEST_P(ClassHallUnheardRemovalTest, ARemovalTheStudentsLinkDidNotCarryStandsOnceItIsBack)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    int closes = 0;
    QObject::connect(window.get(), &ClassHallForm::signal_close, [&] { ++closes; });
    const std::string pupil = std::to_string(kPupil);
    const int entries = entriesHeard(kPupil);
    const auto remove = [&] {
        other->kick(kRoom, pupil);
        ASSERT_TRUE(other->waitForNotification(nim_chatroom::kNIMChatRoomNotificationIdMemberKicked, pupil,
                                               kEventDeadlineMs));
        EXPECT_TRUE(ClassHallTest::shownBoxes().isEmpty()) << "told too early";
    };

    networkDrops();
    if (GetParam() == RemovedWhen::LinkDown) {
        remove();
        networkBack();
    } else {
        held.arm("nim_chatroom_enter");
        networkBack();
        ASSERT_TRUE(eventually([&] { return held.held(); }));
        remove();
        held.open();
    }
    ASSERT_TRUE(eventually([] { return ClassHallTest::shownBoxes().size() == 1; })) << "the removal never told";
    BaseTipWidget *box = ClassHallTest::shownBoxes().front();
    EXPECT_EQ(ClassHallTest::boxText(box), QStringLiteral("您已被管理员踢出教室！"));
    EXPECT_TRUE(program->rooms().empty());
    EXPECT_EQ(nim_chatroom::ChatRoomScript::present(kRoom), std::vector<std::string>{std::to_string(kLecturer)});
    EXPECT_EQ(entriesHeard(kPupil), entries) << "back in the lecturer's list";
    box->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"))->click();
    EXPECT_TRUE(eventually([&] { return closes == 1; }));
    window.reset();

    // His own entry, as from the main window: let in.
    nim_varorudez::QXChatRoomManager::Enter(kRoom);
    EXPECT_TRUE(eventually([&] { return entriesHeard(kPupil) == entries + 1; }));
    ASSERT_TRUE(eventually([&] { return program->rooms() == std::vector<int64_t>{kRoom}; }));
    // Lost again without a removal: the re-login enters it again.
    networkDrops();
    networkBack();
    EXPECT_TRUE(eventually([&] { return entriesHeard(kPupil) == entries + 2; }));
    EXPECT_EQ(program->rooms(), std::vector<int64_t>{kRoom});
}

INSTANTIATE_TEST_SUITE_P(Orders, ClassHallUnheardRemovalTest,
                         testing::Values(RemovedWhen::LinkDown, RemovedWhen::ReentryOnItsWay),
                         [](const testing::TestParamInfo<RemovedWhen> &info) {
                             return std::string(info.param == RemovedWhen::LinkDown ? "LinkDown" : "ReentryOnItsWay");
                         });

// The chat said during a loss shows once, in its place, whatever comes
// between the entry made again and the history asked at it.
TEST_F(ClassHallLinkLossTest, AFlowerHeardAsTheRoomIsEnteredAgainShowsAfterWhatWasSaidDuringTheLoss)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    otherSends(proto::text("早"));
    otherSends(proto::text("先看第4题"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("先看第4题")); }));
    entryGate.arm("entry");
    cutIm([&] { otherSends(proto::text("第5题")); });
    ASSERT_TRUE(eventually([&] { return entryGate.held(); }));
    // Heard after the entry, before the window asks the history.
    otherSends(proto::flower());
    ASSERT_TRUE(nim::NimScript::waitIdle());
    entryGate.open();
    expectShownOnceInOrder({QStringLiteral("先看第4题"), QStringLiteral("第5题"), QStringLiteral("送给老师")});
}

TEST_F(ClassHallLinkLossTest, TheFirstOfTwoLossesIsReplayedWhenItsHistoryIsLostWithTheSecond)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    watchTexts();
    otherSends(proto::text("早"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("早")); }));
    // The history asked at the first entry made again is held on the link.
    writeGate.arm("nim_chatroom_get_msg_history_online_async");
    cutIm([&] { otherSends(proto::text("第一次断线")); });
    ASSERT_TRUE(eventually([&] { return writeGate.held(); }));
    otherSends(proto::text("两次之间"));
    ASSERT_TRUE(handed("两次之间"));
    // Lost with the second loss.
    cutIm([&] {
        writeGate.open();
        otherSends(proto::text("第二次断线"));
    });
    expectShownOnceInOrder({QStringLiteral("早"), QStringLiteral("两次之间"), QStringLiteral("第一次断线"),
                            QStringLiteral("第二次断线")});
}

TEST_F(ClassHallLinkLossTest, ChatSaidBehindMoreControlsThanAPageHoldsIsReplayed)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    otherSends(proto::text("早"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("早")); }));
    // The queue told every 2 s through a long loss.
    cutIm([&] {
        otherSends(proto::text("断线时说的"));
        otherSends(proto::flower());
        for (int i = 0; i < LessonChatReplay::kPageLimit + 50; ++i)
            otherSends(proto::micList({}));
    });
    expectShownOnceInOrder({QStringLiteral("早"), QStringLiteral("断线时说的"), QStringLiteral("送给老师")});
}

// The user's own mute, lifted or set while his link is down: the room
// entered again reports it, and his input follows.
TEST_F(ClassHallLinkLossTest, TheUsersOwnMuteChangedDuringALossIsFollowedOnceTheRoomIsEnteredAgain)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    const std::string self = std::to_string(kPupil);
    other->setMuted(kRoom, self, true);
    ASSERT_TRUE(eventually([&] { return !inputOpen(); }));
    cutIm([&] { other->setMuted(kRoom, self, false); });
    EXPECT_TRUE(eventually([&] { return inputOpen(); })) << "his mute lifted during the loss";
    cutIm([&] { other->setMuted(kRoom, self, true); });
    EXPECT_TRUE(eventually([&] { return !inputOpen(); })) << "his mute set during the loss";
}

// ---------------------------------------------------------------------------
// Both of a student's links down while the lecturer steers the class at both
// servers. Whichever link comes back first, the window follows what the
// account server has once the account link is back: the IM link's return
// alone cannot tell it (its asks go over the account link), and the account
// link's return alone must not wait for the room.

enum class FirstBack { Im, Account };

class ClassHallBothLinksTest : public ClassHallLinkLossTest, public ::testing::WithParamInterface<FirstBack>
{
protected:
    void TearDown() override
    {
        lecturerLink.abort();
        ClassHallLinkLossTest::TearDown();
    }

    // The lecturer's own program at the account server, on a connection of
    // its own that stays up while the session's link is down.
    void lecturerConnects()
    {
        const int before = account.acceptedConnections();
        lecturerLink.connectToHost(QStringLiteral("127.0.0.1"), account.port());
        ASSERT_TRUE(lecturerLink.waitForConnected(kEventDeadlineMs));
        lecturerSig = DevFrames::signature32("lecturer-client");
        const std::string bytes = DevFrames::signaturePacket(lecturerSig);
        lecturerLink.write(bytes.data(), qint64(bytes.size()));
        ASSERT_TRUE(lecturerLink.waitForBytesWritten(kEventDeadlineMs));
        // Accepted before the server stops listening.
        ASSERT_TRUE(eventually([&] { return account.waitForConnection(0, before + 1) != 0; }));
    }
    // One request of it, answered.
    void lecturerAsks(const google::protobuf::Message &m)
    {
        lecturerLink.readAll();
        const std::string bytes = DevFrames::frame(lecturerSig, m);
        ASSERT_EQ(lecturerLink.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        ASSERT_TRUE(lecturerLink.waitForReadyRead(kEventDeadlineMs));
    }

    // Both links lost; the lecturer acts (`meanwhile`); then they come back
    // in the case's order. `followed` holds once the window follows the
    // account server: it is asked to hold as soon as the account link is
    // back, the IM link still down or already back.
    void bothLinksLost(const std::function<void()> &meanwhile, const std::function<bool()> &followed)
    {
        dropAccount();
        LogCapture logs;
        if (GetParam() == FirstBack::Account) {
            cutIm([&] {
                meanwhile();
                restoreAccount();
                EXPECT_TRUE(eventually(followed)) << "the account link is back, the room not yet";
            });
            ASSERT_TRUE(eventually([&] { return logs.mentions(QStringLiteral("重新进入聊天室")); }));
        } else {
            cutIm(meanwhile);
            // The room entered again asks the account server over a link
            // that is still down: not written, and said so.
            ASSERT_TRUE(eventually([&] { return logs.mentions(QStringLiteral("重新进入聊天室")); }));
            EXPECT_TRUE(logs.mentions(QStringLiteral("上麦队列请求未能发送")));
            restoreAccount();
        }
        EXPECT_TRUE(eventually(followed)) << "both links are back";
    }

    QTcpSocket lecturerLink;
    std::string lecturerSig;
};

// He was on the mic, publishing; the lecturer took him off (the room heard
// it, the server has it) while he was away: his microphone stops.
TEST_P(ClassHallBothLinksTest, AStudentTakenOffTheMicMeanwhileStopsPublishing)
{
    lessonAtServer(1);
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    const std::string me = std::to_string(kPupil);
    auto *hand = find<QToolButton>("toolButton_HandStatus");
    otherSends(proto::micStatus(1));
    ASSERT_TRUE(eventually([&] { return hand->isEnabled() && hand->isVisibleTo(window.get()); }));
    hand->click();
    ASSERT_TRUE(eventually([&] { return account.waitFor("ClassStudentOnWheatRequest", 0); }));
    // Called up: the kit logs in to the class channel and publishes.
    otherSends(proto::handsMicStatus(1, me, "小李"));
    auto calls = [&](const std::string &name) {
        int n = 0;
        for (const zegoavkit::KitCall &c : kit->calls())
            n += c.name == name ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return calls("LoginChannel") > 0; }));
    kit->fireLoginChannel(0);
    ASSERT_TRUE(eventually([&] { return calls("StartPublish") > 0; }));
    zegoavkit::RecordingKit::Addresses a;
    a.rtmp = {"rtmp://127.0.0.1/live/release-onwheat-" + me};
    kit->firePublishState(ZEGO::AV::ZegoAVAPIState_BEGIN, "release-onwheat-" + me, a);
    // The kit reports to the window on its own thread: events go on meanwhile.
    ASSERT_TRUE(eventually([&] { return account.waitFor("ClassStudentOnWheatSuccessRequest", 0); }));
    ASSERT_FALSE(hand->isEnabled());
    lecturerConnects();
    kit->clearCalls();

    bothLinksLost(
        [&] {
            otherSends(proto::handsMicStatus(0, me, ""));
            OffWheatRequest off;
            off.set_classid(kLessonClass);
            off.set_teacherid(kLecturer);
            off.set_offwheatstudentid(kPupil);
            lecturerAsks(off);
        },
        [&] { return calls("StopPublish") > 0 && hand->isEnabled(); });
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
}

// The lecturer ended the lesson (the room heard "3", the server has it over)
// while he was away: his window shows it over.
TEST_P(ClassHallBothLinksTest, ALessonEndedMeanwhileIsShownOver)
{
    lessonAtServer(1);
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    ASSERT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    lecturerConnects();

    bothLinksLost(
        [&] {
            otherSends(proto::startLesson("3"));
            StartLessonRequest end;
            end.set_classid(kLessonClass);
            end.set_status(0);
            end.set_cdn_type(0);
            end.set_teacherid(kLecturer);
            lecturerAsks(end);
        },
        [&] { return window->lessonState() == ClassHallForm::LessonState::Over; });
}

INSTANTIATE_TEST_SUITE_P(Orders, ClassHallBothLinksTest, ::testing::Values(FirstBack::Im, FirstBack::Account),
                         [](const ::testing::TestParamInfo<FirstBack> &info) {
                             return std::string(info.param == FirstBack::Im ? "ImFirst" : "AccountFirst");
                         });

// The server lost the lesson (ended, or restarted) while the lecturer's
// account link was down: once it is back he is told, the room hears the end,
// and he can start the lesson again. A lesson the server still runs is left
// as it is.
TEST_F(ClassHallLinkLossTest, ALessonTheServerNoLongerRunsIsToldToItsLecturerWhenHisLinkIsBack)
{
    lessonAtServer(1);
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, true);
    ASSERT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    auto *start = find<QToolButton>("toolClassing");
    auto *end = find<QToolButton>("toolClassOver");
    const QString told = QStringLiteral("服务器上本节课已不在进行，请重新上课");
    // The window has handled every class status of the heartbeat the link's
    // return asked, once a marker pushed after that heartbeat's answer came.
    std::atomic<int> markers{0};
    QObject context;
    QObject::connect(
        session.get(), &UserSelf::Signal_classStatusChange, &context,
        [&](ClientProtocol::ClassRoomStatus st) { markers += st.ClassID == 424242 ? 1 : 0; }, Qt::DirectConnection);
    auto statusHandled = [&] {
        const int before = markers.load();
        // The link's return reaches the window on the GUI thread: events go
        // on meanwhile.
        if (!eventually([&] { return account.waitFor("HeartBeatRequest", 0); }))
            return false;
        HeartBeatResponse marker;
        marker.set_userid(kLecturer);
        ClassStatusMsg *m = marker.add_classstatuslist();
        m->set_classid(424242);
        m->set_onlinenum(0);
        m->set_status(0);
        account.push(marker, sessionLink);
        return eventually([&] { return markers.load() > before; });
    };

    // Still running at the server: nothing changes.
    dropAccount();
    account.clearReceived();
    restoreAccount();
    ASSERT_TRUE(statusHandled());
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    EXPECT_FALSE(shownChat().contains(told));

    // The server restarts: it forgets the lesson and drops the link.
    lessonAtServer(0);
    dropAccount();
    account.clearReceived();
    restoreAccount();
    EXPECT_TRUE(eventually([&] { return shownChat().contains(told); }));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Over);
    EXPECT_TRUE(otherHeard(proto::startLesson("3")));
    EXPECT_TRUE(start->isVisibleTo(window.get()));
    EXPECT_FALSE(end->isVisibleTo(window.get()));

    start->click();
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    EXPECT_TRUE(otherHeard(proto::startLesson("2")));
    EXPECT_EQ(shownChat().count(told), 1);
    // The server had it over already: the window did not ask it to end it
    // (the start's answer comes after anything sent before it).
    EXPECT_FALSE(serverGot("StartLessonRequest", [](const google::protobuf::Message &m) {
        return static_cast<const StartLessonRequest &>(m).status() == 0;
    }));
}

// A start or end whose answer was lost with the link, or came after its
// time-out: the window asks the server and ends as the server has the
// lesson, says what the server did, and the room hears that state once.
TEST_F(ClassHallLinkLossTest, AStartOrEndWhoseAnswerWasLostOrLateEndsAsTheServerHasIt)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    auto *start = find<QToolButton>("toolClassing");
    auto *end = find<QToolButton>("toolClassOver");
    const auto told = [&](const char *text, int times) {
        return eventually([&] { return shownChat().count(QString::fromUtf8(text)) == times; });
    };
    LogCapture log;
    start->click();
    ASSERT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));

    // The server ended it; the answer was lost with the link.
    lessonAtServerAnswerLost(0, end);
    ASSERT_TRUE(told("未收到下课回复，服务器已下课", 1));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Over);
    EXPECT_TRUE(start->isVisibleTo(window.get()));

    // The server started it; the answer never came within the time-out.
    lessonAtServer(1);
    holdLessonAnswers();
    services.requestTimeoutMs = 300;
    start->click();
    ASSERT_TRUE(told("未收到上课回复，服务器已上课", 1));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    EXPECT_TRUE(end->isVisibleTo(window.get()));

    // The server did not end it: the lesson runs on, "下课" offered again.
    end->click();
    ASSERT_TRUE(told("下课超时，请重试", 1));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    EXPECT_TRUE(end->isVisibleTo(window.get()));

    // The server ended it, its answer comes after the time-out, then the
    // window closes: the lesson stays over and the room's last word is "3".
    account.clearScripts();
    lessonAtServer(0);
    holdLessonAnswers();
    end->click();
    ASSERT_TRUE(told("未收到下课回复，服务器已下课", 2));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Over);
    StartLessonResponse late;
    late.set_classid(kLessonClass);
    late.set_result(1);
    late.set_status(0);
    late.set_pushflowurl("");
    account.push(late, sessionLink);
    ASSERT_TRUE(eventually([&] { return log.mentions(QStringLiteral("超时请求的迟到回复，不作数 call=2 result=1")); }));
    window.reset();
    // The lecturer's leave is the last the window says.
    ASSERT_TRUE(otherHeard(proto::membEnter(0, std::to_string(kLecturer), "王老师")));
    EXPECT_EQ(lessonControlsHeard(), (std::vector<std::string>{"2", "3", "2", "3", "2", "3"}));
}

// Answers carry no request id: the late refusal of a start that timed out is
// that start's, and a newer start is decided by its own answer.
TEST_F(ClassHallLinkLossTest, ALateAnswerOfATimedOutStartDoesNotDecideANewerOne)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    auto *start = find<QToolButton>("toolClassing");
    holdLessonAnswers();
    services.requestTimeoutMs = 300;
    start->click();
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("上课超时，请重试")); }));
    ASSERT_EQ(window->lessonState(), ClassHallForm::LessonState::NotStarted);

    // The first start's refusal comes late, right before the second's success.
    services.requestTimeoutMs = 10 * kEventDeadlineMs;
    auto refused = std::make_shared<StartLessonResponse>();
    refused->set_classid(kLessonClass);
    refused->set_result(0);
    refused->set_status(1);
    refused->set_pushflowurl("");
    auto started = std::make_shared<StartLessonResponse>(*refused);
    started->set_result(1);
    started->set_pushflowurl("rtmp://127.0.0.1/live/release-1001");
    account.setScript("StartLessonRequest", DevServer::reply({refused, started}));
    LogCapture log;
    start->click();
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    EXPECT_TRUE(log.mentions(QStringLiteral("OnStartLessonResponse 570 上/下课失败"))) << "the late refusal came";
    EXPECT_TRUE(otherHeard(proto::startLesson("2")));
    EXPECT_FALSE(shownChat().contains(QStringLiteral("上课失败，请重试")));
}

// A switch report whose answer was lost with the link goes again, as the
// switches then stand, once the link is back.
TEST_F(ClassHallLinkLossTest, ASwitchReportLostWithTheLinkGoesAgainAtItsReturn)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    find<QToolButton>("toolClassing")->click();
    ASSERT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    account.stopListening();
    account.setScript("ClassFunctionFlagV2Request", DevServer::closing());
    find<QPushButton>("pushButton_forbidden")->click();
    ASSERT_TRUE(eventually([&] { return session->isReconnecting(); }));
    account.clearScripts();
    account.clearReceived();
    restoreAccount();
    DevServer::Received again;
    ASSERT_TRUE(eventually([&] { return account.waitFor("ClassFunctionFlagV2Request", 0, &again); }));
    EXPECT_EQ(static_cast<const ClassFunctionFlagV2Request &>(*again.message).classgagstatus(), 1);
    EXPECT_EQ(shownChat().count(QStringLiteral("课堂状态未送达，连接恢复后重发")), 1);
}

// The lecturer closes the window of a running lesson while his account link
// is down: the room hears "3" at once, and the server gets the end once the
// link is back.
TEST_F(ClassHallLinkLossTest, ClosingTheWindowWhileTheAccountLinkIsDownEndsTheLessonOnceItIsBack)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    find<QToolButton>("toolClassing")->click();
    ASSERT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    dropAccount();
    account.clearReceived();
    window.reset();
    EXPECT_TRUE(otherHeard(proto::startLesson("3")));
    restoreAccount();
    DevServer::Received ended;
    ASSERT_TRUE(eventually([&] { return account.waitFor("StartLessonRequest", 0, &ended); }));
    const auto &r = static_cast<const StartLessonRequest &>(*ended.message);
    EXPECT_EQ(r.classid(), kLessonClass);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.teacherid(), kLecturer);
}

} // namespace linkloss
