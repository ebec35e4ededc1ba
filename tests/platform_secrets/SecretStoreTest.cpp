#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMap>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/secrets/KeychainSecretStore.h"
#include "platform/secrets/fake/MemorySecretStore.h"
#include "platform/secrets/ThreadedSecretStore.h"
#include "support/QxTestEnv.h"

using namespace qxsecrets;

namespace {

// A threaded store whose backend is a map, and which can be held busy until
// the test lets it go.
class GatedStore : public ThreadedSecretStore
{
public:
    explicit GatedStore(int readTimeoutMs = 2000) : ThreadedSecretStore(readTimeoutMs) {}
    ~GatedStore() override { stopWorker(); }

    bool available() override { return true; }
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_gate.notify_all();
    }
    std::thread::id workerThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_worker;
    }

protected:
    void doWrite(const QString &account, const QString &secret) override
    {
        wait();
        m_map.insert(account, secret);
    }
    void doRemove(const QString &account) override
    {
        wait();
        m_map.remove(account);
    }
    QString doRead(const QString &account) override
    {
        wait();
        return m_map.value(account);
    }

private:
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_worker = std::this_thread::get_id();
        m_gate.wait(lock, [this] { return !m_held; });
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_held = false;
    std::thread::id m_worker;
    QMap<QString, QString> m_map; // touched on the store's thread only
};

} // namespace

TEST(MemorySecretStore, RoundTripsAndLogsNoSecret)
{
    MemorySecretStore store;
    EXPECT_TRUE(store.available());
    store.write(QStringLiteral("alice"), QStringLiteral("s3cret-1"));
    store.write(QStringLiteral("张三"), QStringLiteral("密码"));
    EXPECT_EQ(store.read(QStringLiteral("alice")), QStringLiteral("s3cret-1"));
    EXPECT_EQ(store.read(QStringLiteral("张三")), QStringLiteral("密码"));
    store.remove(QStringLiteral("alice"));
    EXPECT_TRUE(store.read(QStringLiteral("alice")).isEmpty());

    store.setAvailable(false);
    EXPECT_FALSE(store.available());
    store.write(QStringLiteral("bob"), QStringLiteral("s3cret-2"));
    EXPECT_TRUE(store.read(QStringLiteral("张三")).isEmpty());
    EXPECT_FALSE(store.contains(QStringLiteral("bob")));

    const QStringList calls = store.calls();
    EXPECT_EQ(calls.first(), QStringLiteral("write alice"));
    EXPECT_TRUE(calls.contains(QStringLiteral("remove alice")));
    for (const QString &c : calls)
        EXPECT_FALSE(c.contains(QLatin1String("s3cret")) || c.contains(QStringLiteral("密码"))) << c.toStdString();
}

TEST(ThreadedSecretStore, WorkRunsInOrderOnItsOwnThread)
{
    GatedStore store;
    store.write(QStringLiteral("a"), QStringLiteral("1"));
    store.write(QStringLiteral("a"), QStringLiteral("2"));
    store.write(QStringLiteral("b"), QStringLiteral("3"));
    store.remove(QStringLiteral("b"));
    EXPECT_EQ(store.read(QStringLiteral("a")), QStringLiteral("2"));
    EXPECT_TRUE(store.read(QStringLiteral("b")).isEmpty());
    EXPECT_NE(store.workerThread(), std::this_thread::get_id());
    EXPECT_NE(store.workerThread(), std::thread::id());
}

TEST(ThreadedSecretStore, WriteNeverBlocksAndReadGivesUpAfterItsTimeOut)
{
    GatedStore store; // the default two seconds
    store.hold();
    // Writes and removes only queue their work: they all come back while
    // the worker is still held.
    std::atomic<bool> queued{false};
    std::thread caller([&] {
        for (int i = 0; i < 50; ++i) {
            store.write(QStringLiteral("acc%1").arg(i), QStringLiteral("pw"));
            store.remove(QStringLiteral("acc%1").arg(i));
        }
        queued = true;
    });
    const bool cameBack = eventually([&] { return queued.load(); });
    if (!cameBack)
        store.release(); // let the caller end
    caller.join();
    ASSERT_TRUE(cameBack) << "a write or remove waited for the held worker";

    // Not before the read's time-out; after it, only that the read came back.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(store.read(QStringLiteral("acc1")).isEmpty());
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), kEventDeadlineMs);
    store.release();
    // Queued work still runs after the reader gave up, and in order.
    store.write(QStringLiteral("late"), QStringLiteral("x"));
    EXPECT_EQ(store.read(QStringLiteral("late")), QStringLiteral("x"));
}

TEST(ThreadedSecretStore, DestroyingRunsWhatIsQueued)
{
    auto *store = new GatedStore(100);
    store->hold();
    store->write(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_TRUE(store->read(QStringLiteral("a")).isEmpty()); // timed out while held
    store->release();
    delete store; // must not hang nor touch freed state
    SUCCEED();
}

// CI has no session bus and no keyring: the real store must say so quickly,
// keep nothing and never block its caller.
TEST(KeychainSecretStore, WithoutSessionBusIsUnavailable)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qx-no-bus");
    KeychainSecretStore store;
    // Each call ends on the store's own bounds (the probe's wait, the read's
    // time-out); how soon depends on the machine, so only that they end.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(store.available());
    EXPECT_LT(t.elapsed(), kEventDeadlineMs);

    t.restart();
    store.write(QStringLiteral("alice"), QStringLiteral("s3cret"));
    EXPECT_LT(t.elapsed(), kEventDeadlineMs);
    EXPECT_EQ(store.read(QStringLiteral("alice")), QString());
    EXPECT_LT(t.elapsed(), kEventDeadlineMs);
    store.remove(QStringLiteral("alice"));
}

TEST(SecretStoreInstance, InstalledStoreWinsElseTheKeyring)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qx-no-bus");
    MemorySecretStore memory;
    SecretStore::setInstance(&memory);
    EXPECT_EQ(SecretStore::instance(), &memory);
    SecretStore::setInstance(nullptr);
    SecretStore *keyring = SecretStore::instance();
    EXPECT_NE(dynamic_cast<KeychainSecretStore *>(keyring), nullptr);
    EXPECT_EQ(SecretStore::instance(), keyring);
}
