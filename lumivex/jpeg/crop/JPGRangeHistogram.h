// JPGRangeHistogram.h: where the document lies on a scanned page, found
// from counts of "active" pixels per column and per line while the page is
// decoded strip by strip.
//
//   jpgPositionHistogram   counts one strip into the two histograms
//   jpgGetPosition         first and last position where a histogram's
//                          windowed activity reaches a threshold
#pragma once

#include <cstdint>

// One decoded strip of the page, as jpgPositionHistogram reads it.
struct JpgHistogramStrip {
    const uint8_t *pPixels; // the strip's rows, lStride apart
    int32_t nBitsPerSample; // 8
    int32_t nBytesPerPixel; // 1, 3 or 4
    int32_t nChannelSeq;    // the pixel layout
    int32_t nWidth;
    int32_t nPageHeight;
    int64_t lStride;
    int32_t nXRes;
    int32_t nYRes;
    int32_t nFirstLine; // page line of the strip's first row
    int32_t nLines;     // rows in the strip
    int32_t nStep;      // rows between the two pixels compared
};

// The counts a page accumulates strip by strip.
struct JpgHistograms {
    uint32_t *pColumnHist; // one count per column
    uint32_t *pLineHist;   // one count per page line
    int32_t *pBackground;  // one entry per column (cleared by the caller
                           // before the first strip), or null
};

/*!
 *  jpgPositionHistogram()
 *    Input:  strip   the strip and its place on the page
 *    In/out: hist    the histograms, accumulated
 *    Return: 1, -2 wrong parameters, or the channel layout's failure
 *    Notes:  (1) A pixel is active when it differs by more than 39 from
 *                its column's background (from the first 0.05 inch of the
 *                page, -1 for columns not trusted), or by more than 19
 *                from the pixel nStep rows below.
 */
int jpgPositionHistogram(const JpgHistogramStrip &strip, const JpgHistograms &hist);

/*!
 *  jpgGetPosition()
 *    Input:  pHist, nCount   the histogram
 *            nRadius         window half width
 *            nThreshold      minimum window sum
 *            nMinLength      shortest range accepted
 *    Output: pnFirst, pnLast the range [first, last); 0 and nCount when no
 *                            range qualifies
 *    Return: 1, or -2 (0 and nCount stored where outputs exist)
 */
int jpgGetPosition(const uint32_t *pHist, int32_t nCount, int32_t nRadius, int32_t nThreshold, int32_t nMinLength,
                   int32_t *pnFirst, int32_t *pnLast);
