// Facades of the dust-streak fill: channel-order conversion, in place, and
// the result table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/bad_pixel_facade.h"
#include "lumivex/lumivex.h"

namespace {

// A fill of a 24-bit RGB source into destination order dstSeq.
lv::cdc::FillBadPixelRequest colourFill(long dstSeq, long width, long height, long bpl, long resX, long resY)
{
    lv::cdc::FillBadPixelRequest q;
    q.lSrcBitsPerPixel = 24;
    q.lSrcChannelSeq = 1;
    q.lWidth = width;
    q.lHeight = height;
    q.lSrcBytesPerLine = bpl;
    q.lResolutionX = resX;
    q.lResolutionY = resY;
    q.format.lDstChannelSeq = dstSeq;
    return q;
}

// Smooth RGB page (each column has steady neighbours) with dust streaks.
std::vector<uint8_t> rgbPage(int32_t w, int32_t h, const std::vector<int32_t> &streaks)
{
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                px[(size_t(y) * w + x) * 3 + k] = uint8_t(110 + (y / 40) * 3 + 10 * k);
    for (int32_t s : streaks)
        for (int32_t y = 0; y < h; ++y)
            for (int k = 0; k < 3; ++k)
                px[(size_t(y) * w + s) * 3 + k] = 235;
    return px;
}

} // namespace

TEST(BadPixelFacade, ConvertsThenFillsTheDestination)
{
    // RGB source, BGR X destination: the streak is gone and the bytes are
    // reordered; the count is reported.
    const int32_t w = 600, h = 320;
    const std::vector<uint8_t> dirty = rgbPage(w, h, {250}), clean = rgbPage(w, h, {});
    uint8_t *dst = nullptr;
    long count = -1, status = 1;
    ASSERT_EQ(cdcFillBadPixel(dirty.data(), colourFill(4, w, h, w * 3, 300, 300), &dst, &count, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 1);
    ASSERT_NE(dst, nullptr);
    bool same = true;
    for (int32_t i = 0; i < w * h && same; ++i)
        same = dst[i * 4] == clean[size_t(i) * 3 + 2] && dst[i * 4 + 1] == clean[size_t(i) * 3 + 1] &&
               dst[i * 4 + 2] == clean[size_t(i) * 3];
    EXPECT_TRUE(same);
    FreeMemory(dst);
}

TEST(BadPixelFacade, InPlaceAndRefusals)
{
    const int32_t w = 600, h = 320;
    std::vector<uint8_t> img = rgbPage(w, h, {300});
    uint8_t *dst = img.data();
    long count = -1, status = 1;
    ASSERT_EQ(cdcFillBadPixel(img.data(), colourFill(1, w, h, w * 3, 300, 300), &dst, &count, &status), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(img, rgbPage(w, h, {}));
    // A resolution below 50: -4 from the library layer, -4002 / -1014; a
    // buffer allocated for the call is released again.
    dst = nullptr;
    EXPECT_EQ(cdcFillBadPixel(img.data(), colourFill(1, w, h, w * 3, 40, 300), &dst, &count, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cdcFillBadPixel(img.data(), colourFill(0, w, h, w * 3, 300, 300), &dst, &count, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    EXPECT_EQ(cdcFillBadPixel(nullptr, colourFill(1, w, h, w * 3, 300, 300), &dst, &count, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    EXPECT_EQ(cdcFillBadPixel(img.data(), colourFill(1, w, h, w * 2, 300, 300), &dst, &count, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}
