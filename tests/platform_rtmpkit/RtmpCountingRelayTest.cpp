#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RtmpCountingRelay.h"

// The relay's reader is the yardstick the kit's quality reports are held
// to, so it is checked here on the forms of the chunk stream that nginx and
// FFmpeg use rarely or not at all between the kits: long chunk stream ids,
// extended timestamps (also on continuation chunks), the three shorter
// header forms, chunks of two messages interleaved, a chunk size changed
// midway and aggregate messages.

namespace {

struct ChunkWriter {
    std::vector<uint8_t> out;
    uint32_t chunkSize = 128;

    void basic(int form, uint32_t id)
    {
        if (id < 64) {
            out.push_back(uint8_t(form << 6 | id));
        } else if (id < 320) {
            out.push_back(uint8_t(form << 6));
            out.push_back(uint8_t(id - 64));
        } else {
            out.push_back(uint8_t(form << 6 | 1));
            out.push_back(uint8_t((id - 64) & 0xff));
            out.push_back(uint8_t((id - 64) >> 8));
        }
    }
    void be(uint32_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    // The header of a message's first chunk in the given form; stamp is the
    // timestamp (form 0) or its delta (1, 2), sent extended from 0xFFFFFF.
    void header(int form, uint32_t id, uint32_t stamp, uint8_t type, uint32_t length, uint32_t streamId)
    {
        basic(form, id);
        if (form <= 2)
            be(std::min<uint32_t>(stamp, 0xFFFFFF), 3);
        if (form <= 1) {
            be(length, 3);
            out.push_back(type);
        }
        if (form == 0)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(streamId >> (8 * i)));
        if (stamp >= 0xFFFFFF)
            be(stamp, 4);
    }
    // Payload bytes [from, to) of a message, after its header or as a form
    // 3 continuation (extended: repeating the extended timestamp).
    void body(const std::vector<uint8_t> &payload, size_t from, size_t to, uint32_t id = 0, bool continuation = false,
              uint32_t extended = 0)
    {
        if (continuation) {
            basic(3, id);
            if (extended)
                be(extended, 4);
        }
        out.insert(out.end(), payload.begin() + std::ptrdiff_t(from), payload.begin() + std::ptrdiff_t(to));
    }
    // A whole message in chunks of the chunk size.
    void message(int form, uint32_t id, uint32_t stamp, uint8_t type, const std::vector<uint8_t> &payload)
    {
        header(form, id, stamp, type, uint32_t(payload.size()), 1);
        for (size_t at = 0; at < payload.size() || at == 0; at += chunkSize) {
            body(payload, at, std::min(payload.size(), at + chunkSize), id, at > 0,
                 stamp >= 0xFFFFFF ? stamp : 0);
            if (payload.empty())
                break;
        }
    }
};

std::vector<uint8_t> pattern(size_t n, uint8_t first, uint8_t second)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 3);
    if (n > 0)
        v[0] = first;
    if (n > 1)
        v[1] = second;
    return v;
}

struct Seen {
    uint8_t type;
    std::vector<uint8_t> payload;
    bool operator==(const Seen &o) const { return type == o.type && payload == o.payload; }
};

std::vector<Seen> readStream(const std::vector<uint8_t> &stream, size_t piece, std::string *why = nullptr)
{
    RtmpChunkReader reader;
    std::vector<Seen> seen;
    for (size_t at = 0; at < stream.size(); at += piece)
        reader.feed(stream.data() + at, std::min(piece, stream.size() - at),
                    [&](const RtmpChunkReader::Message &m) { seen.push_back({m.type, m.payload}); });
    if (why)
        *why = reader.why();
    return seen;
}

std::vector<uint8_t> handshake()
{
    std::vector<uint8_t> h(RtmpChunkReader::HandshakeBytes, 0x5a);
    h[0] = 3;
    return h;
}

} // namespace

