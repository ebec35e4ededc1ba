#pragma once

// The program's side of the IM service hosted by the local server: the
// nim / nim_chatroom functions' requests go over one TCP connection instead
// of into the in-process service, with the same contract: a request never
// waits; answers and events run on an IM thread of this program (never the
// caller's), with no lock held, in the order the server sent them; Cleanup
// drops what is still on its way for the old session.
//
// Threads: an asio thread (connect, read, write, back-off), a sender thread
// (requests in order; a picture is put on the server's file host over HTTP
// before its request goes), and the delivery thread (callbacks).
//
// A lost connection is reported as the SDK reports one (the disconnect
// callback, and a link condition for every room the program is in); the
// service is reached again after 1, 2, 4, 8, 16, 16, ... s, the libraries'
// Init and callbacks are given again, the account signs in again (answers go
// to the automatic-relogin callback) and the rooms are entered again: every
// room the program asked to enter and has not left, one whose entry was on
// its way at the loss too. A room the service let the account into is
// entered again as the link's own entry (marked automatic); an entry the
// user asked for that no answer let in yet is made again as his own.
// While the link is down nothing is sent: requests return false, message
// sends are acknowledged as failed, a request with a sink is answered at
// once with the connection error, and a login is answered as failed and
// made once the link is back; a room's entry is remembered for the re-login,
// and an entry token is asked for once the link is back. A request accepted
// before a loss and not answered by it (its frame not written yet, or its
// answer not come) is answered the same way at the loss, once: a send
// acknowledged as failed, a request with a sink answered with the connection
// error. One the service refuses is answered once with the service's code.
//
// The program has a one-to-one message or a system message once the link
// has read it: the link tells the service so (the service delivers again, at
// the next login, what a connection the program no longer holds was
// handed), and the re-login names what was read but not yet confirmed, so it
// is not delivered twice.
//
// One source file per area: RemoteService.cpp (requests and answers, the
// seam), RemoteDelivery.cpp (events and callbacks), RemoteLink.cpp (the
// connection and the sender), RemoteReconnect.cpp (a lost link, reconnect
// and re-login, with ReconnectPolicy); RemoteServiceParts.h holds what they
// share.

#include "platform/nim/service/NimService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nim {

class RemoteService : public std::enable_shared_from_this<RemoteService>
{
public:
    RemoteService(std::string host, std::uint16_t port);
    ~RemoteService();
    RemoteService(const RemoteService &) = delete;
    RemoteService &operator=(const RemoteService &) = delete;

    // Starts the threads and the first connection.
    void start();
    // Ends the connection and the threads, once what was already accepted
    // is written; deliveries in flight to the calling thread's objects keep
    // running meanwhile. Bounded.
    void shutdown();

    // A request as the in-process service takes it (client, generation and
    // scripting fields are not used).
    bool request(NimRequest req);

    // For tests and the benchmark.
    bool linkUp() const;
    int connections() const;          // connections made so far
    void setBackoff(std::vector<int> ms);
    std::vector<int> backoff() const;
    // The rooms the program wants (asked to enter and not left), which the
    // re-login enters.
    std::vector<int64_t> rooms() const;
    // Answers and events read and not yet handed to the callback thread's
    // current delivery (a test holding that thread sees what waits behind).
    int queuedDeliveries() const;
    // For tests, process-wide: run on the sender thread with a request's
    // operation just before its frame is handed to the connection, so that a
    // test can hold a frame back while the link goes down. An empty function
    // removes it.
    static void setBeforeWriteHook(std::function<void(const std::string &op)> hook);

    class Impl;

private:
    void drain();
    std::unique_ptr<Impl> d;
};

// The service the nim / nim_chatroom functions reach: a remote one when
// installed, else the in-process service.
void installRemoteService(std::shared_ptr<RemoteService> service);
std::shared_ptr<RemoteService> remoteService();
bool dispatchRequest(NimRequest req);

} // namespace nim
