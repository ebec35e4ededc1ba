/*
 * Checks CZegoSDKInterface::Init against the recording kit. The ZegoInit fixture installs a
 * credentials source with app id 4242 and a 32-character key, then installs a fresh kit. Init must
 * make the ten calls of FullSequence in order, on the caller's thread and with the expected
 * arguments, and must make them only once. A refused call stops the sequence at that point and
 * makes Init fail, except InitSDK, whose refusal Init still treats as success. Held device lists
 * are freed before each refetch and when the wrapper is destroyed. A Qt message handler records
 * every log line so the signing key can be searched for.
 */
#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

#include <thread>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "ZEGO-SDK/src/CaptureFactoryImpl.h"
#include "ZEGO-SDK/src/ZegoCredentials.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/QxTestEnv.h"

using zegoavkit::KitCall;
using zegoavkit::RecordingKit;
using Args = std::vector<std::string>;

namespace {

// Signing key given by the test credentials source; its text is searched for in the captured log
// lines below.
const std::string TestKey = "0123456789abcdef-test-sign-key!!";

class ZegoInit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(TestKey.size(), 32u);
        // Every Init in these tests gets app id 4242 and this key, which appear as the InitSDK
        // arguments below.
        ZegoCredentialsSource::setSource([] { return ZegoCredentials{4242u, TestKey}; });
        zegoavkit::installKit(kit);
    }
    void TearDown() override
    {
        // The wrapper goes first, while the recording kit is still installed, so the calls made
        // while it is destroyed still reach a kit.
        wrapper.reset();
        zegoavkit::installKit(nullptr);
        ZegoCredentialsSource::setSource({});
    }
    std::vector<std::string> names() const { return kit->callNames(); }

    // Built when the fixture is constructed, so each test starts with an empty call record.
    std::shared_ptr<RecordingKit> kit = std::make_shared<RecordingKit>();
    // Constructed with the fixture, before SetUp installs the kit; the kit calls checked below
    // begin with Init.
    std::unique_ptr<CZegoSDKInterface> wrapper = std::make_unique<CZegoSDKInterface>();
};

// The ten kit calls Init makes, in order. GetAudioDeviceList appears twice because the input list
// (argument 0) and the output list (argument 1) are fetched separately.
const std::vector<std::string> FullSequence = {
    "SetLogLevel", "SetCallback",     "SetVideoCaptureFactory", "SetUseTestEnv",      "InitSDK",
    "SetVideoBitrate", "SetVideoFPS", "GetAudioDeviceList",     "GetAudioDeviceList", "GetVideoDeviceList"};

QMutex g_logMutex;
QStringList g_log;
// Qt can log from any thread, so every line is appended under the mutex.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&g_logMutex);
    g_log << text;
}

} // namespace

TEST_F(ZegoInit, CallsTheKitInOrderWithItsArgumentsOnce)
{
    // One input device and two output devices, so the held output list has count 2 and its second
    // entry is "Speaker 1".
    kit->setAudioDevices(ZEGO::AV::AudioDevice_Input, {{"mic-0", "Microphone"}});
    kit->setAudioDevices(ZEGO::AV::AudioDevice_Output, {{"spk-0", "Speaker 0"}, {"spk-1", "Speaker 1"}});

    ASSERT_TRUE(wrapper->Init());
    EXPECT_TRUE(wrapper->IsInitialised());
    const std::vector<KitCall> calls = kit->calls();
    ASSERT_EQ(names(), FullSequence);
    // Arguments as the recording kit prints them: pointers through ptrText, the callback as the
    // wrapper's IZegoLiveCallback base, and the key followed by its length 32.
    const std::vector<Args> expected = {
        {"4", "./"},
        {RecordingKit::ptrText(static_cast<ZEGO::AV::IZegoLiveCallback *>(wrapper.get()))},
        {RecordingKit::ptrText(static_cast<AVE::VideoCaptureFactory *>(wrapper->captureFactory()))},
        {"false"},
        {"4242", TestKey, "32"},
        {"1024000"},
        {"25"},
        {"0"},
        {"1"},
        {}};
    // Each call was made on the thread that called Init, not on a kit thread.
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].args, expected[i]) << calls[i].name;
        EXPECT_EQ(calls[i].thread, std::this_thread::get_id()) << calls[i].name;
    }
    EXPECT_NE(wrapper->captureFactory(), nullptr);
    EXPECT_EQ(kit->callback(), wrapper.get());

    // The lists are held: counts as the kit gave them.
    int count = -1;
    // Index 1 selects the output list held since Init; no kit call is needed to return it.
    ZEGO::AV::DeviceInfo *speakers = wrapper->GetAudioDeviceList(1, count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(speakers[1].szDeviceName, "Speaker 1");

    kit->clearCalls();
    // A second Init returns true without a single kit call.
    EXPECT_TRUE(wrapper->Init());
    EXPECT_TRUE(names().empty());
}

