// The local demo world's roads (driver/RoadDemo.h): the served head
// pictures and the service's notice, and every role's view of a lesson.

#include "support/QxTestEnv.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct DemoRoadCase {
    const char *road;
    QStringList steps;
};

std::ostream &operator<<(std::ostream &os, const DemoRoadCase &c)
{
    return os << "road " << c.road;
}

class DemoRoad : public QxTempDirTest, public ::testing::WithParamInterface<DemoRoadCase>
{
};

TEST_P(DemoRoad, EveryStepPasses)
{
    const DemoRoadCase &road = GetParam();
    const ChildResult r = runChild(builtProgram(QStringLiteral("tests/e2e/qxclient_e2e")),
                                   {QStringLiteral("--road=%1").arg(QLatin1String(road.road))}, workDir(),
                                   {{QStringLiteral("HOME"), workDir()}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                                   150000);
    const QString out = QString::fromUtf8(r.out);
    QFile log(QDir(workDir()).filePath(QStringLiteral("log.txt")));
    const QByteArray logText = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    const QString context = out + QStringLiteral("\n--- stderr (tail)\n") + QString::fromUtf8(r.err.right(4000))
                            + QStringLiteral("\n--- log.txt (tail)\n") + QString::fromUtf8(logText.right(6000));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut) << qPrintable(context);
    EXPECT_FALSE(r.crashed) << qPrintable(context);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(context);
    for (const QString &step : road.steps)
        EXPECT_TRUE(out.contains(QStringLiteral("step %1 ok\n").arg(step)))
            << "step " << qPrintable(step) << " did not pass:\n" << qPrintable(context);
    EXPECT_FALSE(out.contains(QStringLiteral("FAIL"))) << qPrintable(context);
    EXPECT_FALSE(r.err.contains("runtime error:") || r.err.contains("Sanitizer")) << qPrintable(context);
    EXPECT_TRUE(out.contains(QStringLiteral("road %1 passed").arg(QLatin1String(road.road)))) << qPrintable(context);
    EXPECT_TRUE(out.contains(QStringLiteral("client returned 0"))) << qPrintable(context);
}

const QStringList kRoleSteps = {QStringLiteral("sign-in"), QStringLiteral("running-lesson"),
                                QStringLiteral("waiting-lesson")};

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoRoad,
    ::testing::Values(DemoRoadCase{"demo",
                                   {QStringLiteral("sign-in"), QStringLiteral("own-head"), QStringLiteral("friend-row"),
                                    QStringLiteral("notice"), QStringLiteral("class-card"), QStringLiteral("member-row")}},
                      // The four views of the lesson window: lecturer, another
                      // teacher, assistant, student.
                      DemoRoadCase{"role-teacher", kRoleSteps}, DemoRoadCase{"role-liu", kRoleSteps},
                      DemoRoadCase{"role-zhao", kRoleSteps}, DemoRoadCase{"role-student", kRoleSteps}),
    [](const ::testing::TestParamInfo<DemoRoadCase> &info) {
        QString name = QLatin1String(info.param.road);
        return name.remove(QLatin1Char('-')).toStdString();
    });

} // namespace
