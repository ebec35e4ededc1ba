#include "platform/secrets/ThreadedSecretStore.h"

#include <chrono>

namespace qxsecrets {

namespace {
// One answer handed from the store's thread to a waiting reader; shared so
// that a reader that gave up does not leave the worker writing into freed
// memory.
struct PendingRead {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QString value;
};
} // namespace

ThreadedSecretStore::ThreadedSecretStore(int readTimeoutMs)
    : m_readTimeoutMs(readTimeoutMs)
{
    // A plain thread: Qt gives it an event dispatcher when a job first runs
    // a local event loop there.
    m_thread = std::thread([this] { runQueue(); });
}

ThreadedSecretStore::~ThreadedSecretStore()
{
    stopWorker();
}

void ThreadedSecretStore::stopWorker()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool ThreadedSecretStore::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void ThreadedSecretStore::runQueue()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_tasks.empty() || m_stopping; });
            if (m_tasks.empty())
                return; // stopping, and everything queued has run
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void ThreadedSecretStore::write(const QString &account, const QString &secret)
{
    post([this, account, secret] { doWrite(account, secret); });
}

void ThreadedSecretStore::remove(const QString &account)
{
    post([this, account] { doRemove(account); });
}

QString ThreadedSecretStore::read(const QString &account)
{
    auto pending = std::make_shared<PendingRead>();
    const bool queued = post([this, account, pending] {
        const QString value = doRead(account);
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->value = value;
        pending->finished = true;
        pending->done.notify_all();
    });
    if (!queued)
        return QString();
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->done.wait_for(lock, std::chrono::milliseconds(m_readTimeoutMs), [&] { return pending->finished; });
    return pending->finished ? pending->value : QString();
}

} // namespace qxsecrets
