/*
 * peak_valley.h - the peak-and-valley walk over a 258-bin histogram.
 *
 *   NextPeakAndValley  the next peak standing out from the valley mark and
 *                      the valley after it
 *   SmoothForWalk      the smoothing a histogram gets before its walk
 */
#ifndef LUMIVEX_THRESHOLD_PEAK_VALLEY_H
#define LUMIVEX_THRESHOLD_PEAK_VALLEY_H

#include <cstdint>

namespace lv::threshold {

/* Bins 0..255 are levels; 256 and 257 must hold 0 (the walk looks two bins
 * ahead). */
inline constexpr int kWalkBins = 258;

/*
 * NextPeakAndValley
 *   h        258 counts
 *   peak, valley  out: bins; 256 or 257 mean the walk ran past bin 255
 *   mark     in/out: the valley mark, the lowest bin met so far
 *   start    first bin to look at
 *   height   the height a bin must reach to count as a peak
 *   tolerance  depth unit (callers pass a thousandth of their count)
 * Notes
 *   1. h[mark] - 2 * tolerance is formed in unsigned 32-bit arithmetic on
 *      purpose: when it wraps, every bin below the height moves the mark.
 *   2. A resumed climb keeps the highest peak met since the start.
 */
/* Two passes of a five-bin mean over bins 2..252, in place: the walk
 * only sees peaks at least two bins wide. */
void SmoothForWalk(uint32_t *h);

void NextPeakAndValley(const uint32_t *h, int32_t *peak, int32_t *valley, uint8_t *mark, uint32_t start,
                       uint32_t height, uint32_t tolerance);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_PEAK_VALLEY_H */
