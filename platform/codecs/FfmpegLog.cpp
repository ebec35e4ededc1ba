#include "platform/codecs/FfmpegLog.h"

#include <QtGlobal>

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace qxcodecs {

bool RepeatFilter::admit(const std::string &line, int64_t atMs, int *held)
{
    *held = 0;
    if (m_any && line == m_last && atMs - m_lastWrittenMs < m_windowMs) {
        ++m_held;
        return false;
    }
    *held = takeHeld();
    m_last = line;
    m_lastWrittenMs = atMs;
    m_any = true;
    return true;
}

int RepeatFilter::takeHeld()
{
    const int held = m_held;
    m_held = 0;
    return held;
}

namespace {

constexpr int64_t RepeatWindowMs = 60000;

// Shared by every thread FFmpeg logs from. Never destroyed: a stream thread
// left to finish alone may still log while the process exits.
struct LogRoute {
    std::mutex mutex;
    RepeatFilter repeats{RepeatWindowMs};
};

LogRoute &logRoute()
{
    static LogRoute *route = new LogRoute;
    return *route;
}

void tellRepeats(int held)
{
    if (held > 0)
        qWarning("FFmpeg: last message repeated %d times", held);
}

// The route lasts as long as the process (a thread left to finish alone may
// log to the end): the repeats held back at its end are told at exit.
void tellLastRepeats()
{
    LogRoute &route = logRoute();
    std::lock_guard<std::mutex> lock(route.mutex);
    tellRepeats(route.repeats.takeHeld());
}

void toProgramLog(void *avcl, int level, const char *fmt, va_list vl)
{
    // The low byte is the level; above it FFmpeg keeps a colour.
    if ((level & 0xff) > AV_LOG_ERROR)
        return;

    // The text alone: the context's address in FFmpeg's own prefix says
    // nothing in the log and would make every retry's line differ.
    char text[1024];
    int printPrefix = 0;
    if (av_log_format_line2(nullptr, level, fmt, vl, text, int(sizeof text), &printPrefix) < 0)
        return;
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        return;
    // Texts from the far side (an RTMP server's error) end up here: no
    // control character may start a line of its own in the log.
    for (char &c : message) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }

    const AVClass *cls = avcl ? *static_cast<const AVClass *const *>(avcl) : nullptr;
    const char *part = cls && cls->item_name ? cls->item_name(avcl) : nullptr;
    const std::string line = (part && *part ? std::string("FFmpeg ") + part : std::string("FFmpeg")) + ": " + message;

    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Written under the lock, in the order the lines were admitted: a count
    // comes right after the line it counts, whichever thread writes it.
    LogRoute &route = logRoute();
    std::lock_guard<std::mutex> lock(route.mutex);
    int held = 0;
    if (route.repeats.admit(line, now, &held)) {
        tellRepeats(held);
        qWarning("%s", line.c_str());
    }
}

} // namespace

void routeFfmpegLog()
{
    static const bool once = [] {
        av_log_set_callback(toProgramLog);
        std::atexit(tellLastRepeats);
        return true;
    }();
    (void)once;
}

} // namespace qxcodecs
