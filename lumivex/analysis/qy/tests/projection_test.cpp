// Angular projections: worked shear offsets and bin counts, and the
// counting rule checked against a plain per-pixel binning.
#include "analysis/qy/projection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "probed_test.h"

namespace {

// The output buffers carry this tag and the fixture frees by it at the end, so a buffer given
// another tag would still be live when the probe is checked.
constexpr QYOwnerTag kOwner = 0x5000;

// The struct has no destructor: its blocks outlive it and are released by the fixture's TearDown.
// Null pointers with capacity 0 make the first projection allocate.
struct Outputs {
    QYBuffer horProfile{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    QYBuffer horOffsets{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    QYBuffer verProfile{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
    QYBuffer verOffsets{nullptr, 0, 0, kOwner, QY_ALLOC_TRACKED};
};

// Copies the iDataNumber values in use, not the whole capacity, which may be larger when a block
// is reused.
std::vector<int32_t> values(const QYBuffer &b)
{
    const auto *v = reinterpret_cast<const int32_t *>(b.cpBuf);
    return std::vector<int32_t>(v, v + b.iDataNumber);
}

// Pool 1 and kOwner are what TearDown passes to QYFreeOwned.
class Projection : public qytest::ProbedTest<1, kOwner> {};

TEST_F(Projection, AngleZeroGivesColumnAndRowSums)
{
    const int w = 7, h = 4;
    std::vector<uint8_t> map(size_t(w * h), 0);
    std::mt19937 random(5);
    // A pixel of 2 has a bit set, but not the one that is counted, so a test for any nonzero pixel
    // would give wrong sums.
    for (uint8_t &p : map)
        p = static_cast<uint8_t>(random() % 4); // bit 0x1 or 0x2 set, or none
    QYImage image{map.data(), w, h, 0, 0, 8, w, 0, 0};
    // The rectangle leaves out a border of one pixel, so a sum that strays outside it shows up as
    // a difference.
    const QYRect rect{1, 5, 1, 3};
    // Whole quarter turns need no shear. The horizontal profile holds column sums at each of these
    // angles, even at 90 degrees.
    for (const int32_t angle : {0, 90000, 180000, -180000, 360000}) {
        Outputs o;
        // The mask 0x101 must act like 0x1 here, as a byte has no bit 0x100.
        ASSERT_EQ(QYProjectAlongAngle(1, &image, &rect, angle, 0x101, 1, &o.horProfile, &o.horOffsets, &o.verProfile,
                                      &o.verOffsets, 3),
                  0);
        std::vector<int32_t> columns(5, 0), rows(3, 0);
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 5; ++x)
                if (map[size_t(y * w + x)] & 1)
                    ++columns[size_t(x - 1)], ++rows[size_t(y - 1)];
        EXPECT_EQ(values(o.horProfile), columns) << angle;
        EXPECT_EQ(values(o.verProfile), rows) << angle;
        // There is one horizontal offset per row (3) and one vertical offset per column (5).
        EXPECT_EQ(values(o.horOffsets), std::vector<int32_t>(3, 0));
        EXPECT_EQ(values(o.verOffsets), std::vector<int32_t>(5, 0));
    }
}

TEST_F(Projection, WorkedOffsetsOfTheShear)
{
    struct Case {
        int32_t angle, w, h;
        std::vector<int32_t> rowOffsets, columnOffsets;
        int32_t horBins, verBins;
    };
    // At 60 degrees the offsets follow the cotangent 0.577, rounded: row 0 of 5 gets 5 * 0.577 =
    // 2.89, so 3, and column 5 gets 3 as well. The horizontal profile then needs 6 + 3 = 9 bins
    // and the vertical one 5 + 3 = 8.
    const Case cases[] = {
        {60000, 6, 5, {3, 2, 2, 1, 1}, {0, 1, 1, 2, 2, 3}, 9, 8},
        {45000, 4, 3, {3, 2, 1}, {0, 1, 2, 3}, 7, 7},
        {135000, 4, 3, {3, 2, 1}, {0, 1, 2, 3}, 7, 7},
    };
    for (const Case &c : cases) {
        // With each pixel set, the profiles depend on the offsets alone.
        std::vector<uint8_t> map(size_t(c.w * c.h), 1);
        QYImage image{map.data(), c.w, c.h, 0, 0, 8, c.w, 0, 0};
        const QYRect rect{0, c.w - 1, 0, c.h - 1};
        Outputs o;
        ASSERT_EQ(QYProjectAlongAngle(1, &image, &rect, c.angle, 1, 1, &o.horProfile, &o.horOffsets, &o.verProfile,
                                      &o.verOffsets, 3),
                  0);
        EXPECT_EQ(values(o.horOffsets), c.rowOffsets) << c.angle;
        EXPECT_EQ(values(o.verOffsets), c.columnOffsets) << c.angle;
        EXPECT_EQ(o.horProfile.iDataNumber, c.horBins);
        EXPECT_EQ(o.verProfile.iDataNumber, c.verBins);
        // Every pixel lands in the bin its offset names.
        std::vector<int32_t> hor(size_t(c.horBins), 0), ver(size_t(c.verBins), 0);
        // At 60 degrees the pixel in row 0, column 5 goes to horizontal bin 3 + 5 = 8, the last of
        // 9. At 45 degrees the highest vertical bin used is 2 + 3 = 5, so bin 6 of the 7 stays 0.
        for (int k = 0; k < c.h; ++k)
            for (int j = 0; j < c.w; ++j)
                ++hor[size_t(c.rowOffsets[size_t(k)] + j)], ++ver[size_t(k + c.columnOffsets[size_t(j)])];
        EXPECT_EQ(values(o.horProfile), hor);
        EXPECT_EQ(values(o.verProfile), ver);
    }
}

TEST_F(Projection, EveryCountedPixelLandsInTheBinOfItsOffset)
{
    // A wide region, so that steep angles give more runs of one column
    // offset than a batch of them holds, and a small one.
    struct Case {
        int w, h;
        QYRect rect;
    };
    const Case regions[] = {{700, 40, {0, 699, 0, 39}}, {37, 23, {2, 33, 1, 21}}};
    std::mt19937 random(17);
    for (const Case &c : regions) {
        std::vector<uint8_t> map(size_t(c.w * c.h));
        // Bit 0x20 is the one under test. Bit 0x1 is set in many pixels without it and must not
        // influence the counts.
        for (uint8_t &p : map)
            p = uint8_t(random() % 4 == 0 ? 0x21 : random() % 2);
        QYImage image{map.data(), c.w, c.h, 0, 0, 8, c.w, 0, 0};
        const int rw = c.rect.iRight - c.rect.iLeft + 1, rh = c.rect.iBottom - c.rect.iTop + 1;
        // The angles sit on and right beside 45, 90 and 180 degrees, where a change of method or
        // rounding would show, and include a negative one.
        for (const int32_t angle : {0, 700, 1234, 30000, 44999, 45000, 60000, 89999, 90000, 91000, 120000, 135000,
                                    150000, 179999, -20000}) {
            for (const int32_t type : {1, 2}) {
                Outputs o;
                ASSERT_EQ(QYProjectAlongAngle(1, &image, &c.rect, angle, 0x20, type, &o.horProfile, &o.horOffsets,
                                              &o.verProfile, &o.verOffsets, 3),
                          0);
                // The offsets are taken from the call itself, so this checks that profiles and
                // offsets agree with each other; the offsets' own values are pinned by
                // WorkedOffsetsOfTheShear.
                const std::vector<int32_t> rowOffsets = values(o.horOffsets), columnOffsets = values(o.verOffsets);
                std::vector<int32_t> hor(size_t(o.horProfile.iDataNumber), 0), ver(size_t(o.verProfile.iDataNumber), 0);
                for (int k = 0; k < rh; ++k)
                    for (int j = 0; j < rw; ++j) {
                        const bool bit = map[size_t((c.rect.iTop + k) * c.w + c.rect.iLeft + j)] & 0x20;
                        // Type 1 counts pixels that have the bit, type 2 those that lack it.
                        if (bit != (type == 1))
                            continue;
                        // The vectors have the reported number of bins, and at() throws past the
                        // end. An offset that does not fit its profile therefore fails the test
                        // instead of writing out of bounds.
                        ++hor.at(size_t(rowOffsets[size_t(k)] + j));
                        ++ver.at(size_t(k + columnOffsets[size_t(j)]));
                    }
                EXPECT_EQ(values(o.horProfile), hor) << c.w << " at " << angle << " type " << type;
                EXPECT_EQ(values(o.verProfile), ver) << c.w << " at " << angle << " type " << type;
            }
        }
    }
}

TEST_F(Projection, AnglesAHalfTurnApartAgree)
{
    std::mt19937 random(9);
    const int w = 40, h = 30;
    std::vector<uint8_t> map(size_t(w * h));
    for (uint8_t &p : map)
        p = random() % 3 == 0 ? 0x20 : 0;
    QYImage image{map.data(), w, h, 0, 0, 8, w, 0, 0};
    const QYRect rect{3, 35, 2, 27};
    for (const int32_t angle : {1234, 30000, 44999, 45000, 89999, 91000, 150000, 179999}) {
        // The two calls differ by a full turn of 360000, which must change neither profile nor
        // offsets.
        Outputs a, b;
        ASSERT_EQ(QYProjectAlongAngle(1, &image, &rect, angle, 0x20, 2, &a.horProfile, &a.horOffsets, &a.verProfile,
                                      &a.verOffsets, 3),
                  0);
        ASSERT_EQ(QYProjectAlongAngle(1, &image, &rect, angle - 360000, 0x20, 2, &b.horProfile, &b.horOffsets,
                                      &b.verProfile, &b.verOffsets, 3),
                  0);
        EXPECT_EQ(values(a.horProfile), values(b.horProfile)) << angle;
        EXPECT_EQ(values(a.verOffsets), values(b.verOffsets)) << angle;
        // The sum over the bins must equal the passing pixels of the rectangle, so the shear
        // neither drops a pixel nor counts one twice.
        int64_t passing = 0, summed = 0;
        for (int y = 2; y <= 27; ++y)
            for (int x = 3; x <= 35; ++x)
                passing += (map[size_t(y * w + x)] & 0x20) == 0;
        for (int32_t v : values(a.horProfile))
            summed += v;
        EXPECT_EQ(summed, passing) << "type 2 counts the pixels without the bit";
    }
    // -30000 and 150000 are half a turn apart: the same line direction, seen from the other end.
    Outputs minus, plus;
    QYProjectAlongAngle(1, &image, &rect, -30000, 0x20, 1, &minus.horProfile, &minus.horOffsets, &minus.verProfile,
                        &minus.verOffsets, 3);
    QYProjectAlongAngle(1, &image, &rect, 150000, 0x20, 1, &plus.horProfile, &plus.horOffsets, &plus.verProfile,
                        &plus.verOffsets, 3);
    EXPECT_EQ(values(minus.verProfile), values(plus.verProfile));
    EXPECT_EQ(values(minus.horOffsets), values(plus.horOffsets));
}

TEST_F(Projection, OtherTypesFlagsAndBufferReuse)
{
    // With all bits set, types 1 and 2 would be easy to tell from type 3, which counts nothing yet
    // still sizes and clears its outputs.
    std::vector<uint8_t> map(20, 0xFF);
    QYImage image{map.data(), 5, 4, 0, 0, 8, 5, 0, 0};
    const QYRect rect{0, 4, 0, 3};
    Outputs o;
    ASSERT_EQ(QYProjectAlongAngle(1, &image, &rect, 20000, 1, 3, &o.horProfile, &o.horOffsets, &o.verProfile,
                                  &o.verOffsets, 3),
              0);
    for (const QYBuffer *b : {&o.horProfile, &o.horOffsets, &o.verProfile, &o.verOffsets}) {
        EXPECT_GT(b->iDataNumber, 0);
        for (int32_t v : values(*b))
            EXPECT_EQ(v, 0);
    }
    // The last argument goes with the outputs supplied: 3 with both pairs, 1 with the horizontal
    // pair alone and 0 with none, where null pointers are accepted.
    EXPECT_EQ(QYProjectAlongAngle(1, &image, &rect, 0, 1, 1, nullptr, nullptr, nullptr, nullptr, 0), 0);

    // A large enough block is kept and cleared over its whole capacity.
    uint8_t *block = o.horProfile.cpBuf;
    // The old zeros are overwritten first; otherwise the check for clearing below would pass
    // without any clearing.
    std::memset(block, 0x7F, size_t(o.horProfile.iBufSize));
    const int32_t capacity = o.horProfile.iBufSize;
    const QYRect small{0, 1, 0, 1};
    // The 2 x 2 rectangle needs two bins, far fewer than the block already holds, so the pointer
    // and the capacity must stay as they are.
    ASSERT_EQ(QYProjectAlongAngle(1, &image, &small, 0, 1, 1, &o.horProfile, &o.horOffsets, nullptr, nullptr, 1), 0);
    EXPECT_EQ(o.horProfile.cpBuf, block);
    EXPECT_EQ(o.horProfile.iBufSize, capacity);
    EXPECT_EQ(values(o.horProfile), (std::vector<int32_t>{2, 2}));
    const auto *all = reinterpret_cast<const int32_t *>(block);
    // Bins beyond iDataNumber are read directly, up to the capacity in bytes divided by 4.
    for (int i = 2; i < capacity / 4; ++i)
        EXPECT_EQ(all[i], 0);

    // The right edge is inclusive, so column 5 lies just outside an image 5 wide. Here the
    // rectangle is refused, not clipped.
    const QYRect outside{0, 5, 0, 3};
    EXPECT_EQ(QYProjectAlongAngle(1, &image, &outside, 0, 1, 1, &o.horProfile, &o.horOffsets, nullptr, nullptr, 1),
              QY_PARAERROR);
    probe.failFrom(probe.calls());
    // Fresh buffers are needed because o already owns blocks large enough to be reused, and then
    // no allocation would be made that could fail.
    Outputs fresh;
    EXPECT_EQ(QYProjectAlongAngle(1, &image, &rect, 0, 1, 1, &fresh.horProfile, &fresh.horOffsets, nullptr, nullptr,
                                  1),
              QY_LOWMEMORY);
    probe.failFrom(-1);
}

TEST_F(Projection, ExVariantModesAndValues)
{
    std::vector<uint8_t> map = {5, 0, 5, 5, 0, 0, 5, 0, 5, 0, 5, 5};
    const QYRect rect{0, 3, 0, 2};
    int32_t *horProfile = nullptr;
    int32_t horCapacity = 0, horCount = 0;
    int32_t rowOffsets[3];
    int32_t rowCapacity = sizeof rowOffsets, rowCount = 0;
    int32_t verCapacity = 0, verCount = 0, colCapacity = 0, colCount = 0;
    int32_t verScratch = 0;
    // The mode says who owns the memory: 1 has the callee allocate through the pointer, 2 fills
    // the caller's array within its capacity in bytes, and 8 keeps nothing but the count, so its
    // data pointer is a mere placeholder.
    QYProjectionOutput outputs[4] = {{&horProfile, &horCapacity, 1, &horCount},
                                     {rowOffsets, &rowCapacity, 2, &rowCount},
                                     {&verScratch, &verCapacity, 8, &verCount},
                                     {&verScratch, &colCapacity, 8, &colCount}};
    ASSERT_EQ(QYProjectAlongAngleEx(1, map.data(), 4, 3, &rect, 0, 5, 1, outputs, 3, kOwner), 0);
    // The pixels equal to 5 are counted by column: column 0 has them in rows 0 and 2, column 2 in
    // all three rows.
    EXPECT_EQ((std::vector<int32_t>(horProfile, horProfile + horCount)), (std::vector<int32_t>{2, 0, 3, 2}));
    EXPECT_EQ(rowCount, 3);
    EXPECT_EQ(verCount, 3);
    EXPECT_EQ(colCount, 4);
    EXPECT_EQ(probe.live(), 1) << "the scratch outputs are gone";
    // Eight bytes hold two offsets, but the rectangle has three rows.
    rowCapacity = 8;
    EXPECT_EQ(QYProjectAlongAngleEx(1, map.data(), 4, 3, &rect, 0, 5, 1, outputs, 3, kOwner), QY_TOOSMALL);
    rowCapacity = sizeof rowOffsets;
    outputs[3].mode = 0;
    EXPECT_EQ(QYProjectAlongAngleEx(1, map.data(), 4, 3, &rect, 0, 5, 1, outputs, 3, kOwner), QY_PARAERROR);
    // The two refused calls must not leave further blocks behind.
    EXPECT_EQ(probe.live(), 1);
}

} // namespace
