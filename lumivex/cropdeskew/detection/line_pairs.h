/*
 * line_pairs.h - line-pair backgrounds: a backing of stripes along the feed
 * direction, steady from line to line but changing strongly from column to
 * column. Such a backing is compensated per column instead of taken as one
 * level.
 *
 *   cdcIsLinePairsBGImage      whether the lines show such a backing
 *   cdcGetLinePairsBackground  the per-column mean of some lines (the
 *                              accumulators start at zero)
 *   cdcCompensateLinePairsBg   the strip's own background line: the lines
 *                              before the document arrives, else the
 *                              reference line unchanged
 *
 * Line luminance: (77 R + 150 G + 29 B + 128) >> 8, or the grey sample.
 * Results: 1; 103 too few lines to measure; -2 wrong arguments; -4
 * unsupported format; -9 out of memory.
 */
#ifndef LUMIVEX_CROPDESKEW_LINE_PAIRS_H
#define LUMIVEX_CROPDESKEW_LINE_PAIRS_H

#include <cstdint>

int32_t cdcIsLinePairsBGImage(const uint8_t *const *ppLines, int nBitsPerChannel, int nChannels, int nChannelSeq,
                              int32_t nWidth, int32_t nLines, int32_t nBytesPerLine, int32_t nResolutionX,
                              int32_t nResolutionY, int32_t *pnIsLinePairs);

/* Lines read through row pointers: nLines rows of nWidth pixels,
 * nBytesPerLine long, in a channel-sequence code's layout. */
struct LineRows {
    const uint8_t *const *ppLines = nullptr;
    int nBitsPerChannel = 8;
    int nChannels = 1;
    int nChannelSeq = 0;
    int32_t nWidth = 0, nLines = 0, nBytesPerLine = 0;
    int32_t nResolutionX = 0, nResolutionY = 0;
};

int32_t cdcGetLinePairsBackground(int32_t *pnBgLine, const LineRows &source, int32_t nStartLine, int32_t nLineCount);

int32_t cdcCompensateLinePairsBg(const int32_t *pnBgLineRef, int32_t *pnBgLineOut, const LineRows &source,
                                 int32_t nMaxLines, int32_t nDiffThreshold);

#endif /* LUMIVEX_CROPDESKEW_LINE_PAIRS_H */
