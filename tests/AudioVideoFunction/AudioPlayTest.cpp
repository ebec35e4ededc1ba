#include <gtest/gtest.h>

#include <vector>

#include "AudioVideoFunction/AudioPlay.h"

// Feeding a player that is not running: whole chunks queue in its ring,
// the rest waits for the next feed; 100000 bytes and more are dropped.
TEST(AudioPlayFeed, AssemblesChunks)
{
    const struct {
        uint32_t length;
        int chunks;
        int pending;
    } cases[] = {{0, 0, 0}, {4095, 0, 4095}, {4096, 1, 0}, {99999, 24, 1695}, {100000, 0, 0}};
    std::vector<char> bytes(100000, 0x11);
    for (const auto &c : cases) {
        AudioPlay play;
        AudioChunk chunk;
        chunk.data = bytes.data();
        chunk.length = c.length;
        chunk.channel = 1;
        play.feed(chunk);
        EXPECT_EQ(play.queued(), c.chunks) << "length " << c.length;
        EXPECT_EQ(play.pendingBytes(), c.pending) << "length " << c.length;
    }
}

TEST(AudioPlayFeed, PartialChunkCompletesOnNextFeed)
{
    AudioPlay play;
    std::vector<char> bytes(3000, 0x22);
    AudioChunk chunk;
    chunk.data = bytes.data();
    chunk.length = 3000;
    play.feed(chunk);
    play.feed(chunk);
    EXPECT_EQ(play.queued(), 1);
    EXPECT_EQ(play.pendingBytes(), 6000 - 4096);
}
