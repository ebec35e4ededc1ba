#pragma once

// Shared by the link tests: a receiver that records what a transport
// reports, and a capture of the log lines written meanwhile.

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/Receivable.h"
#include "CommunicationWithServer/Scheduler.h"
#include "support/EventDeadline.h"
#include "support/LogCapture.h"

#include <QString>
#include <QStringList>

#include <google/protobuf/message.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records OnConnect, OnMessage and OnError. Like a session object, it sends
// the signature packet and starts reading when the link connects.
class RecordingReceiver : public Receivable
{
public:
    explicit RecordingReceiver(Scheduler *link = nullptr) : m_link(link) {}

    void OnConnect() override
    {
        if (m_link) {
            m_link->SendSignatureStr();
            m_link->StartReceive();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_connects;
        m_changed.notify_all();
    }

    void OnAttemptConnect(std::uint64_t attempt) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connectAttempts.push_back(attempt);
        }
        OnConnect();
    }

    void OnMessage(const google::protobuf::Message &message) override
    {
        if (onMessage)
            onMessage(message);
        std::shared_ptr<google::protobuf::Message> copy(message.New());
        copy->CopyFrom(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(copy);
        m_changed.notify_all();
    }

    void OnError(const ClientProtocol::ERRORCODE &code) override
    {
        if (onError)
            onError(code);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(code);
        m_changed.notify_all();
    }

    void OnAttemptError(std::uint64_t attempt, const ClientProtocol::ERRORCODE &code) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_attempts.push_back(attempt);
        }
        OnError(code);
    }

    bool waitConnects(int n, int timeoutMs = kEventDeadlineMs)
    {
        return wait(timeoutMs, [&] { return m_connects >= n; });
    }
    bool waitErrors(std::size_t n, int timeoutMs = kEventDeadlineMs)
    {
        return wait(timeoutMs, [&] { return m_errors.size() >= n; });
    }
    bool waitMessages(std::size_t n, int timeoutMs = kEventDeadlineMs)
    {
        return wait(timeoutMs, [&] { return m_messages.size() >= n; });
    }

    int connects()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connects;
    }
    std::vector<ClientProtocol::ERRORCODE> errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    // The attempt number of each connect report, in order.
    std::vector<std::uint64_t> connectAttempts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connectAttempts;
    }
    // The attempt number of each report, in order.
    std::vector<std::uint64_t> attempts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts;
    }
    std::vector<std::shared_ptr<google::protobuf::Message>> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> messageTypes()
    {
        std::vector<std::string> out;
        for (const auto &m : messages())
            out.push_back(m->GetDescriptor()->full_name());
        return out;
    }

    std::function<void(const google::protobuf::Message &)> onMessage;
    std::function<void(ClientProtocol::ERRORCODE)> onError;

private:
    template <typename Pred>
    bool wait(int timeoutMs, Pred pred)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
    }

    Scheduler *m_link;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connects = 0;
    std::vector<ClientProtocol::ERRORCODE> m_errors;
    std::vector<std::uint64_t> m_attempts;
    std::vector<std::uint64_t> m_connectAttempts;
    std::vector<std::shared_ptr<google::protobuf::Message>> m_messages;
};

// Holds the thread that passes it until release(): a test's seam for an
// event that comes late. pass() returns at once after release(), and once
// the gate has gone (its state lives as long as any hook holding it).
class Gate
{
public:
    void pass() const
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->entered = true;
        m_state->changed.notify_all();
        m_state->changed.wait(lock, [&] { return m_state->released; });
    }
    // Marks the gate entered without waiting: an event for waitEntered().
    void enter() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->entered = true;
        m_state->changed.notify_all();
    }
    bool waitEntered(int timeoutMs = kEventDeadlineMs) const
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return m_state->entered; });
    }
    bool entered() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->entered;
    }
    void release() const
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
