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

int LVFillCorner(int nType, int nFillFixedShape, uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                 double dTopLeft, double dTopRight, double dBottomLeft, double dBottomRight, int32_t nWidth,
                 int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX, int32_t nResolutionY,
                 const int64_t *pFill);

long cdcFillCorner(long lType, long lFillFixedShape, const uint8_t *pSrc, uint8_t **pDst, long lSrcBitsPerPixel,
                   long lSrcChannelSeq, double dEdgeFill_Top, double dEdgeFill_Bottom, double dEdgeFill_Left,
                   double dEdgeFill_Right, long lDstChannelSeq, long lWidth, long lHeight, long lSrcBytesPerLine,
                   long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX, long lResolutionY,
                   uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_CORNER_FILL_H */
