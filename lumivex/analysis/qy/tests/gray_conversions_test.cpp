// Two-level gray widening and bilevel packing, bit by bit.
#include "analysis/qy/gray_conversions.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "alloc_probe.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "lumivex/lumivex.h"

namespace {

// Checks the widening of one-bit pages to gray bytes of 0 or 128, and the packing of gray bytes
// back to bits by a value range. Expected pixels are worked out one at a time with bitAt, so the
// library's wider steps are held against a plain bit walk. The round trip feeds the output of the
// first conversion into the second, where a gray value inside the range gives a 0 bit. Tracked
// blocks carry kOwner and are released by that tag, while a plain one goes through FreeMemory. The
// probe's live count then shows whether a block was left behind.
constexpr QYOwnerTag kOwner = 0x3000;

// The leftmost pixel sits in the top bit of its byte. With stride 4, pixel x 10 of row 1 is in
// byte 1 * 4 + 10 / 8 = 5, shifted down by 7 - 2 = 5.
bool bitAt(const std::vector<uint8_t> &bits, int stride, int x, int y)
{
    return (bits[size_t(y * stride + x / 8)] >> (7 - x % 8)) & 1;
}

class GrayConversions : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so tracked blocks don't carry over into the next
    // test.
    void TearDown() override { QYFreeAllPools(); }
    qytest::AllocProbe probe;
};

TEST_F(GrayConversions, PackingTestsTheInclusiveRangePerPixel)
{
    // Width 13 in rows of 4 bytes: pixels 8..12 in bits 7..3 of byte 1.
    // Width 45 in rows of 8 bytes: two sixteen-pixel steps, a whole byte
    // and a partial one.
    struct Size {
        int width, stride;
    };
    for (const Size size : {Size{13, 4}, Size{45, 8}}) {
        const int width = size.width, height = 2;
        std::vector<uint8_t> gray(size_t(width * height));
        for (int i = 0; i < width * height; ++i)
            gray[size_t(i)] = static_cast<uint8_t>((i * 37) % 256);
        struct Case {
            uint8_t low, high;
        };
        // The limits 200 and 100 enclose no value, so every bit must come out 1. With 0 to 255
        // every pixel becomes 0 and just the padding stays 1.
        for (const Case c : {Case{0, 32}, Case{32, 32}, Case{100, 200}, Case{200, 100}, Case{0, 255}}) {
            // Starting from zero bytes proves that the call itself writes the ones in the padding.
            std::vector<uint8_t> bits(size_t(size.stride * height), 0x00);
            ASSERT_EQ(QYGrayToBW_V2(1, gray.data(), width, height, uint16_t(width), uint16_t(size.stride), c.low,
                                    c.high, bits.data(), int32_t(bits.size()), 2, kOwner),
                      0);
            for (int y = 0; y < height; ++y) {
                // Runs to the end of the stride, not of the width: at width 13 and stride 4,
                // columns 13 to 31 are padding and must read 1.
                for (int x = 0; x < size.stride * 8; ++x) {
                    const uint8_t v = x < width ? gray[size_t(y * width + x)] : 0;
                    const bool inside = x < width && v >= c.low && v <= c.high;
                    EXPECT_EQ(bitAt(bits, size.stride, x, y), !inside)
                        << "width " << width << " " << int(c.low) << "-" << int(c.high) << " x " << x;
                }
            }
        }
    }
}

