// The end-to-end roads on a private X server: the client's twin takes a
// road on the xcb platform with pictures asked for, and every picture it
// reports is checked here: there, of its window's size, not one colour.
// Skipped without Xvfb or xdotool.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>

#include "XvfbDesk.h"
#include "support/QxTestEnv.h"

namespace {

struct XvfbRoad {
    const char *road;
    QStringList shots; // each must be taken; any other reported one is checked too
};

std::ostream &operator<<(std::ostream &os, const XvfbRoad &c)
{
    return os << "road " << c.road;
}

// The windows every road opens after its own: the twin's gallery.
const QStringList kGallery = {QStringLiteral("settings"), QStringLiteral("device-test"),
                              QStringLiteral("classroom-settings"), QStringLiteral("chat"), QStringLiteral("emoticons"),
                              QStringLiteral("profile"), QStringLiteral("system-messages")};

class XvfbRoadTest : public QxTempDirTest, public ::testing::WithParamInterface<XvfbRoad>
{
};

TEST_P(XvfbRoadTest, EveryWindowIsShot)
{
    const XvfbRoad &road = GetParam();
    XvfbDesk desk;
    if (!desk.usable())
        GTEST_SKIP() << desk.whyNot();

    // One folder per road: the roads share window names.
    QDir shots(shotFolder() + QStringLiteral("/road-") + QLatin1String(road.road));
    ASSERT_TRUE(shots.removeRecursively() || !shots.exists());
    ASSERT_TRUE(QDir().mkpath(shots.path()));

    const ChildResult r = runChild(builtProgram(QStringLiteral("tests/e2e/qxclient_e2e")),
                                   {QStringLiteral("--road=%1").arg(QLatin1String(road.road)),
                                    QStringLiteral("--shots=%1").arg(shots.path())},
                                   workDir(), desk.childEnv({{QStringLiteral("HOME"), workDir()}}), 240000);
    const QString out = QString::fromUtf8(r.out);
    // A failed step leaves its picture ("failed-step-...") beside the others.
    const QStringList failedShots = shots.entryList({QStringLiteral("failed-*.png")});
    const std::string context =
        (out + QStringLiteral("\n--- stderr (tail)\n") + QString::fromUtf8(r.err.right(4000)) +
         QStringLiteral("\n--- log.txt (tail)\n") + fileTail(path(QStringLiteral("log.txt"))) +
         QStringLiteral("\n--- pictures of failed steps in %1: %2\n")
             .arg(shots.path(), failedShots.isEmpty() ? QStringLiteral("none") : failedShots.join(QStringLiteral(", "))))
            .toStdString();
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut) << context;
    EXPECT_FALSE(r.crashed) << context;
    EXPECT_EQ(r.exitCode, 0) << context;
    EXPECT_FALSE(out.contains(QStringLiteral("FAIL"))) << context;
    EXPECT_FALSE(out.contains(QStringLiteral("not saved"))) << context;
    EXPECT_TRUE(out.contains(QStringLiteral("road %1 passed\n").arg(QLatin1String(road.road)))) << context;

    // "shot <name> <w>x<h>": the picture's name and its window's size.
    QMap<QString, QSize> reported;
    const QRegularExpression shotLine(QStringLiteral("^shot (\\S+) (\\d+)x(\\d+)$"), QRegularExpression::MultilineOption);
    for (auto it = shotLine.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        reported.insert(m.captured(1), QSize(m.captured(2).toInt(), m.captured(3).toInt()));
    }
    for (const QString &name : road.shots + kGallery)
        EXPECT_TRUE(reported.contains(name)) << name.toStdString() << " was not shot\n" << context;
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        const QString file = shots.filePath(it.key() + QStringLiteral(".png"));
        const QString problem = shotProblem(QImage(file), it.value());
        EXPECT_TRUE(problem.isEmpty()) << file.toStdString() << ": " << problem.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, XvfbRoadTest,
                         ::testing::Values(XvfbRoad{"A",
                                                    {QStringLiteral("login-window"), QStringLiteral("main-classes"),
                                                     QStringLiteral("main-friends"), QStringLiteral("lesson-teacher")}},
                                           XvfbRoad{"B", {QStringLiteral("login-window"), QStringLiteral("lesson-student")}}),
                         [](const ::testing::TestParamInfo<XvfbRoad> &info) { return std::string(info.param.road); });

} // namespace
