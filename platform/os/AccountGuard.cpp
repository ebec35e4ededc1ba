/*
 * Implements the per-account lock. Each account key maps to one lock file, and a guard owns at
 * most one QLockFile together with the key it was taken for, so probe and hold skip the file when
 * this guard already holds that key.
 */
#include "platform/os/AccountGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace qxos {

namespace {

std::unique_ptr<QLockFile> tryTake(const QString &account)
{
    auto lock = std::make_unique<QLockFile>(AccountGuard::lockFilePathFor(account));
    // Only a dead holder makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    // A zero timeout makes this a single attempt, so a lock held by a live process gives null at
    // once.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

} // namespace

AccountGuard::AccountGuard() = default;

AccountGuard::~AccountGuard()
{
    release();
}

QString AccountGuard::keyOf(const QString &account)
{
    return account.simplified();
}

QString AccountGuard::lockFilePathFor(const QString &account)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray hash =
        QCryptographicHash::hash(keyOf(account).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QStringLiteral("qx-account-%1.lock").arg(QString::fromLatin1(hash)));
}

bool AccountGuard::isHolding() const
{
    return m_lock != nullptr;
}

bool AccountGuard::probe(const QString &account)
{
    if (m_lock && m_key == keyOf(account))
        return true;
    // Taking the lock and giving it back at once also clears a stale one.
    return tryTake(account) != nullptr;
}

bool AccountGuard::hold(const QString &account)
{
    const QString key = keyOf(account);
    if (m_lock && m_key == key)
        return true;
    // The old lock is given up before the new one is tried, so a failed hold leaves the guard
    // holding nothing.
    release();
    m_lock = tryTake(account);
    if (m_lock)
        m_key = key;
    return m_lock != nullptr;
}

void AccountGuard::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_key.clear();
}

} // namespace qxos
