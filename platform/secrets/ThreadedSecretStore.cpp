#include "platform/secrets/ThreadedSecretStore.h"

#include <QThread>

namespace {
// One answer handed from the store's thread to a waiting reader; shared so
// that a reader that gave up does not leave the worker writing into freed
// memory.
struct PendingRead {
    QMutex mutex;
    QWaitCondition done;
    bool finished = false;
    QString value;
};
} // namespace

ThreadedSecretStore::ThreadedSecretStore(int readTimeoutMs)
    : m_readTimeoutMs(readTimeoutMs)
{
    m_thread.reset(QThread::create([this] { runQueue(); }));
    m_thread->setObjectName(QStringLiteral("SecretStore"));
    m_thread->start();
}

ThreadedSecretStore::~ThreadedSecretStore()
{
    stopWorker();
}

void ThreadedSecretStore::stopWorker()
{
    if (!m_thread)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
    }
    m_wake.wakeAll();
    m_thread->wait();
    m_thread.reset();
}

bool ThreadedSecretStore::post(std::function<void()> task)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.wakeOne();
    return true;
}

void ThreadedSecretStore::runQueue()
{
    for (;;) {
        std::function<void()> task;
        {
            QMutexLocker lock(&m_mutex);
            while (m_tasks.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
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
        QMutexLocker lock(&pending->mutex);
        pending->value = value;
        pending->finished = true;
        pending->done.wakeAll();
    });
    if (!queued)
        return QString();
    QMutexLocker lock(&pending->mutex);
    QDeadlineTimer deadline(m_readTimeoutMs);
    while (!pending->finished) {
        if (!pending->done.wait(&pending->mutex, deadline))
            break;
    }
    return pending->finished ? pending->value : QString();
}
