// The lesson window and history answers that come late: a replay's page
// after the replay's time-out, the flood's refill after the room was
// entered again, and a refill answered after a line said meanwhile. The service holds the answers (a delay no test waits out)
// until the test lets them go; each order has a control in which the answer
// comes in its time (the fixture is in ClassHallLinkLoss.h).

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

} // namespace

// Late: the answer comes after its asker has moved on (the replay timed out,
// the room entered again); InTime: the control, the same steps with the
// answer in its time.
enum class Answer { Late, InTime };

class ClassHallLateHistoryTest : public ClassHallLinkLossTest, public testing::WithParamInterface<Answer>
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
    bool late() const { return GetParam() == Answer::Late; }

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
    // A clock that stands still: the 301st line from here floods, however
    // slowly they come.
    nim_varorudez::ChatRoomCallback::SetFloodClock([] { return int64_t(0); });
    nim_varorudez::ChatRoomCallback::ResetFloodGuard();
    const int kLines = nim_varorudez::RoomFloodGuard::kLimit + 1;
    lineGate.arm(floodLine(1));
    for (int n = 1; n <= kLines; ++n)
        otherSends(proto::text(floodLine(n)));
    ASSERT_TRUE(eventually([&] { return lineGate.held(); }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    // All read by the program, waiting behind the first.
    ASSERT_TRUE(eventually([&] { return program->queuedDeliveries() >= kLines - 1; }));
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
    QStringList last;
    for (int n = kLines - 9; n <= kLines; ++n)
        last << QString::fromStdString(floodLine(n));
    expectShownOnceInOrder(last);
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
    nim_varorudez::ChatRoomCallback::SetFloodClock([] { return int64_t(0); });
    nim_varorudez::ChatRoomCallback::ResetFloodGuard();
    const int kLines = nim_varorudez::RoomFloodGuard::kLimit + 1;
    if (late())
        holdHistory();
    const int answers = historyAnswers.load();
    for (int n = 1; n <= kLines; ++n)
        otherSends(proto::text(floodLine(n)));
    if (!late()) {
        ASSERT_TRUE(eventually([&] { return historyAnswers.load() == answers + 1; }));
    }
    // Heard after the line that floods, on the same link: after the refill
    // was asked.
    otherSends(proto::text("洪水过后"));
    ASSERT_TRUE(letHistoryGo(answers, 1)) << "the refill never answered";
    QStringList last;
    for (int n = kLines - 9; n <= kLines; ++n)
        last << QString::fromStdString(floodLine(n));
    expectShownOnceInOrder(last << QStringLiteral("洪水过后"));
}

INSTANTIATE_TEST_SUITE_P(Orders, ClassHallLateHistoryTest, testing::Values(Answer::Late, Answer::InTime),
                         [](const testing::TestParamInfo<Answer> &info) {
                             return std::string(info.param == Answer::Late ? "Late" : "InTime");
                         });

} // namespace linkloss
