#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"

// The test program's one fake sound backend, installed on the first call.
// The sound engines are process-wide and keep streams of the backend, so
// every test shares this one and resets it instead of making its own.
inline qxaudio::FakeAudioBackend &testAudioBackend()
{
    static qxaudio::FakeAudioBackend *fake = [] {
        auto *f = new qxaudio::FakeAudioBackend;
        qxaudio::AudioBackend::setInstance(f);
        return f;
    }();
    return *fake;
}

// A fresh fake backend state and a recording kit. setMicrophones and
// setSpeakers give both the same devices, as start-up arranges for the
// program; tests that need them to differ set the kit's lists themselves.
class AudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = &testAudioBackend();
        fake->reset();
        kit = std::make_shared<zegoavkit::RecordingKit>();
        zegoavkit::installKit(kit);
    }
    void TearDown() override { zegoavkit::installKit(nullptr); }

    void setMicrophones(const std::vector<qxaudio::AudioDevice> &devices)
    {
        fake->setSources(devices);
        kit->setAudioDevices(ZEGO::AV::AudioDevice_Input, kitList(devices));
    }
    void setSpeakers(const std::vector<qxaudio::AudioDevice> &devices)
    {
        fake->setSinks(devices);
        kit->setAudioDevices(ZEGO::AV::AudioDevice_Output, kitList(devices));
    }
    static std::vector<zegoavkit::RecordingKit::Device> kitList(const std::vector<qxaudio::AudioDevice> &devices)
    {
        std::vector<zegoavkit::RecordingKit::Device> list;
        for (const qxaudio::AudioDevice &d : devices)
            list.emplace_back(d.key, d.description);
        return list;
    }

    qxaudio::FakeAudioBackend *fake = nullptr;
    std::shared_ptr<zegoavkit::RecordingKit> kit;
};
