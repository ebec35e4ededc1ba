// The overlay's grab of a real X desktop: a private Xvfb, a child process
// of this test program on the xcb platform. Skipped without Xvfb. Xvfb picks
// its own free display and is killed on every path; the child is killed
// after a deadline.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include "Chat/FullScreenPixmap.h"
#include "support/QxTestEnv.h"
#include "support/XvfbServer.h"

namespace {
// Longer than the child's own waits, so that a wait that runs out still
// reports its failure before the child is killed.
constexpr int kChildKillMs = 2 * kEventDeadlineMs;

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40;
}
} // namespace

// Run in the child under Xvfb.
TEST(ScreenshotX11Child, GrabsTheVirtualScreen)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of ScreenshotX11.GrabUnderXvfb";
    QWidget red;
    red.setWindowFlags(Qt::FramelessWindowHint);
    red.setAutoFillBackground(true);
    QPalette pal = red.palette();
    pal.setColor(QPalette::Window, Qt::red);
    red.setPalette(pal);
    red.setGeometry(100, 100, 240, 180);
    red.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red, kEventDeadlineMs));

    FullScreenPixmap overlay;
    QImage desktop;
    ASSERT_TRUE(eventually([&] {
        desktop = overlay.getFullScreenPixmap().toImage();
        return !desktop.isNull() && isRed(desktop.pixel(200, 180));
    }))
        << "the red window never showed in the overlay's grab";
    const QScreen *screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(desktop.size(), screen->virtualGeometry().size() * screen->devicePixelRatio());
    EXPECT_EQ(desktop.size(), QSize(800, 600));
    EXPECT_FALSE(isRed(desktop.pixel(20, 20))) << "the grab is one colour";
}

TEST(ScreenshotX11, GrabUnderXvfb)
{
    const XvfbServer xvfb;
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();

    EXPECT_TRUE(childTestPassesOn(xvfb, QStringLiteral("ScreenshotX11Child.GrabsTheVirtualScreen"), kChildKillMs));
}
