/*
 * LogCapture clears the shared list and, until it is destroyed, appends every Qt message's text to
 * it under a mutex; lines() returns a copy taken under that mutex.
 */
#include "ZegoTestSupport.h"

#include "support/QxTestEnv.h"

namespace {
QMutex g_mutex;
QStringList g_lines;
void capture(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&g_mutex);
    g_lines << text;
}
} // namespace

LogCapture::LogCapture()
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.clear();
    }
    qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(nullptr);
    QxTestEnv::installConnectGuard();
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}
