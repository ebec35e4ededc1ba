#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>

// Reads an RTMP chunk stream as it passes, one direction of a connection:
// the handshake (C0+C1+C2 or S0+S1+S2, 1 + 1536 + 1536 bytes), then chunks
// of the chunk size that direction last set (128 at first), and hands on
// each whole message. What the live kit's counters say is checked against
// what this sees, so it refuses what it cannot follow (a header on a chunk
// stream it has no message for, an unknown message type, a message cut by a
// new header) rather than guess: one wrong length would shift everything
// after it.
class RtmpChunkReader
{
public:
    struct Message {
        uint8_t type = 0;
        uint32_t streamId = 0;
        uint32_t chunkStream = 0;
        uint32_t timestamp = 0;
        std::vector<uint8_t> payload;
    };
    using Sink = std::function<void(const Message &)>;

    // False once the stream stopped making sense; nothing is read after that.
    bool feed(const uint8_t *data, size_t size, const Sink &sink);
    bool intact() const { return m_why.empty(); }
    // What broke it, for the failure message.
    const std::string &why() const { return m_why; }

    static constexpr size_t HandshakeBytes = 1 + 1536 + 1536;

private:
    struct ChunkStream {
        bool known = false;
        uint8_t type = 0;
        uint32_t length = 0;
        uint32_t streamId = 0;
        uint32_t timestamp = 0;
        uint32_t delta = 0;
        bool extended = false;
        bool open = false; // a message begun, not yet whole
        std::vector<uint8_t> partial;
    };
    // Reads one chunk from m_buffer at m_read; false when it is not all there
    // yet (or the stream broke).
    bool chunk(const Sink &sink);
    void deliver(ChunkStream &cs, uint32_t id, const Sink &sink);
    bool fail(std::string why);

    std::vector<uint8_t> m_buffer;
    size_t m_read = 0;
    size_t m_handshakeLeft = HandshakeBytes;
    uint32_t m_chunkSize = 128;
    std::vector<ChunkStream> m_streams; // by chunk stream id
    std::string m_why;
};

// A TCP relay on 127.0.0.1 in front of an RTMP server: each client that
// connects to it is joined to the server by a connection of its own, and
// the chunk stream of one direction (the leg) is read as it passes. It
// keeps a timeline of the media that went through: each AAC frame and each
// coded picture (an AVC video message carrying NAL units) with the time the
// relay handed its last byte on. The stream's set-up (metadata, the AVC and
// AAC sequence headers, the end-of-sequence mark) goes through uncounted as
// media. Payload bytes are counted without the FLV tag headers a message
// carries (5 bytes for video, 2 for AAC), so they are the encoder's packets
// as an RTMP client hands them to its muxer or gets them from its demuxer.
class RtmpCountingRelay
{
public:
    enum class Leg { ClientToServer, ServerToClient };

    // What had passed by a moment, counted from the relay's start.
    struct Tally {
        std::chrono::steady_clock::time_point at;
        uint64_t pictures = 0;
        uint64_t pictureBytes = 0;
        uint64_t soundFrames = 0;
        uint64_t soundBytes = 0;
        uint64_t setUps = 0; // messages of the stream's set-up
        uint64_t mediaBytes() const { return pictureBytes + soundBytes; }
    };

    RtmpCountingRelay(quint16 serverPort, Leg leg);
    ~RtmpCountingRelay();
    RtmpCountingRelay(const RtmpCountingRelay &) = delete;
    RtmpCountingRelay &operator=(const RtmpCountingRelay &) = delete;

    // Empty when it listens, else why not.
    QString start();
    quint16 port() const { return m_port; }
    // rtmp://127.0.0.1:<port>/live
    QString url() const;
    // As a server killed stands for a moment: every connection through the
    // relay breaks, while its listening socket still takes connections that
    // nobody reads or answers.
    void vanish();

    // The counts of what had been handed on at time t (the newest entry not
    // after it).
    Tally at(std::chrono::steady_clock::time_point t) const;
    // Counts between two moments.
    static Tally between(const Tally &from, const Tally &to);
    size_t connections() const;
    // Empty while every chunk stream read so far made sense.
    std::string broken() const;

private:
    struct Connection;
    void acceptLoop();
    void pump(const std::shared_ptr<Connection> &c, bool toServer);
    void count(const RtmpChunkReader::Message &m);

    const quint16 m_serverPort;
    const Leg m_leg;
    quint16 m_port = 0;
    int m_listen = -1;
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    bool m_quit = false;
    bool m_vanished = false;
    std::vector<int> m_unread; // connections taken after the vanish
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<std::thread> m_pumps;
    std::vector<Tally> m_timeline; // in time order
    Tally m_total;
    std::string m_broken;
};
