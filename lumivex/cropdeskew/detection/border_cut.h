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

int32_t cdcCutDarkBorder(int nDoSelectSide, const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                         int32_t nWidth, double dAngle, int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX,
                         int32_t nResolutionY, const int32_t *pnBorderPosX, const int32_t *pnBorderPosY,
                         const int32_t *pnDoCutSide, int32_t *pnDoCutSize, int nFixedBits);

int32_t cdcCutBorderIndep(int nSide, int32_t *pnCutLength, const uint8_t *pImage, int32_t nAlongRef, int32_t nAcrossRef,
                          int32_t nStart, double dAngle, int32_t nEnd, int32_t nDepthStart, int nDepthStep,
                          ptrdiff_t nStepAlong, ptrdiff_t nStepAcross, int32_t nAlongLength, int32_t nBandDepth,
                          int32_t nAcrossLength, int nFixedBits, int32_t nCloseCount, int32_t nOpenCount,
                          int32_t nRunThreshold, int32_t nDarkCountThreshold, int32_t nMaxCut, int32_t nMinContentRows);

int32_t cdcGetDataLine(int32_t *pnVotes, int32_t nCount, const uint8_t *pImage, int32_t nStartRow, int32_t nWidth,
                       int32_t nHeight, int32_t nPixelStep, int32_t nBytesPerLine, uint8_t byMask);

#endif /* LUMIVEX_CROPDESKEW_BORDER_CUT_H */
