#include "CommunicationWithServer/Scheduler.h"

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/FrameCodec.h"
#include "CommunicationWithServer/Receivable.h"
#include "CommunicationWithServer/SocketErrors.h"

#include <QDebug>
#include <QString>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <google/protobuf/message.h>
#include <google/protobuf/stubs/common.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(3);
constexpr auto kKeepAliveTimeout = std::chrono::seconds(10);

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

// Run before each error report is handed on; see setErrorReportHook.
std::mutex g_reportHookMutex;
std::function<void(int)> g_reportHook;
std::function<void(Scheduler::ConnectStage)> g_connectHook; // under g_reportHookMutex
std::function<void(int)> g_writeFailureHook;                 // under g_reportHookMutex

void runWriteFailureHook(const error_code &ec)
{
    const int value = winsockErrorValue(ec);
    if (value == 0 || value == WinsockError::BadDescriptor)
        return;
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_reportHookMutex);
        hook = g_writeFailureHook;
    }
    if (hook)
        hook(value);
}

void runConnectHook(Scheduler::ConnectStage stage)
{
    std::function<void(Scheduler::ConnectStage)> hook;
    {
        std::lock_guard<std::mutex> lock(g_reportHookMutex);
        hook = g_connectHook;
    }
    if (hook)
        hook(stage);
}

// The signature is the session's credential: only its first characters go to
// the log.
QString signaturePrefix(const std::string &signature)
{
    return QString::fromLatin1(signature.substr(0, 8).c_str()) + QStringLiteral("...");
}

} // namespace

class Scheduler::Impl
{
public:
    enum class Origin { Read, Write };

    Impl() : work(asio::make_work_guard(io)), connectTimer(io), socket(io), keepAliveTimer(io) {}

    std::shared_ptr<Receivable> lockReceiver()
    {
        std::lock_guard<std::mutex> lock(receiverMutex);
        return receiver.lock();
    }

    void reportConnect(std::uint64_t gen);
    // gen: the connection attempt the failure belongs to.
    void reportError(ClientProtocol::ERRORCODE code, std::uint64_t gen);

    // Writes under the lock; *gen receives the attempt the write went to.
    // With signatureFirst a frame goes only after the connection's signature
    // packet.
    enum class Packet { Signature, Frame };
    error_code writeAll(const std::string &bytes, std::uint64_t *gen, Packet packet = Packet::Frame);
    FrameCodec::Signature signatureCopy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return signatureBytes;
    }

    void onConnected(std::uint64_t gen, const error_code &ec);
    void completeConnect(std::uint64_t gen, const error_code &ec);
    void onConnectTimeout(std::uint64_t gen, const error_code &ec);
    // Starts the read loop of a new connection with an empty buffer.
    void readHead(std::uint64_t gen);
    void readMore(std::uint64_t gen);
    void onRead(std::uint64_t gen, std::size_t n, const error_code &ec);
    // Hands on every whole frame the buffer holds; false when the loop ends
    // (a broken length, or the link closed or replaced meanwhile).
    bool cutFrames(std::uint64_t gen);
    void dispatchFrame(std::uint64_t gen, const char *data, std::size_t size);

    // Closes the link of attempt gen, if it is still the connected one:
    // false, with nothing closed, once that link was closed or replaced.
    // Every close made on an error goes through it, so that an error decided
    // late never closes the link that replaced its own.
    bool closeConnectionOf(std::uint64_t gen);
    bool closeConnectionLocked();
    // Starts attempt ++generation to the endpoint; the lock is held.
    bool startAttemptLocked(const tcp::endpoint &endpoint, std::uint64_t *attempt);
    void operateError(const error_code &ec, Origin origin, std::uint64_t gen);
    // A write's outcome: a failure is handled for the attempt it went to.
    void afterWrite(const error_code &ec, std::uint64_t gen);
    // Arms the keep-alive time-out for the link of attempt gen, if it is
    // still connected.
    void armKeepAlive(std::uint64_t gen);

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::steady_timer connectTimer;
    tcp::socket socket;
    std::atomic<bool> connected{false};
    bool signatureFirst = false; // under mutex
    bool signatureSent = false;  // on this connection; under mutex
    std::thread thread;

    // Network thread only.
    std::uint64_t readingGen = 0; // the connection whose read loop runs
    // What has arrived and is not yet handed on: [inStart, inEnd). One read
    // per readiness fills it as far as it has room, and every whole frame in
    // it is cut at once.
    std::vector<char> in;
    std::size_t inStart = 0;
    std::size_t inEnd = 0;

    std::mutex receiverMutex;
    std::weak_ptr<Receivable> receiver;

    asio::steady_timer keepAliveTimer;

    // Guards the socket, the timers, the signature and the generation: every
    // call into the socket object is made under it, from whichever thread.
    std::mutex mutex;
    FrameCodec::Signature signatureBytes{};
    // Bumped by every connection attempt, time-out and EndAttempt, so that
    // completions of an older attempt (a queued time-out, a late connect, a
    // read of the old socket) leave the current one alone. Error reports
    // carry the value their attempt had.
    std::atomic<std::uint64_t> generation{0};
};

