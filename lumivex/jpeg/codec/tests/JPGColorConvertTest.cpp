// JPGColorConvertTest.cpp - from component samples to pixel layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "JPGCodec.h"
#include "primitives/processor_kernels.h"

namespace {

// Checks the conversion of YCbCr samples to RGB pixel layouts at two levels. The first tests call
// jpgConvertYCbCrToRGB on small images, comparing in-place with separate output and probing
// limits, channel positions and refused arguments. The last one sets up a pixel writer from a
// codec record and compares its row function with referencePixel, a plain scalar version of the
// rule, in both kernel forms. Channel offsets come from jpgGetRGBChannelSequence throughout.
std::vector<uint8_t> samples(int pixels)
{
    std::vector<uint8_t> s(size_t(pixels) * 3);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i * 37 + 11);
    return s;
}

// In place, four-byte pixels overlap samples not yet read: pixel 0 fills bytes 0 to 3, but byte 3
// is the first sample of pixel 1. A plain forward loop over one buffer would therefore spoil its
// own input.
TEST(ColorConvert, InPlaceEqualsSeparateForEveryLayout)
{
    const int width = 7, rows = 3;
    for (int bytes : {3, 4}) {
        for (int seq = 1; seq <= (bytes == 4 ? 5 : 4); ++seq) {
            // Rows are spaced for four-byte pixels even when three are written, so source and
            // output can share one buffer: 28 bytes a row, of which the samples take 21.
            const int64_t stride = int64_t{width} * 4;
            std::vector<uint8_t> source(size_t(stride) * rows, 0);
            const auto s = samples(width * rows);
            for (int y = 0; y < rows; ++y)
                std::memcpy(&source[y * stride], &s[y * width * 3], width * 3);
            // A non-zero fill, so the zero expected in the fourth byte below must come from the
            // conversion.
            std::vector<uint8_t> separate(source.size(), 0x5A);
            std::vector<uint8_t> inPlace = source;
            ASSERT_EQ(jpgConvertYCbCrToRGB({0, 8, 3, bytes, seq, width, rows, stride, stride, 12}, source.data(),
                                           separate.data()),
                      1);
            ASSERT_EQ(jpgConvertYCbCrToRGB({0, 8, 3, bytes, seq, width, rows, stride, stride, 12}, inPlace.data(),
                                           inPlace.data()),
                      1);
            int pos[4];
            ASSERT_EQ(jpgGetRGBChannelSequence(bytes, seq, pos), 1);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // Compares colour bytes only. Row padding may differ, as one buffer
                        // started as 0x5A and the other as the source.
                        const size_t at = size_t(y * stride + x * bytes + pos[c]);
                        EXPECT_EQ(separate[at], inPlace[at]) << "bytes " << bytes << " order " << seq;
                    }
            // The fourth byte is 0, in place as well.
            if (bytes == 4) {
                EXPECT_EQ(separate[seq == 5 ? 0 : 3], 0);
                EXPECT_EQ(inPlace[seq == 5 ? 0 : 3], 0);
            }
        }
    }
}

TEST(ColorConvert, ChannelPositionsAndLimits)
{
    // Y 255 with Cr 255 stays at 255; Cb 128 and Cr 128 give gray.
    const uint8_t in[6] = {255, 128, 255, 90, 128, 128};
    uint8_t out[8] = {};
    // Red of the first pixel is 255 + 178 before limiting, which must not wrap. In the second both
    // chroma terms are 0, so all three colours equal Y.
    ASSERT_EQ(jpgConvertYCbCrToRGB({0, 8, 3, 4, 5, 2, 1, 6, 8, 12}, in, out), 1);
    EXPECT_EQ(out[0], 0) << "order 5: byte 0 is the fourth byte";
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[5], 90);
    EXPECT_EQ(out[6], 90);
    EXPECT_EQ(out[7], 90);

    // Order 3 with three bytes: B, G, R in memory.
    const uint8_t red[3] = {76, 85, 255};
    uint8_t bgr[3];
    // By the rule below, red is 76 + 178 = 254 and blue 76 - 77 = -1, limited to 0. The bounds
    // leave room for one step of rounding.
    ASSERT_EQ(jpgConvertYCbCrToRGB({0, 8, 3, 3, 3, 1, 1, 3, 3, 12}, red, bgr), 1);
    EXPECT_LE(bgr[0], 1);
    EXPECT_GE(bgr[2], 254);

    // Untransformed components are copied in their order.
    const uint8_t rgb[3] = {1, 2, 3};
    uint8_t copy[4] = {};
    // The leading 1 turns the transform off, and order 3 still applies: the third component lands
    // in byte 0 and the first in byte 2.
    ASSERT_EQ(jpgConvertYCbCrToRGB({1, 8, 3, 4, 3, 1, 1, 3, 4, 12}, rgb, copy), 1);
    EXPECT_EQ(copy[0], 3);
    EXPECT_EQ(copy[2], 1);

    // One component gives -4, while a null source, an unsupported pixel size or an order out of
    // range gives -2.
    EXPECT_EQ(jpgConvertYCbCrToRGB({0, 8, 1, 3, 1, 1, 1, 3, 3, 12}, rgb, copy), -4);
    EXPECT_EQ(jpgConvertYCbCrToRGB({0, 8, 3, 3, 1, 1, 1, 3, 3, 12}, nullptr, copy), -2);
    int positions[4];
    EXPECT_EQ(jpgGetRGBChannelSequence(2, 1, positions), -2);
    EXPECT_EQ(jpgGetRGBChannelSequence(4, 6, positions), -2);
    EXPECT_EQ(jpgGetRGBChannelSequence(3, 5, positions), -2) << "blue would be the next pixel's byte";
}

