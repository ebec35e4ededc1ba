// Screen sharing on a real X server: a private Xvfb, a child process of this
// test program on the xcb platform, a red window shared as an area. Skipped
// when Xvfb is missing or does not come up. Nothing here can hang: Xvfb
// picks its own free display and is killed on every path, the child is
// killed by the parent after a deadline, and the child ends itself earlier.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QAbstractButton>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "CustomControls/DrawingBoard.h"
#include "KitFixture.h"
#include "getScreen/AreaWindowShareWidget.h"
#include "getScreen/codeFrame.h"
#include "getScreen/getScreenData.h"
#include "getScreen/selectArea.h"
#include "platform/screen/X11ScreenSource.h"
#include "support/QxTestEnv.h"
#include "support/XvfbServer.h"

using qxscreen::X11ScreenSource;

namespace {

// Past the child's start and one of its waits running out: only a child
// that hangs reaches them.
constexpr int kChildSelfLimitMs = 2 * kEventDeadlineMs;                // the child ends itself after this
constexpr int kChildKillMs = kChildSelfLimitMs + kEventDeadlineMs / 2; // the parent kills it after this

// Red within a tolerance, as the grab and the pump give it.
bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40;
}

// Ends the process if the test is still running after the limit, whatever
// it is waiting for (an X call, a thread join).
class SelfLimit
{
public:
    explicit SelfLimit(int ms)
        : m_thread([this, ms] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; })) {
                  std::fprintf(stderr, "X11 smoke child: over its time limit\n");
                  std::_Exit(3);
              }
          })
    {
    }
    ~SelfLimit()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

class X11SmokeChild : public KitFixture
{
};

} // namespace

// Run in the child under Xvfb: a red window shared as an area reaches the
// kit as red I420.
TEST_F(X11SmokeChild, SharesARedWindow)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of X11Smoke.AreaShareUnderXvfb";
    SelfLimit limit(kChildSelfLimitMs);
    QWidget red;
    red.setWindowFlags(Qt::FramelessWindowHint);
    red.setAutoFillBackground(true);
    QPalette pal = red.palette();
    pal.setColor(QPalette::Window, Qt::red);
    red.setPalette(pal);
    red.setGeometry(100, 100, 240, 180);
    red.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red, kEventDeadlineMs));

    // The window is on the screen once the grab sees it: only then share.
    const QRect area(140, 140, 160, 100);
    auto source = std::make_shared<X11ScreenSource>();
    const QPoint probe(150, 90);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage image = source->grabArea(area);
            return !image.isNull() && isRed(image.pixel(probe));
        },
        kEventDeadlineMs))
        << "the red window never showed in a grab";

    publish();
    wrapper->SetVideoSending(true);
    // Made before the capture, so they outlive its pump thread.
    std::mutex m;
    std::vector<unsigned char> frame;
    int fw = 0, fh = 0;
    int frames = 0;
    getScreenData capture(source);
    capture.pump()->setSink([&](const unsigned char *data, int length, int w, int h) {
        std::lock_guard<std::mutex> lock(m);
        frame.assign(data, data + length);
        fw = w;
        fh = h;
        ++frames;
    });
    auto framesSoFar = [&] {
        std::lock_guard<std::mutex> lock(m);
        return frames;
    };
    capture.slot_getScreen(area.x(), area.y(), area.width(), area.height());
    // The picture's bottom right, away from the pointer's arrow; the first
    // frames may still be on their way from before the window was drawn.
    const int x = 150, y = 90;
    auto yuvAt = [&](int *Y, int *U, int *V) {
        std::lock_guard<std::mutex> lock(m);
        if (frame.empty() || fw != 160 || fh != 100)
            return false;
        *Y = frame[size_t(y) * fw + x];
        *U = frame[size_t(fw) * fh + (y / 2) * (fw / 2) + x / 2];
        *V = frame[size_t(fw) * fh * 5 / 4 + (y / 2) * (fw / 2) + x / 2];
        return true;
    };
    int Y = 0, U = 0, V = 0;
    const bool red420 = QTest::qWaitFor([&] { return yuvAt(&Y, &U, &V) && std::abs(Y - 81) <= 2; }, kEventDeadlineMs);
    // Later frames too, with the share frame shown around the area: its
    // inside is a hole, not a black transparent window, and its border lies
    // outside what is shared, up to the corners.
    const bool frameShown = capture.areaFrame() && capture.areaFrame()->isVisible();
    int laterY = 0, laterU = 0, laterV = 0;
    bool later = false;
    std::vector<std::pair<QPoint, int>> cornersY;
    if (red420) {
        // Frames grabbed once the share frame is on the screen: a few after
        // the frame's window was exposed and its paint handed to the server.
        bool grabbedSince = false;
        if (frameShown && QTest::qWaitForWindowExposed(capture.areaFrame(), kEventDeadlineMs)) {
            const int shownAt = framesSoFar();
            grabbedSince = QTest::qWaitFor([&] { return framesSoFar() >= shownAt + 3; }, kEventDeadlineMs);
        }
        later = grabbedSince && yuvAt(&laterY, &laterU, &laterV);
        std::lock_guard<std::mutex> lock(m);
        for (const QPoint c : {QPoint(0, 0), QPoint(159, 0), QPoint(0, 99), QPoint(159, 99)})
            if (!frame.empty() && fw == 160 && fh == 100)
                cornersY.emplace_back(c, frame[size_t(c.y()) * fw + c.x()]);
    }
    capture.stopCapture();
    ASSERT_TRUE(red420) << "last frame Y " << Y;
    EXPECT_TRUE(frameShown);
    EXPECT_NEAR(U, 90, 2);
    EXPECT_NEAR(V, 240, 2);
    ASSERT_TRUE(later);
    EXPECT_NEAR(laterY, 81, 2);
    EXPECT_NEAR(laterU, 90, 2);
    EXPECT_NEAR(laterV, 240, 2);
    ASSERT_EQ(cornersY.size(), 4u);
    for (const auto &c : cornersY)
        EXPECT_NEAR(c.second, 81, 2) << "corner " << c.first.x() << "," << c.first.y();

    // The area picker's still is the whole primary screen, red window and
    // all, taken once.
    selectArea picker(source.get());
    EXPECT_EQ(picker.still().size(), QSize(800, 600));
    const QImage still = picker.still().toImage();
    EXPECT_TRUE(isRed(still.pixel(200, 200)));
    EXPECT_FALSE(isRed(still.pixel(50, 50)));
}

