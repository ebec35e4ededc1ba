// The lesson window and history answers that come late: a replay's page
// after the replay's time-out, the flood's refill after the room was
// entered again, and a refill answered after a line said meanwhile. The
// service holds the answers (a delay no test waits out) until the test lets
// them go; each order has a control in which the answer comes in its time
// (the fixture is in ClassHallLinkLoss.h). Then the flood's refill through
// a burst, a loss of the IM link and its deadline: every line heard after
// the flood shows once, and nothing holds the chat for good.

#include "ClassHallLinkLoss.h"

namespace linkloss {

namespace {

const char kHistoryOp[] = "nim_chatroom_get_msg_history_online_async";

QString missingNote()
{
    return QStringLiteral("断线期间的部分消息未能取回");
}

// The n-th line of a flood: no line's text holds another's.
std::string floodLine(int n)
{
    return QStringLiteral("刷屏第%1行").arg(n, 3, 10, QLatin1Char('0')).toStdString();
}

QStringList floodLines(int from, int to)
{
    QStringList lines;
    for (int n = from; n <= to; ++n)
        lines << QString::fromStdString(floodLine(n));
    return lines;
}

// The line that floods: the guard drops it and the window asks the refill.
constexpr int kFloodLine = nim_varorudez::RoomFloodGuard::kLimit + 1;

} // namespace

class HistoryAnswersTest : public ClassHallLinkLossTest
{
protected:
    void SetUp() override
    {
        ClassHallLinkLossTest::SetUp();
        // Connected before any window: they run ahead of the window's delivery.
        nim_varorudez::ChatRoomCallback *relay = nim_varorudez::ChatRoomCallback::GetInstance();
        QObject::connect(
            relay, &nim_varorudez::ChatRoomCallback::signal_RecivceRoomTextCallBack, &gateContext,
            [this](int64_t, int64_t, const std::string &, const std::string &text) { lineGate.pass(text); },
            Qt::DirectConnection);
        QObject::connect(
            relay, &nim_varorudez::ChatRoomCallback::signal_ChatRoomHistoryEndCallBack, &gateContext,
            [this](int64_t) { ++historyAnswers; }, Qt::DirectConnection);
    }
    void TearDown() override
    {
        lineGate.open();
        nim::NimScript::setDelay(kHistoryOp, 0);
        nim::NimScript::releaseDelayed();
        nim_varorudez::ChatRoomCallback::SetFloodClock(nullptr);
        nim_varorudez::ChatRoomCallback::ResetFloodGuard();
        ClassHallLinkLossTest::TearDown();
    }

    // A clock that stands still: the 301st line from here floods, however
    // slowly they come.
    static void holdFloodClock()
    {
        nim_varorudez::ChatRoomCallback::SetFloodClock([] { return int64_t(0); });
        nim_varorudez::ChatRoomCallback::ResetFloodGuard();
    }
    // The other member says the flood's lines 1 to `last`.
    void sayFloodLines(int last)
    {
        for (int n = 1; n <= last; ++n)
            otherSends(proto::text(floodLine(n)));
    }
    // The room says lines 1 to `lines` while the thread that hands them on
    // is held at the first; the program has read them all.
    void burstBehindTheFirst(int lines)
    {
        lineGate.arm(floodLine(1));
        sayFloodLines(lines);
        ASSERT_TRUE(eventually([&] { return lineGate.held(); }));
        ASSERT_TRUE(nim::NimScript::waitIdle());
        ASSERT_TRUE(eventually([&] { return program->queuedDeliveries() >= lines - 1; }));
    }
    // From now on the service holds history answers until let go.
    static void holdHistory() { nim::NimScript::setDelay(kHistoryOp, nim::kHoldMs); }
    // Lets them go, also those asked meanwhile, until the relay has handed
    // on `count` answers since it had handed `since`.
    bool letHistoryGo(int since, int count)
    {
        nim::NimScript::setDelay(kHistoryOp, 0);
        return eventually([&] {
            nim::NimScript::releaseDelayed();
            return historyAnswers.load() >= since + count;
        });
    }

