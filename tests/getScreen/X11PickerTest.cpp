// The window picker on a desktop without a compositor: a private Xvfb with a
// window manager (openbox), a child process of this test program on the xcb
// platform, and a real click from the X server (xdotool). Skipped without
// Xvfb, openbox or xdotool.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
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
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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

    const QString presses = QDir::current().filePath(QStringLiteral("viewer-presses.txt"));
    QFile::remove(presses);
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_X11_VIEWER"), presses);
    viewer.setProcessEnvironment(env);
    viewer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=X11PickerViewer.CountsPresses")});
    ASSERT_TRUE(viewer.waitForStarted(10000));
    struct Kill {
        QProcess &p;
        ~Kill()
        {
            p.kill();
            p.waitForFinished(5000);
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
        20000))
        << "the viewer does not show";
    QTest::qWait(500); // placed and drawn
    const QPoint centre = source->windowRect(window).center();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}));
    // The viewer takes a real click before the picker opens.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressesIn(presses) == 1; }, 5000)) << "the viewer takes no click";

    auto *picker = new SelectWindow(source.get());
    QPointer<SelectWindow> guard = picker;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->topWindow(), 10000));
    // The picker follows the cursor to the viewer (its frame included).
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->pick().hasChoice() && picker->pick().chosenRect().contains(centre); },
                                5000))
        << "the picker does not mark the viewer";
    QTest::qWait(300); // the layer mapped and stacked by the window manager
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    (void)QTest::qWaitFor([&] { return picker->pickState() == SelectWindow::Frozen; }, 5000);
    QTest::qWait(300);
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
