// The lecturer's start and end to their end at the account server: what the
// window still waits for when it closes is settled by the session, and of
// two requests on their way the newer decides (the fixture is in
// ClassHallLinkLoss.h).

#include "ClassHallLinkLoss.h"

#include "DevFrames.h"

#include <QTcpSocket>

namespace linkloss {

namespace {

StartLessonResponse lessonAnswer(int status, int result)
{
    StartLessonResponse r;
    r.set_classid(kLessonClass);
    r.set_result(result);
    r.set_status(status);
    r.set_pushflowurl(status == 1 ? "rtmp://127.0.0.1/live/release-1001" : "");
    return r;
}

} // namespace

class ClassHallLessonRequestsTest : public ClassHallLinkLossTest
{
protected:
    void TearDown() override
    {
        answerGate.open();
        ClassHallLinkLossTest::TearDown();
    }

    // Whether the account server runs the lesson, as another program of it
    // entering the class (neither joining nor leaving) is told.
    bool lessonRunsAtServer()
    {
        EnterLessonV2Request ask;
        ask.set_classid(kLessonClass);
        ask.set_userid(kPupil);
        ask.set_dbkey(-1);
        ask.set_handle_status(2);
        ask.set_auth(0);
        ask.set_chatroomid(kRoom);
        QTcpSocket asker;
        EXPECT_TRUE(writeAsOtherClient(asker, account.port(), "status-client", {&ask}));
        QByteArray bytes;
        while (asker.waitForReadyRead(kEventDeadlineMs)) {
            bytes += asker.readAll();
            while (bytes.size() >= 4) {
                const std::uint32_t length = DevFrames::readBe32(bytes.constData());
                if (bytes.size() < qint64(4 + length))
                    break;
                const DevFrames::Decoded d = DevFrames::decodeBody(std::string(bytes.constData() + 4, length));
                bytes.remove(0, int(4 + length));
                if (d.ok && d.typeName == "EnterLessonV2Response")
                    return static_cast<const EnterLessonV2Response &>(*d.message).classstatus() == 1;
            }
        }
        ADD_FAILURE() << "the account server did not tell the class's status";
        return false;
    }

    // The ends of the lesson the server got since its records were cleared.
    int endsReceived() const
    {
        int n = 0;
        for (const DevServer::Received &r : account.received())
            if (r.type == "StartLessonRequest")
                n += static_cast<const StartLessonRequest &>(*r.message).status() == 0 ? 1 : 0;
        return n;
    }

    // The account link lost and back; once this returns, whatever its return
    // writes has reached the server.
    void shortAccountLoss()
    {
        std::atomic<bool> back{false};
        QObject context;
        QObject::connect(session.get(), &UserSelf::signal_linkBack, &context, [&] { back = true; },
                         Qt::DirectConnection);
        dropAccount();
        account.clearScripts();
        account.clearReceived();
        restoreAccount();
        ASSERT_TRUE(eventually([&] { return back.load(); }));
        writtenBeforeHere();
    }
    // Everything the session wrote before has reached the server.
    void writtenBeforeHere()
    {
        const std::size_t markers = ++offWheatMarkers;
        session->RequestOffWheat(-7, 0, 0);
        ASSERT_TRUE(account.waitFor("OffWheatRequest", kEventDeadlineMs, nullptr, markers));
    }
    // Every answer to what the session wrote before has been taken in by
    // the window: a class status pushed behind them comes after them.
    void answeredBeforeHere()
    {
        ASSERT_NO_FATAL_FAILURE(writtenBeforeHere());
        ASSERT_TRUE(statusMarkerHandled(kLecturer));
    }
    // Everything the window sent to the room before has reached the other
    // member.
    void heardBeforeHere()
    {
        const std::string marker = "marker-" + std::to_string(++imMarkers);
        services.sendTextMsg(kRoom, marker);
        ASSERT_TRUE(otherHeard(proto::text(marker)));
    }

