// The region analysis and its histogram helpers: plain restatements of
// their rules on small images, and the classification's bookkeeping.
#include "analysis/qy/region_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "probed_test.h"

namespace {

// Passed to the functions that allocate, so that the fixture can free their results by this tag;
// the tests themselves free nothing.
constexpr QYOwnerTag kOwner = 0xD000;

class Region : public qytest::ProbedTest<2, kOwner> {};

// Gives levels from 100 to 100 + spread - 1, the same for a given seed. A spread above 156 would
// wrap past 255.
std::vector<uint8_t> noise(int w, int h, unsigned seed, int spread)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> image(size_t(w * h));
    for (uint8_t &p : image)
        p = uint8_t(100 + int(random() % unsigned(spread)));
    return image;
}

TEST_F(Region, EdgeAndFlatMarks)
{
    const int w = 9, h = 7;
    std::vector<uint8_t> image = noise(w, h, 1, 3);
    // The noise spans 100 to 102, so its own differences stay at 2 or less. The spike differs from
    // its neighbours by at least 98 and is the one source of edges.
    image[size_t(3 * w + 4)] = 200;
    std::vector<int32_t> edgeHistogram(256), flatHistogram(256);
    uint8_t *edges = nullptr, *flat = nullptr;
    ASSERT_EQ(ARMarkEdgePixels(image.data(), w, h, &edges, edgeHistogram.data(), kOwner), 0);
    ASSERT_EQ(ARMarkFlatPixels(image.data(), w, h, &flat, flatHistogram.data(), kOwner), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool edge = false, same = true;
            // Border pixels lack some of their eight neighbours. They are expected to stay 255,
            // and the flag also keeps the loops below from reading outside the image.
            const bool interior = x > 0 && y > 0 && x < w - 1 && y < h - 1;
            for (int dy = -1; interior && dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0) {
                        const int d = std::abs(image[size_t((y + dy) * w + x + dx)] - image[size_t(y * w + x)]);
                        // One neighbour more than 23 away makes an edge, while a flat pixel needs
                        // all eight to be equal. A pixel can thus be neither, such as one with
                        // slight noise around it.
                        edge |= d > 23;
                        same &= d == 0;
                    }
            // A marked pixel keeps its level and the rest become 255, so the result is an image
            // and not a 0/1 mask.
            const uint8_t v = image[size_t(y * w + x)];
            EXPECT_EQ(edges[y * w + x], interior && edge ? v : 255) << x << "," << y;
            EXPECT_EQ(flat[y * w + x], interior && same ? v : 255) << x << "," << y;
        }
    EXPECT_EQ(edgeHistogram[200], 1);
    EXPECT_EQ(edgeHistogram[100] + edgeHistogram[101] + edgeHistogram[102], 8) << "the ring around the spike";
}

