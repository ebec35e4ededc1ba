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
    // A copy of its own, line by line: an implicitly shared one would give
    // the list back outside the lock while the handler appends to it, through
    // reference counts ThreadSanitizer cannot see in Qt.
    std::lock_guard<std::mutex> lock(g_mutex);
    QStringList out;
    out.reserve(g_lines.size());
    for (const QString &line : g_lines)
        out << QString(line.constData(), line.size());
    return out;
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
