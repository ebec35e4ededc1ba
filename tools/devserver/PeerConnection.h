#pragma once

// One accepted TCP peer of a server that runs on a single asio thread: the
// socket, a bounded queue of writes sent one at a time, and exact-length
// reads into a buffer that grows only with what has arrived. Nothing here
// ever blocks the thread, so a peer that does not read, or announces a
// frame and sends nothing, costs only itself. The framing is the owner's:
// it asks for n bytes and gets them, or hears why the peer failed.
//
// Every member runs on the server's thread.

#include "PeerLimits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class PeerConnection : public std::enable_shared_from_this<PeerConnection>
{
public:
    using Limits = PeerLimits;

    // How a read counts the wait for its first byte.
    enum class Wait { Idle, Frame };
    enum class CloseMode { Flush, Now, Reset };

    // Called once when the peer fails (end of stream, read or write error,
    // time-out, queue over its cap), with the reason in the server's words.
    // The owner then closes the connection.
    using FailureHandler = std::function<void(const std::string &why)>;

    PeerConnection(boost::asio::io_context &io, int id, Limits limits);
    ~PeerConnection();
    PeerConnection(const PeerConnection &) = delete;
    PeerConnection &operator=(const PeerConnection &) = delete;

    int id() const { return m_id; }
    boost::asio::ip::tcp::socket &socket() { return m_socket; }
    // True until close() is called.
    bool isOpen() const { return !m_closing && m_socket.is_open(); }
    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

    // Reads exactly n bytes and hands them to done (never from inside this
    // call). `what` names the read in the failure text ("a frame body").
    void read(std::size_t n, Wait wait, const char *what, std::function<void(std::string bytes)> done);

    // Queues bytes for the peer; with chunk > 0 they go in chunk-byte writes
    // with a short pause between them. False (and a failure report) when the
    // queue would pass its cap.
    bool send(std::string bytes, std::size_t chunk = 0);
    std::size_t queuedBytes() const { return m_queuedBytes; }

    // Stops reading. Flush sends what is queued first (for at most the flush
    // time-out); Now drops it; Reset also makes the peer see a reset.
    void close(CloseMode mode);

private:
    struct Outgoing {
        std::string bytes;
        std::size_t chunk = 0;
        std::size_t offset = 0;
    };

    void readMore();
    void finishRead();
    // Arms the read timer for m_deadline.
    void armDeadline();
    void armReadTimer(std::chrono::milliseconds after, std::string why);
    void startWrite();
    void onWritten(const boost::system::error_code &ec, std::size_t n);
    void fail(const std::string &why);
    void shutDownSocket(bool reset);

    const int m_id;
    const Limits m_limits;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_readTimer;
    boost::asio::steady_timer m_writeTimer;
    FailureHandler m_onFailure;

    // Read side: bytes arrived but not yet handed out (the first m_filled
    // bytes of the buffer; a pending read owns the space after them).
    std::string m_inbox;
    std::size_t m_filled = 0;
    std::size_t m_want = 0;
    bool m_reading = false;
    bool m_readPending = false;
    const char *m_what = "";
    bool m_idle = false;
    std::function<void(std::string)> m_done;
    unsigned m_readGeneration = 0;
    // When the current read fails for time, and what it had when it began.
    std::chrono::steady_clock::time_point m_deadline;
    std::size_t m_readStartFilled = 0;
    bool m_deadlineArmed = false;
    unsigned m_timerGeneration = 0;

    // Write side.
    std::deque<Outgoing> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;

    bool m_closing = false;
    bool m_failed = false;
};
