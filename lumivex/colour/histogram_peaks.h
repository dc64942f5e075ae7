/*
 * histogram_peaks.h - histogram smoothing and peak analysis of the
 * background-processing module.
 *
 *   bgpGaussianBlur  Q14 sampled-Gaussian smoothing of 256 bins
 *   bgpGetCOIInfo    valleys, peaks, spans and areas of a histogram
 *
 * Histograms are signed 32-bit counts indexed by an 8-bit value; a
 * histogram that is smoothed lies inside a block with margin bins before
 * bin 0 and after bin 255. Results: 1, -2 wrong parameters, -9 no memory.
 */
#ifndef LUMIVEX_COLOUR_HISTOGRAM_PEAKS_H
#define LUMIVEX_COLOUR_HISTOGRAM_PEAKS_H

#include <cstdint>

/*
 * bgpGaussianBlur
 *   source, destination  bin 0 of each (may be the same histogram)
 *   binCount             bins copied by kernel 0; smoothing always covers
 *                        bins 0..255
 *   margin               bins beside 0..255 that may be read (set to 0 in
 *                        the source); at least the kernel's reach
 *   kernel               0 copies; 1..8: sigma kernel / 2 bins
 *   smoothAll, floor     with smoothAll 0, bins at or below the floor are
 *                        copied unchanged
 */
int bgpGaussianBlur(int32_t *source, int32_t *destination, long binCount, long margin, long kernel, long smoothAll,
                    int32_t floor);

/* The optional outputs of bgpGetCOIInfo; any pointer may be null. */
struct BGPPeakExtras {
    int32_t *valleySum = nullptr;
    int32_t *links = nullptr;
    int32_t *secondFlag = nullptr;
    int32_t *secondPosition = nullptr;
    int32_t *secondRatio = nullptr;
};

/*
 * bgpGetCOIInfo
 *   histogram     n bins from bin 0
 *   a, b, c, d    peak height, base level, minimum area of a significant
 *                 peak, link ratio in per cent
 *   targeted, t   report the peak whose valley-to-valley span holds bin t
 *                 instead of the peak of the largest area
 *   firstLast     also report the first and last peak (-1 and n without)
 * Return: 1, -2, -9
 * Notes
 *   1. found, peak count, linked count, position and spans are written only
 *      when the histogram has at least one peak.
 */
int bgpGetCOIInfo(const int32_t *histogram, long n, int32_t a, int32_t b, int32_t c, int32_t d, long targeted, long t,
                  long firstLast, int32_t *first, int32_t *last, int32_t *found, int32_t *peakCount,
                  int32_t *linkedCount, int32_t *position, int32_t *leftSpan, int32_t *rightSpan,
                  const BGPPeakExtras &extras = {});

#endif /* LUMIVEX_COLOUR_HISTOGRAM_PEAKS_H */
