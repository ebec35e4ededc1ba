#pragma once

#include "CommunicationWithServer/Callback.h"

#include <cstddef>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

// Maps a message type to the handler registered for it. Each generated type
// has one class and one descriptor; the table goes by the class, so that
// registering builds no descriptors (they are built when the first message
// is read, not while the login window is being made).
// Register every handler before the link connects: dispatch runs on the
// network thread and the table is not locked.
class ReplyDispatcher
{
public:
    // Replaces whatever was registered for T before.
    template <typename T>
    void registerHandler(const typename CallbackT<T>::Function &function)
    {
        m_callbacks[std::type_index(typeid(T))] = std::make_shared<CallbackT<T>>(function);
    }

    // Calls the handler of the message's type. A type with no handler writes
    // "未知的消息类型： <full type name>" to standard output. A handler that
    // throws is logged and the message dropped, so the link keeps reading.
    void dispatch(const google::protobuf::Message &message) const;

    std::size_t handlerCount() const { return m_callbacks.size(); }

private:
    std::map<std::type_index, std::shared_ptr<Callback>> m_callbacks;
};
