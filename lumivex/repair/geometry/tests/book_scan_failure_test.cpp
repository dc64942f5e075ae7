// Book scan correction with each of its allocations refused in turn, on
// every road: low memory answered, nothing kept (the leak check of
// AddressSanitizer sees what is left).
#include <gtest/gtest.h>

#include "book_page.h"
#include "failing_allocator.h"
#include "lumivex/lumivex.h"
#include "repair/geometry/book_scan.h"

namespace {

using geotest::BookPage;

TEST(BookScanFailure, EveryFailedAllocationAnswersLowMemoryAndKeepsNothing)
{
    // Shadow removal on a page reduced to 100 dpi; dewarping, alone and
    // after shadow removal, into a 32-bit destination.
    struct Road {
        int dpi, des;
        uint32_t bits;
    } roads[] = {{110, 4, BSC_MODE_SHADOW_REMOVAL},
                 {70, 8, BSC_MODE_DEWARPING},
                 {70, 16, BSC_MODE_DEWARPING | BSC_MODE_SHADOW_REMOVAL}};
    geotest::FailingAllocator allocator;
    for (const Road &road : roads) {
        BookPage page = geotest::makeBook(road.dpi, 3);
        int failures = 0;
        for (long allowed = 0;; ++allowed) {
            uint8_t *out = nullptr;
            uint32_t w = 0, h = 0;
            allocator.grant(allowed);
            const int32_t r = BSCBookScanCorrectionMain(page.pixels.data(), page.width, page.height, 4, road.des,
                                                        page.dpi, road.bits, &out, &w, &h);
            allocator.grantAll();
            if (r == 0) {
                FreeMemory(out);
                break;
            }
            ASSERT_EQ(r, -4001) << road.bits << " " << allowed;
            FreeMemory(out); // a destination made before the failure is the caller's
            ++failures;
        }
        EXPECT_GE(failures, 5) << road.bits;
    }
}

} // namespace
