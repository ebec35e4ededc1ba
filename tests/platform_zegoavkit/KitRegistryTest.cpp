/*
 * Checks that ZEGO::AV's free functions reach whichever kit is installed. KitScope installs a
 * RecordingKit for its lifetime and installs null when it ends, after which currentKit() is a
 * LocalKit again. Through the free functions, the tests read the RecordingKit's record of each
 * call (name, arguments as strings, calling thread), its fail switches and its device lists.
 * LocalKit is tested directly for its defaults and its key rule.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/LocalKit.h"
#include "platform/zegoavkit/ZegoAV.h"
#include "platform/zegoavkit/fake/RecordingKit.h"

using zegoavkit::RecordingKit;

namespace {

struct KitScope {
    std::shared_ptr<RecordingKit> kit = std::make_shared<RecordingKit>();
    KitScope() { zegoavkit::installKit(kit); }
    ~KitScope() { zegoavkit::installKit(nullptr); }
};

} // namespace

TEST(KitRegistry, FunctionsReachTheInstalledKitAndNullRestoresTheLocalKit)
{
    std::shared_ptr<zegoavkit::Kit> before = zegoavkit::currentKit();
    ASSERT_TRUE(before);
    EXPECT_TRUE(dynamic_cast<zegoavkit::LocalKit *>(before.get()));
    {
        KitScope scope;
        EXPECT_EQ(zegoavkit::currentKit(), scope.kit);
        ZEGO::AV::SetLogLevel(4, "./");
        ZEGO::AV::LoginChannel("7", "名字", "42", 1);
        ZEGO::AV::StartPublish("test", "release-42", nullptr, 0, 0, 0);
        const auto calls = scope.kit->calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].name, "SetLogLevel");
        EXPECT_EQ(calls[0].args, (std::vector<std::string>{"4", "./"}));
        EXPECT_EQ(calls[1].args, (std::vector<std::string>{"7", "名字", "42", "1"}));
        // A null pointer argument is recorded as "<null>", and numbers as their decimal text.
        EXPECT_EQ(calls[2].args, (std::vector<std::string>{"test", "release-42", "<null>", "0", "0", "0"}));
        // The call is recorded on the calling thread, so the record's thread is the test's own.
        EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(dynamic_cast<zegoavkit::LocalKit *>(zegoavkit::currentKit().get()));
}

TEST(RecordingKit, FailSwitchesListsAndThreads)
{
    KitScope scope;
    scope.kit->setFail("InitSDK", true);
    const unsigned char key[32] = {};
    EXPECT_FALSE(ZEGO::AV::InitSDK(1, key, 32));
    scope.kit->setFail("InitSDK", false);
    EXPECT_TRUE(ZEGO::AV::InitSDK(1, key, 32));

    // The second name is built with an explicit length of two, so its bytes reach the list
    // unchanged, as the STREQ below checks.
    scope.kit->setAudioDevices(ZEGO::AV::AudioDevice_Output, {{"id-a", "Speaker A"}, {"id-b", std::string("\xff\xfe", 2)}});
    int count = -1;
    ZEGO::AV::DeviceInfo *speakers = ZEGO::AV::GetAudioDeviceList(ZEGO::AV::AudioDevice_Output, count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(speakers[0].szDeviceName, "Speaker A");
    EXPECT_STREQ(speakers[1].szDeviceId, "id-b");
    EXPECT_STREQ(speakers[1].szDeviceName, "\xff\xfe");
    count = -1;
    // An empty list comes back as nullptr with count set to 0 and is not counted as live, so
    // liveLists() is 1 for the one list still out.
    EXPECT_EQ(ZEGO::AV::GetAudioDeviceList(ZEGO::AV::AudioDevice_Input, count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(scope.kit->liveLists(), 1);
    ZEGO::AV::FreeDeviceList(speakers);
    // Freeing nullptr is accepted and leaves the count alone; only freeing the speakers list
    // brings it to 0.
    ZEGO::AV::FreeDeviceList(nullptr);
    EXPECT_EQ(scope.kit->liveLists(), 0);

    std::thread other([] { ZEGO::AV::EnableMic(true); });
    // The id is read before join, because a joined thread's get_id() is the empty id.
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_EQ(scope.kit->calls().back().name, "EnableMic");
    EXPECT_EQ(scope.kit->calls().back().thread, otherId);
}

TEST(LocalKit, AcceptsSettingsGivesEmptyListsAndWantsA32ByteKey)
{
    zegoavkit::LocalKit kit;
    EXPECT_TRUE(kit.SetLogLevel(4, "./"));
    EXPECT_TRUE(kit.SetCallback(nullptr));
    EXPECT_TRUE(kit.SetUseTestEnv(false));
    EXPECT_TRUE(kit.SetVideoBitrate(1024000));
    EXPECT_TRUE(kit.SetVideoFPS(25));
    const unsigned char key[32] = {1};
    EXPECT_TRUE(kit.InitSDK(1, key, 32));
    // The key must be non-null and exactly 32 bytes long, so 31 bytes fails.
    EXPECT_FALSE(kit.InitSDK(1, key, 31));
    EXPECT_FALSE(kit.InitSDK(1, nullptr, 32));
    int count = -1;
    EXPECT_EQ(kit.GetAudioDeviceList(ZEGO::AV::AudioDevice_Input, count), nullptr);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(kit.GetVideoDeviceList(count), nullptr);
    EXPECT_EQ(count, 0);
    kit.FreeDeviceList(nullptr);
}