TEST_F(Region, BlockLevelsMasksAndCopies)
{
    std::vector<uint8_t> image(16 * 8, 0);
    // Block 0: 32 pixels in bin 0 and 32 in bin 1: bin 0 wins the tie.
    // Block 1: 32 in bin 2 and 32 in bin 5: the later bin wins.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Bins are 8 levels wide: 3 falls in bin 0, 9 in bin 1, 17 in bin 2 and 41 in bin 5.
            image[size_t(y * 16 + x)] = y < 4 ? 3 : 9;
            image[size_t(y * 16 + 8 + x)] = y < 4 ? 17 : 41;
        }
    uint8_t *levels = nullptr;
    int32_t columns = 0, rows = 0;
    ASSERT_EQ(ARBlockDominantLevels(image.data(), 16, 8, &levels, &columns, &rows, kOwner), 0);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(levels[0], 0);
    // The level returned is the start of the winning bin, 5 * 8 = 40, and not the pixel level 41.
    EXPECT_EQ(levels[1], 40);

    const uint8_t bytes[3] = {0xFF, 0x0F, 0x80};
    uint8_t *masked = nullptr;
    // Clearing three low bits turns 0x0F into 0x08; with 0 bits, as in the next call, the bytes
    // are copied unchanged.
    ASSERT_EQ(ARMaskLowBits(bytes, 3, 1, &masked, 3, kOwner), 0);
    EXPECT_EQ((std::vector<uint8_t>(masked, masked + 3)), (std::vector<uint8_t>{0xF8, 0x08, 0x80}));
    ASSERT_EQ(ARMaskLowBits(bytes, 3, 1, &masked, 0, kOwner), 0);
    EXPECT_EQ((std::vector<uint8_t>(masked, masked + 3)), (std::vector<uint8_t>{0xFF, 0x0F, 0x80}));
    EXPECT_EQ(ARMaskLowBits(bytes, 3, 1, nullptr, 3, kOwner), QY_PARAERROR);

    const uint8_t marks[3] = {255, 0, 255};
    uint8_t *copied = nullptr;
    // A byte whose mark is 255 is copied, and the one marked 0 becomes 255, which is white.
    ASSERT_EQ(ARCopyWhereMarked(bytes, marks, &copied, 3, 1, kOwner), 0);
    EXPECT_EQ((std::vector<uint8_t>(copied, copied + 3)), (std::vector<uint8_t>{0xFF, 255, 0x80}));
    const uint8_t a[3] = {0, 0, 1}, b[3] = {0, 0, 0}, c[3] = {2, 0, 0};
    uint8_t *combined = nullptr;
    // A nonzero byte in at least one of the three masks gives 255, whatever its value: the 2 in c
    // and the 1 in a count alike.
    ASSERT_EQ(ARCombineMasks(a, b, c, &combined, 3, 1, kOwner), 0);
    EXPECT_EQ((std::vector<uint8_t>(combined, combined + 3)), (std::vector<uint8_t>{255, 0, 255}));
}

TEST_F(Region, GrowLevelAndShearProjections)
{
    const long calls = probe.calls();
    uint8_t *grown = nullptr;
    const std::vector<uint8_t> ramp = {50, 50, 50, 50, 50, //
                                       50, 60, 64, 90, 50, //
                                       50, 50, 50, 50, 50};
    EXPECT_EQ(ARGrowLevel(ramp.data(), 5, 3, &grown, 0, 50, 0, kOwner), QY_NOTHING);
    EXPECT_EQ(probe.calls(), calls) << "mode 0 allocates nothing";
    ASSERT_EQ(ARGrowLevel(ramp.data(), 5, 3, &grown, 1, 50, 0, kOwner), 0);
    // 60 and 64 are within 16 of 50 and next to it; 90 is not.
    EXPECT_EQ((std::vector<uint8_t>(grown + 5, grown + 10)), (std::vector<uint8_t>{50, 50, 50, 90, 50}));

    std::vector<uint8_t> pixels(8 * 8, 0);
    for (int y = 0; y < 8; ++y)
        pixels[size_t(y * 8 + 2)] = 255;
    const QYImage image{pixels.data(), 8, 8, 0, 0, 8, 8, 0, 0};
    int16_t columns[4], rows[4], sheared[16];
    // The rectangle starts at (1, 1) and is 4 x 4, so image column 2 is its column 1. The sizes
    // are in bytes: 8 for four int16_t counts, 32 for sixteen.
    ARShearRequest request{1, 1, 4, 4, columns, 8, rows, 8, sheared, 32};
    ASSERT_EQ(ARShearProjections(&image, request, kOwner), 0);
    EXPECT_EQ((std::vector<int16_t>(columns, columns + 4)), (std::vector<int16_t>{0, 4, 0, 0}));
    EXPECT_EQ((std::vector<int16_t>(rows, rows + 4)), (std::vector<int16_t>{1, 1, 1, 1}));
    // Six bytes hold three of the four row counts.
    request.iRowBytes = 6;
    EXPECT_EQ(ARShearProjections(&image, request, kOwner), QY_PARAERROR);
    // The size is restored first so that the rectangle is the one reason left to refuse: 5 + 4
    // passes the width of 8.
    request.iRowBytes = 8;
    request.iLeft = 5;
    EXPECT_EQ(ARShearProjections(&image, request, kOwner), QY_PARAERROR) << "the rectangle leaves the image";
}

