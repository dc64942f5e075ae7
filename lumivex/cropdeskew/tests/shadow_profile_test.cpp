// The shadow walks across a left/right and a top/bottom edge: luminance
// profiles as tables, each with the band width it must give.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "cropdeskew/engine/shadow_profile.h"

namespace {

// A walk covers ten positions, 2 outside the edge and 8 from the edge inward, so a profile table
// needs exactly kOutside + kInside = 10 values; across() indexes it without a bounds check. kRows
// is both how many lines a walk averages and how many the tests list.
constexpr int32_t kOutside = 2, kInside = 8, kRows = 6;

// A profile at positions -2 .. 7 (index k + 2), laid out across a left edge
// at column kEdge (step +1), a right edge (step -1), a top edge (rows, step
// +1) or a bottom edge (step -1).
constexpr int32_t kEdge = 10, kLen = 24;
using Values = std::vector<int32_t>;

std::vector<uint8_t> across(const Values &v, int32_t step, bool rows)
{
    std::vector<uint8_t> img(size_t(kLen * kLen), 255);
    const int32_t edge = step > 0 ? kEdge : kLen - 1 - kEdge;
    for (int32_t k = -kOutside; k < kInside; ++k) {
        const int32_t at = edge + k * step;
        for (int32_t j = 0; j < kLen; ++j) {
            if (rows)
                img[size_t(at * kLen + j)] = uint8_t(v[size_t(k + kOutside)]);
            else
                img[size_t(j * kLen + at)] = uint8_t(v[size_t(k + kOutside)]);
        }
    }
    return img;
}

// Fields are filled by position, so their order must follow the struct. Only minRun varies between
// cases.
ShadowWalkLR lrWalk(int32_t minRun) { return ShadowWalkLR{4, kRows, kInside, kOutside, minRun, 4, 18, 16, 40}; }

// The width is zero or negative: its size counts positions inward from the edge, so -8 is a band
// that reaches the inner end (kInside).
struct LRCase {
    const char *what;
    Values v;
    int32_t mode, minRun, width;
};

// Several rows come in pairs that differ only in brightness or mode. The profile 120 ... 50, 60
// has its low at position 4 and gives -4; the same steps raised by 100 give 0 in mode 0 but -4 in
// mode 1. So the level decides as well as the differences, and a changed threshold can move one of
// a pair without the other.
const LRCase kLRCases[] = {
    {"strong fall then a flat step ends at that step", {200, 200, 100, 100, 100, 100, 100, 100, 100, 100}, 0, 4, -1},
    {"dark band open to the inner end", {100, 96, 92, 88, 84, 80, 60, 40, 20, 0}, 0, 4, -8},
    {"dark band open to the inner end, corner mode", {100, 96, 92, 88, 84, 80, 60, 40, 20, 0}, 1, 4, -8},
    {"bright band open to the inner end is paper", {250, 246, 242, 238, 234, 230, 210, 190, 170, 150}, 0, 4, 0},
    {"bright band reaching the inner end, corner mode", {250, 246, 242, 238, 234, 230, 210, 190, 170, 150}, 1, 4, -8},
    {"rise right after the edge fall", {200, 200, 150, 100, 150, 150, 150, 150, 150, 150}, 0, 4, -2},
    {"rise right after the edge fall, corner mode", {200, 200, 150, 100, 150, 150, 150, 150, 150, 150}, 1, 4, 0},
    {"dark band ended by a small rise", {120, 110, 100, 90, 80, 70, 50, 60, 60, 60}, 0, 4, -4},
    {"bright band ended by a small rise", {220, 210, 200, 190, 180, 170, 150, 160, 160, 160}, 0, 4, 0},
    {"bright band ended by a small rise, corner mode", {220, 210, 200, 190, 180, 170, 150, 160, 160, 160}, 1, 4, -4},
    {"plain fall, look-ahead stops at the next fall", {200, 200, 180, 180, 150, 150, 150, 150, 150, 150}, 0, 4, -2},
    {"plain fall, look-ahead stops before the next rise", {200, 200, 180, 180, 200, 200, 200, 200, 200, 200}, 0, 4, -1},
    {"plain fall, corner mode", {200, 200, 180, 180, 150, 150, 150, 150, 150, 150}, 1, 4, 0},
    {"slow rise after a short band", {100, 100, 100, 100, 100, 100, 80, 90, 100, 110}, 0, 2, -4},
};

TEST(ShadowLR, ProfilesGiveTheirWidthAcrossLeftAndRightEdges)
{
    // offsets is indexed by the row number itself, not by the place in rowList, hence kLen entries
    // and not kRows.
    std::vector<int32_t> rowList(kRows), offsets(kLen, 0);
    std::iota(rowList.begin(), rowList.end(), 5);
    for (const LRCase &c : kLRCases) {
        for (int32_t step : {1, -1}) {
            SCOPED_TRACE(std::string(c.what) + (step > 0 ? " (left)" : " (right)"));
            const std::vector<uint8_t> img = across(c.v, step, false);
            // 99 is no case's width, so a call that returns 1 without writing its result still
            // fails.
            int32_t shadow = 99;
            const int32_t edge = step > 0 ? kEdge : kLen - 1 - kEdge;
            EXPECT_EQ(cdcDetectShadowLR(step, c.mode, &shadow, {img.data(), kLen, kLen, kLen}, kRows, edge,
                                        rowList.data(), offsets.data(), lrWalk(c.minRun)),
                      1);
            EXPECT_EQ(shadow, c.width);
        }
    }
}

TEST(ShadowLR, SkewOffsetsFollowTheEdge)
{
    // Each listed row has the edge one column further right; the offsets
    // bring it back, so the dark band is found as on a straight edge.
    std::vector<uint8_t> img(size_t(kLen * kLen), 200);
    std::vector<int32_t> rowList(kRows), offsets(kLen, 0);
    // Row 6 (i = 2) has its band at columns 12 to 14 and offset -2, which makes column 12 count as
    // column 10. Without the offsets the six rows would average to about 177, 153 and 130 at
    // columns 10 to 12, a slope in place of the single fall from 200 to 60.
    for (int32_t i = 0; i < kRows; ++i) {
        const int32_t y = 4 + i;
        rowList[size_t(i)] = y;
        offsets[size_t(y)] = -i;
        for (int32_t x = kEdge + i; x < kEdge + i + 3; ++x)
            img[size_t(y * kLen + x)] = 60; // dark band of 3, then paper (200)
    }
    int32_t shadow = 0;
    ASSERT_EQ(cdcDetectShadowLR(1, 0, &shadow, {img.data(), kLen, kLen, kLen}, kRows, kEdge, rowList.data(),
                                offsets.data(), lrWalk(4)),
              1);
    // Strong fall at 0, flat at 1: the walk ends there.
    EXPECT_EQ(shadow, -1);
}

TEST(ShadowLR, NoShadowAndRefusals)
{
    // A flat, valid profile, so each refusal below comes from the one argument changed. Null
    // pixels or a null result give -2; too few usable rows, or no row list, give 105.
    const std::vector<uint8_t> img = across(Values(10, 100), 1, false);
    std::vector<int32_t> rowList(kRows), offsets(kLen, 0);
    std::iota(rowList.begin(), rowList.end(), 0);
    int32_t shadow = 7;
    // Fewer listed rows than averaged ones.
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &shadow, {img.data(), kLen, kLen, kLen}, kRows - 1, kEdge, rowList.data(),
                                offsets.data(), lrWalk(4)),
              105);
    EXPECT_EQ(shadow, 0);
    // The first sampled position lies inside the edge: the outside is off the image.
    shadow = 7;
    // With the edge at column -1, positions -2 to 0 fall on columns -3 to -1, and column 0 is
    // already position 1.
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &shadow, {img.data(), kLen, kLen, kLen}, kRows, -1, rowList.data(),
                                offsets.data(), lrWalk(4)),
              105);
    EXPECT_EQ(shadow, 0);
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &shadow, {img.data(), kLen, kLen, kLen}, kRows, kEdge, nullptr, offsets.data(),
                                lrWalk(4)),
              105);
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &shadow, {nullptr, kLen, kLen, kLen}, kRows, kEdge, rowList.data(),
                                offsets.data(), lrWalk(4)),
              -2);
    EXPECT_EQ(cdcDetectShadowLR(1, 0, nullptr, {img.data(), kLen, kLen, kLen}, kRows, kEdge, rowList.data(),
                                offsets.data(), lrWalk(4)),
              -2);
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &shadow, {img.data(), kLen, kLen, kLen - 1}, kRows, kEdge, rowList.data(),
                                offsets.data(), lrWalk(4)),
              -2);
    // Listed rows outside the image are not sampled (no read past the plane).
    std::vector<int32_t> wild = {-50, 1000, -1, kLen, 100000, -100000};
    shadow = 7;
    // Six rows are listed, so the count check passes and 105 must come from finding none of them
    // inside 0 to 23. The row has to be tested before it indexes offsets too, which holds only 24
    // entries.
    EXPECT_EQ(cdcDetectShadowLR(1, 0, &shadow, {img.data(), kLen, kLen, kLen}, kRows, kEdge, wild.data(),
                                offsets.data(), lrWalk(4)),
              105);
    EXPECT_EQ(shadow, 0);
}

