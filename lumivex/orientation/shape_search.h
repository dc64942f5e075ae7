/*
 * shape_search.h - template search and start-point alignment of the shape
 * path.
 *
 *   AOBestTemplateByResidual  smallest projection residual of the magnitudes
 *   AONearestTemplates        the K nearest templates by L1 distance
 *   AOAlignDistanceSignature  cyclic shift of the best signature correlation
 *   AORefineStartPoint(Int)   the contour point where the template starts
 *
 * The searches read the 16 Fourier magnitudes of a class's templates and
 * of the candidate's descriptor (an AOShapeTemplate with iFourier and
 * ucDistanceSignature filled); equal candidates keep the first.
 */
#ifndef LUMIVEX_ORIENTATION_SHAPE_SEARCH_H
#define LUMIVEX_ORIENTATION_SHAPE_SEARCH_H

#include <cstdint>

#include "analysis/qy/qy_types.h"
#include "orientation/shape_groups.h"

inline constexpr double AO_NO_RESIDUAL = 1e11;

struct AOBestTemplate {
    int32_t index; /* -1 none */
    double residual;
};

struct AONearestPair {
    int32_t index;
    uint32_t distance;
};

/* Returns the best index (-1 for an empty class) and fills result. */
int32_t AOBestTemplateByResidual(const AOShapeTemplate *templates, int32_t count, const AOShapeTemplate &descriptor,
                                 AOBestTemplate *result);
/* Up to K pairs nearest first into list (room for K), their number into
 * listCount; returns the first pair's index, -1 when the list is empty. */
int32_t AONearestTemplates(const AOShapeTemplate *templates, int32_t count, const AOShapeTemplate &descriptor,
                           AONearestPair *list, int32_t K, int32_t *listCount);
/* The shift 0..127 at which the candidate's signature holds the
 * template's sample 0. */
int32_t AOAlignDistanceSignature(const AOShapeTemplate &shape, const AOShapeTemplate &descriptor);
/*
 * AORefineStartPoint
 *   distances  one centroid distance per contour point, in tracing order
 *   start      approximate start point (contour index)
 * Return: the contour point whose neighbourhood fits the template's 16
 *         samples around its start best; start itself below 128 points.
 * Note: the distances are brought to the signature's scale (peak 128)
 *       before they are compared with the template's samples.
 */
int32_t AORefineStartPoint(const QYSignal &distances, const AOShapeTemplate &shape, int32_t start);
int32_t AORefineStartPointInt(const QYIntSignal &distances, const AOShapeTemplate &shape, int32_t start);

#endif /* LUMIVEX_ORIENTATION_SHAPE_SEARCH_H */