// Run in the child under Xvfb (no window manager, no compositor): the
// stacking order comes back top first with each window's rectangle, and a
// destroyed window drops out without an X error.
TEST(X11SmokeChildWindows, StackedWindowsTopFirst)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of X11Smoke.StackedWindowsUnderXvfb";
    SelfLimit limit(kChildSelfLimitMs);
    const QRect rects[3] = {QRect(10, 10, 100, 80), QRect(50, 40, 120, 90), QRect(200, 150, 60, 50)};
    std::unique_ptr<QWidget> windows[3];
    for (int i = 0; i < 3; ++i) {
        windows[i] = std::make_unique<QWidget>();
        windows[i]->setWindowFlags(Qt::FramelessWindowHint);
        windows[i]->setGeometry(rects[i]);
        windows[i]->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(windows[i].get(), kEventDeadlineMs));
    }
    X11ScreenSource source;
    EXPECT_FALSE(source.compositing());
    // Ours, in the order the source gives them.
    auto ours = [&] {
        std::vector<std::pair<WId, QRect>> out;
        for (const qxscreen::StackedWindow &w : source.stackedWindows())
            for (const auto &mine : windows)
                if (mine && mine->winId() == w.window)
                    out.emplace_back(w.window, w.rect);
        return out;
    };
    auto order = [&](std::initializer_list<int> topFirst) {
        std::vector<std::pair<WId, QRect>> out;
        for (int i : topFirst)
            out.emplace_back(windows[i]->winId(), rects[i]);
        return out;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return ours() == order({2, 1, 0}); }, kEventDeadlineMs));
    EXPECT_EQ(ours(), order({2, 1, 0}));

    windows[0]->raise();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ours() == order({0, 2, 1}); }, kEventDeadlineMs));
    EXPECT_EQ(ours(), order({0, 2, 1}));

    const WId gone = windows[2]->winId();
    windows[2].reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !source.windowExists(gone); }, kEventDeadlineMs));
    EXPECT_EQ(ours(), order({0, 1}));
}

namespace {

// The window's shape of that kind as the server has it, in the window's
// coordinates.
QRegion shapeOf(xcb_connection_t *c, WId window, xcb_shape_kind_t kind)
{
    xcb_shape_get_rectangles_reply_t *r =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, xcb_window_t(window), kind), nullptr);
    QRegion out;
    if (!r)
        return out;
    const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(r);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r); ++i)
        out += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    std::free(r);
    return out;
}

bool boundingShaped(xcb_connection_t *c, WId window)
{
    xcb_shape_query_extents_reply_t *r =
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, xcb_window_t(window)), nullptr);
    const bool shaped = r && r->bounding_shaped;
    std::free(r);
    return shaped;
}

