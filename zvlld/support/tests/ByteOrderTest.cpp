// Explicit byte-order helpers.
#include "support/ByteOrder.h"

#include <gtest/gtest.h>

using namespace zvlld;

// Checks the fixed-order reads, writes and swaps against values whose bytes all differ, so that a
// wrong order or a shifted index shows whatever the host's own byte order is.
TEST(ByteOrder, ReadsAndWritesBothOrders)
{
    uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(0x0102, readBE16(b));
    EXPECT_EQ(0x010203u, readBE24(b));
    EXPECT_EQ(0x01020304u, readBE32(b));
    EXPECT_EQ(0x0102030405060708ull, readBE64(b));
    EXPECT_EQ(0x0201, readLE16(b));
    EXPECT_EQ(0x04030201u, readLE32(b));
    EXPECT_EQ(0x0807060504030201ull, readLE64(b));

    uint8_t o[8] = {};
    writeBE24(o, 0xA1B2C3);
    EXPECT_EQ(0xA1, o[0]);
    EXPECT_EQ(0xC3, o[2]);
    writeBE64(o, 0x1122334455667788ull);
    EXPECT_EQ(0x1122334455667788ull, readBE64(o));
    // A round trip alone would also pass if reader and writer shared the same wrong order. The
    // first byte settles it: little-endian puts the lowest byte, 0x88, at o[0].
    writeLE64(o, 0x1122334455667788ull);
    EXPECT_EQ(0x88, o[0]);
    EXPECT_EQ(0x1122334455667788ull, readLE64(o));
    writeBE16(o, 0xBEEF);
    EXPECT_EQ(0xBE, o[0]);
    writeLE32(o, 0xDEADBEEF);
    EXPECT_EQ(0xEF, o[0]);
    writeBE32(o, 0xDEADBEEF);
    EXPECT_EQ(0xDE, o[0]);
    writeLE16(o, 0x1234);
    EXPECT_EQ(0x34, o[0]);
}

TEST(ByteOrder, Swaps)
{
    EXPECT_EQ(0x3412, swap16(0x1234));
    EXPECT_EQ(0x78563412u, swap32(0x12345678));
}
