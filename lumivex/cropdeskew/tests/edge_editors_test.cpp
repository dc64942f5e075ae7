// Edits of edge maps and masks: border runs, erosion and dilation, and the
// clearing beyond slanted lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cropdeskew/detection/edge_editors.h"

namespace {

struct Map {
    int32_t w, h;
    std::vector<uint8_t> px;
    Map(int32_t w_, int32_t h_, uint8_t v = 0) : w(w_), h(h_), px(size_t(w_) * h_, v) {}
    uint8_t &at(int32_t x, int32_t y) { return px[size_t(y) * w + x]; }
    uint8_t *data() { return px.data(); }
    int count(uint8_t bit) const
    {
        int n = 0;
        for (uint8_t b : px)
            n += (b & bit) != 0;
        return n;
    }
};

Map square(int32_t size, int32_t from, int32_t to, uint8_t bit)
{
    Map m(size, size);
    for (int32_t y = from; y < to; ++y)
        for (int32_t x = from; x < to; ++x)
            m.at(x, y) = bit;
    return m;
}

TEST(MaskMorphology, ErosionAndDilationOfOneBit)
{
    Map m = square(9, 2, 7, 0x04);
    m.at(0, 0) = 0x01; // another bit, left alone
    Map out(9, 9);
    ASSERT_EQ(cdcErodeMask(m.data(), out.data(), 9, 9, 9, 9, 0x04, 1), 1);
    EXPECT_EQ(out.count(0x04), 9); // 5 x 5 -> 3 x 3
    EXPECT_EQ(out.at(3, 3), 0x04);
    EXPECT_EQ(out.at(2, 2), 0);
    EXPECT_EQ(out.at(0, 0), 0x01);
    // Dilation in place, twice: 3 x 3 -> 7 x 7.
    ASSERT_EQ(cdcDilateMask(out.data(), out.data(), 9, 9, 9, 9, 0x04, 2), 1);
    EXPECT_EQ(out.count(0x04), 49);
    EXPECT_EQ(out.at(1, 1), 0x04);
    EXPECT_EQ(out.at(0, 0), 0x01);
    // A fully set mask keeps its first and last rows (and everything).
    Map full(6, 5, 0x08);
    ASSERT_EQ(cdcErodeMask(full.data(), full.data(), 6, 5, 6, 6, 0x08, 3), 1);
    EXPECT_EQ(full.count(0x08), 30);
    // No passes only copy.
    Map copy(9, 9, 0xAA);
    ASSERT_EQ(cdcErodeMask(m.data(), copy.data(), 9, 9, 9, 9, 0x04, 0), 1);
    EXPECT_EQ(copy.px, m.px);
    EXPECT_EQ(cdcDilateMask(nullptr, copy.data(), 9, 9, 9, 9, 0x04, 1), -2);
    EXPECT_EQ(cdcDilateMask(m.data(), copy.data(), 9, 9, 8, 9, 0x04, 1), -2);
}

// The erosion as the engine first did it, one 3 x 3 pass at a time with
// the edge rows and columns repeated outside the image.
std::vector<uint8_t> erodedByHand(std::vector<uint8_t> px, int32_t w, int32_t h, uint8_t mask, int passes)
{
    for (int it = 0; it < passes; ++it) {
        const std::vector<uint8_t> before = px;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                bool lacking = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
                        lacking = lacking || (before[size_t(ny) * w + nx] & mask) == 0;
                    }
                uint8_t &v = px[size_t(y) * w + x];
                if ((v & mask) != 0 && lacking)
                    v = uint8_t(v & ~mask);
            }
    }
    return px;
}