TEST(RtmpChunkReader, ReadsEveryHeaderFormInPiecesOfAnySize)
{
    ChunkWriter w;
    w.out = handshake();
    std::vector<Seen> want;
    auto add = [&](uint8_t type, const std::vector<uint8_t> &p) { want.push_back({type, p}); };

    const std::vector<uint8_t> command = pattern(300, 2, 0);
    w.message(0, 3, 0, 20, command); // three chunks of 128 bytes at most
    add(20, command);
    const std::vector<uint8_t> chunkSize = {0, 0, 0, 50};
    w.message(0, 2, 0, 1, chunkSize);
    add(1, chunkSize);
    w.chunkSize = 50;
    // A two-byte chunk stream id and an extended timestamp, repeated on
    // each continuation chunk.
    const std::vector<uint8_t> picture = pattern(120, 0x17, 1);
    w.message(0, 70, 0x01000000, 9, picture);
    add(9, picture);
    // The shorter forms after it: a new length and type, then only a delta,
    // then nothing but a basic header.
    const std::vector<uint8_t> sound1 = pattern(10, 0xaf, 1), sound2 = pattern(10, 0xaf, 1),
                               sound3 = pattern(10, 0xaf, 1);
    w.message(1, 70, 23, 8, sound1);
    w.message(2, 70, 23, 8, sound2);
    w.message(3, 70, 23, 8, sound3);
    add(8, sound1);
    add(8, sound2);
    add(8, sound3);
    // Two messages with their chunks interleaved: one that fits one chunk
    // between the chunks of another.
    const std::vector<uint8_t> longer = pattern(130, 0x27, 1), data = pattern(20, 2, 0);
    w.header(0, 4, 0, 9, uint32_t(longer.size()), 1);
    w.body(longer, 0, 50);
    w.message(0, 5, 0, 18, data);
    w.body(longer, 50, 100, 4, true);
    w.body(longer, 100, 130, 4, true);
    add(18, data);
    add(9, longer);
    // A three-byte chunk stream id carrying an aggregate of two FLV tags.
    std::vector<uint8_t> aggregate;
    const std::vector<uint8_t> tagSound = pattern(5, 0xaf, 1), tagPicture = pattern(7, 0x27, 1);
    for (const auto *tag : {&tagSound, &tagPicture}) {
        const uint8_t type = tag == &tagSound ? 8 : 9;
        const uint32_t n = uint32_t(tag->size());
        const uint8_t head[11] = {type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 9, 0, 0, 0, 0};
        aggregate.insert(aggregate.end(), head, head + 11);
        aggregate.insert(aggregate.end(), tag->begin(), tag->end());
        const uint32_t back = 11 + n;
        for (int i = 3; i >= 0; --i)
            aggregate.push_back(uint8_t(back >> (8 * i)));
    }
    w.message(0, 400, 0, 22, aggregate);
    add(8, tagSound);
    add(9, tagPicture);

    std::string why;
    EXPECT_EQ(readStream(w.out, w.out.size(), &why), want) << why;
    EXPECT_EQ(why, "");
    // As a socket hands it over: in pieces that end anywhere in a header.
    for (size_t piece : {size_t(1), size_t(7), size_t(61)}) {
        EXPECT_EQ(readStream(w.out, piece, &why), want) << piece << "-byte pieces: " << why;
        EXPECT_EQ(why, "");
    }

    // A stream it cannot follow is refused from the point it stops making
    // sense, not read on with a guessed length: what follows (a message it
    // could read) never comes out.
    ChunkWriter after;
    after.chunkSize = w.chunkSize;
    after.message(0, 3, 0, 20, command);
    ChunkWriter unknownStream, unknownType, cut;
    unknownStream.header(1, 9, 0, 9, 4, 1); // a short form on a new chunk stream
    unknownStream.body(pattern(4, 0x27, 1), 0, 4);
    unknownType.header(0, 6, 0, 7, 1, 1);
    unknownType.body(pattern(1, 0, 0), 0, 1);
    // A new message's header where the rest of a longer one was due.
    cut.header(0, 10, 0, 9, 90, 1);
    cut.body(pattern(90, 0x27, 1), 0, 50);
    cut.header(0, 10, 0, 8, 1, 1);
    cut.body(pattern(1, 0xaf, 1), 0, 1);
    for (const ChunkWriter *b : {&unknownStream, &unknownType, &cut}) {
        std::vector<uint8_t> stream = w.out;
        stream.insert(stream.end(), b->out.begin(), b->out.end());
        stream.insert(stream.end(), after.out.begin(), after.out.end());
        const char *what = b == &unknownStream ? "short form" : b == &unknownType ? "unknown type" : "cut message";
        EXPECT_EQ(readStream(stream, 1, &why), want) << what;
        EXPECT_NE(why, "") << what;
    }
    EXPECT_EQ(readStream({4, 0, 0}, 3, &why), std::vector<Seen>{});
    EXPECT_NE(why, "") << "a handshake of another RTMP version";
}
