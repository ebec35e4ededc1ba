/*
 * Tests PulseAudioBackend against the client library in two setups. In the first, PULSE_SERVER
 * points at a socket that does not exist or at a server that hangs up on every client; every call
 * must then fail quietly, the missing server is logged once, and connection attempts are limited
 * by a retry pause. In the second, the smoke fixture starts a private pulseaudio with a null sink
 * and a null source, or falls back to the machine's own server. It lists devices, plays a tone
 * through the sink and reads it back from the sink's monitor, and sets a source volume that is
 * read back and reported. Both fixtures restore PULSE_SERVER in TearDown, and the first counts log
 * lines through a Qt message handler.
 */
#include "platform/audio/PulseAudioBackend.h"

#include "support/QxTestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qxaudio;
using Clock = std::chrono::steady_clock;

namespace {
// Atomic because Qt calls the message handler on whichever thread logs.
std::atomic<int> g_noServerLines{0};

// While installed, it handles every Qt message but only counts those starting with the no-server
// prefix; all other messages are dropped.
void countLines(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (msg.startsWith(QStringLiteral("audio: no PulseAudio server")))
        ++g_noServerLines;
}

// After a failed connection the backend tries again only once this pause
// has passed.
constexpr auto kRetryPause = std::chrono::seconds(3);

// A sound server that takes each client and hangs up on it at once, counting
// the clients: to the client library, a server that refuses it.
class HangUpServer
{
public:
    // When the path does not fit sun_path, or socket, bind or listen fails, listening stays false
    // and no thread starts.
    explicit HangUpServer(const std::string &path) : m_path(path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The check is >= because the memcpy also copies the terminating NUL, which needs its own
        // byte.
        if (path.size() >= sizeof(addr.sun_path))
            return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0
            || ::listen(m_fd, 16) != 0)
            return;
        m_listening = true;
        // Accept loop: EINTR is retried, and each client is closed at once. The loop ends when
        // accept fails, or after a connection once m_stop is set, so the destructor's wake-up
        // connection is never counted.
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0 && errno == EINTR)
                    continue;
                if (client >= 0)
                    ::close(client);
                if (client < 0 || m_stop)
                    return;
                ++m_accepted;
            }
        });
    }
    // m_stop is set before the wake-up connect so the loop sees it on return from accept. The
    // thread is joined before the listening socket is closed so it never accepts on a closed
    // descriptor.
    ~HangUpServer()
    {
        if (m_thread.joinable()) {
            // A last client of its own wakes the loop to see the stop.
            m_stop = true;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
            const int wake = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(wake, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
            m_thread.join();
            ::close(wake);
        }
        // Closed only after the join, and also when the thread never started because bind or
        // listen failed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listening() const { return m_listening; }
    int accepted() const { return m_accepted.load(); }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_listening = false;
    // Written by the destructor's thread and read by the accept thread, hence atomic.
    std::atomic<bool> m_stop{false};
    // Counts only real clients, not the destructor's wake-up connection.
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

class PulseWithoutServer : public QxTempDirTest
{
protected:
    // Saves any existing PULSE_SERVER so TearDown can put it back exactly, even when it was unset.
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
        // Restores the original value, or removes the variable if there was none, so later tests
        // start from the same environment.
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
    // No socket at all, then a server that hangs up on every client, where
    // the attempts to connect can be counted.
    for (const bool hangUp : {false, true}) {
        // The second pass replaces the fixture's missing socket with the hang-up server's path;
        // TearDown restores the variable either way.
        SCOPED_TRACE(hangUp ? "a server that hangs up" : "no socket");
        std::unique_ptr<HangUpServer> server;
        if (hangUp) {
            const std::string sock = path(QStringLiteral("hang-up")).toStdString();
            server = std::make_unique<HangUpServer>(sock);
            ASSERT_TRUE(server->listening());
            setenv("PULSE_SERVER", ("unix:" + sock).c_str(), 1);
        }
        // Reset on each pass because each pass must log exactly one no-server line.
        g_noServerLines = 0;
        const auto t0 = Clock::now();
        {
            // Scoped so the backend is destroyed before `elapsed` is taken; the time its teardown
            // spends trying to connect counts too.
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
            // Registering a callback on a backend with no connection must neither fail nor log
            // another line.
            pulse.onVolumeChanged([](VolumeKind, const std::string &, float, bool) {});
        }
        const auto elapsed = Clock::now() - t0;
        // A whole run of failing calls produces only one no-server line.
        EXPECT_EQ(g_noServerLines.load(), 1);
        if (server) {
            // One attempt; the calls after a failure do not try again until
            // the pause has passed, however long the calls took.
            const int allowed = 1 + int(elapsed / kRetryPause);
            // At least one, because the hang-up server accepts every connect the library makes.
            EXPECT_GE(server->accepted(), 1);
            EXPECT_LE(server->accepted(), allowed);
        }
    }
}

// A private server with a null sink when `pulseaudio` is installed, else the
// machine's own server; with neither there is nothing to look at.
class PulseAudioSmoke : public QxTempDirTest
{
protected:
    // The variable is only unset when this fixture set it; startPrivateServer refuses to run when
    // one was already set, so a user's own value is never removed.
    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(kEventDeadlineMs);
        }
        if (m_setServer)
            unsetenv("PULSE_SERVER");
        QxTempDirTest::TearDown();
    }

    // True when a private server with the sink "qxnull" and the source
    // "qxmic" runs.
    bool startPrivateServer()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        // An already set PULSE_SERVER is left alone, and the test then uses that server instead.
        if (exe.isEmpty() || std::getenv("PULSE_SERVER"))
            return false;
        const QString sock = path(QStringLiteral("sock"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the server's home and runtime folders at the temporary folder, so it keeps its
        // files there.
        env.insert(QStringLiteral("HOME"), workDir());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), workDir());
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n skips the default configuration, so only the modules loaded here are present.
        // --daemonize=no keeps the server a child of the QProcess so kill reaches it, and
        // --exit-idle-time=-1 keeps it running with no clients. auth-anonymous lets the client
        // connect without a cookie.
        m_server.start(exe, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(sock),
                             QStringLiteral("-L"),
                             QStringLiteral("module-null-sink sink_name=qxnull sink_properties=device.description=QxNull"),
                             QStringLiteral("-L"),
                             QStringLiteral("module-null-source source_name=qxmic description=QxMic")});
        if (!m_server.waitForStarted(kEventDeadlineMs))
            return false;
        // Polls for the socket file in 50 ms steps until the deadline; waitForFinished is both the
        // pause and the check that the server died.
        const auto listening = Clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        while (!QFileInfo::exists(sock) && Clock::now() < listening)
            if (m_server.waitForFinished(50)) // a server that ended will not listen
                break;
        if (!QFileInfo::exists(sock))
            return false;
        // Set only once the socket exists, so a failed start leaves the environment untouched.
        setenv("PULSE_SERVER", ("unix:" + sock.toStdString()).c_str(), 1);
        m_setServer = true;
        return true;
    }

    QProcess m_server;
    bool m_setServer = false;
};

