/*
 * Runs a function on a fresh std::thread while this thread keeps processing events, then joins it
 * and fails the test when it ran on the application's thread or overran its time.
 */
#include "support/WorkerInjector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace WorkerInjector {

bool run(const std::function<void()> &fn, int timeoutMs)
{
    std::atomic<bool> done{false};
    std::atomic<bool> onGuiThread{false};
    QThread *const gui = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    std::thread worker([&] {
        onGuiThread = QThread::currentThread() == gui;
        if (!onGuiThread)
            fn();
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    bool late = false;
    while (!done.load()) {
        // Only the worker's end leaves this loop; the time limit merely marks the run as late.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!late && clock.elapsed() > timeoutMs)
            late = true; // keep pumping: the worker may be waiting on this thread
    }
    worker.join();
    EXPECT_FALSE(onGuiThread.load()) << "the worker ran on the application's thread";
    EXPECT_FALSE(late) << "the worker took longer than " << timeoutMs << " ms";
    return !onGuiThread.load() && !late;
}

} // namespace WorkerInjector
