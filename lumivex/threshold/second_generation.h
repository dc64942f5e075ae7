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
 *   pNi      OutImage.BW.BytesPerLine (0: Pixel / 8) filled in,
 *            OutImage.ImageWidth/ImageHeight written; InImage.Pixel/Line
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
