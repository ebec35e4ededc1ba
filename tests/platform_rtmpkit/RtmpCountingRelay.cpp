/*
 * A loopback TCP relay between an RTMP client and server passes every byte on unchanged and, for
 * one chosen direction, parses the RTMP chunk stream to count AVC pictures, AAC frames and set-up
 * messages over time. acceptLoop runs on its own thread, connects each accepted client to the
 * server port and starts two pump threads per connection. Each pump forwards its direction and, on
 * the counted leg, feeds an RtmpChunkReader whose sink calls count. m_mutex guards the connection
 * list, pump threads, totals, timeline and first parse failure, which at, between, connections and
 * broken read. vanish and the destructor shut sockets down so blocked recv and accept calls
 * return.
 */
#include "RtmpCountingRelay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rtmprelay {

// Big-endian 24-bit read, the form RTMP headers use for timestamps and lengths.
uint32_t be24(const uint8_t *p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | be24(p + 1);
}

// The message types of RTMP: protocol control (1-6), audio, video, the
// AMF3 and AMF0 data, shared object and command messages, aggregate.
bool knownType(uint8_t type)
{
    return (type >= 1 && type <= 6) || type == 8 || type == 9 || (type >= 15 && type <= 20) || type == 22;
}

// Longer than any message the kit or nginx sends: a length beyond it means
// the reader lost its place.
constexpr uint32_t MaxMessage = 8 * 1024 * 1024;

