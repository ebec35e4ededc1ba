#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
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
// (queued + Reserve) buffers. The pool is a few atomic pointers, and the
// count two counters each side writes alone: a push and a pop take no lock
// but the consumer's own.
template <typename Record>
class ChunkRing
{
public:
    static constexpr int Slots = 200;
    static constexpr int Reserve = 2;
    // Readable bytes after each record's own: the picture consumers hand a
    // record's bytes to libswscale as they are, and it reads a little past
    // the end of a row (the last row of a bottom-up picture is the end of
    // the buffer). Zero in a new buffer.
    static constexpr size_t TailPadding = 64;

    ChunkRing() = default;
    ChunkRing(const ChunkRing &) = delete;
    ChunkRing &operator=(const ChunkRing &) = delete;
    ~ChunkRing()
    {
        for (Slot &slot : m_slots)
            release(slot.buffer);
        for (std::atomic<Buffer *> &spare : m_spares)
            release(spare.exchange(nullptr, std::memory_order_acquire));
    }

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
        char *bytes = slot.buffer->bytes();
        std::memcpy(bytes, record.data, length);
        slot.record = record;
        slot.record.data = reinterpret_cast<decltype(record.data)>(bytes);
        // Counted before it becomes visible, so the consumer never takes more
        // than the count. Only the producer writes it.
        m_pushed.store(m_pushed.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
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
            m_popped.store(m_popped.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        m_frontHeld.store(false, std::memory_order_release);
        if (m_dropOnPop) {
            m_dropOnPop = false;
            dropQueued(m_dropUpTo);
        }
    }

    // Empties the ring. front() returns nothing from the start of the call.
    // While the consumer holds the front it waits a little for its pop
    // (holdPolls polls 100 µs apart); when the consumer still holds it after
    // that, the held record stays valid and is discarded with the rest at
    // that pop.
    void clear(int holdPolls = 101)
    {
        m_clearing.store(true, std::memory_order_release);
        for (int i = 0; i < holdPolls && m_frontHeld.load(std::memory_order_acquire); ++i)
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

    // Records pushed and not yet popped or cleared. The popped side is read
    // first: it never passes the pushed side, so the difference is never
    // negative.
    int count() const
    {
        const uint64_t popped = m_popped.load(std::memory_order_acquire);
        return int(m_pushed.load(std::memory_order_relaxed) - popped);
    }

    // Bytes of record storage the ring owns now: the queued records' buffers
    // and the spares kept for reuse.
    size_t ownedBytes() const { return m_ownedBytes.load(std::memory_order_relaxed); }

private:
    // A record's bytes behind a header that knows their capacity; the bytes
    // are followed by TailPadding zero bytes.
    struct alignas(16) Buffer {
        size_t capacity;
        char *bytes() { return reinterpret_cast<char *>(this + 1); }
    };
    struct Slot {
        Record record{};
        Buffer *buffer = nullptr;
    };

    // A spare is reused when the record fits; a large one only when the
    // record fills at least half of it (a shrinking picture size should not
    // pin the large buffers).
    static bool fits(size_t capacity, size_t length)
    {
        return capacity >= length && (capacity <= 64 * 1024 || capacity / 2 <= length);
    }

    Buffer *allocate(size_t length)
    {
        void *raw = ::operator new(sizeof(Buffer) + length + TailPadding);
        auto *buffer = new (raw) Buffer{length};
        std::memset(buffer->bytes() + length, 0, TailPadding);
        m_ownedBytes.fetch_add(length, std::memory_order_relaxed);
        return buffer;
    }

    void release(Buffer *buffer)
    {
        if (!buffer)
            return;
        m_ownedBytes.fetch_sub(buffer->capacity, std::memory_order_relaxed);
        ::operator delete(buffer);
    }

    // Producer side: gives the write slot (which owns nothing) a buffer of at
    // least `length` bytes, a spare when one fits. Spares that do not fit are
    // of an old record size and are let go.
    void takeBuffer(Slot &slot, size_t length)
    {
        if (slot.buffer && fits(slot.buffer->capacity, length))
            return;
        release(slot.buffer);
        slot.buffer = nullptr;
        for (std::atomic<Buffer *> &spare : m_spares) {
            if (!spare.load(std::memory_order_relaxed))
                continue;
            Buffer *buffer = spare.exchange(nullptr, std::memory_order_acquire);
            if (buffer && fits(buffer->capacity, length)) {
                slot.buffer = buffer;
                return;
            }
            release(buffer);
        }
        slot.buffer = allocate(length);
    }

    // Consumer side: the slot's record is gone; its buffer becomes a spare
    // or is released.
    void giveBack(Slot &slot)
    {
        Buffer *buffer = slot.buffer;
        slot.buffer = nullptr;
        if (!buffer)
            return;
        for (std::atomic<Buffer *> &spare : m_spares) {
            Buffer *empty = nullptr;
            if (spare.compare_exchange_strong(empty, buffer, std::memory_order_release, std::memory_order_relaxed))
                return;
        }
        release(buffer);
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
        m_popped.store(m_popped.load(std::memory_order_relaxed) + uint64_t(dropped), std::memory_order_release);
    }

    Slot m_slots[Slots];
    std::atomic<int> m_read{0};
    std::atomic<int> m_write{0};
    std::atomic<uint64_t> m_pushed{0}; // written by the producer only
    std::atomic<uint64_t> m_popped{0}; // written by the consumer side only, under m_consumer
    std::atomic<bool> m_frontHeld{false};
    std::atomic<bool> m_clearing{false};
    // Serialises the consumer with clear(), which may run on a third thread.
    std::mutex m_consumer;
    bool m_dropOnPop = false; // guarded by m_consumer
    int m_dropUpTo = 0;       // guarded by m_consumer
    // Buffers freed by the consumer, kept for the producer's next pushes
    // (null: empty).
    std::atomic<Buffer *> m_spares[Reserve] = {};
    std::atomic<size_t> m_ownedBytes{0};
};
