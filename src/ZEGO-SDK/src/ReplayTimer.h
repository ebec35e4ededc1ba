#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Runs the wrapper's stream replays later, off the kit's callback thread.
// Tests replace it with one they drive by hand.
class ReplayTimer
{
public:
    virtual ~ReplayTimer();
    // Returns a non-zero id for cancel().
    virtual uint64_t schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void cancel(uint64_t id) = 0;

    // The default: a thread of its own.
    static std::shared_ptr<ReplayTimer> createDefault();
};
