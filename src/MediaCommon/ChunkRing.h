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
// instead of overwriting what the consumer has not read.
//
// Memory follows what waits, not how many records have passed: a slot owns a
// buffer only while it holds a queued record. pop() and clear() hand the
// freed buffer to a small spare pool (at most Reserve buffers) that the next
// push() reuses when the record fits; anything beyond that is released. So
// steady traffic allocates nothing, and the ring owns at most
// (queued + Reserve) buffers.
template <typename Record>
class ChunkRing
{
public:
    static constexpr int Slots = 200;
    static constexpr int Reserve = 2;
    // Pictures in the ring go to libswscale as they are, whose vector loops
    // read a few bytes past the end of a row: every buffer has this many
    // zeroed bytes after its capacity, so those reads stay inside it (a
    // picture whose size is a whole number of pages otherwise ends on an
    // unmapped page).
    static constexpr size_t ReadSlack = 64;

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
        takeBuffer(slot, length ? length : 1);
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
            giveBack(m_slots[r]);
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

    // Bytes of record storage the ring owns now: the queued records' buffers
    // and the spares kept for reuse.
    size_t ownedBytes() const { return m_ownedBytes.load(std::memory_order_relaxed); }

private:
    struct Slot {
        Record record{};
        std::unique_ptr<char[]> storage;
        size_t capacity = 0;
    };
    struct Spare {
        std::unique_ptr<char[]> storage;
        size_t capacity = 0;
    };

    // A spare is reused when the record fits; a large one only when the
    // record fills at least half of it (a shrinking picture size should not
    // pin the large buffers).
    static bool fits(size_t capacity, size_t length)
    {
        return capacity >= length && (capacity <= 64 * 1024 || capacity / 2 <= length);
    }

    // Producer side: gives the write slot (which owns nothing) a buffer of at
    // least `length` bytes, a spare when one fits.
    void takeBuffer(Slot &slot, size_t length)
    {
        if (slot.storage && fits(slot.capacity, length))
            return;
        release(slot.storage, slot.capacity);
        Spare unfit[Reserve];
        {
            std::lock_guard<std::mutex> lock(m_spareLock);
            for (int i = 0; i < m_spareCount; ++i) {
                if (fits(m_spares[i].capacity, length)) {
                    slot.storage = std::move(m_spares[i].storage);
                    slot.capacity = m_spares[i].capacity;
                    m_spares[i] = std::move(m_spares[--m_spareCount]);
                    return;
                }
            }
            // None fits: the record size changed, and the spares of the old
            // size are let go.
            for (int i = 0; i < m_spareCount; ++i)
                unfit[i] = std::move(m_spares[i]);
            m_spareCount = 0;
        }
        for (Spare &spare : unfit)
            release(spare.storage, spare.capacity);
        slot.storage.reset(new char[length + ReadSlack]);
        std::memset(slot.storage.get() + length, 0, ReadSlack);
        slot.capacity = length;
        m_ownedBytes.fetch_add(length, std::memory_order_relaxed);
    }

    // Consumer side: the slot's record is gone; its buffer becomes a spare
    // or is released.
    void giveBack(Slot &slot)
    {
        if (!slot.storage)
            return;
        {
            std::lock_guard<std::mutex> lock(m_spareLock);
            if (m_spareCount < Reserve) {
                m_spares[m_spareCount].storage = std::move(slot.storage);
                m_spares[m_spareCount].capacity = slot.capacity;
                ++m_spareCount;
                slot.capacity = 0;
                return;
            }
        }
        release(slot.storage, slot.capacity);
    }

    void release(std::unique_ptr<char[]> &storage, size_t &capacity)
    {
        if (!storage)
            return;
        storage.reset();
        m_ownedBytes.fetch_sub(capacity, std::memory_order_relaxed);
        capacity = 0;
    }

    // Consumer side (lock held): discards the queued records up to the write
    // index `upTo` (what was queued when the clear began).
    void dropQueued(int upTo)
    {
        int r = m_read.load(std::memory_order_relaxed);
        int dropped = 0;
        while (r != upTo) {
            m_slots[r].record = Record{};
            giveBack(m_slots[r]);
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
    // Buffers freed by the consumer, kept for the producer's next pushes.
    std::mutex m_spareLock;
    Spare m_spares[Reserve];
    int m_spareCount = 0; // guarded by m_spareLock
    std::atomic<size_t> m_ownedBytes{0};
};
