#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>

#include "KitFixture.h"
#include "getScreen/AreaWindowShareWidget.h"
#include "getScreen/SelectWindow.h"
#include "getScreen/ShareGeometry.h"
#include "getScreen/codeFrame.h"
#include "getScreen/getScreenData.h"
#include "getScreen/selectArea.h"
#include "platform/screen/fake/FakeScreenSource.h"
#include "support/QxTestEnv.h"

using qxscreen::FakeScreenSource;

void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}

TEST(ShareGeometry, Table)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QRect requested;
        QRect expected; // null: rejected
    } cases[] = {
        {{0, 0, 100, 51}, {0, 0, 96, 50}},
        {{1800, 1000, 400, 400}, {1800, 1000, 120, 80}}, // past right and bottom
        {{2000, 10, 100, 100}, {}},                      // starts beyond the screen
        {{-50, -20, 200, 100}, {0, 0, 144, 80}},         // from another monitor
        {{10, 10, 8, 100}, {}},
        {{10, 10, 100, 2}, {}},
        {{10, 10, 9, 3}, {10, 10, 8, 2}},
        {{4, 6, 1001, 301}, {4, 6, 1000, 300}},
    };
    for (const Case &c : cases) {
        // QTest::toString hands over a new[] text.
        const std::unique_ptr<char[]> requested(QTest::toString(c.requested));
        SCOPED_TRACE(requested.get());
        EXPECT_EQ(ShareGeometry::captureArea(c.requested, screen), c.expected);
    }
    EXPECT_EQ(ShareGeometry::windowEncodeSize(QSize(2000, 1200)), QSize(1920, 1080));
    EXPECT_EQ(ShareGeometry::windowEncodeSize(QSize(801, 601)), QSize(800, 601));
    EXPECT_EQ(ShareGeometry::clientArea(QSize(8, 100)), QRect());
    EXPECT_EQ(ShareGeometry::clientArea(QSize(9, 3)), QRect(0, 0, 8, 2));
    EXPECT_EQ(ShareGeometry::clientArea(QSize(645, 481)), QRect(0, 0, 640, 480));
    EXPECT_EQ(ShareGeometry::frameAround(QRect(10, 20, 96, 50)), QRect(5, 15, 106, 60));
    EXPECT_EQ(ShareGeometry::insideFrame(QRect(5, 15, 106, 60)), QRect(10, 20, 96, 50));
}

namespace {

class ScreenCapture : public KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        source->setGradient();
        capture = std::make_unique<getScreenData>(source);
        // Frames go to a counter instead of being converted. The sink runs
        // on the converter's thread: the size is stored before the count
        // that tests wait on says a frame is there.
        capture->pump()->setSink([this](const unsigned char *, int, int w, int h) {
            lastSize = w * 10000 + h;
            ++sunk;
        });
        starts = std::make_unique<QSignalSpy>(capture.get(), &getScreenData::signal_shareScreenStart);
        ends = std::make_unique<QSignalSpy>(capture.get(), &getScreenData::signal_shareScreenEnd);
    }
    void TearDown() override
    {
        capture.reset();
        KitFixture::TearDown();
    }
    void sending()
    {
        publish();
        wrapper->SetVideoSending(true);
    }
    std::vector<std::string> callNames() const { return kit->callNames(); }

    std::shared_ptr<FakeScreenSource> source = std::make_shared<FakeScreenSource>(QSize(1920, 1080));
    std::unique_ptr<getScreenData> capture;
    std::unique_ptr<QSignalSpy> starts, ends;
    std::atomic<int> sunk{0};
    std::atomic<int> lastSize{0};
};

} // namespace