    // The answers of starts and ends the window has taken in, counted after
    // it (connected once the window is open).
    void countAnswers()
    {
        QObject::connect(
            session.get(), &UserSelf::signal_lessonRequestAnswered, &answerContext,
            [this](int call, int, int) {
                if (call == UserSelf::StartCall || call == UserSelf::EndCall)
                    ++answersTaken;
            },
            Qt::DirectConnection);
    }

    // Holds the report of an end's answer, once armed, before the window
    // hears it (connected before the window opens, so it runs first).
    void holdEndAnswersBeforeTheWindow()
    {
        QObject::connect(
            session.get(), &UserSelf::signal_lessonRequestAnswered, &answerContext,
            [this](int call, int, int) {
                if (call == UserSelf::EndCall)
                    answerGate.pass("end");
            },
            Qt::DirectConnection);
    }

    // "上课", answered (countAnswers first).
    void startRunning()
    {
        const int answers = answersTaken.load();
        find<QToolButton>("toolClassing")->click();
        ASSERT_TRUE(eventually([&] {
            return window->lessonState() == ClassHallForm::LessonState::Running && answersTaken.load() > answers;
        }));
    }

    WriteGate answerGate;
    QObject answerContext;
    std::atomic<int> answersTaken{0};
    std::size_t offWheatMarkers = 0;
    int imMarkers = 0;
};

// "下课" written on a link that died without a word (the server neither did
// it nor answered), then the window closed before the answer's time-out:
// the session keeps that end, and once the link is back it is written
// again and the server ends the lesson. With its answer heard before the
// close (the control), nothing is written again.
class ClassHallEndBeforeTheCloseTest : public ClassHallLessonRequestsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ClassHallEndBeforeTheCloseTest, EndsTheLessonAtTheServer)
{
    const bool heard = GetParam();
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    countAnswers();
    ASSERT_NO_FATAL_FAILURE(startRunning());
    ASSERT_TRUE(lessonRunsAtServer());
    if (!heard)
        holdLessonAnswers();
    account.clearReceived();
    const int answers = answersTaken.load();
    find<QToolButton>("toolClassOver")->click();
    ASSERT_TRUE(account.waitFor("StartLessonRequest", kEventDeadlineMs));
    if (heard) {
        ASSERT_TRUE(eventually([&] { return answersTaken.load() > answers; }));
    }
    LogCapture log;
    window.reset();
    EXPECT_TRUE(otherHeard(proto::startLesson("3")));
    EXPECT_EQ(log.mentions(QStringLiteral("关闭教室时下课请求仍未获回复，由会话保留至其回复")), !heard);

    // The keep-alive finds the link dead; it comes back.
    ASSERT_NO_FATAL_FAILURE(shortAccountLoss());
    EXPECT_EQ(endsReceived(), heard ? 0 : 1);
    EXPECT_FALSE(lessonRunsAtServer());
}

INSTANTIATE_TEST_SUITE_P(Answer, ClassHallEndBeforeTheCloseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "HeardBeforeTheClose" : "HeldOnADeadLink");
                         });

// The server's answer to "下课" taken by the session while the window closes,
// before the window heard it: a refusal (the lesson runs on) is ended by an
// end made at the close; a success (the control) is not sent again.
class ClassHallEndAnswerAtTheCloseTest : public ClassHallLessonRequestsTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ClassHallEndAnswerAtTheCloseTest, LeavesTheLessonOverAtTheServer)
{
    const int result = GetParam();
    holdEndAnswersBeforeTheWindow();
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    countAnswers();
    ASSERT_NO_FATAL_FAILURE(startRunning());
    // The server does what it answers.
    if (result == 1)
        lessonAtServer(0);
    auto answer = std::make_shared<StartLessonResponse>(lessonAnswer(0, result));
    account.setScript("StartLessonRequest", DevServer::reply({answer}));
    account.clearReceived();
    answerGate.arm("end");
    find<QToolButton>("toolClassOver")->click();
    ASSERT_TRUE(eventually([&] { return answerGate.held(); }));
    account.clearScripts();
    account.clearReceived();
    window.reset();
    answerGate.open();
    ASSERT_NO_FATAL_FAILURE(writtenBeforeHere());
    EXPECT_EQ(endsReceived(), result == 1 ? 0 : 1);
    EXPECT_FALSE(lessonRunsAtServer());
}