void Scheduler::Impl::reportConnect(std::uint64_t gen)
{
    runConnectHook(ConnectStage::Reporting);
    if (auto r = lockReceiver()) {
        try {
            r->OnAttemptConnect(gen);
        } catch (const std::exception &e) {
            qCritical().noquote() << QStringLiteral("Scheduler: OnConnect 异常：%1").arg(QString::fromLocal8Bit(e.what()));
        }
    }
    runConnectHook(ConnectStage::Reported);
}

void Scheduler::Impl::reportError(ClientProtocol::ERRORCODE code, std::uint64_t gen)
{
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_reportHookMutex);
        hook = g_reportHook;
    }
    if (hook)
        hook(int(code));
    if (auto r = lockReceiver()) {
        try {
            r->OnAttemptError(gen, code);
        } catch (const std::exception &e) {
            qCritical().noquote() << QStringLiteral("Scheduler: OnError 异常：%1").arg(QString::fromLocal8Bit(e.what()));
        }
    }
}

error_code Scheduler::Impl::writeAll(const std::string &bytes, std::uint64_t *gen, Packet packet)
{
    std::lock_guard<std::mutex> lock(mutex);
    *gen = generation;
    // Only a connected socket is written. A write while the connect is still
    // pending would wait for it and take its error: the connect's own
    // completion would then see none and report a connection that is not
    // there. It fails as a write with no link does. So does a frame between
    // the connect and the signature packet on a link whose server takes the
    // first bytes of a connection for its signature (and closes one that
    // starts with anything else).
    if (!connected || (packet == Packet::Frame && signatureFirst && !signatureSent))
        return asio::error::bad_descriptor;
    error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
    if (!ec && packet == Packet::Signature)
        signatureSent = true;
    return ec;
}

void Scheduler::Impl::onConnected(std::uint64_t gen, const error_code &ec)
{
    runConnectHook(ConnectStage::Completing);
    completeConnect(gen, ec);
    runConnectHook(ConnectStage::Completed);
}

void Scheduler::Impl::completeConnect(std::uint64_t gen, const error_code &ec)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (gen != generation)
            return;
        connectTimer.cancel();
        if (!ec) {
            connected = true;
            signatureSent = false;
        }
    }
    if (!ec) {
        reportConnect(gen);
        return;
    }
    const int value = winsockErrorValue(ec);
    if (value == WinsockError::OperationAborted)
        return;
    logLine(QStringLiteral("Scheduler :AsyncConnect 连接服务器失败 error.value：%1 %2")
                .arg(value)
                .arg(QString::fromLocal8Bit(ec.message().c_str())));
    if (value == WinsockError::ConnectionRefused || value == WinsockError::InvalidNetworkName)
        reportError(ClientProtocol::ServerRefused, gen);
    else if (value == WinsockError::TimedOut)
        reportError(ClientProtocol::LoginTimeOut, gen);
    else
        reportError(ClientProtocol::ConnectFailed, gen);
}