TEST_F(Region, LevelBoundsMatchTheirDefinition)
{
    std::mt19937 random(4);
    for (int round = 0; round < 50; ++round) {
        std::vector<int32_t> histogram(32);
        for (int32_t &v : histogram)
            v = random() % 3 == 0 ? 0 : int32_t(random() % 60);
        const int percent = int(random() % 100);
        // The bounds start at the same -9 as the expected ones below, so a bound that is not found
        // must be left untouched.
        int32_t total = 0, first = -9, last = -9;
        ASSERT_EQ(QYHistogramLevelBounds(&total, histogram.data(), 32, &first, &last, percent), 0);
        int64_t sum = 0;
        for (int32_t v : histogram)
            sum += v;
        EXPECT_EQ(total, sum);
        // The percentage is the share that may be left out: 30 asks for 70 % of the sum, cut to an
        // integer.
        const int64_t need = int64_t(100 - percent) * sum / 100;
        int64_t level = -1, reached = 0;
        // Each step adds the number of bins that reach height k, as if the histogram were filled
        // in layers from the bottom. Layers 1 and up add up to the full sum, so the loop ends. If
        // need is 0 the level stays -1 and each bin qualifies.
        for (int k = 0; need > 0 && level < 0; ++k) {
            reached += std::count_if(histogram.begin(), histogram.end(), [k](int32_t v) { return v >= k; });
            if (reached >= need)
                level = k;
        }
        int expectFirst = -9, expectLast = -9;
        for (int i = 0; i < 32 && expectFirst < 0; ++i)
            if (histogram[size_t(i)] >= level)
                expectFirst = i;
        // The backward search stops at bin 1. When bin 0 alone reaches the level, the last bound
        // keeps its -9.
        for (int i = 31; i >= 1 && expectLast < 0; --i)
            if (histogram[size_t(i)] >= level)
                expectLast = i;
        EXPECT_EQ(first, expectFirst) << round;
        EXPECT_EQ(last, expectLast) << round;
    }
    const int32_t bins[8] = {0, 1, 5, 30, 20, 2, 0, 0};
    int32_t total = 0, first = 0, last = 0;
    EXPECT_EQ(QYWidenWindowToShare(&total, bins, 8, 3, 3, &first, &last, 10), QY_NOTHING)
        << "30 of 58 is over 10 %";
    // 40 % of 58 is 23.2, so the window of bin 3 with its 30 needs no widening.
    ASSERT_EQ(QYWidenWindowToShare(&total, bins, 8, 3, 3, &first, &last, 60), 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 3) << "30 already reaches 40 % of 58";
    total = 0;
    // Starting from bin 5 the window holds 2, then 20 + 2 + 0 = 22 for bins 4 to 6, then 52 for
    // bins 3 to 7. Both ends move in each step, even where the new bin is empty.
    ASSERT_EQ(QYWidenWindowToShare(&total, bins, 8, 5, 5, &first, &last, 50), 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 7) << "grows by one bin each side until 29 is reached";
}

