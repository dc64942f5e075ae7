/*
 * bad_pixel_fill.h - removes dust streaks from a whole image.
 *
 *   LVFillBadPixel_2D  finds the bad columns (cdcGetBadPixels_8u over all
 *                      lines) and gives every pixel of a bad column the
 *                      pixel of its good column on the same line
 *   LVFillBadPixel     the same for an image in one buffer
 *
 * The source and the destination share one layout (8 bits, the given
 * channels and order); the destination may be the source itself (the fill
 * then works in place). Results: 1, -2 wrong arguments, -4 unsupported
 * format or a resolution below 50, -9 out of memory. The count receives
 * the number of bad stretches (0 when the detection did not run).
 */
#ifndef LUMIVEX_CROPDESKEW_BAD_PIXEL_FILL_H
#define LUMIVEX_CROPDESKEW_BAD_PIXEL_FILL_H

#include <cstdint>

int32_t LVFillBadPixel_2D(int nAdaptiveMode, uint8_t byBadPixelsSetRegionThr, const uint8_t *const *ppSrcLines,
                          uint8_t *pDst, int nBitsPerChannel, int nChannels, int nChannelSeq, int32_t nWidth,
                          int32_t nHeight, int32_t nSrcBytesPerLine, int32_t nDstBytesPerLine, int32_t nResolutionX,
                          int32_t nResolutionY, int32_t *plBadPixelsCount);

int32_t LVFillBadPixel(int nAdaptiveMode, uint8_t byBadPixelsSetRegionThr, const uint8_t *pSrc, uint8_t *pDst,
                       int nBitsPerChannel, int nChannels, int nChannelSeq, int32_t nWidth, int32_t nHeight,
                       int32_t nSrcBytesPerLine, int32_t nDstBytesPerLine, int32_t nResolutionX, int32_t nResolutionY,
                       int32_t *plBadPixelsCount);

#endif /* LUMIVEX_CROPDESKEW_BAD_PIXEL_FILL_H */
