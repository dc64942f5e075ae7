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

namespace lv::cdc {

/* How the columns are searched: adaptive mode, and the region bits that
 * raise the threshold of their eighth of the line. */
struct BadPixelFillMode {
    int nAdaptiveMode = 0;
    uint8_t byBadPixelsSetRegionThr = 0;
};

/* The layout source and destination share, each with its line length;
 * resolutions in dots per inch. */
struct BadPixelFillLayout {
    int nBitsPerChannel = 8, nChannels = 1, nChannelSeq = 0;
    int32_t nWidth = 0, nHeight = 0;
    int32_t nSrcBytesPerLine = 0, nDstBytesPerLine = 0;
    int32_t nResolutionX = 0, nResolutionY = 0;
};

} // namespace lv::cdc

int32_t LVFillBadPixel_2D(const lv::cdc::BadPixelFillMode &mode, const uint8_t *const *ppSrcLines, uint8_t *pDst,
                          const lv::cdc::BadPixelFillLayout &layout, int32_t *plBadPixelsCount);

int32_t LVFillBadPixel(const lv::cdc::BadPixelFillMode &mode, const uint8_t *pSrc, uint8_t *pDst,
                       const lv::cdc::BadPixelFillLayout &layout, int32_t *plBadPixelsCount);

#endif /* LUMIVEX_CROPDESKEW_BAD_PIXEL_FILL_H */
