/*
 * sampling.h - sampling and conversion of pages into work planes.
 *
 *   GetBit                               one bit of a byte
 *   SampleBWToMatrix                     1-bit page -> 0/1 matrix
 *   AutoThresholdGray, AutoThresholdColor  threshold from a sampled histogram
 *   SampleGrayToMatrix, SampleColorToMatrix  0/1 matrices against a threshold
 *   ExpandBWToGray(Inverted)(Scaled)     1-bit rows -> gray planes
 *   ColorToGrayPlane, ColorToGrayScaled, ScaleToGrayByMode  colour -> gray
 *   SubsampleGray, SubsampleColor        plain subsampling
 *
 * Gray of a colour pixel here is (19595 R + 38470 G + 7471 B) >> 16.
 * Two sampling grids occur: the top-left grid takes source pixel
 * (i x step, j x step); the bottom-right grid takes (H-1-(H'-1-i) x step,
 * W-1-(W'-1-j) x step), so the last source row and column are always used.
 * Reduced sizes are the source sizes divided by the factor, rounded down.
 *
 * Results: 1 when done, 0 when the output could not be allocated or a
 * factor/step is below 1 (nothing is written through the outputs then).
 * Outputs are new zero-filled buffers owned by the caller (FreeMemory or a
 * release of arrays.h). Matrices are AllocMatrixU8 matrices.
 */
#ifndef LUMIVEX_PRIMITIVES_SAMPLING_H
#define LUMIVEX_PRIMITIVES_SAMPLING_H

#include <cstdint>

#include "lumivex/nidata.h"

/* Gray value of an R, G, B triple as the work planes use it. */
inline uint8_t workGrayOf(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint8_t>((19595u * r + 38470u * g + 7471u * b) >> 16);
}

uint32_t GetBit(uint32_t index, uint8_t byte);

/* rows = height / vstep, cols = width / hstep, bottom-right grid; the
 * source row length is (width + 7) / 8. */
int SampleBWToMatrix(const uint8_t *src, int unused, uint8_t ***matrix, uint64_t width, uint64_t height, uint16_t vstep,
                     uint16_t hstep);

/* Threshold 0..255 from the histogram of the top-left grid (needs at
 * least one sample; a step of 0 counts as 1). */
int AutoThresholdGray(const uint8_t *src, uint64_t width, uint64_t height, uint16_t vstep, uint16_t hstep);
/* The same on the mean (R + G + B) / 3 of three-byte pixels. */
int AutoThresholdColor(const uint8_t *src, uint64_t width, uint64_t height, uint16_t vstep, uint16_t hstep);

/* 1 where the sample (byte; mean of the pixel) is greater than the
 * threshold; threshold 0 asks for the automatic one. Top-left grid. */
int SampleGrayToMatrix(const uint8_t *src, uint8_t ***matrix, uint64_t width, uint64_t height, uint8_t threshold,
                       uint16_t vstep, uint16_t hstep);
int SampleColorToMatrix(const uint8_t *src, uint8_t ***matrix, uint64_t width, uint64_t height, uint8_t threshold,
                        uint16_t vstep, uint16_t hstep);

/* width x height plane, set 255 and clear 0 (inverted: set 0, clear 255);
 * pixels whose byte lies at or beyond srcRowBytes are padding: 0 (255). */
int ExpandBWToGray(const uint8_t *src, int64_t srcRowBytes, uint8_t **plane, int64_t width, int32_t height);
int ExpandBWToGrayInverted(const uint8_t *src, int64_t srcRowBytes, uint8_t **plane, int64_t width, int32_t height);
/* ((width rounded down to 8) / factor) x (height / factor), top-left grid. */
int ExpandBWToGrayScaled(const uint8_t *src, uint8_t **plane, uint64_t width, uint64_t height, uint64_t srcRowBytes,
                         uint64_t *outWidth, uint64_t *outHeight, int32_t factor);
/* (width / factor) x (height / factor), top-left grid, padding 255. */
int ExpandBWToGrayInvertedScaled(const uint8_t *src, uint64_t srcRowBytes, uint8_t **plane, uint64_t width,
                                 uint64_t height, uint64_t *outWidth, uint64_t *outHeight, int32_t factor);

int ColorToGrayPlane(const uint8_t *src, uint8_t **plane, int32_t width, int32_t height);
/* Reduced gray plane of three-byte pixels, bottom-right grid. */
int ColorToGrayScaled(const uint8_t *src, uint8_t **plane, uint64_t width, uint64_t height, uint64_t *outWidth,
                      uint64_t *outHeight, int32_t factor);
/* As ColorToGrayScaled, the layout from record->InImage.ScanMode: 4 RGB,
 * 8 R G B X, 16 X R G B; any other mode gives -4002 before allocating. */
int ScaleToGrayByMode(const uint8_t *src, uint8_t **plane, uint64_t width, uint64_t height, uint64_t *outWidth,
                      uint64_t *outHeight, int32_t factor, const NIDATA *record);

/* Bottom-right grid copies; note height before width. */
int SubsampleGray(const uint8_t *src, uint64_t height, uint64_t width, uint8_t **plane, uint64_t *outHeight,
                  uint64_t *outWidth, int32_t step);
int SubsampleColor(const uint8_t *src, uint64_t height, uint64_t width, uint8_t **plane, uint64_t *outHeight,
                   uint64_t *outWidth, int32_t step);

#endif /* LUMIVEX_PRIMITIVES_SAMPLING_H */
