/*
 * Test store keeping secrets in a QMap under one std::mutex; every write, remove and read is
 * appended to m_calls as its kind and account, and m_available decides whether anything is kept or
 * returned.
 */
#include "platform/secrets/fake/MemorySecretStore.h"

namespace qxsecrets {

bool MemorySecretStore::available()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_available;
}

void MemorySecretStore::write(const QString &account, const QString &secret)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << QStringLiteral("write ") + account;
    // The call is recorded first, so a dropped write still shows in calls().
    if (m_available)
        m_secrets.insert(account, secret);
}

void MemorySecretStore::remove(const QString &account)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << QStringLiteral("remove ") + account;
    // Runs whatever the availability, so a remove while unavailable still deletes that account's
    // secret.
    m_secrets.remove(account);
}

QString MemorySecretStore::read(const QString &account)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << QStringLiteral("read ") + account;
    // An unknown account gives "" through QMap::value's default.
    return m_available ? m_secrets.value(account) : QString();
}

void MemorySecretStore::setAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_available = available;
}

QStringList MemorySecretStore::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

QMap<QString, QString> MemorySecretStore::contents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_secrets;
}

bool MemorySecretStore::contains(const QString &account) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_secrets.contains(account);
}

} // namespace qxsecrets
