/*
 * Checks the kit's refusals and time limits that need no stream of its own: stream id and server
 * address rules, the publisher's frame checks, and how long connects and plays of nothing may
 * wait. The kits report through a ReportLog whose lines the tests wait for, such as "login 0 42".
 * QTcpServer stands in for a server that only takes connections, and FakeSound gives the kits a
 * tone microphone and one speaker.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "RtmpTestServer.h"
#include "RtmpTestSupport.h"
#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/zegoavkit/RtmpAddress.h"
#include "platform/zegoavkit/RtmpKit.h"
#include "platform/zegoavkit/RtmpPlayer.h"
#include "platform/zegoavkit/RtmpPublisher.h"
#include "platform/zegoavkit/RtmpWorker.h"
#include "support/QxTestEnv.h"

using zegoavkit::RtmpKit;

namespace {

// The sound devices of these tests: a microphone playing a 440 Hz tone and
// one speaker.
class FakeSound
{
public:
    // Installs the fake backend as the global audio instance; declared before the kit in each
    // test, it is destroyed after it, so the instance is cleared only once the kit is gone.
    FakeSound()
    {
        audio.setSources({{"mic", "Mic"}});
        audio.setSinks({{"spk", "Speaker"}});
        audio.setGenerator(qxaudio::FakeAudioBackend::Generator::Tone);
        qxaudio::AudioBackend::setInstance(&audio);
    }
    ~FakeSound() { qxaudio::AudioBackend::setInstance(nullptr); }
    qxaudio::FakeAudioBackend audio;
};

// A server that only counts who connects.
class CountingServer
{
public:
    // Port 0 lets the system pick a free loopback port, which url() then reads back.
    CountingServer() { server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server.serverPort()); }
    // Blocks up to ms; true only if a client connected in that time, so it proves both that nobody
    // came (false after 500 ms) and that a good id did come.
    bool connected(int ms)
    {
        return server.waitForNewConnection(ms);
    }
    QTcpServer server;
};

// A failed login expectation marks the test failed but the kit is still returned, so the caller
// goes on with it.
std::unique_ptr<RtmpKit> loggedInKit(const QString &url, ReportLog &log)
{
    auto kit = std::make_unique<RtmpKit>(url.toStdString());
    kit->SetCallback(&log);
    kit->LoginChannel("1001", "teacher", "42", 1);
    EXPECT_EQ(log.waitFor("login "), "login 0 42");
    return kit;
}

} // namespace

TEST(RtmpAddress, StreamIdsAreCheckedBeforeTheyGoIntoAUrl)
{
    // 64 characters is the longest id accepted; the case after it, 65, is refused.
    const std::string longest(64, 'a');
    const struct {
        std::string id;
        bool ok;
    } cases[] = {
        {"release-1000000001", true},
        {"release-onwheat-42", true},
        {"A_z-0", true},
        {longest, true},
        {longest + "a", false},
        {"", false},
        {"../other/x", false},
        {"release-1/../../admin", false},
        {"x?token=1", false},
        {"x#y", false},
        {"a b", false},
        {"live/x", false},
        {"%2e%2e", false},
        {"a\nb", false},
        {"流", false},
        {"x:1935", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zegoavkit::isValidStreamId(c.id), c.ok) << c.id;
}

TEST(RtmpAddress, ServerAddressesAreNormalisedOrRefused)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"rtmp://127.0.0.1:1935/live", "rtmp://127.0.0.1:1935/live"},
        {"rtmp://127.0.0.1:1935/live/", "rtmp://127.0.0.1:1935/live"},
        {"rtmp://stream.example.org/live", "rtmp://stream.example.org/live"},
        {"rtmp://host:0/live", ""},
        {"rtmp://host:65536/live", ""},
        {"rtmp://host:12a/live", ""},
        {"rtmp://host/live/extra", ""},
        {"rtmp://host/", ""},
        {"rtmp:///live", ""},
        {"rtmp://user@host/live", ""},
        {"http://host/live", ""},
        {"rtmp://host/live?x=1", ""},
        {"", ""},
    };
    // Only a trailing slash is dropped; a bad port, an extra path segment, user info, a query,
    // another scheme or an empty input all give an empty string.
    for (const auto &c : cases)
        EXPECT_EQ(zegoavkit::normalizedStreamUrl(c.in), c.out) << c.in;
}

TEST(RtmpKit, BadStreamIdsAreRefusedBeforeAnyConnection)
{
    FakeSound sound;
    CountingServer server;
    ReportLog log;
    std::unique_ptr<RtmpKit> kit = loggedInKit(server.url(), log);
    // The last id is 65 characters long, one over the limit.
    const char *bad[] = {"", "../live2/x", "release-1?x=1", "a/b", "release 1", "x#frag",
                         "0123456789012345678901234567890123456789012345678901234567890123x"};
    for (const char *id : bad) {
        EXPECT_FALSE(kit->StartPublish("test", id, nullptr, 0, 0, 0)) << id;
        EXPECT_FALSE(kit->PlayStream(id, 0)) << id;
    }
    EXPECT_FALSE(kit->StartPublish("test", nullptr, nullptr, 0, 0, 0));
    EXPECT_FALSE(kit->PlayStream(nullptr, 0));
    // Half a second with no connection shows no refused request reached the server, and the log
    // holding only the login line shows a refusal makes no report.
    EXPECT_FALSE(server.connected(500));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"login 0 42"});

    // The same server is reached by a good id.
    EXPECT_TRUE(kit->PlayStream("release-42", 0));
    EXPECT_TRUE(server.connected(kEventDeadlineMs));
    kit->StopPlayStream("release-42");
}

TEST(RtmpKit, AnInvalidServerAddressRefusesEverything)
{
    ReportLog log;
    // The address has a path segment after live, so the kit keeps an empty server url and refuses
    // both requests.
    RtmpKit kit("rtmp://host/live/../admin");
    kit.SetCallback(&log);
    kit.LoginChannel("1", "u", "42", 1);
    EXPECT_FALSE(kit.StartPublish("test", "release-42", nullptr, 0, 0, 0));
    EXPECT_FALSE(kit.PlayStream("release-42", 0));
    EXPECT_TRUE(kit.serverUrl().empty());
}

TEST(RtmpKit, NetworkWaitsAreBounded)
{
    FakeSound sound;
    // Takes the connection and never answers.
    QTcpServer silent;
    // The listening socket takes the connection, but nothing ever reads or writes it.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ReportLog log;
    std::unique_ptr<RtmpKit> kit = loggedInKit(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(silent.serverPort()), log);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(kit->StartPublish("test", "release-42", nullptr, 0, 0, 0));
    ASSERT_TRUE(kit->PlayStream("release-42", 0));
    // Both give up once the connect time-out has passed, not before.
    const std::string publish = log.waitFor("publish ", zegoavkit::ConnectTimeoutMs + kEventDeadlineMs);
    EXPECT_EQ(publish, "publish 7 release-42");
    // A server that never answers has nothing to play either.
    const std::string play = log.waitFor("play ", zegoavkit::ConnectTimeoutMs + kEventDeadlineMs);
    EXPECT_EQ(play, "play 6 release-42");
    // At least the connect time-out less half a second has passed, so neither gave up early.
    EXPECT_GE(t.elapsed(), zegoavkit::ConnectTimeoutMs - 500);

    // Nobody listens: the refusal fails the publish at once, without
    // waiting out the connect time-out.
    const quint16 port = silent.serverPort();
    // With the port closed, connects are refused at once instead of hanging.
    silent.close();
    ReportLog log2;
    std::unique_ptr<RtmpKit> kit2 = loggedInKit(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port), log2);
    t.restart();
    ASSERT_TRUE(kit2->StartPublish("test", "release-42", nullptr, 0, 0, 0));
    EXPECT_EQ(log2.waitFor("publish "), "publish 7 release-42");
    EXPECT_LT(t.elapsed(), zegoavkit::ConnectTimeoutMs) << "the refused connection waited out the time-out";
}

TEST(RtmpKit, PublisherRefusesMalformedAndOversizedFrames)
{
    // Port 1 is never reached here; deliverFrame is called directly and judges only the frame.
    zegoavkit::RtmpPublisher publisher({"rtmp://127.0.0.1:1/live/x"}, nullptr, {});
    std::vector<char> frame(640 * 480 * 3 / 2);
    auto format = [](int w, int h, int s0, int s1, int pixel) {
        AVE::VideoCaptureFormat f;
        f.width = w;
        f.height = h;
        f.strides[0] = s0;
        f.strides[1] = f.strides[2] = s1;
        f.pixel_format = pixel;
        return f;
    };
    const struct {
        AVE::VideoCaptureFormat f;
        int length;
        bool ok;
    } cases[] = {
        {format(640, 480, 640, 320, 1), int(frame.size()), true},
        {format(641, 3, 641, 320, 1), 641 * 3 + 320 * 2 * 2, true},
        {format(640, 480, 640, 320, 1), int(frame.size()) - 1, false},
        {format(640, 480, 640, 320, 0), int(frame.size()), false},
        {format(4097, 2, 4097, 2048, 1), int(frame.size()), false},
        {format(2, 4097, 2, 1, 1), int(frame.size()), false},
        {format(640, 480, 600, 320, 1), int(frame.size()), false},
        {format(0, 480, 640, 320, 1), int(frame.size()), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(publisher.deliverFrame(frame.data(), c.length, c.f), c.ok) << c.f.width << "x" << c.f.height;
    // A null frame pointer is refused whatever its length.
    EXPECT_FALSE(publisher.deliverFrame(nullptr, 100, format(8, 8, 8, 4, 1)));
}

TEST(RtmpKit, NothingPublishedFailsWithinTheWaitAndRequestsBeforeLoginFail)
{
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    FakeSound sound;
    ReportLog log;
    RtmpKit kit(server.url().toStdString());
    kit.SetCallback(&log);
    // Before login both requests still return true, yet each reports 9 at once.
    EXPECT_TRUE(kit.PlayStream("release-7", 0));
    EXPECT_TRUE(kit.StartPublish("test", "release-7", nullptr, 0, 0, 0));
    EXPECT_EQ(log.waitFor("play "), "play 9 release-7");
    EXPECT_EQ(log.waitFor("publish "), "publish 9 release-7");

    kit.LoginChannel("1", "u", "7", 1);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(kit.PlayStream("release-nobody", 0));
    // After login, a play of a stream nobody publishes reports 6 only once NoStreamWaitMs has
    // passed; the collected lines explain a failure.
    const std::string failed = log.waitFor("play 6", zegoavkit::RtmpPlayer::NoStreamWaitMs + kEventDeadlineMs);
    std::string all;
    for (const std::string &l : log.lines())
        all += l + "\n";
    EXPECT_EQ(failed, "play 6 release-nobody") << all;
    // 200 ms of slack on the lower bound; the wait must not end early.
    EXPECT_GE(t.elapsed(), zegoavkit::RtmpPlayer::NoStreamWaitMs - 200);
}