TEST_F(PulseAudioSmoke, ListsTheServersDevices)
{
    // The named sink is checked only on the private server; on the machine's own server the device
    // names are unknown.
    const bool own = startPrivateServer();
    PulseAudioBackend pulse;
    if (!pulse.connected()) {
        GTEST_SKIP() << "no PulseAudio server";
    }
    const auto sinks = pulse.sinks();
    ASSERT_FALSE(sinks.empty());
    if (own) {
        EXPECT_TRUE(std::find(sinks.begin(), sinks.end(), AudioDevice{"qxnull", "QxNull"}) != sinks.end());
    }
    for (const AudioDevice &d : pulse.sources())
        EXPECT_EQ(d.key.find(".monitor"), std::string::npos) << d.key; // monitors left out
    auto v = pulse.defaultSinkVolume();
    // The default sink's volume is reported as a scalar within 0 to 1.
    ASSERT_TRUE(v.has_value());
    EXPECT_GE(v->scalar, 0.0f);
    EXPECT_LE(v->scalar, 1.0f);
}

namespace {
// Largest absolute value among little-endian signed 16-bit samples; an odd trailing byte is
// ignored, and empty data gives 0.
int peakOf(const char *data, size_t bytes)
{
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes; i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint8_t(data[i]) | (uint8_t(data[i + 1]) << 8)))));
    return peak;
}
} // namespace