TEST(MaskMorphology, ErosionMatchesRepeatedEdgesAtBordersAndOddSizes)
{
    struct Case {
        int32_t w, h, pad;
        uint8_t mask;
        int passes;
    } cases[] = {{1, 1, 0, 0x04, 1},  {1, 7, 3, 0x04, 2},  {7, 1, 0, 0x10, 1},   {2, 3, 1, 0x40, 3},
                 {5, 9, 0, 0x41, 2},  {13, 6, 5, 0x04, 1}, {17, 11, 2, 0x10, 4}, {9, 9, 0, 0x00, 1},
                 {31, 4, 1, 0xFF, 1}, {6, 5, 0, 0x08, 0}};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (const Case &c : cases) {
        for (int density = 0; density < 3; ++density) {
            std::vector<uint8_t> px(size_t(c.w) * c.h);
            for (uint8_t &v : px) {
                const uint8_t r = next();
                v = density == 0   ? r
                    : density == 1 ? uint8_t(r | c.mask)
                                   : uint8_t(r % 7 == 0 ? r & ~c.mask : r | c.mask);
            }
            const std::vector<uint8_t> want = erodedByHand(px, c.w, c.h, c.mask, c.passes);
            // Through rows with gaps, into another buffer.
            const int32_t stride = c.w + c.pad;
            std::vector<uint8_t> src(size_t(stride) * c.h, 0xEE), dst(size_t(stride) * c.h, 0x5A);
            for (int32_t y = 0; y < c.h; ++y)
                std::copy_n(&px[size_t(y) * c.w], c.w, &src[size_t(y) * stride]);
            ASSERT_EQ(cdcErodeMask(src.data(), dst.data(), c.w, c.h, stride, stride, c.mask, c.passes), 1);
            for (int32_t y = 0; y < c.h; ++y) {
                for (int32_t x = 0; x < c.w; ++x)
                    EXPECT_EQ(dst[size_t(y) * stride + x], want[size_t(y) * c.w + x])
                        << c.w << "x" << c.h << " mask " << int(c.mask) << " at " << x << "," << y;
                for (int32_t x = c.w; x < stride; ++x)
                    EXPECT_EQ(dst[size_t(y) * stride + x], 0x5A) << "gap bytes stay";
            }
            // In place.
            ASSERT_EQ(cdcErodeMask(src.data(), src.data(), c.w, c.h, stride, stride, c.mask, c.passes), 1);
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    EXPECT_EQ(src[size_t(y) * stride + x], want[size_t(y) * c.w + x]);
        }
    }
}

TEST(MaskBorder, OnlyRunsTouchingTheBorderAreChanged)
{
    Map m(8, 6);
    for (int32_t y = 0; y < 3; ++y)
        m.at(2, y) = 0x10; // a run down from the top edge
    m.at(4, 3) = 0x10;     // an inner pixel
    for (int32_t x = 5; x < 8; ++x)
        m.at(x, 5) = 0x10; // a run in from the right on the last row
    Map out(8, 6);
    ASSERT_EQ(cdcRemoveImageBorder(m.data(), out.data(), 8, 6, 8, 8, 0x10, 0x01), 1);
    EXPECT_EQ(out.at(2, 0), 0x01);
    EXPECT_EQ(out.at(2, 2), 0x01);
    EXPECT_EQ(out.at(4, 3), 0x10);
    EXPECT_EQ(out.at(5, 5), 0x01);
    EXPECT_EQ(out.at(3, 0), 0x00);
}

TEST(EdgeSide, ClearsBeyondTheSlantedLine)
{
    // Angle 0: every row from the point's column to the end.
    Map flat(10, 4, 0xFF);
    cdcRemoveEdgeSide(flat.data(), 10, 4, 10, 6, 2, 0);
    for (int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(flat.at(5, y), 0xFF);
        EXPECT_EQ(flat.at(6, y), 0);
        EXPECT_EQ(flat.at(9, y), 0);
    }
    // 45 degrees through (5, 5): row y loses columns 0 to y - 1.
    Map slant(10, 10, 0xFF);
    cdcRemoveEdgeSide(slant.data(), 10, 10, 10, 5, 5, 45);
    for (int32_t y = 0; y < 10; ++y) {
        if (y > 0) {
            EXPECT_EQ(slant.at(y - 1, y), 0) << y;
        }
        EXPECT_EQ(slant.at(y, y), 0xFF) << y;
    }
    // A negative angle clears from the line to the right; the line falls
    // to the left by one column per row (column 10 - y).
    Map right(10, 10, 0xFF);
    cdcRemoveEdgeSide(right.data(), 10, 10, 10, 5, 5, -45);
    for (int32_t y = 1; y < 10; ++y) {
        EXPECT_EQ(right.at(9 - y, y), 0xFF) << y;
        EXPECT_EQ(right.at(10 - y, y), 0) << y;
    }
}

