// The job's zero-initialised byte buffers.
#include "support/ZeroedBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using zvlld::ZeroedBuffer;

TEST(ZeroedBuffer, EveryAssignGivesZerosOfTheSizeAsked)
{
    ZeroedBuffer buffer;
    EXPECT_TRUE(buffer.empty());
    // Small (from the heap's free lists) and large (fresh mapped memory).
    for (const size_t size : {size_t{1}, size_t{4096}, size_t{3} << 20, size_t{64} << 20}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(buffer.assign(size));
        ASSERT_EQ(buffer.size(), size);
        ASSERT_NE(buffer.data(), nullptr);
        EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + size, [](uint8_t b) { return b == 0; }));
        std::memset(buffer.data(), 0xA5, size); // the next assign must not show these
    }
    ASSERT_TRUE(buffer.assign(0));
    EXPECT_TRUE(buffer.empty());
    EXPECT_NE(buffer.data(), nullptr);
}
