// Connected-component labelling with boxes.
#include <gtest/gtest.h>

#include <vector>

#include "primitives/labelling.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks LabelRegions on small pictures with known boxes, counts and maps, then how its store is
// selected for, reused, allocated and freed. A pixel joins a region when it holds the requested
// value and touches it by a side or a corner; other pixels get 0 in the map. Regions are numbered
// from 1 in raster order of their first pixels, and a region's label is also its index in the
// record array. Store begins zeroed and frees its arrays on leaving scope.
struct Store {
    LabelRegionStore s{};
    ~Store() { RegionListFree(&s); }
};

// Box edges are inclusive. The first pixel is the first in raster order and need not be the box
// corner: the anti-diagonal's box starts at (0, 0) but its first pixel is (1, 0).
struct Expected {
    int left, top, right, bottom, pixels, firstX, firstY;
};

// The count is asserted first so that the loop never reads records past the end. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void expectRegions(const LabelRegionStore &s, const std::vector<Expected> &expected, const char *name)
{
    ASSERT_EQ(s.regionCount, static_cast<int32_t>(expected.size())) << name;
    for (size_t k = 0; k < expected.size(); ++k) {
        // Index 0 holds no region, so expected entry k is compared with record k + 1.
        const LabelRegion &r = s.regions[k + 1];
        const Expected &e = expected[k];
        EXPECT_EQ(r.label, static_cast<int32_t>(k + 1)) << name;
        EXPECT_EQ(r.left, e.left) << name << " region " << k + 1;
        EXPECT_EQ(r.top, e.top) << name << " region " << k + 1;
        EXPECT_EQ(r.right, e.right) << name << " region " << k + 1;
        EXPECT_EQ(r.bottom, e.bottom) << name << " region " << k + 1;
        EXPECT_EQ(r.width, e.right - e.left + 1) << name;
        EXPECT_EQ(r.height, e.bottom - e.top + 1) << name;
        EXPECT_EQ(r.pixelCount, e.pixels) << name << " region " << k + 1;
        EXPECT_EQ(r.firstX, e.firstX) << name << " region " << k + 1;
        EXPECT_EQ(r.firstY, e.firstY) << name << " region " << k + 1;
    }
}

TEST(Labelling, SmallImages)
{
    struct Case {
        const char *name;
        int w, h;
        Bytes image;
        std::vector<Expected> regions;
        std::vector<int32_t> map;
    };
    // In "two blocks in raster order" the right block gets label 1 because its pixel (3, 0) comes
    // before (0, 1). The U and V arms start apart and meet in the last row, yet the result is a
    // single region 1: merging leaves no gaps in the numbers.
    const Case cases[] = {
        {"nothing", 3, 2, {0, 0, 0, 0, 0, 0}, {}, {0, 0, 0, 0, 0, 0}},
        {"bridge", 3, 2, {1, 0, 1, 1, 1, 1}, {{0, 0, 2, 1, 5, 0, 0}}, {1, 0, 1, 1, 1, 1}},
        {"diagonal", 2, 2, {1, 0, 0, 1}, {{0, 0, 1, 1, 2, 0, 0}}, {1, 0, 0, 1}},
        {"anti-diagonal", 2, 2, {0, 1, 1, 0}, {{0, 0, 1, 1, 2, 1, 0}}, {0, 1, 1, 0}},
        {"checkerboard",
         4,
         4,
         {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1},
         {{0, 0, 3, 3, 8, 0, 0}},
         {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
        {"two blocks in raster order",
         5,
         3,
         {0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0},
         {{3, 0, 4, 1, 4, 3, 0}, {0, 1, 1, 2, 4, 0, 1}},
         {0, 0, 0, 1, 1, 2, 2, 0, 1, 1, 2, 2, 0, 0, 0}},
        {"U shape",
         5,
         3,
         {1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1},
         {{0, 0, 4, 2, 9, 0, 0}},
         {1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
        // Two arms meet only at the bottom pixel, through its up-left and
        // up-right neighbours.
        {"V shape",
         5,
         3,
         {1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0},
         {{0, 0, 4, 2, 5, 0, 0}},
         {1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        Store store;
        ASSERT_EQ(LabelRegions(c.image.data(), c.w, c.h, 1, &store.s), 0) << c.name;
        expectRegions(store.s, c.regions, c.name);
        EXPECT_EQ(std::vector<int32_t>(store.s.map, store.s.map + c.w * c.h), c.map) << c.name;
    }
}

TEST(Labelling, ValueSelectsThePixels)
{
    // Zero is a value like others here, not a fixed background. The zeros at (0, 0), (1, 0) and
    // (1, 1) form one region of three pixels.
    const Bytes image = {0, 0, 1, 1, 0, 1};
    Store store;
    ASSERT_EQ(LabelRegions(image.data(), 3, 2, 0, &store.s), 0);
    expectRegions(store.s, {{0, 0, 1, 1, 3, 0, 0}}, "zeros");
}

TEST(Labelling, TheStoreIsReusedForSmallerImages)
{
    Store store;
    Bytes big(20 * 10, 0);
    // Every third pixel in rows of 20 gives diagonal lines three columns apart, which makes ten
    // separate regions.
    for (int k = 0; k < 200; k += 3)
        big[k] = 1;
    ASSERT_EQ(LabelRegions(big.data(), 20, 10, 1, &store.s), 0);
    EXPECT_GT(store.s.regionCount, 1);
    LabelRegion *const records = store.s.regions;
    const Bytes small = {1, 1, 0, 0};
    ASSERT_EQ(LabelRegions(small.data(), 2, 2, 1, &store.s), 0);
    // The same pointer means the larger array was kept, so a pointer saved from the first call now
    // shows the second call's records.
    EXPECT_EQ(store.s.regions, records);
    EXPECT_EQ(store.s.width, 2);
    EXPECT_EQ(store.s.height, 2);
    expectRegions(store.s, {{0, 0, 1, 0, 2, 0, 0}}, "small");
    // Pixel 3 was set in the big image, so the 0 at index 3 shows that old labels are cleared.
    EXPECT_EQ(std::vector<int32_t>(store.s.map, store.s.map + 4), (std::vector<int32_t>{1, 1, 0, 0}));
}

TEST(Labelling, AllocAndFree)
{
    LabelRegionStore s{};
    ASSERT_EQ(RegionListAlloc(&s, 5, 3), 0);
    // Ten records, of which index 0 is no region, leave nine usable. A 5x3 image holds at most 3 *
    // 2 = 6 regions that don't touch, so they fit.
    EXPECT_EQ(s.regionCapacity, 3 * 3 + 1);
    EXPECT_EQ(s.regionCount, 0);
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(s.map[k], 0);
    RegionListFree(&s);
    EXPECT_EQ(s.map, nullptr);
    RegionListFree(&s); // null arrays are fine
    // 70000 * 70000 is 4.9 billion, beyond a 32-bit int. The call must fail and leave both arrays
    // null, so nothing is left to free.
    EXPECT_EQ(RegionListAlloc(&s, 70000, 70000), -4001);
    EXPECT_EQ(s.map, nullptr);
    EXPECT_EQ(s.regions, nullptr);
    const Bytes image(4, 1);
    EXPECT_EQ(LabelRegions(image.data(), -2, 2, 1, &s), -4003);
}

} // namespace
