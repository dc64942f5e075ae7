/*
 * peaks.h - peaks, valleys and plots of 256-bin histograms.
 *
 *   SmoothHistogram3      repeated 1-2-1 smoothing
 *   FindHistogramPeaks    peak list and the highest peak's plateau start
 *   FindValleyLeft/Right  the valley floor beside a peak
 *   HistogramArgMax       first maximum
 *   HistogramRange        first and last occupied bin
 *   RenderHistogramPlot, PlotHistogram   debug picture of the above
 *
 * Histograms are 256 signed 32-bit counts. Peaks and valleys on a plateau
 * sit at its middle, rounding down.
 */
#ifndef LUMIVEX_PRIMITIVES_PEAKS_H
#define LUMIVEX_PRIMITIVES_PEAKS_H

#include <cstdint>

/* Bins 1..254: (h[j-1] + 2 h[j] + h[j+1]) >> 2; the end bins (2 h + the
 * neighbour) / 3. passes <= 0 changes nothing. */
void SmoothHistogram3(int32_t *histogram, int32_t passes);
/* peaks receives up to 128 positions; highest (may be null) the start of
 * the highest peak's top plateau, unchanged when no peak rises above 0. A
 * histogram still rising at bin 255 ends with a peak there. */
void FindHistogramPeaks(const int32_t *histogram, int32_t *peaks, int32_t *count, int32_t *highest);
int32_t FindValleyLeft(const int32_t *histogram, int32_t peak);
int32_t FindValleyRight(const int32_t *histogram, int32_t peak);
/* The first bin above every earlier bin and above 0; 0 when none. */
int32_t HistogramArgMax(const int32_t *histogram);
/* Lowest and highest bin with a count; both left unchanged when empty. */
void HistogramRange(const int32_t *histogram, int32_t *first, int32_t *last);

/* Draws the plot of PlotHistogram into a 256 x 256 picture of R, G, B
 * pixels, 768 bytes a row, which the caller has zero-filled: white bars
 * scaled to the highest peak, red peak marks, green left and cyan right
 * valley marks. A histogram without a peak above 0 draws nothing. */
void RenderHistogramPlot(const int32_t *histogram, uint8_t *picture);
/* Renders the plot and dumps it through MDBG_IMG (level 0, 200 dpi) under
 * fileName. 0, or ERR_LOWMEMORY (-4001) when the picture cannot be had. */
int32_t PlotHistogram(const int32_t *histogram, const char *fileName);

#endif /* LUMIVEX_PRIMITIVES_PEAKS_H */
