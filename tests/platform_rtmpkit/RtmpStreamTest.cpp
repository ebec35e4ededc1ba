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

#include "RtmpCountingRelay.h"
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
template <typename F> bool waitUntil(F condition, int ms = kEventDeadlineMs)
{
    return eventually(condition, ms);
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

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
    ASSERT_TRUE(waitUntil([&] { return !address().empty(); }));
    std::printf("PUBLISHING %s\n", address().c_str());
    std::fflush(stdout);

    // The parent asks for the stop once the student has seen and heard;
    // an orphaned teacher still ends.
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(QStringLiteral("stop")) && t.elapsed() < 10 * kEventDeadlineMs)
        QTest::qWait(50);
    camera->stop();
    w->StopPublish(0);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return stopped;
    }));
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
    ASSERT_TRUE(waitUntil([&] { return w->IsMainPlaying(); }));
    // The teacher publishes already: the first play begins, with no failure
    // and no replay before it.
    EXPECT_FALSE(log.mentions(QStringLiteral("play failed"))) << "play begin came late: "
                                                             << log.lines().join(QLatin1Char('\n')).toStdString();
    std::printf("BEGUN %lld\n", static_cast<long long>(t.elapsed()));
    std::fflush(stdout);

    ASSERT_TRUE(waitUntil([&] { return showsFakeCamera(program.kit->picture(0)); }));
    const QImage picture = program.kit->picture(0);
    EXPECT_EQ(picture.size(), QSize(640, 480));
    say("SAW");

    ASSERT_TRUE(waitUntil([&] { return sound.audio.sinkBytes("").size() >= 44100 * 4 * 2; }));
    const double f = dominantFrequency(sound.audio.sinkBytes(""));
    EXPECT_NEAR(f, 440.0, 10.0);
    std::printf("HEARD %.0f\n", f);
    std::fflush(stdout);

    // The teacher stops: the play ends with its stop report.
    // The report reaches the wrapper on the kit's callback thread, a moment
    // after the play itself has ended.
    const QString stopped = QStringLiteral("streamid: release-%1 play stoped").arg(ClassId);
    ASSERT_TRUE(waitUntil([&] { return program.kit->playDelay(0) < 0; }));
    EXPECT_TRUE(waitUntil([&] { return log.mentions(stopped); }))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    say("ENDED");

    // Played again while nobody publishes, it fails and the wrapper's
    // replays take over until the teacher is back.
    ASSERT_TRUE(w->PlayLessonStream(std::to_string(ClassId).c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return !w->IsMainPlaying() && log.mentions(QStringLiteral("play failed")); }));
    say("WAITING");
    ASSERT_TRUE(waitUntil([&] { return w->IsMainPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return showsFakeCamera(program.kit->picture(0)); }));
    say("REPLAYED");
    w->SetAutoReplay(false);
    w->LogoutChannel();
}

