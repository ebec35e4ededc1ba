// The local demo world's roads (driver/RoadDemo.h): the served head
// pictures and the service's notice, and every role's view of a lesson.

#include "RoadRun.h"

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
    const RoadRun run = runRoad(road.road, workDir());
    ASSERT_TRUE(run.result.started);
    expectRoadPassed(run, road.road, road.steps);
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
