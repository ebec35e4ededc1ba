#include "PeerConnection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Reads ask the socket for what the current read still needs, at least a
// little more (so that small frames in a row take one call) and at most a
// chunk: the buffer grows with what arrives, never with what was announced.
constexpr std::size_t kMinChunk = 4096;
constexpr std::size_t kMaxChunk = 64 * 1024;
// A buffer that held a large frame is given back once it is nearly empty.
constexpr std::size_t kKeepCapacity = 256 * 1024;
// Between the pieces of a chunked write, so that each reaches the peer alone.
constexpr std::chrono::microseconds kChunkPause{200};

std::string seconds(std::chrono::milliseconds ms)
{
    const long long whole = ms.count() / 1000;
    const long long tenths = (ms.count() % 1000) / 100;
    return tenths ? std::to_string(whole) + "." + std::to_string(tenths) + " s" : std::to_string(whole) + " s";
}

} // namespace

PeerConnection::PeerConnection(asio::io_context &io, int id, Limits limits)
    : m_id(id), m_limits(limits), m_socket(io), m_readTimer(io), m_writeTimer(io)
{
}

PeerConnection::~PeerConnection() = default;

void PeerConnection::read(std::size_t n, Wait wait, const char *what, std::function<void(std::string)> done)
{
    if (m_closing || m_reading)
        return;
    m_reading = true;
    m_want = n;
    m_what = what;
    m_idle = wait == Wait::Idle;
    m_done = std::move(done);
    const unsigned generation = ++m_readGeneration;
    if (m_filled >= n) {
        // Already here: handed out from the loop, so that a run of buffered
        // frames does not nest calls.
        asio::post(m_socket.get_executor(), [self = shared_from_this(), generation] {
            if (generation == self->m_readGeneration && self->m_reading && !self->m_closing)
                self->finishRead();
        });
        return;
    }
    m_readStartFilled = m_filled;
    m_deadline = std::chrono::steady_clock::now() + (m_idle ? m_limits.idleTimeout : m_limits.frameTimeout);
    // One timer serves every read: it is moved only when this deadline comes
    // before the one it waits for, and otherwise checks again when it fires.
    // Re-arming it for every frame cost more than the frame itself.
    if (!m_deadlineArmed || m_deadline < m_readTimer.expiry())
        armDeadline();
    readMore();
}

void PeerConnection::armDeadline()
{
    const unsigned generation = ++m_timerGeneration;
    m_deadlineArmed = true;
    m_readTimer.expires_at(m_deadline);
    m_readTimer.async_wait([self = shared_from_this(), generation](const error_code &ec) {
        if (generation != self->m_timerGeneration)
            return; // replaced by a nearer deadline
        self->m_deadlineArmed = false;
        if (ec || !self->m_reading || self->m_closing)
            return;
        if (std::chrono::steady_clock::now() < self->m_deadline) {
            self->armDeadline(); // a later read moved the deadline on
            return;
        }
        if (self->m_idle && self->m_filled == self->m_readStartFilled) {
            self->fail("idle for " + seconds(self->m_limits.idleTimeout));
        } else {
            self->fail(std::string(self->m_what) + " not finished within " + seconds(self->m_limits.frameTimeout) + " ("
                       + std::to_string(std::min(self->m_filled, self->m_want)) + " of "
                       + std::to_string(self->m_want) + " bytes)");
        }
    });
}

void PeerConnection::readMore()
{
    if (m_readPending)
        return;
    const std::size_t have = m_filled;
    // What the read still needs, but no more than has arrived so far: the
    // buffer at most doubles per call, however long the announced frame.
    const std::size_t need = m_want > have ? m_want - have : 0;
    const std::size_t chunk = std::clamp(std::min(need, have), kMinChunk, kMaxChunk);
    m_inbox.resize(have + chunk);
    m_readPending = true;
    m_socket.async_read_some(asio::buffer(&m_inbox[have], chunk),
                             [self = shared_from_this(), have](const error_code &ec, std::size_t got) {
                                 self->m_readPending = false;
                                 self->m_inbox.resize(have + got);
                                 self->m_filled = have + got;
                                 if (self->m_closing || !self->m_reading)
                                     return;
                                 if (ec) {
                                     const std::size_t part = std::min(self->m_filled, self->m_want);
                                     if (ec == asio::error::eof && part == 0 && self->m_idle)
                                         self->fail("closed by the client");
                                     else if (ec == asio::error::eof && part == 0)
                                         self->fail(std::string("ended before ") + self->m_what);
                                     else if (ec == asio::error::eof)
                                         self->fail(std::string("ended in the middle of ") + self->m_what + " ("
                                                    + std::to_string(part) + " of " + std::to_string(self->m_want)
                                                    + " bytes)");
                                     else if (ec == asio::error::connection_reset)
                                         self->fail("reset by the client");
                                     else
                                         self->fail("read failed: " + ec.message());
                                     return;
                                 }
                                 if (self->m_filled >= self->m_want)
                                     self->finishRead();
                                 else
                                     self->readMore();
                             });
}

