// The loopback server under peers that misbehave: one that never reads, ones
// that announce a frame and send nothing, broken streams, long runs.

#include "LinkTestSupport.h"

#include "CommunicationWithServer/Scheduler.h"

#include "DemoData.h"
#include "DevFrames.h"
#include "DevServer.h"

#include "protocolbuf/Agreement.pb.h"

#include "support/QxTestEnv.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

LoginRequestMsg loginRequest(const std::string &account)
{
    LoginRequestMsg m;
    m.set_user_unique_key("sig");
    m.set_account(account);
    m.set_pswd(passwordDigest(QString::fromStdString(account)).toStdString());
    m.set_login_dev_type(0);
    m.set_login_type(0);
    m.set_client_version("v2.0.0");
    return m;
}

// A plain socket to the server, for streams the client would never send.
class RawPeer
{
public:
    explicit RawPeer(std::uint16_t port, int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // A blocked send wakes each second to look at the deadline.
        const timeval sendLimit{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool connected() const { return m_connected; }
    // Sends all the bytes; false once the server has closed the connection,
    // or when it takes nothing until the deadline. A slow server only makes
    // it wait.
    bool send(const std::string &bytes)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                at += std::size_t(n);
                continue;
            }
            const bool blocked = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            if (!blocked || Clock::now() > until)
                return false;
        }
        return true;
    }
    void endWriting() { ::shutdown(m_fd, SHUT_WR); }
    // Whether the server ended the connection within the time.
    bool closedWithin(int timeoutMs = kEventDeadlineMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        while (Clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
        return false;
    }
    // Reads whole frames until `count` have come; false on time-out or close.
    bool readFrames(std::size_t count, int timeoutMs = kEventDeadlineMs)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t seen = 0;
        char buffer[65536];
        while (seen < count && Clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_pending.append(buffer, std::size_t(n));
            while (m_pending.size() >= 4) {
                const std::size_t length = DevFrames::readBe32(m_pending.data());
                if (m_pending.size() < 4 + length)
                    break;
                m_pending.erase(0, 4 + length);
                ++seen;
            }
        }
        return seen >= count;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_pending;
};

// The server's log lines, kept for the test.
struct ServerLog {
    void attach(DevServer &server)
    {
        server.setLog([this](const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
            times.push_back(Clock::now());
        });
    }
    // When the first line with the text came (max() before it has).
    Clock::time_point firstAt(const std::string &text) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos)
                return times[i];
        }
        return Clock::time_point::max();
    }
    int count(const std::string &text) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const std::string &l : lines)
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        for (const std::string &l : lines)
            out += l + "\n";
        return out;
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<Clock::time_point> times;
};

