// The lesson window on a desktop as users have it: a private Xvfb at
// 1600 x 1000 with a window manager (openbox) and no compositor, the window
// in a child process of this test program on the xcb platform. Skipped
// without Xvfb or openbox.

#include "ClassHallTestSupport.h"

#include "support/XvfbServer.h"
#include "support/XvfbWindowManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

// Longer than the child's own waits, so that a wait that runs out still
// reports its failure before the child is killed.
constexpr int kChildKillMs = 2 * kEventDeadlineMs;

bool childRun()
{
    return qgetenv("QX_X11_CHILD") == "1";
}

using ClassHallDesktopChild = ClassHallTest;

std::string rectText(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

// Run in the child: after a share the full window comes back where and as
// large as it was, though the compact one was moved to the screen's right
// edge.
TEST_F(ClassHallDesktopChild, TheFullWindowComesBackAsItWas)
{
    if (!childRun())
        GTEST_SKIP() << "runs as the child of ClassHallDesktop.UnderAWindowManager";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(area.width(), 1500) << rectText(area);

    ClassHallForm w(record(1, true, 0));
    const QRect full(200, 120, 1180, 760);
    w.setGeometry(full);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kEventDeadlineMs));
    ASSERT_TRUE(eventually([&] { return w.geometry() == full; })) << rectText(w.geometry());

    // The share's compact layout, moved by the user to the right edge.
    w.slot_resizeClassHall(true);
    ASSERT_TRUE(eventually([&] { return w.width() == 368; })) << rectText(w.geometry());
    const QPoint edge(area.right() - w.frameGeometry().width() + 1, w.y());
    w.move(edge);
    ASSERT_TRUE(eventually([&] { return w.frameGeometry().right() == area.right(); }))
        << rectText(w.frameGeometry());

    // "关闭分享".
    w.slot_resizeClassHall(false);
    (void)eventually([&] { return w.geometry() == full; });
    EXPECT_EQ(w.geometry(), full) << rectText(w.geometry());
    EXPECT_TRUE(area.contains(w.frameGeometry())) << rectText(w.frameGeometry()) << " outside " << rectText(area);
}

TEST(ClassHallDesktop, UnderAWindowManager)
{
    const XvfbServer xvfb(QStringLiteral("1600x1000x24"));
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();
    const XvfbWindowManager wm(xvfb);
    if (!wm.running())
        GTEST_SKIP() << wm.whyNot();

    EXPECT_TRUE(childTestPassesOn(xvfb, QStringLiteral("ClassHallDesktopChild.*"), kChildKillMs));
}
