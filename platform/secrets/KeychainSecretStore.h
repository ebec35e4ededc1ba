#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/secrets/ThreadedSecretStore.h"

namespace qxsecrets {

// Remembered passwords in the desktop's keyring (Secret Service or KWallet)
// through QtKeychain: service "qxclient", key = the account text. Without a
// session bus or a keyring service the store is unavailable and keeps
// nothing; it never falls back to a clear-text file.
class KeychainSecretStore : public ThreadedSecretStore
{
public:
    explicit KeychainSecretStore(int readTimeoutMs = 2000);
    ~KeychainSecretStore() override;

    bool available() override;

protected:
    void doWrite(const QString &account, const QString &secret) override;
    void doRemove(const QString &account) override;
    QString doRead(const QString &account) override;

private:
    enum class State { Unknown, Available, Unavailable };
    void probe();
    void setState(State state);
    bool knownUnavailable();

    std::mutex m_stateMutex;
    std::condition_variable m_stateKnown;
    State m_state = State::Unknown;
};

} // namespace qxsecrets
