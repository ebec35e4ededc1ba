#include <gtest/gtest.h>

#include "platform/nim/remote/ReconnectPolicy.h"

#include <vector>

using nim::ReconnectPolicy;

// The waits before each attempt: the steps in turn, the last one repeated,
// the first again after a link was made; no steps wait a second each time.
TEST(ReconnectPolicy, WaitsFollowTheStepsAndStartOverAfterALink)
{
    struct Case {
        std::vector<int> steps;
        int attempts;
        std::vector<int> waits;
    };
    const Case cases[] = {
        {{1000, 2000, 4000, 8000, 16000}, 7, {1000, 2000, 4000, 8000, 16000, 16000, 16000}},
        {{100, 200}, 4, {100, 200, 200, 200}},
        {{}, 3, {1000, 1000, 1000}},
    };
    for (const Case &c : cases) {
        ReconnectPolicy policy;
        policy.setSteps(c.steps);
        EXPECT_EQ(policy.steps(), c.steps);
        std::vector<int> waits;
        for (int i = 0; i < c.attempts; ++i)
            waits.push_back(policy.nextDelayMs());
        EXPECT_EQ(waits, c.waits);
        policy.reset();
        EXPECT_EQ(policy.nextDelayMs(), c.steps.empty() ? 1000 : c.steps.front());
    }
    EXPECT_EQ(ReconnectPolicy().steps(), (std::vector<int>{1000, 2000, 4000, 8000, 16000}));
}
