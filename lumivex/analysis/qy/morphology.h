/*
 * morphology.h - band erosion and dilation of 8-bit maps, and gradient
 * edge maps.
 *
 *   QYBandErode, QYBandDilate        a pixel is inside when low <= v <= high
 *   QYCrossDiffBandEdges, QYCrossDiffEdges, QYSobelEdges,
 *   QYKernel3x3Edges, QYKernel2x2Edges
 *
 * Outputs are W x H bytes through the address of the caller's pointer: a
 * null pointer gets a zero-filled block under the owner tag; an existing
 * block is written in place and keeps what no rule overwrites.
 */
#ifndef LUMIVEX_ANALYSIS_QY_MORPHOLOGY_H
#define LUMIVEX_ANALYSIS_QY_MORPHOLOGY_H

#include <cstdint>

#include "qy_types.h"

/* 255 where the element's window touches a pixel outside the band; the
 * outer ring by its fixed neighbourhood. 0, -2, -4 (W or H below 2, size
 * below 1, null arguments). */
int32_t QYBandErode(int32_t pool, const uint8_t *source, uint8_t **output, int32_t width, int32_t height,
                    uint8_t low, uint8_t high, const int32_t *element, int32_t size, QYOwnerTag owner);
/* mark where the window touches a pixel inside the band. */
int32_t QYBandDilate(int32_t pool, const uint8_t *source, uint8_t **output, int32_t width, int32_t height,
                     uint8_t low, uint8_t high, uint8_t mark, const int32_t *element, int32_t size, QYOwnerTag owner);

int32_t QYCrossDiffBandEdges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                             int32_t low, int32_t high, QYOwnerTag owner);
int32_t QYCrossDiffEdges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                         int32_t threshold, QYOwnerTag owner);
int32_t QYSobelEdges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                     int16_t threshold, QYOwnerTag owner);
int32_t QYKernel3x3Edges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                         const int16_t kernel[9], int16_t scale, int16_t threshold, QYOwnerTag owner);
int32_t QYKernel2x2Edges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                         const int16_t kernel[4], int16_t scale, int16_t threshold, QYOwnerTag owner);

#endif /* LUMIVEX_ANALYSIS_QY_MORPHOLOGY_H */
