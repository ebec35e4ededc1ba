// The frameless popups on a desktop without a compositor: a private Xvfb
// with a window manager (openbox), a child process of this test program on
// the xcb platform, the popup grabbed from the screen. Skipped without Xvfb
// or openbox.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <vector>

#include "CustomControls/BaseWidget.h"
#include "CustomControls/DesktopCompositing.h"
#include "platform/screen/X11ScreenSource.h"
#include "support/QxTestEnv.h"
#include "support/XvfbServer.h"
#include "support/XvfbWindowManager.h"

namespace {

// Room for the child's start and for one of its waits to run out, so that a
// child that fails says why instead of being killed.
constexpr int kChildKillMs = 2 * kEventDeadlineMs;

bool black(QRgb c)
{
    return qRed(c) < 16 && qGreen(c) < 16 && qBlue(c) < 16;
}

} // namespace

// Run in the child: the popup's corners and margin show no black.
TEST(PopupDesktopChild, NoBlackFrameWithoutACompositor)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of PopupDesktop.UnderAWindowManager";
    EXPECT_FALSE(desktopComposites());

    BaseWidget popup;
    popup.setGeometry(200, 200, 240, 160);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup, kEventDeadlineMs));
    // Where the X server has the popup, asked afresh each time: Qt's own
    // idea of its position can stay where the window manager's reparenting
    // first left it (0, 0) while the window shows where it was asked to be.
    qxscreen::X11ScreenSource server;
    QRect r;
    QImage shot;
    const auto edges = [&] {
        return std::vector<QPoint>{QPoint(1, 1), QPoint(shot.width() - 2, 1), QPoint(1, shot.height() - 2),
                                   QPoint(shot.width() - 2, shot.height() - 2), QPoint(shot.width() / 2, 2)};
    };
    // Without a compositor a translucent window's transparent paint shows
    // black: the popup must paint its corners and margin itself. (Xvfb's
    // root is black too, so a grab beside the popup fails as well.)
    // Grabbed until the popup is drawn, its edges included; a black frame
    // stays black.
    (void)QTest::qWaitFor(
        [&] {
            r = server.windowRect(popup.winId());
            if (r.isEmpty())
                return false;
            shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
            if (shot.isNull() || black(shot.pixel(shot.width() / 2, shot.height() / 2)))
                return false;
            for (const QPoint at : edges())
                if (black(shot.pixel(at)))
                    return false;
            return true;
        },
        kEventDeadlineMs);
    ASSERT_FALSE(shot.isNull()) << "the server has no place for the popup";
    for (const QPoint at : edges())
        EXPECT_FALSE(black(shot.pixel(at))) << "black at " << at.x() << "," << at.y() << " of the popup at " << r.x()
                                            << "," << r.y();
}

TEST(PopupDesktop, UnderAWindowManager)
{
    const XvfbServer xvfb;
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();
    const XvfbWindowManager wm(xvfb);
    if (!wm.running())
        GTEST_SKIP() << wm.whyNot();

    EXPECT_TRUE(childTestPassesOn(xvfb, QStringLiteral("PopupDesktopChild.NoBlackFrameWithoutACompositor"), kChildKillMs));
}
