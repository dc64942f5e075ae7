/*
 * conversions.h - point rotation, bit planes, two-level images, a 256-bin
 * histogram and weighted RGB to gray.
 *
 *   QYRotatePoints, QYBandToBitPlane, QYBWTo2ValueRGB,
 *   QYThresholdTo2Value, QYGrayHistogram, QYRGBToGray
 *
 * A block a routine takes comes from the pool under the owner tag,
 * zero-filled (owner 2: untracked AllocateMemory). Byte sources are packed.
 */
#ifndef LUMIVEX_ANALYSIS_QY_CONVERSIONS_H
#define LUMIVEX_ANALYSIS_QY_CONVERSIONS_H

#include <cstdint>

#include "qy_types.h"

/* (x, y) turned by angle degrees into doubles; a null *output gets a
 * block of n points. 0; -4; -5 for n = 0; -2. */
int32_t QYRotatePoints(int32_t pool, const QYPoint *points, int32_t n, double **output, QYOwnerTag owner,
                       double angle);
/* Bits set where low <= pixel <= high (pixel == low when equal); rows of
 * (W + 7) / 8 bytes, most significant bit first. 0; -4; -2. */
int32_t QYBandToBitPlane(int32_t pool, uint8_t **output, int32_t *bytesPerRow, const uint8_t *source, int32_t width,
                         int32_t height, uint8_t low, uint8_t high, QYOwnerTag owner);
/* 1 bit to 24 bits: set bits 128, clear 0; polarity 0 inverts the source
 * first (in place). 0; -2; -4 for short rows or null records. */
int32_t QYBWTo2ValueRGB(int32_t pool, QYImage *source, QYImage *destination, int32_t bytesPerLine,
                        int32_t polarity);
/* above where pixel > threshold, else atOrBelow. 0; -4; -2. */
int32_t QYThresholdTo2Value(int32_t pool, const uint8_t *source, uint8_t **output, int32_t width, int32_t height,
                            int16_t threshold, uint8_t atOrBelow, uint8_t above, QYOwnerTag owner);
/* 256 int32 bins. Mode 1: histogram is the address of the caller's block
 * pointer; 2 and 4: the block itself of capacity bytes. 0; -4; -13; -2. */
int32_t QYGrayHistogram(int32_t pool, const uint8_t *source, int32_t width, int32_t height, void *histogram,
                        int32_t capacity, int32_t mode, QYOwnerTag owner);
/* (w0 b0 + w1 b1 + w2 b2 + S/2) / S per pixel. Mode 1: output is the
 * address of the caller's pointer, *count gets W x H; 2 and 4: the block
 * of *count bytes. 0; -4; -13; -2. */
int32_t QYRGBToGray(int32_t pool, const uint8_t *source, void *output, int32_t *count, int32_t mode, int32_t width,
                    int32_t height, int32_t weight0, int32_t weight1, int32_t weight2, QYOwnerTag owner);

#endif /* LUMIVEX_ANALYSIS_QY_CONVERSIONS_H */
