#pragma once

// What one connection may write to the server's log. A client that sends
// nothing but refused requests would otherwise write one line each, as fast
// as it can send them, until the disk is full. Its first lines are written
// as they come; after that the lines are counted, and one line per interval
// says how many were left out; what is left when the connection closes is
// said before its close line. One per connection, used on the server's
// thread only.

#include "PeerLimits.h"

#include <chrono>
#include <cstddef>
#include <string>

class LogLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    // who names the connection at the start of its lines ("IM connection 3").
    LogLimiter(std::string who, const PeerLimits &limits);

    // The line to write for one more text about the connection: "who: text",
    // a count line once an interval is over, or nothing (empty).
    std::string filter(const std::string &text, Clock::time_point now = Clock::now());
    // The count not said yet (before the close line), or nothing.
    std::string flush();

private:
    std::string countLine();

    std::string m_who;
    std::size_t m_firstLines;
    Clock::duration m_interval;
    std::size_t m_written = 0;
    std::size_t m_held = 0;
    Clock::time_point m_since;
};