TEST(LastEdgeBottom, ClearsAboveThePreviousDocumentsBottom)
{
    // Under a degree: whole rows up to min(height, bottom + e, left + e).
    Map m(10, 20, 0xFF);
    cdcRemoveLastEdgeBottom(m.data(), 10, 20, 10, 100, 8, 0.5, 0.02, 10);
    EXPECT_EQ(m.at(3, 9), 0);
    EXPECT_EQ(m.at(3, 10), 0xFF);
    Map low(10, 20, 0xFF);
    cdcRemoveLastEdgeBottom(low.data(), 10, 20, 10, 100, 15, 0.5, 0, 4);
    EXPECT_EQ(low.at(0, 3), 0);
    EXPECT_EQ(low.at(0, 4), 0xFF);
    // 5 degrees: the line rises to the right from (0, 10), by 3 rows at
    // column 40 (slope -357 / 4096).
    Map s(50, 40, 0xFF);
    cdcRemoveLastEdgeBottom(s.data(), 50, 40, 50, 100, 10, 5, 0, 30);
    EXPECT_EQ(s.at(0, 9), 0);
    EXPECT_EQ(s.at(0, 10), 0xFF);
    EXPECT_EQ(s.at(40, 6), 0);
    EXPECT_EQ(s.at(40, 7), 0xFF);
    // Invalid sizes change nothing.
    Map keep(4, 4, 0xFF);
    cdcRemoveLastEdgeBottom(keep.data(), 4, 0, 4, 100, 3, 0, 0, 3);
    EXPECT_EQ(keep.count(0xFF), 16);
}

TEST(LastEdgeBottom, SteepBottomIsBoundedByThePreviousDocumentsSide)
{
    // 200 x 200, rows limited to H' = 100. At 30 degrees the bottom line runs
    // from (0, 150) up to the right and reaches row 100 at column m = 86;
    // the clear stops at the perpendicular through that point.
    Map up(200, 200, 0xFF);
    cdcRemoveLastEdgeBottom(up.data(), 200, 200, 200, 100, 150, 30, 0, 100);
    EXPECT_EQ(up.at(50, 99), 0xFF); // beyond the previous document's side
    EXPECT_EQ(up.at(87, 99), 0);    // between that side and the line
    EXPECT_EQ(up.at(50, 50), 0xFF);
    EXPECT_EQ(up.at(60, 50), 0);
    EXPECT_EQ(up.at(50, 10), 0);     // above the line's highest point
    EXPECT_EQ(up.at(190, 99), 0xFF); // below the line
    EXPECT_EQ(up.at(50, 100), 0xFF); // rows from H' on stay
    // Below 25 degrees the whole area above the line goes.
    Map mild(200, 200, 0xFF);
    cdcRemoveLastEdgeBottom(mild.data(), 200, 200, 200, 100, 150, 20, 0, 100);
    EXPECT_EQ(mild.at(50, 99), 0);
    // The mirror: -30 degrees, the line falls to the right from (0, 35) and
    // reaches row 100 at column 112.
    Map down(200, 200, 0xFF);
    cdcRemoveLastEdgeBottom(down.data(), 200, 200, 200, 100, 35, -30, 0, 100);
    EXPECT_EQ(down.at(149, 99), 0xFF);
    EXPECT_EQ(down.at(111, 98), 0);
    EXPECT_EQ(down.at(149, 50), 0xFF);
    EXPECT_EQ(down.at(139, 50), 0);
    EXPECT_EQ(down.at(149, 20), 0);   // above the line's highest point
    EXPECT_EQ(down.at(10, 99), 0xFF); // below the line
}

