/*
 * run_blend.h - the output builder's inside runs, many pixels a step on
 * AVX2: colour (3- or 4-byte pixels into 3- or 4-byte pixels) eight at a
 * time, gray sixteen at a time.
 *
 * An inside run of an output row walks the source in 1/2048 pixel; each
 * pixel is the 7-bit bilinear blend of its four neighbours, truncated:
 *   v = (h0 (128 - fy) + h1 fy) >> 14,  h = p0 (128 - fx) + p1 fx
 * for the pixel's row (h0) and the row below (h1). A step reads both
 * neighbours of a row with one load (8 bytes of colour, 2 of gray), so it
 * serves only sources whose column map is the identity, and stops before
 * the last columns (where that load would pass the line's end); the
 * caller's loops finish the run. The bytes are those of the caller's loops.
 */
#ifndef LUMIVEX_CROPDESKEW_RUN_BLEND_H
#define LUMIVEX_CROPDESKEW_RUN_BLEND_H

#include <cstdint>

namespace lv::cdc {

/* Byte shuffles of one colour layout pair, made once per window. */
struct ColourLanes {
    alignas(32) uint8_t pairs[32];  // the two neighbours of each channel, row then row below
    alignas(32) uint8_t firsts[32]; // the left neighbour of each channel as 16 bits
    alignas(32) uint8_t place[32];  // blended channels into the destination's byte order
    int dstChannels = 3;            // 3 or 4
};

/* The shuffles for a source of srcChannels (3 or 4) bytes with R, G, B at
 * srcOrder[0..2] and a destination of dstChannels (3 or 4) bytes with R, G,
 * B at dstOrder[0..2] (a fourth destination byte is 0). */
ColourLanes colourLanes(int srcChannels, const int srcOrder[4], int dstChannels, const int dstOrder[4]);

/* One inside run: rowAt[iy] and rowAt[iy + 1] are the rows of a point
 * (iy = sy >> 11), its columns ix = sx >> 11 and ix + 1 read in place;
 * count pixels from dst on. */
struct BlendRun {
    const uint8_t *const *rowAt;
    int64_t sx, sy;     // the first pixel's source point, 11 fraction bits
    int64_t cFix, nFix; // the walk's step per output pixel
    int32_t lastColumn; // the highest ix a step's load may start at
    int32_t srcChannels;
    int32_t count;
    uint8_t *dst;
};

/* Blends the run's pixels from its start while a whole step stays at or
 * left of lastColumn; returns how many it wrote. The lanes are read by the
 * colour steps only. */
using RunBlend = int32_t (*)(const BlendRun &run, const ColourLanes &lanes);

/* The AVX2 steps, or null when the processor has no AVX2 or the portable
 * kernels were asked for (primitives/processor_kernels.h). */
RunBlend avx2ColourBlend();
RunBlend avx2GrayBlend();

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_RUN_BLEND_H */
