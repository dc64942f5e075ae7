// Scan area: rows of content before uniform backing, and the column band.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/scan_area.h"

namespace {

// A gray strip of `rows` rows; content rows carry a pattern that differs
// from the backing level 100.
struct Strip {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    std::vector<const uint8_t *> lines;
    Strip(int32_t w, int32_t h, int channels = 1) : width(w), height(h), pixels(size_t(w * h * channels), 100)
    {
        for (int32_t y = 0; y < h; ++y)
            lines.push_back(&pixels[size_t(y * w * channels)]);
    }
    void content(int32_t y, int channels = 1)
    {
        for (int32_t x = 0; x < width * channels; x += 3)
            pixels[size_t(y * width * channels + x)] = 10;
    }
    int32_t vertical(int fromBottom, int32_t minLines, int channels = 1, int seq = 0, int checkFirst = 0) const
    {
        int32_t h = -1;
        EXPECT_EQ(cdcDetectScanAreaVertical({lines.data(), 8, channels, seq, width, height}, fromBottom, checkFirst,
                                            minLines, &h),
                  1);
        return h;
    }
};

TEST(ScanArea, TopAndBottomOfTheContent)
{
    Strip top(8, 10);
    for (int y = 3; y < 10; ++y)
        top.content(y);
    EXPECT_EQ(top.vertical(1, 0), 4) << "walk boundary 7, lowered to 6, 10 - 6";
    Strip bottom(8, 10);
    for (int y = 0; y < 7; ++y)
        bottom.content(y);
    EXPECT_EQ(bottom.vertical(0, 0), 6);
    EXPECT_EQ(bottom.vertical(0, 6), 10) << "a boundary within the least distance is ignored";
    EXPECT_EQ(bottom.vertical(0, 5), 6);
}

TEST(ScanArea, UniformOrContentToTheEndGivesTheNeutralResult)
{
    Strip flat(8, 10);
    EXPECT_EQ(flat.vertical(0, 0), 10);
    EXPECT_EQ(flat.vertical(1, 0), 0);
    Strip full(8, 10);
    for (int y = 0; y < 10; ++y)
        full.content(y);
    EXPECT_EQ(full.vertical(0, 0), 10);
    Strip lastRowDirty(8, 10);
    for (int y = 0; y < 5; ++y)
        lastRowDirty.content(y);
    lastRowDirty.pixels[9 * 8 + 1] = 180; // one differing pixel in the walk's last row
    EXPECT_EQ(lastRowDirty.vertical(0, 0), 10);
}

TEST(ScanArea, FirstRowCheckSkipsAUniformStart)
{
    Strip s(8, 10);
    for (int y = 1; y < 6; ++y)
        s.content(y);
    EXPECT_EQ(s.vertical(0, 0, 1, 0, 1), 10) << "row 0 is uniform: no search";
    EXPECT_EQ(s.vertical(0, 0, 1, 0, 0), 5);
}

TEST(ScanArea, ToleranceByLevel)
{
    struct Case {
        uint8_t backing, other;
        bool differs;
    } cases[] = {{95, 98, true},   {95, 97, false},   {96, 101, true}, {96, 100, false},
                 {160, 166, true}, {160, 165, false}, {159, 154, true}};
    for (const Case &c : cases) {
        Strip s(4, 10);
        std::fill(s.pixels.begin(), s.pixels.end(), c.backing);
        for (int y = 0; y < 6; ++y)
            s.pixels[size_t(y * 4)] = c.other;
        EXPECT_EQ(s.vertical(0, 0), c.differs ? 5 : 10) << int(c.backing) << " vs " << int(c.other);
    }
}

TEST(ScanArea, ColourSamplesByTheirSequence)
{
    // Sequence 5 compares bytes 1..3 of four: a change in byte 0 alone is not content.
    Strip s(6, 10, 4);
    for (int y = 0; y < 6; ++y)
        s.pixels[size_t(y * 24)] = 0;
    EXPECT_EQ(s.vertical(0, 0, 4, 5), 10);
    EXPECT_EQ(s.vertical(0, 0, 4, 0), 5);
    int32_t h = -1;
    EXPECT_EQ(cdcDetectScanAreaVertical({s.lines.data(), 8, 3, 5, 6, 10}, 0, 0, 0, &h), -4);
    EXPECT_EQ(h, 10) << "neutral result on an unsupported format";
    EXPECT_EQ(cdcDetectScanAreaVertical({s.lines.data(), 16, 1, 0, 6, 10}, 1, 0, 0, &h), -4);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(cdcDetectScanAreaVertical({s.lines.data(), 8, 1, 0, 0, 10}, 0, 0, 0, &h), 2);
    EXPECT_EQ(h, 10) << "too small: the neutral bottom is the height";
    EXPECT_EQ(cdcDetectScanAreaVertical({s.lines.data(), 8, 1, 0, 6, 10}, 0, 0, 0, nullptr), -2);
}

// The rows a vertical search cut are the backing the document lies on when
// the area's row next to them holds the search's reference level at both
// ends, the document lying between: not when the document reaches an end
// of the row, nor when the cut rows are of another level (a flat padding).
TEST(ScanArea, CutRowsAreTheBackingBesideTheContent)
{
    struct Case {
        const char *name;
        bool fromTop;
        uint8_t cutLevel;  // the rows outside the content
        bool documentWide; // the content reaches both ends of its rows
        int32_t areaRow;
        bool backing;
    } cases[] = {
        {"top, backing beside the document", true, 100, false, 4, true},
        {"bottom, backing beside the document", false, 100, false, 5, true},
        {"top, document across the width", true, 100, true, 4, false},
        {"bottom, padding of another level", false, 255, false, 5, false},
        {"top, within the tolerance of the backing", true, 102, false, 4, true},
        {"row outside the strip", true, 100, false, 10, false},
        {"negative row", false, 100, false, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Strip s(8, 10);
        // Content on rows 3 to 9 (top) or 0 to 6 (bottom), the rest cut.
        for (int32_t y = 0; y < 10; ++y) {
            const bool content = c.fromTop ? y >= 3 : y <= 6;
            for (int32_t x = 0; x < 8; ++x) {
                uint8_t &p = s.pixels[size_t(y * 8 + x)];
                if (!content)
                    p = c.cutLevel;
                else if (c.documentWide || (x >= 2 && x < 6))
                    p = 220;
            }
        }
        EXPECT_EQ(cdcScanAreaCutsBacking({s.lines.data(), 8, 1, 0, 8, 10}, c.areaRow, c.fromTop), c.backing);
    }
    Strip s(8, 10);
    EXPECT_FALSE(cdcScanAreaCutsBacking({s.lines.data(), 16, 1, 0, 8, 10}, 4, true)) << "unsupported depth";
}

TEST(ScanArea, HorizontalBandAtEitherEdge)
{
    Strip s(10, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 6; x < 10; ++x)
            s.pixels[size_t(y * 10 + x)] = 200; // content from column 6 on
    int32_t w = -1;
    ASSERT_EQ(cdcDetectScanAreaHorizontal({s.lines.data(), 8, 1, 0, 10, 4}, 0, 0, &w), 1);
    EXPECT_EQ(w, 7) << "first differing position 6, raised by 1";
    ASSERT_EQ(cdcDetectScanAreaHorizontal({s.lines.data(), 8, 1, 0, 10, 4}, 0, 3, &w), 1);
    EXPECT_EQ(w, 0) << "no more than the least width would remain";
    ASSERT_EQ(cdcDetectScanAreaHorizontal({s.lines.data(), 8, 1, 0, 10, 4}, 1, 0, &w), 1);
    EXPECT_EQ(w, 5) << "from the right: four columns of 200, then the 100s differ";
    // Column 0 alternates 0 and 200: every row differs from its mean at once.
    for (int y = 0; y < 4; ++y)
        s.pixels[size_t(y * 10)] = y < 2 ? 0 : 200;
    ASSERT_EQ(cdcDetectScanAreaHorizontal({s.lines.data(), 8, 1, 0, 10, 4}, 0, 0, &w), 1);
    EXPECT_EQ(w, 0);
}

} // namespace
