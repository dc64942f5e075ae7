// Facades of the dust-streak fill: channel-order conversion, in place, and
// the result table.
#include <gtest/gtest.h>

#include <algorithm>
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

// Order 5 keeps blue in a fourth byte: a three-byte source with it is
// refused as an unsupported mode before a pixel is read (the page is an
// exact-size block, so a read past a pixel shows). Order 2 or 4 on three
// bytes names a fourth byte that no reader takes: those go on.
TEST(BadPixelFacade, RefusesASourceOrderOutsideThePixel)
{
    const int32_t w = 64, h = 40;
    const std::vector<uint8_t> rgb = rgbPage(w, h, {20});
    std::vector<uint8_t> padded(size_t(w) * h * 4, 0);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        std::copy_n(&rgb[i * 3], 3, &padded[i * 4 + 1]);
    struct Case {
        long bits, seq, dstSeq;
        long result, status;
    } const cases[] = {
        {24, 5, 1, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {24, 5, 5, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {24, 4, 3, 0, 0},
        {24, 2, 1, 0, 0},
        {24, 4, 2, 0, 0},
        {32, 5, 1, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, order " << k.seq << " to " << k.dstSeq);
        lv::cdc::FillBadPixelRequest q = colourFill(k.dstSeq, w, h, w * k.bits / 8, 300, 300);
        q.lSrcBitsPerPixel = k.bits;
        q.lSrcChannelSeq = k.seq;
        uint8_t *dst = nullptr;
        long count = -1, status = 1;
        EXPECT_EQ(cdcFillBadPixel(k.bits == 24 ? rgb.data() : padded.data(), q, &dst, &count, &status), k.result);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(dst == nullptr, k.result != 0);
        if (dst != nullptr)
            FreeMemory(dst);
    }
}
