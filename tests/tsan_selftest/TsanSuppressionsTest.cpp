// Deliberate races, each run in a child of this program with the suppression
// file in place: every one must still be reported. One per way Qt runs our
// code or touches our data on another thread: a queued call, a queued
// signal, our buffer copied into a QByteArray, a functor's capture, a queued
// argument and a posted event that Qt destroys, a list of ours that Qt grows.
// A clean child (a value handed over through the same queue, told to the
// sanitizer) must give no report, so a report means the race and not the
// harness.

#include "support/QxTestEnv.h"

#include "platform/os/QueuedCall.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

int g_racyCounter = 0;
char g_racyBuffer[256];
QList<int> g_racyList;

// Separate, named functions: the report must show our own frames.
__attribute__((noinline)) void racyWriteFromThread(int value)
{
    g_racyCounter = value;
}

__attribute__((noinline)) void racyFillFromThread(char value)
{
    // Through a pointer, so that the compiler does not expand the call
    // into vector stores the sanitizer does not see.
    void *(*volatile fill)(void *, int, size_t) = &std::memset;
    fill(g_racyBuffer, value, sizeof g_racyBuffer - 1);
}

__attribute__((noinline)) void racyGrowFromThread()
{
    for (int i = 0; i < 1000; ++i)
        g_racyList.append(i);
}

__attribute__((noinline)) void racyWriteFromDestructor()
{
    g_racyCounter = 9;
}

// Writes the counter when it goes: a queued call's capture or a queued
// signal's argument, whose last copy Qt destroys on the GUI thread.
struct Witness {
    ~Witness() { racyWriteFromDestructor(); }
};

// A posted event of ours, deleted by Qt after its delivery.
class WitnessEvent : public QEvent
{
public:
    WitnessEvent() : QEvent(QEvent::User) {}
    ~WitnessEvent() override { racyWriteFromDestructor(); }
};

class WitnessEmitter : public QObject
{
    Q_OBJECT
signals:
    void witnessed(Witness w);
};

// Runs the GUI thread's queue, once ready is set, until done is set by a
// queued call (the sanitizer's build on a busy machine may take its time).
void runUntil(const std::atomic<bool> &ready, const std::atomic<bool> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready.load() && timer.elapsed() < kEventDeadlineMs)
        std::this_thread::yield();
    while (!done.load() && timer.elapsed() < kEventDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The child's half: one kind of race (or none) between a std::thread and a
// call it queues to the GUI thread.
int runRace(const QByteArray &kind)
{
    std::atomic<bool> ran{false};
    // Held back until the poster has dropped its own reference to a queued
    // functor, so that the GUI thread's is the last one.
    std::atomic<bool> posted{kind != "capture"};
    QObject receiver;
    const auto body = [&] {
        if (kind == "functor") {
            // A functor queued to the GUI thread, and a write the queue
            // does not order.
            queueCall(&receiver, [&ran] {
                ++g_racyCounter;
                ran = true;
            });
            racyWriteFromThread(7);
        } else if (kind == "invoke") {
            // The same through Qt's own invokeMethod.
            QMetaObject::invokeMethod(
                &receiver,
                [&ran] {
                    ++g_racyCounter;
                    ran = true;
                },
                Qt::QueuedConnection);
            racyWriteFromThread(7);
        } else if (kind == "bytes" || kind == "append") {
            // Our buffer copied by Qt into a QByteArray (Qt Core's own
            // memcpy) on the GUI thread while this thread rewrites it.
            queueCall(&receiver, [&ran, &kind] {
                QByteArray copy;
                if (kind == "bytes")
                    copy = QByteArray(g_racyBuffer, sizeof g_racyBuffer - 1);
                else
                    copy.append(g_racyBuffer, sizeof g_racyBuffer - 1);
                ran = !copy.isEmpty();
            });
            racyFillFromThread('z');
        } else if (kind == "capture") {
            // A queued functor's capture, destroyed by Qt after the call.
            {
                const Witness witness;
                queueCall(&receiver, [&ran, witness] { ran = true; });
            }
            posted = true;
            racyWriteFromThread(7);
        } else if (kind == "argument") {
            // A queued signal's argument of our type, copied by Qt here and
            // destroyed by Qt after the slot.
            WitnessEmitter emitter;
            QObject::connect(
                &emitter, &WitnessEmitter::witnessed, &receiver, [&ran](const Witness &) { ran = true; },
                Qt::QueuedConnection);
            emit emitter.witnessed(Witness());
            racyWriteFromThread(7);
        } else if (kind == "event") {
            // An event of ours, deleted by Qt after its delivery.
            QCoreApplication::postEvent(&receiver, new WitnessEvent);
            queueCall(&receiver, [&ran] { ran = true; });
            racyWriteFromThread(7);
        } else if (kind == "list") {
            // A list of ours grown here (Qt's realloc) and read there.
            g_racyList.append(0);
            queueCall(&receiver, [&ran] { ran = !g_racyList.isEmpty(); });
            racyGrowFromThread();
        } else if (kind == "signal") {
            // A queued signal with an argument: Qt copies the argument on
            // this thread and calls the slot from the GUI thread's queue.
            QObject emitter;
            QObject::connect(
                &emitter, &QObject::objectNameChanged, &receiver,
                [&ran](const QString &) {
                    ++g_racyCounter;
                    ran = true;
                },
                Qt::QueuedConnection);
            emitter.setObjectName(QStringLiteral("racy"));
            racyWriteFromThread(7);
        } else {
            // The clean case: written before the post, read by the call.
            racyWriteFromThread(7);
            std::memset(g_racyBuffer, 'y', sizeof g_racyBuffer - 1);
            queueCall(&receiver, [&ran] {
                const QByteArray copy(g_racyBuffer);
                ran = ++g_racyCounter == 8 && copy.startsWith('y');
            });
        }
    };
    if (!qEnvironmentVariableIsEmpty("QX_TSAN_RACE_QTHREAD")) {
        // A Qt thread: its start-up frames must not hide its races either.
        std::unique_ptr<QThread> worker(QThread::create(body));
        worker->start();
        runUntil(posted, ran);
        worker->wait();
    } else {
        std::thread worker(body);
        runUntil(posted, ran);
        worker.join();
    }
    return ran.load() ? 0 : 3;
}

} // namespace

