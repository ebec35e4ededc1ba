#pragma once

// The account service on the loopback interface: answers the client's
// requests from demo data, on an asio thread of its own. Tests use it as the
// real peer of the transport and can replace the answer to any request type,
// push messages, break connections and look at every frame received.
//
// It knows a client's session by the signature its connections start with:
// a client that comes back after a lost link keeps its signature and sends
// no login, and its new connection is that session again (its account, its
// notices). A login of the account elsewhere is told to the session on its
// newest connection, and told again on its next one until a frame read where
// it was told shows the client alive there: a connection the server still
// holds may be one its client has already lost.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "PeerLimits.h"

namespace google {
namespace protobuf {
class Message;
} // namespace protobuf
} // namespace google

struct DemoData;

class DevServer
{
public:
    // What the server does instead of its default answer to a request type.
    struct Script {
        enum Kind {
            Reply,     // send `messages`, in order
            Raw,       // send `bytes` as they are: in `chunk`-byte writes, or one write when 0
            Silence,   // answer nothing
            Close,     // close the connection
            Reset      // reset the connection (SO_LINGER 0)
        };
        Kind kind = Reply;
        std::vector<std::shared_ptr<google::protobuf::Message>> messages;
        std::string bytes;
        std::size_t chunk = 0;
    };

    // One frame received from a client.
    struct Received {
        int connection = 0;
        std::string signature;   // the frame's 32 signature bytes
        std::string type;        // full type name
        std::shared_ptr<google::protobuf::Message> message;
        bool complete = true;    // every required field present
    };

    explicit DevServer(const DemoData &data);
    DevServer();   // the compiled-in demo data
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) and returns the port, or 0
    // with errorString() set.
    std::uint16_t start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const;
    QString errorString() const;

    // Closes the listening socket: new connections are refused, and the port
    // stays held so that no other listener can take it meanwhile.
    void stopListening();
    // Listens again on the same port after stopListening(); false when the
    // port could not be taken back.
    bool resumeListening();
    // Opens a second listener with backlog 0 that never accepts and fills its
    // queue, so that a connect to the returned port gets no answer.
    std::uint16_t fillAcceptQueue();

    void setScript(const std::string &requestType, Script script);
    void clearScripts();
    static Script reply(std::vector<std::shared_ptr<google::protobuf::Message>> messages);
    static Script raw(std::string bytes, std::size_t chunk = 0);
    static Script silence();
    static Script closing();
    static Script reset();

    // Unsolicited traffic to a connection (0: the newest one). Frames carry
    // the connection's signature.
    void push(const google::protobuf::Message &message, int connection = 0);
    void pushRaw(const std::string &bytes, std::size_t chunk = 0, int connection = 0);
    void closeConnection(int connection = 0);
    void resetConnection(int connection = 0);

    // Waits until a connection has sent its signature; returns its id or 0.
    int waitForConnection(int timeoutMs, int count = 1);
    std::string signatureOf(int connection) const;
    int openConnections() const;
    // Connections accepted so far; the newest one's id is this number.
    int acceptedConnections() const;
    // Bytes of answers waiting in the server for the connection to take
    // them (0 once it is closed): what a peer that does not read leaves
    // behind, up to the limit that closes it.
    std::size_t queuedBytes(int connection) const;

    // What one connection may cost: queued bytes and read time-outs. Applies
    // to connections accepted afterwards.
    void setLimits(const PeerLimits &limits);
    // Server log lines ("connection 3 closed: ...") go to the sink instead
    // of stderr; from the server's thread.
    void setLog(std::function<void(const std::string &)> sink);

    // Recording of received frames is on by default and keeps the newest
    // frames only (50000 unless set); switching it off drops what was kept.
    // The program and the benchmarks switch it off.
    void setRecording(bool on);
    void setRecordLimit(std::size_t frames);
    std::vector<Received> received() const;
    void clearReceived();
    // Waits until `count` frames of the type have arrived since the last
    // clearReceived(); fills `out` with the latest. False on time-out.
    bool waitFor(const std::string &type, int timeoutMs, Received *out = nullptr, std::size_t count = 1);

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
