// LVScaling: selection, nearest neighbour and 11-bit bilinear resampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lumivex/lumivex.h"
#include "test_buffers.h"
#include "lumivex/lvcodes.h"
#include "primitives/scaling.h"

namespace {

using Bytes = std::vector<uint8_t>;

using lvprimtest::Out;

// Calls LVScaling on tightly packed rows and returns the pixels it handed out. A 32-bit source in
// scan mode 8 or 16 with output mode 4 comes back as 3 bytes per pixel; otherwise the pixel size
// is kept, so the output row length depends on all three values.
Bytes scale(const Bytes &src, int sw, int sh, int ow, int oh, int method, int bpp = 8, int scanMode = 2,
            int outMode = 2)
{
    const int inBytes = bpp / 8;
    const int outBytes = (bpp == 32 && outMode == 4 && (scanMode == 8 || scanMode == 16)) ? 3 : inBytes;
    Out out;
    EXPECT_EQ(
        LVScaling(src.data(), sw, sh, sw * inBytes, scanMode, &out.p, ow, oh, ow * outBytes, outMode, bpp, method), 0);
    // Without a buffer the result is an empty vector, so a failed call shows up as a mismatch in
    // the caller's comparison.
    return out.p ? out.bytes(static_cast<size_t>(ow * oh * outBytes)) : Bytes{};
}

// Output pixel j sits at source position j x 4 / width. In these cases method 2 takes the nearest
// sample (width 5: 0.8, 1.6, 2.4, 3.2 give 1, 2, 2, 3), while method 1 rounds down when enlarging
// and up when shrinking (width 3: 1.33 gives 2). Method 3 blends and truncates: at width 5, j = 2
// is sample 1 plus 1228/2048 of the step of 10, so 15.
TEST(Scaling, OneRowInEveryMethod)
{
    const Bytes row = {0, 10, 20, 30};
    struct Case {
        int width, method;
        Bytes expected;
    };
    const Case cases[] = {
        {5, 1, {0, 0, 10, 20, 30}},
        {5, 2, {0, 10, 20, 20, 30}},
        {5, 3, {0, 7, 15, 30, 30}},
        {3, 1, {0, 20, 30}},
        {3, 2, {0, 10, 30}},
        {3, 3, {0, 13, 26}},
        {2, 1, {0, 20}},
        {2, 2, {0, 20}},
        {2, 3, {0, 20}},
        {7, 3, {0, 5, 11, 17, 22, 30, 30}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scale(row, 4, 1, c.width, 1, c.method), c.expected) << c.width << " method " << c.method;
    // The same along a column.
    EXPECT_EQ(scale(row, 1, 4, 1, 5, 3), (Bytes{0, 7, 15, 30, 30}));
    EXPECT_EQ(scale(row, 1, 4, 1, 3, 1), (Bytes{0, 20, 30}));
}

TEST(Scaling, BilinearInTwoDirections)
{
    EXPECT_EQ(scale({0, 100, 200, 50}, 2, 2, 3, 3, 3), (Bytes{0, 100, 100, 200, 50, 50, 200, 50, 50}));
    // Shrinking 3 to 2 puts output index 1 at position 1.5, so the last pixel averages four
    // samples: (50 + 0 + 20 + 30) / 4 = 25.
    EXPECT_EQ(scale({0, 100, 50, 200, 50, 0, 10, 20, 30}, 3, 3, 2, 2, 3), (Bytes{0, 75, 105, 25}));
    // 24-bit: channels blend independently; the enlarged last rows are the
    // horizontal interpolation of the last source row.
    const Bytes rgb = {0, 0, 0, 200, 100, 50, 10, 20, 30, 40, 60, 90}; // 2 x 2
    const Bytes out = scale(rgb, 2, 2, 3, 4, 3, 24, 4, 4);
    // width 2 -> 3: N = 1, every index from 1 takes the last column
    const Bytes lastRow = {10, 20, 30, 40, 60, 90, 40, 60, 90};
    // An output row is 3 x 3 = 9 bytes, so the last of the four rows starts at byte 27.
    EXPECT_EQ(Bytes(out.begin() + 27, out.end()), lastRow);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{0, 0, 0, 200, 100, 50, 200, 100, 50}));
}

TEST(Scaling, NearestRowRules)
{
    // Each source row holds one value, so the first byte of an output row is enough to tell which
    // source row it came from.
    Bytes src(16);
    for (int k = 0; k < 16; ++k)
        src[k] = static_cast<uint8_t>(k / 4); // row number
    auto rowsOf = [](const Bytes &out, int width, int height) {
        Bytes rows;
        for (int y = 0; y < height; ++y)
            rows.push_back(out[static_cast<size_t>(y * width)]);
        return rows;
    };
    EXPECT_EQ(rowsOf(scale(src, 4, 4, 4, 5, 2), 4, 5), (Bytes{0, 1, 2, 2, 3}));
    // The same 4 to 5 rows are picked differently once the width changes too: output row 3 now
    // comes from source row 3 instead of 2.
    EXPECT_EQ(rowsOf(scale(src, 4, 4, 7, 5, 2), 7, 5), (Bytes{0, 1, 2, 3, 3}));
}