Q_DECLARE_METATYPE(Witness)

TEST(TsanSelfTest, ChildRace)
{
    qRegisterMetaType<Witness>();
    const QByteArray kind = qgetenv("QX_TSAN_RACE");
    if (kind.isEmpty())
        GTEST_SKIP() << "runs as a child of TsanSelfTest.RacesAreReportedWithTheSuppressionFile";
    EXPECT_EQ(runRace(kind), 0);
}

TEST(TsanSelfTest, RacesAreReportedWithTheSuppressionFile)
{
    const QString file = QStringLiteral(QX_TSAN_SUPPRESSIONS);
    ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    const struct {
        const char *kind;
        bool qthread;
        bool race;
        const char *ourFrame;
    } cases[] = {
        {"clean", false, false, nullptr},
        {"clean", true, false, nullptr},
        {"functor", false, true, "racyWriteFromThread"},
        {"functor", true, true, "racyWriteFromThread"},
        {"invoke", false, true, "racyWriteFromThread"},
        {"signal", false, true, "racyWriteFromThread"},
        {"signal", true, true, "racyWriteFromThread"},
        {"bytes", false, true, "racyFillFromThread"},
        {"append", true, true, "racyFillFromThread"},
        {"capture", false, true, "racyWriteFromDestructor"},
        {"argument", true, true, "racyWriteFromDestructor"},
        {"event", false, true, "racyWriteFromDestructor"},
        {"list", false, true, "racyGrowFromThread"},
    };
    for (const auto &c : cases) {
        const ChildResult r =
            runChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TsanSelfTest.ChildRace")},
                     QDir::tempPath(),
                     {{QStringLiteral("QX_TSAN_RACE"), QString::fromLatin1(c.kind)},
                      {QStringLiteral("QX_TSAN_RACE_QTHREAD"), c.qthread ? QStringLiteral("1") : QString()},
                      {QStringLiteral("TSAN_OPTIONS"),
                       QStringLiteral("suppressions=%1:print_suppressions=0:exitcode=66").arg(file)}},
                     120000);
        const std::string context = std::string(c.kind) + (c.qthread ? " (QThread)\n" : "\n") + r.out.toStdString()
                                    + r.err.toStdString();
        ASSERT_TRUE(r.started) << context;
        EXPECT_FALSE(r.timedOut || r.crashed) << context;
        if (c.race) {
            EXPECT_TRUE(r.err.contains("WARNING: ThreadSanitizer: data race")) << context;
            EXPECT_TRUE(r.err.contains(c.ourFrame)) << context;
            EXPECT_EQ(r.exitCode, 66) << context;
        } else {
            EXPECT_TRUE(sanitizerReport(r.err).isEmpty()) << context;
            EXPECT_EQ(r.exitCode, 0) << context;
        }
    }
}

#include "TsanSuppressionsTest.moc"
