#pragma once

#include <functional>

#include <google/protobuf/message.h>

// A reply handler with its message type erased.
class Callback
{
public:
    virtual ~Callback() = default;
    virtual void onMessage(const google::protobuf::Message &message) const = 0;
};

// A reply handler for messages of type T.
template <typename T>
class CallbackT : public Callback
{
public:
    using Function = std::function<void(const T &)>;

    explicit CallbackT(Function function) : m_function(std::move(function)) {}

    void onMessage(const google::protobuf::Message &message) const override
    {
        // The dispatcher stores a CallbackT<T> under T's descriptor only, so
        // this cast fails only for a foreign message built with the same
        // descriptor by a dynamic factory; such a message is ignored.
        const T *typed = dynamic_cast<const T *>(&message);
        if (typed && m_function)
            m_function(*typed);
    }

private:
    Function m_function;
};
