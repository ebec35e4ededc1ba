// Deliberate races, each run in a child of this program with the suppression
// file in place: every one must still be reported. A clean child (a value
// handed over through the same queue, told to the sanitizer) must give no
// report, so a report means the race and not the harness.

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

// Separate, named functions: the report must show our own frames.
__attribute__((noinline)) void racyWriteFromThread(int value)
{
    g_racyCounter = value;
}

// Runs the GUI thread's queue until done is set by a queued call.
void runUntil(const std::atomic<bool> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done.load() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The child's half: one kind of race (or none) between a std::thread and a
// call it queues to the GUI thread.
int runRace(const QByteArray &kind)
{
    std::atomic<bool> ran{false};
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
        runUntil(ran);
        worker->wait();
    } else {
        std::thread worker(body);
        runUntil(ran);
        worker.join();
    }
    return ran.load() ? 0 : 3;
}

} // namespace

TEST(TsanSelfTest, ChildRace)
{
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
