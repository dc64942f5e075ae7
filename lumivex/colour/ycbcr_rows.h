/*
 * ycbcr_rows.h - the filters' YCbCr conversions one row at a time.
 *
 *   lvcolour::rgbRowToYCbCr  Y, Cb, Cr into bytes 0..2 of each pixel
 *   lvcolour::yCbCrRowToRGB  back, clearing the sequence's zero byte
 *   lvcolour::rgbRowToLuma   Y only, one byte per pixel
 *
 * The same arithmetic as fConvertRGBToYCbCr_8u_C3/fConvertYCbCrToRGB_8u_C3
 * (filters.h), for callers that work row by row. Each returns false, doing
 * nothing, for a pixel size other than 3 or 4 bytes or a sequence whose
 * bytes do not fit the pixel.
 */
#ifndef LUMIVEX_COLOUR_YCBCR_ROWS_H
#define LUMIVEX_COLOUR_YCBCR_ROWS_H

#include <cstdint>

namespace lvcolour {

bool rgbRowToYCbCr(const uint8_t *src, uint8_t *dst, long width, long seq, long channels);
bool yCbCrRowToRGB(const uint8_t *src, uint8_t *dst, long width, long seq, long channels);
bool rgbRowToLuma(const uint8_t *src, uint8_t *luma, long width, long seq, long channels);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_YCBCR_ROWS_H */
