// Run-based labelling, checked against tables and against LabelRegions
// (itself compared with OpenCV by the reference test) as partitions.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "primitives/labelling.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks LabelRuns against hand-written label maps, against the full record of one component, and
// against LabelRegions on random images. A call fills a LabelRegionStore: map holds a label per
// pixel, runs the records of components with the pattern, and regions the records of those without
// it. Store begins zeroed and frees its arrays when it leaves scope, so a failed ASSERT that
// returns early still releases them. One store can serve several calls, and what the earlier call
// left in the map then matters.
struct Store {
    LabelRegionStore s{};
    ~Store() { RegionListFree(&s); }
};

TEST(LabelRuns, SmallImages)
{
    struct Case {
        const char *name;
        int w, h;
        Bytes image;
        std::vector<int32_t> map;
        int32_t count;
    };
    // Touching corners connect, so both diagonals count as one component. In "W merges late" the
    // first row opens labels 1, 2 and 3; the run over columns 0 to 2 below joins 2 to 1, while
    // column 4 keeps 3. Labels can therefore have gaps, and runCount counts survivors, here 2, not
    // the highest label.
    const Case cases[] = {
        {"bridge", 3, 2, {1, 0, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1}, 1},
        {"diagonal", 2, 2, {1, 0, 0, 1}, {1, 0, 0, 1}, 1},
        {"anti-diagonal", 2, 2, {0, 1, 1, 0}, {0, 1, 1, 0}, 1},
        {"U with two arms in the first row",
         4,
         3,
         {1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1},
         {1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1},
         1},
        {"two blocks", 5, 2, {1, 1, 0, 0, 1, 1, 1, 0, 0, 1}, {1, 1, 0, 0, 2, 1, 1, 0, 0, 2}, 2},
        // Labels 1 and 3 survive: the map keeps the root's label.
        {"W merges late", 5, 2, {1, 0, 1, 0, 1, 1, 1, 1, 0, 1}, {1, 0, 1, 0, 3, 1, 1, 1, 0, 3}, 2},
    };
    for (const Case &c : cases) {
        Store st;
        ASSERT_EQ(LabelRuns(c.image.data(), c.w, c.h, kLabelWithPattern, 1, &st.s), 0) << c.name;
        EXPECT_EQ(st.s.runCount, c.count) << c.name;
        EXPECT_EQ(std::vector<int32_t>(st.s.map, st.s.map + c.w * c.h), c.map) << c.name;
    }

    // The bridge's record.
    Store st;
    const Bytes bridge = {1, 0, 1, 1, 1, 1};
    // With both kinds requested, one pass fills both record arrays. Records in runs start at index
    // 0, unlike those LabelRegions writes.
    ASSERT_EQ(LabelRuns(bridge.data(), 3, 2, kLabelWithPattern | kLabelWithoutPattern, 1, &st.s), 0);
    ASSERT_EQ(st.s.runCount, 1);
    const LabelRegion &r = st.s.runs[0];
    EXPECT_EQ(r.label, 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 1);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.pixelCount, 5);
    EXPECT_EQ(r.firstX, 0);
    EXPECT_EQ(r.firstY, 0);
    // The one pixel without the pattern.
    ASSERT_EQ(st.s.regionCount, 1);
    // Labels of the second kind start at this base, which keeps them apart from the first kind in
    // the shared map.
    EXPECT_EQ(st.s.regions[0].label, kLabelWithoutBase);
    EXPECT_EQ(st.s.regions[0].pixelCount, 1);
    EXPECT_EQ(st.s.map[1], kLabelWithoutBase);
}

// The first call labels the whole 2x2 image as lacking the pattern. The second asks only for
// pixels with it, so it writes 1 at index 0 and leaves three old labels standing, though
// regionCount drops to 0. A reader of a reused map must look only at pixels of a kind the last
// call asked for.
TEST(LabelRuns, KindsNotAskedForKeepTheirMapEntries)
{
    Store st;
    const Bytes a = {0, 0, 0, 0};
    ASSERT_EQ(LabelRuns(a.data(), 2, 2, kLabelWithoutPattern, 1, &st.s), 0);
    EXPECT_EQ(st.s.map[3], kLabelWithoutBase);
    const Bytes b = {1, 0, 0, 0};
    ASSERT_EQ(LabelRuns(b.data(), 2, 2, kLabelWithPattern, 1, &st.s), 0);
    EXPECT_EQ((std::vector<int32_t>(st.s.map, st.s.map + 4)),
              (std::vector<int32_t>{1, kLabelWithoutBase, kLabelWithoutBase, kLabelWithoutBase}));
    EXPECT_EQ(st.s.regionCount, 0);
    EXPECT_EQ(LabelRuns(nullptr, 2, 2, 1, 1, &st.s), -4003);
    EXPECT_EQ(LabelRuns(b.data(), 0, 2, 1, 1, &st.s), -4003);
}

