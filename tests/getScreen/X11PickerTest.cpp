// The window picker on a desktop without a compositor: a private Xvfb with a
// window manager (openbox), a child process of this test program on the xcb
// platform, and a real click from the X server (xdotool). Skipped without
// Xvfb, openbox or xdotool.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <memory>

#include "KitFixture.h"
#include "getScreen/SelectWindow.h"
#include "platform/screen/X11ScreenSource.h"
#include "support/QxTestEnv.h"
#include "support/XvfbServer.h"
#include "support/XvfbWindowManager.h"

namespace {

constexpr int kChildKillMs = 60000;

// A window that opens its own menu on a press, as a picture viewer does:
// here it only counts them.
class Viewer : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

bool xdotool(const QStringList &args)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class X11PickerChild : public KitFixture
{
};

} // namespace

// Run in the child: the click that chooses a window goes to the picker, not
// into the window, and freezes the choice.
TEST_F(X11PickerChild, TheChoosingClickStaysWithThePicker)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of X11Picker.WindowShareWithoutACompositor";
    auto source = std::make_shared<qxscreen::X11ScreenSource>();
    ASSERT_FALSE(source->compositing()) << "a compositor runs on the private server";

    Viewer viewer;
    viewer.setWindowTitle(QStringLiteral("viewer"));
    viewer.setGeometry(150, 150, 400, 300);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer, 10000));
    const QPoint centre = viewer.geometry().center();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}));
    // The viewer takes a real click before the picker opens.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.presses == 1; }, 5000)) << "the viewer takes no click";

    auto *picker = new SelectWindow(source.get());
    QPointer<SelectWindow> guard = picker;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->topWindow(), 10000));
    // The picker follows the cursor to the viewer (its frame included).
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->pick().hasChoice() && picker->pick().chosenRect().contains(centre); },
                                5000))
        << "the picker does not mark the viewer";
    QTest::qWait(300); // the layer mapped and stacked by the window manager
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTest::qWaitFor([&] { return picker->pickState() == SelectWindow::Frozen; }, 5000);
    QTest::qWait(200);
    EXPECT_EQ(viewer.presses, 1) << "the choosing click went into the window beneath";
    EXPECT_EQ(picker->pickState(), SelectWindow::Frozen);
    EXPECT_TRUE(picker->pick().chosenRect().contains(centre));
    // What the layer shows is the screen as it was: the viewer is there.
    EXPECT_FALSE(picker->still().isNull());
    delete guard.data();
}

TEST(X11Picker, WindowShareWithoutACompositor)
{
    const XvfbServer xvfb;
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool (scripts/setup.sh installs xdotool)";
    const XvfbWindowManager wm(xvfb);
    if (!wm.running())
        GTEST_SKIP() << wm.whyNot();

    EXPECT_TRUE(childTestPassesOn(xvfb, QStringLiteral("X11PickerChild.TheChoosingClickStaysWithThePicker"), kChildKillMs));
}