TEST_F(ScreenCapture, AreaShareCapturesAbout20FramesASecondOnlyWhileSendingAndPublishing)
{
    capture->startAreaPicker();
    selectArea *picker = capture->areaPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->topWindow()->isVisible());
    // The picker's still, taken once.
    const int stillGrabs = source->grabs();
    EXPECT_EQ(stillGrabs, 1);
    picker->setArea(QRect(100, 200, 100, 51));
    kit->clearCalls();
    picker->slot_OK();
    const auto names = callNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "LoginChannel"), names.end());
    EXPECT_TRUE(wrapper->IsVideoSending());
    EXPECT_EQ(starts->count(), 1);
    EXPECT_EQ(capture->area(), QRect(100, 200, 96, 50));
    EXPECT_EQ(capture->kind(), getScreenData::Area);
    ASSERT_NE(capture->areaFrame(), nullptr);
    // The bordered area around it, the handle row above, the toolbar row below.
    EXPECT_EQ(capture->areaFrame()->geometry(), QRect(95, 188, 106, 108));
    ASSERT_TRUE(eventuallyEquals([&] { return capture->areaPicker(); }, nullptr));

    // Not publishing yet: nothing is grabbed.
    QTest::qWait(100);
    EXPECT_EQ(source->grabs(), stillGrabs);

    // The clock starts before the loop may grab: every grab counted below
    // lies inside the measured interval.
    const auto t0 = std::chrono::steady_clock::now();
    sending();
    ASSERT_TRUE(eventually([&] { return source->grabs() > stillGrabs; }));
    const int first = source->grabs();
    // A second's worth of grabs, however long this machine takes for them.
    ASSERT_TRUE(eventually([&] { return source->grabs() >= first + 20; }));
    const int grabbed = source->grabs() - first; // read before the clock
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = grabbed / secs;
    // The loop sleeps 50 ms after each grab: never more than 20 a second,
    // however fast the machine (a slow one only adds time between them).
    EXPECT_LE(rate, 21.0);
    // The same pause seen grab by grab: no two grabs closer than it, and the
    // closest pair within twice it. A slow machine stretches some gaps, not
    // every one of twenty: the sanitizer build held to a third of a core, and
    // to a tenth, never had its closest pair over the pause itself. A loop
    // at half its rate or slower fails.
    constexpr long long kPauseMs = 50;
    const auto times = source->grabTimes();
    ASSERT_GE(times.size(), size_t(first + 20));
    auto shortest = std::chrono::steady_clock::duration::max();
    for (size_t i = size_t(stillGrabs) + 1; i < times.size(); ++i)
        shortest = std::min(shortest, times[i] - times[i - 1]);
    // Whole milliseconds, rounded down: at least the pause only if the gap is.
    const long long shortestMs = std::chrono::duration_cast<std::chrono::milliseconds>(shortest).count();
    EXPECT_GE(shortestMs, kPauseMs);
    EXPECT_LT(shortestMs, 2 * kPauseMs);
    ASSERT_TRUE(eventually([&] { return sunk.load() > 0; }));
    EXPECT_EQ(lastSize.load(), 96 * 10000 + 50);

    // Dragging the frame's handle moves the capture when the drag ends.
    QWidget *handle = capture->areaFrame()->findChild<QWidget *>(QStringLiteral("label_move"));
    ASSERT_NE(handle, nullptr);
    const QPoint grip = handle->mapToGlobal(handle->rect().center());
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}) {
        const QPoint at = type == QEvent::MouseButtonPress ? grip : grip + QPoint(200, 100);
        QMouseEvent e(type, handle->mapFromGlobal(at), at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &e);
    }
    ASSERT_TRUE(eventuallyEquals([&] { return capture->area(); }, QRect(300, 300, 96, 50)));

    // Not sending: a grab already under way may still end, no other comes.
    wrapper->SetVideoSending(false);
    const int paused = source->grabs();
    QTest::qWait(210);
    EXPECT_LE(source->grabs(), paused + 1);

    capture->stopCapture();
    EXPECT_FALSE(capture->isRunning());
    ASSERT_TRUE(eventuallyEquals([&] { return capture->areaFrame(); }, nullptr));
    EXPECT_EQ(capture->kind(), getScreenData::None);
}

TEST_F(ScreenCapture, PushedRowsAreBottomUp)
{
    // The fake's green grows with y. When the loop hands the pump bottom-up
    // rows, the pump's flip puts the screen's top row first again: the
    // delivered luma grows from the first row to the last.
    sending();
    // The pump may still be inside the sink when stopCapture returns: what
    // the sink writes is held by the sink itself, not by this body.
    struct Seen {
        std::mutex m;
        std::vector<unsigned char> firstLuma, lastLuma;
    };
    const auto seen = std::make_shared<Seen>();
    capture->pump()->setSink([seen](const unsigned char *data, int, int w, int h) {
        std::lock_guard<std::mutex> lock(seen->m);
        seen->firstLuma.assign(data, data + w);
        seen->lastLuma.assign(data + size_t(h - 1) * w, data + size_t(h) * w);
    });
    capture->slot_getScreen(40, 30, 64, 200);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(seen->m);
        return !seen->firstLuma.empty();
    }));
    capture->stopCapture();
    std::lock_guard<std::mutex> lock(seen->m);
    EXPECT_LT(int(seen->firstLuma[10]) + 50, int(seen->lastLuma[10]));
}

