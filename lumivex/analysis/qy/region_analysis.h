/*
 * region_analysis.h - the region analysis of 8-bit gray images and the
 * histogram helpers it was built from.
 *
 *   ARMarkEdgePixels, ARMarkFlatPixels, ARBlockDominantLevels,
 *   ARMaskLowBits, ARCopyWhereMarked, ARCombineMasks, ARShearProjections,
 *   ARGrowLevel, ARClassifyRegion, ARDumpImage
 *   QYStructNop, QYInvertAndAccumulate, QYHistogramLevelBounds,
 *   QYWidenWindowToShare, QYDifferenceHistogram, QYTwoPeakCheck,
 *   QYReplaceByte, QYCountStrongBins, QYHistogramPeaks,
 *   QYHistogramRunsNarrow, QYBlockHistogramSpread(All),
 *   QYFlatBlockHistogram, QYContourRegionTest
 *
 * Work blocks live in pool 2. Output images passed by address are made on
 * first use (the address holds null) with width x height bytes, filled
 * with 255 unless a routine says otherwise; rows are packed.
 */
#ifndef LUMIVEX_ANALYSIS_QY_REGION_ANALYSIS_H
#define LUMIVEX_ANALYSIS_QY_REGION_ANALYSIS_H

#include <cstdint>

#include "qy_types.h"

/* Copies and counts the interior pixels with a neighbour more than 23 away. */
int32_t ARMarkEdgePixels(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t *histogram,
                         QYOwnerTag owner);
/* Copies and counts the interior pixels whose eight neighbours equal them. */
int32_t ARMarkFlatPixels(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t *histogram,
                         QYOwnerTag owner);
/* Per 8 x 8 block: 8 x the fullest bin of value / 8 (not pre-filled). */
int32_t ARBlockDominantLevels(const uint8_t *image, int32_t width, int32_t height, uint8_t **output,
                              int32_t *blockColumns, int32_t *blockRows, QYOwnerTag owner);
int32_t ARMaskLowBits(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t bits,
                      QYOwnerTag owner);
int32_t ARCopyWhereMarked(const uint8_t *image, const uint8_t *marks, uint8_t **output, int32_t width,
                          int32_t height, QYOwnerTag owner);
/* 255 where any of the three is non-zero (not pre-filled). */
int32_t ARCombineMasks(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t **output, int32_t width,
                       int32_t height, QYOwnerTag owner);

/* The rectangle and the int16 arrays of ARShearProjections, with the
 * capacity of each array in bytes. */
struct ARShearRequest {
    int32_t iLeft, iTop, iWidth, iHeight;
    int16_t *spColumns;
    int32_t iColumnBytes;
    int16_t *spRows;
    int32_t iRowBytes;
    int16_t *spSheared; /* width x height values */
    int32_t iShearedBytes;
};
/* Counts of 255 per column and row of the rectangle; then the transposed
 * rectangle's rows sheared by one column every k rows, k = -16 .. 16 (the
 * last pass stays). -4 when an array is missing or short, or a rectangle
 * leaves the image. */
int32_t ARShearProjections(const QYImage *image, const ARShearRequest &request, QYOwnerTag owner);
/* Grows level a (mode 1), and b too (mode 2), into near pixels next to
 * it, up to 10 passes. 0; -5 mode 0; -4 another mode; -2. */
int32_t ARGrowLevel(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t mode,
                    uint8_t levelA, uint8_t levelB, QYOwnerTag owner);
/* 1 or 0 for the region, -2 when memory is short. */
int32_t ARClassifyRegion(const uint8_t *image, int32_t width, int32_t height, const int32_t *histogram);
/* Debug dump "folder\number\counter.tif" (8 or 24 bits). */
int32_t ARDumpImage(const uint8_t *pixels, int32_t width, int32_t height, int32_t number, int32_t bits);

int32_t QYStructNop();
void QYInvertAndAccumulate(uint8_t *a, uint8_t *b, int32_t width, int32_t height);
int32_t QYHistogramLevelBounds(int32_t *total, const int32_t *histogram, int32_t bins, int32_t *first,
                               int32_t *last, int32_t percent);
int32_t QYWidenWindowToShare(int32_t *total, const int32_t *histogram, int32_t bins, int32_t start, int32_t end,
                             int32_t *first, int32_t *last, int32_t percent);
int32_t QYDifferenceHistogram(uint8_t *image, int32_t width, int32_t height, const uint8_t *reference,
                              int32_t tolerance, int32_t *histogram);
int32_t QYTwoPeakCheck(const int32_t *histogram, int32_t count, int32_t *level1, int32_t *level2, int32_t *flag);
int32_t QYReplaceByte(uint8_t *buffer, int32_t length, int32_t mode, uint8_t from, uint8_t to);
void QYCountStrongBins(const int32_t *histogram, int32_t count, int32_t *strong, int32_t *occupied);
int32_t QYHistogramPeaks(const int32_t *histogram, uint8_t *flags, int16_t *peak1, int16_t *peak2);
int32_t QYHistogramRunsNarrow(const int32_t *histogram);
int32_t QYBlockHistogramSpread(const uint8_t *image, int32_t width, int32_t height);
int32_t QYBlockHistogramSpreadAll(const uint8_t *image, int32_t width, int32_t height);
/* Counts and whitens the 8 x 8 blocks whose largest minus smallest value
 * is at most 32; -4 for fewer than 256 bins. */
int32_t QYFlatBlockHistogram(uint8_t *image, int32_t width, int32_t height, int32_t *histogram, int32_t bins);
int32_t QYContourRegionTest(const uint8_t *image, int32_t width, int32_t height, int32_t *flag);

#endif /* LUMIVEX_ANALYSIS_QY_REGION_ANALYSIS_H */
