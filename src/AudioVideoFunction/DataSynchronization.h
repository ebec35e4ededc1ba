#pragma once

#include <atomic>
#include <cstdint>

#include <QObject>

// The process-wide audio clock the video views pace themselves by. It is 0
// from creation; the sound output sets it to all bits (-1) when it cannot
// open its speaker.
class DataSynchronization : public QObject
{
    Q_OBJECT
public:
    // Created on first use, never deleted.
    static DataSynchronization *Instance();

    void set(uint32_t value) { m_clock.store(value); }
    uint32_t get() const { return m_clock.load(); }

private:
    DataSynchronization() = default;

    std::atomic<uint32_t> m_clock{0};
};
