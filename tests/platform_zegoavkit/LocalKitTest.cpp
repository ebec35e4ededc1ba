/*
 * Tests an in-process kit that reports login, publish and play results through a callback object,
 * checking that reports come later and on the kit's own thread, that publishing drives a capture
 * factory, that two kits meet through a shared stream hub, and that device lists come from
 * registered providers. TestCallback records each report as a text line together with the thread
 * it came on. TestDevice and TestFactory stand in for a camera: the kit creates a device, starts
 * it with a client, and the test pushes solid I420 frames into that client. Each test polls the
 * recorded lines until the expected one appears or a deadline passes.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <chrono>
#include <mutex>
#include <thread>

#include "SolidI420.h"
#include "platform/os/TsanAnnotations.h"
#include "platform/zegoavkit/DeviceProviders.h"
#include "platform/zegoavkit/LocalKit.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/VideoCapture.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"
#include "support/LogCapture.h"
#include "support/QxTestEnv.h"

using zegoavkit::LocalKit;
using Events = std::vector<std::string>;

namespace {

// Reports as text lines, each with the thread it came on.
class TestCallback : public ZEGO::AV::IZegoLiveCallback
{
public:
    void OnLoginChannel(const char *, const char *channel, unsigned int error) override
    {
        // The line is "login <channel> <error>". For example, channel "42" with error 0 gives
        // "login 42 0", and an empty channel gives "login  1" with two spaces.
        add("login " + std::string(channel) + " " + std::to_string(error));
    }
    void OnLogoutChannel(const char *, const char *channel, unsigned int error) override
    {
        add("logout " + std::string(channel) + " " + std::to_string(error));
    }
    void OnPublishStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState state, const char *streamId,
                              const ZEGO::AV::ZegoStreamInfo &info) override
    {
        // The last number is the sum of the RTMP, FLV and HLS URL counts. A publish that began
        // reports 3 here, and the end or failure states report 0.
        add("publish " + std::to_string(int(state)) + " " + streamId + " "
            + std::to_string(info.uiRtmpURLCount + info.uiFlvURLCount + info.uiHlsURLCount));
    }
    void OnPlayStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState state, const char *streamId) override
    {
        add("play " + std::to_string(int(state)) + " " + streamId);
    }
    void OnPlayQualityUpdate(const char *streamId, int, double fps, double kbps) override
    {
        // A report is recorded only when both fps and kbps are positive, so the line appears only
        // while frames are really flowing.
        if (fps > 0 && kbps > 0)
            add("play quality " + std::string(streamId));
    }
    void OnPublishQulityUpdate(const char *streamId, int, double fps, double) override
    {
        if (fps > 0)
            add("publish quality " + std::string(streamId));
    }

    // Returns a copy taken under the lock, so callers can search it while the kit thread keeps
    // appending.
    Events events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool has(const std::string &e) const
    {
        const Events ev = events();
        return std::find(ev.begin(), ev.end(), e) != ev.end();
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    // The event and its thread are appended under one lock, so m_threads[i] is always the thread
    // of m_events[i].
    void add(const std::string &e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_threads.push_back(std::this_thread::get_id());
    }
    mutable std::mutex m_mutex;
    Events m_events;
    std::vector<std::thread::id> m_threads;
};

// A capture factory whose device hands test frames to the kit's client.
class TestDevice : public AVE::NullVideoCaptureDevice
{
public:
    // Keeps the client the kit hands over and notes the thread that started capture; the publish
    // test compares that thread with kit.callbackThread().
    void AllocateAndStart(Client *client) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->client = client;
        startThread = std::this_thread::get_id();
    }
    // Clearing the client after release makes a later deliver return false instead of calling into
    // a released client.
    void StopCapture() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (client)
            client->Release();
        client = nullptr;
    }
    // A solid I420 frame of the given Y, U, V.
    bool deliver(int w, int h, uint8_t y, uint8_t u, uint8_t v)
    {
        AVE::VideoCaptureFormat f;
        const std::vector<char> frame = solidI420(w, h, y, u, v, f);
        // The lock is held across OnFrame, so StopCapture on the kit thread cannot release the
        // client while a frame is being handed on.
        std::lock_guard<std::mutex> lock(mutex);
        if (!client)
            return false;
        client->OnFrame(frame.data(), int(frame.size()), f, 0, 1000);
        return true;
    }
    // Guards client and startThread, which the kit thread writes and the test thread reads.
    std::mutex mutex;
    Client *client = nullptr;
    std::thread::id startThread;
};

class TestFactory : public AVE::VideoCaptureFactory
{
public:
    // Each creation replaces device with the newest one; created lets the test tell whether the
    // kit asked for a device at all.
    AVE::VideoCaptureDevice *Create(const char *) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++created;
        device = new TestDevice;
        return device;
    }
    void Destroy(AVE::VideoCaptureDevice *d) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++destroyed;
        // Only the current device is forgotten, so destroying an older device leaves current()
        // pointing at the newer one.
        if (d == device)
            device = nullptr;
        delete d;
    }
    TestDevice *current()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return device;
    }
    std::mutex mutex;
    TestDevice *device = nullptr;
    int created = 0;
    int destroyed = 0;
};

} // namespace

TEST(LocalKit, ReportsComeLaterOnTheKitThread)
{
    auto hub = std::make_shared<zegoavkit::StreamHub>();
    TestCallback cb;
    LocalKit kit(hub);
    kit.SetCallback(&cb);
    // An empty first argument here, or an empty channel on the next line, still returns true at
    // once; the failure arrives later as error 1 in the report.
    EXPECT_TRUE(kit.LoginChannel("", "n", "42", 1));
    EXPECT_TRUE(kit.LoginChannel("7", "n", "", 1));
    EXPECT_TRUE(kit.LoginChannel("7", "n", "42", 1));
    // Either no report has come yet, or the first one came on another thread: the calls never
    // report synchronously.
    EXPECT_TRUE(cb.events().empty() || cb.threads().front() != std::this_thread::get_id());
    const Events logins{"login 42 1", "login  1", "login 42 0"};
    // Reports must arrive in the order of the calls: two failures with error 1, then the success
    // with 0.
    ASSERT_TRUE(eventuallyEquals([&] { return cb.events(); }, logins));
    for (std::thread::id t : cb.threads())
        EXPECT_EQ(t, kit.callbackThread());

    // Publishing without a factory still begins; a second publish is refused.
    EXPECT_TRUE(kit.StartPublish("test", "release-42", nullptr, 0, 0, 0));
    EXPECT_TRUE(kit.StartPublish("test", "release-43", nullptr, 0, 0, 0));
    ASSERT_TRUE(eventually([&] { return cb.has("publish 4 release-43 0"); }));
    // The first publish still began, with state 0 and 3 URLs, while the second was answered with
    // state 4.
    EXPECT_TRUE(cb.has("publish 0 release-42 3"));
    EXPECT_TRUE(kit.LogoutChannel());
    ASSERT_TRUE(eventually([&] { return cb.has("logout 42 0"); }));
    const Events ev = cb.events();
    EXPECT_EQ(ev[ev.size() - 2], "publish 1 release-42 0"); // END before the logout
    // Not logged in: publish and play fail at once with 9.
    kit.StartPublish("test", "release-42", nullptr, 0, 0, 0);
    kit.PlayStream("release-42", 0);
    ASSERT_TRUE(eventually([&] { return cb.has("play 9 release-42"); }));
    EXPECT_TRUE(cb.has("publish 9 release-42 0"));
    // An empty stream id or a null one is refused by the return value alone, with no report
    // expected.
    EXPECT_FALSE(kit.StartPublish("test", "", nullptr, 0, 0, 0));
    EXPECT_FALSE(kit.PlayStream(nullptr, 0));
}

TEST(LocalKit, PublishDrivesTheFactoryOnTheKitThreadAndAMissingStreamFailsAfterASecond)
{
    auto hub = std::make_shared<zegoavkit::StreamHub>();
    TestCallback cb;
    TestFactory factory;
    LocalKit kit(hub);
    kit.SetCallback(&cb);
    kit.SetVideoCaptureFactory(&factory);
    kit.LoginChannel("7", "n", "42", 1);
    kit.StartPublish("test", "release-42", nullptr, 0, 0, 0);
    ASSERT_TRUE(eventually([&] { return cb.has("publish 0 release-42 3"); }));
    ASSERT_NE(factory.current(), nullptr);
    EXPECT_EQ(factory.current()->startThread, kit.callbackThread());
    // deliver succeeds only because the kit started the device with a client; the hub then holds a
    // stream under the publish id with one frame counted.
    EXPECT_TRUE(factory.current()->deliver(4, 4, 81, 90, 240));
    EXPECT_EQ(hub->find("release-42")->frames(), 1u);

    // Stopping the publish must destroy the device through the factory and remove the stream from
    // the hub.
    kit.StopPublish(0);
    ASSERT_TRUE(eventually([&] { return cb.has("publish 1 release-42 0"); }));
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(factory.destroyed, 1);
    EXPECT_EQ(hub->find("release-42"), nullptr);

    // The camera on: the kit's own camera would publish, no factory device.
    kit.EnableCamera(true);
    kit.StartPublish("test", "release-42", nullptr, 0, 0, 0);
    // Only the last event counts, because the earlier publish already recorded the same line and
    // has() would match that one.
    ASSERT_TRUE(eventually([&] {
        const Events ev = cb.events();
        return !ev.empty() && ev.back() == "publish 0 release-42 3";
    }));
    // created is still 1, which shows no factory device was made for this publish.
    EXPECT_EQ(factory.created, 1);
    kit.StopPublish(0);

    QElapsedTimer clock;
    clock.start();
    kit.PlayStream("release-99", 0);
    // The failure comes only after NoStreamDelayMs, so the deadline is stretched by that much. The
    // next check allows 50 ms of timer slack.
    ASSERT_TRUE(eventually([&] { return cb.has("play 6 release-99"); }, LocalKit::NoStreamDelayMs + kEventDeadlineMs));
    EXPECT_GE(clock.elapsed(), LocalKit::NoStreamDelayMs - 50);
}

TEST(LocalKit, AMissingStreamsPlayThatWasEndedReportsNoFailureLater)
{
    // Each kit plays a stream nobody publishes and then ends that play
    // before its failure is due; the last one lets it run as the control.
    const std::vector<std::pair<const char *, std::function<void(LocalKit &)>>> enders = {
        {"logout", [](LocalKit &k) { k.LogoutChannel(); }},
        {"stop", [](LocalKit &k) { k.StopPlayStream("release-99"); }},
        {"another play in the view", [](LocalKit &k) { k.PlayStream("release-98", 0); }},
        {"nothing", [](LocalKit &) {}},
    };
    auto hub = std::make_shared<zegoavkit::StreamHub>();
    std::vector<std::unique_ptr<TestCallback>> callbacks;
    std::vector<std::unique_ptr<LocalKit>> kits;
    // All kits share one hub. Each one logs in, plays a stream nobody publishes, and then runs its
    // ender at once, so every pending failure falls due at about the same time.
    for (const auto &e : enders) {
        callbacks.push_back(std::make_unique<TestCallback>());
        kits.push_back(std::make_unique<LocalKit>(hub));
        LocalKit &kit = *kits.back();
        kit.SetCallback(callbacks.back().get());
        kit.LoginChannel("7", "n", "42", 1);
        kit.PlayStream("release-99", 0);
        e.second(kit);
    }
    // The others' failures fell due before the control's.
    ASSERT_TRUE(eventually([&] { return callbacks.back()->has("play 6 release-99"); },
                           LocalKit::NoStreamDelayMs + kEventDeadlineMs));
    // The third kit's own new play must still fail, which shows its timer ran and that only the
    // superseded play was silenced.
    ASSERT_TRUE(eventually([&] { return callbacks[2]->has("play 6 release-98"); },
                           LocalKit::NoStreamDelayMs + kEventDeadlineMs));
    // An extra 100 ms lets any stray late failure land before the check.
    QTest::qWait(100);
    // The condition i + 1 < size leaves out the last kit, the control.
    for (size_t i = 0; i + 1 < enders.size(); ++i) {
        SCOPED_TRACE(enders[i].first);
        EXPECT_FALSE(callbacks[i]->has("play 6 release-99"));
    }
}

TEST(LocalKit, DeviceListsComeFromTheProviders)
{
    LocalKit kit;
    // count starts at -1 so the test can see that it was written as 0 when no provider is
    // registered.
    int count = -1;
    EXPECT_EQ(kit.GetAudioDeviceList(ZEGO::AV::AudioDevice_Input, count), nullptr);
    EXPECT_EQ(count, 0);
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::AudioOutput, [] {
        return std::vector<zegoavkit::DeviceEntry>{{"sink-a", "Speakers"}, {"sink-b", std::string(600, 'x')}};
    });
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::Video, [] {
        return std::vector<zegoavkit::DeviceEntry>{{"/dev/video0", "摄像头"}};
    });
    ZEGO::AV::DeviceInfo *speakers = kit.GetAudioDeviceList(ZEGO::AV::AudioDevice_Output, count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(speakers[0].szDeviceName, "Speakers");
    // The 600-character name comes back cut to 511 characters.
    EXPECT_EQ(std::strlen(speakers[1].szDeviceName), 511u);
    ZEGO::AV::DeviceInfo *cams = kit.GetVideoDeviceList(count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(cams[0].szDeviceId, "/dev/video0");
    EXPECT_STREQ(cams[0].szDeviceName, "摄像头");
    kit.FreeDeviceList(speakers);
    kit.FreeDeviceList(cams);
    // Freeing a null list must be accepted.
    kit.FreeDeviceList(nullptr);
    // Providers are process-wide. Setting an empty function removes them, so later tests start
    // without one, and the list below goes back to null with count 0.
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::AudioOutput, {});
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::Video, {});
    EXPECT_EQ(kit.GetVideoDeviceList(count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(LocalKit, TwoKitsOnOneHubShowTheTeachersPicturesInTheStudentsView)
{
    auto hub = std::make_shared<zegoavkit::StreamHub>();
    TestCallback teacherCb, studentCb;
    TestFactory factory;
    // Both kits use one hub, so the student's play finds the stream the teacher publishes.
    LocalKit teacher(hub), student(hub);
    teacher.SetCallback(&teacherCb);
    teacher.SetVideoCaptureFactory(&factory);
    student.SetCallback(&studentCb);

    QWidget view;
    view.resize(160, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kEventDeadlineMs));

    teacher.LoginChannel("1", "t", "42", 1);
    teacher.StartPublish("test", "release-42", nullptr, 0, 0, 0);
    ASSERT_TRUE(eventually([&] { return teacherCb.has("publish 0 release-42 3"); }));

    student.LoginChannel("2", "s", "42", 1);
    // The student's view is handed over as the widget's native window handle.
    student.SetView(reinterpret_cast<void *>(view.winId()), 0);
    student.PlayStream("release-42", 0);
    ASSERT_TRUE(eventually([&] { return studentCb.has("play 0 release-42"); }));

    // Red in I420 (BT.601): Y 81, U 90, V 240.
    auto centre = [&] { return view.grab().toImage().pixelColor(80, 60); };
    ASSERT_TRUE(eventually([&] {
        // A frame is pushed on every poll, so the view still gets a picture even if it appears
        // after some frames have already passed.
        factory.current()->deliver(64, 48, 81, 90, 240);
        return centre().red() > 200 && centre().green() < 60 && centre().blue() < 60;
    }));

    // While frames flow, both sides report their quality.
    ASSERT_TRUE(eventually(
        [&] {
            factory.current()->deliver(64, 48, 81, 90, 240);
            return teacherCb.has("publish quality release-42") && studentCb.has("play quality release-42");
        },
        LocalKit::QualityIntervalMs + kEventDeadlineMs));

    teacher.StopPublish(0);
    // Ending the teacher's publish ends the student's play with state 1.
    ASSERT_TRUE(eventually([&] { return studentCb.has("play 1 release-42"); }));
    // The surface is gone: the view shows its own background again.
    ASSERT_TRUE(eventually([&] { return centre().red() < 200 || centre().green() > 60; }));
}

TEST(LocalKit, DestroyingAKitWhoseReportWaitsOnTheGuiDoesNotHang)
{
    // A receiver on the GUI thread, reached by a blocking queued connection
    // from the kit's report.
    QObject receiver;
    std::atomic<bool> slotRan{false};
    std::atomic<bool> reporting{false};
    class Blocking : public TestCallback
    {
    public:
        Blocking(QObject *receiver, std::atomic<bool> *ran, std::atomic<bool> *reporting)
            : m_receiver(receiver), m_ran(ran), m_reporting(reporting) {}
        void OnLoginChannel(const char *, const char *, unsigned int) override
        {
            m_reporting->store(true);
            // Qt's copy and release of the functor, across threads, under
            // its own locks the thread sanitizer cannot see.
            QX_TSAN_IGNORE_BEGIN();
            // A blocking queued connection waits until the receiver's thread, which is the test
            // thread, runs the lambda. Because that thread only sleeps below, the kit's report
            // stays stuck here.
            QMetaObject::invokeMethod(m_receiver, [this] { m_ran->store(true); }, Qt::BlockingQueuedConnection);
            QX_TSAN_IGNORE_END();
        }
        QObject *m_receiver;
        std::atomic<bool> *m_ran;
        std::atomic<bool> *m_reporting;
    };
    Blocking cb(&receiver, &slotRan, &reporting);
    LogCapture log;
    {
        LocalKit kit(std::make_shared<zegoavkit::StreamHub>());
        kit.SetCallback(&cb);
        kit.LoginChannel("1", "t", "42", 1);
        kit.LoginChannel("1", "t", "42", 1); // queued behind the blocked one: dropped
        // The GUI thread is busy elsewhere (it runs no events here) while
        // the report, once under way, waits for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        // Sleeps in 5 ms steps until the report has begun or the deadline passes; no Qt events run
        // meanwhile.
        while (!reporting.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(reporting.load()) << "the login report never began";
        // Gives the report time to settle into its blocking wait before the kit is destroyed at
        // the closing brace.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The slot ran, so destroying the kit ran the queued call on this thread instead of hanging or
    // leaving the report blocked.
    EXPECT_TRUE(slotRan.load());
    // The kit's stop served the waiting report instead of giving up on its
    // thread (which it would log).
    EXPECT_FALSE(log.mentions(QStringLiteral("left to finish alone"))) << log.lines().join('\n').toStdString();
}
