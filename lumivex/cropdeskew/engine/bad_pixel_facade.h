/*
 * bad_pixel_facade.h - the facades of the dust-streak fill.
 *
 *   cdcFillBadPixel_2D  destination in the requested channel order (from
 *                       the source lines), then the bad columns of the
 *                       destination are filled from their good columns
 *   cdcFillBadPixel     the same for a source in one buffer
 *
 * The fill works on the converted destination itself: the detection and
 * the copies read the destination's lines with the destination's layout,
 * never the source's lines with it.
 *
 * Return: 0 or a negative library code with *plStatus (cdcFillBadPixel
 * accepts a null plStatus); *plBadPixelsCount (when given) receives the
 * number of bad stretches on every path.
 */
#ifndef LUMIVEX_CROPDESKEW_BAD_PIXEL_FACADE_H
#define LUMIVEX_CROPDESKEW_BAD_PIXEL_FACADE_H

#include <cstdint>

long cdcFillBadPixel_2D(long lAdaptiveMode, uint8_t byBadPixelsSetRegionThr, const uint8_t *const *pSrc2D,
                        uint8_t **pDst, long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth,
                        long lHeight, long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                        long lResolutionX, long lResolutionY, long *plBadPixelsCount, long *plStatus);

long cdcFillBadPixel(long lAdaptiveMode, uint8_t byBadPixelsSetRegionThr, const uint8_t *pSrc, uint8_t **pDst,
                     long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                     long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                     long lResolutionY, long *plBadPixelsCount, long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_BAD_PIXEL_FACADE_H */
