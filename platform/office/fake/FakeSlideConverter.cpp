/*
 * Implements the scripted test converter. The scripting methods and convert share one mutex and
 * one condition variable, so a test thread can change the script, hold or release calls, and wait
 * for calls that run on other threads.
 */
#include "platform/office/fake/FakeSlideConverter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>

void FakeSlideConverter::copyFixture(const QString &pdfPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixture = pdfPath;
}

void FakeSlideConverter::fail(const QString &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A scripted failure clears the fixture, because convert fails exactly when no fixture is set.
    m_fixture.clear();
    m_failure = message;
}

void FakeSlideConverter::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void FakeSlideConverter::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    // Notifying after the lock is dropped wakes every held convert and every waitForCalls waiter,
    // and each one re-checks its predicate.
    m_changed.notify_all();
}

QList<FakeSlideConverter::Call> FakeSlideConverter::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

bool FakeSlideConverter::waitForCalls(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_calls.size() >= count; });
}

SlideConverter::Result FakeSlideConverter::convert(const QString &source, const QString &outDir, int timeoutMs)
{
    QString fixture;
    QString failure;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.append(Call{source, outDir, timeoutMs, QThread::currentThread()});
        // Recording and notifying before the hold lets waitForCalls see a call that is still held.
        m_changed.notify_all();
        const bool released = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_held; });
        if (!released) {
            Result result;
            result.message = QStringLiteral("timed out");
            return result;
        }
        // The script is copied under the lock so that the file work below runs unlocked.
        fixture = m_fixture;
        failure = m_failure;
    }

    Result result;
    if (fixture.isEmpty()) {
        result.message = failure;
        return result;
    }
    const QString target = QDir(outDir).filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".pdf"));
    QFile::remove(target);
    if (!QFile::copy(fixture, target)) {
        result.message = QStringLiteral("cannot copy the fixture");
        return result;
    }
    result.ok = true;
    result.pdfPath = target;
    return result;
}
