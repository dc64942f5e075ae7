// The page buffers' allocator: large buffers on huge-page boundaries, and
// the bytes a page wrote kept when the buffer grows or changes hands.
#include "PageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using namespace mrz;

TEST(PageMemory, LargeBuffersStartOnAHugePageAndKeepTheirBytes)
{
    const struct {
        size_t size, grown;
        bool aligned;
    } cases[] = {
        {1000, 5000, false},                             // small: the ordinary heap
        {size_t{3} << 20, size_t{7} << 20, true},        // a page of some megabytes
        {(size_t{2} << 20) - 1, size_t{2} << 20, false}, // just below the boundary
    };
    for (const auto &c : cases) {
        PageBytes page;
        page.resize(c.size);
        if (c.aligned) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(page.data()) % PageAllocator<uint8_t>::kHugePage) << c.size;
        }
        for (size_t i = 0; i < page.size(); i += 4093)
            page[i] = static_cast<uint8_t>(i * 7);
        page.resize(c.grown);
        PageBytes other;
        std::swap(page, other);
        ASSERT_EQ(c.grown, other.size());
        for (size_t i = 0; i < c.size; i += 4093)
            ASSERT_EQ(static_cast<uint8_t>(i * 7), other[i]) << c.size << " at " << i;
    }
    // A size no buffer can have is refused, not wrapped.
    EXPECT_THROW(PageAllocator<uint8_t>().allocate(SIZE_MAX - 10), std::bad_array_new_length);
}
