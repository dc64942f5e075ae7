/*
 * edge_editors.h - edits of edge maps and one-bit masks.
 *
 *   cdcRemoveImageBorder   clears (sets) runs of a bit that touch the border
 *   cdcErodeMask           3 x 3 erosion of one bit, repeated
 *   cdcDilateMask          3 x 3 dilation of one bit, repeated
 *   cdcRemoveEdgeSide      clears the map beyond a slanted line through a
 *                          point (left of it for a positive angle)
 *   cdcRemoveLastEdgeBottom clears a new strip's map above the previous
 *                          document's slanted bottom edge (from 25 degrees
 *                          on, only up to that document's side)
 *   cdcSeekAndRemoveEdgeBottom finds, upward from the strip's bottom, the
 *                          first slanted band with few edges and clears the
 *                          map from just above it downward
 *   cdcGetRGBChEdges       marks colour-dominant pixels in a mask
 *
 * Angles in degrees (0.01745329 per degree); slanted lines are walked in
 * 12-bit fixed point. Results: 1; -2 a null image or a size or stride
 * below 1 (or a stride below the width); -9 out of memory. The clearing
 * operations return nothing and ignore invalid sizes.
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_EDITORS_H
#define LUMIVEX_CROPDESKEW_EDGE_EDITORS_H

#include <cstdint>

#include "frame/image_view.h"

/* pDst may be pSrc; then the row passes see what the column passes set. */
int cdcRemoveImageBorder(const uint8_t *pSrc, uint8_t *pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                         int32_t nDstStride, uint8_t byMask, uint8_t byValue);

/* The first and last rows and columns count as repeated outside the
 * image (a fully set mask stays set). pDst may be pSrc. */
int cdcErodeMask(const uint8_t *pSrc, uint8_t *pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                 int32_t nDstStride, uint8_t byMask, int nIterations);
int cdcDilateMask(const uint8_t *pSrc, uint8_t *pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                  int32_t nDstStride, uint8_t byMask, int nIterations);

void cdcRemoveEdgeSide(uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride, int32_t nPosX, int32_t nPosY,
                       double dAngle);

void cdcRemoveLastEdgeBottom(uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride, int32_t nResolution,
                             int32_t nBottomLeft, double dAngle, double dSlope, int32_t nBottom);

/* Bands of nBandHeight rows, slanted by the angle about column nPivotX, are
 * tried from the bottom upward within nSearchRange rows; a band in which no
 * block of nBlockWidth columns has more than nMaxBlockCount rows with more
 * than nMinBlockEdges edge bytes moves the start row to 8 rows (plus the
 * largest count) above it. Everything on and below the slanted line through
 * (nPivotX, start row) is cleared; without such a band the start row is
 * nStartRow. Needs nBandHeight < nSearchRange. */
struct BottomBandSearch {
    int32_t nPivotX = 0, nStartRow = 0;
    double dAngle = 0;
    int32_t nSearchRange = 0, nBlockWidth = 0, nBandHeight = 0;
    int32_t nMaxBlockCount = 0, nMinBlockEdges = 0;
};
void cdcSeekAndRemoveEdgeBottom(const lv::MutableImageView &edge, const BottomBandSearch &search);

/* nMode 1..3: byte 0, 1 or 2 dominates the other two by nThreshold;
 * nMode 0: the bytes differ by nThreshold in sum, or one is below byLow
 * or at least byHigh; byBit is ORed into the mask where the rule holds.
 * Pixels of other than 3 or 4 bytes: nothing, 1. */
struct ChannelEdgeRule {
    int nMode = 0;
    uint8_t byBit = 0;
    int nThreshold = 0;
    uint8_t byLow = 0, byHigh = 0;
};
int cdcGetRGBChEdges(const lv::ImageView &src, uint8_t *pMask, int32_t nMaskStride, const ChannelEdgeRule &rule);

#endif /* LUMIVEX_CROPDESKEW_EDGE_EDITORS_H */