void Scheduler::Impl::onConnectTimeout(std::uint64_t gen, const error_code &ec)
{
    if (ec)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (gen != generation || connected)
            return;
        ++generation; // a connect completion already queued must not revive the attempt
        error_code ignored;
        socket.close(ignored);
    }
    logLine(QStringLiteral("Scheduler :AsyncConnect 连接服务器超时"));
    reportError(ClientProtocol::ConnectFailed, gen);
}

namespace {
// Room a read asks for at least; a frame longer than this grows the buffer to
// hold it whole, and the buffer shrinks back once it has been handed on.
constexpr std::size_t ReadChunk = 64 * 1024;
} // namespace

void Scheduler::Impl::readHead(std::uint64_t gen)
{
    inStart = inEnd = 0;
    if (in.size() != ReadChunk)
        std::vector<char>(ReadChunk).swap(in);
    readMore(gen);
}

void Scheduler::Impl::readMore(std::uint64_t gen)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (gen != generation || !socket.is_open())
        return; // the link was closed or replaced: this read loop ends
    socket.async_read_some(asio::buffer(in.data() + inEnd, in.size() - inEnd),
                           [this, gen](const error_code &ec, std::size_t n) { onRead(gen, n, ec); });
}

void Scheduler::Impl::onRead(std::uint64_t gen, std::size_t n, const error_code &ec)
{
    if (ec) {
        // A frame whose length has arrived was being received.
        if (inEnd - inStart < 4)
            logLine(QStringLiteral("Scheduler :ReceiveMessageBody 接收消息体  调用错误操作函数"));
        else
            logLine(QStringLiteral("ReceiveMessageFinish 接收消息结束  调用错误操作函数"));
        if (gen != generation) {
            // The read of a connection that has since been replaced.
            operateError(asio::error::operation_aborted, Origin::Read, gen);
            return;
        }
        operateError(ec, Origin::Read, gen);
        return;
    }
    inEnd += n;
    if (cutFrames(gen))
        readMore(gen);
}

bool Scheduler::Impl::cutFrames(std::uint64_t gen)
{
    for (;;) {
        const std::size_t held = inEnd - inStart;
        if (held < 4)
            break;
        const std::uint32_t length =
            FrameCodec::readBigEndian32(reinterpret_cast<const unsigned char *>(in.data() + inStart));
        if (length > FrameCodec::kMaxBodySize) {
            // Covers a length with its top bit set: a broken peer, not a frame.
            logLine(QStringLiteral("Scheduler :ReceiveMessageHead 消息长度 %1 超出上限，断开连接").arg(length));
            if (closeConnectionOf(gen))
                reportError(ClientProtocol::LinkLost, gen);
            return false;
        }
        if (held < 4 + std::size_t(length))
            break;
        if (length > 0) // a zero length is a keep-alive
            dispatchFrame(gen, in.data() + inStart + 4, length);
        inStart += 4 + std::size_t(length);
        {
            // The receiver may have closed or replaced the link.
            std::lock_guard<std::mutex> lock(mutex);
            if (gen != generation || !socket.is_open())
                return false;
        }
    }
    // Make room for the rest: move what waits to the front, and grow for a
    // frame longer than the buffer (its length is known once 4 bytes are in).
    const std::size_t held = inEnd - inStart;
    if (held == 0 && in.size() > ReadChunk)
        std::vector<char>(ReadChunk).swap(in);
    else if (inStart > 0 && held > 0)
        std::memmove(in.data(), in.data() + inStart, held);
    inStart = 0;
    inEnd = held;
    std::size_t wanted = ReadChunk;
    if (held >= 4)
        wanted = std::max(wanted, 4 + std::size_t(FrameCodec::readBigEndian32(
                                          reinterpret_cast<const unsigned char *>(in.data()))));
    if (in.size() < wanted)
        in.resize(wanted);
    return true;
}

