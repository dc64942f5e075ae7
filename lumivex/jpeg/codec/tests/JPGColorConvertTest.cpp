// JPGColorConvertTest.cpp - from component samples to pixel layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JPGCodec.h"

namespace {

std::vector<uint8_t> samples(int pixels)
{
    std::vector<uint8_t> s(size_t(pixels) * 3);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i * 37 + 11);
    return s;
}

TEST(ColorConvert, InPlaceEqualsSeparateForEveryLayout)
{
    const int width = 7, rows = 3;
    for (int bytes : {3, 4}) {
        for (int seq = 1; seq <= (bytes == 4 ? 5 : 4); ++seq) {
            const int64_t stride = int64_t{width} * 4;
            std::vector<uint8_t> source(size_t(stride) * rows, 0);
            const auto s = samples(width * rows);
            for (int y = 0; y < rows; ++y)
                std::memcpy(&source[y * stride], &s[y * width * 3], width * 3);
            std::vector<uint8_t> separate(source.size(), 0x5A);
            std::vector<uint8_t> inPlace = source;
            ASSERT_EQ(jpgConvertYCbCrToRGB(0, source.data(), separate.data(), 8, 3, bytes, seq, width, rows, stride,
                                           stride, 12),
                      1);
            ASSERT_EQ(jpgConvertYCbCrToRGB(0, inPlace.data(), inPlace.data(), 8, 3, bytes, seq, width, rows, stride,
                                           stride, 12),
                      1);
            int pos[4];
            ASSERT_EQ(jpgGetRGBChannelSequence(bytes, seq, pos), 1);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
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
    ASSERT_EQ(jpgConvertYCbCrToRGB(0, in, out, 8, 3, 4, 5, 2, 1, 6, 8, 12), 1);
    EXPECT_EQ(out[0], 0) << "order 5: byte 0 is the fourth byte";
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[5], 90);
    EXPECT_EQ(out[6], 90);
    EXPECT_EQ(out[7], 90);

    // Order 3 with three bytes: B, G, R in memory.
    const uint8_t red[3] = {76, 85, 255};
    uint8_t bgr[3];
    ASSERT_EQ(jpgConvertYCbCrToRGB(0, red, bgr, 8, 3, 3, 3, 1, 1, 3, 3, 12), 1);
    EXPECT_LE(bgr[0], 1);
    EXPECT_GE(bgr[2], 254);

    // Untransformed components are copied in their order.
    const uint8_t rgb[3] = {1, 2, 3};
    uint8_t copy[4] = {};
    ASSERT_EQ(jpgConvertYCbCrToRGB(1, rgb, copy, 8, 3, 4, 3, 1, 1, 3, 4, 12), 1);
    EXPECT_EQ(copy[0], 3);
    EXPECT_EQ(copy[2], 1);

    EXPECT_EQ(jpgConvertYCbCrToRGB(0, rgb, copy, 8, 1, 3, 1, 1, 1, 3, 3, 12), -4);
    EXPECT_EQ(jpgConvertYCbCrToRGB(0, nullptr, copy, 8, 3, 3, 1, 1, 1, 3, 3, 12), -2);
    int positions[4];
    EXPECT_EQ(jpgGetRGBChannelSequence(2, 1, positions), -2);
    EXPECT_EQ(jpgGetRGBChannelSequence(4, 6, positions), -2);
    EXPECT_EQ(jpgGetRGBChannelSequence(3, 5, positions), -2) << "blue would be the next pixel's byte";
}

} // namespace
