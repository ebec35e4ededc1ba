#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "Common/CrossThread.h"
#include "Common/JoinFence.h"
#include "support/QxTestEnv.h"

static int QxTestEnvTake() { return QxTestEnv::takeConnectWarnings().size(); }

namespace {

struct Payload {
    int value = 0;
};

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void fired(int n, const Payload &p);
    void asked(int n, std::string &answer);
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    std::vector<int> seen;
    std::vector<QThread *> threads;
public slots:
    void onFired(int n, const Payload &p)
    {
        seen.push_back(n * 1000 + p.value);
        threads.push_back(QThread::currentThread());
    }
    void onFiredFirst(int n) { seen.push_back(n); }
    void onAsked(int n, std::string &answer) { answer = std::to_string(n * 2); }
};

// Both forms of the call, so every case below runs through each.
class CrossThreadForms : public ::testing::TestWithParam<bool>
{
protected:
    static bool link(Emitter *e, Receiver *r)
    {
        if (GetParam())
            return CrossThread::connect(e, &Emitter::fired, r, &Receiver::onFired);
        return CrossThread::connect(e, SIGNAL(fired(int, Payload)), r, SLOT(onFired(int, Payload)));
    }
};

class WorkerThread : public QThread
{
public:
    explicit WorkerThread(Emitter *e, int count) : m_e(e), m_count(count) {}
    std::atomic<int> done{0};
    void run() override
    {
        for (int i = 0; i < m_count; ++i) {
            Payload p{i};
            emit m_e->fired(i, p);
            done.fetch_add(1);
        }
        m_fence.leaving();
    }
    // wait(), and what it means made visible to ThreadSanitizer.
    bool join(unsigned long ms)
    {
        if (!wait(ms))
            return false;
        m_fence.joined();
        return true;
    }

private:
    Emitter *m_e;
    int m_count;
    JoinFence m_fence;
};

} // namespace

TEST_P(CrossThreadForms, SameThreadEmitCallsSlotAtOnce)
{
    Emitter e;
    Receiver r;
    ASSERT_TRUE(link(&e, &r));
    emit e.fired(1, Payload{2});
    emit e.fired(3, Payload{4});
    ASSERT_EQ(r.seen, (std::vector<int>{1002, 3004}));
    EXPECT_EQ(r.threads.front(), QThread::currentThread());
}

TEST_P(CrossThreadForms, WorkerEmitWaitsForSlotOnReceiverThreadInOrder)
{
    Emitter e;
    Receiver r;
    ASSERT_TRUE(link(&e, &r));
    WorkerThread w(&e, 50);
    w.start();
    // Each emit blocks until its slot has run here, so the worker can never
    // be more than one call ahead of what the receiver has seen.
    EXPECT_TRUE(eventually([&] {
        EXPECT_LE(w.done.load(), static_cast<int>(r.seen.size()));
        return w.isFinished();
    }));
    ASSERT_TRUE(w.join(kEventDeadlineMs));
    ASSERT_EQ(r.seen.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(r.seen[i], i * 1000 + i);
    for (QThread *t : r.threads)
        EXPECT_EQ(t, QThread::currentThread());
}

TEST_P(CrossThreadForms, ReceiverDeletedWhileWorkerWaitsReleasesEmitter)
{
    Emitter e;
    auto *r = new Receiver;
    ASSERT_TRUE(link(&e, r));
    WorkerThread w(&e, 3);
    w.start();
    // Let the first call get posted, then delete the receiver without running it.
    QThread::msleep(50);
    delete r;
    ASSERT_TRUE(w.join(kEventDeadlineMs)) << "emitter stayed blocked after the receiver was deleted";
    EXPECT_EQ(w.done.load(), 3);
}

TEST_P(CrossThreadForms, SenderDeletedFirstLeavesReceiverUsable)
{
    auto *e = new Emitter;
    Receiver r;
    ASSERT_TRUE(link(e, &r));
    delete e;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Emitter again;
    ASSERT_TRUE(link(&again, &r));
    emit again.fired(1, Payload{1});
    EXPECT_EQ(r.seen, (std::vector<int>{1001}));
}

// Receivers come and go on this thread while a worker keeps emitting. An
// emit walks the signal's connections and reads each one's receiver (or
// context) before it calls it, with no lock held against that object's
// destructor on its own thread: nothing made for a receiver, which goes
// with it, may be one of them. The emits run into live and dead links
// alike, and the worker is never left waiting.
TEST_P(CrossThreadForms, ReceiversComeAndGoWhileAWorkerKeepsEmitting)
{
    Emitter e;
    std::atomic<bool> stop{false};
    std::atomic<int> emits{0};
    std::thread worker([&] {
        while (!stop.load()) {
            emit e.fired(1, Payload{2});
            emits.fetch_add(1);
        }
    });
    int connectedToMade = 0;
    for (int i = 0; i < 2000; ++i) {
        auto *r = new Receiver;
        if (!link(&e, r)) {
            delete r;
            ADD_FAILURE() << "no link";
            break;
        }
        if (i % 100 == 0) {
            // A live link: the worker's next emit reaches it.
            if (!eventually([&] { return !r->seen.empty(); }))
                ADD_FAILURE() << "no call reached receiver " << i;
        } else if (i % 2 == 0) {
            QCoreApplication::processEvents();
        }
        for (QObject *made : r->findChildren<QObject *>())
            connectedToMade += QObject::disconnect(&e, &Emitter::fired, made, nullptr) ? 1 : 0;
        delete r;
    }
    stop = true;
    worker.join();
    EXPECT_EQ(connectedToMade, 0) << "an object that goes with its receiver takes the emits";
    EXPECT_GT(emits.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(TextAndTyped, CrossThreadForms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Typed" : "Text"; });

TEST(CrossThread, TypedSlotMayTakeTheFirstArgumentsOnly)
{
    Emitter e;
    Receiver r;
    ASSERT_TRUE(CrossThread::connect(&e, &Emitter::fired, &r, &Receiver::onFiredFirst));
    emit e.fired(7, Payload{1});
    EXPECT_EQ(r.seen, (std::vector<int>{7}));
}

TEST(CrossThread, TypedReferenceArgumentIsWrittenBackFromAWorker)
{
    Emitter e;
    Receiver r;
    ASSERT_TRUE(CrossThread::connect(&e, &Emitter::asked, &r, &Receiver::onAsked));
    std::string answer;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        emit e.asked(21, answer);
        finished = true;
    });
    EXPECT_TRUE(eventually([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(answer, "42");
}

TEST(CrossThread, MismatchedSignaturesAreRefusedWithWarning)
{
    Emitter e;
    Receiver r;
    EXPECT_FALSE(CrossThread::connect(&e, SIGNAL(fired(int, Payload)), &r, SLOT(noSuchSlot())));
    EXPECT_FALSE(CrossThread::connect(&e, SIGNAL(notThere()), &r, SLOT(onFired(int, Payload))));
    // These refusals warn on purpose; keep them from failing the test.
    EXPECT_EQ(QxTestEnvTake(), 2);
}

#include "CrossThreadTest.moc"
