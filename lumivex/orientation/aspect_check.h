/*
 * aspect_check.h - the aspect-ratio check of the uprighted candidate.
 *
 *   AOCheckAspectRatio   turns the contour so that a tried point lies
 *                        straight below the centre and tests width/height
 */
#ifndef LUMIVEX_ORIENTATION_ASPECT_CHECK_H
#define LUMIVEX_ORIENTATION_ASPECT_CHECK_H

#include <cstdint>

#include "analysis/qy/qy_types.h"
#include "orientation/shape_groups.h"

/*
 * AOCheckAspectRatio
 *   centre  (cx, cy); a coordinate of -1 asks for the centroid, which is
 *           stored back
 *   start   the placed start point; it and its three neighbours on each
 *           side are tried in the order l, l-1, l+1, l-2, l+2, l-3, l+3
 * Return: 1 when a tried point gives iAspectMin <= 10000 W / H <=
 *         iAspectMax (W, H of the turned contour, both at least 2), else 0.
 */
int32_t AOCheckAspectRatio(const QYPoint *points, int32_t n, double centre[2], int32_t start,
                           const AOShapeTemplate &shape);

#endif /* LUMIVEX_ORIENTATION_ASPECT_CHECK_H */