// Owns the compositing manager's selection the way a compositor does, so
// the desktop counts as composited (nothing is composited for real).
class CompositorSelection
{
public:
    CompositorSelection()
        : m_conn(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_conn))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_window = xcb_generate_id(m_conn);
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 0, uint16_t(sizeof name - 1), name), nullptr);
        if (!atom)
            return;
        xcb_set_selection_owner(m_conn, m_window, atom->atom, XCB_CURRENT_TIME);
        // A round trip: the server has the owner before anyone asks.
        std::free(xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, atom->atom), nullptr));
        std::free(atom);
    }
    ~CompositorSelection() { xcb_disconnect(m_conn); }

private:
    xcb_connection_t *m_conn;
    xcb_window_t m_window = 0;
};

} // namespace

// Run in the child under Xvfb: a share frame's shape as the server has it
// matches its mode. Without a compositor a mask (the bounding shape) keeps
// the border ring, the handle and the toolbar; with one the window is not
// shaped and its input region keeps them (and the whole area while
// annotating).
TEST(X11SmokeChildFrames, FrameShapesMatchTheirMode)
{
    if (qgetenv("QX_X11_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of X11Smoke.FrameShapesUnderXvfb";
    SelfLimit limit(kChildSelfLimitMs);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> closer(c, xcb_disconnect);
    X11ScreenSource source;
    std::unique_ptr<CompositorSelection> compositor;

    struct Case {
        const char *what;
        bool compositor;
        int mode;
        bool annotating;
    };
    const Case cases[] = {
        {"no compositor: a mask", false, 1, false},
        {"input region, annotation off", true, 1, false},
        {"input region, annotation on", true, 1, true},
        {"input region, window share", true, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.compositor && !compositor) {
            compositor = std::make_unique<CompositorSelection>();
            ASSERT_TRUE(source.compositing());
        }
        AreaWindowShareWidget frame(&source);
        frame.setShareMode(k.mode);
        frame.placeAround(QRect(95, 95, 410, 310));
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kEventDeadlineMs));
        if (k.annotating)
            frame.findChild<QAbstractButton *>(QStringLiteral("radioButton_Drawingboard"))->click();
        ASSERT_EQ(frame.board()->mode(), k.annotating ? 1 : 0);

        const int top = k.mode == 1 ? 7 : 0; // the handle's row
        const int middle = top + (frame.height() - top - 41) / 2;
        auto centre = [&](const char *name) {
            QWidget *w = frame.findChild<QWidget *>(QLatin1String(name));
            return w->mapTo(&frame, w->rect().center());
        };
        struct Probe {
            const char *what;
            QPoint at;
            bool in;
        };
        std::vector<Probe> probes = {
            {"left border", {1, middle}, true},
            {"right border", {frame.width() - 2, middle}, true},
            {"inside", {frame.width() / 2, middle}, k.annotating},
            {"just inside the border", {4, middle}, k.annotating},
            {"toolbar", centre("widget_toolbar"), true},
            {"toolbar row's empty part", {15, frame.height() - 20}, false},
        };
        if (k.mode == 1)
            probes.push_back({"handle", centre("label_move"), true});
        const xcb_shape_kind_t kind = k.compositor ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING;
        auto mismatches = [&] {
            const QRegion shape = shapeOf(c, frame.winId(), kind);
            std::string out;
            for (const Probe &p : probes)
                if (shape.contains(p.at) != p.in)
                    out += std::string(p.what) + (p.in ? " left out; " : " kept; ");
            return out;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return mismatches().empty(); }, kEventDeadlineMs));
        EXPECT_EQ(mismatches(), "");
        EXPECT_EQ(boundingShaped(c, frame.winId()), !k.compositor);
    }
}

TEST(X11Smoke, FrameShapesUnderXvfb)
{
    const XvfbServer xvfb;
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();

    EXPECT_TRUE(childTestPassesOn(xvfb, QStringLiteral("X11SmokeChildFrames.FrameShapesMatchTheirMode"), kChildKillMs));
}

TEST(X11Smoke, StackedWindowsUnderXvfb)
{
    const XvfbServer xvfb;
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();

    EXPECT_TRUE(childTestPassesOn(xvfb, QStringLiteral("X11SmokeChildWindows.StackedWindowsTopFirst"), kChildKillMs));
}

TEST(X11Smoke, AreaShareUnderXvfb)
{
    const XvfbServer xvfb;
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();

    EXPECT_TRUE(childTestPassesOn(xvfb, QStringLiteral("X11SmokeChild.SharesARedWindow"), kChildKillMs));
}
