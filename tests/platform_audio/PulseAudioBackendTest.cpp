#include "platform/audio/PulseAudioBackend.h"

#include "support/QxTestEnv.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

using namespace qxaudio;
using Clock = std::chrono::steady_clock;

namespace {
std::atomic<int> g_noServerLines{0};

void countLines(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (msg.startsWith(QStringLiteral("audio: no PulseAudio server")))
        ++g_noServerLines;
}

class PulseWithoutServer : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        const char *old = std::getenv("PULSE_SERVER");
        m_hadServer = old != nullptr;
        if (old)
            m_oldServer = old;
        // A socket that does not exist: what a machine without a sound
        // server looks like to the client library.
        setenv("PULSE_SERVER", ("unix:" + workDir().toStdString() + "/no-such-socket").c_str(), 1);
        g_noServerLines = 0;
        qInstallMessageHandler(countLines);
    }
    void TearDown() override
    {
        QxTestEnv::installConnectGuard();
        if (m_hadServer)
            setenv("PULSE_SERVER", m_oldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        QxTempDirTest::TearDown();
    }

private:
    bool m_hadServer = false;
    std::string m_oldServer;
};
} // namespace

TEST_F(PulseWithoutServer, ListsNothingFailsOpensAndLogsOnce)
{
    const auto t0 = Clock::now();
    {
        PulseAudioBackend pulse;
        EXPECT_TRUE(pulse.sources().empty());
        EXPECT_TRUE(pulse.sinks().empty());
        EXPECT_EQ(pulse.openCapture(""), nullptr);
        EXPECT_EQ(pulse.openRender(""), nullptr);
        EXPECT_EQ(pulse.openMonitor(), nullptr);
        EXPECT_FALSE(pulse.sourceVolume("").has_value());
        EXPECT_FALSE(pulse.setSourceVolume("", 0.5f));
        EXPECT_FALSE(pulse.defaultSinkVolume().has_value());
        EXPECT_FALSE(pulse.connected());
        pulse.onVolumeChanged([](VolumeKind, const std::string &, float, bool) {});
    }
    // Every call is bounded; without a server they all return at once.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 3000);
    EXPECT_EQ(g_noServerLines.load(), 1);
}

// With a sound server on this machine the lists come from it; without one
// the test has nothing to look at.
TEST(PulseAudioSmoke, ListsTheServersDevices)
{
    PulseAudioBackend pulse;
    if (!pulse.connected())
        GTEST_SKIP() << "no PulseAudio server";
    const auto sinks = pulse.sinks();
    ASSERT_FALSE(sinks.empty());
    for (const AudioDevice &d : pulse.sources())
        EXPECT_EQ(d.key.find(".monitor"), std::string::npos) << d.key; // monitors left out
    auto v = pulse.defaultSinkVolume();
    ASSERT_TRUE(v.has_value());
    EXPECT_GE(v->scalar, 0.0f);
    EXPECT_LE(v->scalar, 1.0f);
}