bool sendAll(int fd, const uint8_t *data, size_t size)
{
    // send may take only part of the data, so it loops; EINTR retries, and any other failure or
    // zero bytes sent gives false. MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE.
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void noDelay(int fd)
{
    // Nagle's wait would hold small messages back (and make the relay a
    // different path from the direct one).
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace rtmprelay

// --- the chunk stream ---

bool RtmpChunkReader::fail(std::string why)
{
    // Only the first reason is kept, so later failures that follow from it do not hide it.
    if (m_why.empty())
        m_why = std::move(why);
    return false;
}

bool RtmpChunkReader::feed(const uint8_t *data, size_t size, const Sink &sink)
{
    if (!intact())
        return false;
    // m_handshakeLeft equal to HandshakeBytes means nothing has arrived yet, so this byte is the
    // handshake's version byte.
    if (size > 0 && m_handshakeLeft == HandshakeBytes && data[0] != 3)
        return fail("handshake of RTMP version " + std::to_string(data[0]) + ", not 3");
    // Handshake bytes are dropped unparsed; only what follows is buffered. With 100 handshake
    // bytes left and 300 received, 100 are skipped and 200 appended.
    const size_t skipped = std::min(size, m_handshakeLeft);
    m_handshakeLeft -= skipped;
    m_buffer.insert(m_buffer.end(), data + skipped, data + size);
    // Parses every whole chunk buffered; chunk returns false once it needs more bytes or has
    // failed.
    while (chunk(sink)) {
    }
    // Consumed bytes are erased once per feed, so m_read is an offset into the current buffer and
    // a partial chunk stays at the front for the next feed.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_read));
    m_read = 0;
    return intact();
}

bool RtmpChunkReader::chunk(const Sink &sink)
{
    using rtmprelay::be24;
    if (!intact())
        return false;
    const uint8_t *p = m_buffer.data() + m_read;
    const size_t left = m_buffer.size() - m_read;
    if (left < 1)
        return false;
    // Basic header: the form of the message header, and the chunk stream
    // id in one, two or three bytes.
    const int form = p[0] >> 6;
    uint32_t id = p[0] & 0x3f;
    size_t pos = 1;
    // Id 0 means one more byte holding id minus 64; id 1 means two more bytes, low byte first.
    // Bytes 0x01 0x10 0x02 give 64 + 16 + 512 = 592.
    if (id == 0) {
        if (left < 2)
            return false;
        id = 64 + p[1];
        pos = 2;
    } else if (id == 1) {
        if (left < 3)
            return false;
        id = 64 + p[1] + 256u * p[2];
        pos = 3;
    }
    // Message header sizes by form: 0 full, 1 without the stream id, 2 timestamp only, 3 none.
    static constexpr size_t HeaderBytes[4] = {11, 7, 3, 0};
    // Returning false before m_read moves leaves the whole chunk unread for the next feed.
    if (left < pos + HeaderBytes[form])
        return false;
    // Chunk streams are indexed by id, so the vector grows when an id is first seen.
    if (id >= m_streams.size())
        m_streams.resize(id + 1);
    ChunkStream &cs = m_streams[id];
    // Forms 1 to 3 reuse fields from an earlier header, so this chunk stream needs a form 0 first.
    if (form != 0 && !cs.known)
        return fail("a chunk of header form " + std::to_string(form) + " on chunk stream " + std::to_string(id)
                    + ", which never had a full header");
    // Only form 3 may continue an unfinished message; any header with fields starts a new one.
    if (form != 3 && cs.open)
        return fail("a new message on chunk stream " + std::to_string(id) + " before the last one was whole");
    // Fields a shorter header leaves out keep the chunk stream's last values.
    uint32_t stamp = 0, length = cs.length, streamId = cs.streamId;
    uint8_t type = cs.type;
    bool extended = cs.extended;
    if (form <= 2) {
        stamp = be24(p + pos);
        // 0xFFFFFF in the 24-bit field means a 4-byte extended timestamp follows the header.
        extended = stamp == 0xFFFFFF;
    }
    if (form <= 1) {
        length = be24(p + pos + 3);
        type = p[pos + 6];
        if (!rtmprelay::knownType(type))
            return fail("message type " + std::to_string(type) + " on chunk stream " + std::to_string(id));
        if (length > rtmprelay::MaxMessage)
            return fail("a message of " + std::to_string(length) + " bytes");
    }
    // The message stream id is the header's one little-endian field.
    if (form == 0)
        streamId = uint32_t(p[pos + 7]) | uint32_t(p[pos + 8]) << 8 | uint32_t(p[pos + 9]) << 16
                   | uint32_t(p[pos + 10]) << 24;
    pos += HeaderBytes[form];
    // The extended timestamp follows every header, the continuations' too,
    // while the chunk stream's last timestamp field said so.
    if (extended) {
        if (left < pos + 4)
            return false;
        // Form 3 only skips the four bytes; its timestamp comes from the stored delta below.
        if (form <= 2)
            stamp = rtmprelay::be32(p + pos);
        pos += 4;
    }
    const size_t have = cs.open ? cs.partial.size() : 0;
    // A chunk carries at most m_chunkSize bytes of the message: a 300-byte message with chunk size
    // 128 arrives as 128, 128 and 44.
    const size_t take = std::min<size_t>(m_chunkSize, length - have);
    if (left < pos + take)
        return false;

    // The whole chunk is there: take it.
    m_read += pos + take;
    // The stream's state changes only once the chunk is complete, so an incomplete chunk leaves it
    // as it was.
    cs.known = true;
    cs.extended = extended;
    if (!cs.open) {
        cs.length = length;
        cs.type = type;
        cs.streamId = streamId;
        // Form 0 gives an absolute timestamp; forms 1 and 2 give a delta, which is stored, and a
        // form 3 that starts a new message adds the stored delta again.
        if (form == 0)
            cs.timestamp = stamp;
        else if (form <= 2)
            cs.timestamp += (cs.delta = stamp);
        else
            cs.timestamp += cs.delta;
        cs.open = true;
        cs.partial.clear();
        cs.partial.reserve(length);
    }
    cs.partial.insert(cs.partial.end(), p + pos, p + pos + take);
    // When the last piece arrives the message is delivered, which may change m_chunkSize for the
    // chunks after it.
    if (cs.partial.size() == cs.length)
        deliver(cs, id, sink);
    return intact();
}

void RtmpChunkReader::deliver(ChunkStream &cs, uint32_t id, const Sink &sink)
{
    Message m;
    m.type = cs.type;
    m.streamId = cs.streamId;
    m.chunkStream = id;
    m.timestamp = cs.timestamp;
    // swap hands the bytes to the message and leaves the chunk stream's buffer empty for its next
    // message.
    m.payload.swap(cs.partial);
    cs.open = false;
    if (m.type == 1) {
        // Set Chunk Size: the chunks after it in this direction.
        const uint32_t size = m.payload.size() >= 4 ? rtmprelay::be32(m.payload.data()) & 0x7fffffff : 0;
        if (size < 1 || size > 0xFFFFFF) {
            fail("a chunk size of " + std::to_string(size));
            return;
        }
        m_chunkSize = size;
    } else if (m.type == 2 && m.payload.size() >= 4) {
        // Abort: the named chunk stream's unfinished message is dropped.
        const uint32_t dropped = rtmprelay::be32(m.payload.data());
        // An abort naming a chunk stream never seen is ignored.
        if (dropped < m_streams.size()) {
            m_streams[dropped].open = false;
            m_streams[dropped].partial.clear();
        }
    }
    // Every message but an aggregate, control messages included, goes to the sink as it is.
    if (m.type != 22) {
        sink(m);
        return;
    }
    // Aggregate: FLV tags (11-byte header, data, 4-byte back pointer).
    const std::vector<uint8_t> &a = m.payload;
    size_t at = 0;
    // Each tag has a type byte, a 3-byte size, a 3-byte timestamp with a fourth high byte, three
    // bytes this code skips, the data and a 4-byte back pointer; a 20-byte tag takes 11 + 20 + 4 =
    // 35 bytes.
    while (at + 11 <= a.size()) {
        Message inner;
        inner.type = a[at];
        const uint32_t size = rtmprelay::be24(&a[at + 1]);
        inner.timestamp = rtmprelay::be24(&a[at + 4]) | uint32_t(a[at + 7]) << 24;
        inner.streamId = m.streamId;
        inner.chunkStream = id;
        if (!rtmprelay::knownType(inner.type) || at + 11 + size + 4 > a.size()) {
            fail("an aggregate message whose tags do not fit it");
            return;
        }
        inner.payload.assign(a.begin() + std::ptrdiff_t(at + 11), a.begin() + std::ptrdiff_t(at + 11 + size));
        sink(inner);
        at += 11 + size + 4;
    }
    // Trailing bytes too few for a tag header also fail the message.
    if (at != a.size())
        fail("an aggregate message with bytes after its last tag");
}

// --- the relay ---

struct RtmpCountingRelay::Connection {
    int client = -1;
    int server = -1;
    // Closes the sockets when the last shared owner, the connection list or a pump thread, lets
    // go.
    ~Connection()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

RtmpCountingRelay::RtmpCountingRelay(quint16 serverPort, Leg leg)
    : m_serverPort(serverPort)
    , m_leg(leg)
{
}

RtmpCountingRelay::~RtmpCountingRelay()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_quit is set under the lock so acceptLoop, once it gets the lock, returns instead of
        // adding a connection; the shutdowns wake the pumps' recv calls.
        m_quit = true;
        for (const std::shared_ptr<Connection> &c : m_connections) {
            ::shutdown(c->client, SHUT_RDWR);
            ::shutdown(c->server, SHUT_RDWR);
        }
    }
    // Shutting the listening socket down makes the blocked accept4 fail so acceptLoop returns and
    // can be joined; the socket is closed only after the join.
    if (m_listen >= 0)
        ::shutdown(m_listen, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listen >= 0)
        ::close(m_listen);
    // No pump starts once the acceptor has ended.
    std::vector<std::thread> pumps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pumps are joined outside the lock, because pump and count take m_mutex themselves.
        pumps.swap(m_pumps);
    }
    for (std::thread &t : pumps)
        t.join();
    // Clients accepted after vanish were never served and are closed last.
    for (int fd : m_unread)
        ::close(fd);
}