TEST(SeekEdgeBottom, ClearsFromAboveTheFirstQuietBand)
{
    // A 100 x 120 map: sparse edges of the document down to row 87 (never
    // more than 4 in a block of 12), the next document's dense edges from
    // row 100. Bands of 4 rows are tried upward from row 115; the first
    // one with at most one dense row per block starts at row 97 (its last
    // row is row 100), so clearing starts 8 + 1 rows above it, at row 88.
    Map m(100, 120, 0);
    for (int32_t y = 0; y < 88; ++y)
        for (int32_t x = 0; x < 100; ++x)
            if ((x + y) % 3 == 0)
                m.at(x, y) = 0xC0;
    for (int32_t y = 100; y < 120; ++y)
        for (int32_t x = 0; x < 100; ++x)
            m.at(x, y) = 0xC0;
    cdcSeekAndRemoveEdgeBottom({m.data(), 100, 120, 100}, {50, 110, 0, 30, 12, 4, 1, 4});
    EXPECT_EQ(m.at(0, 87), 0xC0);
    EXPECT_EQ(m.at(2, 88), 0);
    int32_t below = 0;
    for (int32_t y = 88; y < 120; ++y)
        for (int32_t x = 0; x < 100; ++x)
            below += m.at(x, y);
    EXPECT_EQ(below, 0);

    // No quiet band within the search range: clearing starts at the given
    // row, along the slanted line (5 degrees: 4 rows lower at column 0 and
    // 4 higher at column 99 than at the pivot).
    Map full(100, 120, 0xFF);
    cdcSeekAndRemoveEdgeBottom({full.data(), 100, 120, 100}, {50, 110, 5, 30, 12, 4, 1, 4});
    EXPECT_EQ(full.at(0, 113), 0xFF);
    EXPECT_EQ(full.at(0, 114), 0);
    EXPECT_EQ(full.at(50, 109), 0xFF);
    EXPECT_EQ(full.at(50, 110), 0);
    EXPECT_EQ(full.at(99, 105), 0xFF);
    EXPECT_EQ(full.at(99, 106), 0);

    // A band not shorter than the search range, or bad sizes, change nothing.
    Map keep(20, 20, 0xFF);
    cdcSeekAndRemoveEdgeBottom({keep.data(), 20, 20, 20}, {10, 5, 0, 4, 5, 4, 1, 1});
    cdcSeekAndRemoveEdgeBottom({keep.data(), 20, 20, 10}, {10, 5, 0, 10, 5, 4, 1, 1});
    cdcSeekAndRemoveEdgeBottom({keep.data(), 20, 20, 20}, {10, 5, 0, 10, 0, 4, 1, 1});
    EXPECT_EQ(keep.count(0xFF), 400);
}

TEST(RGBChannelEdges, DominanceAndSpreadModes)
{
    struct Case {
        int mode;
        uint8_t r, g, b;
        bool on;
    } cases[] = {
        {1, 200, 100, 100, true},  // 2 x 200 - 200 = 200 >= 60
        {1, 120, 100, 100, false}, // 40
        {1, 100, 200, 100, false}, // byte 0 is not dominant
        {2, 90, 130, 100, true},   // 260 - 190 = 70
        {3, 10, 10, 50, true},     // 100 - 20 = 80
        {0, 100, 100, 100, false}, // no spread, inside [20, 240)
        {0, 100, 130, 100, true},  // spread 60
        {0, 19, 19, 19, true},     // below byLow
        {0, 240, 240, 240, true},  // at byHigh
    };
    for (const Case &c : cases) {
        const uint8_t px[4] = {c.r, c.g, c.b, 0};
        uint8_t mask = 0x01;
        ASSERT_EQ(cdcGetRGBChEdges({px, 1, 1, 4, 32}, &mask, 1, {c.mode, 0x80, 60, 20, 240}), 1);
        EXPECT_EQ(mask, c.on ? 0x81 : 0x01)
            << "mode " << c.mode << ": " << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    uint8_t px[2] = {0, 0}, mask = 0;
    EXPECT_EQ(cdcGetRGBChEdges({px, 1, 1, 2, 16}, &mask, 1, {0, 0x80, 0, 0, 255}), 1); // ignored
    EXPECT_EQ(mask, 0);
    const uint8_t rgb[3] = {1, 2, 3};
    EXPECT_EQ(cdcGetRGBChEdges({rgb, 1, 1, 3, 24}, &mask, 1, {4, 0x80, 0, 0, 255}), -2);
    EXPECT_EQ(cdcGetRGBChEdges({rgb, 1, 1, 3, 24}, &mask, 1, {0, 0x80, 0, 200, 100}), -2);
}

} // namespace