TEST_F(ScreenCapture, WindowShareFollowsTheWindow)
{
    const WId win = 0x4200001;
    source->addWindow(win, QStringLiteral("课件"), QRect(100, 100, 2000, 1200));
    capture->startWindowPicker(3);
    SelectWindow *picker = capture->windowPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->choose(win));
    kit->clearCalls();
    picker->slot_OK();
    // The encode resolution is limited to 1920 × 1080.
    bool found = false;
    for (const auto &c : kit->calls())
        if (c.name == "SetVideoEncodeResolution")
            found = c.args == std::vector<std::string>{"1920", "1080"};
    EXPECT_TRUE(found);
    EXPECT_EQ(starts->count(), 1);
    EXPECT_EQ(capture->kind(), getScreenData::WindowArea);
    EXPECT_EQ(capture->area(), QRect(100, 100, 1816, 980)); // clipped to the screen
    ASSERT_NE(capture->windowFrame(), nullptr);
    ASSERT_TRUE(eventuallyEquals([&] { return capture->windowFrame()->geometry(); }, QRect(95, 95, 1826, 1031)));

    sending();
    ASSERT_TRUE(eventually([&] { return source->grabs() > 0; }));

    // Moved: area and frame follow, setup pending for the next capture.
    source->setWindowRect(win, QRect(300, 200, 400, 301));
    ASSERT_TRUE(eventuallyEquals([&] { return capture->area(); }, QRect(300, 200, 400, 300)));
    ASSERT_TRUE(eventuallyEquals([&] { return capture->windowFrame()->geometry(); }, QRect(295, 195, 410, 351)));
    ASSERT_TRUE(eventuallyEquals([&] { return source->lastGrab(); }, QRect(300, 200, 400, 300)));
    // Resized.
    source->setWindowRect(win, QRect(300, 200, 200, 100));
    ASSERT_TRUE(eventuallyEquals([&] { return source->lastGrab(); }, QRect(300, 200, 200, 100)));

    // Minimised: paused; restored: resumed with no new start signal.
    source->setMinimized(win, true);
    ASSERT_TRUE(eventuallyEquals([&] { return capture->runState(); }, int(getScreenData::Idle)));
    QTest::qWait(60);
    const int paused = source->grabs();
    QTest::qWait(150);
    EXPECT_EQ(source->grabs(), paused);
    source->setMinimized(win, false);
    ASSERT_TRUE(eventuallyEquals([&] { return capture->runState(); }, int(getScreenData::Capture)));
    ASSERT_TRUE(eventually([&] { return source->grabs() > paused; }));
    EXPECT_EQ(starts->count(), 1);

    // Too small: skipped, with a pause between checks. A grab already under
    // way may still end, no other comes.
    source->setWindowRect(win, QRect(300, 200, 8, 100));
    const int small = source->grabs();
    QTest::qWait(210);
    EXPECT_LE(source->grabs(), small + 1);
    EXPECT_TRUE(capture->isRunning());

    // Closed: the share ends by itself.
    source->removeWindow(win);
    ASSERT_TRUE(eventuallyEquals([&] { return ends->count(); }, 1));
    ASSERT_TRUE(eventually([&] { return !capture->isRunning(); }));
    ASSERT_TRUE(eventuallyEquals([&] { return capture->windowFrame(); }, nullptr));
}

TEST_F(ScreenCapture, ClientAreaShareCapturesTheClient)
{
    const WId win = 0x4200002;
    source->addWindow(win, QStringLiteral("白板"), QRect(50, 60, 645, 481));
    sending();
    capture->startWindowPicker(2);
    ASSERT_TRUE(capture->windowPicker()->choose(win));
    capture->windowPicker()->slot_OK();
    EXPECT_EQ(capture->kind(), getScreenData::Client);
    EXPECT_EQ(capture->area(), QRect(0, 0, 640, 480));
    ASSERT_TRUE(eventually([&] { return sunk.load() > 0; }));
    EXPECT_EQ(lastSize.load(), 640 * 10000 + 480);
    capture->stopCapture();
}

TEST_F(ScreenCapture, SecondShareStopsAndJoinsTheFirst)
{
    sending();
    capture->slot_getScreen(0, 0, 320, 240);
    EXPECT_EQ(starts->count(), 1);
    ASSERT_TRUE(eventually([&] { return source->grabs() > 0; }));
    capture->startAreaPicker();
    EXPECT_FALSE(capture->isRunning());
    ASSERT_NE(capture->areaPicker(), nullptr);
    capture->areaPicker()->setArea(QRect(10, 10, 160, 120));
    capture->areaPicker()->slot_OK();
    EXPECT_EQ(starts->count(), 2);
    EXPECT_TRUE(capture->isRunning());
    const int before = sunk.load();
    ASSERT_TRUE(eventually([&] { return sunk.load() > before; }));
    ASSERT_TRUE(eventuallyEquals([&] { return lastSize.load(); }, 160 * 10000 + 120));
    // The new share's frame survives the old share's clean-up.
    QTest::qWait(50);
    EXPECT_NE(capture->areaFrame(), nullptr);
    capture->stopCapture();
}

