#pragma once

#include "CommunicationWithServer/ClientProtocol.h"

#include <cstdint>
#include <memory>

namespace google {
namespace protobuf {
class Message;
} // namespace protobuf
} // namespace google

// What a transport reports to its session object. The session is held by a
// std::shared_ptr and hands its transport a weak reference to itself
// (weak_from_this()); every report takes a strong reference for its duration.
class Receivable : public std::enable_shared_from_this<Receivable>
{
public:
    // The connection is established (network thread).
    virtual void OnConnect() = 0;
    // The same with the number of the attempt that connected (see
    // OnAttemptError). By default OnConnect.
    virtual void OnAttemptConnect(std::uint64_t attempt)
    {
        (void)attempt;
        OnConnect();
    }
    // One accepted frame; the message lives only during the call.
    virtual void OnMessage(const google::protobuf::Message &message) = 0;
    // The same with the number of the attempt whose link the frame came on
    // (see OnAttemptError). By default OnMessage.
    virtual void OnAttemptMessage(std::uint64_t attempt, const google::protobuf::Message &message)
    {
        (void)attempt;
        OnMessage(message);
    }
    // A link failure: on the network thread for connects and reads, on the
    // writing thread for writes.
    virtual void OnError(const ClientProtocol::ERRORCODE &code) = 0;
    // The same failure with the connection attempt it belongs to (the
    // transport numbers its attempts in order), so that a receiver can tell
    // a late report of an attempt it has given up on. By default OnError.
    virtual void OnAttemptError(std::uint64_t attempt, const ClientProtocol::ERRORCODE &code)
    {
        (void)attempt;
        OnError(code);
    }
    virtual ~Receivable() = default;
};
