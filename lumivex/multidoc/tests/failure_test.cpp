// Out of memory at every allocation of a page in turn: MultiCropDeskew
// answers 2 with nothing held (ASan's leak check sees what is left) and
// an empty store, until the allocator lets it finish.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "request_fixture.h"

namespace {

std::atomic<long> g_allowed{0};

void *countedAlloc(size_t size)
{
    if (g_allowed.fetch_sub(1) <= 0)
        return nullptr;
    return std::malloc(size);
}
void countedFree(void *block) { std::free(block); }
void *countedRealloc(void *block, size_t size)
{
    if (g_allowed.fetch_sub(1) <= 0)
        return nullptr;
    return std::realloc(block, size);
}
size_t usable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }

TEST(MultidocFailure, EveryFailedAllocationAnswersTwoWithNothingHeld)
{
    // Two documents just long enough in outline to count as documents on
    // a small 150-dpi page: every allocation index reruns the whole page.
    // The gray page on a lid of 45 is read through a copy the black path
    // lowers to the level it is set for.
    ASSERT_EQ(SetAllocFunctions(countedAlloc, countedFree, countedRealloc, usable), 1);
    for (const auto &[channels, backing] : {std::pair{3, 8}, std::pair{1, 45}}) {
        mcdtest::Page page(750, 500, channels, uint8_t(backing));
        page.rect(200, 160, 260, 180, 8, 210);
        page.rect(560, 260, 200, 240, -15, 210);
        for (int option : {0, 1, 20}) {
            int failures = 0;
            for (long allowed = 0;; ++allowed) {
                NIDATA ni = mcdtest::nidataFor(page, 150, uint8_t(backing));
                MCDRequest rq = mcdtest::requestFor(page, ni, option);
                rq.autoCrop = lv::autoCropFlags(0x80);
                MCDStore store;
                g_allowed = allowed;
                const int r = MultiCropDeskew(rq, store);
                g_allowed = 1L << 40;
                if (r == 0) {
                    EXPECT_EQ(store.documentsFound, 2) << "backing " << backing << ", option " << option;
                    MCDReleaseStore(store);
                    break;
                }
                ASSERT_EQ(r, 2) << "backing " << backing << ", option " << option << " allowed " << allowed;
                EXPECT_EQ(store.pOutImage, nullptr);
                EXPECT_EQ(store.pOutWidth, nullptr);
                EXPECT_EQ(store.MCD_pAngle, nullptr);
                EXPECT_EQ(store.pInXpoint, nullptr);
                ++failures;
                ASSERT_LT(allowed, 200) << "never finished";
            }
            EXPECT_GT(failures, 5) << option;
        }
    }
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
}

} // namespace
