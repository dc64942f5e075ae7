/*
 * border_cut.h - depth of dark bands just inside a document's edges.
 *
 *   cdcCutDarkBorder   for each side (top, left, right, bottom) the depth by
 *                      which the caller moves the edge inward: the dark
 *                      backing, a shadow or a card's dark frame seen inside
 *                      the found edges
 *   cdcCutBorderIndep  one side: sample a band along the edge line into
 *                      the document, open it, count the rows that stay dark
 *   cdcGetDataLine     per-column votes of masked samples
 *
 * Border points and cut sizes are indexed 0 top, 1 left, 2 right, 3 bottom.
 * Results: 1, 2 too small document, -2 wrong argument, -4 not supported,
 * -9 out of memory.
 */
#ifndef LUMIVEX_CROPDESKEW_BORDER_CUT_H
#define LUMIVEX_CROPDESKEW_BORDER_CUT_H

#include <cstddef>
#include <cstdint>

#include "frame/image_view.h"

int32_t cdcCutDarkBorder(const lv::ImageView &image, int nBitsPerChannel, int nDoSelectSide, double dAngle,
                         const int32_t *pnBorderPosX, const int32_t *pnBorderPosY, const int32_t *pnDoCutSide,
                         int32_t *pnDoCutSize, int nFixedBits);

/* One side's band: the edge line through (nAlongRef, nAcrossRef) at
 * dAngle degrees, positions [nStart, nEnd) of nAlongLength along it,
 * nBandDepth rows of it read inward from nAcrossRef every nDepthStep pixels
 * (of nAcrossLength), pixel steps in bytes, the line walked in nFixedBits
 * fixed point; rows from nDepthStart on are judged. */
struct BorderBand {
    const uint8_t *pImage = nullptr;
    int32_t nAlongRef = 0, nAcrossRef = 0, nStart = 0;
    double dAngle = 0;
    int32_t nEnd = 0, nDepthStart = 0;
    int nDepthStep = 1;
    ptrdiff_t nStepAlong = 0, nStepAcross = 0;
    int32_t nAlongLength = 0, nBandDepth = 0, nAcrossLength = 0;
    int nFixedBits = 12;
};

/* How the band is judged: closing and opening passes, the dark run a row
 * needs, the dark count that extends the cut, the cut's limit, and the
 * content rows without which nothing is cut. */
struct BorderCutRule {
    int32_t nCloseCount = 0, nOpenCount = 0;
    int32_t nRunThreshold = 0, nDarkCountThreshold = 0;
    int32_t nMaxCut = 0, nMinContentRows = 0;
};

int32_t cdcCutBorderIndep(int nSide, int32_t *pnCutLength, const BorderBand &band, const BorderCutRule &rule);

int32_t cdcGetDataLine(int32_t *pnVotes, int32_t nCount, const uint8_t *pImage, int32_t nStartRow, int32_t nWidth,
                       int32_t nHeight, int32_t nPixelStep, int32_t nBytesPerLine, uint8_t byMask);

#endif /* LUMIVEX_CROPDESKEW_BORDER_CUT_H */