/* Same partition, boxes and counts as LabelRegions, for both kinds. */
TEST(LabelRuns, RandomImagesMatchLabelRegions)
{
    // The fixed seed and plain remainders give the same images on each run, so a failing round can
    // be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 40);
        const unsigned density = 20 + rng() % 60;
        Bytes image(size_t(w * h));
        // The pattern is 2: value 3 (binary 11) has that bit and 4 (binary 100) does not. Both are
        // nonzero, so a test for nonzero instead of for the bit would fail here.
        for (auto &p : image)
            p = (rng() % 100) < density ? 3 : 4; // bit 1 set or not
        Store runs;
        ASSERT_EQ(LabelRuns(image.data(), w, h, kLabelWithPattern | kLabelWithoutPattern, 2, &runs.s), 0);
        for (int kind = 0; kind < 2; ++kind) {
            Store ref;
            ASSERT_EQ(RegionListAlloc(&ref.s, w, h), 0);
            ASSERT_EQ(LabelRegions(image.data(), w, h, kind == 0 ? 3 : 4, &ref.s), 0);
            const LabelRegion *records = kind == 0 ? runs.s.runs : runs.s.regions;
            const int32_t count = kind == 0 ? runs.s.runCount : runs.s.regionCount;
            ASSERT_EQ(count, ref.s.regionCount) << "round " << round << " kind " << kind;
            // The two functions may number the same component differently, so only the pairing of
            // labels is compared. emplace keeps the first partner seen for a label and returns it,
            // so a later pixel with another partner fails. toRef catches a label that covers two
            // reference regions, fromRef a reference region split over two labels.
            std::map<int32_t, int32_t> toRef, fromRef;
            for (int k = 0; k < w * h; ++k) {
                if (image[size_t(k)] != (kind == 0 ? 3 : 4))
                    continue;
                const int32_t a = runs.s.map[k], b = ref.s.map[k];
                ASSERT_TRUE(toRef.emplace(a, b).first->second == b) << "split or merged at " << k;
                ASSERT_TRUE(fromRef.emplace(b, a).first->second == a) << "split or merged at " << k;
            }
            // Records in the raster order of their first pixels, as LabelRegions numbers them.
            for (int32_t i = 0; i < count; ++i) {
                // Reference records start at index 1, hence the shift. A record whose label never
                // occurred in the map makes toRef yield 0, which can't equal i + 1.
                const LabelRegion &r = records[i], &e = ref.s.regions[i + 1];
                EXPECT_EQ(toRef[r.label], i + 1);
                EXPECT_EQ(r.left, e.left);
                EXPECT_EQ(r.top, e.top);
                EXPECT_EQ(r.right, e.right);
                EXPECT_EQ(r.bottom, e.bottom);
                EXPECT_EQ(r.width, e.width);
                EXPECT_EQ(r.height, e.height);
                EXPECT_EQ(r.pixelCount, e.pixelCount);
                EXPECT_EQ(r.firstX, e.firstX);
                EXPECT_EQ(r.firstY, e.firstY);
            }
        }
    }
}

TEST(LabelRuns, RecordArraysGrow)
{
    // 2100 isolated pixels: more than one growth step of records.
    const int w = 140, h = 60;
    // Pixels on even rows and columns never touch, even by corners: 70 * 30 = 2100 components.
    // Nothing merges, so labels have no gaps and the last record's label equals the count.
    Bytes image(size_t(w * h), 0);
    int placed = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2, ++placed)
            image[size_t(y * w + x)] = 1;
    Store st;
    ASSERT_EQ(LabelRuns(image.data(), w, h, kLabelWithPattern, 1, &st.s), 0);
    EXPECT_EQ(st.s.runCount, placed);
    EXPECT_EQ(st.s.runCapacity, 4096);
    EXPECT_EQ(st.s.runs[placed - 1].label, placed);
}

} // namespace