TEST_F(GrayConversions, RoundTripGivesBackEveryBitAndSetsThePadding)
{
    std::mt19937 random(7);
    for (const int width : {1, 7, 8, 13, 64, 77}) {
        // Two spare bytes per row keep the stride apart from the packed width: width 13 needs 2
        // bytes and gets 4.
        const int height = 5, stride = (width + 7) / 8 + 2;
        std::vector<uint8_t> page(size_t(stride * height));
        for (uint8_t &b : page)
            b = static_cast<uint8_t>(random());
        // The expectations use a copy because the conversion works on the caller's page and can
        // change it, as polarity 0 does.
        const std::vector<uint8_t> original = page;
        QYImage source{page.data(), width, height, 300, 300, 1, stride, 0, 0};
        QYImage gray{};
        gray.iAllocMode = QY_ALLOC_TRACKED;
        gray.pfnOwner = kOwner;
        ASSERT_EQ(QYBWTo2ValueGray(1, &source, &gray, width, 1), 0);
        EXPECT_EQ(gray.ucBitsPerPixel, 8);
        EXPECT_EQ(gray.iBytesPerLine, width);
        EXPECT_EQ(gray.sXResolution, 300);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(gray.cpData[y * width + x], bitAt(original, stride, x, y) ? 128 : 0);
        auto *out = static_cast<uint8_t *>(QY_ALLOC(1, nullptr, uint32_t(stride * height), 0, kOwner));
        // The range 0 to 32 takes in gray 0 and leaves out 128, so 0 packs to a 0 bit and 128 to a
        // 1 bit, which undoes the widening.
        ASSERT_EQ(QYGrayToBW_V2(1, gray.cpData, width, height, uint16_t(width), uint16_t(stride), 0, 32, &out, 0, 1,
                                kOwner),
                  0);
        const std::vector<uint8_t> back(out, out + stride * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < stride * 8; ++x)
                ASSERT_EQ(bitAt(back, stride, x, y), x < width ? bitAt(original, stride, x, y) : true)
                    << "width " << width << " x " << x;
        // Both the gray image and the packed block carry kOwner, so one call releases the two; the
        // packed bytes were copied to back before this.
        QYFreeOwned(1, 0, kOwner);
    }
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(GrayConversions, PolarityZeroInvertsTheSourceInPlace)
{
    std::vector<uint8_t> page = {0xA5, 0xF0, 0x3C, 0x0F}; // width 12, rows of 2 bytes
    QYImage source{page.data(), 12, 2, 200, 200, 1, 2, 0, 0};
    QYImage gray{};
    gray.iAllocMode = QY_ALLOC_PLAIN;
    // Gray rows of 16 bytes for 12 pixels: the last four columns of each row must be filled with
    // 0.
    ASSERT_EQ(QYBWTo2ValueGray(1, &source, &gray, 16, 0), 0);
    EXPECT_EQ(page, (std::vector<uint8_t>{0x5A, 0x0F, 0xC3, 0xF0})) << "whole bytes and the partial byte";
    // The source has been inverted by now, so the check needs the old bytes. 0xA5 starts with bits
    // 1 and 0, which give gray 0 and 128.
    const std::vector<uint8_t> before = {0xA5, 0xF0, 0x3C, 0x0F};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(gray.cpData[y * 16 + x], x < 12 && !bitAt(before, 2, x, y) ? 128 : 0) << x;
    FreeMemory(gray.cpData);
}

TEST_F(GrayConversions, EmptyImagesAndRefusals)
{
    QYImage source{nullptr, 10, 0, 300, 300, 1, 2, 0, 0};
    QYImage gray{};
    gray.iAllocMode = QY_ALLOC_TRACKED;
    gray.pfnOwner = kOwner;
    EXPECT_EQ(QYBWTo2ValueGray(1, &source, &gray, 10, 1), 0);
    uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(QYGrayToBW_V2(1, nullptr, 10, 0, 10, 2, 0, 32, block, 4, 4, kOwner), 0);
    EXPECT_EQ(block[0], 1) << "a height of 0 converts nothing";

    const uint8_t pixels[6] = {};
    // Two rows of 2 bytes need 4, and the stated capacity is 3. Modes 2 and 4 both refuse it, and
    // the block must keep its bytes.
    EXPECT_EQ(QYGrayToBW_V2(1, pixels, 3, 2, 3, 2, 0, 32, block, 3, 2, kOwner), QY_TOOSMALL);
    EXPECT_EQ(QYGrayToBW_V2(1, pixels, 3, 2, 3, 2, 0, 32, block, 3, 4, kOwner), QY_TOOSMALL);
    EXPECT_EQ((std::vector<uint8_t>(block, block + 4)), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The capacity suffices here, so it is the mode 3 that is refused.
    EXPECT_EQ(QYGrayToBW_V2(1, pixels, 3, 2, 3, 2, 0, 32, block, 4, 3, kOwner), QY_PARAERROR);
    EXPECT_EQ(QYGrayToBW_V2(1, pixels, 3, 2, 2, 2, 0, 32, block, 4, 2, kOwner), QY_PARAERROR) << "short gray rows";
    QYImage narrow{block, 16, 1, 300, 300, 1, 2, 0, 0};
    EXPECT_EQ(QYBWTo2ValueGray(1, &narrow, &gray, 15, 1), QY_PARAERROR);
    QYFreeOwned(1, 0, kOwner);
    EXPECT_EQ(probe.live(), 0);
}

TEST_F(GrayConversions, AllocationFailuresLeakNothing)
{
    uint8_t page[4] = {0xFF, 0x00, 0xFF, 0x00};
    QYImage source{page, 8, 4, 300, 300, 1, 1, 0, 0};
    for (const int32_t mode : {QY_ALLOC_TRACKED, QY_ALLOC_PLAIN}) {
        QYImage gray{};
        gray.iAllocMode = mode;
        gray.pfnOwner = kOwner;
        ASSERT_EQ(QYBWTo2ValueGray(1, &source, &gray, 8, 1), 0);
        // Makes the next allocation fail, and those after it, until failFrom(-1) ends the
        // failures.
        probe.failFrom(probe.calls());
        // The image already holds a block of 8 * 4 bytes, and rows of 4096 need a larger one. On
        // failure the old block must be gone and the pointer null, or the live count below would
        // not reach 0.
        EXPECT_EQ(QYBWTo2ValueGray(1, &source, &gray, 4096, 1), QY_LOWMEMORY);
        EXPECT_EQ(gray.cpData, nullptr);
        probe.failFrom(-1);
        QYFreeOwned(1, 0, kOwner);
        EXPECT_EQ(probe.live(), 0) << "mode " << mode;
    }
    probe.failFrom(probe.calls());
    uint8_t *out = nullptr;
    const uint8_t gray[8] = {};
    EXPECT_EQ(QYGrayToBW_V2(1, gray, 8, 1, 8, 1, 0, 32, &out, 0, 1, QY_OWNER_UNTRACKED), QY_LOWMEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(probe.live(), 0);
}

} // namespace
