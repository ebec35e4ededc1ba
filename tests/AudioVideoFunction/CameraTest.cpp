/*
 * Drives VideoFunction over a fake camera backend and a recording kit, checking its lesson preview
 * and device-test preview, the pump that forwards frames to the kit only while a publish is
 * reported, how a start recovers from a failed or unplugged camera, the encode size chosen per
 * camera, frame dropping while the window is hidden, frames of a bad length, and the camera lists
 * seen by MediaDevice and the wrapper. The fixture installs the kit, the initialised wrapper and
 * then the backend; TearDown removes them in the reverse order. Kit work is asynchronous, so the
 * tests wait with eventually() before reading what the kit recorded.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioVideoFunction/CameraView.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "AudioVideoFunction/VideoFunction.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/codeFrame.h"
#include "platform/camera/fake/FakeCameraBackend.h"
#include "platform/zegoavkit/DeviceProviders.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/LocalKit.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/LogCapture.h"
#include "support/QxTestEnv.h"

using qxcamera::FakeCameraBackend;

namespace {

// Builds one fake camera from its device key, display name, the sizes it offers and the size it
// starts in.
FakeCameraBackend::Camera fakeCamera(const char *key, const char *name, std::vector<qxcamera::FrameSize> sizes,
                                     qxcamera::FrameSize defaultSize)
{
    FakeCameraBackend::Camera c;
    c.info = {key, name};
    c.sizes = std::move(sizes);
    c.defaultSize = defaultSize;
    return c;
}

// A camera object over the synthetic cameras "A" (/dev/video0) and "B"
// (/dev/video1), both 160 x 120 at 25 frames a second, and a recording kit
// behind the process-wide wrapper with its capture device started: what the
// pump delivers lands in kit->captureClient().
class Camera : public ::testing::Test
{
protected:
    // The kit is installed before the wrapper is created and initialised, and its capture is
    // started and allowed to go idle before any camera exists.
    void SetUp() override
    {
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        CZegoSDKInterface::InstallInstance(wrapper.get());
        ASSERT_TRUE(wrapper->Init());
        wrapper->SetUser(QStringLiteral("1001"), QStringLiteral("老师"));
        kit->startCapture();
        settle();
        backend.setCameras({fakeCamera("/dev/video0", "A", {{160, 120}}, {160, 120}),
                            fakeCamera("/dev/video1", "B", {{160, 120}}, {160, 120})});
        backend.setFrameRate(25);
        qxcamera::CameraBackend::setInstance(&backend);
        VideoFunction::registerCameraLists();
        camera = std::make_unique<VideoFunction>();
        // Both widgets are shown, because the previews are measured against their rectangles and
        // the hidden-window test hides the lesson widget on purpose.
        lessonWidget.resize(320, 240);
        lessonWidget.show();
        testWidget.resize(200, 150);
        testWidget.show();
    }
    // The camera goes first and its deferred deletes are flushed, so no CameraView is left over;
    // only then are the backend, the kit's capture and the wrapper taken away, and the kit last of
    // all.
    void TearDown() override
    {
        camera.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qxcamera::CameraBackend::setInstance(nullptr);
        kit->stopCapture();
        settle();
        CZegoSDKInterface::InstallInstance(nullptr);
        wrapper.reset();
        zegoavkit::installKit(nullptr);
    }
    // An ASSERT inside a helper returns only from the helper, so a kit that never goes idle fails
    // the test without stopping its caller.
    void settle() { ASSERT_TRUE(eventually([&] { return kit->idle(); })); }
    // Logs in as role 1 to channel "42", then fires the kit's login and publish-state callbacks by
    // hand with result 0. Each is settled before the next, so the wrapper sees the login before
    // the publish report.
    void publish()
    {
        wrapper->SetRole(1);
        ASSERT_TRUE(wrapper->LoginChannel("42", 1));
        kit->fireLoginChannel(0);
        settle();
        kit->firePublishState(0, "release-42");
        settle();
        ASSERT_TRUE(wrapper->IsPublishing());
    }
    // Frames the kit's capture client has received, which is what the pump forwarded.
    int delivered() const { return kit->captureClient().frameCount(); }
    // Lets the camera run long enough for a few frames to pass every stage.
    void runFrames(int frames)
    {
        // Counts from the frames already made, so runFrames(5) with 12 made waits for 17.
        // processEvents then hands over any work queued to this thread.
        const int made = backend.framesMade();
        ASSERT_TRUE(eventually([&] { return backend.framesMade() >= made + frames; }));
        QCoreApplication::processEvents();
    }
    // Every SetVideoEncodeResolution call in call order, written "WxH": arguments "1280" and "720"
    // give "1280x720".
    std::vector<std::string> encodeResolutions() const
    {
        std::vector<std::string> sizes;
        for (const auto &call : kit->calls())
            if (call.name == "SetVideoEncodeResolution")
                sizes.push_back(call.args.at(0) + "x" + call.args.at(1));
        return sizes;
    }

    std::shared_ptr<zegoavkit::RecordingKit> kit = std::make_shared<zegoavkit::RecordingKit>();
    std::unique_ptr<CZegoSDKInterface> wrapper;
    FakeCameraBackend backend;
    QWidget lessonWidget;
    QWidget testWidget;
    std::unique_ptr<VideoFunction> camera;
};

// Each channel must lie within 39 of the target, which allows for loss in colour conversion: (230,
// 20, 10) counts as red.
bool near(QRgb c, int r, int g, int b)
{
    return qAbs(qRed(c) - r) < 40 && qAbs(qGreen(c) - g) < 40 && qAbs(qBlue(c) - b) < 40;
}

} // namespace

TEST_F(Camera, LessonPreviewShowsThePictureUprightInItsColours)
{
    ASSERT_TRUE(camera->buildGraph(0));
    QSignalSpy loaded(camera.get(), SIGNAL(signal_CameraLoadScuess(bool)));
    LogCapture log;
    ASSERT_TRUE(camera->cameraStart(&lessonWidget));
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_TRUE(loaded.at(0).at(0).toBool());
    EXPECT_TRUE(log.mentions(QStringLiteral("VideoFunction::cameraStart 168  发射摄像头加载成功消息")));

    CameraView *view = camera->lessonView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(eventually([&] { return view->framesDrawn() >= 2; }));
    // The view fills its widget within a margin of 6; painting leaves its
    // size alone and fits the picture in.
    EXPECT_EQ(view->geometry(), lessonWidget.rect().adjusted(6, 6, -6, -6));
    // The view is 320 x 240 less 6 on each side, 308 x 228. Fitting 160 x 120 into it keeps 4:3,
    // so the height limits: 228 high and 304 wide.
    const QRect pic = view->pictureRect();
    EXPECT_EQ(pic.size(), QSize(160, 120).scaled(view->size(), Qt::KeepAspectRatio));

    // The view's geometry is checked again after the grab, since grabbing must not resize it.
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(view->geometry(), lessonWidget.rect().adjusted(6, 6, -6, -6));
    // Maps fractions of the picture rectangle to pixels: on 304 x 228, at(0.75, 0.2) is 228 across
    // and 45 down from its corner.
    auto at = [&](double fx, double fy) {
        return shot.pixel(pic.x() + int(fx * pic.width()), pic.y() + int(fy * pic.height()));
    };
    EXPECT_TRUE(near(at(0.75, 0.2), 255, 0, 0)) << std::hex << at(0.75, 0.2);
    EXPECT_TRUE(near(at(0.75, 0.8), 0, 0, 255)) << std::hex << at(0.75, 0.8);
    EXPECT_TRUE(near(at(0.03, 0.2), 0, 255, 0)) << std::hex << at(0.03, 0.2);
    EXPECT_TRUE(near(at(0.03, 0.8), 0, 255, 0)) << std::hex << at(0.03, 0.8);
    EXPECT_FALSE(near(at(0.97, 0.5), 0, 255, 0)) << "the marker is on the left";
}

TEST_F(Camera, PumpFeedsTheKitOnlyWhileTheLessonCameraRunsAndAPublishIsReported)
{
    ASSERT_TRUE(camera->buildGraph(0));
    publish();
    // The device test's preview alone feeds nothing.
    camera->cameraTestStart(&testWidget, 0);
    ASSERT_TRUE(camera->testView());
    ASSERT_TRUE(eventually([&] { return camera->testView()->framesDrawn() >= 3; }));
    EXPECT_EQ(delivered(), 0);
    camera->cameraTestStop();

    // The lesson camera without a publish: frames are taken and dropped.
    wrapper->StopPublish(0);
    ASSERT_FALSE(wrapper->IsPublishing());
    // The pump runs, yet nothing reaches the kit while no publish is reported.
    ASSERT_TRUE(camera->cameraStart(&lessonWidget));
    runFrames(5);
    EXPECT_EQ(delivered(), 0);

    publish();
    // Publishing again while the camera runs is enough: the pump already running starts
    // forwarding.
    ASSERT_TRUE(eventually([&] { return delivered() >= 3; }));
    const auto frames = kit->captureClient().frames();
    EXPECT_EQ(frames.back().format.width, 160);
    EXPECT_EQ(frames.back().format.height, 120);
    // 160 * 120 * 3 / 2 = 28800 bytes: a full luma plane of 19200 plus two quarter-size chroma
    // planes of 4800 each.
    EXPECT_EQ(frames.back().bytes.size(), size_t(160 * 120 * 3 / 2));

    camera->cameraStop();
    // The pump thread winds down after cameraStop returns. The 300 ms wait then shows that no
    // frame reaches the kit once it has stopped.
    ASSERT_TRUE(eventually([&] { return !camera->pump()->isRunning(); }));
    EXPECT_FALSE(camera->isCapturing());
    const int after = delivered();
    QTest::qWait(300);
    EXPECT_EQ(delivered(), after);
}

TEST_F(Camera, SecondStartReturnsTrueAndChangesNothing)
{
    ASSERT_TRUE(camera->buildGraph(0));
    QSignalSpy loaded(camera.get(), SIGNAL(signal_CameraLoadScuess(bool)));
    ASSERT_TRUE(camera->cameraStart(&lessonWidget));
    CameraView *view = camera->lessonView();
    const size_t opened = backend.opened().size();
    // A second start, even with another widget, keeps the first preview, signals nothing, opens no
    // device and starts no second one.
    EXPECT_TRUE(camera->cameraStart(&testWidget));
    EXPECT_EQ(camera->lessonView(), view);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(backend.opened().size(), opened);
    EXPECT_EQ(backend.startedDevices(), 1);
    EXPECT_TRUE(testWidget.findChildren<CameraView *>().isEmpty());
}

TEST_F(Camera, UnpluggedCameraRefusesOnceThenTheNextStartUsesCameraZero)
{
    QSignalSpy loaded(camera.get(), SIGNAL(signal_CameraLoadScuess(bool)));
    // The device test on index 1 makes camera B the current camera.
    camera->cameraTestStart(&testWidget, 1);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
    EXPECT_EQ(camera->cameraIndex(), 1);
    camera->cameraTestStop();

    // With B unplugged, the next lesson start still asks for index 1: it fails once, reports false
    // and rebuilds on the only camera left.
    backend.setCameras({fakeCamera("/dev/video0", "A", {{160, 120}}, {160, 120})});
    {
        LogCapture log;
        EXPECT_FALSE(camera->cameraStart(&lessonWidget));
        EXPECT_TRUE(log.mentions(QStringLiteral("VideoFunction::cameraStart 147  发射摄像头加载失败消息")));
    }
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_FALSE(loaded.takeFirst().at(0).toBool());
    EXPECT_FALSE(camera->isLessonRunning());
    EXPECT_FALSE(camera->lessonView());
    // Rebuilt on the camera that is there.
    EXPECT_EQ(camera->cameraIndex(), 0);
    EXPECT_EQ(backend.opened().back(), "/dev/video0");

    EXPECT_TRUE(camera->cameraStart(&lessonWidget));
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());
    ASSERT_TRUE(eventually([&] { return camera->lessonView()->framesDrawn() >= 1; }));
    camera->cameraStop();

    // No camera left at all: every start is refused.
    backend.setCameras({});
    // With the list empty, nothing is left to rebuild on, so repeated starts keep failing.
    EXPECT_FALSE(camera->cameraStart(&lessonWidget));
    EXPECT_FALSE(camera->cameraStart(&lessonWidget));
    EXPECT_FALSE(camera->isLessonRunning());
}

TEST_F(Camera, FailedRunIsReportedAndUndone)
{
    ASSERT_TRUE(camera->buildGraph(0));
    QSignalSpy loaded(camera.get(), SIGNAL(signal_CameraLoadScuess(bool)));
    // The backend refuses to start, so the graph builds but the run fails.
    backend.setFailStart(true);
    {
        LogCapture log;
        EXPECT_FALSE(camera->cameraStart(&lessonWidget));
        EXPECT_TRUE(log.mentions(QStringLiteral("VideoFunction::cameraStart 164  发射摄像头加载失败消息")));
    }
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_FALSE(loaded.takeFirst().at(0).toBool());
    EXPECT_FALSE(camera->isLessonRunning());
    EXPECT_FALSE(camera->lessonView());
    // The preview is removed by a deferred delete, so posted deletes are flushed before the
    // widget's children are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lessonWidget.findChildren<CameraView *>().isEmpty());
    // The pump is told to stop at once, but its thread ends a little later.
    EXPECT_EQ(camera->pump()->runState(), codeFrame::Stop);
    ASSERT_TRUE(eventually([&] { return !camera->pump()->isRunning(); }));

    // Not stuck: the next start tries again.
    backend.setFailStart(false);
    EXPECT_TRUE(camera->cameraStart(&lessonWidget));
    EXPECT_TRUE(camera->isCapturing());
}

TEST_F(Camera, DeviceTestDuringALessonOnlyAddsAndRemovesItsPreview)
{
    ASSERT_TRUE(camera->buildGraph(0));
    publish();
    ASSERT_TRUE(camera->cameraStart(&lessonWidget));
    ASSERT_TRUE(eventually([&] { return delivered() >= 2; }));
    CameraView *lessonView = camera->lessonView();
    const size_t opened = backend.opened().size();

    QSignalSpy loaded(camera.get(), SIGNAL(signal_CameraLoadScuess(bool)));
    // A test preview on camera B while the lesson runs adds a view only: no device is opened, and
    // the kit keeps receiving frames.
    camera->cameraTestStart(&testWidget, 1);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_TRUE(loaded.at(0).at(0).toBool());
    ASSERT_TRUE(camera->testView());
    EXPECT_EQ(backend.opened().size(), opened) << "the lesson's capture is not rebuilt";
    ASSERT_TRUE(eventually([&] { return camera->testView()->framesDrawn() >= 2; }));
    int before = delivered();
    ASSERT_TRUE(eventually([&] { return delivered() >= before + 3; }));

    camera->cameraTestStop();
    EXPECT_FALSE(camera->testView());
    EXPECT_EQ(camera->lessonView(), lessonView);
    EXPECT_TRUE(camera->isCapturing());
    before = delivered();
    ASSERT_TRUE(eventually([&] { return delivered() >= before + 3; }));
    const int drawn = lessonView->framesDrawn();
    ASSERT_TRUE(eventually([&] { return lessonView->framesDrawn() > drawn; }));

    // Likewise the other way round: the lesson camera stopping leaves the
    // test's preview running.
    camera->cameraTestStart(&testWidget, 0);
    camera->cameraStop();
    EXPECT_TRUE(camera->isCapturing());
    ASSERT_TRUE(camera->testView());
    const int testDrawn = camera->testView()->framesDrawn();
    ASSERT_TRUE(eventually([&] { return camera->testView()->framesDrawn() > testDrawn; }));
    camera->cameraTestStop();
    // Capture ends only once neither preview is left.
    EXPECT_FALSE(camera->isCapturing());
}

TEST_F(Camera, FormatChoiceSetsTheKitsEncodeSize)
{
    const struct {
        FakeCameraBackend::Camera cam;
        bool builds;
        std::vector<std::string> encode;
    } table[] = {
        {fakeCamera("/dev/video0", "HD", {{640, 480}, {1280, 720}}, {640, 480}), true, {"1280x720"}},
        {fakeCamera("/dev/video0", "SD", {{320, 240}, {640, 480}}, {320, 240}), true, {"320x240"}},
        // A camera in a format that cannot be converted.
        {fakeCamera("/dev/video0", "odd", {}, {0, 0}), false, {}},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.cam.info.name);
        backend.setCameras({row.cam});
        // Cleared for each row, so only the encode calls of that row's build are compared.
        kit->clearCalls();
        EXPECT_EQ(camera->buildGraph(0), row.builds);
        EXPECT_EQ(encodeResolutions(), row.encode);
        if (row.builds) {
            const std::string size = std::to_string(camera->frameWidth()) + "x"
                                     + std::to_string(camera->frameHeight());
            // The width and height the camera reports match the size sent to the kit.
            EXPECT_EQ(size, row.encode.at(0));
        }
    }
    // The 1280 x 720 camera delivers frames of that size.
    backend.setCameras({table[0].cam});
    ASSERT_TRUE(camera->buildGraph(0));
    ASSERT_TRUE(camera->cameraStart(&lessonWidget));
    ASSERT_TRUE(eventually([&] { return camera->lessonView()->framesDrawn() >= 1; }));
    EXPECT_EQ(camera->lessonView()->frameSize(), QSize(1280, 720));
}

TEST_F(Camera, HiddenOrMinimisedWindowDropsAFramePerTick)
{
    ASSERT_TRUE(camera->buildGraph(0));
    for (const bool minimise : {false, true}) {
        SCOPED_TRACE(minimise ? "minimised" : "hidden");
        if (minimise)
            lessonWidget.showMinimized();
        else
            lessonWidget.hide();
        QCoreApplication::processEvents();
        const int made = backend.framesMade();
        ASSERT_TRUE(camera->cameraStart(&lessonWidget));
        CameraView *view = camera->lessonView();
        ASSERT_TRUE(view);
        // Exactly one timer is a direct child of the view: the one whose ticks drop queued frames.
        const QList<QTimer *> timers = view->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(timers.size(), 1);
        QSignalSpy ticks(timers.first(), SIGNAL(timeout()));
        // About 20 frames a second arrive against 35 ticks: without the
        // drops all 40 would wait. Each tick drops one, so what waits is
        // held to the margin, plus the frames the ticks fell behind by where
        // a busy machine delivered fewer ticks than frames.
        runFrames(40);
        const int queued = view->queued();
        const int frames = backend.framesMade() - made;
        // Frames beyond the ticks received: 42 frames against 35 ticks allow 7 more, so fewer than
        // 22 may wait; 40 frames against 45 ticks allow none, so fewer than 15.
        const int behind = std::max(0, frames - int(ticks.count()));
        EXPECT_LT(queued, 15 + behind) << ticks.count() << " ticks for " << frames << " frames";
        const int drawn = view->framesDrawn();

        // Once the window is back, the same view starts drawing again.
        lessonWidget.showNormal();
        ASSERT_TRUE(eventually([&] { return view->framesDrawn() > drawn; }));
        // The preview is stopped and its deferred delete flushed, so the next round starts with a
        // new view and a single timer.
        camera->cameraStop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Camera, FramesOfTheWrongLengthAreSkippedSafely)
{
    // A slower rate keeps each row's frame count small.
    backend.setFrameRate(10);
    ASSERT_TRUE(camera->buildGraph(0));
    publish();
    // One 160 x 120 picture at 3 bytes a pixel is 57600 bytes.
    const int picture = 160 * 120 * 3;
    const struct {
        int length;
        bool shown;
        bool pumped;
    } table[] = {
        {100, false, false},
        {picture - 1, false, false},
        {CameraView::LastFrameBytes + 1000, false, true}, // too long for the preview's buffer
        {picture + 999, true, true},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.length);
        backend.setFrameLength(row.length);
        ASSERT_TRUE(camera->cameraStart(&lessonWidget));
        CameraView *view = camera->lessonView();
        const int before = delivered();
        runFrames(4);
        if (row.pumped) {
            ASSERT_TRUE(eventually([&] { return delivered() > before; }));
        } else {
            EXPECT_EQ(delivered(), before);
        }
        if (row.shown) {
            ASSERT_TRUE(eventuallyEquals([&] { return view->frameSize(); }, QSize(160, 120)));
        } else {
            // A size of 0 x 0 means no frame was ever drawn.
            EXPECT_EQ(view->frameSize(), QSize(0, 0));
        }
        camera->cameraStop();
        ASSERT_TRUE(eventually([&] { return !camera->pump()->isRunning(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Camera, PreviewDeletedWithItsWidgetLeavesTheCallbackFirst)
{
    // Owned by nothing but this test, so deleting it takes its child preview along.
    auto *widget = new QWidget;
    widget->resize(100, 80);
    widget->show();
    ASSERT_TRUE(camera->buildGraph(0));
    ASSERT_TRUE(camera->cameraStart(widget));
    runFrames(2);
    delete widget;
    // Deleting the widget clears the camera's pointer to its preview at once.
    EXPECT_FALSE(camera->lessonView());
    runFrames(4); // frames keep coming and reach no deleted preview
    camera->cameraStop();
}

TEST(CameraLists, DeviceListsAndTheKitListTheBackendsCameras)
{
    FakeCameraBackend backend;
    backend.setCameraNames({{"/dev/video0", "USB 摄像头"}, {"/dev/video2", "Integrated Camera"}});
    // The backend is a local of this test, so it is uninstalled again before it goes out of scope.
    qxcamera::CameraBackend::setInstance(&backend);
    VideoFunction::registerCameraLists();

    // A LocalKit rather than the fixture's recording kit, so the wrapper's device list comes
    // through a real kit.
    zegoavkit::installKit(std::make_shared<zegoavkit::LocalKit>());
    {
        CZegoSDKInterface wrapper;
        CZegoSDKInterface::InstallInstance(&wrapper);
        ASSERT_TRUE(wrapper.Init());

        // Index 1 of two cameras is the second, at /dev/video2.
        const DeviceChoice second = MediaDevice::Instance()->videoDevice(1);
        EXPECT_EQ(second.index, 1);
        EXPECT_EQ(second.cameraPath, QStringLiteral("/dev/video2"));
        EXPECT_EQ(MediaDevice::Instance()->videoDeviceNames(),
                  (QStringList{QStringLiteral("USB 摄像头"), QStringLiteral("Integrated Camera")}));

        int count = 0;
        // The list is returned as a pointer, with its length written into count.
        ZEGO::AV::DeviceInfo *list = wrapper.GetVideoDeviceList(count);
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(list[0].szDeviceName, "USB 摄像头");
        EXPECT_STREQ(list[1].szDeviceName, "Integrated Camera");
        EXPECT_STREQ(list[1].szDeviceId, "/dev/video2");

        // Unplugging shows at the next lookup.
        backend.setCameraNames({{"/dev/video2", "Integrated Camera"}});
        // With one camera left, index 1 falls back to 0.
        EXPECT_EQ(MediaDevice::Instance()->videoDevice(1).index, 0);
        EXPECT_EQ(MediaDevice::Instance()->videoDeviceNames(), QStringList{QStringLiteral("Integrated Camera")});
        list = wrapper.GetVideoDeviceList(count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(list[0].szDeviceName, "Integrated Camera");

        // No camera at all.
        backend.setCameras({});
        // With no camera left, a lookup gives index -1.
        EXPECT_EQ(MediaDevice::Instance()->videoDevice(0).index, -1);
        wrapper.GetVideoDeviceList(count);
        EXPECT_EQ(count, 0);
        wrapper.Shutdown();
        CZegoSDKInterface::InstallInstance(nullptr);
    }
    // Posted events are handled before the kit is removed.
    QCoreApplication::processEvents();
    zegoavkit::installKit(nullptr);
    // The video device provider is left empty, so no later test finds one from this test.
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::Video, {});
    qxcamera::CameraBackend::setInstance(nullptr);
}
