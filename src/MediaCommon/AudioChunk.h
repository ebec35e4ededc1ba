#pragma once

#include <cstdint>

// Every audio thread of the client moves PCM in one format: 44100 Hz,
// 2 channels interleaved, signed 16-bit little-endian (block align 4 bytes,
// 176400 bytes a second), in chunks of 4096 bytes (1024 frames, ~23.2 ms).
namespace AudioFormat {
constexpr int SampleRate = 44100;
constexpr int Channels = 2;
constexpr int BlockAlign = 4;
constexpr int BytesPerSecond = SampleRate * BlockAlign;
constexpr int ChunkBytes = 4096;
// Capture and playback buffers hold ten chunks.
constexpr int BufferBytes = 10 * ChunkBytes;
} // namespace AudioFormat

// One audio chunk as it is handed between threads. The data is not owned by
// the record; a ChunkRing stores its own copy.
struct AudioChunk {
    enum Channel { MicrophoneMonitor = 1, SpeakerTest = 4 };

    char *data = nullptr;
    uint32_t length = 0;    // bytes
    uint32_t timestamp = 0; // every chunk of this client carries 0
    int channel = 0;        // routes the chunk in the player
};

// One raw picture as the capture side hands it to a frame pump: rows
// bottom-up, 32-bit BGRA (screen) or 24-bit RGB (camera).
struct FrameRecord {
    unsigned char *data = nullptr;
    int length = 0; // bytes
    int width = 0;
    int height = 0;
    int extra = 0; // carried along, not used by the pump
};
