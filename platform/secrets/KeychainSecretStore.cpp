/*
 * Secret store on the desktop keyring through QtKeychain, with every job run on the worker thread
 * of ThreadedSecretStore. The constructor queues a probe first, so it runs before any later write
 * or read and moves m_state from Unknown to Available or Unavailable. Once Unavailable, the do*
 * functions return at once without touching the keyring.
 */
#include "platform/secrets/KeychainSecretStore.h"

#include <QDebug>
#include <QEventLoop>

#include <qt5keychain/keychain.h>

#include <chrono>

namespace qxsecrets {

namespace {

const char *const kService = "qxclient";
// A key that is never written: reading it tells whether a keyring answers.
const char *const kProbeKey = "qxclient-probe";
// How long available() waits for the first answer of the keyring.
const int kProbeWaitMs = 800;

// Runs a keychain job to its end on the store's thread. The local event loop
// runs on that thread only, never on a caller's.
void runJob(QKeychain::Job &job)
{
    // The job is a stack object, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    // Connected before start() so the finished signal reaches this loop.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

bool noKeyring(QKeychain::Error error)
{
    // Errors taken to mean there is no keyring at all; any other write error is only logged and
    // leaves the state as it is.
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::OtherError;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(int readTimeoutMs)
    : ThreadedSecretStore(readTimeoutMs)
{
    // Queued before anything a caller can post, so every task behind it sees the probed state.
    post([this] { probe(); });
}

KeychainSecretStore::~KeychainSecretStore()
{
    // Runs the queued jobs while this object is still whole; once this destructor ends, the do*
    // overrides are gone.
    stopWorker();
}

void KeychainSecretStore::probe()
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
    job.setKey(QString::fromLatin1(kProbeKey));
    runJob(job);
    const QKeychain::Error error = job.error();
    // A missing entry still proves that a keyring answered.
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
        setState(State::Available);
    } else {
        qDebug().noquote() << "keyring not available, passwords are not remembered:" << job.errorString();
        setState(State::Unavailable);
    }
}

void KeychainSecretStore::setState(State state)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_state = state;
    }
    m_stateKnown.notify_all();
}

bool KeychainSecretStore::knownUnavailable()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_state == State::Unavailable;
}

bool KeychainSecretStore::available()
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    // Wakes as soon as the probe sets a state; still Unknown after 800 ms, it answers false.
    m_stateKnown.wait_for(lock, std::chrono::milliseconds(kProbeWaitMs), [this] { return m_state != State::Unknown; });
    return m_state == State::Available;
}

void KeychainSecretStore::doWrite(const QString &account, const QString &secret)
{
    if (knownUnavailable())
        return;
    QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
    job.setKey(account);
    job.setTextData(secret);
    runJob(job);
    if (job.error() != QKeychain::NoError) {
        qDebug().noquote() << "keyring write failed:" << job.errorString();
        // Only a failed write can turn the store unavailable; failed reads and removes never
        // change the state.
        if (noKeyring(job.error()))
            setState(State::Unavailable);
    }
}

void KeychainSecretStore::doRemove(const QString &account)
{
    if (knownUnavailable())
        return;
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
    job.setKey(account);
    runJob(job);
    // Removing an account that has no entry is not logged.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        qDebug().noquote() << "keyring remove failed:" << job.errorString();
}

QString KeychainSecretStore::doRead(const QString &account)
{
    if (knownUnavailable())
        return QString();
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
    job.setKey(account);
    runJob(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    // Logs only the error text, never a secret; every failure reads as "".
    if (job.error() != QKeychain::EntryNotFound)
        qDebug().noquote() << "keyring read failed:" << job.errorString();
    return QString();
}

} // namespace qxsecrets