    // Holds the thread that delivers the room's lines, once armed, at the
    // line named, before the window hears it.
    WriteGate lineGate;
    // History answers the relay has handed on (to the window after this).
    std::atomic<int> historyAnswers{0};
};

// Late: the answer comes after its asker has moved on (the replay timed out,
// the room entered again); InTime: the control, the same steps with the
// answer in its time.
enum class Answer { Late, InTime };

class ClassHallLateHistoryTest : public HistoryAnswersTest, public testing::WithParamInterface<Answer>
{
protected:
    bool late() const { return GetParam() == Answer::Late; }
};

// The replay's page is held at the service: it comes after the replay's
// time-out has shown what there was, with the note that earlier lines are
// missing. It is dropped: what the window had shown is not shown again at
// the bottom as if said now. In its time it shows what was said meanwhile.
TEST_P(ClassHallLateHistoryTest, AReplayPageAfterItsTimeOutIsNotShownAsLiveLines)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    otherSends(proto::text("早"));
    otherSends(proto::text("先看第4题"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("先看第4题")); }));
    // The replay's time-out runs out while its page is held.
    if (late())
        services.requestTimeoutMs = 500;
    holdHistory();
    const int answers = historyAnswers.load();
    cutIm([&] { otherSends(proto::text("第5题")); });
    if (late()) {
        ASSERT_TRUE(eventually([&] { return shownChat().contains(missingNote()); }));
    }
    ASSERT_TRUE(letHistoryGo(answers, 1)) << "the replay's page never answered";
    if (late()) {
        expectShownOnceInOrder({QStringLiteral("早"), QStringLiteral("先看第4题"), missingNote()});
        EXPECT_EQ(shownChat().count(QStringLiteral("第5题")), 0) << "the page was dropped with the note";
    } else {
        expectShownOnceInOrder({QStringLiteral("早"), QStringLiteral("先看第4题"), QStringLiteral("第5题")});
        EXPECT_EQ(shownChat().count(missingNote()), 0);
    }
}

// The room floods as the link is lost: the thread that hands the room's
// lines on runs behind (held at the first line of the flood), so the line
// that floods is handed on once the link is back, before the room's entry
// made again, and the window asks the refill then. Late: the service holds it past the entry, so that
// it comes while the replay asked at the entry is open, ahead of that
// replay's page. The refill shows the room's last lines once each, and the
// replay's page after it is dropped, not shown below it as live lines.
// InTime: the refill is answered before the entry (refused: the user is
// not in the room yet), and the replay shows what was said.
TEST_P(ClassHallLateHistoryTest, AFloodRefillAnsweredWhileAReplayIsOpenShowsTheRoomsLastLinesOnce)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    otherSends(proto::text("早"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("早")); }));
    holdFloodClock();
    burstBehindTheFirst(kFloodLine);
    if (HasFatalFailure())
        return;
    if (late())
        holdHistory();
    const int answers = historyAnswers.load();
    LogCapture logs;
    cutIm([] {});
    ASSERT_TRUE(eventually([&] { return program->linkUp(); }));
    lineGate.open();
    if (late()) {
        // Let go once the window has entered the room again and its replay
        // is open.
        ASSERT_TRUE(eventually([&] { return logs.mentions(QStringLiteral("重新进入聊天室")); }));
    }
    // The refill, then the replay's first page.
    ASSERT_TRUE(letHistoryGo(answers, 2)) << "the refill or the page never answered";
    expectShownOnceInOrder(floodLines(kFloodLine - 9, kFloodLine));
}

// The room floods, and a line is said while the display's refill is on its
// way (Late: the service holds the refill until the line was heard). The
// service takes the refill after the line, so its answer holds it: the line
// shows once, with the room's last lines, not also above them as heard.
// InTime: the control, the line said after the refill's answer.
TEST_P(ClassHallLateHistoryTest, ALineSaidWhileAFloodRefillIsOnItsWayShowsOnce)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    holdFloodClock();
    if (late())
        holdHistory();
    const int answers = historyAnswers.load();
    sayFloodLines(kFloodLine);
    if (!late()) {
        ASSERT_TRUE(eventually([&] { return historyAnswers.load() == answers + 1; }));
    }
    // Heard after the line that floods, on the same link: after the refill
    // was asked.
    otherSends(proto::text("洪水过后"));
    ASSERT_TRUE(letHistoryGo(answers, 1)) << "the refill never answered";
    expectShownOnceInOrder(floodLines(kFloodLine - 9, kFloodLine) << QStringLiteral("洪水过后"));
}

INSTANTIATE_TEST_SUITE_P(Orders, ClassHallLateHistoryTest, testing::Values(Answer::Late, Answer::InTime),
                         [](const testing::TestParamInfo<Answer> &info) {
                             return std::string(info.param == Answer::Late ? "Late" : "InTime");
                         });

// Fault: the order in which lines were lost or the chat held for good;
// Control: the same steps in an order that never was.
enum class Order { Fault, Control };

class ClassHallFloodRefillTest : public HistoryAnswersTest, public testing::WithParamInterface<Order>
{
protected:
    bool fault() const { return GetParam() == Order::Fault; }
};

