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

namespace {
constexpr int kChildKillMs = 40000;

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red, 10000));

    FullScreenPixmap overlay;
    QImage desktop;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            desktop = overlay.getFullScreenPixmap().toImage();
            return !desktop.isNull() && isRed(desktop.pixel(200, 180));
        },
        10000))
        << "the red window never showed in the overlay's grab";
    const QScreen *screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(desktop.size(), screen->virtualGeometry().size() * screen->devicePixelRatio());
    EXPECT_EQ(desktop.size(), QSize(800, 600));
    EXPECT_FALSE(isRed(desktop.pixel(20, 20))) << "the grab is one colour";
}

TEST(ScreenshotX11, GrabUnderXvfb)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    struct Stop {
        QProcess &p;
        ~Stop()
        {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } stop{server};
    if (!server.waitForStarted(5000))
        GTEST_SKIP() << "Xvfb did not start";
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && clock.elapsed() < 10000 && server.state() == QProcess::Running) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
    }
    bool ok = false;
    const int display = out.trimmed().toInt(&ok);
    if (!ok)
        GTEST_SKIP() << "Xvfb did not come up";

    const ChildResult r = runChild(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--gtest_filter=ScreenshotX11Child.GrabsTheVirtualScreen")},
                                   QDir::tempPath(),
                                   {{QStringLiteral("QX_X11_CHILD"), QStringLiteral("1")},
                                    {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                    {QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display)},
                                    {QStringLiteral("XAUTHORITY"), QString()}},
                                   kChildKillMs);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
}