TEST_F(PulseAudioSmoke, AToneWrittenToTheSinkComesBackFromItsMonitor)
{
    // Only into a private null sink: a real speaker would play it.
    if (!startPrivateServer())
        GTEST_SKIP() << "no private PulseAudio server";
    PulseAudioBackend pulse;
    ASSERT_TRUE(pulse.connected());
    auto monitor = pulse.openMonitor();
    ASSERT_NE(monitor, nullptr);
    const MonitorFormat format = monitor->format();
    EXPECT_EQ(format.formatTag, MonitorFormat::TagPcm);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_GT(format.channels, 0);
    EXPECT_GT(format.samplesPerSec, 0u);
    // The sink's monitor as a capture source as well.
    auto capture = pulse.openCapture("qxnull.monitor");
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->start());
    auto out = pulse.openRender("qxnull");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(pulse.openRender("no-such-sink"), nullptr);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<char> chunk(RenderStream::ChunkBytes);
        double phase = 0;
        out->start();
        while (!stop) {
            // The 100 ms limit brings the loop back to check `stop` even when the sink never takes
            // more.
            if (!out->waitWritable(100))
                continue;
            // Each 4-byte frame gets the same sample on both channels, low byte first.
            for (size_t i = 0; i + 3 < chunk.size(); i += 4) {
                const int16_t s = int16_t(std::lround(8000.0 * std::sin(phase)));
                // Steps a 440 Hz sine at 44100 samples per second; the phase carries over between
                // chunks so the tone has no jumps.
                phase += 2.0 * M_PI * 440.0 / 44100.0;
                for (int c = 0; c < 2; ++c) {
                    chunk[i + 2 * c] = char(s & 0xFF);
                    chunk[i + 2 * c + 1] = char((s >> 8) & 0xFF);
                }
            }
            EXPECT_EQ(out->write(chunk.data(), int(chunk.size())), int(chunk.size()));
        }
        // Stopped on the writer thread, which also started the stream.
        out->stop();
    });

    int monitorPeak = 0;
    int capturePeak = 0;
    std::vector<char> buf(4096);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
    // Runs until both peaks reach 4000, half the written amplitude of 8000, or until the deadline.
    while (Clock::now() < deadline && (monitorPeak < 4000 || capturePeak < 4000)) {
        const MonitorPacket p = monitor->readPacket(50);
        ASSERT_NE(p.result, MonitorPacket::Failed);
        // Silent packets carry no samples to measure; timeouts just go round again.
        if (p.result == MonitorPacket::Data && !p.silent) {
            // A data packet's size is its frame count times the format's bytes per frame.
            EXPECT_EQ(p.data.size(), size_t(p.frames) * format.blockAlign());
            monitorPeak = std::max(monitorPeak, peakOf(p.data.data(), p.data.size()));
        }
        const int n = capture->read(buf.data(), 4096, 50);
        ASSERT_GE(n, 0);
        // Capture reads return whole 4-byte frames only.
        EXPECT_EQ(n % 4, 0);
        capturePeak = std::max(capturePeak, peakOf(buf.data(), size_t(n)));
    }
    stop = true;
    writer.join();
    EXPECT_GE(monitorPeak, 4000);
    // Allows a little over the written amplitude of 8000.
    EXPECT_LE(monitorPeak, 8200);
    EXPECT_GE(capturePeak, 4000);
    capture->stop();
    EXPECT_EQ(capture->read(buf.data(), 4096, 30), 0); // stopped: nothing more
}

TEST_F(PulseAudioSmoke, ASourceVolumeSetIsReadBackAndReported)
{
    if (!startPrivateServer())
        GTEST_SKIP() << "no private PulseAudio server";
    PulseAudioBackend pulse;
    ASSERT_TRUE(pulse.connected());
    const auto sources = pulse.sources();
    // Only the null source "qxmic" is listed: the null sink's monitor source is excluded.
    ASSERT_EQ(sources.size(), 1u) << "the sink's monitor is left out";
    EXPECT_EQ(sources[0].key, "qxmic");

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::string, float>> reports;
    std::thread::id where;
    // Sink reports are ignored. Every source report is stored under the mutex, and the waiting
    // test thread is woken.
    pulse.onVolumeChanged([&](VolumeKind kind, const std::string &key, float scalar, bool) {
        if (kind != VolumeKind::Source)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        reports.emplace_back(key, scalar);
        where = std::this_thread::get_id();
        cv.notify_all();
    });
    ASSERT_TRUE(pulse.setSourceVolume("qxmic", 0.25f));
    auto v = pulse.sourceVolume("qxmic");
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR(v->scalar, 0.25f, 0.001f);
    EXPECT_FALSE(pulse.setSourceVolume("no-such-source", 0.5f));
    EXPECT_FALSE(pulse.sourceVolume("no-such-source").has_value());

    std::unique_lock<std::mutex> lock(mutex);
    // Other reports may come first, so the wait is for any report of "qxmic" within 0.001 of 0.25.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kEventDeadlineMs), [&] {
        return std::any_of(reports.begin(), reports.end(),
                           [](const auto &r) { return r.first == "qxmic" && std::fabs(r.second - 0.25f) < 0.001f; });
    }));
    EXPECT_NE(where, std::this_thread::get_id());
    // Unlocked before the callback is cleared, because a report still arriving takes the same
    // mutex.
    lock.unlock();
    pulse.onVolumeChanged({});
}