TEST_F(ScreenCapture, PickerCancelAndFrameClose)
{
    QSignalSpy cancels(capture.get(), &getScreenData::signal_shareScreenCancal);
    capture->startAreaPicker();
    kit->clearCalls();
    capture->areaPicker()->slot_closeSelectArea();
    ASSERT_EQ(cancels.count(), 1);
    EXPECT_EQ(cancels.at(0).at(0).toBool(), false);
    EXPECT_FALSE(wrapper->IsVideoSending());
    ASSERT_TRUE(eventuallyEquals([&] { return capture->areaPicker(); }, nullptr));

    // A window that is gone by OK counts as cancel.
    const WId win = 0x4200003;
    source->addWindow(win, QStringLiteral("x"), QRect(0, 0, 300, 300));
    capture->startWindowPicker(3);
    capture->windowPicker()->choose(win);
    source->removeWindow(win);
    capture->windowPicker()->slot_OK();
    EXPECT_EQ(cancels.count(), 2);
    EXPECT_EQ(starts->count(), 0);

    // The frame's close button ends the share.
    wrapper->SetVideoSending(true);
    capture->slot_getScreen(0, 0, 320, 240);
    ASSERT_NE(capture->areaFrame(), nullptr);
    QPointer<AreaWindowShareWidget> frame = capture->areaFrame();
    capture->areaFrame()->on_toolButton_close_clicked();
    EXPECT_EQ(ends->count(), 1);
    EXPECT_FALSE(wrapper->IsVideoSending());
    capture->stopCapture();

    // The ended share's frame waits for its deferred delete; it uses the
    // screen source, so it goes with the capture at the latest.
    EXPECT_EQ(capture->areaFrame(), nullptr);
    ASSERT_FALSE(frame.isNull());
    capture.reset();
    EXPECT_TRUE(frame.isNull());
}

// The primary screen right of another 1920-wide monitor: the picker works on
// the screen's own picture, and what it hands over, the frame and the
// captured pixels are all in root coordinates.
TEST_F(ScreenCapture, AreaShareOnAPrimaryScreenBesideAnotherMonitor)
{
    source->setScreenOrigin(QPoint(1920, 0));
    QSignalSpy cancels(capture.get(), &getScreenData::signal_shareScreenCancal);
    capture->startAreaPicker();
    selectArea *picker = capture->areaPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->topWindow()->geometry(), QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(source->lastGrab(), QRect(1920, 0, 1920, 1080));
    QWidget *mask = picker->mask();
    QTest::mousePress(mask, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    QTest::mouseMove(mask, QPoint(600, 450));
    QTest::mouseRelease(mask, Qt::LeftButton, Qt::NoModifier, QPoint(600, 450));
    mask->repaint();
    auto *start = picker->findChild<QPushButton *>(QStringLiteral("pushButton_start"));
    ASSERT_TRUE(start->isEnabled());
    start->click();

    EXPECT_EQ(cancels.count(), 0);
    EXPECT_EQ(starts->count(), 1);
    EXPECT_EQ(capture->area(), QRect(2020, 50, 496, 400));
    ASSERT_NE(capture->areaFrame(), nullptr);
    EXPECT_EQ(capture->areaFrame()->geometry(), QRect(2015, 38, 506, 458));
    sending();
    ASSERT_TRUE(eventuallyEquals([&] { return source->lastGrab(); }, QRect(2020, 50, 496, 400)));
    ASSERT_TRUE(eventuallyEquals([&] { return lastSize.load(); }, 496 * 10000 + 400));
    capture->stopCapture();

    // A rectangle with nothing of it on the primary screen is no share: the
    // kit stops sending and the lesson window hears a cancel.
    wrapper->SetVideoSending(true);
    capture->slot_getScreen(100, 50, 500, 400);
    EXPECT_EQ(cancels.count(), 1);
    EXPECT_FALSE(wrapper->IsVideoSending());
    EXPECT_EQ(starts->count(), 1);
    EXPECT_FALSE(capture->isRunning());
}