QString RtmpCountingRelay::start()
{
    // SOCK_CLOEXEC keeps the relay's sockets out of any program the process executes.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return QStringLiteral("no socket for the relay");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname then
    // reports.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listen, 16) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("the relay cannot listen: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return QString();
}

QString RtmpCountingRelay::url() const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_port);
}

void RtmpCountingRelay::vanish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // After vanish, live connections are broken both ways and new clients are accepted but never
    // served.
    m_vanished = true;
    for (const std::shared_ptr<Connection> &c : m_connections) {
        ::shutdown(c->client, SHUT_RDWR);
        ::shutdown(c->server, SHUT_RDWR);
    }
}

void RtmpCountingRelay::acceptLoop()
{
    for (;;) {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // the listening socket was shut down
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A vanished relay keeps the client's socket open but sends nothing, so the client
            // sees neither data nor a close.
            if (m_vanished) {
                m_unread.push_back(client);
                continue;
            }
        }
        // Whenever the loop leaves c off the list, c's destructor closes both sockets.
        auto c = std::make_shared<Connection>();
        c->client = client;
        c->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(m_serverPort);
        // A server that does not answer leaves the client as it would have
        // found it: refused.
        if (c->server < 0 || ::connect(c->server, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
            continue;
        rtmprelay::noDelay(c->client);
        rtmprelay::noDelay(c->server);
        std::lock_guard<std::mutex> lock(m_mutex);
        // When quitting, the new connection is dropped and closed along with c.
        if (m_quit)
            return;
        if (m_vanished) {
            // Taken before the vanish, joined after it: broken as the rest.
            ::shutdown(c->client, SHUT_RDWR);
            ::shutdown(c->server, SHUT_RDWR);
        }
        // One pump per direction; both share c, so the sockets outlive whichever pump ends first.
        m_connections.push_back(c);
        m_pumps.emplace_back([this, c] { pump(c, true); });
        m_pumps.emplace_back([this, c] { pump(c, false); });
    }
}

void RtmpCountingRelay::pump(const std::shared_ptr<Connection> &c, bool toServer)
{
    const int from = toServer ? c->client : c->server;
    const int to = toServer ? c->server : c->client;
    // Only the direction m_leg names is parsed and counted; the other is only forwarded.
    const bool counted = (m_leg == Leg::ClientToServer) == toServer;
    // Each pump has its own reader, since the chunk size and chunk stream state belong to one
    // direction.
    RtmpChunkReader reader;
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // An end goes on as an end; a broken connection breaks the other.
            ::shutdown(to, n == 0 ? SHUT_WR : SHUT_RDWR);
            return;
        }
        if (!rtmprelay::sendAll(to, buffer.data(), size_t(n))) {
            ::shutdown(from, SHUT_RDWR);
            return;
        }
        // Counted once handed on: what the other side can have by now.
        if (counted && reader.intact()
            && !reader.feed(buffer.data(), size_t(n), [this](const RtmpChunkReader::Message &m) { count(m); })) {
            // A failed reader stays failed and its bytes are still forwarded; only the first
            // failure across all pumps is kept.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_broken.empty())
                m_broken = reader.why();
        }
    }
}

