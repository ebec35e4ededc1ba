#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AudioVideoFunction/DataSynchronization.h"
#include "MediaCommon/ChunkRing.h"
#include "support/QxTestEnv.h"

#include <QCoreApplication>
#include <QDir>

namespace {

AudioChunk chunk(std::string &bytes, int channel = 1)
{
    AudioChunk c;
    c.data = &bytes[0];
    c.length = uint32_t(bytes.size());
    c.channel = channel;
    return c;
}

std::string text(const AudioChunk *c)
{
    return c ? std::string(c->data, c->length) : std::string("<none>");
}

} // namespace

TEST(ChunkRing, SingleThreadOperations)
{
    ChunkRing<AudioChunk> ring;
    // Pop and front on an empty ring change nothing.
    ring.pop();
    EXPECT_EQ(ring.front(), nullptr);
    EXPECT_EQ(ring.count(), 0);

    // A null record is ignored.
    AudioChunk null;
    null.length = 10;
    EXPECT_FALSE(ring.push(null));
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.front(), nullptr);

    // The ring keeps its own copy.
    std::string a = "first", b = "second";
    EXPECT_TRUE(ring.push(chunk(a, 4)));
    EXPECT_TRUE(ring.push(chunk(b)));
    a = "XXXXX";
    EXPECT_EQ(ring.count(), 2);
    const AudioChunk *f = ring.front();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(text(f), "first");
    EXPECT_EQ(f->channel, 4);
    EXPECT_NE(f->data, &a[0]);
    ring.pop();
    EXPECT_EQ(text(ring.front()), "second");
    ring.pop();
    EXPECT_EQ(ring.count(), 0);
    ring.pop(); // empty again: nothing
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.front(), nullptr);
}

TEST(ChunkRing, FullRingDropsTheNewestAndKeepsUnreadSlots)
{
    ChunkRing<AudioChunk> ring;
    std::vector<std::string> items;
    for (int i = 0; i < ChunkRing<AudioChunk>::Slots + 5; ++i)
        items.push_back("item " + std::to_string(i));
    int queued = 0;
    for (std::string &s : items)
        queued += ring.push(chunk(s)) ? 1 : 0;
    EXPECT_EQ(queued, ChunkRing<AudioChunk>::Slots - 1);
    EXPECT_EQ(ring.count(), ChunkRing<AudioChunk>::Slots - 1);
    // Oldest first, nothing overwritten.
    for (int i = 0; i < queued; ++i) {
        ASSERT_EQ(text(ring.front()), "item " + std::to_string(i));
        ring.pop();
    }
    EXPECT_EQ(ring.front(), nullptr);
    EXPECT_EQ(ring.count(), 0);
    // Wrapped around: still works.
    std::string again = "again";
    EXPECT_TRUE(ring.push(chunk(again)));
    EXPECT_EQ(text(ring.front()), "again");
}

TEST(ChunkRing, ClearKeepsTheHeldFrontUntilPop)
{
    ChunkRing<AudioChunk> ring;
    std::string a = "held", b = "queued", c = "after";
    ring.push(chunk(a));
    ring.push(chunk(b));
    const AudioChunk *held = ring.front();
    ASSERT_NE(held, nullptr);

    // clear() from another thread waits a little, then leaves the held slot.
    std::thread clearer([&] { ring.clear(); });
    clearer.join();
    EXPECT_EQ(text(held), "held");
    // While the held front is not popped the ring shows nothing more.
    EXPECT_EQ(ring.front(), nullptr);
    // A record pushed after the clear survives the deferred discard.
    ring.push(chunk(c));
    ring.pop();
    EXPECT_EQ(ring.count(), 1);
    EXPECT_EQ(text(ring.front()), "after");
    ring.pop();
    EXPECT_EQ(ring.count(), 0);

    // Without a held front, clear empties everything at once.
    ring.push(chunk(a));
    ring.push(chunk(b));
    ring.clear();
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.front(), nullptr);
    ring.pop();
    EXPECT_EQ(ring.count(), 0);
}

