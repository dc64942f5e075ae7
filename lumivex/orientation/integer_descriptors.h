/*
 * integer_descriptors.h - the integer variant of the shape descriptors and
 * the centroid axis test.
 *
 *   AOIntegerFFT128       fixed-point 128-point transform of int32 samples
 *   AOIntegerMagnitudes   16 magnitudes relative to bin 0, scaled to 10000
 *   AOCentroidAxisTest    whether a point lies between two centroids that
 *                         stand along a direction
 */
#ifndef LUMIVEX_ORIENTATION_INTEGER_DESCRIPTORS_H
#define LUMIVEX_ORIENTATION_INTEGER_DESCRIPTORS_H

#include <cstdint>

#include "analysis/qy/qy_types.h"

inline constexpr int32_t AO_AXIS_KIND = 2;

/* Two point sets and the kind that admits the test. */
struct AOAxisRecord {
    int32_t kind;
    QYPointArray a;
    QYPointArray b;
};

/* input: exactly 128 int32; output grown to 256 int32 (re, im pairs), both
 * parts times 11. 0; -4 null argument; -11 another input count; -2. */
int32_t AOIntegerFFT128(const QYBuffer *input, QYBuffer *output);
/* spectrum: at least 16 int32 pairs; output grown to 16 int32. A bin 0
 * below 10000 has no base and gives zeros behind the 10000. 0; -4; -2. */
int32_t AOIntegerMagnitudes(const QYBuffer *spectrum, QYBuffer *output);
/* 1 when the kind is 2, the centroids' offset stands within 45 degrees of
 * the direction (either sense) and p is no farther from either centroid
 * than they are from each other; else 0. */
int32_t AOCentroidAxisTest(const AOAxisRecord &record, const double direction[2], const QYPoint &p);

#endif /* LUMIVEX_ORIENTATION_INTEGER_DESCRIPTORS_H */
