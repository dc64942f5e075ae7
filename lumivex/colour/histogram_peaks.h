/*
 * histogram_peaks.h - histogram smoothing and peak analysis of the
 * background-processing module.
 *
 *   bgpGetHistogram       count one plane over the pixels of one label
 *   bgpGetImageHistogram  count and smooth the histograms of up to two
 *                         plane triples over one label
 *   bgpGetHistogram_2D    count a pair of LCC channels into a 2-D histogram
 *   bgpCountLabelPlanes   count several planes over one label in one pass
 *   bgpSmoothCounts       add counts to a histogram and smooth it
 *   bgpGaussianBlur       Q14 sampled-Gaussian smoothing of 256 bins
 *   bgpGetCOIInfo         valleys, peaks, spans and areas of a histogram
 *   bgpGetCOIInfo2D       peak analysis of a band of a 2-D histogram
 *
 * Histograms are signed 32-bit counts indexed by an 8-bit value; a
 * histogram that is smoothed lies inside a block with margin bins before
 * bin 0 and after bin 255. Results: 1, -2 wrong parameters, -9 no memory.
 */
#ifndef LUMIVEX_COLOUR_HISTOGRAM_PEAKS_H
#define LUMIVEX_COLOUR_HISTOGRAM_PEAKS_H

#include <cstdint>

#include "frame/image_view.h"

/* Margin bins kept on each side of a histogram and of a 2-D histogram. */
inline constexpr long BGP_HISTOGRAM_MARGIN = 8;
/* Row length (and row count) of a 2-D histogram block: 8 + 256 + 8. */
inline constexpr long BGP_HISTOGRAM_2D_SIDE = 272;

/*
 * bgpGetHistogram
 *   adds 1 to histogram[plane value] for every pixel whose label equals
 *   label; the histogram is not cleared
 */
int bgpGetHistogram(const uint8_t *plane, const uint8_t *labels, int32_t *histogram, uint8_t label, long width,
                    long height, long planeBytesPerLine, long labelBytesPerLine);

/* One set of bgpGetImageHistogram: per channel a plane, its histogram
 * and its kernel; a set is used when all three are given. */
struct BGPHistogramSet {
    const uint8_t *const *planes;
    int32_t *const *histograms;
    const long *kernels;
};

/*
 * bgpGetImageHistogram
 *   clear        clear 272 bins from 8 before bin 0 first
 *   a, b         per channel, set a then set b: count over the label and
 *                smooth in place with kernel min(kernel, 8) (margin 8)
 *   labels       the label map; its size is the planes' size
 *   channels     1 or 3
 * Return: the first per-channel result below 1, else 1
 */
int bgpGetImageHistogram(long clear, const BGPHistogramSet &a, const BGPHistogramSet &b, const lv::ImageView &labels,
                         uint8_t label, long channels, long planeBytesPerLine, long smoothAll, int32_t floor);

/*
 * bgpCountLabelPlanes
 *   planes       planeCount planes (1..6) of one stride
 *   counts       planeCount rows of 256 counts; for every pixel whose
 *                label equals label, counts[k][plane k value] grows by 1
 *                (nothing is cleared)
 * Notes
 *   1. The same counts as bgpGetHistogram on each plane, in one pass over
 *      the labels; stretches without the label are skipped quickly, so a
 *      rare label costs little more than the scan.
 */
int bgpCountLabelPlanes(const uint8_t *const *planes, long planeCount, const uint8_t *labels, uint8_t label,
                        uint32_t (*counts)[256], long width, long height, long planeBytesPerLine,
                        long labelBytesPerLine);

/*
 * bgpSmoothCounts
 *   clear        clear 272 bins from 8 before bin 0 first
 *   counts       256 counts added to bins 0..255
 * Return: the result of smoothing in place with kernel min(kernel, 8)
 * Notes
 *   1. What bgpGetImageHistogram does to one histogram, with the counts
 *      taken before.
 */
int bgpSmoothCounts(long clear, const uint32_t *counts, int32_t *histogram, long kernel, long smoothAll, int32_t floor);

/*
 * bgpGetHistogram_2D
 *   first, second  LCC channels 0..2, different
 *   block          272 x 272 counts; cleared, then every pixel labelled
 *                  255 adds 1 at row 8 + second value, column 8 + first
 */
int bgpGetHistogram_2D(long first, long second, int32_t *block, const uint8_t *const lcc[3], const uint8_t *labels,
                       long width, long height, long planeBytesPerLine, long labelBytesPerLine);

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

/* The levels a histogram's peaks are judged by. */
struct BGPPeakLevels {
    int32_t a;      /* peak height */
    int32_t b;      /* base level */
    int32_t c;      /* minimum area of a significant peak */
    int32_t d = 15; /* link ratio, per cent */
    /* A peak's spans stop at the first bin below the base level instead of
     * running across empty bins to the next valley above it. */
    bool spansEndAtGaps = false;
};

/* Where bgpGetCOIInfo writes; first and last only with firstLast. */
struct BGPPeakReport {
    int32_t *first, *last;
    int32_t *found, *peakCount, *linkedCount, *position, *leftSpan, *rightSpan;
    BGPPeakExtras extras;
};

/*
 * bgpGetCOIInfo
 *   histogram     n bins from bin 0
 *   targeted, t   report the peak whose valley-to-valley span holds bin t
 *                 instead of the peak of the largest area
 *   firstLast     also report the first and last peak (-1 and n without)
 * Return: 1, -2, -9
 * Notes
 *   1. found, peak count, linked count, position and spans are written only
 *      when the histogram has at least one peak.
 */
int bgpGetCOIInfo(const int32_t *histogram, long n, const BGPPeakLevels &levels, long targeted, long t, long firstLast,
                  const BGPPeakReport &report);

/*
 * The band bgpGetCOIInfo2D projects:
 *   direction   0: the projection onto the rows, summed over the columns
 *               centre - half .. centre + half; else onto the columns,
 *               summed over those rows
 *   target      the value whose peak is analysed
 *   kernel      smoothing of the projection
 *   spanCap     the largest span reported
 */
struct BGPBand {
    long direction, target, centre, half, kernel, spanCap;
};

/*
 * bgpGetCOIInfo2D
 *   histogram   row 0, column 0 of a 2-D histogram (rows 272 counts apart)
 *   levels      a, b and c are taken at 60 %
 *   found       always written; spans (from the target) and links only
 *               when found
 */
int bgpGetCOIInfo2D(const int32_t *histogram, const BGPBand &band, const BGPPeakLevels &levels, int32_t *found,
                    int32_t *leftSpan, int32_t *rightSpan, int32_t *links);

#endif /* LUMIVEX_COLOUR_HISTOGRAM_PEAKS_H */
