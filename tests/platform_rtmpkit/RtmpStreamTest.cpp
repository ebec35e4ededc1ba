#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RtmpTestServer.h"
#include "RtmpTestSupport.h"
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "ZEGO-SDK/src/VideoCaptureImageDevice.h"
#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/camera/fake/FakeCameraBackend.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/RtmpKit.h"
#include "platform/zegoavkit/RtmpPlayer.h"
#include "platform/zegoavkit/RtmpWorker.h"
#include "platform/zegoavkit/ViewSurface.h"
#include "support/LogCapture.h"
#include "support/QxTestEnv.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

using zegoavkit::RtmpKit;

namespace {

constexpr const char *RoleVariable = "QX_RTMP_CHILD_ROLE";
constexpr const char *UrlVariable = "QX_RTMP_CHILD_URL";
constexpr int ClassId = 1000000001;

// Fake camera frames (bottom-up BGR24) as the frame pump hands them on:
// upright planar I420.
class I420Converter
{
public:
    ~I420Converter() { sws_freeContext(m_sws); }
    const std::vector<unsigned char> &convert(const qxcamera::CameraFrame &f)
    {
        const int w = f.width, h = f.height;
        m_out.assign(size_t(w) * h + 2 * size_t(w / 2) * ((h + 1) / 2) + 64, 0);
        m_sws = sws_getCachedContext(m_sws, w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
        const uint8_t *src[4] = {f.data + size_t(f.stride) * (h - 1), nullptr, nullptr, nullptr};
        const int srcStride[4] = {-f.stride, 0, 0, 0};
        uint8_t *dst[4] = {m_out.data(), m_out.data() + size_t(w) * h,
                           m_out.data() + size_t(w) * h + size_t(w / 2) * ((h + 1) / 2), nullptr};
        const int dstStride[4] = {w, w / 2, w / 2, 0};
        sws_scale(m_sws, src, srcStride, 0, h, dst, dstStride);
        m_out.resize(m_out.size() - 64);
        return m_out;
    }

private:
    SwsContext *m_sws = nullptr;
    std::vector<unsigned char> m_out;
};

// The strongest frequency (Hz) of the left channel of 44.1 kHz stereo s16.
double dominantFrequency(const std::vector<char> &bytes)
{
    const auto *s = reinterpret_cast<const int16_t *>(bytes.data());
    const size_t frames = bytes.size() / 4;
    const size_t n = std::min<size_t>(frames, 16384);
    if (n < 4096)
        return 0;
    const size_t first = frames - n;
    double best = 0, bestF = 0;
    for (double f = 50; f <= 4000; f += 1) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * f / 44100.0;
        for (size_t i = 0; i < n; i += 1) {
            const double v = s[(first + i) * 2];
            re += v * std::cos(w * double(i));
            im += v * std::sin(w * double(i));
        }
        const double m = re * re + im * im;
        if (m > best) {
            best = m;
            bestF = f;
        }
    }
    return bestF;
}

bool near(QRgb got, const unsigned char bgr[3], int tolerance)
{
    return std::abs(qRed(got) - bgr[2]) <= tolerance && std::abs(qGreen(got) - bgr[1]) <= tolerance
           && std::abs(qBlue(got) - bgr[0]) <= tolerance;
}

// The fake camera's picture at three places: marker, upper half, lower half.
bool showsFakeCamera(const QImage &picture)
{
    if (picture.isNull())
        return false;
    const int w = picture.width(), h = picture.height();
    const QPoint points[] = {{w / 16, h / 4}, {w * 3 / 4, h / 4}, {w * 3 / 4, h * 3 / 4}, {w / 16, h * 3 / 4}};
    for (const QPoint &p : points) {
        unsigned char bgr[3];
        qxcamera::FakeCameraBackend::expectedPixel(w, h, p.x(), p.y(), bgr);
        if (!near(picture.pixel(p), bgr, 48))
            return false;
    }
    return true;
}

// Waits while GUI events flow; gtest sees the outcome.
template <typename F> bool waitUntil(F condition, int ms)
{
    return eventually(condition, ms);
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The sound devices of a program: a microphone playing a 440 Hz tone and
// one speaker that keeps what it is given.
struct ProgramSound {
    ProgramSound()
    {
        audio.setSources({{"mic", "Mic"}});
        audio.setSinks({{"spk", "Speaker"}});
        audio.setGenerator(qxaudio::FakeAudioBackend::Generator::Tone);
        qxaudio::AudioBackend::setInstance(&audio);
    }
    ~ProgramSound() { qxaudio::AudioBackend::setInstance(nullptr); }
    qxaudio::FakeAudioBackend audio;
};

// One program's wrapper over the network kit, as start-up makes it.
struct ProgramKit {
    explicit ProgramKit(const QString &url, const QString &userId)
        : kit(std::make_shared<RtmpKit>(url.toStdString()))
    {
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        wrapper->SetRelay(&relay);
        EXPECT_TRUE(wrapper->Init());
        wrapper->SetUser(userId, QStringLiteral("user"));
    }
    ~ProgramKit()
    {
        wrapper->Shutdown();
        wrapper.reset();
        kit.reset();
        zegoavkit::installKit(nullptr);
    }
    std::shared_ptr<RtmpKit> kit;
    CZegoSDKCallBackSignal relay;
    std::unique_ptr<CZegoSDKInterface> wrapper;
};

// The teacher's program: publishes the fake camera and the tone until a
// file named "stop" appears in its working directory.
void runTeacher(const QString &url)
{
    ProgramSound sound;
    ProgramKit program(url, QStringLiteral("1001"));
    std::mutex mutex;
    std::string rtmp;
    bool stopped = false;
    QObject::connect(&program.relay, &CZegoSDKCallBackSignal::signal_TeacherSendStreamUrl, &program.relay,
                     [&](std::string r, std::string, std::string) {
                         std::lock_guard<std::mutex> lock(mutex);
                         rtmp = r;
                     },
                     Qt::DirectConnection);
    QObject::connect(&program.relay, &CZegoSDKCallBackSignal::signal_ZegoStopPublishStatus, &program.relay,
                     [&](std::string, std::string) {
                         std::lock_guard<std::mutex> lock(mutex);
                         stopped = true;
                     },
                     Qt::DirectConnection);

    qxcamera::FakeCameraBackend cameras;
    cameras.setCameraNames({{"cam0", "Camera"}});
    cameras.setFrameRate(15);
    std::unique_ptr<qxcamera::CameraDevice> camera = cameras.open("cam0");
    ASSERT_TRUE(camera);
    I420Converter converter;
    ASSERT_TRUE(camera->start([&](const qxcamera::CameraFrame &f) {
        const std::vector<unsigned char> &i420 = converter.convert(f);
        VideoCaptureImageDevice::DeliverToCurrent(i420.data(), int(i420.size()), f.width, f.height);
    }));

    CZegoSDKInterface *w = program.wrapper.get();
    w->SetChannel(ClassId);
    w->SetRole(1);
    w->SetVideoEncodeResolution(640, 480);
    ASSERT_TRUE(w->LoginChannel(std::to_string(ClassId).c_str(), 1));
    auto address = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return rtmp;
    };
    ASSERT_TRUE(waitUntil([&] { return !address().empty(); }, 15000));
    std::printf("PUBLISHING %s\n", address().c_str());
    std::fflush(stdout);

    QElapsedTimer t;
    t.start();
    while (!QFile::exists(QStringLiteral("stop")) && t.elapsed() < 120000)
        QTest::qWait(50);
    camera->stop();
    w->StopPublish(0);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return stopped;
        },
        5000));
    w->LogoutChannel();
    say("STOPPED");
}

