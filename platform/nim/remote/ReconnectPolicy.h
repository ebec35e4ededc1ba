#pragma once

#include <utility>
#include <vector>

namespace nim {

// When the IM link is tried again after a loss: the steps in turn, the last
// one repeated, from the first again once a link was made.
class ReconnectPolicy
{
public:
    // The wait before the next attempt (ms); counts the attempt.
    int nextDelayMs();
    // A link was made.
    void reset() { m_attempt = 0; }

    void setSteps(std::vector<int> ms) { m_steps = std::move(ms); }
    const std::vector<int> &steps() const { return m_steps; }

private:
    std::vector<int> m_steps{1000, 2000, 4000, 8000, 16000};
    int m_attempt = 0;
};

} // namespace nim
