#pragma once

// The shared IM service on the loopback interface: the one NimService of this
// process (its rules, demo data and file host), served to programs over TCP
// on an asio thread of its own. Each connection is one client of the
// service; it acts only as the account it signed in with. The wire is
// platform/nim/remote/ImWire.h.

#include "PeerLimits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QString>

class ImServer
{
public:
    ImServer();
    ~ImServer();
    ImServer(const ImServer &) = delete;
    ImServer &operator=(const ImServer &) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) and returns the port, or 0
    // with errorString() set. The service's file host starts with it.
    std::uint16_t start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const;
    QString errorString() const;
    int openConnections() const;

    // Applies to connections accepted afterwards.
    void setLimits(const PeerLimits &limits);
    // Log lines go to the sink instead of stderr; from the server's thread.
    void setLog(std::function<void(const std::string &)> sink);

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