// The student's program: the wrapper plays the class's main stream; the
// picture and the tone are checked, then the publisher's stop and a replay
// once it is back.
void runStudent(const QString &url)
{
    ProgramSound sound;
    LogCapture log;
    ProgramKit program(url, QStringLiteral("2002"));
    CZegoSDKInterface *w = program.wrapper.get();
    w->SetChannel(ClassId);
    w->SetRole(0);
    w->SetPlayVolume(100);
    w->SetAutoReplay(true);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(w->LoginChannel(std::to_string(ClassId).c_str(), 1));
    ASSERT_TRUE(waitUntil([&] { return w->IsMainPlaying(); }, 5000));
    EXPECT_LE(t.elapsed(), 3000) << "play begin came late";
    std::printf("BEGUN %lld\n", static_cast<long long>(t.elapsed()));
    std::fflush(stdout);

    ASSERT_TRUE(waitUntil([&] { return showsFakeCamera(program.kit->picture(0)); }, 8000));
    const QImage picture = program.kit->picture(0);
    EXPECT_EQ(picture.size(), QSize(640, 480));
    say("SAW");

    ASSERT_TRUE(waitUntil([&] { return sound.audio.sinkBytes("").size() >= 44100 * 4 * 2; }, 15000));
    const double f = dominantFrequency(sound.audio.sinkBytes(""));
    EXPECT_NEAR(f, 440.0, 10.0);
    std::printf("HEARD %.0f\n", f);
    std::fflush(stdout);

    // The teacher stops: the play ends with its stop report.
    // The report reaches the wrapper on the kit's callback thread, a moment
    // after the play itself has ended.
    const QString stopped = QStringLiteral("streamid: release-%1 play stoped").arg(ClassId);
    ASSERT_TRUE(waitUntil([&] { return program.kit->playDelay(0) < 0; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return log.mentions(stopped); }, 5000))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    say("ENDED");

    // Played again while nobody publishes, it fails and the wrapper's
    // replays take over until the teacher is back.
    ASSERT_TRUE(w->PlayLessonStream(std::to_string(ClassId).c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return !w->IsMainPlaying() && log.mentions(QStringLiteral("play failed")); }, 15000));
    say("WAITING");
    ASSERT_TRUE(waitUntil([&] { return w->IsMainPlaying(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return showsFakeCamera(program.kit->picture(0)); }, 8000));
    say("REPLAYED");
    w->SetAutoReplay(false);
    w->LogoutChannel();
}