TEST_F(Region, HistogramTests)
{
    std::vector<int32_t> h(256, 0);
    h[32] = 50;
    h[96] = 40;
    int32_t l1 = 0, l2 = 0, flag = 9;
    QYTwoPeakCheck(h.data(), 100, &l1, &l2, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(l1, 96) << "the smaller count first";
    EXPECT_EQ(l2, 32);
    h[160] = 30;
    QYTwoPeakCheck(h.data(), 100, &l1, &l2, &flag);
    EXPECT_EQ(flag, 0) << "three bins above the threshold";

    uint8_t buffer[4] = {1, 2, 1, 3};
    EXPECT_EQ(QYReplaceByte(buffer, 4, 2, 1, 9), QY_PARAERROR);
    // A refused call must leave the buffer as it was.
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(QYReplaceByte(buffer, 4, 1, 1, 9), 0);
    EXPECT_EQ((std::vector<uint8_t>(buffer, buffer + 4)), (std::vector<uint8_t>{9, 2, 9, 3}));

    int32_t strong = 0, occupied = 0;
    QYCountStrongBins(h.data(), 100, &strong, &occupied);
    EXPECT_EQ(strong, 3);
    EXPECT_EQ(occupied, 3);
    uint8_t flags = 0;
    int16_t p1 = 0, p2 = 0;
    // The two highest bins are reported, the higher first: 50 at 32, then 40 at 96. The 30 at 160
    // is passed over.
    ASSERT_EQ(QYHistogramPeaks(h.data(), &flags, &p1, &p2), 0);
    EXPECT_EQ(p1, 32);
    EXPECT_EQ(p2, 96);
    EXPECT_EQ(flags, 2) << "50 is below 20 x 40";

    std::vector<int32_t> runs(256, 0);
    // Bins 8 levels apart join into one run, and the lone bin at 200 forms a second. Both are
    // narrow.
    runs[0] = runs[8] = runs[16] = 10; // one run of 16 levels
    runs[200] = 5;
    EXPECT_EQ(QYHistogramRunsNarrow(runs.data()), 1);
    runs[24] = runs[32] = runs[40] = runs[48] = 10; // 0 .. 48: wider than 40
    EXPECT_EQ(QYHistogramRunsNarrow(runs.data()), 0);
    std::vector<int32_t> many(256, 0);
    // Bins 32 apart do not join, so each is a run of its own: all narrow, but too many.
    for (int bin : {0, 32, 64, 96})
        many[size_t(bin)] = 9;
    EXPECT_EQ(QYHistogramRunsNarrow(many.data()), 0) << "four runs";

    std::vector<uint8_t> a = {10, 250}, b = {5, 100};
    // The second buffer is inverted in place, 5 to 250 and 100 to 155, and then added to the
    // first. 10 + 250 = 260 must stop at 255, as a byte would wrap to 4.
    QYInvertAndAccumulate(a.data(), b.data(), 2, 1);
    EXPECT_EQ(b, (std::vector<uint8_t>{250, 155}));
    EXPECT_EQ(a, (std::vector<uint8_t>{255, 255}));
    std::vector<uint8_t> image = {10, 50, 90}, reference = {12, 10, 90};
    std::vector<int32_t> diff(256, 0);
    // Pixels within 5 of the reference turn white: 10 against 12 and 90 against 90. The 50 differs
    // by 40, so it is kept and counted.
    QYDifferenceHistogram(image.data(), 3, 1, reference.data(), 5, diff.data());
    EXPECT_EQ(image, (std::vector<uint8_t>{255, 50, 255}));
    EXPECT_EQ(diff[50], 1);
    EXPECT_EQ(QYStructNop(), 0);
}

TEST_F(Region, SpreadFlatBlocksAndClassification)
{
    const int w = 24, h = 24;
    std::vector<uint8_t> flat(size_t(w * h), 128);
    EXPECT_EQ(QYBlockHistogramSpread(flat.data(), w, h), 0);
    std::vector<uint8_t> wide = noise(w, h, 3, 150);
    EXPECT_EQ(QYBlockHistogramSpreadAll(wide.data(), w, h), 1) << "more than seven busy bins in a block";
    std::vector<uint8_t> white(size_t(w * h), 255);
    EXPECT_EQ(QYBlockHistogramSpread(white.data(), w, h), 0) << "white is not counted";

    std::vector<uint8_t> blocks = noise(16, 8, 9, 20);
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            blocks[size_t(y * 16 + x)] = uint8_t(x * 20);
    std::vector<int32_t> histogram(256, 0);
    ASSERT_EQ(QYFlatBlockHistogram(blocks.data(), 16, 8, histogram.data(), 256), 0);
    int64_t counted = 0;
    for (int32_t v : histogram)
        counted += v;
    EXPECT_EQ(counted, 64) << "only the first block is flat";
    // Pixels of the counted flat block are set to 255, while the other block keeps its values, 9 *
    // 20 = 180 at index 9.
    EXPECT_EQ(blocks[0], 255);
    EXPECT_EQ(blocks[9], 180);
    EXPECT_EQ(QYFlatBlockHistogram(blocks.data(), 16, 8, histogram.data(), 255), QY_PARAERROR);

    // A page with dark text-like strokes on white, and a flat page.
    std::vector<uint8_t> page(size_t(64 * 48), 250);
    // Cells 3 wide and 4 high are dark where their indices add up to a multiple of 5, which draws
    // slanted strokes.
    for (int y = 10; y < 38; ++y)
        for (int x = 8; x < 56; ++x)
            if ((x / 3 + y / 4) % 5 == 0)
                page[size_t(y * 64 + x)] = 20;
    std::vector<int32_t> pageHistogram(256, 0), flatHistogram(256, 0);
    for (uint8_t v : page)
        ++pageHistogram[v];
    std::vector<uint8_t> plain(size_t(64 * 48), 120);
    flatHistogram[120] = 64 * 48;
    const int32_t text = ARClassifyRegion(page.data(), 64, 48, pageHistogram.data());
    const int32_t none = ARClassifyRegion(plain.data(), 64, 48, flatHistogram.data());
    // For the stroked page just the range of the answer is checked; which class it gets is left
    // open.
    EXPECT_TRUE(text == 0 || text == 1);
    EXPECT_EQ(none, 0) << "a flat region has nothing to classify";
    int32_t regionFlag = -1;
    ASSERT_EQ(QYContourRegionTest(plain.data(), 64, 48, &regionFlag), 0);
    EXPECT_EQ(regionFlag, 0) << "one level only: its runs are narrow";
}

// QYContourRegionTest reads the histogram of the box of each traced
// contour, every pixel of the object's first to last column and row: a
// spread of levels in its last column or row makes the histogram wide.
TEST_F(Region, ContourRegionTestReadsEachContoursPixelBox)
{
    enum Spread {
        None,
        FirstColumn,
        LastColumn,
        LastRow
    };
    struct Object {
        int x, y, w, h;
        Spread spread;
    };
    struct Case {
        const char *name;
        std::vector<Object> objects;
        int32_t flag;
    };
    // The spread columns and rows lie on the object's outline, so a box one pixel short would miss
    // them and give 0. The last two rows fix the width limit for a second object: five is
    // examined, four is not, although both carry the same spread.
    const std::vector<Case> cases = {
        {"one plain object: narrow", {{2, 2, 23, 23, None}}, 0},
        {"one object, spread in its first column", {{2, 2, 23, 23, FirstColumn}}, 1},
        {"one object, spread in its last column", {{2, 2, 23, 23, LastColumn}}, 1},
        {"one object, spread in its last row", {{2, 2, 23, 23, LastRow}}, 1},
        {"two plain objects", {{2, 2, 23, 23, None}, {30, 2, 23, 23, None}}, 0},
        {"two objects, the second spread in its last column", {{2, 2, 23, 23, None}, {30, 2, 23, 23, LastColumn}}, 1},
        {"two objects, the second five wide: looked at", {{2, 2, 23, 23, None}, {30, 2, 5, 23, LastColumn}}, 1},
        {"two objects, the second four wide: passed over", {{2, 2, 23, 23, None}, {30, 2, 4, 23, LastColumn}}, 0},
    };
    const int w = 60, h = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(size_t(w * h), 255);
        for (const Object &o : c.objects) {
            for (int y = o.y; y < o.y + o.h; ++y)
                for (int x = o.x; x < o.x + o.w; ++x)
                    image[size_t(y * w + x)] = 0;
            // Levels 96 to 144 on sampled bins, three pixels each: a run of
            // 48 levels, wider than a narrow one.
            for (int i = 0; i < 21 && o.spread != None; ++i) {
                // The index runs along the edge from its second pixel to its twenty-second, so in
                // an object 23 long both corners stay 0.
                const int x = o.spread == FirstColumn ? o.x : o.spread == LastColumn ? o.x + o.w - 1 : o.x + 1 + i;
                const int y = o.spread == LastRow ? o.y + o.h - 1 : o.y + 1 + i;
                // i / 3 goes from 0 to 6, so the levels run 96, 104 and on to 96 + 48 = 144. The
                // steps of 8 keep them in a single run.
                image[size_t(y * w + x)] = uint8_t(96 + 8 * (i / 3));
            }
        }
        int32_t flag = -1;
        ASSERT_EQ(QYContourRegionTest(image.data(), w, h, &flag), 0);
        EXPECT_EQ(flag, c.flag);
    }
}

} // namespace
