#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <mutex>

#include "KitFixture.h"
#include "getScreen/codeFrame.h"
#include "getScreen/getScreenData.h"
#include "platform/screen/X11ScreenSource.h"
#include "support/QxTestEnv.h"

namespace {

class X11SmokeChild : public KitFixture
{
};

} // namespace

// Run in a child under Xvfb: a red window shared as an area reaches the kit
// as red I420.
TEST_F(X11SmokeChild, SharesARedWindow)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP();
    QWidget red;
    red.setWindowFlags(Qt::FramelessWindowHint);
    red.setAutoFillBackground(true);
    QPalette pal = red.palette();
    pal.setColor(QPalette::Window, Qt::red);
    red.setPalette(pal);
    red.setGeometry(100, 100, 240, 180);
    red.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red));
    QTest::qWait(200);

    publish();
    wrapper->SetVideoSending(true);
    getScreenData capture(std::make_shared<X11ScreenSource>());
    std::mutex m;
    std::vector<unsigned char> frame;
    int fw = 0, fh = 0;
    capture.pump()->setSink([&](const unsigned char *data, int length, int w, int h) {
        std::lock_guard<std::mutex> lock(m);
        frame.assign(data, data + length);
        fw = w;
        fh = h;
    });
    capture.slot_getScreen(140, 140, 160, 100);
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard<std::mutex> lock(m);
                                 return !frame.empty();
                             }()),
                             5000);
    capture.stopCapture();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(fw, 160);
    ASSERT_EQ(fh, 100);
    // Away from the pointer's arrow, at the picture's bottom right.
    const int x = 150, y = 90;
    EXPECT_NEAR(frame[size_t(y) * fw + x], 81, 2);
    EXPECT_NEAR(frame[size_t(fw) * fh + (y / 2) * (fw / 2) + x / 2], 90, 2);
    EXPECT_NEAR(frame[size_t(fw) * fh * 5 / 4 + (y / 2) * (fw / 2) + x / 2], 240, 2);
}

TEST(X11Smoke, AreaShareUnderXvfb)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    int display = -1;
    for (int n = 137; n < 160 && display < 0; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            display = n;
    if (display < 0)
        GTEST_SKIP() << "no free display";
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted(3000))
        GTEST_SKIP() << "Xvfb did not start";
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    for (int i = 0; i < 100 && !QFile::exists(socket) && server.state() == QProcess::Running; ++i)
        QTest::qWait(50);
    if (!QFile::exists(socket)) {
        server.kill();
        server.waitForFinished();
        GTEST_SKIP() << "Xvfb did not come up";
    }
    const ChildResult r = runChild(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--gtest_filter=X11SmokeChild.SharesARedWindow")},
                                   QDir::tempPath(),
                                   {{QStringLiteral("QX_X11_CHILD"), QStringLiteral("1")},
                                    {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                    {QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display)}});
    server.terminate();
    server.waitForFinished(3000);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
}
