// The form-paper measurements and position finders on small profiles.
#include <gtest/gtest.h>

#include <vector>

#include "carrier/form_paper/profiles.h"

namespace {

using namespace lv::cfp;

// Checks the form-paper measurements and position finders against small pixel rows and profiles
// whose results can be worked out by hand. The pixel tests wrap a vector in a Region and compare
// the counts per row or column; the finder tests write a profile directly and check the position
// found in it. A return of 1 means the call ran, even when nothing was found, and -2 answers
// unusable arguments. The Region built here only points into px, so the vector must outlive it and
// must not be resized meanwhile.
Region grayRegion(const std::vector<uint8_t> &px, int32_t w, int32_t rows)
{
    Region r;
    r.data = px.data();
    r.width = w;
    r.rows = rows;
    r.stride = w;
    return r;
}

TEST(DetectBackground, NeedsMinimumRowsBeyondTheRowDistance)
{
    // Flat rows, then a content row that stops the walk: 5 passing rows
    // give 4 rows used; 4 give 3, which is too few.
    for (int passing : {5, 4}) {
        // Rows 0 to passing stay flat and row passing + 1 is bright, so with 5 the first content
        // row is row 6. The buffer holds two rows more than the ten the region declares.
        std::vector<uint8_t> px(size_t(20) * 12, 100);
        for (int x = 0; x < 20; ++x)
            px[size_t(passing + 1) * 20 + x] = 250;
        BackgroundFound bg;
        ASSERT_EQ(cfpDetectBackground(grayRegion(px, 20, 10), 16, 1, 8, 4, &bg), 1);
        EXPECT_EQ(bg.found, passing == 5 ? 1 : 0) << passing;
        if (bg.found != 0) {
            EXPECT_EQ(bg.lum, 100);
            EXPECT_EQ(bg.tolerance, 16);
        }
    }
}

TEST(DetectBackground, ToleranceFollowsTheFarthestPixel)
{
    std::vector<uint8_t> px(size_t(20) * 12, 100);
    // Pixel 3 of row 1 is 120 against a background of 100. The expected tolerance of 28 is 8 above
    // that deviation of 20, while wholly flat rows give 16 in the test above.
    px[20 + 3] = 120; // one pixel 20 levels off in a used row
    BackgroundFound bg;
    ASSERT_EQ(cfpDetectBackground(grayRegion(px, 20, 10), 16, 1, 8, 4, &bg), 1);
    EXPECT_EQ(bg.found, 1);
    EXPECT_EQ(bg.tolerance, 28);
    EXPECT_EQ(cfpDetectBackground(grayRegion(px, 0, 10), 16, 1, 8, 4, &bg), -2);
}

TEST(PositionHistogram, UnknownBackgroundCountsFrom64)
{
    // The values 63 and 64 sit on both sides of the limit and show that 64 itself counts. Columns
    // 2 and 3 get one each, and the row gets both.
    const std::vector<uint8_t> px = {10, 63, 64, 200};
    std::vector<int32_t> cols(4, 0), rows(1, 0);
    ASSERT_EQ(cfpPositionHistogram({0, 0, 0, 0, 0}, grayRegion(px, 4, 1), cols.data(), rows.data()), 1);
    EXPECT_EQ(cols, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(rows[0], 2);
    EXPECT_EQ(cfpPositionHistogram({0, 0, 0, 0, 0}, grayRegion(px, 4, 1), nullptr, nullptr), -2);
}

// A colour region counts as the gray region of its luminance, with the
// horizontal and vertical neighbours (columns beyond both ends included),
// for each sample count and order; red, green and blue sit where each
// order puts them (ARGB on three samples reaches the next pixel's first).
TEST(PositionHistogram, ColourCountsAsItsLuminance)
{
    struct Layout {
        int32_t channels, colorSeq, r, g, b;
    };
    const Layout layouts[] = {{3, 1, 0, 1, 2}, {3, 3, 2, 1, 0}, {3, 5, 1, 2, 3},
                              {4, 2, 0, 1, 2}, {4, 4, 2, 1, 0}, {4, 5, 1, 2, 3}};
    constexpr int32_t w = 23, rows = 17, hd = 2, full = w + 2 * hd;
    for (const Layout &l : layouts) {
        const int ch = l.channels;
        // One spare sample: the last pixel's order may reach past it.
        std::vector<uint8_t> colourPx(size_t(full) * rows * size_t(ch) + 1), gray(size_t(full) * rows);
        uint32_t seed = 12345;
        // The fixed seed gives each layout the same sample sequence. About one sample in four is
        // 240 and the others lie between 30 and 69, so content and background are mixed.
        for (uint8_t &v : colourPx) {
            seed = seed * 1103515245u + 12345u;
            v = uint8_t((seed >> 16) % 4 == 0 ? 240 : 30 + (seed >> 20) % 40);
        }
        for (size_t k = 0; k < gray.size(); ++k) {
            const uint8_t *p = &colourPx[size_t(ch) * k];
            // The weights 77, 150 and 29 add up to 256, so the shift divides by their sum and the
            // 128 rounds to nearest: three samples of 240 give 240 again.
            gray[k] = uint8_t((77 * p[l.r] + 150 * p[l.g] + 29 * p[l.b] + 128) >> 8);
        }
        for (int32_t vd : {0, 1, 3}) {
            const ContentRule rule{1, 50, 40, hd, vd};
            Region colour;
            // Both regions start hd pixels into their rows, and the stride spans the full 27
            // columns (23 + 2 * 2), so neighbours two columns beyond either end are still inside
            // the buffer.
            colour.data = colourPx.data() + ch * hd;
            colour.channels = ch;
            colour.colorSeq = l.colorSeq;
            colour.width = w;
            colour.rows = rows;
            colour.stride = int64_t(ch) * full;
            Region g = grayRegion(gray, w, rows);
            g.data = gray.data() + hd;
            g.stride = full;
            std::vector<int32_t> colsC(w, 0), rowsC(rows, 0), colsG(w, 0), rowsG(rows, 0);
            ASSERT_EQ(cfpPositionHistogram(rule, colour, colsC.data(), rowsC.data()), 1);
            ASSERT_EQ(cfpPositionHistogram(rule, g, colsG.data(), rowsG.data()), 1);
            EXPECT_EQ(colsC, colsG) << ch << "/" << l.colorSeq << " vd " << vd;
            EXPECT_EQ(rowsC, rowsG) << ch << "/" << l.colorSeq << " vd " << vd;
            // Guards against two empty profiles comparing equal. The middle row, 8 of 17, has
            // neighbours inside the region even at a vertical distance of 3.
            EXPECT_GT(rowsG[rows / 2], 0) << vd;
        }
    }
}

TEST(HolesHistogram, CountsRunsShorterThanTheLongest)
{
    // With limits 2 and 5, a run of 4 adds its 4 pixels, a run of 5 already reaches the upper
    // limit and adds nothing, and a run of 1 is too short.
    struct Case {
        int run;
        int32_t added;
    } cases[] = {{4, 4}, {5, 0}, {1, 0}};
    for (const Case &k : cases) {
        // Backing, then paper with a hole-coloured run.
        std::vector<uint8_t> px(40, 230);
        for (int x = 0; x < 5; ++x)
            px[size_t(x)] = 40;
        for (int x = 10; x < 10 + k.run; ++x)
            px[size_t(x)] = 40;
        HoleRule rule;
        rule.scanStart = 1;
        rule.scanEnd = 30;
        // The run's value of 40 lies within 16 of both bgLum 40 and holeLum 32, while the paper at
        // 230 is far from either.
        rule.bgLum = 40;
        rule.bgTolerance = 16;
        rule.holeLum = 32;
        rule.holeTolerance = 16;
        rule.localTolerance = 16;
        rule.shortestRun = 2;
        rule.longestRun = 5;
        std::vector<int32_t> profile(1, 0);
        ASSERT_EQ(cfpHolesHistogram(rule, grayRegion(px, 40, 1), profile.data()), 1);
        EXPECT_EQ(profile[0], k.added) << k.run;
    }
}

TEST(EdgeHistogram, FlatRowAddsNothingAndALineCounts)
{
    std::vector<uint8_t> px(size_t(30) * 3, 200);
    for (int x = 0; x < 30; ++x)
        px[size_t(2) * 30 + x] = 90; // a line in the last row
    std::vector<int32_t> profile(3, 0);
    const EdgeRule rule{40, 16, 0, 1, 1, 24, 24};
    ASSERT_EQ(cfpEdgeHistogram(rule, grayRegion(px, 30, 3), profile.data()), 1);
    EXPECT_EQ(profile[0], 0);
    // Rows 1 and 2 differ by 110 levels (200 against 90), and the count is entered at the upper
    // row of the pair, not at the line's own row.
    EXPECT_EQ(profile[1], 29); // up to the last paper column, excluded
    EXPECT_EQ(profile[2], 0);
}

TEST(GetPosition, EmptyAndSingleContent)
{
    Profile p(20, 8);
    Position pos;
    ASSERT_EQ(cfpGetPosition(p.data(), 20, 1, 0, 1, 0, &pos), 1);
    EXPECT_EQ(pos.found, 0);
    EXPECT_EQ(pos.start, 0);
    EXPECT_EQ(pos.stop, 20);
    // With one entry at 7, start is the index after it and stop the index before it, so start is
    // greater than stop here. Code using a found position can't assume that start comes first.
    p[7] = 5;
    ASSERT_EQ(cfpGetPosition(p.data(), 20, 1, 0, 1, 0, &pos), 1);
    EXPECT_EQ(pos.found, 1);
    EXPECT_EQ(pos.start, 8);
    EXPECT_EQ(pos.stop, 6);
    ASSERT_EQ(cfpGetPosition(p.data(), 20, 1, 0, 1, 1, &pos), 1);
    EXPECT_EQ(pos.found, 0);
    EXPECT_EQ(cfpGetPosition(p.data(), 0, 1, 0, 1, 0, &pos), -2);
}

TEST(SeekHolePos, SixRunsGiveTheBoundary)
{
    std::vector<int32_t> profile(200, 0);
    // The runs are 3 long and 30 apart. Position 147 lies in the blank between the last two, which
    // cover 130 to 132 and 160 to 162.
    for (int s : {10, 40, 70, 100, 130, 160})
        for (int i = s; i < s + 3; ++i)
            profile[size_t(i)] = 4;
    HolePosition pos;
    ASSERT_EQ(cfpSeekHolePos(profile.data(), 200, 5, 1, 2, 10, &pos), 1);
    EXPECT_EQ(pos.found, 1);
    EXPECT_EQ(pos.position, 147);
    EXPECT_EQ(pos.holeSize, 3);
    // A step far off the pitch stops the search.
    std::vector<int32_t> uneven(200, 0);
    // The last step is 80 where the earlier ones are 30.
    for (int s : {10, 40, 70, 100, 180})
        for (int i = s; i < s + 3; ++i)
            uneven[size_t(i)] = 4;
    HolePosition none;
    ASSERT_EQ(cfpSeekHolePos(uneven.data(), 200, 4, 1, 2, 10, &none), 1);
    EXPECT_EQ(none.found, 0);
}

TEST(GapFinders, BlankMiddleAndNearestCutLine)
{
    Profile low(41, 4);
    GapPosition gap;
    ASSERT_EQ(cfpGetEdgePosition_Blank(low.data(), 41, 4, 2, 5, &gap), 1);
    EXPECT_EQ(gap.found, 1);
    EXPECT_EQ(gap.position, 20);
    Profile high(41, 4);
    // A level of 10 throughout is above the limit of 5 passed to the call, so no blank is found.
    for (int i = 0; i < 41; ++i)
        high[i] = 10;
    ASSERT_EQ(cfpGetEdgePosition_Blank(high.data(), 41, 4, 2, 5, &gap), 1);
    EXPECT_EQ(gap.found, 0);

    Profile lines(41, 4);
    // Both lines are 3 away from the middle index 20, and the tie goes to the lower one.
    lines[17] = 50;
    lines[23] = 50;
    ASSERT_EQ(cfpGetEdgePosition_CutLine(lines.data(), 41, 4, 2, 40, &gap), 1);
    EXPECT_EQ(gap.found, 1);
    EXPECT_EQ(gap.position, 17);
    // gap still holds found = 1 from the call before, so the check below shows that a rejected
    // call clears it.
    EXPECT_EQ(cfpGetEdgePosition_CutLine(lines.data(), 41, -1, 2, 40, &gap), -2);
    EXPECT_EQ(gap.found, 0);
}

TEST(LineFilters, MinimumAndMaximumOfNeighbours)
{
    const std::vector<int32_t> src = {5, 1, 5, 5, 9, 5};
    std::vector<int32_t> dst(6, -1);
    // Dilate takes the minimum and erode the maximum. At distance 1 the 1 at index 1 spreads to
    // indices 0 to 2; at distance 2 the 9 at index 4 spreads to 2 to 5. At the ends only
    // neighbours inside the line count.
    ASSERT_EQ(cfpDilateLine(src.data(), dst.data(), 6, 1), 1);
    EXPECT_EQ(dst, (std::vector<int32_t>{1, 1, 1, 5, 5, 5}));
    ASSERT_EQ(cfpErodeLine(src.data(), dst.data(), 6, 2), 1);
    EXPECT_EQ(dst, (std::vector<int32_t>{5, 5, 9, 9, 9, 9}));
    // Distance 0 succeeds without writing the destination: the 7s stay and src is not copied.
    std::vector<int32_t> kept(6, 7);
    ASSERT_EQ(cfpErodeLine(src.data(), kept.data(), 6, 0), 1);
    EXPECT_EQ(kept, std::vector<int32_t>(6, 7));
    EXPECT_EQ(cfpDilateLine(nullptr, dst.data(), 6, 1), -2);
}

} // namespace
