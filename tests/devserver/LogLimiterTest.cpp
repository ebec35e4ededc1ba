// A connection's share of the local server's log: its first lines, then one
// count line per interval, and the count left at its close.

#include "LogLimiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = LogLimiter::Clock;
using std::chrono::milliseconds;

TEST(LogLimiterTest, FirstLinesThenOneCountPerIntervalThenTheRestAtTheClose)
{
    PeerLimits limits;
    limits.logFirstLines = 3;
    limits.logInterval = milliseconds(1000);
    LogLimiter limit("IM connection 7", limits);
    const Clock::time_point t0 = Clock::now();
    std::vector<std::string> written;
    auto at = [&](int ms, const std::string &line) {
        const std::string out = limit.filter(line, t0 + milliseconds(ms));
        if (!out.empty())
            written.push_back(out);
    };
    // 3 as they come; 1000 lines a second for 2.5 s: one count each second.
    for (int i = 0; i < 3; ++i)
        at(0, "refused " + std::to_string(i));
    for (int ms = 0; ms < 2500; ++ms)
        at(ms, "refused");
    written.push_back(limit.flush());
    EXPECT_TRUE(limit.flush().empty());
    EXPECT_EQ(written, (std::vector<std::string>{
                           "IM connection 7: refused 0", "IM connection 7: refused 1", "IM connection 7: refused 2",
                           "IM connection 7: 1001 more log lines of this connection left out",
                           "IM connection 7: 1001 more log lines of this connection left out",
                           "IM connection 7: 498 more log lines of this connection left out",
                       }));
    // A quiet connection says nothing at its close.
    LogLimiter quiet("connection 1", limits);
    EXPECT_EQ(quiet.filter("one", t0), "connection 1: one");
    EXPECT_TRUE(quiet.flush().empty());
}

} // namespace
