#include <gtest/gtest.h>

#include <vector>

#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/AudioPlay.h"

TEST(SpeakerVolume, MillibelMapping)
{
    const struct {
        int volume;
        int millibel;
    } cases[] = {{0, -10000}, {1, -4000}, {10, -2000}, {50, -602}, {99, -8},
                 {100, 0},    {150, 0},   {-5, -10000}, {-1, -10000}};
    for (const auto &c : cases)
        EXPECT_EQ(AudioOutput::volumeToMillibel(c.volume), c.millibel) << "volume " << c.volume;
}

TEST(SpeakerVolume, GainOfMillibel)
{
    EXPECT_EQ(AudioOutput::millibelToGain(-10000), 0.0f);
    EXPECT_EQ(AudioOutput::millibelToGain(0), 1.0f);
    EXPECT_NEAR(AudioOutput::millibelToGain(-602), 0.5f, 0.001f);
    EXPECT_NEAR(AudioOutput::millibelToGain(-2000), 0.1f, 0.0001f);
}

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
