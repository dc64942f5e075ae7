/*
 * thinning.h - skeletons of object pixels, range projections and the
 * hue, saturation and intensity of a colour.
 *
 *   QYThinBinaryImage, QYRangeProjections, QYRGBToHSI
 */
#ifndef LUMIVEX_ANALYSIS_QY_THINNING_H
#define LUMIVEX_ANALYSIS_QY_THINNING_H

#include <cstdint>

#include "qy_types.h"

/* 0 = object, 255 = background; two-pass parallel thinning into *output
 * (a null pointer gets an AllocateMemory block). 0, -4, -2. */
int32_t QYThinBinaryImage(const uint8_t *image, int32_t width, int32_t height, uint8_t **output);
/* Column (flags 1) and row (flags 2) counts of pixels in [low, high]; a
 * negative low or a high above 255 leaves that side open. 0, -4, -2. */
int32_t QYRangeProjections(int32_t pool, const uint8_t *image, int32_t width, int32_t height, int32_t **columns,
                           int32_t **rows, int32_t low, int32_t high, uint32_t flags, QYOwnerTag owner);
/* Hue in degrees, saturation 0..1, intensity (R + G + B) / 3; a gray
 * pixel has hue 0, black also saturation 0. */
int32_t QYRGBToHSI(uint8_t red, uint8_t green, uint8_t blue, double *hue, double *saturation, double *intensity);

#endif /* LUMIVEX_ANALYSIS_QY_THINNING_H */