void RtmpCountingRelay::count(const RtmpChunkReader::Message &m)
{
    const std::vector<uint8_t> &p = m.payload;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Video: frame type and codec (7: AVC) in the first byte, then the AVC
    // packet type (0 sequence header, 1 NAL units, 2 end of sequence) and a
    // 3-byte composition time. Frame type 5 is a command, not a picture.
    if (m.type == 9 && p.size() >= 5 && (p[0] & 0x0f) == 7 && (p[0] >> 4) != 5 && p[1] == 1) {
        ++m_total.pictures;
        // p.size() - 5 counts only the NAL data after the 5-byte video header.
        m_total.pictureBytes += p.size() - 5;
    } else if (m.type == 8 && p.size() >= 2 && (p[0] >> 4) == 10 && p[1] == 1) {
        // Audio: format (10: AAC) and layout, then the AAC packet type
        // (0 the decoder's configuration, 1 a raw frame).
        ++m_total.soundFrames;
        m_total.soundBytes += p.size() - 2;
    } else if (m.type == 8 || m.type == 9 || m.type == 15 || m.type == 18) {
        ++m_total.setUps;
    } else {
        return;
    }
    // Each counted message appends a snapshot of the running totals with its time, so m_timeline
    // stays ordered by time.
    m_total.at = std::chrono::steady_clock::now();
    m_timeline.push_back(m_total);
}

RtmpCountingRelay::Tally RtmpCountingRelay::at(std::chrono::steady_clock::time_point t) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    using Time = std::chrono::steady_clock::time_point;
    // upper_bound finds the first snapshot later than t; the one before it holds the totals as of
    // t, and before any snapshot the result is a default Tally.
    const auto after =
        std::upper_bound(m_timeline.begin(), m_timeline.end(), t, [](Time v, const Tally &e) { return v < e.at; });
    Tally tally;
    if (after != m_timeline.begin())
        tally = *(after - 1);
    tally.at = t;
    return tally;
}

RtmpCountingRelay::Tally RtmpCountingRelay::between(const Tally &from, const Tally &to)
{
    Tally d;
    // Each field is the difference of two running totals: pictures at 30 in from and 55 in to give
    // 25.
    d.at = to.at;
    d.pictures = to.pictures - from.pictures;
    d.pictureBytes = to.pictureBytes - from.pictureBytes;
    d.soundFrames = to.soundFrames - from.soundFrames;
    d.soundBytes = to.soundBytes - from.soundBytes;
    d.setUps = to.setUps - from.setUps;
    return d;
}

size_t RtmpCountingRelay::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

std::string RtmpCountingRelay::broken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_broken;
}