// Each case refuses one named call on a fresh kit and wrapper and checks how far the sequence got.
// Refusing SetLogLevel stops after 1 call and SetCallback after 2. Refusing InitSDK still makes
// all 10 calls and Init returns true.
TEST_F(ZegoInit, RefusalStopsTheSequenceThereAndAFailingInitSdkStillSucceeds)
{
    struct Case {
        const char *refused;
        bool result;
        size_t callsMade;
    };
    const Case cases[] = {{"SetLogLevel", false, 1}, {"SetCallback", false, 2}, {"InitSDK", true, FullSequence.size()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused);
        kit = std::make_shared<RecordingKit>();
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        kit->setFail(c.refused, true);
        EXPECT_EQ(wrapper->Init(), c.result);
        EXPECT_EQ(wrapper->IsInitialised(), c.result);
        // The expected names are the first callsMade entries of FullSequence; for example,
        // {"SetLogLevel", "SetCallback"} when SetCallback is refused.
        const std::vector<std::string> expected(FullSequence.begin(), FullSequence.begin() + long(c.callsMade));
        EXPECT_EQ(names(), expected);
    }

    // After a refusal the next Init starts over.
    kit = std::make_shared<RecordingKit>();
    zegoavkit::installKit(kit);
    wrapper = std::make_unique<CZegoSDKInterface>();
    kit->setFail("SetCallback", true);
    // The refusal leaves the wrapper uninitialised, so the retry below must run the whole sequence
    // again from SetLogLevel.
    EXPECT_FALSE(wrapper->Init());
    kit->setFail("SetCallback", false);
    kit->clearCalls();
    EXPECT_TRUE(wrapper->Init());
    EXPECT_EQ(names(), FullSequence);
}

TEST_F(ZegoInit, RefetchingAListFreesTheHeldOneFirst)
{
    kit->setAudioDevices(ZEGO::AV::AudioDevice_Input, {{"mic-0", "Microphone"}});
    kit->setVideoDevices({{"cam-0", "Camera"}});
    ASSERT_TRUE(wrapper->Init());
    // Two lists are held after Init; in this test only the input audio list and the video list
    // were given devices.
    EXPECT_EQ(kit->liveLists(), 2);
    int count = -1;
    ZEGO::AV::DeviceInfo *first = wrapper->GetAudioDeviceList(0, count);

    kit->clearCalls();
    // With no input devices, the refetch returns null and a count of 0.
    kit->setAudioDevices(ZEGO::AV::AudioDevice_Input, {});
    count = -1;
    EXPECT_EQ(wrapper->GetAudioDeviceList(0, count), nullptr);
    EXPECT_EQ(count, 0);
    const auto calls = kit->calls();
    ASSERT_EQ(calls.size(), 2u);
    // The held input list is freed, by its own pointer, before the new fetch is made.
    EXPECT_EQ(calls[0].name, "FreeDeviceList");
    EXPECT_EQ(calls[0].args, Args{RecordingKit::ptrText(first)});
    EXPECT_EQ(calls[1].name, "GetAudioDeviceList");
    // Only the video list is still held.
    EXPECT_EQ(kit->liveLists(), 1);

    count = -1;
    // Refetching the video list still leaves one list held, so the earlier video list was given
    // back first.
    ZEGO::AV::DeviceInfo *cams = wrapper->GetVideoDeviceList(count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(cams[0].szDeviceId, "cam-0");
    EXPECT_EQ(kit->liveLists(), 1);

    wrapper.reset();
    // Destroying the wrapper gives back every list it still holds.
    EXPECT_EQ(kit->liveLists(), 0);
}

TEST_F(ZegoInit, NeverLogsTheSigningKey)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    qInstallMessageHandler(captureLog);
    // InitSDK fails while Init still succeeds, so the key is handed to the kit and the path after
    // a refusal is logged as well.
    kit->setFail("InitSDK", true);
    EXPECT_TRUE(wrapper->Init());
    // The wrapper is destroyed while the handler is still capturing, so any lines written during
    // its destruction are searched too.
    wrapper.reset();
    QxTestEnv::installConnectGuard();
    QMutexLocker lock(&g_logMutex);
    for (const QString &line : g_log)
        EXPECT_FALSE(line.contains(QString::fromStdString(TestKey))) << line.toStdString();
}

TEST(ZegoCredentials, DefaultsAreA32ByteKey)
{
    const ZegoCredentials c = ZegoCredentialsSource::current();
    // Without the fixture's source, the credentials still carry a key of the length that
    // SignKeyLength gives.
    EXPECT_EQ(c.signKey.size(), size_t(ZegoCredentialsSource::SignKeyLength));
}

TEST(ZegoInstance, IsOneProcessWideObject)
{
    // GetInstance returns the same pointer on each call; that object already has a capture factory
    // but is not initialised.
    CZegoSDKInterface *a = CZegoSDKInterface::GetInstance();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CZegoSDKInterface::GetInstance(), a);
    EXPECT_NE(a->captureFactory(), nullptr);
    EXPECT_FALSE(a->IsInitialised());
}
