/*
 * Tests the fake camera backend and the V4L2 backend. FrameSink gathers frames that arrive on a
 * device's own thread and lets the test wait for a count. The fake tests cover size choice, the
 * bottom-up BGR test picture, restarts after a stop, list changes, recorded opens and failure
 * switches. The V4L2 tests check that files which are not capture nodes, and paths outside the
 * folder, are refused; the real-device test runs only where a camera exists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/camera/fake/FakeCameraBackend.h"
#include "platform/camera/V4L2Backend.h"
#include "support/EventDeadline.h"

using namespace qxcamera;

namespace {

// Collects frames from a device's thread.
struct FrameSink {
    std::mutex mutex;
    std::condition_variable arrived;
    // Frame metadata; the pixel bytes are copied into `bytes` during the callback, so checks made
    // afterwards read the copies.
    std::vector<CameraFrame> frames;
    std::vector<std::vector<unsigned char>> bytes;
    // Thread of the latest delivery, compared with the test's own thread afterwards.
    std::thread::id thread;

    CameraDevice::FrameCallback callback()
    {
        return [this](const CameraFrame &f) {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(f);
            bytes.emplace_back(f.data, f.data + f.length);
            thread = std::this_thread::get_id();
            arrived.notify_all();
        };
    }
    // True once at least n frames have arrived in total, counting earlier ones; false if the limit
    // passes first.
    bool waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(kEventDeadlineMs))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return frames.size() >= n; });
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
};

} // namespace

TEST(FakeCamera, FramesAreBottomUpBgrOnTheDevicesThread)
{
    FakeCameraBackend backend;
    FakeCameraBackend::Camera cam;
    cam.info = {"/dev/video0", "Cam A"};
    cam.sizes = {{64, 48}, {32, 16}};
    cam.defaultSize = {32, 16};
    backend.setCameras({cam});
    // At 200 frames per second a frame comes every 5 ms, so three frames arrive quickly.
    backend.setFrameRate(200);

    auto device = backend.open("/dev/video0");
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->offers(64, 48));
    EXPECT_FALSE(device->offers(1280, 720));
    // An unoffered size is refused, and the device keeps its default of 32x16.
    EXPECT_FALSE(device->setSize(1280, 720));
    EXPECT_EQ(device->size().width, 32);
    ASSERT_TRUE(device->setSize(64, 48));

    FrameSink sink;
    ASSERT_TRUE(device->start(sink.callback()));
    ASSERT_TRUE(sink.waitFor(3));
    device->stop();
    // Counted after stop; the 50 ms wait spans ten frame times at 200 fps, so any late frame would
    // show.
    const size_t after = sink.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.count(), after) << "no frame after stop";
    EXPECT_NE(sink.thread, std::this_thread::get_id());

    const CameraFrame &f = sink.frames[0];
    ASSERT_EQ(f.width, 64);
    ASSERT_EQ(f.height, 48);
    EXPECT_EQ(f.stride, 64 * 3);
    ASSERT_EQ(f.length, 64 * 48 * 3);
    const std::vector<unsigned char> &b = sink.bytes[0];
    // Rows are stored bottom-up with 3 bytes per pixel: upright (40, 2) sits in stored row 45, at
    // byte (45*64+40)*3 = 8760.
    auto pixel = [&](int x, int yUpright) { return &b[(size_t(47 - yUpright) * 64 + x) * 3]; };
    // In BGR byte order, red is {0, 0, 255}.
    const unsigned char red[3] = {0, 0, 255}, blue[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    EXPECT_EQ(0, std::memcmp(pixel(40, 2), red, 3));
    EXPECT_EQ(0, std::memcmp(pixel(40, 45), blue, 3));
    EXPECT_EQ(0, std::memcmp(pixel(2, 24), green, 3));

    // Started again after a stop.
    ASSERT_TRUE(device->start(sink.callback()));
    // after + 1 because the sink still holds the frames from the first run.
    ASSERT_TRUE(sink.waitFor(after + 1));
    device->stop();
}

TEST(FakeCamera, ListChangesSwitchesAndWrongLengths)
{
    FakeCameraBackend backend;
    backend.setCameraNames({{"/dev/video0", "A"}, {"/dev/video2", "B"}});
    EXPECT_EQ(backend.cameras().size(), 2u);
    backend.setCameraNames({{"/dev/video2", "B"}});
    ASSERT_EQ(backend.cameras().size(), 1u);
    EXPECT_EQ(backend.cameras()[0].name, "B");
    // Opening a camera that left the list fails, but the attempt is still recorded in opened().
    EXPECT_FALSE(backend.open("/dev/video0")) << "unplugged";

    backend.setFailOpen(true);
    EXPECT_FALSE(backend.open("/dev/video2"));
    backend.setFailOpen(false);
    auto device = backend.open("/dev/video2");
    ASSERT_TRUE(device);
    // opened() lists every attempt in order, the failed ones included.
    EXPECT_EQ(backend.opened(), (std::vector<std::string>{"/dev/video0", "/dev/video2", "/dev/video2"}));

    FrameSink sink;
    backend.setFailStart(true);
    EXPECT_FALSE(device->start(sink.callback()));
    backend.setFailStart(false);

    backend.setFrameRate(200);
    // The frame length is overridden to 100 bytes while the width stays the default 640, so length
    // is not derived from the size here.
    backend.setFrameLength(100);
    ASSERT_TRUE(device->start(sink.callback()));
    ASSERT_TRUE(sink.waitFor(1));
    device->stop();
    EXPECT_EQ(sink.frames[0].length, 100);
    EXPECT_EQ(sink.frames[0].width, 640);
}

TEST(V4L2Camera, NodesThatDoNotCaptureAreLeftOut)
{
    // Regular files named like nodes answer no capability query.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Empty regular files, none of which answers the capability query, so none may be listed or
    // opened.
    for (const char *name : {"video0", "video1", "videoX", "media0"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray folder = QFile::encodeName(dir.path());
    V4L2Backend backend(folder.constData());
    EXPECT_TRUE(backend.cameras().empty());
    EXPECT_FALSE(backend.open(folder.toStdString() + "/video0"));
    // Keys outside the folder's nodes are never opened.
    EXPECT_FALSE(backend.open(folder.toStdString() + "/../etc/passwd"));
    EXPECT_FALSE(backend.open("/etc/passwd"));
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(V4L2Backend("/nonexistent-folder").cameras().empty());
}

// Runs only where a camera is plugged in.
TEST(V4L2Camera, RealDeviceDeliversFrames)
{
    if (::access("/dev/video0", F_OK) != 0)
        GTEST_SKIP() << "no /dev/video0 on this machine";
    V4L2Backend backend;
    const auto list = backend.cameras();
    if (list.empty())
        GTEST_SKIP() << "/dev/video0 is not a capture node";
    auto device = backend.open(list[0].key);
    ASSERT_TRUE(device) << list[0].key;
    // 1280x720 is asked for only when offered; otherwise the device's current size is used.
    if (device->offers(1280, 720)) {
        EXPECT_TRUE(device->setSize(1280, 720));
    }
    const FrameSize size = device->size();
    // A width of 0 is the device's way of saying its format cannot be converted.
    if (size.width == 0)
        GTEST_SKIP() << "the camera's format is not one the program converts";
    FrameSink sink;
    ASSERT_TRUE(device->start(sink.callback()));
    // EXPECT rather than ASSERT, so the device is still stopped when frames are late.
    EXPECT_TRUE(sink.waitFor(2));
    device->stop();
    if (sink.count() > 0) {
        EXPECT_EQ(sink.frames[0].width, size.width);
        // The frame length is width × height × 3 bytes of BGR with no padding.
        EXPECT_EQ(sink.frames[0].length, size.width * size.height * 3);
    }
}
