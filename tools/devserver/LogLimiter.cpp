/*
 * Throttles one connection's log lines: filter() passes the first lines through with the name in
 * front, then counts the rest and gives one count line per interval; flush() gives any count not
 * yet said.
 */
#include "LogLimiter.h"

#include <utility>

LogLimiter::LogLimiter(std::string who, const PeerLimits &limits)
    : m_who(std::move(who))
    , m_firstLines(limits.logFirstLines)
    , m_interval(limits.logInterval)
{
}

std::string LogLimiter::filter(const std::string &text, Clock::time_point now)
{
    if (m_written < m_firstLines) {
        ++m_written;
        return m_who + ": " + text;
    }
    // An interval starts with the first line held in it.
    if (m_held == 0)
        m_since = now;
    ++m_held;
    if (now - m_since < m_interval)
        return std::string();
    return countLine();
}

std::string LogLimiter::flush()
{
    return m_held == 0 ? std::string() : countLine();
}

std::string LogLimiter::countLine()
{
    const std::size_t held = m_held;
    m_held = 0;
    return m_who + ": " + std::to_string(held) + " more log lines of this connection left out";
}
