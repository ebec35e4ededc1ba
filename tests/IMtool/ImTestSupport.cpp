/*
 * Implements LogCapture with one process-wide pointer and mutex. The constructor makes itself
 * current and installs handler. handler appends each Qt message to the current capture, then
 * passes the message on to the handler that capture replaced.
 */
#include "ImTestSupport.h"

namespace {
std::mutex g_mutex;
LogCapture *g_capture = nullptr;
} // namespace

LogCapture::LogCapture()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_capture = this;
    }
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_capture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_capture) {
            g_capture->m_lines.push_back(Line{type, text});
            // The previous handler is read under the lock but called after the lock is released,
            // so a downstream handler that logs again does not block on g_mutex.
            previous = g_capture->m_previous;
        }
    }
    // The test main's guard still sees every line.
    if (previous)
        previous(type, context, text);
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return m_lines;
}

QStringList LogCapture::texts(const QString &prefix) const
{
    QStringList out;
    for (const Line &l : lines()) {
        if (l.text.startsWith(prefix))
            out << l.text;
    }
    return out;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    m_lines.clear();
}