// Reads a child's output until a line starting with the prefix arrives.
QByteArray waitForLine(QProcess &p, QByteArray &seen, const QByteArray &prefix, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QList<QByteArray> lines = seen.split('\n');
        for (const QByteArray &l : lines)
            if (l.startsWith(prefix))
                return l;
        if (t.elapsed() > ms)
            return QByteArray();
        if (p.state() == QProcess::NotRunning && !p.bytesAvailable()) {
            seen += p.readAll();
            if (!seen.contains(prefix))
                return QByteArray();
        }
        p.waitForReadyRead(100);
        seen += p.readAllStandardOutput();
    }
}

void startChild(QProcess &p, const QString &role, const QString &url, const QString &dir)
{
    QDir().mkpath(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RoleVariable), role);
    env.insert(QString::fromLatin1(UrlVariable), url);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=RtmpKitTwoPrograms.TeacherPublishesStudentSeesAndHears")});
}

std::string finish(QProcess &p, QByteArray &seen)
{
    if (!p.waitForFinished(20000))
        p.kill();
    p.waitForFinished(3000);
    seen += p.readAllStandardOutput();
    return (seen + p.readAllStandardError()).toStdString();
}

} // namespace

TEST(RtmpKitTwoPrograms, TeacherPublishesStudentSeesAndHears)
{
    const QString role = qEnvironmentVariable(RoleVariable);
    const QString url = qEnvironmentVariable(UrlVariable);
    if (role == QLatin1String("teacher"))
        return runTeacher(url);
    if (role == QLatin1String("student"))
        return runStudent(url);

    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    QProcess teacher, student, teacher2;
    QByteArray teacherOut, studentOut, teacher2Out;
    startChild(teacher, QStringLiteral("teacher"), server.url(), dir.filePath(QStringLiteral("teacher")));
    const QByteArray publishing = waitForLine(teacher, teacherOut, "PUBLISHING ", 20000);
    ASSERT_FALSE(publishing.isEmpty()) << finish(teacher, teacherOut);
    const QString rtmp = QString::fromUtf8(publishing.mid(11)).trimmed();
    EXPECT_EQ(rtmp, server.url() + QStringLiteral("/release-%1").arg(ClassId));

    // An outside client plays the reported address.
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) {
        ADD_FAILURE() << "ffprobe is missing (scripts/setup.sh installs ffmpeg)";
    } else {
        QProcess probe;
        probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rw_timeout"),
                              QStringLiteral("10000000"), QStringLiteral("-show_entries"),
                              QStringLiteral("stream=codec_name,width,height,sample_rate"), QStringLiteral("-of"),
                              QStringLiteral("compact"), rtmp});
        ASSERT_TRUE(probe.waitForFinished(20000));
        const QByteArray out = probe.readAllStandardOutput();
        EXPECT_TRUE(out.contains("codec_name=h264|width=640|height=480")) << out.constData();
        EXPECT_TRUE(out.contains("codec_name=aac")) << out.constData();
    }

    startChild(student, QStringLiteral("student"), server.url(), dir.filePath(QStringLiteral("student")));
    EXPECT_FALSE(waitForLine(student, studentOut, "HEARD", 40000).isEmpty()) << finish(student, studentOut);

    QFile(dir.filePath(QStringLiteral("teacher/stop"))).open(QIODevice::WriteOnly);
    EXPECT_FALSE(waitForLine(teacher, teacherOut, "STOPPED", 15000).isEmpty()) << finish(teacher, teacherOut);
    const std::string teacherLog = finish(teacher, teacherOut);
    EXPECT_EQ(teacher.exitCode(), 0) << teacherLog;
    EXPECT_FALSE(waitForLine(student, studentOut, "WAITING", 45000).isEmpty()) << finish(student, studentOut);

    startChild(teacher2, QStringLiteral("teacher"), server.url(), dir.filePath(QStringLiteral("teacher2")));
    EXPECT_FALSE(waitForLine(teacher2, teacher2Out, "PUBLISHING ", 20000).isEmpty()) << finish(teacher2, teacher2Out);
    EXPECT_FALSE(waitForLine(student, studentOut, "REPLAYED", 75000).isEmpty()) << finish(student, studentOut);
    const std::string studentLog = finish(student, studentOut);
    EXPECT_EQ(student.exitCode(), 0) << studentLog;
    for (const QByteArray &line : studentOut.split('\n'))
        if (line.startsWith("BEGUN") || line.startsWith("HEARD"))
            std::printf("student: %s\n", line.constData());
    QFile(dir.filePath(QStringLiteral("teacher2/stop"))).open(QIODevice::WriteOnly);
    const std::string teacher2Log = finish(teacher2, teacher2Out);
    EXPECT_EQ(teacher2.exitCode(), 0) << teacher2Log;
}

