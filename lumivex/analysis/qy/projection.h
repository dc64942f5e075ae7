/*
 * projection.h - profiles of flagged pixels along a direction given in
 * millidegrees, with the per-row or per-column bin offsets of the shear.
 *
 *   QYProjectAlongAngle     flag map in a QYImage, four QYBuffer outputs
 *   QYProjectAlongAngleEx   raw map, value test, outputs by mode
 */
#ifndef LUMIVEX_ANALYSIS_QY_PROJECTION_H
#define LUMIVEX_ANALYSIS_QY_PROJECTION_H

#include <cstdint>

#include "qy_types.h"

/* Flags: 1 the horizontal-axis pair (near-vertical direction, bins across
 * the columns), 2 the vertical-axis pair (bins across the rows). */
inline constexpr int32_t QY_PROJECT_HOR_AXIS = 1;
inline constexpr int32_t QY_PROJECT_VER_AXIS = 2;

/*
 * QYProjectAlongAngle
 *   image    packed flag map: iWidth is the row distance
 *   type     1: (pixel & mask) != 0 counts; 2: == 0 counts; else nothing
 *   outputs  int32 elements; a record too small is re-allocated in the
 *            pool under its own pfnOwner; every byte of it is cleared
 * Return: 0, -2 (the failing record's cpBuf is null), -4 for a missing
 *         record of a requested pair or a rectangle outside the map.
 */
int32_t QYProjectAlongAngle(int32_t pool, const QYImage *image, const QYRect *rect, int32_t angle, int32_t mask,
                            int32_t type, QYBuffer *horProfile, QYBuffer *horRowOffsets, QYBuffer *verProfile,
                            QYBuffer *verColumnOffsets, int32_t flags);

/* One output of the Ex variant: mode 1 buffer is the address of the
 * caller's pointer (grown under the owner), 2 or 4 the caller's block of
 * capacity bytes, 8 a scratch block released on return. */
struct QYProjectionOutput {
    void *buffer;
    int32_t *capacity; /* bytes, in/out */
    int32_t mode;
    int32_t *count; /* elements, out */
};

/* Pixels equal to value (type 1) or different (type 2) count; outputs in
 * the order horizontal-axis profile, row offsets, vertical-axis profile,
 * column offsets. 0, -2, -4 (a mode outside 1, 2, 4, 8, or a rectangle
 * outside the map), -13 (a fixed block too small). */
int32_t QYProjectAlongAngleEx(int32_t pool, const uint8_t *pixels, int32_t bytesPerLine, int32_t height,
                              const QYRect *rect, int32_t angle, uint8_t value, int32_t type,
                              const QYProjectionOutput outputs[4], int32_t flags, QYOwnerTag owner);

#endif /* LUMIVEX_ANALYSIS_QY_PROJECTION_H */
