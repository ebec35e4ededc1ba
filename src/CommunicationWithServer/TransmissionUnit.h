#pragma once

#include <deque>
#include <memory>
#include <string>

// A byte buffer in 1024-byte blocks with a write and a read position. Copies
// share their blocks until one of them writes (copy on write); a copy starts
// reading at 0. The links do not use it (the scheduler reads into a buffer
// of its own); it is built and tested on its own.
class TransmissionUnit
{
public:
    static constexpr int kBlockSize = 1024;
    struct UnitData {
        char bytes[kBlockSize];
    };

    TransmissionUnit();
    TransmissionUnit(const TransmissionUnit &other);
    TransmissionUnit &operator=(const TransmissionUnit &other);

    // Appends at the write position, adding zero-filled blocks as needed.
    void append(const void *data, int size);
    void appendString(const char *text);         // without its NUL
    void appendStringWithNul(const char *text);  // with its NUL
    // Replaces bytes inside the written range; false when it would leave it.
    bool overwrite(int position, const void *data, int size);

    // Reads size bytes at the read position and advances it; false, with
    // nothing read, when fewer are written.
    bool read(void *out, int size);
    // Reads a NUL-terminated text at the read position and moves past its NUL;
    // false, with nothing consumed, when no NUL comes before the write position.
    bool readString(std::string *out);
    // The NUL-terminated text at a position (the write position ends it),
    // without moving the read position; false when the position lies beyond
    // the write position.
    bool readStringAt(int position, std::string *out) const;
    // Appends size bytes from position to out; false outside the written range.
    bool appendTo(std::string *out, int position, int size) const;

    // Keeps the blocks that byteCount needs (rounded up to whole blocks).
    void resize(int byteCount);
    void clear();

    int capacity() const { return m_blockCount * kBlockSize; }
    int writePosition() const { return m_writePos; }
    int readPosition() const { return m_readPos; }

private:
    void detach();
    char byteAt(int position) const;

    int m_blockCount = 0;
    int m_writePos = 0;
    int m_readPos = 0;
    std::shared_ptr<std::deque<UnitData>> m_blocks;
};
