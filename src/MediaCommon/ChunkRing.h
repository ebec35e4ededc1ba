#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "MediaCommon/AudioChunk.h"

// The fixed hand-over ring between one producer thread and one consumer
// thread: 200 slots, each holding a record and an owned copy of its bytes.
// Record is AudioChunk or FrameRecord: anything with a `data` pointer and a
// `length` in bytes.
//
// The producer calls push(); the consumer calls front(), reads the record it
// got and pop()s it; clear() may be called from any thread. One slot is
// always kept free, so a full ring (199 queued) drops the newest record
// instead of overwriting what the consumer has not read. A slot keeps its
// storage and reuses it when a new record fits, so steady traffic allocates
// nothing.
template <typename Record>
class ChunkRing
{
public:
    static constexpr int Slots = 200;

    ChunkRing() = default;
    ChunkRing(const ChunkRing &) = delete;
    ChunkRing &operator=(const ChunkRing &) = delete;

    // Copies the record's bytes into the write slot. A record with a null
    // data pointer is ignored; a full ring drops it. Returns whether it was
    // queued.
    bool push(const Record &record)
    {
        if (!record.data)
            return false;
        const int w = m_write.load(std::memory_order_relaxed);
        const int next = (w + 1) % Slots;
        if (next == m_read.load(std::memory_order_acquire))
            return false;
        Slot &slot = m_slots[w];
        const size_t length = size_t(record.length);
        if (slot.capacity < length || !slot.storage) {
            slot.storage.reset(new char[length ? length : 1]);
            slot.capacity = length ? length : 1;
        }
        std::memcpy(slot.storage.get(), record.data, length);
        slot.record = record;
        slot.record.data = reinterpret_cast<decltype(record.data)>(slot.storage.get());
        // Counted before it becomes visible, so the consumer never takes more
        // than the count.
        m_count.fetch_add(1, std::memory_order_relaxed);
        m_write.store(next, std::memory_order_release);
        return true;
    }

    // The front record, or null when the ring is empty or being cleared. The
    // record (and its bytes) stays valid until pop(), also across a clear().
    const Record *front()
    {
        std::lock_guard<std::mutex> lock(m_consumer);
        // A clear left the held front to its pop: that pop comes first.
        if (m_dropOnPop)
            return nullptr;
        const int r = m_read.load(std::memory_order_relaxed);
        if (m_clearing.load(std::memory_order_acquire) || r == m_write.load(std::memory_order_acquire)
            || !m_slots[r].record.data) {
            m_frontHeld.store(false, std::memory_order_release);
            return nullptr;
        }
        m_frontHeld.store(true, std::memory_order_release);
        return &m_slots[r].record;
    }

    // Releases the front record. Nothing happens on an empty ring with no
    // front held.
    void pop()
    {
        std::lock_guard<std::mutex> lock(m_consumer);
        const int r = m_read.load(std::memory_order_relaxed);
        const bool empty = r == m_write.load(std::memory_order_acquire);
        if (!m_frontHeld.load(std::memory_order_relaxed) && !m_dropOnPop
            && (empty || m_clearing.load(std::memory_order_acquire)))
            return;
        if (!empty) {
            m_slots[r].record = Record{};
            m_read.store((r + 1) % Slots, std::memory_order_release);
            m_count.fetch_sub(1, std::memory_order_relaxed);
        }
        m_frontHeld.store(false, std::memory_order_release);
        if (m_dropOnPop) {
            m_dropOnPop = false;
            dropQueued(m_dropUpTo);
        }
    }

    // Empties the ring. front() returns nothing from the start of the call.
    // While the consumer holds the front it waits a little for its pop; when
    // the consumer still holds it after that, the held record stays valid and
    // is discarded with the rest at that pop.
    void clear()
    {
        m_clearing.store(true, std::memory_order_release);
        for (int i = 0; i < 101 && m_frontHeld.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        {
            std::lock_guard<std::mutex> lock(m_consumer);
            const int w = m_write.load(std::memory_order_acquire);
            if (m_frontHeld.load(std::memory_order_relaxed)) {
                m_dropOnPop = true;
                m_dropUpTo = w;
            } else {
                dropQueued(w);
            }
        }
        m_clearing.store(false, std::memory_order_release);
    }

    // Records pushed and not yet popped or cleared.
    int count() const { return m_count.load(std::memory_order_relaxed); }

private:
    struct Slot {
        Record record{};
        std::unique_ptr<char[]> storage;
        size_t capacity = 0;
    };

    // Consumer side (lock held): discards the queued records up to the write
    // index `upTo` (what was queued when the clear began).
    void dropQueued(int upTo)
    {
        int r = m_read.load(std::memory_order_relaxed);
        int dropped = 0;
        while (r != upTo) {
            m_slots[r].record = Record{};
            r = (r + 1) % Slots;
            ++dropped;
        }
        m_read.store(r, std::memory_order_release);
        m_count.fetch_sub(dropped, std::memory_order_relaxed);
    }

    Slot m_slots[Slots];
    std::atomic<int> m_read{0};
    std::atomic<int> m_write{0};
    std::atomic<int> m_count{0};
    std::atomic<bool> m_frontHeld{false};
    std::atomic<bool> m_clearing{false};
    // Serialises the consumer with clear(), which may run on a third thread.
    std::mutex m_consumer;
    bool m_dropOnPop = false; // guarded by m_consumer
    int m_dropUpTo = 0;       // guarded by m_consumer
};
