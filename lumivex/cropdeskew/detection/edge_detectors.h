/*
 * edge_detectors.h - edge codes of the engine's sample images.
 *
 * An edge map holds one byte per sample pixel; detectors only OR codes in:
 *   0x80 luminance gradient (weak, or found by the wide operator)
 *   0x40 luminance gradient (strong); 0xC0 an infrared gradient
 *   0x20 differs from the backing (visible) or dark (infrared)
 *   0x10 chrominance edge
 * A byte of 16 or more is an edge pixel; above 63 it carries a gradient.
 *
 *   cdcGetDocEdges             luminance, both directions, backing marks
 *   cdcGetDocEdgesV            luminance, across rows only
 *   cdcGetDocEdgesChrominance  chrominance clusters (skips marked pixels)
 *   cdcGetEdgesChrominance     the same inside a one-pixel frame
 *   cdcGetEdges                luminance with side-backing marks (used to
 *                              measure the backing)
 *   cdcGetDocIREdges           gated infrared gradients and dark marks,
 *                              kept only beside dark backing both ways
 *   cdcMergeIREdges            the infrared map decides where edges may be
 *   cdcGetDocBGRegionEdgesOnly keeps a gradient only beside a marked region
 *   cdcGetBlackBackgroundEdge  a caller's bit where the image differs from a
 *                              black backing (carrier-sheet code)
 *
 * The source's size governs the loops; the map must be at least as large.
 * Results: 1; -2 a null image or map, a size or stride below 1, or a map
 * smaller than the source; -9 out of memory.
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_DETECTORS_H
#define LUMIVEX_CROPDESKEW_EDGE_DETECTORS_H

#include <cstdint>

#include "frame/image_view.h"

/* The backing a luminance edge search knows: its level and steps, the
 * side bands that get vertical edges only, and a line-pair backing's two
 * sample lines (per sample column). */
struct DocEdgeSettings {
    int nDoUseBackgroundLum = 0;
    int nDoDetectHorizontal = 0;
    int nDoDetectSideDiff = 0;
    int nSideBand = 0;
    int nDoGetBackground = 0;
    int backgroundVal = 0, backgroundLumDiff = 0, backgroundLumVDiff = 0;
    int backgroundValL = 0, backgroundValR = 0;
    int nIsLinePair = 0;
    const int32_t *pnSmpLineBg = nullptr, *pnSmpLineComBg = nullptr;
};

/* src: the luminance samples; edge: the map the codes are ORed into. */
int cdcGetDocEdges(const lv::ImageView &src, const lv::MutableImageView &edge, const DocEdgeSettings &settings);

/* Vertical differences only; of the settings it reads nDoGetBackground,
 * backgroundVal, backgroundLumDiff and nIsLinePair. */
int cdcGetDocEdgesV(const lv::ImageView &src, const lv::MutableImageView &edge, const DocEdgeSettings &settings);

int cdcGetDocEdgesChrominance(const uint8_t *pChr, int32_t nWidth, int32_t nHeight, int32_t nSrcStride, uint8_t *pEdge,
                              int32_t nEdgeWidth, int32_t nEdgeHeight, int32_t nEdgeStride, int nChrDiff);

int cdcGetEdgesChrominance(const uint8_t *pChr, uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                           int32_t nEdgeStride, int nChrDiff);

int cdcGetEdges(int nDoSideBackground, int nDoHorizontal, const uint8_t *pSrc, uint8_t *pEdge, int32_t nWidth,
                int32_t nHeight, int32_t nSrcStride, int32_t nEdgeStride, int nLumDiff, int nBgValL, int nBgValR);

/* The border band and level of the infrared edge search. */
struct IREdgeRule {
    int nDefaultBorder = 1, nBorder = 0, nClearDistance = 0;
    uint8_t nIRThreshold = 0;
};

int cdcGetDocIREdges(const lv::ImageView &src, const lv::MutableImageView &edge, const IREdgeRule &rule);

int cdcMergeIREdges(const uint8_t *pIREdge, uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride);

/* How far from a marked region a gradient is kept, in pixels before the
 * ratios apply. */
struct RegionReach {
    int nRangeX = 0, nInnerX = 0, nRangeY = 0, nInnerY = 0;
    double dRatioX = 0, dRatioY = 0;
};

/* dst may be src; of dst only its pixels and stride are read. */
int cdcGetDocBGRegionEdgesOnly(const lv::ImageView &src, const lv::MutableImageView &dst, const RegionReach &reach);

/* The bits and levels of the black-backing test. */
struct BlackEdgeRule {
    uint8_t byROIIn = 255, byROIOut = 0;
    int nDefaultBorder = 1, nBorder = 0;
    int backgroundVal = 0, nLumDiff = 0;
    uint8_t byBit = 0;
};

/* Backing value above 69: nothing to do, 1. Pixels whose region byte is
 * byROIOut are skipped (no region map: nothing is). Along the four borders
 * (band nBorder, 2 by default) six-pixel sums are tested against six times
 * the backing; inside, a pixel and at least four of its eight neighbours
 * must differ from it. Needs a height of 2 and a width of twice the band. */
int cdcGetBlackBackgroundEdge(const lv::ImageView &image, const uint8_t *pROI, int32_t nROIStride, uint8_t *pEdge,
                              int32_t nEdgeStride, const BlackEdgeRule &rule);

#endif /* LUMIVEX_CROPDESKEW_EDGE_DETECTORS_H */
