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

#include "cropdeskew/engine/image_facade.h"

namespace lv::cdc {

/* One fill: the search's mode, the source's layout (its pixels come
 * apart: a row array or one buffer) and the destination's format. */
struct FillBadPixelRequest {
    long lAdaptiveMode = 0;
    uint8_t byBadPixelsSetRegionThr = 0;
    long lSrcBitsPerPixel = 0, lSrcChannelSeq = 0;
    long lWidth = 0, lHeight = 0, lSrcBytesPerLine = 0;
    long lResolutionX = 0, lResolutionY = 0;
    DestinationFormat format;
};

} // namespace lv::cdc

long cdcFillBadPixel_2D(const uint8_t *const *pSrc2D, const lv::cdc::FillBadPixelRequest &request, uint8_t **pDst,
                        long *plBadPixelsCount, long *plStatus);

long cdcFillBadPixel(const uint8_t *pSrc, const lv::cdc::FillBadPixelRequest &request, uint8_t **pDst,
                     long *plBadPixelsCount, long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_BAD_PIXEL_FACADE_H */
