#pragma once

#include <cstdint>
#include <string>

namespace qxcodecs {

// FFmpeg's log goes into the program's instead of the terminal: a line at
// error level or worse becomes one warning, "FFmpeg <part>: <text>", the rest
// is dropped. A line that repeats the one written last within a minute (a
// play retrying a stream nobody publishes) is counted, not written; the count
// is told before the next line written, or as the process exits. Installs
// once; FFmpeg then calls it from any thread.
void routeFfmpegLog();

// Holds back a line equal to the one written last, until the window has
// passed since that one was written.
class RepeatFilter
{
public:
    explicit RepeatFilter(int64_t windowMs)
        : m_windowMs(windowMs)
    {
    }

    // Whether the line, arriving at atMs, is written. *held is set to the
    // repeats held back since the last line written that are now to be told
    // (before this line), else 0.
    bool admit(const std::string &line, int64_t atMs, int *held);
    // The repeats held back and not told yet, which now count as told.
    int takeHeld();

private:
    int64_t m_windowMs;
    std::string m_last;
    int64_t m_lastWrittenMs = 0;
    int m_held = 0;
    bool m_any = false;
};

} // namespace qxcodecs
