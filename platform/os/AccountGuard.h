#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace qxos {

// The machine-wide sign that an account is signed in: a lock file in the
// user's runtime folder, named by a hash of the account with its white space
// simplified (the account text never becomes part of a path). A lock left by
// a process that no longer runs is taken over; a lock is never given up by
// age alone.
class AccountGuard
{
public:
    AccountGuard();
    ~AccountGuard();
    AccountGuard(const AccountGuard &) = delete;
    AccountGuard &operator=(const AccountGuard &) = delete;

    // True when the account may sign in here: nobody holds it, or this guard
    // holds it for the same account.
    bool probe(const QString &account);
    // Takes the account's lock (giving up one held for another account);
    // true when this guard holds it afterwards.
    bool hold(const QString &account);
    // Gives up the lock this guard holds, if any.
    void release();

    bool isHolding() const;
    QString heldKey() const { return m_key; }

    // "<runtime folder>/qx-account-<sha-256 of the simplified account>.lock".
    static QString lockFilePathFor(const QString &account);
    // The text the lock is keyed by.
    static QString keyOf(const QString &account);

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_key;
};

} // namespace qxos
