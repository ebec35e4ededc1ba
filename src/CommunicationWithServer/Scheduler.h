#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Receivable;

namespace google {
namespace protobuf {
class Message;
} // namespace protobuf
} // namespace google

// The TCP transport of a server link. It owns a network thread that completes
// connects, fires the 3 s connect time-out and reads frames, and it reports
// to a weakly held Receivable: OnConnect, OnMessage for each accepted frame
// and OnError with a ClientProtocol::ERRORCODE, each also with the number of
// the attempt it belongs to (OnAttemptConnect, OnAttemptMessage,
// OnAttemptError).
//
// Writes happen on the calling thread, one whole frame at a time under the
// transport's lock, so frames from the GUI thread and the network thread
// never interleave. The lock is never held while reporting. A failure closes
// only the link of the attempt it belongs to, decided under that lock: a
// write's failure handled after another thread read the same loss and a new
// link came up leaves the new link alone.
//
// Typical use by a session object:
//   SetReceiver(weak_from_this());   SetSignature(sig);
//   AsyncConnect(domain2ip(host, port, fallback), port);
//   OnConnect: SendSignatureStr(); StartReceive();
//   requests:  SendMessage(msg);     close: CloseConnect();
class Scheduler
{
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    void SetReceiver(std::weak_ptr<Receivable> receiver);
    // Copies at most 32 bytes of the text, zero-padded; null changes nothing.
    void SetSignature(const char *text);
    std::string signature() const;
    // On: a new connection takes frames only once its signature packet has
    // been written; before that a frame fails as one with no link does. For
    // a server that reads the first bytes of a connection as its signature.
    void SetSignatureFirst(bool on);

    // Resolves host for IPv4 on the calling thread and returns the last
    // address found, or fallbackIPv4 (logged as "连接错误, …") when the name
    // does not resolve.
    std::string domain2ip(const std::string &host, int port, const std::string &fallbackIPv4);

    // Starts a connection attempt to a numeric IPv4 address, closing any
    // connection first. False, with nothing started, for an empty or
    // unparsable address or a port outside 1..65535. The outcome arrives as
    // OnConnect or OnError (7 after 3 s without an answer, 9 refused or
    // unreachable, 10 timed out by the system). *attempt (when given)
    // receives the attempt's number, which its reports carry.
    bool AsyncConnect(const std::string &address, int port, std::uint64_t *attempt = nullptr);
    // A reconnection's attempt: as AsyncConnect, except that a connected link
    // is kept and nothing is started (LinkUp), decided under the transport's
    // lock, so that a link that has just connected is never closed for
    // another. `replacing` names an attempt whose link is known lost: if it
    // is still open, it is closed first (0 names none).
    enum class ConnectStart { Started, LinkUp, Failed };
    ConnectStart ConnectUnlessConnected(const std::string &address, int port, std::uint64_t replacing,
                                        std::uint64_t *attempt);
    // Starts the read loop once connected.
    void StartReceive();
    // Writes the 36-byte signature packet; returns the error value (0 = sent).
    int SendSignatureStr();
    // Writes one frame; true when the whole frame was written. With
    // SetSignatureFirst, false with nothing written before the connection's
    // signature packet.
    bool SendMessage(const google::protobuf::Message &message);
    // Closes the connection; does nothing when not connected.
    void CloseConnect();
    // The owner's own end of the link: closes the connection, or ends the
    // attempt still pending, whichever there is. Nothing of either is
    // reported after it; a report already on its way carries the number of
    // an attempt made before it.
    void EndLink();
    // Ends a connection attempt that has not connected: its socket closes and
    // neither its completion nor its time-out is reported. False, with
    // nothing changed, while connected. *endedBefore (when given) receives a
    // number above that of every attempt made so far: error reports carry
    // their attempt's number (Receivable::OnAttemptError).
    bool EndAttempt(std::uint64_t *endedBefore = nullptr);
    bool isConnected() const;

    // Keep-alive routine: writes a keep-alive frame and arms a 10 s timer whose
    // expiry reports 9 and closes. The sessions do not use it.
    int SendBeatheart();
    // Writes one frame from the network thread; the result goes to the error
    // log only. The sessions do not use it.
    void AsyncSendMessage(const google::protobuf::Message &message);

    // For tests, process-wide: run on the reporting thread before each error
    // report reaches its receiver, given the code, so that a test can hold a
    // report back and hand it on late. An empty function removes it.
    static void setErrorReportHook(std::function<void(int code)> hook);
    // For tests, process-wide, on the network thread: Completing as a
    // connect completes, before its attempt is checked; Reporting before
    // the receiver's OnConnect; Reported after it; Completed once the
    // completion has been handled, reported or not. Empty removes it.
    enum class ConnectStage { Completing, Reporting, Reported, Completed };
    static void setConnectHook(std::function<void(ConnectStage stage)> hook);
    // For tests, process-wide: run on the writing thread after a write
    // failed on a connection (any error but "no link"), before the failure
    // is handled, given its error value. Empty removes it.
    static void setWriteFailureHook(std::function<void(int value)> hook);

    class Impl;

private:
    std::shared_ptr<Impl> d;
};
