/*
 * corridor_scan.h - the search of the corridor walk: where an outline next
 * enters a template's point window or leaves its segment window.
 *
 *   AOCorridorWindow   one column of a template's window rows
 *   AOCorridorStop     the first such point of a run of outline points
 *
 * Most points of a walk do neither, so the run is read eight points at a
 * time where the processor has AVX2, else point by point; both builds give
 * the same index (processor_kernels.h).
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

#endif /* LUMIVEX_ORIENTATION_CORRIDOR_SCAN_H */