// Resident memory of a process, in bytes.
long long residentBytes(qint64 pid = 0)
{
    QFile f(pid ? QStringLiteral("/proc/%1/statm").arg(pid) : QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = kEventDeadlineMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class DevServerPeersTest : public ::testing::Test
{
protected:
    void start(const PeerLimits &limits = PeerLimits())
    {
        log.attach(server);
        server.setLimits(limits);
        port = server.start();
        ASSERT_NE(port, 0);
    }
    ~DevServerPeersTest() override { server.stop(); }

    ServerLog log;
    DevServer server;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(DevServerPeersTest, AClientThatNeverReadsDelaysOnlyItself)
{
    start();
    // A tiny receive window and requests with large answers: the answers
    // pile up on the server's side of this connection only.
    RawPeer idle(port, 4096);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(idle.send(DevFrames::signaturePacket("never-reads")));
    const int idleId = server.waitForConnection(kEventDeadlineMs);
    ASSERT_NE(idleId, 0);
    PublicCourseClassRequest page;
    page.set_userid(100002);
    page.set_page(0);
    page.set_pagesize(8);
    const std::string request = DevFrames::frame("never-reads", page);
    const std::string requestType = page.GetDescriptor()->full_name();

    // Batches of requests, each one answered before the next is sent, until
    // a megabyte of answers waits for the client: far more than one batch
    // adds, so the client is stuck, and far less than the limit.
    constexpr std::size_t kStuck = 1024 * 1024;
    std::string batch;
    for (int i = 0; i < 50; ++i)
        batch += request;
    std::size_t sent = 0;
    while (server.queuedBytes(idleId) < kStuck) {
        ASSERT_LT(sent, 20000u) << "the answers never piled up";
        ASSERT_TRUE(idle.send(batch));
        sent += 50;
        ASSERT_TRUE(server.waitFor(requestType, kEventDeadlineMs, nullptr, sent));
    }

    // Clients that read are answered while the silent one stays stuck.
    std::vector<std::unique_ptr<Scheduler>> links(50);
    std::vector<std::shared_ptr<RecordingReceiver>> receivers(50);
    for (std::size_t i = 0; i < links.size(); ++i) {
        links[i] = std::make_unique<Scheduler>();
        receivers[i] = std::make_shared<RecordingReceiver>(links[i].get());
        links[i]->SetReceiver(receivers[i]);
        links[i]->SetSignature(("reader-" + std::to_string(i)).c_str());
        ASSERT_TRUE(links[i]->AsyncConnect("127.0.0.1", port));
    }
    for (auto &r : receivers)
        ASSERT_TRUE(r->waitConnects(1));
    for (auto &l : links)
        ASSERT_TRUE(l->SendMessage(loginRequest("student")));
    for (std::size_t i = 0; i < receivers.size(); ++i)
        ASSERT_TRUE(receivers[i]->waitMessages(1)) << "client " << i;
    EXPECT_GE(server.queuedBytes(idleId), kStuck);
    EXPECT_EQ(log.count("the client does not read"), 0) << log.all();

    // Past its 4 MiB the silent client is let go, with a line saying why.
    for (int i = 0; i < 20000 && idle.send(request); ++i) {
    }
    EXPECT_TRUE(waitUntil([&] {
        return log.count("more than 4194304 bytes waiting to be sent: the client does not read") == 1;
    })) << log.all();
    EXPECT_TRUE(idle.closedWithin());
}

TEST_F(DevServerPeersTest, ALengthWordAloneCostsLittleAndTimesOut)
{
    PeerLimits limits;
    limits.frameTimeout = std::chrono::milliseconds(1500);
    start(limits);
    const long long before = residentBytes();
    const std::string lengthOnly = DevFrames::signaturePacket("length-only") + DevFrames::be32(DevFrames::kMaxLength);
    const auto sentAt = Clock::now();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 40; ++i) {
        peers.push_back(std::make_unique<RawPeer>(port));
        ASSERT_TRUE(peers.back()->connected());
        ASSERT_TRUE(peers.back()->send(lengthOnly));
    }
    ASSERT_NE(server.waitForConnection(kEventDeadlineMs, 40), 0);
    // One more under a time-out that cannot run out during the test: the
    // good client below is answered while it waits, however slow the
    // machine.
    PeerLimits patient = limits;
    patient.frameTimeout = std::chrono::hours(1);
    server.setLimits(patient);
    RawPeer holder(port);
    ASSERT_TRUE(holder.send(lengthOnly));
    ASSERT_NE(server.waitForConnection(kEventDeadlineMs, 41), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(residentBytes() - before, 10LL * 1024 * 1024);

    Scheduler link;
    auto receiver = std::make_shared<RecordingReceiver>(&link);
    link.SetReceiver(receiver);
    link.SetSignature("good-client");
    ASSERT_TRUE(link.AsyncConnect("127.0.0.1", port));
    ASSERT_TRUE(receiver->waitConnects(1));
    ASSERT_TRUE(link.SendMessage(loginRequest("teacher")));
    EXPECT_TRUE(receiver->waitMessages(2));

    for (auto &p : peers)
        EXPECT_TRUE(p->closedWithin());
    EXPECT_EQ(log.count("a frame body not finished within 1.5 s (0 of 16777216 bytes)"), 40) << log.all();
    // The time-out counts from the length word, never less.
    EXPECT_GE(log.firstAt("a frame body not finished within 1.5 s") - sentAt, std::chrono::milliseconds(1500));
    EXPECT_EQ(server.openConnections(), 2) << "the good client and the patient one";
}

TEST_F(DevServerPeersTest, BrokenStreamsAreClosedWithTheServersOwnReason)
{
    PeerLimits limits;
    limits.frameTimeout = std::chrono::milliseconds(300);
    limits.idleTimeout = std::chrono::milliseconds(500);
    start(limits);
    const std::string signature = DevFrames::signaturePacket("broken");
    using std::chrono::milliseconds;
    const struct {
        std::string bytes;
        bool endWriting;
        const char *reason;
        milliseconds notBefore; // a time-out's own time
    } table[] = {
        {signature + DevFrames::be32(100) + std::string(10, 'x'), true,
         "ended in the middle of a frame body (10 of 100 bytes)", milliseconds(0)},
        {signature.substr(0, 20), true, "ended in the middle of its signature (20 of 36 bytes)", milliseconds(0)},
        {signature + DevFrames::be32(100).substr(0, 2), true, "ended in the middle of a frame length (2 of 4 bytes)",
         milliseconds(0)},
        {signature, true, "closed by the client", milliseconds(0)},
        {std::string(), true, "ended before its signature", milliseconds(0)},
        {signature, false, "idle for 0.5 s", milliseconds(500)},
        {signature + DevFrames::be32(100) + std::string(10, 'x'), false,
         "a frame body not finished within 0.3 s (10 of 100 bytes)", milliseconds(300)},
    };
    for (const auto &row : table) {
        // The rows that end the stream keep the default time-outs, so that a
        // slow machine cannot turn their end into a time-out.
        server.setLimits(row.notBefore.count() > 0 ? limits : PeerLimits());
        RawPeer peer(port);
        ASSERT_TRUE(peer.connected());
        const auto sentAt = Clock::now();
        ASSERT_TRUE(peer.send(row.bytes));
        if (row.endWriting)
            peer.endWriting();
        EXPECT_TRUE(peer.closedWithin()) << row.reason;
        EXPECT_TRUE(waitUntil([&] { return log.count(row.reason) == 1; })) << row.reason << "\n" << log.all();
        EXPECT_GE(log.firstAt(row.reason) - sentAt, row.notBefore) << row.reason;
    }
    EXPECT_EQ(log.count("End of file"), 0) << "the library's words stay out of the log";
}

TEST_F(DevServerPeersTest, RecordingKeepsOnlyTheNewestFrames)
{
    start();
    server.setRecordLimit(5);
    RawPeer peer(port);
    ASSERT_TRUE(peer.send(DevFrames::signaturePacket("recorded")));
    std::string beats;
    for (int i = 1; i <= 8; ++i) {
        HeartBeatRequest beat;
        beat.set_userid(i);
        beat.set_dbkey(-1);
        beats += DevFrames::frame("recorded", beat);
    }
    ASSERT_TRUE(peer.send(beats));
    ASSERT_TRUE(peer.readFrames(8));
    const auto kept = server.received();
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(static_cast<const HeartBeatRequest &>(*kept.front().message).userid(), 4);
    EXPECT_EQ(static_cast<const HeartBeatRequest &>(*kept.back().message).userid(), 8);

    server.setRecording(false);
    EXPECT_TRUE(server.received().empty());
    ASSERT_TRUE(peer.send(beats));
    ASSERT_TRUE(peer.readFrames(8));
    EXPECT_TRUE(server.received().empty());
}

TEST(DevServerProgram, ItsMemoryStaysFlatUnderAHundredThousandHeartbeats)
{
    QProcess program;
    program.setProgram(builtProgram(QStringLiteral("tools/devserver/qxdevserver")));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Under AddressSanitizer freed memory waits in a quarantine (256 MB)
    // before reuse, which would read as growth: reuse it at once.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0"));
    program.setProcessEnvironment(env);
    program.start();
    ASSERT_TRUE(program.waitForStarted(kEventDeadlineMs));
    QByteArray out;
    while (!out.contains('\n') && program.waitForReadyRead(kEventDeadlineMs))
        out += program.readAllStandardOutput();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(out));
    ASSERT_TRUE(match.hasMatch()) << out.toStdString();

    RawPeer peer(std::uint16_t(match.captured(1).toInt()));
    ASSERT_TRUE(peer.send(DevFrames::signaturePacket("heartbeats")));
    HeartBeatRequest beat;
    beat.set_userid(100001);
    beat.set_dbkey(-1);
    beat.add_classid(1001);
    beat.add_classid(1002);
    std::string batch;
    for (int i = 0; i < 1000; ++i)
        batch += DevFrames::frame("heartbeats", beat);
    // Answers are read after each batch, as a client that reads would.
    const auto beats = [&](int batches) {
        for (int i = 0; i < batches; ++i) {
            if (!peer.send(batch) || !peer.readFrames(1000))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(beats(10));
    const long long warm = residentBytes(program.processId());
    ASSERT_TRUE(beats(90));
    const long long after = residentBytes(program.processId());
    EXPECT_LT(after - warm, 5LL * 1024 * 1024) << "warm " << warm << " after " << after;

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kEventDeadlineMs));
    EXPECT_EQ(program.exitCode(), 0);
}
