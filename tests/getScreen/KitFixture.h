#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/QxTestEnv.h"

// A recording kit behind a wrapper that is the process-wide one, with the
// kit's capture device started: what the pumps deliver lands in
// kit->captureClient().
class KitFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        CZegoSDKInterface::InstallInstance(wrapper.get());
        ASSERT_TRUE(wrapper->Init());
        wrapper->SetUser(QStringLiteral("1001"), QStringLiteral("老师"));
        kit->startCapture();
        settle();
    }
    void TearDown() override
    {
        kit->stopCapture();
        settle();
        CZegoSDKInterface::InstallInstance(nullptr);
        wrapper.reset();
        zegoavkit::installKit(nullptr);
    }
    void settle() { ASSERT_TRUE(eventually([&] { return kit->idle(); })); }
    // Logs in as the teacher and lets the kit report a running publish.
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
    void stopPublish()
    {
        wrapper->StopPublish(0);
        ASSERT_FALSE(wrapper->IsPublishing());
    }
    int delivered() const { return kit->captureClient().frameCount(); }

    std::shared_ptr<zegoavkit::RecordingKit> kit = std::make_shared<zegoavkit::RecordingKit>();
    std::unique_ptr<CZegoSDKInterface> wrapper;
};
