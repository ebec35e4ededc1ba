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
#include "CustomControls/MyTextEdit.h"
#include "DevFrames.h"
#include "Form/LessonChatHtml.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "ImServer.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/HostedIm.h"
#include "support/LogCapture.h"
#include "support/WriteGate.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpSocket>
#include <QToolButton>

#include <atomic>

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
    }
    void TearDown() override
    {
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