void Scheduler::Impl::dispatchFrame(std::uint64_t gen, const char *data, std::size_t size)
{
    std::shared_ptr<Receivable> r = lockReceiver();
    if (!r)
        return;
    FrameCodec::ParseResult parsed = FrameCodec::parseFrameBody(data, size, signatureCopy());
    if (!parsed.message)
        return; // invalid or unknown frames are dropped
    try {
        r->OnAttemptMessage(gen, *parsed.message);
    } catch (const std::exception &e) {
        qCritical().noquote() << QStringLiteral("Scheduler: OnMessage 异常：%1").arg(QString::fromLocal8Bit(e.what()));
    }
}

bool Scheduler::Impl::closeConnectionOf(std::uint64_t gen)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A connected link's number is the current generation: nothing bumps it
    // while connected.
    if (gen != generation)
        return false;
    return closeConnectionLocked();
}

bool Scheduler::Impl::closeConnectionLocked()
{
    if (!connected.exchange(false))
        return false;
    logLine(QStringLiteral("Scheduler is Connected ，m_socket wants Close."));
    keepAliveTimer.cancel();
    if (socket.is_open()) {
        logLine(QStringLiteral("socket isOpened ，m_socket wants Close."));
        error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
    return true;
}

void Scheduler::Impl::operateError(const error_code &ec, Origin origin, std::uint64_t gen)
{
    const int value = winsockErrorValue(ec);
    logLine(QStringLiteral("OperateError  error.value：%1").arg(value));
    if (value == 0)
        return;
    logLine(QStringLiteral("OperateError  错误信息：%1").arg(QString::fromLocal8Bit(ec.message().c_str())));
    if (value == WinsockError::OperationAborted)
        return;
    // Each lost connection is reported once, by whoever closes it first; the
    // link is closed before the report so that a receiver reconnecting from
    // inside OnError keeps its new connection. Only the failed attempt's own
    // link is closed: by the time a failure is handled (a write's on its
    // thread, after another thread read the same loss), the link may have
    // been replaced.
    if (value == WinsockError::EndOfStream || value == WinsockError::ConnectionReset) {
        // A close this side made first (the exit's, a new connection's, the
        // close of whoever heard the loss first) lost nothing.
        if (!closeConnectionOf(gen)) {
            logLine(QStringLiteral("OperateError  连接已由本端关闭"));
        } else {
            logLine(QStringLiteral("OperateError  服务断开，已掉线"));
            reportError(ClientProtocol::LinkLost, gen);
        }
    } else if (value == WinsockError::ConnectionRefused) {
        logLine(QStringLiteral("OperateError  连接服务器失败"));
        if (closeConnectionOf(gen))
            reportError(ClientProtocol::ServerRefused, gen);
    } else if (origin == Origin::Read) {
        // Any other read error leaves no usable link behind.
        if (closeConnectionOf(gen))
            reportError(ClientProtocol::LinkLost, gen);
    }
}

void Scheduler::Impl::afterWrite(const error_code &ec, std::uint64_t gen)
{
    runWriteFailureHook(ec);
    operateError(ec, Origin::Write, gen);
}

void Scheduler::Impl::armKeepAlive(std::uint64_t gen)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The keep-alive went to that link: another one has no answer to wait for.
    if (gen != generation || !connected)
        return;
    keepAliveTimer.expires_after(kKeepAliveTimeout);
    keepAliveTimer.async_wait([this, gen](const error_code &ec) {
        if (ec)
            return;
        if (closeConnectionOf(gen))
            reportError(ClientProtocol::ServerRefused, gen);
    });
}

