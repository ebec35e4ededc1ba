// The lesson roads end to end: the client's twin runs one road per child
// process in a fresh folder, offscreen, and reports its steps.

#include "RoadRun.h"

#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// One road's parameters: the name passed to the twin as --road and the step names whose "step N
// ok" lines its output must hold.
struct RoadCase {
    const char *road;
    QStringList steps;
    // The program left by its own exit road: the account service's closing
    // of the signed-out connection is no lost link.
    bool exits = false;
};

// Lets gtest print a parameter as its road name in failure messages.
std::ostream &operator<<(std::ostream &os, const RoadCase &c)
{
    return os << "road " << c.road;
}

// Builds the step names first..last as decimal strings and appends the named extras; numbered(1,
// 3, {"kick"}) gives "1", "2", "3", "kick". With first above last only more is returned.
QStringList numbered(int first, int last, const QStringList &more = {})
{
    QStringList steps;
    for (int i = first; i <= last; ++i)
        steps << QString::number(i);
    return steps + more;
}

class E2ERoad : public QxTempDirTest, public ::testing::WithParamInterface<RoadCase>
{
};

TEST_P(E2ERoad, EveryStepPasses)
{
    const RoadCase &road = GetParam();
    QElapsedTimer clock;
    clock.start();
    const RoadRun run = runRoad(road.road, workDir());
    const QString &out = run.out;
    ASSERT_TRUE(run.result.started);
    // A road the twin cannot run prints "skip: "; the test is skipped only when the run also ended
    // without timeout or crash and with exit code 0, so a failed run that printed a skip line
    // still fails. The skip reason is the rest of that output line.
    const int skip = out.indexOf(QStringLiteral("skip: "));
    if (skip >= 0 && !run.result.timedOut && !run.result.crashed && run.result.exitCode == 0)
        GTEST_SKIP() << qPrintable(out.mid(skip).section(QLatin1Char('\n'), 0, 0));
    expectRoadPassed(run, road.road, road.steps);

    // The log is there, and none of "internet.ini"'s secrets is in it.
    ASSERT_TRUE(run.logged);
    const QByteArray &logText = run.log;
    EXPECT_FALSE(logText.isEmpty());
    // Only the roads that leave by their own exit check for the lost-link text; the other roads
    // may lose the link on purpose.
    if (road.exits) {
        EXPECT_FALSE(QString::fromUtf8(logText).contains(QStringLiteral("服务断开，已掉线")))
            << "a normal exit is logged as a lost link:\n" << qPrintable(run.context);
    }
    // The configured secrets are searched as raw bytes in the whole log.
    for (const char *secret : {"e2e-im-secret", "e2eDataKey", "0123456789abcdef0123456789abcdef",
                               "e2e-sign-key-of-thirty-two-bytes"})
        EXPECT_FALSE(logText.contains(secret)) << "log.txt holds " << secret;
    // The timing goes to stdout for the reader and is not checked.
    std::printf("road %s took %lld ms\n", road.road, static_cast<long long>(clock.elapsed()));
}

// The test names are the road names as they stand, so each must stay a valid gtest name, without
// hyphens.
INSTANTIATE_TEST_SUITE_P(Roads, E2ERoad,
                         ::testing::Values(RoadCase{"A", numbered(1, 10, {QStringLiteral("kick")})},
                                           RoadCase{"B", numbered(1, 8)},
                                           RoadCase{"kick", numbered(1, 3, {QStringLiteral("kick")})},
                                           RoadCase{"hostile", numbered(1, 3, {QStringLiteral("hostile")})},
                                           RoadCase{"drop", numbered(1, 6, {QStringLiteral("drop")})},
                                           RoadCase{"down", numbered(1, 1, {QStringLiteral("down")})},
                                           RoadCase{"nomic", numbered(1, 3, {QStringLiteral("nomic")})},
                                           RoadCase{"quit", numbered(1, 2, {QStringLiteral("quit")}), true},
                                           RoadCase{"sigterm", numbered(1, 2, {QStringLiteral("sigterm")}), true},
                                           RoadCase{"refused", numbered(1, 2, {QStringLiteral("refused")})}),
                         [](const ::testing::TestParamInfo<RoadCase> &info) { return std::string(info.param.road); });

} // namespace