// Reads a child's output until a line starting with the prefix arrives, or
// the child has ended without it. waits: how many of the child's own waits
// (each up to the event deadline) come before the line.
QByteArray waitForLine(QProcess &p, QByteArray &seen, const QByteArray &prefix, int waits = 1)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QList<QByteArray> lines = seen.split('\n');
        for (const QByteArray &l : lines)
            if (l.startsWith(prefix))
                return l;
        if (t.elapsed() > qint64(waits + 1) * kEventDeadlineMs)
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
    if (!p.waitForFinished(kEventDeadlineMs))
        p.kill();
    p.waitForFinished(kEventDeadlineMs);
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
    const QByteArray publishing = waitForLine(teacher, teacherOut, "PUBLISHING ");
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
        ASSERT_TRUE(probe.waitForFinished(kEventDeadlineMs));
        const QByteArray out = probe.readAllStandardOutput();
        EXPECT_TRUE(out.contains("codec_name=h264|width=640|height=480")) << out.constData();
        EXPECT_TRUE(out.contains("codec_name=aac")) << out.constData();
    }

    startChild(student, QStringLiteral("student"), server.url(), dir.filePath(QStringLiteral("student")));
    EXPECT_FALSE(waitForLine(student, studentOut, "HEARD", 3).isEmpty()) << finish(student, studentOut);

    QFile(dir.filePath(QStringLiteral("teacher/stop"))).open(QIODevice::WriteOnly);
    EXPECT_FALSE(waitForLine(teacher, teacherOut, "STOPPED").isEmpty()) << finish(teacher, teacherOut);
    const std::string teacherLog = finish(teacher, teacherOut);
    EXPECT_EQ(teacher.exitCode(), 0) << teacherLog;
    EXPECT_FALSE(waitForLine(student, studentOut, "WAITING", 3).isEmpty()) << finish(student, studentOut);

    startChild(teacher2, QStringLiteral("teacher"), server.url(), dir.filePath(QStringLiteral("teacher2")));
    EXPECT_FALSE(waitForLine(teacher2, teacher2Out, "PUBLISHING ").isEmpty()) << finish(teacher2, teacher2Out);
    EXPECT_FALSE(waitForLine(student, studentOut, "REPLAYED", 2).isEmpty()) << finish(student, studentOut);
    const std::string studentLog = finish(student, studentOut);
    EXPECT_EQ(student.exitCode(), 0) << studentLog;
    for (const QByteArray &line : studentOut.split('\n'))
        if (line.startsWith("BEGUN") || line.startsWith("HEARD"))
            std::printf("student: %s\n", line.constData());
    QFile(dir.filePath(QStringLiteral("teacher2/stop"))).open(QIODevice::WriteOnly);
    const std::string teacher2Log = finish(teacher2, teacher2Out);
    EXPECT_EQ(teacher2.exitCode(), 0) << teacher2Log;
}