void PeerConnection::finishRead()
{
    ++m_readGeneration;
    m_reading = false;
    std::string bytes = m_inbox.substr(0, m_want);
    m_inbox.erase(0, m_want);
    m_filled = m_inbox.size();
    if (m_inbox.capacity() > kKeepCapacity && m_inbox.size() < kKeepCapacity / 4)
        m_inbox.shrink_to_fit();
    auto done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(bytes));
}

bool PeerConnection::send(std::string bytes, std::size_t chunk)
{
    if (m_closing || !m_socket.is_open())
        return false;
    if (bytes.empty())
        return true;
    // One reply larger than the cap still goes to a peer that reads.
    if (m_queuedBytes > 0 && m_queuedBytes + bytes.size() > m_limits.maxQueuedBytes) {
        fail("more than " + std::to_string(m_limits.maxQueuedBytes) + " bytes waiting to be sent: the client does not read");
        return false;
    }
    m_queuedBytes += bytes.size();
    m_queue.push_back(Outgoing{std::move(bytes), chunk, 0});
    if (!m_writing)
        startWrite();
    return true;
}

void PeerConnection::startWrite()
{
    if (m_queue.empty()) {
        m_writing = false;
        if (m_closing)
            shutDownSocket(false);
        return;
    }
    m_writing = true;
    const auto writePiece = [self = shared_from_this()] {
        Outgoing &out = self->m_queue.front();
        const std::size_t left = out.bytes.size() - out.offset;
        const std::size_t piece = out.chunk ? std::min(out.chunk, left) : left;
        asio::async_write(self->m_socket, asio::buffer(out.bytes.data() + out.offset, piece),
                          [self](const error_code &ec, std::size_t n) { self->onWritten(ec, n); });
    };
    const Outgoing &front = m_queue.front();
    if (front.chunk && front.offset > 0) {
        m_writeTimer.expires_after(kChunkPause);
        m_writeTimer.async_wait([self = shared_from_this(), writePiece](const error_code &ec) {
            if (ec || !self->m_socket.is_open()) {
                self->m_writing = false;
                return;
            }
            writePiece();
        });
        return;
    }
    writePiece();
}

void PeerConnection::onWritten(const error_code &ec, std::size_t n)
{
    if (!m_socket.is_open()) {
        m_writing = false;
        return;
    }
    if (ec) {
        m_writing = false;
        m_queue.clear();
        m_queuedBytes = 0;
        if (m_closing)
            shutDownSocket(false);
        else
            fail("write failed: " + ec.message());
        return;
    }
    Outgoing &front = m_queue.front();
    front.offset += n;
    m_queuedBytes -= n;
    if (front.offset >= front.bytes.size())
        m_queue.pop_front();
    startWrite();
}

void PeerConnection::fail(const std::string &why)
{
    if (m_failed || m_closing)
        return;
    m_failed = true;
    // A copy: the handler closes the connection, which drops the original.
    const FailureHandler handler = m_onFailure;
    if (handler)
        handler(why);
    else
        close(CloseMode::Now);
}

void PeerConnection::close(CloseMode mode)
{
    if (m_closing)
        return;
    m_closing = true;
    m_reading = false;
    m_done = nullptr;
    ++m_readGeneration;
    ++m_timerGeneration;
    m_deadlineArmed = false;
    m_readTimer.cancel();
    error_code ignored;
    if (mode != CloseMode::Flush || !m_writing) {
        m_queue.clear();
        m_queuedBytes = 0;
        shutDownSocket(mode == CloseMode::Reset);
        return;
    }
    // What is queued still goes out; nothing more is read.
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_receive, ignored);
    m_readTimer.expires_after(m_limits.flushTimeout);
    m_readTimer.async_wait([self = shared_from_this()](const error_code &ec) {
        if (!ec)
            self->shutDownSocket(false);
    });
}

void PeerConnection::shutDownSocket(bool reset)
{
    error_code ignored;
    m_readTimer.cancel();
    m_writeTimer.cancel();
    if (!m_socket.is_open())
        return;
    if (reset)
        m_socket.set_option(asio::socket_base::linger(true, 0), ignored);
    else
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}
