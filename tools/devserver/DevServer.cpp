// The account service on loopback: its public face (start, stop, scripts,
// pushes, recording). The server's inner state is in DevServerParts.h; its
// areas are in
//   DevServerConnections.cpp  accepting, reading frames, scripts, sending, closing
//   DevServerAccounts.cpp     login, logout, heartbeat, IM registration
//   DevServerClasses.cpp      class records and public courses
//   DevServerLessons.cpp      lessons, the hands-up queue and the speaker

#include "DevServerParts.h"

namespace {

// A listener on 127.0.0.1:port (0: a free one); null with ec set when the
// port cannot be taken.
std::unique_ptr<tcp::acceptor> listenOn(asio::io_context &io, std::uint16_t port, error_code &ec)
{
    // On any failure the acceptor is dropped, so the caller gets null together with ec.
    // Reuse_address is set before bind so that the port can be bound again while sockets from
    // earlier use still linger.
    auto acceptor = std::make_unique<tcp::acceptor>(io);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        acceptor.reset();
    return acceptor;
}

} // namespace

DevServer::DevServer(const DemoData &data)
    : d(std::make_unique<Impl>(data))
{
}

DevServer::DevServer()
    : DevServer(DemoData::builtIn())
{
}

DevServer::~DevServer()
{
    stop();
}

std::uint16_t DevServer::start(std::uint16_t port)
{
    // A second start while the thread runs does not bind again; it returns the port already in
    // use.
    if (d->thread.joinable())
        return d->listenPort;
    error_code ec;
    auto acceptor = listenOn(d->io, port, ec);
    if (ec) {
        // The error is written under the mutex because errorString reads it from other threads.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(QString::fromStdString(ec.message()));
        return 0;
    }
    d->listenPort = acceptor->local_endpoint().port();
    d->acceptor = std::move(acceptor);
    d->accept();
    // accept is queued before the thread begins running io. The lambda captures this, so the
    // thread must be joined before the server is destroyed, which the destructor does through
    // stop.
    d->thread = std::thread([this] { d->io.run(); });
    return d->listenPort;
}

void DevServer::stop()
{
    if (!d->thread.joinable())
        return;
    d->onIo([this] {
        error_code ignored;
        if (d->acceptor)
            d->acceptor->close(ignored);
        if (d->fullListener)
            d->fullListener->close(ignored);
        if (d->portHolder)
            d->portHolder->close(ignored);
        // Closing goes over a copy, so close may change connections while the loop runs.
        const auto open = d->connections;
        for (const auto &entry : open)
            d->close(entry.second, "server stopping", PeerConnection::CloseMode::Now);
        return 0;
    });
    // The filler sockets are plain descriptors from fillAcceptQueue and are closed here on the
    // caller's thread.
    for (int fd : d->fillerSockets)
        ::close(fd);
    d->fillerSockets.clear();
    // Dropping work and then stopping io lets run return, so the join can finish.
    d->work.reset();
    d->io.stop();
    d->thread.join();
}

std::uint16_t DevServer::port() const
{
    return d->listenPort;
}

QString DevServer::errorString() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

void DevServer::stopListening()
{
    d->onIo([this] {
        error_code ignored;
        if (d->acceptor)
            d->acceptor->close(ignored);
        // A socket bound to the same port but never listening keeps the port taken while no
        // connections are accepted. If binding fails, nothing holds the port.
        auto holder = std::make_unique<tcp::socket>(d->io);
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), d->listenPort);
        holder->open(endpoint.protocol(), ignored);
        if (!ignored)
            holder->set_option(tcp::socket::reuse_address(true), ignored);
        if (!ignored)
            holder->bind(endpoint, ignored);
        if (!ignored)
            d->portHolder = std::move(holder);
        return 0;
    });
}

bool DevServer::resumeListening()
{
    return d->onIo([this] {
        if (d->acceptor && d->acceptor->is_open())
            return true;
        // The holder is released first so that listenOn can bind the same port again. False means
        // the port could not be taken back.
        d->portHolder.reset();
        error_code ec;
        auto acceptor = listenOn(d->io, d->listenPort, ec);
        if (ec)
            return false;
        d->acceptor = std::move(acceptor);
        d->accept();
        return true;
    });
}

std::uint16_t DevServer::fillAcceptQueue()
{
    return d->onIo([this]() -> std::uint16_t {
        error_code ec;
        // A second listener on a free port with a backlog of 0. It is never accepted from, so
        // connections to it stay queued.
        d->fullListener = std::make_unique<tcp::acceptor>(d->io);
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        d->fullListener->open(endpoint.protocol(), ec);
        if (!ec)
            d->fullListener->bind(endpoint, ec);
        if (!ec)
            d->fullListener->listen(0, ec);
        if (ec)
            return 0;
        const std::uint16_t port = d->fullListener->local_endpoint().port();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connect until one attempt gets no answer: the queue is then full.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            d->fillerSockets.push_back(fd);
            // A connect that completes at once has been queued; otherwise the loop waits up to 300
            // ms for the handshake.
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            // A timed-out poll means this attempt got no answer. The queue is then full and the
            // port is returned. After 16 attempts the port is returned anyway; 0 only means the
            // listener could not be set up.
            if (::poll(&p, 1, 300) == 0)
                return port;
        }
        return port;
    });
}