TEST(ChunkRing, FrontWhileClearingReturnsNothing)
{
    ChunkRing<AudioChunk> ring;
    std::string a = "a";
    ring.push(chunk(a));
    ASSERT_NE(ring.front(), nullptr); // held
    std::atomic<bool> done{false};
    // The clear waits for the held front as long as this thread may take to
    // ask again, however busy the machine: the ask then comes inside it.
    std::thread clearer([&] {
        ring.clear(kEventDeadlineMs * 10);
        done = true;
    });
    // Asked until the clear has begun (until then the same front comes back,
    // still held): then nothing, which also tells clear() the front is let
    // go, so that it empties the ring at once.
    bool nothing = false;
    while (!nothing && !done) {
        const AudioChunk *front = ring.front();
        nothing = front == nullptr;
        if (!nothing) {
            EXPECT_EQ(text(front), "a");
            std::this_thread::yield();
        }
    }
    clearer.join();
    EXPECT_TRUE(nothing) << "the clear ended before the front came back as nothing";
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.front(), nullptr);
}

TEST(ChunkRing, FrameStorageFollowsWhatWaits)
{
    constexpr int W = 1920, H = 1080;
    constexpr size_t Frame = size_t(W) * H * 4;
    ChunkRing<FrameRecord> ring;
    std::vector<unsigned char> px(Frame, 0);
    auto push = [&](int n) {
        px.front() = px.back() = (unsigned char)n;
        return ring.push(FrameRecord{px.data(), int(Frame), W, H, n});
    };
    auto bounded = [&] { return ring.ownedBytes() <= size_t(ring.count() + 2) * Frame; };

    // One frame in flight at a time: the same buffer serves every frame.
    ASSERT_TRUE(push(0));
    const unsigned char *first = ring.front()->data;
    ring.pop();
    ASSERT_TRUE(push(1));
    EXPECT_EQ(ring.front()->data, first);
    ring.pop();
    // 1,000 frames with the queue swinging between none and a few waiting;
    // the consumer checks each frame is the one pushed, in order.
    int pushed = 2, popped = 2, bad = 0, unbounded = 0;
    for (int step = 0; pushed < 1000; ++step) {
        const int depth = step % 7 < 4 ? step % 7 : 0; // 0,1,2,3,0,0,0,...
        while (ring.count() < depth + 1 && pushed < 1000) {
            ASSERT_TRUE(push(pushed++));
            unbounded += !bounded();
        }
        while (ring.count() > depth) {
            const FrameRecord *f = ring.front();
            ASSERT_NE(f, nullptr);
            const unsigned char mark = (unsigned char)popped;
            bad += f->extra != popped || f->data[0] != mark || f->data[Frame - 1] != mark;
            ++popped;
            ring.pop();
            unbounded += !bounded();
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(unbounded, 0);
    ring.clear();
    EXPECT_EQ(ring.count(), 0);
    EXPECT_LE(ring.ownedBytes(), 2 * Frame);

    // A queue that filled up gives its memory back once drained.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(push(i));
    EXPECT_TRUE(bounded());
    EXPECT_GE(ring.ownedBytes(), 20 * Frame);
    ring.clear();
    EXPECT_LE(ring.ownedBytes(), 2 * Frame);

    // A smaller picture size does not pin the large buffers.
    std::vector<unsigned char> small(64 * 64 * 4, 9);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ring.push(FrameRecord{small.data(), int(small.size()), 64, 64, i}));
        EXPECT_EQ(std::memcmp(ring.front()->data, small.data(), small.size()), 0);
        ring.pop();
    }
    EXPECT_LE(ring.ownedBytes(), 2 * small.size());
}

