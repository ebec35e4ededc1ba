/*
 * While a LogCapture lives, the text of each Qt log message is appended to one process-wide,
 * mutex-guarded list, which its constructor empties, and lines() returns a copy of that list. Only
 * fatal messages also go on to the handler that was installed before.
 */
#include "LinkTestSupport.h"

#include "support/QxTestEnv.h"

#include <QMutex>

namespace {
QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines << text;
    }
    // Every other message ends here, which keeps captured lines out of the test output.
    if (g_previous && type == QtFatalMsg)
        g_previous(type, context, text);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    QxTestEnv::installConnectGuard();
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &line : lines())
        if (line.startsWith(prefix))
            out << line;
    return out;
}
