/*
 * ycbcr_rows.h - the filters' fixed-point YCbCr, one pixel or one row at a
 * time.
 *
 *   lvcolour::pixelToYCbCr   Y, Cb and Cr of one pixel
 *   lvcolour::pixelToRGB     R, G and B of one Y, Cb, Cr triple
 *   lvcolour::rgbRowToLuma   Y only of a row, one byte per pixel
 *
 * The arithmetic of fConvertRGBToYCbCr_8u_C3/fConvertYCbCrToRGB_8u_C3
 * (filters.h), which are built on it: coefficients scaled by 1 << 16 and
 * cut towards zero, the chroma offset 128 << 16 and the rounding addend
 * 1 << 15 added before the arithmetic shift, each result clamped to a
 * byte. The pixel forms are inline so that row loops written with them
 * vectorise. rgbRowToLuma returns false, doing nothing, for a pixel size
 * other than 3 or 4 bytes or a sequence whose bytes do not fit the pixel.
 */
#ifndef LUMIVEX_COLOUR_YCBCR_ROWS_H
#define LUMIVEX_COLOUR_YCBCR_ROWS_H

#include <algorithm>
#include <cstdint>

namespace lvcolour {

struct YCbCrPixel {
    uint8_t y, cb, cr;
};

struct RGBPixel {
    uint8_t r, g, b;
};

inline uint8_t clampToByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline uint8_t pixelToLuma(int32_t r, int32_t g, int32_t b)
{
    return clampToByte((19595 * r + 38469 * g + 7471 * b + 32768) >> 16);
}

inline YCbCrPixel pixelToYCbCr(int32_t r, int32_t g, int32_t b)
{
    constexpr int32_t half = 32768, chroma = 128 * 65536;
    return {pixelToLuma(r, g, b), clampToByte((-11058 * r - 21709 * g + 32768 * b + chroma + half) >> 16),
            clampToByte((32768 * r - 27439 * g - 5328 * b + chroma + half) >> 16)};
}

inline RGBPixel pixelToRGB(int32_t y, int32_t cb, int32_t cr)
{
    constexpr int32_t half = 32768;
    const int32_t scaled = y * 65536, u = cb - 128, v = cr - 128;
    return {clampToByte((scaled + 91881 * v + half) >> 16), clampToByte((scaled - 22553 * u - 46801 * v + half) >> 16),
            clampToByte((scaled + 116129 * u + half) >> 16)};
}

bool rgbRowToLuma(const uint8_t *src, uint8_t *luma, long width, long seq, long channels);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_YCBCR_ROWS_H */