// The first two values stand in the opposite order to lrWalk: kRows, then 4. Swapping them would
// still compile.
ShadowWalkTB tbWalk() { return ShadowWalkTB{kRows, 4, kInside, kOutside, 4, 4, 6, 10, 18, 16, 40, 3}; }

// No mode or minRun here: cdcDetectShadowTB takes no mode, and every case shares the one tbWalk().
struct TBCase {
    const char *what;
    Values v;
    int32_t width;
};

// The first and last cases hold the same two falls of 50, one position apart. Ending at position
// 0, they are followed by a flat step at 1 and give -1; ending at position 1, the flat step is at
// 2 and gives -2. In the slow rise, 50 at position 0 climbs by 5 a step to 70 at position 4, hence
// -4.
const TBCase kTBCases[] = {
    {"a fall at the first position is not tested against a step before it",
     {200, 150, 100, 100, 100, 100, 100, 100, 100, 100},
     -1},
    {"a fall right after a rise ends the walk there", {100, 100, 110, 60, 60, 60, 60, 60, 60, 60}, -1},
    {"a flat profile has no shadow", Values(10, 100), 0},
    {"a slow rise of four steps", {50, 50, 50, 55, 60, 65, 70, 70, 70, 70}, -4},
    {"a rise after a long flat run", {100, 100, 100, 100, 100, 100, 105, 105, 105, 105}, -4},
    {"two strong falls, then flat", {200, 200, 150, 100, 100, 100, 100, 100, 100, 100}, -2},
};