TEST(ChunkRing, RecordBytesAreFollowedByReadablePadding)
{
    // A picture handed to libswscale is read a little past its end (a
    // 1280x720 RGB one fills whole pages, so the next page may be unmapped);
    // under AddressSanitizer a missing tail is a heap overflow here.
    for (const int length : {1, 100, 640 * 480 * 3, 1280 * 720 * 3}) {
        ChunkRing<FrameRecord> ring;
        std::vector<unsigned char> picture(size_t(length), 0xAB);
        ASSERT_TRUE(ring.push(FrameRecord{picture.data(), length, 1, 1, 0}));
        const FrameRecord *f = ring.front();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::memcmp(f->data, picture.data(), size_t(length)), 0);
        for (size_t i = 0; i < ChunkRing<FrameRecord>::TailPadding; ++i)
            ASSERT_EQ(f->data[size_t(length) + i], 0) << "byte " << i << " after " << length;
        EXPECT_EQ(ring.ownedBytes(), size_t(length));
    }
}

TEST(ChunkRing, ProducerConsumerAndClearsFromAThirdThread)
{
    ChunkRing<AudioChunk> ring;
    constexpr int Total = 20000;
    std::atomic<bool> producing{true};
    std::atomic<int> clears{0};
    std::atomic<int> taken{0};
    std::thread producer([&] {
        std::vector<char> buf(256);
        for (int i = 0; i < Total; ++i) {
            // On a loaded machine the clearer may not have run at all yet:
            // halfway, wait until it has.
            if (i == Total / 2)
                while (clears.load() == 0)
                    std::this_thread::yield();
            std::memset(buf.data(), char(i & 0x7f), buf.size());
            AudioChunk c;
            c.data = buf.data();
            c.length = uint32_t(16 + i % 240);
            c.timestamp = uint32_t(i);
            while (!ring.push(c) && producing)
                std::this_thread::yield();
        }
        producing = false;
    });
    std::thread clearer([&] {
        // Start clearing once the consumer has taken one, so a starved
        // consumer cannot see every chunk cleared away.
        while (taken.load() == 0)
            std::this_thread::yield();
        while (producing) {
            ring.clear();
            ++clears;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int last = -1, bad = 0;
    while (producing || ring.count() > 0) {
        const AudioChunk *c = ring.front();
        if (!c) {
            std::this_thread::yield();
            continue;
        }
        const int i = int(c->timestamp);
        if (i <= last || c->length != uint32_t(16 + i % 240))
            ++bad;
        for (uint32_t k = 0; k < c->length; ++k)
            if (c->data[k] != char(i & 0x7f))
                ++bad;
        last = i;
        ++taken;
        ring.pop();
    }
    producer.join();
    clearer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(taken.load(), 0);
    EXPECT_GT(clears.load(), 0);
    EXPECT_EQ(ring.count(), 0);
}

TEST(DataSynchronization, ClockStartsAtZeroAndHoldsAllBits)
{
    // The clock is process-wide, and a sound-output test that ran earlier in
    // this program may have set it: the start value is read in a process
    // that runs this test alone.
    if (qEnvironmentVariableIsEmpty("QX_CLOCK_START_CHILD")) {
        const ChildResult child = runChild(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=DataSynchronization.ClockStartsAtZeroAndHoldsAllBits")}, QDir::tempPath(),
            {{QStringLiteral("QX_CLOCK_START_CHILD"), QStringLiteral("1")}});
        EXPECT_TRUE(child.started && !child.timedOut && !child.crashed);
        EXPECT_EQ(child.exitCode, 0) << child.out.constData();
    }
    DataSynchronization *clock = DataSynchronization::Instance();
    EXPECT_EQ(clock, DataSynchronization::Instance());
    if (!qEnvironmentVariableIsEmpty("QX_CLOCK_START_CHILD")) {
        EXPECT_EQ(clock->get(), 0u);
    }
    clock->set(12345u);
    EXPECT_EQ(clock->get(), 12345u);
    clock->set(uint32_t(-1));
    EXPECT_EQ(clock->get(), 0xffffffffu);
    clock->set(0);
}