TEST(RtmpKitServer, StopsEndPublishAndPlayWithTheirReports)
{
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The kits reach the server through relays that count what the publish
    // sends and what the play gets (see the reports' check below).
    RtmpCountingRelay sent(server.port(), RtmpCountingRelay::Leg::ClientToServer);
    RtmpCountingRelay got(server.port(), RtmpCountingRelay::Leg::ServerToClient);
    for (RtmpCountingRelay *relay : {&sent, &got}) {
        const QString relayWhy = relay->start();
        ASSERT_TRUE(relayWhy.isEmpty()) << relayWhy.toStdString();
    }
    ProgramSound sound;
    ReportLog publishLog, playLog;
    PushCaptureFactory frames;
    // Each quality report notes how many frames the test had fed by then.
    publishLog.setMark([&] { return frames.fed(); });
    playLog.setMark([&] { return frames.fed(); });
    RtmpKit publisher(sent.url().toStdString());
    RtmpKit player(got.url().toStdString());
    publisher.SetVideoCaptureFactory(&frames);
    publisher.SetCallback(&publishLog);
    player.SetCallback(&playLog);
    publisher.LoginChannel("1001", "t", "43", 1);
    player.LoginChannel("2002", "s", "43", 1);
    const auto publishStarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(publisher.StartPublish("test", "release-43", nullptr, 0, 0, 0));
    ASSERT_FALSE(publishLog.waitFor("publish 0").empty());
    // One publish at a time.
    ASSERT_TRUE(publisher.StartPublish("test", "release-44", nullptr, 0, 0, 0));
    EXPECT_EQ(publishLog.waitFor("publish 4"), "publish 4 release-44");
    // The view's window gets the played pictures laid over it.
    QWidget view;
    view.resize(320, 240);
    view.show();
    player.SetView(reinterpret_cast<void *>(view.winId()), 0);
    player.SetViewMode(1, 0);
    const auto playRequested = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.PlayStream("release-43", 0));
    ASSERT_EQ(playLog.waitFor("play "), "play 0 release-43");
    EXPECT_TRUE(waitUntil([&] { return view.findChild<zegoavkit::ViewSurface *>() != nullptr; }));

    // Quality reports carry what went out in their interval: a report's
    // pictures and kilobits a second, times the interval, are the pictures
    // and bytes of that interval. How many the machine manages to encode is
    // its own affair; the figures are checked against what the test fed,
    // what the other side got and what the relays counted on the way, and
    // are never zero while pictures flow.
    ASSERT_TRUE(waitUntil([&] { return !player.picture(0).isNull(); })) << "no picture played";
    // The kit takes a report's figures an interval after it made the
    // previous report: the second report from here on covers a whole
    // interval of flowing pictures.
    const std::vector<QualityReport> played = playLog.waitForQualities(false, 2, playLog.size());
    ASSERT_FALSE(played.empty()) << "no second play quality report";
    const std::vector<QualityReport> published = publishLog.waitForQualities(true, 2, publishLog.size());
    ASSERT_FALSE(published.empty()) << "no second publish quality report";

    const auto interval = std::chrono::milliseconds(RtmpKit::QualityIntervalMs);
    const double seconds = RtmpKit::QualityIntervalMs / 1000.0;
    auto pictures = [&](const QualityReport &q) { return q.fps * seconds; };
    auto bytes = [&](const QualityReport &q) { return q.kbps * 1000 / 8 * seconds; };
    // The most an interval's bytes can be: its pictures uncompressed (640 x
    // 480 I420) and its sound as PCM (44.1 kHz, two channels of 16 bits) for
    // as long as the interval can have lasted.
    constexpr double RawPicture = 640 * 480 * 3 / 2, RawSoundPerSecond = 44100 * 4;
    for (const std::vector<QualityReport> *reports : {&played, &published}) {
        const char *side = reports == &played ? "play" : "publish";
        double total = 0;
        for (size_t r = 0; r < reports->size(); ++r) {
            const QualityReport &q = (*reports)[r];
            const std::string what = std::string(side) + " report at line " + std::to_string(q.line) + ": "
                                     + std::to_string(q.fps) + " pictures/s, " + std::to_string(q.kbps) + " kbit/s";
            EXPECT_EQ(q.streamId, "release-43") << what;
            EXPECT_GE(q.fps, 0.0) << what;
            EXPECT_GE(q.kbps, 0.0) << what;
            // Every picture that went out is one the test fed, the black one
            // sent before the first came, or a repeat of the last, at most
            // one a second.
            total += pictures(q);
            const double since = std::chrono::duration<double>(q.at - publishStarted).count();
            EXPECT_LE(total, double(q.mark) + 1 + std::ceil(since) + 0.01)
                << what << "; " << total << " pictures in all, " << q.mark << " fed in " << since << " s";
            // Its interval began after the report before the last one came.
            const auto begun = r >= 2 ? (*reports)[r - 2].at : publishStarted;
            const double lasted = std::chrono::duration<double>(q.at - begun).count();
            EXPECT_LE(bytes(q), pictures(q) * RawPicture + lasted * RawSoundPerSecond) << what;
        }
        // A whole interval of flowing pictures: at least one went out, and
        // each has a byte at least.
        const QualityReport &last = reports->back();
        EXPECT_GE(pictures(last), 1.0 - 0.01) << side << ": no pictures while they flowed (" << last.fps << "/s)";
        EXPECT_GE(bytes(last), pictures(last)) << side << ": no bytes while pictures flowed (" << last.kbps
                                               << " kbit/s)";
    }

    // The player gets what the publisher sent while the play ran, through
    // the server: nothing more, but for the few bytes a picture gains
    // between the encoder's form and the stream's (a length for a start
    // code per slice) and the stream's set-up that the server hands each
    // new player. The publish reports counted: from the first that came
    // after the play was asked for, up to the first whose figures were
    // taken after the last play report came.
    double gotPictures = 0, gotBytes = 0, sentPictures = 0, sentBytes = 0;
    for (const QualityReport &q : played) {
        gotPictures += pictures(q);
        gotBytes += bytes(q);
    }
    for (size_t i = 0; i < published.size(); ++i) {
        if (published[i].at > playRequested) {
            sentPictures += pictures(published[i]);
            sentBytes += bytes(published[i]);
        }
        if (i > 0 && published[i - 1].at + interval >= played.back().at)
            break;
    }
    EXPECT_LE(gotPictures, sentPictures + 0.01);
    EXPECT_LE(gotBytes, sentBytes + 16 * gotPictures + 1024)
        << "played " << gotBytes << " bytes, published " << sentBytes;

    // The figures against a count of their own, from below as well as from
    // above: the relays read the RTMP chunk streams between the kits and
    // the server and note when each coded picture and each AAC frame went
    // through, with its payload less its FLV tag header. That is what the
    // kit counts: the encoder's packets its muxer gets (the publish), the
    // packets its demuxer gives (the play), and one picture a video
    // message, encoded or decoded; the stream's set-up (metadata, sequence
    // headers, which the server hands each new player again) is neither.
    //
    // A span of whole intervals: from the last report above, whose interval
    // ended with pictures flowing, to MinIntervals reports later, and on
    // while the relay has seen fewer than MinPictures pictures in it, so
    // that a picture more or less at either edge moves the sum by little
    // however few pictures a slow machine makes (it makes fewer, and must
    // still report what it made). MaxIntervals only bounds that wait: the
    // publisher sends a picture a second at least.
    // The kit reads its counters and delivers the report at once on its
    // callback thread, so a report's arrival (QualityReport::at) is when its
    // figures were taken, but for that delivery. What separates the two
    // counts at an edge is how late the relay sees a packet against the
    // kit's counter: the publisher counts a packet once its muxer has
    // written it, the relay once it has passed it on; the player counts it
    // when its demuxer gives it, after the relay passed it on. A lateness
    // that stays the same shifts both edges alike and cancels; only its
    // change between the edges counts, with the pictures and bytes of that
    // change (the sound, most of the bytes, flows evenly). Runs agree
    // within a picture and a packet, the sanitizer build sharing one core
    // with two busy loops included. A quarter either way is allowed: a
    // lateness would have to change by three seconds within a span of
    // twelve to use it up. A figure off by a factor (kilobytes for kilobits,
    // a third, half the pictures, three times too many) is far outside.
    constexpr size_t MinIntervals = 4, MaxIntervals = 20;
    constexpr uint64_t MinPictures = 40;
    constexpr double Low = 0.75, High = 1 / Low;
    auto againstRelay = [&](ReportLog &log, std::vector<QualityReport> reports, const RtmpCountingRelay &relay) {
        const size_t first = reports.size() - 1;
        const QualityReport start = reports[first];
        const char *side = start.publish ? "publish" : "play";
        size_t k = MinIntervals;
        RtmpCountingRelay::Tally counted;
        for (;; ++k) {
            reports = log.waitForQualities(start.publish, k, start.line + 1);
            ASSERT_FALSE(reports.empty()) << side << ": no report " << k << " intervals on";
            counted = RtmpCountingRelay::between(relay.at(start.at), relay.at(reports[first + k].at));
            if (counted.pictures >= MinPictures || k == MaxIntervals)
                break;
        }
        ASSERT_EQ(relay.broken(), "") << side << ": the relay lost its place in the chunk stream";
        double reportedPictures = 0, reportedBytes = 0;
        for (size_t r = first + 1; r <= first + k; ++r) {
            reportedPictures += pictures(reports[r]);
            reportedBytes += bytes(reports[r]);
        }
        const double countedPictures = double(counted.pictures), countedBytes = double(counted.mediaBytes());
        const double lasted = std::chrono::duration<double>(reports[first + k].at - start.at).count();
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s: %zu intervals (%.1f s): %.0f pictures reported, %.0f counted; %.0f bytes reported, %.0f "
                      "counted (%llu sound frames)",
                      side, k, lasted, reportedPictures, countedPictures, reportedBytes, countedBytes,
                      static_cast<unsigned long long>(counted.soundFrames));
        say(line);
        ASSERT_GT(counted.pictures, 0u) << line;
        EXPECT_GE(reportedPictures, Low * countedPictures) << line;
        EXPECT_LE(reportedPictures, High * countedPictures) << line;
        EXPECT_GE(reportedBytes, Low * countedBytes) << line;
        EXPECT_LE(reportedBytes, High * countedBytes) << line;
    };
    againstRelay(playLog, played, got);
    againstRelay(publishLog, published, sent);

    publisher.StopPublish(0);
    EXPECT_EQ(publishLog.waitFor("publish 1"), "publish 1 release-43");
    // 1 (ended), not a failure: the server closed the play when the
    // publisher left, before the play's read time-out could pass.
    EXPECT_EQ(playLog.waitFor("play 1"), "play 1 release-43");
    EXPECT_TRUE(player.picture(0).isNull());
    EXPECT_TRUE(waitUntil([&] { return view.findChild<zegoavkit::ViewSurface *>() == nullptr; }));

    // The same stream again at once.
    const size_t before = publishLog.size();
    ASSERT_TRUE(publisher.StartPublish("test", "release-43", nullptr, 0, 0, 0));
    EXPECT_FALSE(publishLog.waitFor("publish 0 release-43 rtmp", kEventDeadlineMs, before).empty());
    publisher.LogoutChannel();
    EXPECT_FALSE(publishLog.waitFor("logout 0").empty());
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
    // A publisher of this program would never send it: 4112 x 16 pictures,
    // for longer than the plays below can take.
    QProcess wrong;
    wrong.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-f"),
                         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:size=4112x16:rate=10"),
                         QStringLiteral("-t"), QString::number(2 * kEventDeadlineMs / 1000), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("5"),
                         QStringLiteral("-f"), QStringLiteral("flv"), server.url() + QStringLiteral("/release-big")});
    ASSERT_TRUE(wrong.waitForStarted(kEventDeadlineMs));
    ProgramSound sound;
    ReportLog log;
    RtmpKit kit(server.url().toStdString());
    kit.SetCallback(&log);
    kit.LoginChannel("2002", "s", "big", 1);
    std::string report;
    QElapsedTimer t;
    t.start();
    while (report.empty() && t.elapsed() < kEventDeadlineMs && wrong.state() == QProcess::Running) {
        // The publisher may not be there yet: play again after a failure.
        const size_t from = log.size();
        ASSERT_TRUE(kit.PlayStream("release-big", 0));
        const std::string r = log.waitFor("play ", kEventDeadlineMs, from);
        ASSERT_FALSE(r.empty()) << "a play with no report";
        if (r == "play 5 release-big" || r.rfind("play 0", 0) == 0)
            report = r == "play 5 release-big" ? r : log.waitFor("play 5", kEventDeadlineMs, from);
    }
    EXPECT_EQ(report, "play 5 release-big") << wrong.readAllStandardError().constData();
    EXPECT_TRUE(kit.picture(0).isNull());
    wrong.kill();
    wrong.waitForFinished(kEventDeadlineMs);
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
    ASSERT_FALSE(publishLog.waitFor("publish 0").empty());
    ASSERT_TRUE(player.PlayStream("release-45", 0));
    ASSERT_EQ(playLog.waitFor("play "), "play 0 release-45");

    // Loudness (RMS) of what the speaker got from byte from on (to byte to).
    auto loudness = [&](size_t from, size_t to = SIZE_MAX) {
        const std::vector<char> bytes = sound.audio.sinkBytes("");
        const auto *s = reinterpret_cast<const int16_t *>(bytes.data());
        double sum = 0;
        size_t n = 0;
        for (size_t i = from / 2; i < std::min(to, bytes.size()) / 2; ++i, ++n)
            sum += double(s[i]) * s[i];
        return n ? std::sqrt(sum / double(n)) : 0.0;
    };
    auto played = [&] { return sound.audio.sinkBytes("").size(); };
    // Whether the newest tenth of a second played, after byte after, is
    // louder than level (or quieter, for quiet).
    constexpr size_t Tenth = 44100 * 4 / 10;
    auto newest = [&](size_t after, bool quiet, double level) {
        const size_t end = played();
        if (end < after + Tenth)
            return false;
        const double l = loudness(end - Tenth, end);
        return quiet ? l < level : l > level;
    };
    ASSERT_TRUE(waitUntil([&] { return played() >= 44100 * 4; }));
    EXPECT_LT(loudness(0), 50.0); // silence while the microphone is off

    // What was on its way still plays silence; then the tone comes, and
    // stays.
    publisher.EnableMic(true);
    const size_t switched = played();
    ASSERT_TRUE(waitUntil([&] { return newest(switched, false, 1000.0); })) << "the tone never came";
    const size_t from = played();
    ASSERT_TRUE(waitUntil([&] { return played() >= from + 44100 * 4 * 2; }));
    EXPECT_GT(loudness(from), 1000.0);
    EXPECT_NEAR(dominantFrequency(sound.audio.sinkBytes("")), 440.0, 10.0);

    // The play volume scales what is played: once it has taken effect,
    // all that follows is silent.
    player.SetPlayVolume(0);
    const size_t turned = played();
    ASSERT_TRUE(waitUntil([&] { return newest(turned, true, 50.0); })) << "the volume never took effect";
    const size_t quiet = played();
    ASSERT_TRUE(waitUntil([&] { return played() >= quiet + 44100 * 4; }));
    EXPECT_LT(loudness(quiet), 50.0);
}
