// GetMultipleImage hands out the queued extra images one per call, by the
// kind asked for, and then reports that nothing waits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

#include <gtest/gtest.h>

#include "colour/multi_image_queue.h"
#include "families/multi_image.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

using lvcolour::kMultiImageBilevel;
using lvcolour::kMultiImageGray;

/* A queued image whose bytes count up from seed. */
void queueImage(uint32_t width, uint32_t height, uint32_t bytesPerLine, uint8_t kind, uint8_t seed)
{
    // The block comes from AllocateMemory because the tests release each image they are handed
    // with FreeMemory.
    auto *image = static_cast<uint8_t *>(AllocateMemory(nullptr, height * bytesPerLine, 0));
    ASSERT_NE(image, nullptr);
    for (uint32_t i = 0; i < height * bytesPerLine; ++i)
        image[i] = static_cast<uint8_t>(seed + i);
    // The queue holds the block from here on. No pointer is kept, so a test may free an image only
    // after take() has returned it.
    lvcolour::MultiImageQueueAdd(image, height * bytesPerLine, width, height, kind);
}

// What one call left behind. The members stand in the order take() lists them in its return, so
// both must change together. The image is not released with the struct: the test frees it.
struct Taken {
    long result, status;
    void *image;
    uint16_t outMode;
    uint32_t width, height;
};

// Runs one call with a fresh record. buffer becomes the starting value of the out pointer, so
// image may come back as the same block, another one or null.
Taken take(uint16_t outMode, void *buffer = nullptr)
{
    NIDATA ni{};
    ni.OutImage.OutMode = outMode;
    void *out = buffer;
    // Starts at 7, so a status the call never wrote cannot pass for a count of 0 or 1.
    long status = 7;
    const long result = GetMultipleImage(nullptr, &out, &ni, nullptr, &status);
    return {result, status, out, ni.OutImage.OutMode, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight};
}

// The counterpart of queueImage. Both wrap at 256, so a long image can be checked too: with seed
// 5, byte 251 must be 0.
bool countsUpFrom(const void *image, uint32_t bytes, uint8_t seed)
{
    const auto *p = static_cast<const uint8_t *>(image);
    for (uint32_t i = 0; i < bytes; ++i)
        if (p[i] != static_cast<uint8_t>(seed + i))
            return false;
    return true;
}

class MultiImage : public ::testing::Test {
protected:
    // The queue outlives a single test, so each one starts by emptying it. TearDown also covers a
    // test that an ASSERT ended early with images still queued.
    void SetUp() override { lvcolour::MultiImageQueueStart(); }
    void TearDown() override { MultiImageQueueFreeAll(); }
};

TEST_F(MultiImage, HandedOutByKindThenNothingWaits)
{
    // Gray goes in first but bilevel is asked for first, so position alone would give the wrong
    // image. Rows are 40 bytes for gray and 40 / 8 = 5 for bilevel.
    queueImage(40, 6, 40, kMultiImageGray, 10);
    queueImage(40, 6, 5, kMultiImageBilevel, 90);

    const Taken bw = take(1);
    ASSERT_EQ(bw.result, 0);
    // On success the status is the number of images still queued, here the gray one.
    EXPECT_EQ(bw.status, 1);
    EXPECT_EQ(bw.width, 40u);
    EXPECT_EQ(bw.height, 6u);
    EXPECT_TRUE(countsUpFrom(bw.image, 6 * 5, 90));
    FreeMemory(bw.image);

    const Taken gray = take(2);
    ASSERT_EQ(gray.result, 0);
    EXPECT_EQ(gray.status, 0);
    EXPECT_TRUE(countsUpFrom(gray.image, 6 * 40, 10));
    FreeMemory(gray.image);

    // The pointer starts non-null to show that the call itself clears it. 0x1 is no real block, so
    // an empty queue must be noticed before the buffer is touched.
    const Taken none = take(0, reinterpret_cast<void *>(0x1));
    EXPECT_EQ(none.result, ERR_FAIL);
    EXPECT_EQ(none.status, SS_NODATA);
    EXPECT_EQ(none.image, nullptr);
}

TEST_F(MultiImage, OutModeZeroTakesTheHeadAndNamesItsKind)
{
    queueImage(16, 2, 2, kMultiImageBilevel, 1);
    queueImage(16, 2, 16, kMultiImageGray, 2);
    const Taken head = take(0);
    ASSERT_EQ(head.result, 0);
    // The request was 0, so the record is where the caller learns which kind it got.
    EXPECT_EQ(head.outMode, kMultiImageBilevel);
    EXPECT_EQ(head.status, 1);
    EXPECT_TRUE(countsUpFrom(head.image, 4, 1));
    FreeMemory(head.image);
}