TEST(ShadowTB, ProfilesGiveTheirWidthAcrossTopAndBottomEdges)
{
    std::vector<int32_t> colList(kRows), offsets(kLen, 0);
    std::iota(colList.begin(), colList.end(), 3);
    for (const TBCase &c : kTBCases) {
        for (int32_t step : {1, -1}) {
            SCOPED_TRACE(std::string(c.what) + (step > 0 ? " (top)" : " (bottom)"));
            // With rows set, the profile runs down the image: edge is a row number, and colList
            // picks columns 3 to 8 to average.
            const std::vector<uint8_t> img = across(c.v, step, true);
            int32_t shadow = 99;
            const int32_t edge = step > 0 ? kEdge : kLen - 1 - kEdge;
            EXPECT_EQ(cdcDetectShadowTB(step, &shadow, {img.data(), kLen, kLen, kLen}, kRows, edge, colList.data(),
                                        offsets.data(), tbWalk()),
                      1);
            EXPECT_EQ(shadow, c.width);
        }
    }
}

TEST(ShadowTB, NoShadowAndRefusals)
{
    const std::vector<uint8_t> img = across(Values(10, 100), 1, true);
    std::vector<int32_t> colList(kRows), offsets(kLen, 0);
    std::iota(colList.begin(), colList.end(), 0);
    int32_t shadow = 5;
    EXPECT_EQ(cdcDetectShadowTB(1, &shadow, {img.data(), kLen, kLen, kLen}, kRows - 1, kEdge, colList.data(),
                                offsets.data(), tbWalk()),
              105);
    EXPECT_EQ(shadow, 0);
    // The bottom-edge counterpart of the column -1 case: walking upward from row 24, positions -2
    // to 0 are rows 26 to 24, below the last row, 23.
    EXPECT_EQ(cdcDetectShadowTB(-1, &shadow, {img.data(), kLen, kLen, kLen}, kRows, kLen, colList.data(),
                                offsets.data(), tbWalk()),
              105);
    EXPECT_EQ(cdcDetectShadowTB(1, &shadow, {img.data(), 0, kLen, kLen}, kRows, kEdge, colList.data(), offsets.data(),
                                tbWalk()),
              -2);
}

} // namespace
