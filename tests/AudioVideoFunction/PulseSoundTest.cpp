#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cstdlib>

#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/GetSystemAudio.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/QxTestEnv.h"

namespace {

// The body runs in a child process of its own: the sound engines are
// process-wide, and the rest of this program runs them on the in-memory
// backend.
const char *const ChildVariable = "QX_PULSE_SOUND_CHILD";

void speakerTestReadBackFromTheMonitor()
{
    auto kit = std::make_shared<zegoavkit::RecordingKit>();
    zegoavkit::installKit(kit);
    kit->setAudioDevices(ZEGO::AV::AudioDevice_Output, {{"qxnull", "QxNull"}});
    ASSERT_TRUE(QFile::copy(builtProgram(QStringLiteral("src/test.mp3")), QStringLiteral("test.mp3")));

    std::atomic<int> loud{0};
    GetSystemAudio *loopback = GetSystemAudio::Instance();
    loopback->setChunkTap([&](const char *data, int length) {
        const auto *s = reinterpret_cast<const int16_t *>(data);
        for (int i = 0; i < length / 2; ++i) {
            if (std::abs(s[i]) > 1000) {
                ++loud;
                break;
            }
        }
    });
    ASSERT_TRUE(loopback->start());
    AudioFunction *engine = AudioFunction::Instance();
    ASSERT_TRUE(engine->speakerTestStart(0));
    // The two-second tone is about 86 chunks; wait for most of them.
    QDeadlineTimer deadline(kEventDeadlineMs);
    while (loud.load() < 60 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    engine->speakerTestStop();
    EXPECT_TRUE(loopback->captureStop());
    loopback->setChunkTap(nullptr);
    EXPECT_GE(loud.load(), 60);
    zegoavkit::installKit(nullptr);
}

class PulseSound : public QxTempDirTest
{
};

} // namespace

// The speaker test plays "test.mp3" into a private PulseAudio server's null
// sink, and the system-sound capture reads the tone back from its monitor.
// Skipped where `pulseaudio` is not installed.
TEST_F(PulseSound, SpeakerTestReadBackByTheLoopback)
{
    if (!qEnvironmentVariableIsEmpty(ChildVariable)) {
        speakerTestReadBackFromTheMonitor();
        return;
    }
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (exe.isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    const QString sock = path(QStringLiteral("sock"));
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), workDir());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), workDir());
    server.setProcessEnvironment(env);
    server.start(exe, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("-L"),
                       QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(sock),
                       QStringLiteral("-L"),
                       QStringLiteral("module-null-sink sink_name=qxnull sink_properties=device.description=QxNull")});
    if (!server.waitForStarted(kEventDeadlineMs))
        GTEST_SKIP() << "pulseaudio does not start";
    const QDeadlineTimer listening(kEventDeadlineMs);
    while (!QFileInfo::exists(sock) && !listening.hasExpired())
        if (server.waitForFinished(50)) // a server that ended will not listen
            break;
    if (!QFileInfo::exists(sock)) {
        server.kill();
        server.waitForFinished(kEventDeadlineMs);
        GTEST_SKIP() << "pulseaudio does not listen";
    }
    const ChildResult child = runChild(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=PulseSound.SpeakerTestReadBackByTheLoopback")}, workDir(),
        {{QString::fromLatin1(ChildVariable), QStringLiteral("1")},
         {QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + sock}},
        // Beyond the child's own wait, so that a child that waited in vain
        // says what it missed.
        2 * kEventDeadlineMs);
    server.kill();
    server.waitForFinished(kEventDeadlineMs);
    EXPECT_TRUE(child.started && !child.timedOut && !child.crashed);
    EXPECT_EQ(child.exitCode, 0) << child.out.constData() << child.err.constData();
}
