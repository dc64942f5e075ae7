/*
 * page_statistics.h - where the paper lies on a scanned page and what mean
 * level it has.
 *
 *   ImageArea        the paper area (right and bottom exclusive)
 *   GetMean          mean level of the paper and the gamma hint
 *   DetectPaperEdge  paper area, histogram peaks and valleys of a page
 */
#ifndef LUMIVEX_THRESHOLD_PAGE_STATISTICS_H
#define LUMIVEX_THRESHOLD_PAGE_STATISTICS_H

#include <cstdint>

#include "lumivex/nidata.h"
#include "threshold/page_state.h"

namespace lv::threshold {

struct ImageArea {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
};

/* Marks a sample of the working copy as background. */
inline constexpr uint8_t kBackgroundMark = 128;

/* `ave` of the sampling step 2 * ave, by horizontal resolution. */
int SamplingAve(uint16_t xres);

/*
 * GetMean
 *   src        the page (only read: sampled levels of 128 count as 127)
 *   cx, cy     width and height in pixels; bytes only logged
 *   mean       out: integer mean of the paper (0 when none), over every
 *              pixel of the sampled blocks of the paper area, so that it
 *              does not hang on where fine marks fall on the sample grid
 *   convert    out: 1 when at most a hundredth of those pixels are darker
 *              than 96
 * Return: 0; -4001 when the sample buffer cannot be had; -4002 for a depth
 *   other than 8, 24 or 32 bits (mean and convert then unwritten)
 */
long GetMean(const uint8_t *src, int64_t cx, int64_t cy, int64_t bytes, uint8_t *mean, uint8_t *convert, pLNIDATA pNi,
             PageState &state);

/* How DetectPaperEdge samples a page. */
struct PaperSampling {
    int64_t cx = 0, cy = 0; /* the fall-back area */
    int ave = 1;            /* sampling step 2 * ave */
    int border = 0;         /* margin (both sides) the caller added around the page */
};

/* What DetectPaperEdge finds. */
struct PaperEdges {
    ImageArea area;          /* pixel coordinates of the page less its border */
    int32_t peak[10] = {};   /* levels of the histogram's peaks (zeroed first) */
    int32_t valley[10] = {}; /* levels of its valleys (valley[0] zeroed first) */
};

/*
 * DetectPaperEdge
 *   buf        at least 2 * W * H bytes: the reduced page R, then the
 *              working copy M in which 128 marks background samples
 * Return: 0; -4002 for an unsupported depth (nothing written); -1003 when
 *   the content box comes out inverted (the area is written)
 * Notes
 *   1. Rewrites InImage.BackgroundColor and the band of state.
 *   2. Neighbours outside the working copy read as background marks.
 */
long DetectPaperEdge(const uint8_t *src, uint8_t *buf, pLNIDATA pNi, const PaperSampling &sampling, PaperEdges &found,
                     PageState &state);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_PAGE_STATISTICS_H */