TEST(RtmpKitServer, KillingTheServerFailsBothSidesWithinTheBounds)
{
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramSound sound;
    ReportLog publishLog, playLog;
    auto publisher = std::make_unique<RtmpKit>(server.url().toStdString());
    auto player = std::make_unique<RtmpKit>(server.url().toStdString());
    publisher->SetCallback(&publishLog);
    player->SetCallback(&playLog);
    publisher->LoginChannel("1001", "t", "42", 1);
    player->LoginChannel("2002", "s", "42", 1);
    ASSERT_TRUE(publisher->StartPublish("test", "release-42", nullptr, 0, 0, 0));
    ASSERT_EQ(publishLog.waitFor("publish ", 10000), "publish 0 release-42 " + server.url().toStdString() + "/release-42");
    ASSERT_TRUE(player->PlayStream("release-42", 0));
    ASSERT_EQ(playLog.waitFor("play ", 10000), "play 0 release-42");

    QElapsedTimer t;
    t.start();
    server.kill();
    const std::string published = publishLog.waitFor("publish 7", zegoavkit::ReadTimeoutMs + 3000);
    EXPECT_EQ(published, "publish 7 release-42");
    const std::string played = playLog.waitFor("play 7", zegoavkit::ReadTimeoutMs + 3000);
    EXPECT_EQ(played, "play 7 release-42");
    EXPECT_LT(t.elapsed(), zegoavkit::ReadTimeoutMs + 3000);

    // Nothing hangs on the way out.
    t.restart();
    publisher.reset();
    player.reset();
    EXPECT_LT(t.elapsed(), 2000);
}

