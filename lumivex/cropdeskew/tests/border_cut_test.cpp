// Dark bands inside a document's edges on synthetic 300-dpi pages.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cropdeskew/detection/border_cut.h"

namespace {

// At 300 dpi the page is 4 x 3 inches, so the inch limits quoted in the tests turn into rows by a
// factor of 300.
constexpr int32_t kW = 1200, kH = 900, kRes = 300;
// Edge points: top, left, right, bottom of a 1000 x 700 document.
constexpr int32_t kX[4] = {600, 100, 1100, 600};
// Index i of kX and kY is one point on side i, and the results use the same order. The top point
// is (600, 100) and the bottom one (600, 800), so depth 0 is row 100 at the top and row 800 at the
// bottom.
constexpr int32_t kY[4] = {100, 450, 450, 800};

// The level is 200 outside the document too, so the edges exist only as the points passed in and
// the dark rows are the only contrast.
std::vector<uint8_t> lightPage() { return std::vector<uint8_t>(size_t(kW * kH), 200); }

// Rows are dark across the full width, beyond the left and right edges. It handles one byte per
// pixel only; the colour test fills its own rows.
void darkRows(std::vector<uint8_t> *img, int32_t y0, int32_t y1) // [y0, y1)
{
    std::fill(img->begin() + y0 * kW, img->begin() + y1 * kW, uint8_t(30));
}

// Sizes start at -1, so a side that is not written shows up in the comparison. The flag 0 goes
// with a null side selection and means all four sides are examined.
std::array<int32_t, 4> cut(const std::vector<uint8_t> &img, int channels = 1)
{
    std::array<int32_t, 4> size = {-1, -1, -1, -1};
    EXPECT_EQ(cdcCutDarkBorder({img.data(), kW, kH, kW * channels, 8 * channels, 0, kRes, kRes}, 8, 0, 0.0, kX, kY,
                               nullptr, size.data(), 12),
              1);
    return size;
}

TEST(BorderCut, ABandOfNineteenRowsPastTheStartCutsTwentySeven)
{
    // Rows 100-129 dark: depth rows 11 to 29 of the top band are dark.
    std::vector<uint8_t> img = lightPage();
    darkRows(&img, 100, 130);
    EXPECT_EQ(cut(img), (std::array<int32_t, 4>{27, 0, 0, 0})) << "19 + 11 - 1 - 2";
}

TEST(BorderCut, NoBandNoCutAndDeepBandsStopAtTheLargestCut)
{
    EXPECT_EQ(cut(lightPage()), (std::array<int32_t, 4>{0, 0, 0, 0}));
    std::vector<uint8_t> img = lightPage();
    darkRows(&img, 100, 160);
    // Sixty dark rows are more than the limit of 0.16 * 300 = 48, so the cut stops there.
    EXPECT_EQ(cut(img)[0], 48) << "0.16 inch";
    // So deep that fewer than 0.08 inch of band rows show the document: no cut.
    std::vector<uint8_t> deep = lightPage();
    // 110 rows are dark here. The limit of 0.08 inch is 24 rows, and falling below it gives 0, not
    // the largest cut of 48.
    darkRows(&deep, 100, 210);
    EXPECT_EQ(cut(deep)[0], 0);
}

TEST(BorderCut, BottomAndColourImages)
{
    std::vector<uint8_t> img = lightPage();
    // The end is exclusive, so 801 is needed to include row 800, the depth 0 row of the bottom
    // side.
    darkRows(&img, 771, 801); // rows 800 up to 771: depth rows 0 to 29 going up
    EXPECT_EQ(cut(img), (std::array<int32_t, 4>{0, 0, 0, 27}));
    std::vector<uint8_t> rgb(size_t(kW * kH * 3), 200);
    std::fill(rgb.begin() + 100 * kW * 3, rgb.begin() + 130 * kW * 3, uint8_t(30));
    EXPECT_EQ(cut(rgb, 3), (std::array<int32_t, 4>{27, 0, 0, 0}));
}

TEST(BorderCut, SelectedSidesAndRefusals)
{
    std::vector<uint8_t> img = lightPage();
    darkRows(&img, 100, 130);
    // The flag 1 in the call makes this array count. Its 0 for the top drops the one side that has
    // a dark band, and that side reports 0, not the initial -1.
    const int32_t only[4] = {0, 1, 1, 1};
    std::array<int32_t, 4> size = {-1, -1, -1, -1};
    ASSERT_EQ(cdcCutDarkBorder({img.data(), kW, kH, kW, 8, 0, kRes, kRes}, 8, 1, 0.0, kX, kY, only, size.data(), 12),
              1);
    EXPECT_EQ(size, (std::array<int32_t, 4>{0, 0, 0, 0})) << "the top is not asked for";
    // The left and right points are only 200 columns apart. The call returns 2, neither success
    // nor a negative error, and leaves the sizes alone.
    const int32_t narrowX[4] = {200, 100, 300, 200};
    size = {-1, -1, -1, -1};
    EXPECT_EQ(
        cdcCutDarkBorder({img.data(), kW, kH, kW, 8, 0, kRes, kRes}, 8, 0, 0.0, narrowX, kY, nullptr, size.data(), 12),
        2);
    EXPECT_EQ(size[0], -1) << "untouched";
    EXPECT_EQ(
        cdcCutDarkBorder({img.data(), kW, kH, kW, 16, 0, kRes, kRes}, 16, 0, 0.0, kX, kY, nullptr, size.data(), 12),
        -4);
    // With the flag at 1 the side selection is required, so null gives -2; with 0 the same null is
    // accepted.
    EXPECT_EQ(cdcCutDarkBorder({img.data(), kW, kH, kW, 8, 0, kRes, kRes}, 8, 1, 0.0, kX, kY, nullptr, size.data(), 12),
              -2);
}

TEST(BorderCut, OneSideStretchTooShortIsNoCut)
{
    std::vector<uint8_t> img = lightPage();
    int32_t c = -1;
    EXPECT_EQ(cdcCutBorderIndep(0, &c, {img.data(), 600, 100, 500, 0.0, 500, 11, 1, 1, kW, kW, 120, kH, 12},
                                {0, 2, 210, 540, 48, 24}),
              1);
    EXPECT_EQ(c, 0);
    // Sides are numbered 0 to 3, so 4 is refused.
    EXPECT_EQ(cdcCutBorderIndep(4, &c, {img.data(), 600, 100, 190, 0.0, 1010, 11, 1, 1, kW, kW, 120, kH, 12},
                                {0, 2, 210, 540, 48, 24}),
              -2);
}

TEST(BorderCut, DataLineVotes)
{
    // Four bytes carry the 0x80 bit, yet the expected votes total 2, as many as there are rows,
    // and all fall in entry 0.
    const uint8_t img[2][4] = {{0x80, 0x00, 0x81, 0x01}, {0x80, 0x80, 0x00, 0x01}};
    int32_t votes[3] = {0, 0, 0};
    ASSERT_EQ(cdcGetDataLine(votes, 3, &img[0][0], 0, 4, 2, 1, 4, 0x80), 1);
    EXPECT_EQ(votes[0], 2);
    EXPECT_EQ(votes[1], 0);
    EXPECT_EQ(votes[2], 0);
    EXPECT_EQ(cdcGetDataLine(nullptr, 3, &img[0][0], 0, 4, 2, 1, 4, 0x80), -2);
}

} // namespace
