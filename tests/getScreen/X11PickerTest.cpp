// The window picker on a desktop without a compositor: a private Xvfb with a
// window manager (openbox), a child process of this test program on the xcb
// platform, and a real click from the X server (xdotool). Skipped without
// Xvfb, openbox or xdotool.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// Room for the child's start and for one of its waits to run out, so that a
// child that fails says why instead of being killed.
constexpr int kChildKillMs = 2 * kEventDeadlineMs;

// Another program's window that opens its own menu on a press, as a
// picture viewer does: here it writes a line per press to a file. (A window
// of the picker's own program would be blocked by the picker's modality.)
class Viewer : public QWidget
{
public:
    explicit Viewer(const QString &file)
        : m_file(file)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        QFile f(m_file);
        if (f.open(QIODevice::Append))
            f.write("press\n");
    }

private:
    QString m_file;
};

// The window on top at a point of the screen, as the window manager
// stacked them; 0 for none.
WId topWindowAt(qxscreen::X11ScreenSource &source, const QPoint &at)
{
    for (const qxscreen::StackedWindow &w : source.stackedWindows())
        if (w.rect.contains(at))
            return w.window;
    return 0;
}

int pressesIn(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

bool xdotool(const QStringList &args)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(kEventDeadlineMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class X11PickerChild : public KitFixture
{
};

} // namespace

// Run as the viewer program, until killed.
TEST(X11PickerViewer, CountsPresses)
{
    const QString file = QString::fromLocal8Bit(qgetenv("QX_X11_VIEWER"));
    if (qgetenv("QX_X11_CHILD") != "1" || file.isEmpty())
        GTEST_SKIP() << "runs as the viewer of X11PickerChild.TheChoosingClickStaysWithThePicker";
    Viewer viewer(file);
    viewer.setWindowTitle(QStringLiteral("picker-test-viewer"));
    viewer.setGeometry(150, 150, 400, 300);
    viewer.show();
    QTest::qWait(kChildKillMs);
}

// Run in the child: the click that chooses another program's window goes to
// the picker, not into that window, and freezes the choice.
TEST_F(X11PickerChild, TheChoosingClickStaysWithThePicker)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of X11Picker.WindowShareWithoutACompositor";
    auto source = std::make_shared<qxscreen::X11ScreenSource>();
    ASSERT_FALSE(source->compositing()) << "a compositor runs on the private server";

    // A folder of its own: another run of this test may share the machine.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString presses = folder.filePath(QStringLiteral("viewer-presses.txt"));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_X11_VIEWER"), presses);
    viewer.setProcessEnvironment(env);
    viewer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=X11PickerViewer.CountsPresses")});
    ASSERT_TRUE(viewer.waitForStarted(kEventDeadlineMs));
    struct Kill {
        QProcess &p;
        ~Kill()
        {
            p.kill();
            p.waitForFinished(kEventDeadlineMs);
        }
    } kill{viewer};

    WId window = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &w : source->topLevelWindows())
                if (w.second == QStringLiteral("picker-test-viewer"))
                    window = w.first;
            return window != 0 && !source->windowRect(window).isEmpty();
        },
        kEventDeadlineMs))
        << "the viewer does not show";
    // Placed, mapped and on top where the click goes.
    QPoint centre;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            centre = source->windowRect(window).center();
            return topWindowAt(*source, centre) == window;
        },
        kEventDeadlineMs))
        << "the viewer is not on top at its centre";
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}));
    // The viewer takes a real click before the picker opens.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressesIn(presses) == 1; }, kEventDeadlineMs)) << "the viewer takes no click";

    auto *picker = new SelectWindow(source.get());
    QPointer<SelectWindow> guard = picker;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->topWindow(), kEventDeadlineMs));
    // The picker follows the cursor to the viewer (its frame included).
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->pick().hasChoice() && picker->pick().chosenRect().contains(centre); },
                                kEventDeadlineMs))
        << "the picker does not mark the viewer";
    // The layer mapped and stacked over the viewer by the window manager.
    const WId layer = picker->topWindow()->winId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return topWindowAt(*source, centre) == layer; }, kEventDeadlineMs))
        << "the picker's layer is not on top of the viewer";
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    (void)QTest::qWaitFor([&] { return picker->pickState() == SelectWindow::Frozen; }, kEventDeadlineMs);
    QTest::qWait(300); // room for a press that must not reach the viewer
    EXPECT_EQ(pressesIn(presses), 1) << "the choosing click went into the window beneath";
    EXPECT_EQ(picker->pickState(), SelectWindow::Frozen);
    EXPECT_TRUE(picker->pick().chosenRect().contains(centre));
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