void DevServer::setScript(const std::string &requestType, Script script)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // One script per request type; setting one again replaces the earlier script.
    d->scripts[requestType] = std::move(script);
}

void DevServer::clearScripts()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scripts.clear();
}

DevServer::Script DevServer::reply(std::vector<std::shared_ptr<google::protobuf::Message>> messages)
{
    Script s;
    s.kind = Script::Reply;
    s.messages = std::move(messages);
    return s;
}

DevServer::Script DevServer::raw(std::string bytes, std::size_t chunk)
{
    Script s;
    s.kind = Script::Raw;
    s.bytes = std::move(bytes);
    s.chunk = chunk;
    return s;
}

DevServer::Script DevServer::silence()
{
    Script s;
    s.kind = Script::Silence;
    return s;
}

DevServer::Script DevServer::closing()
{
    Script s;
    s.kind = Script::Close;
    return s;
}

DevServer::Script DevServer::reset()
{
    Script s;
    s.kind = Script::Reset;
    return s;
}

void DevServer::push(const google::protobuf::Message &message, int connection)
{
    d->onIo([&] {
        // An unknown or already closed connection id is ignored. The same holds for pushRaw,
        // closeConnection and resetConnection.
        if (auto c = d->find(connection))
            d->send(c, message);
        return 0;
    });
}

void DevServer::pushRaw(const std::string &bytes, std::size_t chunk, int connection)
{
    d->onIo([&] {
        if (auto c = d->find(connection))
            d->sendRaw(c, bytes, chunk);
        return 0;
    });
}

void DevServer::closeConnection(int connection)
{
    d->onIo([&] {
        if (auto c = d->find(connection))
            d->close(c, "closed by the test");
        return 0;
    });
}

void DevServer::resetConnection(int connection)
{
    d->onIo([&] {
        if (auto c = d->find(connection))
            d->close(c, "reset by the test", PeerConnection::CloseMode::Reset);
        return 0;
    });
}

int DevServer::waitForConnection(int timeoutMs, int count)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // The predicate is checked again on every notification of changed. On timeout the result is 0,
    // otherwise the id stored in lastSigned.
    const bool ok = d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [&] { return d->signedCount >= count; });
    if (!ok)
        return 0;
    return d->lastSigned;
}

std::string DevServer::signatureOf(int connection) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->signatures.find(connection);
    // An unknown connection gives an empty string.
    return it == d->signatures.end() ? std::string() : it->second;
}

int DevServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->openCount;
}

int DevServer::acceptedConnections() const
{
    // Read through onIo rather than under the mutex, as nextId minus one.
    return d->onIo([this] { return d->nextId - 1; });
}

std::size_t DevServer::queuedBytes(int connection) const
{
    return d->onIo([&]() -> std::size_t {
        const auto c = d->find(connection);
        // An unknown connection reports 0 bytes.
        return c ? c->peer->queuedBytes() : 0;
    });
}

void DevServer::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recording = on;
    // Turning recording off also discards the frames recorded so far.
    if (!on)
        d->receivedFrames.clear();
}

void DevServer::setRecordLimit(std::size_t frames)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // The limit is at least 1 (a request for 0 becomes 1). The oldest frames are dropped from the
    // front until the list fits.
    d->recordLimit = std::max<std::size_t>(frames, 1);
    while (d->receivedFrames.size() > d->recordLimit)
        d->receivedFrames.pop_front();
}

void DevServer::setLimits(const PeerLimits &limits)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->limits = limits;
}

void DevServer::setLog(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->logSink = std::move(sink);
}

std::vector<DevServer::Received> DevServer::received() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return std::vector<Received>(d->receivedFrames.begin(), d->receivedFrames.end());
}

void DevServer::clearReceived()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->receivedFrames.clear();
}

bool DevServer::waitFor(const std::string &type, int timeoutMs, Received *out, std::size_t count)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    const Received *latest = nullptr;
    // Each wake-up counts every matching frame from the start and keeps a pointer to the last one.
    // With frames A, B, A and count 2 for type A, the wait ends and out gets the third frame.
    const bool ok = d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t n = 0;
        for (const Received &r : d->receivedFrames) {
            if (r.type == type) {
                ++n;
                latest = &r;
            }
        }
        return n >= count;
    });
    // The pointer is copied while the lock is still held, so the frame cannot be removed first.
    // out is written only on success.
    if (ok && out && latest)
        *out = *latest;
    return ok;
}
