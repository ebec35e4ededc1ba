/*
 * A growable byte buffer held as fixed-size blocks in a shared deque. The write position marks the
 * end of the data, and the read position drives the sequential reads. Copies share the deque, and
 * each method that changes bytes detaches first, so a unit that writes gets its own blocks. Bytes
 * are reached through byteAt: for a block size B, position p is byte p % B of block p / B.
 */
#include "CommunicationWithServer/TransmissionUnit.h"

#include <algorithm>
#include <cstring>

TransmissionUnit::TransmissionUnit()
    : m_blocks(std::make_shared<std::deque<UnitData>>())
{
}

// The copy shares the blocks and the written length, but it reads from 0 rather than from other's
// read position.
TransmissionUnit::TransmissionUnit(const TransmissionUnit &other)
    : m_blockCount(other.m_blockCount), m_writePos(other.m_writePos), m_readPos(0), m_blocks(other.m_blocks)
{
}

TransmissionUnit &TransmissionUnit::operator=(const TransmissionUnit &other)
{
    if (this != &other) {
        m_blockCount = other.m_blockCount;
        m_writePos = other.m_writePos;
        m_readPos = 0;
        m_blocks = other.m_blocks;
    }
    return *this;
}

// A use count above 1 means another unit shares the deque. Copying it here keeps that unit's bytes
// unchanged by the coming write.
void TransmissionUnit::detach()
{
    if (m_blocks.use_count() > 1)
        m_blocks = std::make_shared<std::deque<UnitData>>(*m_blocks);
}

char TransmissionUnit::byteAt(int position) const
{
    return (*m_blocks)[std::size_t(position / kBlockSize)].bytes[position % kBlockSize];
}

void TransmissionUnit::append(const void *data, int size)
{
    if (size <= 0)
        return;
    detach();
    const char *in = static_cast<const char *>(data);
    while (size > 0) {
        // A block is added only once every block is full. Each pass then copies up to the end of
        // the current block.
        if (m_writePos == capacity()) {
            m_blocks->push_back(UnitData{});
            ++m_blockCount;
        }
        const int offset = m_writePos % kBlockSize;
        const int n = std::min(size, kBlockSize - offset);
        std::memcpy((*m_blocks)[std::size_t(m_writePos / kBlockSize)].bytes + offset, in, std::size_t(n));
        m_writePos += n;
        in += n;
        size -= n;
    }
}

void TransmissionUnit::appendString(const char *text)
{
    if (text)
        append(text, int(std::strlen(text)));
}

// The +1 also copies the terminating zero, which readString later looks for.
void TransmissionUnit::appendStringWithNul(const char *text)
{
    if (text)
        append(text, int(std::strlen(text)) + 1);
}

bool TransmissionUnit::overwrite(int position, const void *data, int size)
{
    // Comparing against m_writePos - size keeps the range inside the written bytes without
    // computing position + size.
    if (position < 0 || size < 0 || position > m_writePos - size)
        return false;
    detach();
    const char *in = static_cast<const char *>(data);
    for (int i = 0; i < size; ++i)
        (*m_blocks)[std::size_t((position + i) / kBlockSize)].bytes[(position + i) % kBlockSize] = in[i];
    return true;
}

bool TransmissionUnit::read(void *out, int size)
{
    // When fewer than size unread bytes remain, it returns false and the read position does not
    // move.
    if (size < 0 || size > m_writePos - m_readPos)
        return false;
    char *dst = static_cast<char *>(out);
    for (int i = 0; i < size; ++i)
        dst[i] = byteAt(m_readPos + i);
    m_readPos += size;
    return true;
}

bool TransmissionUnit::readString(std::string *out)
{
    // With no zero byte after the read position, nothing is consumed and it returns false.
    for (int p = m_readPos; p < m_writePos; ++p) {
        if (byteAt(p) == '\0') {
            std::string text;
            appendTo(&text, m_readPos, p - m_readPos);
            *out = std::move(text);
            m_readPos = p + 1;
            return true;
        }
    }
    return false;
}

// The read position does not move. Text with no zero runs to the write position, and position
// equal to m_writePos gives an empty string.
bool TransmissionUnit::readStringAt(int position, std::string *out) const
{
    if (position < 0 || position > m_writePos)
        return false;
    int end = position;
    while (end < m_writePos && byteAt(end) != '\0')
        ++end;
    out->clear();
    return appendTo(out, position, end - position);
}

bool TransmissionUnit::appendTo(std::string *out, int position, int size) const
{
    if (position < 0 || size < 0 || position > m_writePos - size)
        return false;
    out->reserve(out->size() + std::size_t(size));
    for (int i = 0; i < size; ++i)
        out->push_back(byteAt(position + i));
    return true;
}

void TransmissionUnit::resize(int byteCount)
{
    // Rounds up to whole blocks: byteCount B+1 gives 2 blocks, and zero or less gives none.
    const int blocks = byteCount <= 0 ? 0 : (byteCount + kBlockSize - 1) / kBlockSize;
    detach();
    m_blocks->resize(std::size_t(blocks), UnitData{});
    m_blockCount = blocks;
    // After shrinking, both positions are clamped so they never point past the remaining blocks.
    m_writePos = std::min(m_writePos, capacity());
    m_readPos = std::min(m_readPos, m_writePos);
}

void TransmissionUnit::clear()
{
    // A fresh deque replaces the shared one, so copies keep their bytes.
    m_blocks = std::make_shared<std::deque<UnitData>>();
    m_blockCount = 0;
    m_writePos = 0;
    m_readPos = 0;
}
