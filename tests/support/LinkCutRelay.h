#pragma once

// A TCP relay on 127.0.0.1 in front of a server's port, for tests of a
// program's link through a short loss. Each connection a program makes to
// the relay is joined to the server by one of its own, and bytes pass both
// ways as they come. A cut ends the program's side of every joined
// connection at once: the server's side is either kept open and silent (the
// server sees nothing, as when the program's own network drops and the
// server has not timed the connection out) or closed as well (the server
// sees the end). While the relay refuses, a new connection is closed as soon
// as it comes. One thread of its own; every call returns once the relay has
// done what it asks.

#include <QtGlobal>

#include <memory>

class LinkCutRelay
{
public:
    enum class ServerSide { Kept, Closed };

    explicit LinkCutRelay(quint16 serverPort);
    ~LinkCutRelay();
    LinkCutRelay(const LinkCutRelay &) = delete;
    LinkCutRelay &operator=(const LinkCutRelay &) = delete;

    // The relay's own port; 0 when it could not listen.
    quint16 port() const;
    void cut(ServerSide side);
    void refuse(bool on);
    // Connections joined to the server so far, and those passing bytes now.
    int joined() const;
    int passing() const;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
