/*
 * In-memory store under one QMutex: each store call is logged by kind and account, never the
 * secret, and the availability flag decides whether writes keep anything and reads return it.
 */
#include "platform/secrets/MemorySecretStore.h"

bool MemorySecretStore::available()
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

void MemorySecretStore::write(const QString &account, const QString &secret)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("write ") + account;
    // Logged even when dropped, so the attempt still shows in calls().
    if (m_available)
        m_secrets.insert(account, secret);
}

void MemorySecretStore::remove(const QString &account)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("remove ") + account;
    // Removes whatever the availability.
    m_secrets.remove(account);
}

QString MemorySecretStore::read(const QString &account)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("read ") + account;
    // While unavailable a stored secret is hidden, not lost; it comes back after
    // setAvailable(true).
    return m_available ? m_secrets.value(account) : QString();
}

void MemorySecretStore::setAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

QStringList MemorySecretStore::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QMap<QString, QString> MemorySecretStore::contents() const
{
    QMutexLocker lock(&m_mutex);
    return m_secrets;
}

bool MemorySecretStore::contains(const QString &account) const
{
    QMutexLocker lock(&m_mutex);
    return m_secrets.contains(account);
}