INSTANTIATE_TEST_SUITE_P(Result, ClassHallEndAnswerAtTheCloseTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == 1 ? "Done" : "Refused");
                         });

// Clicks whose answers all come after the last: "下课" then "上课" on a
// running lesson, or "上课" then "下课" (then "上课") on one not started, and
// the server's answers to them in order. The newer request decides: the
// window ends as the server has the lesson, and the room's last word says
// so, once.
struct LessonClicks {
    const char *name;
    bool endFirst;                // else a start first; they alternate
    std::vector<int> results;     // the server's answers, in order
    ClassHallForm::LessonState state;
    std::vector<std::string> heard; // the room, from the first click on
};

void PrintTo(const LessonClicks &c, std::ostream *os)
{
    *os << c.name;
}

class ClassHallLessonClicksTest : public ClassHallLessonRequestsTest,
                                  public ::testing::WithParamInterface<LessonClicks>
{
};

TEST_P(ClassHallLessonClicksTest, EndAsTheServerHasTheLesson)
{
    using State = ClassHallForm::LessonState;
    const LessonClicks c = GetParam();
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    countAnswers();
    std::vector<std::string> heard;
    if (c.endFirst) {
        ASSERT_NO_FATAL_FAILURE(startRunning());
        heard.push_back("2");
    }
    heard.insert(heard.end(), c.heard.begin(), c.heard.end());
    // Where the server ends: each request done moves it.
    bool running = c.endFirst;
    for (std::size_t i = 0; i < c.results.size(); ++i)
        if (c.results[i] == 1)
            running = (i % 2 == 0) != c.endFirst;

    holdLessonAnswers();
    account.clearReceived();
    auto *start = find<QToolButton>("toolClassing");
    auto *end = find<QToolButton>("toolClassOver");
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        (((i % 2 == 0) == c.endFirst) ? end : start)->click();
        ASSERT_TRUE(account.waitFor("StartLessonRequest", kEventDeadlineMs, nullptr, i + 1));
    }
    account.clearScripts();
    lessonAtServer(running ? 1 : 0);
    const int answers = answersTaken.load();
    for (std::size_t i = 0; i < c.results.size(); ++i)
        account.push(lessonAnswer((i % 2 == 0) == c.endFirst ? 0 : 1, c.results[i]), sessionLink);
    ASSERT_TRUE(eventually([&] { return answersTaken.load() >= answers + int(c.results.size()); }));
    // A class status the window asked meanwhile has been taken in.
    ASSERT_NO_FATAL_FAILURE(answeredBeforeHere());

    EXPECT_EQ(window->lessonState(), c.state);
    EXPECT_EQ(c.state == State::Running, running) << "the table's own check";
    EXPECT_EQ(end->isVisibleTo(window.get()), running);
    EXPECT_EQ(start->isVisibleTo(window.get()), !running);
    EXPECT_EQ(lessonRunsAtServer(), running);
    ASSERT_NO_FATAL_FAILURE(heardBeforeHere());
    EXPECT_EQ(lessonControlsHeard(), heard);
    // A refusal of the newest is told, once; nothing else is.
    const bool lastIsStart = (c.results.size() % 2 == 1) != c.endFirst;
    const QString refused = lastIsStart ? QStringLiteral("上课失败，请重试") : QStringLiteral("下课失败，请重试");
    EXPECT_EQ(shownChat().count(refused), c.results.back() == 1 ? 0 : 1);
    EXPECT_FALSE(shownChat().contains(QStringLiteral("未收到")));
}

