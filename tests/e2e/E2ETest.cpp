// The lesson roads end to end: the client's twin runs one road per child
// process in a fresh folder, offscreen, and reports its steps.

#include "support/QxTestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct RoadCase {
    const char *road;
    QStringList steps;
    // The program left by its own exit road: the account service's closing
    // of the signed-out connection is no lost link.
    bool exits = false;
};

std::ostream &operator<<(std::ostream &os, const RoadCase &c)
{
    return os << "road " << c.road;
}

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
    const ChildResult r = runChild(builtProgram(QStringLiteral("tests/e2e/qxclient_e2e")),
                                   {QStringLiteral("--road=%1").arg(QLatin1String(road.road))}, workDir(),
                                   {{QStringLiteral("HOME"), workDir()}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                                   150000);
    const QString out = QString::fromUtf8(r.out);
    QFile log(QDir(workDir()).filePath(QStringLiteral("log.txt")));
    const bool logged = log.open(QIODevice::ReadOnly);
    const QByteArray logText = logged ? log.readAll() : QByteArray();
    const QString context = out + QStringLiteral("\n--- stderr (tail)\n") + QString::fromUtf8(r.err.right(4000))
                            + QStringLiteral("\n--- log.txt (tail)\n") + QString::fromUtf8(logText.right(6000));
    ASSERT_TRUE(r.started);
    const int skip = out.indexOf(QStringLiteral("skip: "));
    if (skip >= 0 && !r.timedOut && !r.crashed && r.exitCode == 0)
        GTEST_SKIP() << qPrintable(out.mid(skip).section(QLatin1Char('\n'), 0, 0));
    EXPECT_FALSE(r.timedOut) << qPrintable(context);
    EXPECT_FALSE(r.crashed) << qPrintable(context);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(context);
    for (const QString &step : road.steps)
        EXPECT_TRUE(out.contains(QStringLiteral("step %1 ok\n").arg(step)))
            << "step " << qPrintable(step) << " did not pass:\n" << qPrintable(context);
    EXPECT_FALSE(out.contains(QStringLiteral("FAIL"))) << qPrintable(context);
    // Under the sanitizers a report that does not end the run still fails it.
    EXPECT_TRUE(sanitizerReport(r.err).isEmpty()) << qPrintable(context);
    EXPECT_TRUE(out.contains(QStringLiteral("road %1 passed").arg(QLatin1String(road.road)))) << qPrintable(context);
    // The event loop returned, so the shutdown steps ran.
    EXPECT_TRUE(out.contains(QStringLiteral("client returned 0"))) << qPrintable(context);

    // The log is there, and none of "internet.ini"'s secrets is in it.
    ASSERT_TRUE(logged);
    EXPECT_FALSE(logText.isEmpty());
    if (road.exits) {
        EXPECT_FALSE(QString::fromUtf8(logText).contains(QStringLiteral("服务断开，已掉线")))
            << "a normal exit is logged as a lost link:\n" << qPrintable(context);
    }
    for (const char *secret : {"e2e-im-secret", "e2eDataKey", "0123456789abcdef0123456789abcdef",
                               "e2e-sign-key-of-thirty-two-bytes"})
        EXPECT_FALSE(logText.contains(secret)) << "log.txt holds " << secret;
    std::printf("road %s took %lld ms\n", road.road, static_cast<long long>(clock.elapsed()));
}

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