TEST(Scaling, ThirtyTwoBitSourcesDropTheFillerForColourOutput)
{
    const Bytes four = {1, 2, 3, 4, 5, 6, 7, 8};
    // Scan mode 8 keeps bytes 0 to 2 of each pixel and mode 16 keeps bytes 1 to 3. Going from two
    // columns to three gives the first pixel once and the last one twice.
    EXPECT_EQ(scale(four, 2, 1, 3, 1, 3, 32, 8, 4), (Bytes{1, 2, 3, 5, 6, 7, 5, 6, 7}));
    EXPECT_EQ(scale(four, 2, 1, 3, 1, 3, 32, 16, 4), (Bytes{2, 3, 4, 6, 7, 8, 6, 7, 8}));
    // Equal sizes still have to drop the fourth byte, so this case can't be served by a block
    // copy.
    EXPECT_EQ(scale(four, 2, 1, 2, 1, 3, 32, 8, 4), (Bytes{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(scale(four, 2, 1, 3, 1, 1, 32, 16, 4), (Bytes{2, 3, 4, 2, 3, 4, 6, 7, 8}));
    // Four bytes kept when the modes agree.
    EXPECT_EQ(scale(four, 2, 1, 3, 1, 2, 32, 8, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}));
}

TEST(Scaling, SameSizeCopiesAndOnePixelSources)
{
    // Padded rows, equal bytes per line: a block copy including padding.
    const Bytes padded = {1, 2, 99, 3, 4, 98};
    Out out;
    ASSERT_EQ(LVScaling(padded.data(), 2, 2, 3, 2, &out.p, 2, 2, 3, 2, 8, 3), 0);
    EXPECT_EQ(out.bytes(6), padded);
    // Different bytes per line: pixels only, padding left as allocated (0).
    Out narrow;
    // Method 9 is outside the 1 to 3 used elsewhere, yet the pixels arrive: with equal sizes the
    // method doesn't matter.
    ASSERT_EQ(LVScaling(padded.data(), 2, 2, 3, 2, &narrow.p, 2, 2, 4, 2, 8, 9), 0);
    EXPECT_EQ(narrow.bytes(8), (Bytes{1, 2, 0, 0, 3, 4, 0, 0}));
    for (int method = 1; method <= 3; ++method)
        EXPECT_EQ(scale({77}, 1, 1, 3, 2, method), Bytes(6, 77)) << method;
}

/* The bilinear rule per output byte, straight from positions j x n / m. */
struct AxisSample {
    // The lower source sample, and the weight of the sample after it in steps of 1/2048.
    int64_t index, fraction;
};

// Maps output index j of m to a place among n source samples. Whenever the fraction is not 0,
// index + 1 is still a valid sample: the tail rule ensures it when enlarging, and when shrinking
// the last position stays below n - 1.
AxisSample bilinearAt(int64_t j, int64_t n, int64_t m)
{
    if (n == m || j == 0)
        return {j, 0};
    // The tail rule for enlarging: from 4 to 7 samples the limit is 3 x 7 / 4 = 5, so outputs 5
    // and 6 are the last sample unblended.
    if (m > n && j >= std::max<int64_t>((n - 1) * m / n, 1))
        return {n - 1, 0};
    // From 4 to 5 samples, j = 2 gives 8 / 5 = 1 with remainder 3, so the fraction is 3 x 2048 / 5
    // = 1228.
    return {j * n / m, (j * n % m) * 2048 / m};
}

TEST(Scaling, BilinearShrinkingByTwoOrMoreReadsOnlyTheSamplesAndGivesTheSameBytes)
{
    // Shrinking the width by 2 or more blends each output pixel from its
    // four samples; less, or enlarging, blends whole rows first. Widths on
    // both sides of that line, heights shrunk, kept and enlarged, one-pixel
    // outputs and sources, tight rows (the source ends with the last pixel,
    // so a read past it shows under the address sanitizer) and padded rows.
    struct Shape {
        int sw, sh, ow, oh;
    };
    // 9 to 4 is a ratio of 2.25 and 9 to 5 one of 1.8, so the first two shapes fall on either side
    // of the line at 2.
    const Shape shapes[] = {{9, 7, 4, 3},  {9, 7, 5, 3}, {8, 6, 4, 6},   {7, 5, 3, 9},   {2, 3, 1, 1},
                            {1, 4, 1, 2},  {3, 1, 1, 1}, {100, 9, 7, 4}, {61, 2, 30, 5}, {17, 33, 8, 33},
                            {5, 5, 2, 12}, {6, 1, 3, 1}, {40, 3, 20, 1}, {13, 4, 26, 2}};
    struct Pixels {
        int bpp, scanMode, outMode, inBytes, outBytes, first;
    };
    const Pixels layouts[] = {
        {8, 2, 2, 1, 1, 0}, {24, 4, 4, 3, 3, 0}, {32, 16, 4, 4, 3, 1}, {32, 8, 4, 4, 3, 0}, {32, 8, 8, 4, 4, 0}};
    // The fixed seed makes a failing shape reproducible.
    std::mt19937 rng(5);
    for (const Shape &sh : shapes)
        for (const Pixels &px : layouts)
            for (int pad : {0, 3}) {
                const int64_t sbpl = int64_t{sh.sw} * px.inBytes + pad;
                // The last row carries no padding, even when the other rows do.
                Bytes src(static_cast<size_t>(sbpl * (sh.sh - 1) + int64_t{sh.sw} * px.inBytes));
                for (auto &b : src)
                    b = static_cast<uint8_t>(rng());
                Bytes expected(static_cast<size_t>(sh.ow) * sh.oh * px.outBytes);
                for (int y = 0; y < sh.oh; ++y)
                    for (int x = 0; x < sh.ow; ++x)
                        for (int c = 0; c < px.outBytes; ++c) {
                            const AxisSample r = bilinearAt(y, sh.sh, sh.oh);
                            const AxisSample q = bilinearAt(x, sh.sw, sh.ow);
                            auto at = [&](int64_t row, int64_t column) -> int64_t {
                                return src[static_cast<size_t>(row * sbpl + column * px.inBytes + px.first + c)];
                            };
                            // A weight of 0 reads nothing.
                            auto vertical = [&](int64_t column) {
                                return at(r.index, column) * (2048 - r.fraction) +
                                       (r.fraction != 0 ? at(r.index + 1, column) * r.fraction : 0);
                            };
                            // The columns are blended first and then the two results, without
                            // rounding in between. The weights multiply to 2048 x 2048 = 2^22,
                            // which the shift by 22 takes out, so the only truncation is the final
                            // one.
                            const int64_t value = vertical(q.index) * (2048 - q.fraction) +
                                                  (q.fraction != 0 ? vertical(q.index + 1) * q.fraction : 0);
                            expected[(static_cast<size_t>(y) * sh.ow + x) * px.outBytes + c] =
                                static_cast<uint8_t>(value >> 22);
                        }
                Out out;
                ASSERT_EQ(LVScaling(src.data(), sh.sw, sh.sh, static_cast<int>(sbpl), px.scanMode, &out.p, sh.ow, sh.oh,
                                    sh.ow * px.outBytes, px.outMode, px.bpp, 3),
                          0);
                EXPECT_EQ(out.bytes(expected.size()), expected)
                    << sh.sw << "x" << sh.sh << " -> " << sh.ow << "x" << sh.oh << " bpp " << px.bpp << " scan "
                    << px.scanMode << " pad " << pad;
            }
}

TEST(Scaling, ErrorsAndUnknownMethods)
{
    const Bytes src(16, 9);
    struct Case {
        const char *name;
        int sw, sh, sbpl, scanMode, ow, oh, obpl, outMode, bpp, result;
    };
    // Each case breaks one rule. The last one is valid in shape, but 70000 x 70000 = 4900000000
    // bytes exceeds 32 bits, so it reports low memory and not illegal data.
    const Case cases[] = {
        {"16 bits", 4, 2, 8, 2, 2, 2, 4, 2, 16, SS_MODEUNSUPPORTED},
        {"32 bits, modes differ", 2, 2, 8, 8, 1, 1, 4, 16, 32, SS_ILLEGALDATA},
        {"zero source width", 0, 2, 8, 2, 2, 2, 2, 2, 8, SS_ILLEGALDATA},
        {"zero output height", 4, 2, 8, 2, 2, 0, 2, 2, 8, SS_ILLEGALDATA},
        {"short source rows", 4, 2, 3, 2, 2, 2, 2, 2, 8, SS_ILLEGALDATA},
        {"short output rows", 4, 2, 8, 2, 3, 2, 2, 2, 8, SS_ILLEGALDATA},
        {"beyond 32 bits", 4, 2, 8, 2, 70000, 70000, 70000, 2, 8, SS_LOWMEMORY},
    };
    for (const Case &c : cases) {
        // Starting from null shows that a refused call hands out no buffer.
        uint8_t *out = nullptr;
        EXPECT_EQ(LVScaling(src.data(), c.sw, c.sh, c.sbpl, c.scanMode, &out, c.ow, c.oh, c.obpl, c.outMode, c.bpp, 3),
                  c.result)
            << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // Method 4 with a size change is no error: the call returns 0 and the allocated output stays
    // all zero.
    Out unknown;
    ASSERT_EQ(LVScaling(src.data(), 4, 2, 4, 2, &unknown.p, 2, 2, 2, 2, 8, 4), 0);
    EXPECT_EQ(unknown.bytes(4), Bytes(4, 0));
    // A caller's buffer is written in place of allocating.
    Bytes mine(4, 0xEE);
    // A non-null pointer on entry selects the caller's own memory, so the pointer must come back
    // unchanged.
    uint8_t *p = mine.data();
    ASSERT_EQ(LVScaling(src.data(), 4, 2, 4, 2, &p, 2, 2, 2, 2, 8, 1), 0);
    EXPECT_EQ(p, mine.data());
    EXPECT_EQ(mine, Bytes(4, 9));
}

} // namespace
