/*
 * corridor_scan.h - the search of the corridor walk: where an outline next
 * enters a template's point window or leaves its segment window.
 *
 *   AOCorridorWindow   one column of a template's window rows
 *   AOCorridorStop     the first such point of a run of outline points
 *   AOCorridorStart    the even point where the walk starts
 *
 * Most points of a walk do neither, so the run is read eight points at a
 * time where the processor has AVX2, else point by point; the start is
 * sought among all even points eight at a time there, else point by point
 * passing over those too far to matter. Both builds give the same index
 * (processor_kernels.h).
 */
#ifndef LUMIVEX_ORIENTATION_CORRIDOR_SCAN_H
#define LUMIVEX_ORIENTATION_CORRIDOR_SCAN_H

#include <cstdint>

struct AOCorridorWindow {
    int32_t pointLowX, pointHighX, pointLowY, pointHighY;         /* open */
    int32_t segmentLowX, segmentHighX, segmentLowY, segmentHighY; /* closed */
};

/* The first i in [from, to) whose point (x[i], y[i]) lies inside the point
 * window or outside the segment window; to when none does. Reads only
 * x[from..to) and y[from..to). */
int32_t AOCorridorStop(const int32_t *x, const int32_t *y, int32_t from, int32_t to, const AOCorridorWindow &w);

/* The even point nearest (cx, cy), the first of equals, whose squared
 * distance is below 201 (within 14 in x and in y); -1 when none is.
 * unitSteps: each point is at most 1 from the one before in x and in y,
 * which lets the portable build pass over points that cannot come near.
 * Reads only x[0..count) and y[0..count); x[i] - cx and y[i] - cy must
 * not overflow 32 bits. */
int32_t AOCorridorStart(const int32_t *x, const int32_t *y, int32_t count, bool unitSteps, int32_t cx, int32_t cy);

#endif /* LUMIVEX_ORIENTATION_CORRIDOR_SCAN_H */
