#pragma once

#include <QMap>
#include <QStringList>

#include <mutex>

#include "platform/secrets/SecretStore.h"

namespace qxsecrets {

// In-memory store for tests: answers at once, can be switched unavailable,
// and logs every call as "write <account>", "remove <account>",
// "read <account>" (never the secret).
class MemorySecretStore : public SecretStore
{
public:
    bool available() override;
    void write(const QString &account, const QString &secret) override;
    void remove(const QString &account) override;
    QString read(const QString &account) override;

    // While unavailable, writes are dropped and reads give "".
    void setAvailable(bool available);
    QStringList calls() const;
    QMap<QString, QString> contents() const;
    bool contains(const QString &account) const;

private:
    mutable std::mutex m_mutex;
    bool m_available = true;
    QMap<QString, QString> m_secrets;
    QStringList m_calls;
};

} // namespace qxsecrets
