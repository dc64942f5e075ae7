// Calibration band of a dark backing on synthetic 300-dpi strips.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "cropdeskew/engine/calibration_line.h"

namespace {

// A band has to reach 20 + 36 = 56 to stand out from the backing: the tests use 80 as a clear band
// and 50 as one too faint.
constexpr int32_t kRes = 300, kBacking = 20, kLumDiff = 20; // detection difference 36

// A strip of bare backing with the detector's outputs. poi holds 255 for good and 0 for excluded
// columns, pos starts as the identity, and both mark arrays start at 0, meaning no fill. The
// entries of lines point into px, which must therefore keep its size.
struct Strip {
    int32_t w, h;
    std::vector<uint8_t> px;
    std::vector<const uint8_t *> lines;
    std::vector<uint8_t> poi, lineMark, colMark;
    std::vector<int16_t> pos;
    int32_t found = -1;

    Strip(int32_t width, int32_t height)
        : w(width), h(height), px(size_t(width * height), kBacking), poi(size_t(width), 255),
          lineMark(size_t(height), 0), colMark(size_t(width), 0), pos(size_t(width))
    {
        for (int32_t y = 0; y < h; ++y)
            lines.push_back(&px[size_t(y * w)]);
        std::iota(pos.begin(), pos.end(), int16_t(0));
    }
    // Later calls overwrite earlier ones, so order matters: paper laid over the full width erases
    // the band on those lines, and the band must then be drawn again at its lifted level.
    void fill(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t v) // [x0, x1) x [y0, y1)
    {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                px[size_t(y * w + x)] = v;
    }
    // With top at 1 the band is looked for in the first lines, with 0 in the last ones. With fill
    // at 1 the line and column marks are wanted too. Results of an earlier call are not cleared.
    void detect(int top = 1, int fill = 0)
    {
        cdcDetectBGCalibrationLine(top, fill, {nullptr, lines.data(), 8, 1, 0, w, h, 0, w, kRes, kRes},
                                   {poi.data(), pos.data(), lineMark.data(), colMark.data()}, kBacking, kLumDiff,
                                   &found);
    }
    std::vector<int32_t> bad() const
    {
        std::vector<int32_t> b;
        for (int32_t x = 0; x < w; ++x)
            if (poi[size_t(x)] == 0)
                b.push_back(x);
        return b;
    }
};

// Both ends are included, unlike in fill, so fill(585, 615) covers range(585, 614).
std::vector<int32_t> range(int32_t from, int32_t to) // [from, to]
{
    std::vector<int32_t> r(size_t(to - from + 1));
    std::iota(r.begin(), r.end(), from);
    return r;
}

TEST(CalibrationLine, ANarrowBandAtTheCentreIsExcluded)
{
    Strip s(1200, 300);
    s.fill(585, 615, 0, 300, 80); // 0.1 inch, 60 above the backing
    s.detect();
    EXPECT_EQ(s.found, 1);
    // The band is columns 585 to 614, and 0.01 inch is 3 columns, giving 585 - 3 = 582 and 614 + 3
    // = 617.
    EXPECT_EQ(s.bad(), range(582, 617)) << "the band and 0.01 inch on each side";
    EXPECT_EQ(s.pos[582], 581);
    EXPECT_EQ(s.pos[617], 618);
    // Column 618 is 18 away and 581 is 19 away.
    EXPECT_EQ(s.pos[600], 618) << "nearest good column, right before left";
    EXPECT_EQ(s.lineMark, std::vector<uint8_t>(300, 0)) << "no fill asked";
}

TEST(CalibrationLine, BandsOffCentreOrTooWideAreNotTheLine)
{
    // The first band is centred on 750, 150 columns from the centre at 600, with an accepted width
    // of 30. The second is centred but 90 columns wide. Each case breaks one condition only.
    struct Case {
        const char *what;
        int32_t x0, x1;
    } cases[] = {{"0.5 inch off the centre", 735, 765}, {"0.3 inch wide", 555, 645}};
    for (const Case &c : cases) {
        Strip s(1200, 300);
        s.fill(c.x0, c.x1, 0, 300, 80);
        s.detect();
        EXPECT_EQ(s.found, 0) << c.what;
        EXPECT_TRUE(s.bad().empty()) << c.what;
    }
    Strip faint(1200, 300);
    faint.fill(585, 615, 0, 300, 50); // below backing + 36
    faint.detect();
    EXPECT_EQ(faint.found, 0);
}

TEST(CalibrationLine, ABandInTheLastLinesOnlyIsFoundThere)
{
    Strip s(1200, 300);
    s.fill(585, 615, 200, 300, 80);
    s.detect(1);
    EXPECT_EQ(s.found, 0);
    // The same strip can be searched again because the first call found nothing and so left poi
    // and pos as they were.
    s.detect(0);
    EXPECT_EQ(s.found, 1);
    EXPECT_EQ(s.bad(), range(582, 617));
}

TEST(CalibrationLine, PaperOverTheBandOnMostLinesMarksEveryLine)
{
    // 36 backing lines show the band; 564 lines of paper (150) through which
    // it shows 10 levels brighter: 94 % of the lines are uniform.
    Strip s(1200, 600);
    s.fill(585, 615, 0, 36, 80);
    s.fill(0, 1200, 36, 600, 150);
    s.fill(585, 615, 36, 600, 160);
    s.detect(1, 1);
    ASSERT_EQ(s.found, 1);
    // All 600 lines are marked, including the 36 that show bare backing.
    EXPECT_EQ(s.lineMark, std::vector<uint8_t>(600, 0x80));
    std::vector<uint8_t> want(1200, 0);
    // The column marks rise outwards in steps of 3 columns: 5 in the inner band, 6 in its outer
    // columns, 7 in the margin added by the exclusion. A higher number is a weaker mark.
    for (int32_t x = 588; x <= 611; ++x)
        want[size_t(x)] = 5;
    for (int32_t x : {585, 586, 587, 612, 613, 614})
        want[size_t(x)] = 6;
    for (int32_t x : {582, 583, 584, 615, 616, 617})
        want[size_t(x)] = 7;
    EXPECT_EQ(s.colMark, want);
}

TEST(CalibrationLine, PaperOnPartOfTheLinesGrowsTheLineMarks)
{
    // Paper on lines 36-599 of 1000 (56 %): the mark is one step weaker,
    // the paper lines grow by 0.01 inch, then one fading line on each side.
    Strip s(1200, 1000);
    s.fill(585, 615, 0, 1000, 80);
    s.fill(0, 1200, 36, 600, 150);
    s.fill(585, 615, 36, 600, 160);
    s.detect(1, 1);
    ASSERT_EQ(s.found, 1);
    std::vector<uint8_t> want(1000, 0);
    for (int32_t l = 33; l <= 602; ++l)
        want[size_t(l)] = 0x80;
    want[32] = want[603] = 0x81;
    EXPECT_EQ(s.lineMark, want);
    // Each column mark is one above the fully covered case: 5 becomes 6, 6 becomes 7, and 7 would
    // become 8, which is stored as 0.
    EXPECT_EQ(s.colMark[600], 6);
    EXPECT_EQ(s.colMark[586], 7);
    EXPECT_EQ(s.colMark[583], 0) << "8 would leave the value unchanged";
}

TEST(CalibrationLine, AWeakLiftMarksNothing)
{
    Strip s(1200, 600);
    s.fill(585, 615, 0, 36, 80);
    s.fill(0, 1200, 36, 600, 150);
    s.fill(585, 615, 36, 600, 155); // lift 5
    s.detect(1, 1);
    // Finding the band and marking it for a fill are separate results: a lift of 5, where the
    // tests above use 10, still excludes columns 582 to 617 but leaves both mark arrays at 0.
    EXPECT_EQ(s.found, 1);
    EXPECT_EQ(s.bad(), range(582, 617));
    EXPECT_EQ(s.lineMark, std::vector<uint8_t>(600, 0));
    EXPECT_EQ(s.colMark, std::vector<uint8_t>(1200, 0));
}

} // namespace
