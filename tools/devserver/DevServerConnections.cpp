// The account service's connections: accepting, reading frames, scripts,
// sending and closing, and the dispatch of requests to the areas (see
// DevServer.cpp for the list of files).

#include "DevServerParts.h"

void DevServer::Impl::log(const std::string &text)
{
    if (text.empty()) // a line the connection's limit holds back
        return;
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex);
        sink = logSink;
    }
    if (sink)
        sink(text);
    else
        std::cerr << "qxdevserver: " << text << std::endl;
}

DevServer::Impl::ClassState *DevServer::Impl::stateOf(int classId, ClassState *scratch)
{
    const auto it = classes.find(classId);
    if (it != classes.end())
        return &it->second;
    // Public classes get a state on first use; any other id a client names
    // gets a throw-away one, so made-up ids cost nothing.
    if (findPublicClass(classId, nullptr))
        return &classes[classId];
    *scratch = ClassState();
    return scratch;
}

void DevServer::Impl::accept()
{
    if (!acceptor || !acceptor->is_open())
        return;
    acceptor->async_accept([this](const error_code &ec, tcp::socket socket) {
        if (ec) {
            if (ec != asio::error::operation_aborted)
                accept();
            return;
        }
        // The limits are read as the peer is taken, so that a change applies
        // to every connection accepted after it.
        PeerLimits peerLimits;
        {
            std::lock_guard<std::mutex> lock(mutex);
            peerLimits = limits;
        }
        auto c = std::make_shared<Connection>(io, nextId, peerLimits);
        c->peer->socket() = std::move(socket);
        ++nextId;
        error_code ignored;
        c->peer->socket().set_option(tcp::no_delay(true), ignored);
        const std::weak_ptr<Connection> weak = c;
        c->peer->setFailureHandler([this, weak](const std::string &why) {
            if (const ConnectionPtr failed = weak.lock()) {
                if (why.rfind("write failed: ", 0) == 0)
                    log("connection " + std::to_string(failed->id) + ": " + why);
                close(failed, why, PeerConnection::CloseMode::Now);
            }
        });
        connections[c->id] = c;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++openCount;
        }
        readSignature(c);
        accept();
    });
}

void DevServer::Impl::readSignature(const ConnectionPtr &c)
{
    c->peer->read(36, PeerConnection::Wait::Frame, "its signature", [this, c](std::string head) {
        if (DevFrames::readBe32(head.data()) != 32) {
            close(c, "garbage instead of the signature packet");
            return;
        }
        c->signature = head.substr(4, 32);
        // The session is known before the test hears of the connection: what
        // it missed goes out ahead of anything a test pushes.
        joinSession(c);
        {
            std::lock_guard<std::mutex> lock(mutex);
            signatures[c->id] = c->signature;
            while (signatures.size() > kKeptSignatures)
                signatures.erase(signatures.begin());
            ++signedCount;
            lastSigned = c->id;
        }
        changed.notify_all();
        readHead(c);
    });
}

void DevServer::Impl::readHead(const ConnectionPtr &c)
{
    // Between frames the connection may rest (up to the idle time-out).
    c->peer->read(4, PeerConnection::Wait::Idle, "a frame length", [this, c](std::string head) {
        const std::uint32_t length = DevFrames::readBe32(head.data());
        if (length == 0) {
            heardFrom(c); // a keep-alive is a frame too
            readHead(c);
            return;
        }
        if (length > DevFrames::kMaxLength) {
            close(c, "frame length " + std::to_string(length) + " over the limit");
            return;
        }
        readBody(c, length);
    });
}

void DevServer::Impl::readBody(const ConnectionPtr &c, std::uint32_t length)
{
    // The buffer grows with what arrives, and the body must be complete
    // within the frame time-out.
    c->peer->read(length, PeerConnection::Wait::Frame, "a frame body", [this, c](std::string body) {
        const DevFrames::Decoded frame = DevFrames::decodeBody(body);
        if (!frame.ok) {
            close(c, "garbage frame: " + frame.error);
            return;
        }
        onFrame(c, frame);
        if (c->peer->isOpen())
            readHead(c);
    });
}

void DevServer::Impl::onFrame(const ConnectionPtr &c, const DevFrames::Decoded &frame)
{
    heardFrom(c);
    Script script;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (recording) {
            receivedFrames.push_back(Received{c->id, frame.signature, frame.typeName, frame.message, frame.complete});
            while (receivedFrames.size() > recordLimit)
                receivedFrames.pop_front();
        }
        const auto it = scripts.find(frame.typeName);
        if (it != scripts.end()) {
            script = it->second;
            scripted = true;
        }
    }
    changed.notify_all();
    if (scripted) {
        apply(c, script);
        return;
    }
    if (!frame.complete) {
        log(c->logLimit.filter(frame.typeName + " lacks required fields; not answered"));
        return;
    }
    handleDefault(c, *frame.message);
}

void DevServer::Impl::apply(const ConnectionPtr &c, const Script &script)
{
    switch (script.kind) {
    case Script::Reply:
        for (const auto &m : script.messages)
            send(c, *m);
        break;
    case Script::Raw:
        sendRaw(c, script.bytes, script.chunk);
        break;
    case Script::Silence:
        break;
    case Script::Close:
        close(c, "closed by script");
        break;
    case Script::Reset:
        close(c, "reset by script", PeerConnection::CloseMode::Reset);
        break;
    }
}

void DevServer::Impl::send(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    sendRaw(c, DevFrames::frame(c->signature, message), 0);
}

void DevServer::Impl::sendRaw(const ConnectionPtr &c, const std::string &bytes, std::size_t chunk)
{
    // Queued: a client that does not read delays only itself, and is closed
    // once too much waits for it.
    c->peer->send(bytes, chunk);
}

void DevServer::Impl::close(const ConnectionPtr &c, const std::string &why, PeerConnection::CloseMode mode)
{
    if (!c->peer->isOpen())
        return;
    log(c->logLimit.flush());
    log("connection " + std::to_string(c->id) + " closed: " + why);
    // Counted first: a peer that sees the close may ask for the count at once.
    connections.erase(c->id);
    leaveSession(c);
    {
        std::lock_guard<std::mutex> lock(mutex);
        --openCount;
    }
    changed.notify_all();
    c->peer->close(mode);
}

DevServer::Impl::ConnectionPtr DevServer::Impl::find(int id) const
{
    if (connections.empty())
        return nullptr;
    if (id == 0)
        return connections.rbegin()->second;
    const auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second;
}

void DevServer::Impl::handleDefault(const ConnectionPtr &c, const google::protobuf::Message &message)
{
    if (!handleAccount(c, message) && !handleClasses(c, message) && !handleLesson(c, message) &&
        !handleHandsUp(c, message))
        log(c->logLimit.filter(message.GetDescriptor()->full_name() + " not answered"));
}