TEST(RtmpKitServer, StopsEndPublishAndPlayWithTheirReports)
{
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramSound sound;
    ReportLog publishLog, playLog;
    PushCaptureFactory frames;
    RtmpKit publisher(server.url().toStdString());
    RtmpKit player(server.url().toStdString());
    publisher.SetVideoCaptureFactory(&frames);
    publisher.SetCallback(&publishLog);
    player.SetCallback(&playLog);
    publisher.LoginChannel("1001", "t", "43", 1);
    player.LoginChannel("2002", "s", "43", 1);
    ASSERT_TRUE(publisher.StartPublish("test", "release-43", nullptr, 0, 0, 0));
    ASSERT_FALSE(publishLog.waitFor("publish 0", 10000).empty());
    // One publish at a time.
    ASSERT_TRUE(publisher.StartPublish("test", "release-44", nullptr, 0, 0, 0));
    EXPECT_EQ(publishLog.waitFor("publish 4", 2000), "publish 4 release-44");
    // The view's window gets the played pictures laid over it.
    QWidget view;
    view.resize(320, 240);
    view.show();
    player.SetView(reinterpret_cast<void *>(view.winId()), 0);
    player.SetViewMode(1, 0);
    ASSERT_TRUE(player.PlayStream("release-43", 0));
    ASSERT_EQ(playLog.waitFor("play ", 10000), "play 0 release-43");
    EXPECT_TRUE(waitUntil([&] { return view.findChild<zegoavkit::ViewSurface *>() != nullptr; }, 3000));
    // Quality reports carry real figures (15 pictures a second and the
    // tone); the first play report may cover less than its interval.
    ASSERT_FALSE(playLog.waitFor("playquality", 5000).empty());
    const std::string played = playLog.waitFor("playquality", 5000, playLog.size());
    const std::string published = publishLog.waitFor("publishquality", 5000);
    for (const std::string &quality : {played, published}) {
        const QStringList parts = QString::fromStdString(quality).split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 5) << quality;
        EXPECT_GE(parts[3].toInt(), 10) << quality; // frames per second
        EXPECT_GT(parts[4].toInt(), 60) << quality; // kilobits per second
    }
    QElapsedTimer t;
    t.start();
    publisher.StopPublish(0);
    EXPECT_EQ(publishLog.waitFor("publish 1", 4000), "publish 1 release-43");
    EXPECT_EQ(playLog.waitFor("play 1", 8000), "play 1 release-43");
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_TRUE(player.picture(0).isNull());
    EXPECT_TRUE(waitUntil([&] { return view.findChild<zegoavkit::ViewSurface *>() == nullptr; }, 3000));

    // The same stream again at once.
    const size_t before = publishLog.size();
    ASSERT_TRUE(publisher.StartPublish("test", "release-43", nullptr, 0, 0, 0));
    EXPECT_FALSE(publishLog.waitFor("publish 0 release-43 rtmp", 10000, before).empty());
    publisher.LogoutChannel();
    EXPECT_FALSE(publishLog.waitFor("logout 0", 4000).empty());
}