Scheduler::Scheduler()
    : d(std::make_shared<Impl>())
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // The message schema is built when the first frame is read, not here:
    // link objects are made at start-up, long before any frame comes.
    ClientProtocol::registerMetaTypes();
    // The thread keeps the state alive, so that a Scheduler destroyed on its
    // own network thread (its owner released inside a report) is safe.
    std::shared_ptr<Impl> impl = d;
    d->thread = std::thread([impl] { impl->io.run(); });
}

Scheduler::~Scheduler()
{
    d->work.reset();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ++d->generation;
        d->connected = false;
        error_code ignored;
        d->connectTimer.cancel();
        d->keepAliveTimer.cancel();
        d->socket.close(ignored);
    }
    d->io.stop();
    if (d->thread.get_id() == std::this_thread::get_id())
        d->thread.detach(); // the thread's own reference frees the state when run() returns
    else if (d->thread.joinable())
        d->thread.join();
}

void Scheduler::SetReceiver(std::weak_ptr<Receivable> receiver)
{
    std::lock_guard<std::mutex> lock(d->receiverMutex);
    d->receiver = std::move(receiver);
}

void Scheduler::SetSignature(const char *text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->signatureBytes = FrameCodec::makeSignature(text);
}

void Scheduler::SetSignatureFirst(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->signatureFirst = on;
}

std::string Scheduler::signature() const
{
    return FrameCodec::signatureText(d->signatureCopy());
}

std::string Scheduler::domain2ip(const std::string &host, int port, const std::string &fallbackIPv4)
{
    asio::io_context io;
    tcp::resolver resolver(io);
    error_code ec;
    const auto results = resolver.resolve(tcp::v4(), host, std::to_string(port),
                                          tcp::resolver::address_configured, ec);
    std::string address;
    if (!ec) {
        for (const auto &entry : results)
            address = entry.endpoint().address().to_string();
    }
    if (ec || address.empty()) {
        const std::string why = ec ? ec.message() : std::string("no IPv4 address");
        logLine(QStringLiteral("连接错误, %1").arg(QString::fromLocal8Bit(why.c_str())));
        return fallbackIPv4;
    }
    return address;
}

namespace {
bool parseEndpoint(const std::string &address, int port, tcp::endpoint *endpoint)
{
    if (address.empty() || port < 1 || port > 65535)
        return false;
    error_code ec;
    const asio::ip::address_v4 ip = asio::ip::make_address_v4(address, ec);
    if (ec)
        return false;
    *endpoint = tcp::endpoint(ip, static_cast<unsigned short>(port));
    return true;
}
} // namespace

bool Scheduler::Impl::startAttemptLocked(const tcp::endpoint &endpoint, std::uint64_t *attempt)
{
    const std::uint64_t gen = ++generation;
    error_code ec;
    error_code ignored;
    // A failed attempt leaves its socket open; every attempt starts afresh.
    if (socket.is_open())
        socket.close(ignored);
    socket.open(tcp::v4(), ec);
    if (ec)
        return false;
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    // Each request is one whole write and waits for its reply: no coalescing.
    socket.set_option(tcp::no_delay(true), ignored);
    Impl *impl = this;
    socket.async_connect(endpoint, [impl, gen](const error_code &e) { impl->onConnected(gen, e); });
    connectTimer.expires_after(kConnectTimeout);
    connectTimer.async_wait([impl, gen](const error_code &e) { impl->onConnectTimeout(gen, e); });
    if (attempt)
        *attempt = gen;
    return true;
}

bool Scheduler::AsyncConnect(const std::string &address, int port, std::uint64_t *attempt)
{
    tcp::endpoint endpoint;
    if (!parseEndpoint(address, port, &endpoint))
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->closeConnectionLocked();
    return d->startAttemptLocked(endpoint, attempt);
}

