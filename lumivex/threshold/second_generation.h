/*
 * second_generation.h - bilevel mode 10: a threshold per content region,
 * refined by the edges and the local mean around every pixel.
 *
 *   ResolutionBand  window, margin and reduction factor by resolution
 *   WorkPlan        sizes of the one work block of a page
 *   DoScanEye2      gray or colour page to a 1-bit page
 */
#ifndef LUMIVEX_THRESHOLD_SECOND_GENERATION_H
#define LUMIVEX_THRESHOLD_SECOND_GENERATION_H

#include <cstdint>

#include "lumivex/nidata.h"

namespace lv::threshold {

struct ResolutionBand {
    int window, margin, factor;
};
ResolutionBand ResolutionBandFor(uint16_t xres);

/* A page narrower or shorter than the window of its resolution band: too
 * small for either bilevel mode to judge its paper, so both refuse it. */
bool TooSmallToThreshold(uint32_t pixel, uint32_t line, uint16_t xres);

/* Bytes of a bilevel row holding the whole page width: OutImage.BW.
 * BytesPerLine when the caller set it, else (pixel + 7) / 8. */
uint16_t BilevelRowBytes(uint16_t bytesPerLine, uint32_t pixel);

/* The width a bilevel result reports: the page's own, or fewer pixels
 * when the caller's rows are shorter. */
uint32_t BilevelWidth(uint16_t bytesPerLine, uint32_t pixel);

/* The work block: its size and the region-table capacity it leaves. */
struct WorkPlan {
    uint64_t blockSize = 0;    /* as planned; 0: the page is too large */
    int64_t maxRegions = 0;    /* MaxNumHist: 0 when the tables do not fit */
    int64_t maxHistograms = 0; /* region histograms the block has room for */
};
WorkPlan PlanWork(uint32_t pixel, uint32_t line, const ResolutionBand &band);

} // namespace lv::threshold

/*
 * DoScanEye2
 *   pDst     out: InImage.Line rows of OutImage.BW.BytesPerLine bytes
 *            (the caller's capacity), 1 = light
 *   pSrc     8-bit gray, 24- or 32-bit colour page, InImage.BytesPerLine
 *            apart; only read
 *   pNi      OutImage.BW.BytesPerLine (0: (Pixel + 7) / 8) filled in,
 *            OutImage.ImageWidth (the page's width, or 8 x BytesPerLine
 *            when that is less) and ImageHeight written; bits past the
 *            page's width are white; InImage.Pixel/Line
 *            are as on entry when it returns; InImage.BackgroundColor is
 *            restored after a full run and keeps the detected level after
 *            a blank page or a failure
 *   lines    not read
 *   pStatus  written on failure only (may be NULL)
 *   mode     0
 * Return: 0 (also for a blank page, converted at 128); -4005/-1007 for a
 *   page narrower or shorter than the window of its resolution; -4001/
 *   -1012 when memory runs out; -4002 (no status) for other depths
 */
long DoScanEye2(uint8_t *pDst, const uint8_t *pSrc, pLNIDATA pNi, uint32_t lines, long *pStatus, int mode);

#endif /* LUMIVEX_THRESHOLD_SECOND_GENERATION_H */
