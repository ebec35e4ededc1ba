// A stream server that goes away while a publish and a play run: both end
// with a failure, never as a stream that ended.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "RtmpCountingRelay.h"
#include "RtmpTestServer.h"
#include "RtmpTestSupport.h"
#include "platform/zegoavkit/RtmpKit.h"
#include "platform/zegoavkit/RtmpWorker.h"
#include "support/EventDeadline.h"
#include "support/LogCapture.h"

using zegoavkit::RtmpKit;

namespace {

// A publisher and a player of one stream, each a kit of its own.
struct LiveStream {
    ReportLog publishLog, playLog;
    std::unique_ptr<RtmpKit> publisher, player;
};

// The publisher publishes release-<channel> at its server and the player
// plays it from its own; returns once the play has begun.
void publishAndPlay(LiveStream &live, const QString &publishServer, const QString &playServer,
                    const std::string &channel)
{
    const std::string id = "release-" + channel;
    live.publisher = std::make_unique<RtmpKit>(publishServer.toStdString());
    live.player = std::make_unique<RtmpKit>(playServer.toStdString());
    live.publisher->SetCallback(&live.publishLog);
    live.player->SetCallback(&live.playLog);
    live.publisher->LoginChannel("1001", "t", channel.c_str(), 1);
    live.player->LoginChannel("2002", "s", channel.c_str(), 1);
    ASSERT_TRUE(live.publisher->StartPublish("test", id.c_str(), nullptr, 0, 0, 0));
    ASSERT_EQ(live.publishLog.waitFor("publish "), "publish 0 " + id + " " + publishServer.toStdString() + "/" + id);
    ASSERT_TRUE(live.player->PlayStream(id.c_str(), 0));
    ASSERT_EQ(live.playLog.waitFor("play "), "play 0 " + id);
}

} // namespace

TEST(RtmpKitServer, KillingTheServerFailsBothSidesWithinTheBounds)
{
    QTemporaryDir dir;
    RtmpTestServer server;
    const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramSound sound;
    LiveStream live;
    ASSERT_NO_FATAL_FAILURE(publishAndPlay(live, server.url(), server.url(), "42"));
    ReportLog &publishLog = live.publishLog, &playLog = live.playLog;

    // Every network wait of the stream threads gives up after the read
    // time-out at the latest, so both failures come however the server
    // went.
    server.kill();
    const std::string published = publishLog.waitFor("publish 7", zegoavkit::ReadTimeoutMs + kEventDeadlineMs);
    EXPECT_EQ(published, "publish 7 release-42");
    const std::string played = playLog.waitFor("play 7", zegoavkit::ReadTimeoutMs + kEventDeadlineMs);
    EXPECT_EQ(played, "play 7 release-42");

    // Nothing hangs on the way out: the stream threads have ended, so no
    // join runs out its bound (a thread left behind is logged).
    LogCapture log;
    QElapsedTimer t;
    t.start();
    live.publisher.reset();
    live.player.reset();
    const qint64 destroyed = t.elapsed();
    EXPECT_FALSE(log.mentions(QStringLiteral("left to finish alone")))
        << destroyed << " ms: " << log.lines().join(QLatin1Char('\n')).toStdString();
}

// A play the server closes has ended when the server is still there to
// answer, and failed when it went. A server killed is not gone at once: its
// listening socket outlives its connections for a moment and still takes
// connections, which nobody answers. The relay stands for that moment.
TEST(RtmpKitServer, APlayClosedByAServerOnItsWayOutFailsThoughItsPortStillTakesConnections)
{
    struct Row {
        const char *name;
        bool serverGoes;
        const char *report;
    };
    const Row rows[] = {
        {"the server goes; its port still takes connections", true, "play 7 release-45"},
        {"the publisher stops; the server is still there", false, "play 1 release-45"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        RtmpTestServer server;
        const QString why = server.start(dir.filePath(QStringLiteral("nginx")));
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        RtmpCountingRelay relay(server.port(), RtmpCountingRelay::Leg::ServerToClient);
        const QString relayWhy = relay.start();
        ASSERT_TRUE(relayWhy.isEmpty()) << relayWhy.toStdString();
        ProgramSound sound;
        LiveStream live;
        ASSERT_NO_FATAL_FAILURE(publishAndPlay(live, server.url(), relay.url(), "45"));

        const size_t from = live.playLog.size();
        if (row.serverGoes)
            relay.vanish();
        else
            live.publisher->StopPublish(0);
        EXPECT_EQ(live.playLog.waitFor("play ", zegoavkit::ReadTimeoutMs + kEventDeadlineMs, from), row.report);
    }
}