TEST_F(MultiImage, NoImageOfTheKindAskedForLeavesTheQueueAlone)
{
    queueImage(16, 2, 16, kMultiImageGray, 3);
    const Taken bw = take(1);
    // A queue without the wanted kind gives ERR_BADVALUE, an empty one ERR_FAIL; the status is
    // SS_NODATA for both.
    EXPECT_EQ(bw.result, ERR_BADVALUE);
    EXPECT_EQ(bw.status, SS_NODATA);
    EXPECT_EQ(bw.image, nullptr);
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 1u);
    const Taken gray = take(3); // shares the gray bit
    ASSERT_EQ(gray.result, 0);
    // A nonzero request stays as it was asked, here 3; only 0 is replaced by the image's kind.
    EXPECT_EQ(gray.outMode, 3);
    FreeMemory(gray.image);
}

TEST_F(MultiImage, CallersBufferIsGrownAndFilledExactly)
{
    queueImage(100, 30, 100, kMultiImageGray, 5);
    void *small = AllocateMemory(nullptr, 16, 0);
    ASSERT_NE(small, nullptr);
    std::memset(small, 0xAB, 16);
    // The image needs 3000 bytes and the buffer has 16, so the block may move. From here only
    // gray.image may be used or freed, not small.
    const Taken gray = take(2, small);
    ASSERT_EQ(gray.result, 0);
    EXPECT_TRUE(countsUpFrom(gray.image, 100 * 30, 5));
    FreeMemory(gray.image);
}

TEST_F(MultiImage, NewQueueDropsTheOldOneAndTerminationFreesWhatIsLeft)
{
    queueImage(8, 1, 8, kMultiImageGray, 0);
    queueImage(8, 1, 1, kMultiImageBilevel, 0);
    lvcolour::MultiImageQueueStart(); // the old images are freed (ASan's leak check sees them otherwise)
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 0u);
    EXPECT_EQ(take(0).result, ERR_FAIL);

    queueImage(8, 1, 8, kMultiImageGray, 0);
    // TearDown makes this call again on the emptied queue, so it must bear repeating.
    MultiImageQueueFreeAll();
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 0u);
}

/* A user allocator that refuses blocks above 1 MiB. */
constexpr size_t kUserLimit = 1 << 20;
void *limitedAlloc(size_t size) { return size > kUserLimit ? nullptr : std::malloc(size); }
void limitedFree(void *block) { std::free(block); }
// A refusal leaves the old block allocated, as a failed std::realloc does, so the caller's buffer
// survives it.
void *limitedRealloc(void *block, size_t size) { return size > kUserLimit ? nullptr : std::realloc(block, size); }
size_t limitedUsable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }

TEST_F(MultiImage, AnOutputTheAllocatorCannotTakeKeepsTheImageQueued)
{
    // Installed before the test allocates, so its blocks are made and released by the same set of
    // functions.
    ASSERT_EQ(SetAllocFunctions(limitedAlloc, limitedFree, limitedRealloc, limitedUsable), 1);
    void *image = AllocateMemory(nullptr, 8, LV_ALLOC_ZERO);
    ASSERT_NE(image, nullptr);
    // Claims 2 MiB: never read, since the output cannot be had.
    lvcolour::MultiImageQueueAdd(image, 2 * kUserLimit, 2048, 1024, kMultiImageGray);
    void *mine = AllocateMemory(nullptr, 8, 0);
    const Taken refused = take(2, mine);
    EXPECT_EQ(refused.result, ERR_LOWMEMORY);
    EXPECT_EQ(refused.status, SS_LOWMEMORY);
    EXPECT_EQ(refused.image, mine); // still the caller's
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 1u);
    FreeMemory(mine);
    // Must come before the functions are reset, because the queued block was made by limitedAlloc.
    MultiImageQueueFreeAll();
    SetAllocFunctions(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(MultiImage, MissingArgumentsAreRefused)
{
    queueImage(8, 1, 8, kMultiImageGray, 0);
    long status = 0;
    NIDATA ni{};
    EXPECT_EQ(GetMultipleImage(nullptr, nullptr, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    void *out = nullptr;
    EXPECT_EQ(GetMultipleImage(nullptr, &out, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    // Both refusals came before anything was taken from the queue.
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 1u);
}

} // namespace
