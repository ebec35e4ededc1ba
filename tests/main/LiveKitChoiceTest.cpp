/*
 * Checks that chooseLiveKit installs an RtmpKit only when the config carries a stream URL. With
 * the defaults it returns false and no RtmpKit is current; with an rtmp URL it returns true and
 * the installed kit holds that URL.
 */
#include <gtest/gtest.h>

#include <memory>

#include "InformationHanding/ServiceConfig.h"
#include "Startup.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/RtmpKit.h"

TEST(LiveKitChoice, AStreamServerInInternetIniSelectsTheNetworkKit)
{
    ServiceConfig config = ServiceConfig::defaults();
    // Emptying the kit first means a kit left behind by another test cannot pass the RtmpKit cast
    // below.
    zegoavkit::installKit(nullptr);
    EXPECT_FALSE(chooseLiveKit(config));
    EXPECT_FALSE(std::dynamic_pointer_cast<zegoavkit::RtmpKit>(zegoavkit::currentKit()));

    config.streamUrl = QStringLiteral("rtmp://127.0.0.1:1935/live");
    EXPECT_TRUE(chooseLiveKit(config));
    const auto kit = std::dynamic_pointer_cast<zegoavkit::RtmpKit>(zegoavkit::currentKit());
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->serverUrl(), "rtmp://127.0.0.1:1935/live");
    // Cleared so the RtmpKit does not stay current for later tests in the process.
    zegoavkit::installKit(nullptr);
}