Scheduler::ConnectStart Scheduler::ConnectUnlessConnected(const std::string &address, int port,
                                                          std::uint64_t replacing, std::uint64_t *attempt)
{
    tcp::endpoint endpoint;
    if (!parseEndpoint(address, port, &endpoint))
        return ConnectStart::Failed;
    std::lock_guard<std::mutex> lock(d->mutex);
    // A connected link's number is the current generation: nothing bumps it
    // while connected.
    if (d->connected && replacing != 0 && d->generation == replacing)
        d->closeConnectionLocked();
    if (d->connected)
        return ConnectStart::LinkUp;
    return d->startAttemptLocked(endpoint, attempt) ? ConnectStart::Started : ConnectStart::Failed;
}

void Scheduler::StartReceive()
{
    if (!d->connected)
        return;
    const std::uint64_t gen = d->generation;
    Impl *impl = d.get();
    // The loop runs on the network thread even when asked from another one.
    asio::post(d->io, [impl, gen] {
        if (impl->readingGen == gen)
            return; // one read loop per connection
        impl->readingGen = gen;
        impl->readHead(gen);
    });
}

int Scheduler::SendSignatureStr()
{
    const FrameCodec::Signature sig = d->signatureCopy();
    std::uint64_t gen = 0;
    const error_code ec = d->writeAll(FrameCodec::encodeSignaturePacket(sig), &gen, Impl::Packet::Signature);
    logLine(QStringLiteral("Scheduler :SendSignatureStr 发送签名  %1").arg(signaturePrefix(FrameCodec::signatureText(sig))));
    d->afterWrite(ec, gen);
    return winsockErrorValue(ec);
}

bool Scheduler::SendMessage(const google::protobuf::Message &message)
{
    std::uint64_t gen = 0;
    const error_code ec = d->writeAll(FrameCodec::encodeFrame(d->signatureCopy(), message), &gen);
    d->afterWrite(ec, gen);
    return !ec;
}

void Scheduler::CloseConnect()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->closeConnectionLocked();
}

void Scheduler::EndLink()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->closeConnectionLocked();
    // A completion, time-out or read still queued finds another generation
    // and says nothing.
    ++d->generation;
    d->connectTimer.cancel();
    error_code ignored;
    d->socket.close(ignored);
}

bool Scheduler::EndAttempt(std::uint64_t *endedBefore)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->connected)
        return false;
    // Like a time-out: a completion or time-out still queued finds another
    // generation and says nothing.
    const std::uint64_t next = ++d->generation;
    d->connectTimer.cancel();
    error_code ignored;
    d->socket.close(ignored);
    if (endedBefore)
        *endedBefore = next;
    return true;
}

void Scheduler::setErrorReportHook(std::function<void(int code)> hook)
{
    std::lock_guard<std::mutex> lock(g_reportHookMutex);
    g_reportHook = std::move(hook);
}

void Scheduler::setWriteFailureHook(std::function<void(int value)> hook)
{
    std::lock_guard<std::mutex> lock(g_reportHookMutex);
    g_writeFailureHook = std::move(hook);
}

void Scheduler::setConnectHook(std::function<void(ConnectStage stage)> hook)
{
    std::lock_guard<std::mutex> lock(g_reportHookMutex);
    g_connectHook = std::move(hook);
}

bool Scheduler::isConnected() const
{
    return d->connected;
}

int Scheduler::SendBeatheart()
{
    std::uint64_t gen = 0;
    const error_code ec = d->writeAll(FrameCodec::encodeKeepAlive(), &gen);
    logLine(QStringLiteral("Scheduler :SendBeatheart 发送心跳包时  调用错误操作函数"));
    d->afterWrite(ec, gen);
    if (!ec)
        d->armKeepAlive(gen);
    return winsockErrorValue(ec);
}

void Scheduler::AsyncSendMessage(const google::protobuf::Message &message)
{
    std::string frame = FrameCodec::encodeFrame(d->signatureCopy(), message);
    Impl *impl = d.get();
    asio::post(d->io, [impl, frame = std::move(frame)] {
        std::uint64_t gen = 0;
        const error_code ec = impl->writeAll(frame, &gen);
        impl->afterWrite(ec, gen);
    });
}