using State = ClassHallForm::LessonState;
INSTANTIATE_TEST_SUITE_P(
    Orders, ClassHallLessonClicksTest,
    ::testing::Values(LessonClicks{"EndDoneThenStartDone", true, {1, 1}, State::Running, {"3", "2"}},
                      LessonClicks{"EndDoneThenStartRefused", true, {1, 0}, State::NotStarted, {"3"}},
                      LessonClicks{"EndRefusedThenStartDone", true, {0, 1}, State::Running, {"3", "2"}},
                      LessonClicks{"EndRefusedThenStartRefused", true, {0, 0}, State::Running, {"3", "2"}},
                      LessonClicks{"StartDoneThenEndDone", false, {1, 1}, State::Over, {"3"}},
                      LessonClicks{"StartDoneThenEndRefused", false, {1, 0}, State::Running, {"3", "2"}},
                      LessonClicks{"StartRefusedThenEndDone", false, {0, 1}, State::Over, {"3"}},
                      LessonClicks{"StartRefusedThenEndRefused", false, {0, 0}, State::Over, {"3"}},
                      // The first start's answer runs the window early; the
                      // end's answer between is an older request's.
                      LessonClicks{"StartEndStartAllDone", false, {1, 1, 1}, State::Running, {"3", "2"}},
                      LessonClicks{"StartEndStartLastRefused", false, {1, 1, 0}, State::Over, {"3", "2", "3"}}),
    [](const ::testing::TestParamInfo<LessonClicks> &info) { return std::string(info.param.name); });

// A start whose answer does not come in time is settled by the class status
// asked then; a heartbeat written before it (with "上课") is answered first
// and may have been answered before the server had the start: its status
// does not settle it. The control: both statuses say the lesson runs.
class ClassHallSettleStatusTest : public ClassHallLessonRequestsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ClassHallSettleStatusTest, IsTheAnswerOfTheHeartbeatItAsked)
{
    const bool olderSaysRunning = GetParam();
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    lessonAtServer(1);
    account.setScript("HeartBeatRequest", DevServer::silence());
    holdLessonAnswers();
    services.requestTimeoutMs = 300;
    account.clearReceived();
    find<QToolButton>("toolClassing")->click();
    // The heartbeat of the click, then the one the time-out asked.
    ASSERT_TRUE(eventually([&] { return account.waitFor("HeartBeatRequest", 0, nullptr, 2); }));
    services.requestTimeoutMs = 10 * kEventDeadlineMs;
    for (const bool running : {olderSaysRunning, true}) {
        HeartBeatResponse status;
        status.set_userid(kLecturer);
        ClassStatusMsg *m = status.add_classstatuslist();
        m->set_classid(kLessonClass);
        m->set_onlinenum(1);
        m->set_status(running ? 1 : 0);
        account.push(status, sessionLink);
    }
    ASSERT_NO_FATAL_FAILURE(answeredBeforeHere());
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    EXPECT_EQ(shownChat().count(QStringLiteral("未收到上课回复，服务器已上课")), 1);
    EXPECT_FALSE(shownChat().contains(QStringLiteral("上课超时，请重试")));
    ASSERT_NO_FATAL_FAILURE(heardBeforeHere());
    EXPECT_EQ(lessonControlsHeard(), std::vector<std::string>{"2"});
}

INSTANTIATE_TEST_SUITE_P(OlderStatus, ClassHallSettleStatusTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "SaysRunning" : "SaysNotRunning");
                         });

// The control: "下课" answered before "上课" is clicked, both done.
TEST_F(ClassHallLessonRequestsTest, AnEndThenAStartEachAnsweredBeforeTheNextRunsTheLesson)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    countAnswers();
    ASSERT_NO_FATAL_FAILURE(startRunning());
    const int answers = answersTaken.load();
    find<QToolButton>("toolClassOver")->click();
    ASSERT_TRUE(eventually([&] { return answersTaken.load() > answers; }));
    EXPECT_FALSE(lessonRunsAtServer());
    ASSERT_NO_FATAL_FAILURE(startRunning());
    EXPECT_TRUE(lessonRunsAtServer());
    ASSERT_NO_FATAL_FAILURE(heardBeforeHere());
    EXPECT_EQ(lessonControlsHeard(), (std::vector<std::string>{"2", "3", "2"}));
}

} // namespace linkloss
