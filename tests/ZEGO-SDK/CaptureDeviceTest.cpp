/*
 * Checks the capture path from the kit to VideoCaptureImageDevice. The recording kit starts a
 * device that the wrapper's capture factory made and hands it the kit's client. Frames pushed
 * through the static DeliverToCurrent then reach that client with their format, and stopping
 * releases the client once. DeliverToCurrent feeds only the device made current by
 * AllocateAndStart, and it returns false once StopCapture or the factory's Destroy has taken that
 * device away. The last two tests drive CaptureFactoryImpl directly with CountingClient: a second
 * Create replaces the first device, and delivery runs on another thread while devices are created
 * and destroyed.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "ZEGO-SDK/src/CaptureFactoryImpl.h"
#include "ZEGO-SDK/src/VideoCaptureImageDevice.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/QxTestEnv.h"

using zegoavkit::RecordingKit;

namespace {

// Client that only counts frames and releases. Both counters are atomic because frames can arrive
// from the pump thread in the racing test while the main thread reads them.
class CountingClient : public AVE::VideoCaptureDevice::Client
{
public:
    void OnFrame(const char *, int, const AVE::VideoCaptureFormat &, uint64_t, unsigned int) override { ++frames; }
    void Release() override { ++releases; }
    std::atomic<int> frames{0};
    std::atomic<int> releases{0};
};

} // namespace

TEST(CaptureDevice, KitStartedDeviceDeliversI420FramesWithTheirFormat)
{
    // The kit is installed before the wrapper exists and is removed only after the wrapper's scope
    // ends, so every kit call the wrapper makes reaches this recording kit.
    auto kit = std::make_shared<RecordingKit>();
    zegoavkit::installKit(kit);
    {
        CZegoSDKInterface wrapper;
        ASSERT_TRUE(wrapper.Init());
        // An I420 frame for 641x3: 641 * 3 * 3 / 2 is evaluated left to right in integers, 1923 *
        // 3 = 5769, then / 2 = 2884 bytes, all filled with 0x80.
        const std::vector<unsigned char> frame(641 * 3 * 3 / 2, 0x80);
        // Before the kit starts a device nothing is delivered.
        EXPECT_FALSE(VideoCaptureImageDevice::DeliverToCurrent(frame.data(), int(frame.size()), 641, 3));

        // The start is asynchronous in the kit, so the test waits for it to go idle before it
        // looks at the device.
        kit->startCapture();
        ASSERT_TRUE(eventually([&] { return kit->idle(); }));
        ASSERT_NE(kit->captureDevice(), nullptr);
        // The device the kit started must be the very object the wrapper's factory holds, seen
        // through its VideoCaptureDevice base.
        EXPECT_EQ(kit->captureDevice(), static_cast<AVE::VideoCaptureDevice *>(wrapper.captureFactory()->device()));
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(VideoCaptureImageDevice::DeliverToCurrent(frame.data(), int(frame.size()), 641, 3));
            // The short pause keeps consecutive frames apart in time so the strictly increasing
            // timestamps checked below can be told apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A zero length and a null buffer are both refused; the frame count of 3 below shows that
        // neither was recorded.
        EXPECT_FALSE(VideoCaptureImageDevice::DeliverToCurrent(frame.data(), 0, 641, 3));
        EXPECT_FALSE(VideoCaptureImageDevice::DeliverToCurrent(nullptr, 10, 641, 3));

        const auto frames = kit->captureClient().frames();
        ASSERT_EQ(frames.size(), 3u);
        for (size_t i = 0; i < frames.size(); ++i) {
            const AVE::VideoCaptureFormat &f = frames[i].format;
            EXPECT_EQ(f.width, 641);
            EXPECT_EQ(f.height, 3);
            // The width 641 is odd, so the expected chroma strides are 320, the truncated half,
            // and the unused fourth plane has stride 0.
            EXPECT_EQ((std::vector<int>{f.strides[0], f.strides[1], f.strides[2], f.strides[3]}),
                      (std::vector<int>{641, 320, 320, 0}));
            EXPECT_EQ(f.pixel_format, 1);
            EXPECT_EQ(frames[i].scale, 1000u);
            EXPECT_EQ(frames[i].bytes.size(), frame.size());
            if (i > 0) {
                EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
            }
        }

        kit->stopCapture();
        ASSERT_TRUE(eventually([&] { return kit->idle(); }));
        // Stopping releases the kit's client exactly once and leaves no current device, so a later
        // delivery fails and the count stays at the three frames sent.
        EXPECT_EQ(kit->captureClient().releases(), 1);
        EXPECT_FALSE(VideoCaptureImageDevice::HasCurrent());
        EXPECT_FALSE(VideoCaptureImageDevice::DeliverToCurrent(frame.data(), int(frame.size()), 641, 3));
        EXPECT_EQ(kit->captureClient().frameCount(), 3);
    }
    // Uninstalls the kit so that later tests do not call into this one.
    zegoavkit::installKit(nullptr);
}

// A second Create on the same factory replaces the first device, and repeated StopCapture calls
// release the client only once.
TEST(CaptureDevice, SecondCreateReplacesTheFirstAndStopReleasesOnce)
{
    CaptureFactoryImpl factory;
    auto *first = factory.Create("");
    auto *second = factory.Create("");
    EXPECT_EQ(factory.device(), second);
    (void)first; // destroyed by the second Create (ASan would see a leak or a reuse)

    CountingClient client;
    // Starting makes this device current, so the static delivery of a single byte for a 2x2 frame
    // succeeds.
    second->AllocateAndStart(&client);
    const unsigned char byte = 1;
    EXPECT_TRUE(VideoCaptureImageDevice::DeliverToCurrent(&byte, 1, 2, 2));
    second->StopCapture();
    // The repeated stop must not call Release again; the count checked next stays at 1.
    second->StopCapture();
    EXPECT_EQ(client.releases.load(), 1);
    // After a stop, delivering to this device directly is refused as well, not only through
    // DeliverToCurrent.
    EXPECT_FALSE(static_cast<VideoCaptureImageDevice *>(second)->DeliverFrame(&byte, 1, 2, 2));
    // Destroying the held device empties the factory and clears the current device.
    factory.Destroy(second);
    EXPECT_EQ(factory.device(), nullptr);
    EXPECT_FALSE(VideoCaptureImageDevice::HasCurrent());
}

// One thread keeps pushing frames through DeliverToCurrent while this thread creates, starts,
// stops and destroys a device 2000 times. Each cycle must release the client exactly once.
TEST(CaptureDevice, DestroyRacingDeliveryIsClean)
{
    CaptureFactoryImpl factory;
    CountingClient client;
    std::atomic<bool> run{true};
    const std::vector<unsigned char> frame(64 * 48 * 3 / 2, 7);
    // The pump ignores the result: most deliveries land between a Destroy and the next start, when
    // there is no current device.
    std::thread pump([&] {
        while (run.load())
            VideoCaptureImageDevice::DeliverToCurrent(frame.data(), int(frame.size()), 64, 48);
    });
    for (int i = 0; i < 2000; ++i) {
        AVE::VideoCaptureDevice *d = factory.Create("");
        d->AllocateAndStart(&client);
        d->StopCapture();
        factory.Destroy(d);
    }
    run.store(false);
    pump.join();
    // One release per cycle; a release missed or repeated under the race would change this count.
    EXPECT_EQ(client.releases.load(), 2000);
}