// The conversion rule written out: each factor is k x 2^12 + 0.5 in
// double precision, truncated; a term is (sample - 128) x factor, shifted
// right by 12 (the two green terms summed first); the sum with Y limited
// to 0..255. The fourth byte of a pixel is 0.
void referencePixel(int y, int cb, int cr, uint8_t *pixel, int bytes, const int pos[4])
{
    // Adding 0.5 before truncating does not round negative factors to the nearest: -0.71414
    // becomes -2924, not -2925. A rounding function here would change the green results.
    auto factor = [](double k) { return static_cast<int32_t>(k * 4096.0 + 0.5); };
    auto limit = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    // The shift rounds down, not toward zero: Cr 127 gives -5743 >> 12 = -2, where a division
    // would give -1.
    const int r = y + (((cr - 128) * factor(1.402)) >> 12);
    // Shifting each term alone would round twice. With Cb 129 and Cr 127 the sum 2924 - 1409 =
    // 1515 gives 0, but separate shifts give 0 and -1.
    const int g = y + (((cr - 128) * factor(-0.71414) + (cb - 128) * factor(-0.34414)) >> 12);
    const int b = y + (((cb - 128) * factor(1.772)) >> 12);
    // A three-byte pixel has no spare byte, so pos[3] is used for four bytes only.
    if (bytes == 4)
        pixel[pos[3]] = 0;
    pixel[pos[0]] = limit(r);
    pixel[pos[1]] = limit(g);
    pixel[pos[2]] = limit(b);
}

class RowKernels : public ::testing::TestWithParam<bool> {
protected:
    // Must precede jpgSetUpPixelWriter in the body, so that the writer is set up under the form
    // being tested.
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

// The decoder's row writer for every colour layout, with chroma at full
// resolution and halved across, over random samples and widths that end
// inside and at the end of a 16-pixel step.
TEST_P(RowKernels, RowWriterEqualsThePlainRule)
{
    std::mt19937 random(1214);
    struct Layout {
        int bytes, seq;
    };
    // One layout for each distinct placement: red first and blue first in both pixel sizes, and
    // the spare byte first.
    for (const Layout l : {Layout{3, 1}, Layout{3, 3}, Layout{4, 2}, Layout{4, 4}, Layout{4, 5}}) {
        for (const bool halved : {false, true}) {
            JPGCODEC record{};
            record.nComponents = 3;
            record.nBytesPerPixel = l.bytes;
            record.nChannelSeq = l.seq;
            record.cHRepeat[0] = 1;
            // A repeat of 2 lets one chroma sample serve two neighbouring pixels.
            record.cHRepeat[1] = record.cHRepeat[2] = halved ? 2 : 1;
            record.cVRepeat[0] = record.cVRepeat[1] = record.cVRepeat[2] = 1;
            JPGPIXELWRITER writer{};
            // 12 fraction bits match the factor 4096 in referencePixel; another number would give
            // differently rounded factors.
            ASSERT_EQ(jpgSetUpPixelWriter(&writer, &record, 12), 1);
            ASSERT_NE(writer.row, nullptr);
            int pos[4];
            ASSERT_EQ(jpgGetRGBChannelSequence(l.bytes, l.seq, pos), 1);
            for (int n = 0; n < 150; ++n) {
                // Widths 1 to 100 come in order, then random ones of 16 to 642 that are 0, 1 or 2
                // past a multiple of 16.
                const int width = n < 100 ? 1 + n : 16 * (1 + int(random() % 40)) + int(random() % 3);
                std::vector<uint8_t> y(width), cb(width), cr(width);
                for (int x = 0; x < width; ++x) {
                    // Extremes often, to reach the limits.
                    y[x] = static_cast<uint8_t>(random() % 4 == 0 ? (random() % 2) * 255 : random());
                    cb[x] = static_cast<uint8_t>(random() % 4 == 0 ? (random() % 2) * 255 : random());
                    cr[x] = static_cast<uint8_t>(random() % 4 == 0 ? (random() % 2) * 255 : random());
                }
                // Eight extra bytes of 0xA5 follow the row in both buffers, so a kernel that
                // writes past the last pixel fails the comparison.
                std::vector<uint8_t> expected(size_t(width) * l.bytes + 8, 0xA5), out(expected);
                for (int x = 0; x < width; ++x) {
                    // Halved, pixels 0 and 1 take chroma sample 0, and the last pixel of width 5
                    // takes sample 2 alone.
                    const int c = halved ? x / 2 : x;
                    referencePixel(y[x], cb[c], cr[c], &expected[size_t(x) * l.bytes], l.bytes, pos);
                }
                writer.row(y.data(), cb.data(), cr.data(), out.data(), width, writer.fractionBits);
                ASSERT_EQ(out, expected) << "bytes " << l.bytes << " order " << l.seq << (halved ? " halved" : "")
                                         << " width " << width;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RowKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

} // namespace
