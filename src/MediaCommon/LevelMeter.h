#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

// The level of a sound block as the level bars show it: the mean absolute
// value of its bytes taken as signed 8-bit values (0 to 128), scaled by the
// device's volume, with a peak that falls back by 1 per block.
//
// One meter per kind of sound; measure() is called by one thread at a time
// (the thread that produces that sound), the values are atomics so that any
// thread may look at them.
class LevelMeter
{
public:
    // Mean of |signed byte| over the block, integer division; 0 for an empty
    // block.
    static int averageAbs(const char *data, int length)
    {
        if (!data || length <= 0)
            return 0;
        uint32_t sum = 0;
        for (int i = 0; i < length; ++i)
            sum += uint32_t(std::abs(int(int8_t(data[i]))));
        return int(sum / uint32_t(length));
    }

    // The level to show for a block: current = trunc(average × volume / 100)
    // in single precision (0 when muted); the held peak follows a louder
    // block at once and drops by 1 per block while it is more than 1 above
    // the current level.
    int measure(const char *data, int length, int volumePercent, bool muted)
    {
        const int avg = averageAbs(data, length);
        const unsigned current = muted ? 0u : unsigned(float(avg) * (float(volumePercent) / 100.0f));
        m_current.store(current, std::memory_order_relaxed);
        unsigned held = m_held.load(std::memory_order_relaxed);
        if (current > held)
            held = current;
        unsigned sent = current;
        if (held > current + 1) {
            sent = held;
            --held;
        }
        m_held.store(held, std::memory_order_relaxed);
        return int(sent);
    }

    unsigned current() const { return m_current.load(std::memory_order_relaxed); }
    unsigned held() const { return m_held.load(std::memory_order_relaxed); }
    void reset()
    {
        m_current.store(0);
        m_held.store(0);
    }

private:
    std::atomic<unsigned> m_current{0};
    std::atomic<unsigned> m_held{0};
};
