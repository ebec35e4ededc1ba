// The lesson window through a short loss of either link: what the account
// server has once the account link is back, and the lecturer's start and end
// whose answers a loss took (the fixture is in ClassHallLinkLoss.h).

#include "ClassHallLinkLoss.h"

#include "DevFrames.h"

#include <QTcpSocket>

namespace linkloss {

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
    auto statusHandled = [&] {
        // The link's return reaches the window on the GUI thread: events go
        // on meanwhile.
        if (!eventually([&] { return account.waitFor("HeartBeatRequest", 0); }))
            return false;
        return statusMarkerHandled(kLecturer);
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
