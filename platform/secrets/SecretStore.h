#pragma once

#include <QString>

namespace qxsecrets {

// Where remembered passwords live, keyed by account. Writes and removals
// return at once; a read waits a short while at most. No implementation ever
// writes a secret to the log.
class SecretStore
{
public:
    virtual ~SecretStore();

    // True when secrets can be kept. Answers within a second; while the
    // store has not found out yet it answers false.
    virtual bool available() = 0;
    virtual void write(const QString &account, const QString &secret) = 0;
    virtual void remove(const QString &account) = 0;
    // The secret of an account, or "" when there is none, when the store is
    // unavailable or when it does not answer in time. Never runs an event
    // loop on the caller's thread.
    virtual QString read(const QString &account) = 0;

    // The process's store: the one installed by setInstance, else the
    // system keyring, created on first use and kept until the process ends.
    static SecretStore *instance();
    // Installs a store (not owned); nullptr goes back to the keyring.
    static void setInstance(SecretStore *store);
};

} // namespace qxsecrets
