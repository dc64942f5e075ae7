/*
 * dot_removal.h - removal of isolated dots from 1-bit pages.
 *
 *   RemoveDotsBW  every black pixel with few black pixels around it turns
 *                white; the core of the DoDespeckle export
 */
#ifndef LUMIVEX_BILEVEL_DOT_REMOVAL_H
#define LUMIVEX_BILEVEL_DOT_REMOVAL_H

#include <cstdint>

/* Answers of RemoveDotsBW besides 0. */
inline constexpr int DOTS_LOWMEMORY = -2;
inline constexpr int DOTS_BADMODE = -4;

/* Bytes of the working rows RemoveDotsBW keeps for a width: a column
 * count and an unpacked pixel for each pixel of the row. */
constexpr uint64_t dotRemovalWorkBytes(uint32_t width) { return uint64_t{width} * (sizeof(uint32_t) + 1); }

/*
 * RemoveDotsBW
 *   src          packed page, rows of ceil(width / 8) bytes without gaps;
 *                read only (unless *ppDst is src)
 *   ppDst        *ppDst == src: the result overwrites the page; else the
 *                buffer there is grown with AllocateMemory (a new one when
 *                NULL) to ceil(width / 8) * height bytes and zero-filled
 *   width, height  pixels
 *   ratio        window radius r: the window is (2r + 1)^2 pixels around
 *                the pixel, clipped to the page
 *   dotsNumber   a black pixel whose window holds at most this many black
 *                pixels (itself included) turns white
 *   mode         must be 'b'
 *   isZeroBlack  true: 0 bits of the source are black; false: 1 bits are
 * Return: 0; DOTS_BADMODE before anything is touched;
 *         DOTS_LOWMEMORY with *ppDst unchanged
 * Notes
 *   1. The output always has 0 for black and 1 for white; a row's bits
 *      beyond the width are 0.
 *   2. Counts are taken from the source alone, so a removal never changes
 *      the count of another pixel. The source is never modified (unless
 *      it is the output), whatever its polarity.
 *   3. Column sums over the window's rows slide down the page and a row
 *      sum slides along each row: two additions per pixel.
 *   4. It keeps dotRemovalWorkBytes(width) bytes besides the page: the
 *      caller bounds the width.
 */
int RemoveDotsBW(uint8_t *src, uint8_t **ppDst, uint32_t width, uint32_t height, uint8_t ratio, uint8_t dotsNumber,
                 char mode, bool isZeroBlack);

#endif /* LUMIVEX_BILEVEL_DOT_REMOVAL_H */
