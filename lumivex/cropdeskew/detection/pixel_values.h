/*
 * pixel_values.h - the luminance, Cb and Cr of every pixel of a colour
 * row, which the sample images (resize.h) then take at their columns.
 *
 *   luminance  (306 R + 601 G + 116 B) >> 10
 *   Cb         (-172 R - 338 G + 510 B) >> 10, arithmetic shift
 *   Cr         (512 R - 429 G - 82 B) >> 10, arithmetic shift
 *
 * A sample reads up to four pixels of a row pair, and a row is read again
 * for every column pair that takes its pixels; working out each pixel's
 * values once, eight pixels at a time on AVX2 where the processor has it,
 * costs less than working them out per sample. The values are the ones
 * the per-pixel formulas give.
 */
#ifndef LUMIVEX_CROPDESKEW_PIXEL_VALUES_H
#define LUMIVEX_CROPDESKEW_PIXEL_VALUES_H

#include <cstdint>

namespace lv::cdc {

/* The values of width pixels of channels (3 or 4) bytes with R, G, B at
 * order[0..2]: luminance into lum, and Cb and Cr into cb and cr unless
 * they are null (both or neither). */
void rowPixelValues(const uint8_t *row, int32_t width, int channels, const int order[3], uint8_t *lum, int16_t *cb,
                    int16_t *cr);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_PIXEL_VALUES_H */
