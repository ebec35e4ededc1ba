#include "support/LogCapture.h"

#include "support/QxTestEnv.h"

#include <mutex>

namespace {
std::mutex g_mutex; // std::mutex: visible to ThreadSanitizer, unlike QMutex
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines << text;
        previous = g_previous;
    }
    if (previous && type == QtFatalMsg)
        previous(type, context, text);
}
} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    g_previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(nullptr);
    QxTestEnv::installConnectGuard();
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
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

QStringList LogCapture::take()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    QStringList out;
    out.swap(g_lines);
    return out;
}
