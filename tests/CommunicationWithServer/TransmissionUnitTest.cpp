// The chunked buffer: copies share until written, and every access stays
// inside the written range.

#include "CommunicationWithServer/TransmissionUnit.h"

#include <gtest/gtest.h>

#include <functional>

// A copy shares the source's bytes but keeps its own read position, starting at 0, and writes to
// either side stay on that side.
TEST(TransmissionUnit, CopiesShareUntilOneWrites)
{
    TransmissionUnit a;
    a.appendStringWithNul("hello");
    std::string word;
    ASSERT_TRUE(a.readString(&word));
    // appendStringWithNul wrote 5 characters plus a NUL, 6 bytes; readString consumes through the
    // NUL, so the read position is 6.
    EXPECT_EQ(a.readPosition(), 6);

    TransmissionUnit b(a);
    EXPECT_EQ(b.readPosition(), 0); // a copy reads from the start
    EXPECT_EQ(b.writePosition(), 6);
    ASSERT_TRUE(b.overwrite(0, "J", 1));
    // appendString adds no NUL, so b's write position goes from 6 to 7, yet readStringAt(0) still
    // stops at the NUL at offset 5 and yields "Jello".
    b.appendString("!");
    std::string fromA;
    std::string fromB;
    ASSERT_TRUE(a.readStringAt(0, &fromA));
    ASSERT_TRUE(b.readStringAt(0, &fromB));
    EXPECT_EQ(fromA, "hello");
    EXPECT_EQ(fromB, "Jello");
    EXPECT_EQ(a.writePosition(), 6);
    EXPECT_EQ(b.writePosition(), 7);

    TransmissionUnit c;
    c = b;
    // Clearing the assigned copy drops its blocks (capacity 0) while b keeps its 7 bytes.
    c.clear();
    EXPECT_EQ(b.writePosition(), 7);
    EXPECT_EQ(c.capacity(), 0);
}

TEST(TransmissionUnit, StaysInsideTheWrittenRange)
{
    TransmissionUnit u;
    const std::string big(1500, 'x');
    u.append(big.data(), int(big.size()));
    // Storage grows in 1024-byte blocks: 1500 bytes need two blocks, 2048.
    EXPECT_EQ(u.capacity(), 2048);
    EXPECT_EQ(u.writePosition(), 1500);

    char buf[2000];
    std::string text;
    // The row "range across blocks" reads bytes 1000 to 1099, which span the block boundary at
    // 1024; 1450 plus 51 ends one past the 1500 written bytes, so that row fails.
    const struct {
        const char *what;
        std::function<bool(TransmissionUnit &)> op;
        bool ok;
    } table[] = {
        {"read all written bytes", [&](TransmissionUnit &t) { return t.read(buf, 1500); }, true},
        {"read one past the write position", [&](TransmissionUnit &t) { return t.read(buf, 1501); }, false},
        {"negative read", [&](TransmissionUnit &t) { return t.read(buf, -1); }, false},
        {"overwrite the last byte", [](TransmissionUnit &t) { return t.overwrite(1499, "y", 1); }, true},
        {"overwrite past the end", [](TransmissionUnit &t) { return t.overwrite(1499, "yy", 2); }, false},
        {"overwrite at a negative position", [](TransmissionUnit &t) { return t.overwrite(-1, "y", 1); }, false},
        {"text without NUL", [&](TransmissionUnit &t) { return t.readString(&text); }, false},
        {"text at the write position", [&](TransmissionUnit &t) { return t.readStringAt(1500, &text); }, true},
        {"text beyond the write position", [&](TransmissionUnit &t) { return t.readStringAt(1501, &text); }, false},
        {"range across blocks", [&](TransmissionUnit &t) { return t.appendTo(&text, 1000, 100); }, true},
        {"range past the end", [&](TransmissionUnit &t) { return t.appendTo(&text, 1450, 51); }, false},
    };
    for (const auto &row : table) {
        // Each row works on a fresh copy, so a row that reads or overwrites leaves positions and
        // bytes unchanged for the next.
        TransmissionUnit copy(u);
        EXPECT_EQ(row.op(copy), row.ok) << row.what;
    }

    // A failed text read consumes nothing.
    TransmissionUnit t(u);
    ASSERT_TRUE(t.read(buf, 10));
    EXPECT_FALSE(t.readString(&text));
    EXPECT_EQ(t.readPosition(), 10);

    // 1025 bytes still need two blocks, 2048; resizing to 100 keeps one block, and the write
    // position ends at that block's 1024 rather than at 100.
    t.resize(1025);
    EXPECT_EQ(t.capacity(), 2048);
    t.resize(100);
    EXPECT_EQ(t.capacity(), 1024);
    EXPECT_EQ(t.writePosition(), 1024);
    EXPECT_EQ(u.writePosition(), 1500) << "resizing a copy leaves the original";
}