// A burst: the thread that hands the room's lines on runs behind, so by the
// time the window asks the refill of 20 the service has said every line
// (Fault: 30 after the one that floods; Control: 9), and the window hears
// them all before the answer. Each shows once, in the room's order: those
// the answer holds among its lines, the older ones ahead of them.
TEST_P(ClassHallFloodRefillTest, EveryLineHeardAfterTheFloodShowsOnceInTheRoomsOrder)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    holdFloodClock();
    const int last = kFloodLine + (fault() ? 30 : 9);
    burstBehindTheFirst(last);
    if (HasFatalFailure())
        return;
    const int answers = historyAnswers.load();
    lineGate.open();
    ASSERT_TRUE(eventually([&] { return historyAnswers.load() > answers; })) << "the refill never answered";
    expectShownOnceInOrder(floodLines(kFloodLine + 1, last));
}

// The room floods as the IM link drops (the thread that hands the lines on
// runs behind). Fault: the window asks the refill while the link is down,
// which cannot write it; Control: it asks before the cut and has the
// answer. Either way, once the room is entered again and its replay is
// over, what the room says shows: no refill waits for an answer that cannot
// come, holding it.
TEST_P(ClassHallFloodRefillTest, ARefillAskedAsTheLinkDropsHoldsNoLineForGood)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    otherSends(proto::text("早"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("早")); }));
    holdFloodClock();
    burstBehindTheFirst(kFloodLine);
    if (HasFatalFailure())
        return;
    LogCapture logs;
    if (!fault()) {
        const int answers = historyAnswers.load();
        lineGate.open();
        ASSERT_TRUE(eventually([&] { return historyAnswers.load() > answers; })) << "the refill never answered";
    }
    cutIm([&] {
        if (!fault())
            return;
        lineGate.open();
        ASSERT_TRUE(eventually([&] {
            return logs.mentions(QStringLiteral("%1 while the IM link is down").arg(QLatin1String(kHistoryOp)));
        })) << "the window never asked the refill";
    });
    ASSERT_TRUE(eventually([&] { return program->linkUp(); }));
    // Said as the room is entered again: it shows through the replay, or
    // live after it. Once it shows, the replay is over, and the next line
    // said is heard live.
    otherSends(proto::text("回来了"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("回来了")); }));
    expectShownOnceInOrder(floodLines(kFloodLine - 9, kFloodLine) << QStringLiteral("回来了"));
}

// The user sends a line of his own after the room floods. Fault: while the
// refill is on its way (held at the service until the room has the line),
// so the refill's answer holds it; Control: after the answer. It shows once,
// as he sent it, not again among the refilled lines.
TEST_P(ClassHallFloodRefillTest, TheUsersOwnLineAfterTheFloodShowsOnce)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    holdFloodClock();
    if (fault())
        holdHistory();
    const int answers = historyAnswers.load();
    // The host keeps no log of its own; this test reads it.
    nim::NimService::instance().setCallLog(true);
    nim::NimScript::clearCalls();
    sayFloodLines(kFloodLine);
    if (fault()) {
        // Polled: the service, holding the request, has nothing to wake a wait.
        ASSERT_TRUE(eventually([] {
            const std::vector<nim::NimCall> calls = nim::NimScript::calls();
            return std::any_of(calls.begin(), calls.end(), [](const nim::NimCall &c) { return c.op == kHistoryOp; });
        })) << "the window never asked the refill";
    } else {
        ASSERT_TRUE(eventually([&] { return historyAnswers.load() > answers; })) << "the refill never answered";
    }
    find<MyTextEdit>("textEdit_information")->setPlainText(QStringLiteral("老师我懂了"));
    window->on_pushButton_send_clicked();
    ASSERT_TRUE(otherHeard(proto::text("老师我懂了")));
    ASSERT_TRUE(letHistoryGo(answers, 1)) << "the refill never answered";
    expectShownOnceInOrder(floodLines(kFloodLine - 9, kFloodLine));
    EXPECT_EQ(shownChat().count(QStringLiteral("老师我懂了")), 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, ClassHallFloodRefillTest, testing::Values(Order::Fault, Order::Control),
                         [](const testing::TestParamInfo<Order> &info) {
                             return std::string(info.param == Order::Fault ? "Fault" : "Control");
                         });

// The refill is held at the service past the request time-out, and a line is
// said meanwhile: the line shows by the deadline, as heard, and the answer
// that comes later is dropped (the line shows once). The control, the same
// steps answered before the deadline, is
// ClassHallLateHistoryTest.ALineSaidWhileAFloodRefillIsOnItsWayShowsOnce/Late.
TEST_F(HistoryAnswersTest, ARefillNotAnsweredByTheDeadlineShowsTheLinesHeldForIt)
{
    services.requestTimeoutMs = 500;
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    holdFloodClock();
    holdHistory();
    const int answers = historyAnswers.load();
    sayFloodLines(kFloodLine);
    otherSends(proto::text("洪水过后"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("洪水过后")); }))
        << "held for a refill past its deadline";
    ASSERT_TRUE(letHistoryGo(answers, 1)) << "the refill never answered";
    expectShownOnceInOrder({QStringLiteral("洪水过后")});
}

} // namespace linkloss
