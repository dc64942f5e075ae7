// Shears: the worked cases, placement of every source pixel against the
// shift rule, straightened lines, fill and records.
#include "analysis/qy/shear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "probed_test.h"

namespace {

constexpr QYOwnerTag kOwner = 0x7000;

class Shear : public qytest::ProbedTest<1, kOwner> {
protected:
    // The bitmap is zeroed before the owner is set, so whatever the setter does not write is zero.
    // Tests take a new one wherever an earlier result must not show through.
    QYBitmap bitmap()
    {
        QYBitmap b{};
        QYSetBitmapOwner(&b, kOwner, QY_ALLOC_TRACKED);
        return b;
    }
};

// The caller passes the number of shifts, because iDataNumber gives the block's capacity and can
// be larger. Nothing is checked here, so n must not exceed iBufSize / 4.
std::vector<int32_t> table(const QYBuffer &b, int n)
{
    const auto *v = reinterpret_cast<const int32_t *>(b.cpBuf);
    return std::vector<int32_t>(v, v + n);
}

TEST_F(Shear, WorkedCases)
{
    struct Case {
        int32_t angle, w, h;
        int32_t outWidth, outHeight;
        std::vector<int32_t> shifts;
    };
    // Angles are in thousandths of a degree. At 45000 the three rows move by 3, 2 and 1, so the
    // width grows from 5 to 5 + 3 = 8; at 135000 the three columns move down by 0, 1 and 2, and
    // the height grows from 4 to 7. The table has one entry per column in the first form and one
    // per row in the second: four for angle 0, three for 90000.
    const Case cases[] = {
        {0, 4, 3, 4, 3, {0, 0, 0, 0}},          {180000, 4, 3, 4, 3, {0, 0, 0, 0}},
        {-360000, 4, 3, 4, 3, {0, 0, 0, 0}},    {90000, 4, 3, 4, 3, {0, 0, 0}},
        {-90000, 4, 3, 4, 3, {0, 0, 0}},        {45000, 5, 3, 8, 3, {3, 2, 1}},
        {135000, 3, 4, 3, 7, {0, 1, 2}},
    };
    std::vector<uint8_t> pixels(100);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    // The two resolutions differ, so the check on sYResolution would notice if they were swapped.
    const QYImage source{pixels.data(), 10, 10, 300, 200, 8, 10, 0, 0};
    for (const Case &c : cases) {
        QYBitmap out = bitmap();
        QYBuffer shifts{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
        // QYRect holds left, right, top and bottom, all inclusive: a 4 x 3 case becomes {2, 5, 1,
        // 3}, away from the image's origin.
        const QYRect rect{2, 2 + c.w - 1, 1, 1 + c.h - 1};
        ASSERT_EQ(QYShearRegion(1, &source, &rect, c.angle, &out, &shifts, 128), 0);
        EXPECT_EQ(out.qy_s_Image.iWidth, c.outWidth) << c.angle;
        EXPECT_EQ(out.qy_s_Image.iHeight, c.outHeight) << c.angle;
        // Lines are packed without padding; the case of width 3 has 3 bytes per line.
        EXPECT_EQ(out.qy_s_Image.iBytesPerLine, c.outWidth);
        EXPECT_EQ(out.qy_s_Image.sYResolution, 200);
        EXPECT_EQ(table(shifts, int(c.shifts.size())), c.shifts) << c.angle;
        EXPECT_EQ(shifts.iDataNumber, shifts.iBufSize / 4);
    }
}

TEST_F(Shear, EveryPixelLandsWhereItsShiftSaysAndTheRestIsFill)
{
    std::mt19937 random(4);
    const int w = 23, h = 17;
    std::vector<uint8_t> pixels(size_t(w * h));
    for (uint8_t &p : pixels)
        p = uint8_t(random() % 100); // never the fill 200
    const QYImage source{pixels.data(), w, h, 300, 300, 8, w, 0, 0};
    const QYRect rect{1, 21, 2, 15};
    const int rw = 21, rh = 14;
    // The angles sit on both sides of 45000 and 135000, where the shear changes direction, and of
    // the half turn, where -1 stands next to 179999.
    for (const int32_t angle : {3000, 44999, 45000, 70000, 110000, 134999, 135000, 170000, 179999, -1}) {
        QYBitmap out = bitmap();
        QYBuffer shifts{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
        ASSERT_EQ(QYShearRegion(1, &source, &rect, angle, &out, &shifts, 200), 0);
        const QYImage &img = out.qy_s_Image;
        // The remainder keeps the sign in C++, so 180000 is added and the remainder taken again:
        // -1 becomes 179999. When true, whole columns move vertically; otherwise rows move
        // sideways.
        const bool horizontal = (angle % 180000 + 180000) % 180000 < 45000 ||
                                (angle % 180000 + 180000) % 180000 >= 135000;
        std::vector<int> hits(size_t(img.iWidth * img.iHeight), 0);
        const std::vector<int32_t> s = table(shifts, horizontal ? rw : rh);
        for (int k = 0; k < rh; ++k)
            for (int j = 0; j < rw; ++j) {
                const int x = horizontal ? j : j + s[size_t(k)];
                const int y = horizontal ? k + s[size_t(j)] : k;
                // This has to be fatal, because the lines below index the output and hits with x
                // and y.
                ASSERT_TRUE(x >= 0 && y >= 0 && x < img.iWidth && y < img.iHeight) << angle;
                // The rectangle starts at column 1 and row 2, so those offsets are added back to
                // find the source pixel.
                EXPECT_EQ(img.cpData[y * img.iWidth + x], pixels[size_t((2 + k) * w + 1 + j)]);
                ++hits[size_t(y * img.iWidth + x)];
            }
        // Cells no source pixel landed on must hold the fill. Source values stay below 100, so 200
        // cannot be a misplaced pixel.
        for (size_t i = 0; i < hits.size(); ++i)
            if (hits[i] == 0)
                EXPECT_EQ(img.cpData[i], 200) << angle;
        // The shift of index i is the rounded i * tan (or i / tan) from its start.
        const double t = std::tan(((angle % 180000 + 180000) % 180000) / 1000.0 * M_PI / 180.0);
        // Between 45000 and 135000 the tangent is at least 1 in size, so the division is never by
        // a value near zero.
        const double per = horizontal ? t : 1 / t;
        // Shifts fall as the index rises when the tangent is positive, hence the plus sign: for 3,
        // 2, 1 at 45 degrees, (2 - 3) + 1 = 0. Two rounded shifts can each be half a pixel off,
        // which gives the limit of 1.
        for (size_t i = 1; i < s.size(); ++i)
            EXPECT_LE(std::abs((s[i] - s[0]) + per * double(i)), 1.0 + 1e-9) << angle << " at " << i;
    }
}

TEST_F(Shear, AnglesOneApartAcrossTheHalfTurnAgree)
{
    std::vector<uint8_t> pixels(64, 9);
    const QYImage source{pixels.data(), 8, 8, 300, 300, 8, 8, 0, 0};
    const QYRect rect{0, 7, 0, 7};
    QYBitmap a = bitmap(), b = bitmap();
    QYBuffer sa{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED}, sb{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    // The two angles are exactly 180000 apart, so they describe the same shear and must give equal
    // tables.
    ASSERT_EQ(QYShearRegion(1, &source, &rect, 179999, &a, &sa, 0), 0);
    ASSERT_EQ(QYShearRegion(1, &source, &rect, -1, &b, &sb, 0), 0);
    EXPECT_EQ(table(sa, 8), table(sb, 8));
    EXPECT_EQ(a.qy_s_Image.iHeight, b.qy_s_Image.iHeight);
}

TEST_F(Shear, RecordsRefusalsAndNoShiftRecord)
{
    std::vector<uint8_t> pixels(64, 9);
    QYImage source{pixels.data(), 8, 8, 300, 300, 8, 8, 0, 0};
    const QYRect rect{0, 7, 0, 7};
    QYBitmap out = bitmap();
    QYBuffer big{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    // The block is larger than needed and filled with a pattern, so the checks can tell reuse from
    // replacement and show which bytes were written.
    big.cpBuf = static_cast<uint8_t *>(QY_ALLOC(1, nullptr, 400, 0, kOwner));
    big.iBufSize = 400;
    std::memset(big.cpBuf, 0x33, 400);
    uint8_t *kept = big.cpBuf;
    ASSERT_EQ(QYShearRegion(1, &source, &rect, 10000, &out, &big, 0), 0);
    EXPECT_EQ(big.cpBuf, kept);
    // The count follows the block, 400 / 4 = 100, although the shear uses only 8 shifts, one per
    // column. Those take 32 bytes, so byte 40 lies beyond them.
    EXPECT_EQ(big.iDataNumber, 100);
    EXPECT_EQ(big.cpBuf[40], 0x33) << "only the first 4 x n bytes are cleared";
    ASSERT_EQ(QYShearRegion(1, &source, &rect, 10000, &out, nullptr, 0), 0);

    EXPECT_EQ(QYShearRegion(1, &source, &rect, 0, nullptr, nullptr, 0), QY_PARAERROR);
    source.ucBitsPerPixel = 24;
    EXPECT_EQ(QYShearRegion(1, &source, &rect, 0, &out, nullptr, 0), QY_NOTINITIALISED);
    // The depth is put back so that the next refusal can only come from the rectangle, whose right
    // edge 8 is one past the last column.
    source.ucBitsPerPixel = 8;
    const QYRect outside{0, 8, 0, 7};
    EXPECT_EQ(QYShearRegion(1, &source, &outside, 0, &out, nullptr, 0), QY_PARAERROR);
    QYBitmap odd{};
    QYSetBitmapOwner(&odd, kOwner, 3);
    EXPECT_EQ(QYShearRegion(1, &source, &rect, 0, &odd, nullptr, 0), QY_PARAERROR);
}

TEST_F(Shear, BufferVariantModes)
{
    std::vector<uint8_t> pixels(12, 1);
    uint8_t *out = nullptr;
    int32_t outSize = 0, width = 0, height = 0;
    int32_t shifts[3];
    int32_t shiftSize = sizeof shifts;
    // Each braced argument is a pointer, a size in bytes and a mode. The output starts without a
    // block in mode 1, while the shifts go into the caller's own array in mode 2.
    ASSERT_EQ(QYShearBuffer(1, pixels.data(), 4, 3, 45000, {&out, &outSize, 1}, &width, &height,
                            {shifts, &shiftSize, 2}, 7, kOwner),
              0);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(outSize, 21);
    EXPECT_EQ((std::vector<int32_t>(shifts, shifts + 3)), (std::vector<int32_t>{3, 2, 1}));
    // Row 0 moves by 3, so its first three bytes are fill and the source begins at out[3].
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[3], 1);
    // Three shifts need 12 bytes. With 8 the call has to fail, since the array belongs to the
    // caller and cannot grow.
    shiftSize = 8;
    EXPECT_EQ(QYShearBuffer(1, pixels.data(), 4, 3, 45000, {&out, &outSize, 1}, &width, &height,
                            {shifts, &shiftSize, 2}, 7, kOwner),
              QY_LOWMEMORY);
    EXPECT_EQ(QYShearBuffer(1, pixels.data(), 4, 3, 45000, {&out, &outSize, 3}, &width, &height,
                            {nullptr, &shiftSize, 8}, 7, kOwner),
              QY_PARAERROR);
    EXPECT_EQ(probe.live(), 1) << "only the caller's mode-1 block stays";
}

} // namespace