TEST(RtmpKitServer, AStreamWithOversizedPicturesEndsItsPlayWithAFailure)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is missing (scripts/setup.sh installs it)";
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // A publisher of this program would never send it: 4112 x 16 pictures.
    QProcess wrong;
    wrong.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-f"),
                         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:size=4112x16:rate=10"),
                         QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("5"),
                         QStringLiteral("-f"), QStringLiteral("flv"), server.url() + QStringLiteral("/release-big")});
    ASSERT_TRUE(wrong.waitForStarted(5000));
    ProgramSound sound;
    ReportLog log;
    RtmpKit kit(server.url().toStdString());
    kit.SetCallback(&log);
    kit.LoginChannel("2002", "s", "big", 1);
    std::string report;
    for (int attempt = 0; attempt < 3 && report.empty(); ++attempt) {
        // The publisher may not be there yet: play again after a failure.
        const size_t from = log.size();
        ASSERT_TRUE(kit.PlayStream("release-big", 0));
        const std::string r = log.waitFor("play ", 12000, from);
        if (r == "play 5 release-big" || r.rfind("play 0", 0) == 0)
            report = r == "play 5 release-big" ? r : log.waitFor("play 5", 12000, from);
    }
    EXPECT_EQ(report, "play 5 release-big");
    EXPECT_TRUE(kit.picture(0).isNull());
    wrong.kill();
    wrong.waitForFinished(3000);
}

TEST(RtmpKitServer, TheMicrophoneSwitchTakesEffectOnARunningPublish)
{
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramSound sound;
    ReportLog publishLog, playLog;
    RtmpKit publisher(server.url().toStdString());
    RtmpKit player(server.url().toStdString());
    publisher.SetCallback(&publishLog);
    player.SetCallback(&playLog);
    publisher.EnableMic(false);
    publisher.LoginChannel("1001", "t", "45", 1);
    player.LoginChannel("2002", "s", "45", 1);
    ASSERT_TRUE(publisher.StartPublish("test", "release-45", nullptr, 0, 0, 0));
    ASSERT_FALSE(publishLog.waitFor("publish 0", 10000).empty());
    ASSERT_TRUE(player.PlayStream("release-45", 0));
    ASSERT_EQ(playLog.waitFor("play ", 10000), "play 0 release-45");

    auto loudness = [&](size_t from) {
        const std::vector<char> bytes = sound.audio.sinkBytes("");
        const auto *s = reinterpret_cast<const int16_t *>(bytes.data());
        double sum = 0;
        size_t n = 0;
        for (size_t i = from / 2; i < bytes.size() / 2; ++i, ++n)
            sum += double(s[i]) * s[i];
        return n ? std::sqrt(sum / double(n)) : 0.0;
    };
    ASSERT_TRUE(waitUntil([&] { return sound.audio.sinkBytes("").size() >= 44100 * 4; }, 8000));
    EXPECT_LT(loudness(0), 50.0); // silence while the microphone is off

    publisher.EnableMic(true);
    QTest::qWait(1000); // what was on its way still plays
    const size_t from = sound.audio.sinkBytes("").size();
    ASSERT_TRUE(waitUntil([&] { return sound.audio.sinkBytes("").size() >= from + 44100 * 4 * 2; }, 8000));
    EXPECT_GT(loudness(from), 1000.0);
    EXPECT_NEAR(dominantFrequency(sound.audio.sinkBytes("")), 440.0, 10.0);

    // The play volume scales what is played.
    player.SetPlayVolume(0);
    QTest::qWait(1000);
    const size_t quiet = sound.audio.sinkBytes("").size();
    ASSERT_TRUE(waitUntil([&] { return sound.audio.sinkBytes("").size() >= quiet + 44100 * 4; }, 8000));
    EXPECT_LT(loudness(quiet), 50.0);
}
