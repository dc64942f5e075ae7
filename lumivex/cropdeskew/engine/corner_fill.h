/*
 * corner_fill.h - painting the cut or rounded corners of a card.
 *
 *   LVFillCorner   finds the dark area at each corner that is switched on,
 *                  keeps the corners of the expected shape and paints them
 *                  with the fill colour, in place
 *   cdcFillCorner  the facade: destination in the requested channel order,
 *                  corner ranges from the four edge widths, library codes
 *
 * Corner types: 0 every detected corner without a shape test, 1 rounded,
 * 2 straight cut. With a shape test, three or more corners of that shape
 * fill every detected corner; exactly two fill those two unless they lie
 * diagonally; fewer fill nothing.
 *
 * LVFillCorner
 *   ranges   top-left, top-right, bottom-left, bottom-right, inches
 *   fill     red, green, blue, fourth channel
 * Return: 1 done (2 when the card was recognised only by its aspect
 *   ratio, or not at all: "unsupported document size", image unchanged),
 *   -2 wrong argument, -4 not supported, -9 memory.
 * Notes
 *   1. The working resolution is the card's: a 3.37 x 2.125 inch card
 *      (within 0.48 inch) uses its own resolution, otherwise a card of the
 *      right aspect ratio is measured by its size in pixels.
 *   2. An image edge dark along its whole length switches its two corners
 *      off (the card was cropped into the backing there).
 *
 * cdcFillCorner returns 0 or a negative library code with *plStatus
 * (-1024 when nothing was filled for an unsupported size).
 */
#ifndef LUMIVEX_CROPDESKEW_CORNER_FILL_H
#define LUMIVEX_CROPDESKEW_CORNER_FILL_H

#include <cstdint>

#include "cropdeskew/engine/image_facade.h"
#include "frame/image_view.h"

namespace lv::cdc {

/* The corners looked for, inches from each: top-left, top-right,
 * bottom-left, bottom-right. */
struct CornerRanges {
    double dTopLeft = 0, dTopRight = 0, dBottomLeft = 0, dBottomRight = 0;
};

/* What cdcFillCorner fills: the corner type, whether every detected corner
 * takes the fixed shape, the depth of each edge whose corners are looked
 * for (inches), and the fill colour. */
struct CornerFillRequest {
    long lType = 0, lFillFixedShape = 0;
    double dEdgeFill_Top = 0, dEdgeFill_Bottom = 0, dEdgeFill_Left = 0, dEdgeFill_Right = 0;
    uint8_t byFillR = 0, byFillG = 0, byFillB = 0;
};

} // namespace lv::cdc

/* image: 8 bits per channel, 1, 3 or 4 channels, its order code in
 * channelOrder; filled in place. */
int LVFillCorner(int nType, int nFillFixedShape, const lv::MutableImageView &image,
                 const lv::cdc::CornerRanges &corners, const int64_t *pFill);

long cdcFillCorner(const lv::ImageView &src, const lv::cdc::CornerFillRequest &request,
                   const lv::cdc::DestinationFormat &format, uint8_t **pDst, long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_CORNER_FILL_H */
