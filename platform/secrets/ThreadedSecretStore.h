#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/secrets/SecretStore.h"

namespace qxsecrets {

// A store whose work runs, in order, on a thread of its own. write and
// remove only queue their work; read queues it and waits a bounded time on a
// wait condition, so no event loop ever runs on the caller's thread.
// Subclasses do the work in the do* functions, which run on that thread
// (where they may run a local event loop) and must call stopWorker() in their
// destructor.
class ThreadedSecretStore : public SecretStore
{
public:
    ~ThreadedSecretStore() override;

    void write(const QString &account, const QString &secret) override;
    void remove(const QString &account) override;
    QString read(const QString &account) override;

protected:
    explicit ThreadedSecretStore(int readTimeoutMs = 2000);

    virtual void doWrite(const QString &account, const QString &secret) = 0;
    virtual void doRemove(const QString &account) = 0;
    virtual QString doRead(const QString &account) = 0;

    // Queues a piece of work for the store's thread; false once stopping.
    bool post(std::function<void()> task);
    // Runs what is queued, then ends the thread. Safe to call twice.
    void stopWorker();

private:
    void runQueue();

    const int m_readTimeoutMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace qxsecrets
