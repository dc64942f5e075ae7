/*
 * contour_tests.h - the outline tests of the character recogniser.
 *
 *   AOCheckContourCorridor   walks an outline through one template's
 *                            point and segment windows
 *   AOTestShapeFromTop       five feature points in order, upright
 *   AOTestShapeFromBottom    the same in the frame turned half a turn
 *
 * Outlines are levelled, scaled into a 0-99 box (y downwards) and
 * densified so neighbouring points are 8-connected. All three are pure
 * functions of their arguments.
 */
#ifndef LUMIVEX_ORIENTATION_CONTOUR_TESTS_H
#define LUMIVEX_ORIENTATION_CONTOUR_TESTS_H

#include <cstdint>

inline constexpr int32_t AO_TEMPLATE_POINTS = 21;
inline constexpr int32_t AO_WINDOW_COLUMNS = 22;

struct AOOutline {
    const int32_t *x;
    const int32_t *y;
    int32_t count;
    /* true when each point is at most 1 from the one before in x and in y
     * (as the recogniser densifies): the corridor's search for its start
     * then passes over points that cannot reach it. */
    bool unitSteps = false;
};

/* Eight consecutive window rows of a template: point window x low, high,
 * y low, high (open), then segment window x low, high, y low, high
 * (closed), AO_WINDOW_COLUMNS columns each. */
using AOWindowRows = const int32_t (*)[AO_WINDOW_COLUMNS];

/* 1 when the outline passes all 21 point windows in order without leaving
 * the current segment window; 0 also when no even point lies within a
 * squared distance of 200 of the first window's centre. */
int32_t AOCheckContourCorridor(const AOOutline &outline, AOWindowRows rows);
int32_t AOTestShapeFromTop(const AOOutline &outline);
int32_t AOTestShapeFromBottom(const AOOutline &outline);

#endif /* LUMIVEX_ORIENTATION_CONTOUR_TESTS_H */
