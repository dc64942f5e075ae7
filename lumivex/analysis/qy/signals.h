/*
 * signals.h - signal resampling with normalisation, spectrum magnitudes,
 * point centroids and distances.
 *
 *   QYResampleSignal, QYResampleIntSignal, QYResampleArray
 *   QYComplexMagnitudes, QYNormalizedMagnitudes
 *   QYGetCentroid, QYGetListCentroid, QYCentroidDistances,
 *   QYCentroidDistancesInt, QYPointDistances, QYListCentroidDistances,
 *   QYSecondMoments
 */
#ifndef LUMIVEX_ANALYSIS_QY_SIGNALS_H
#define LUMIVEX_ANALYSIS_QY_SIGNALS_H

#include <cstdint>

#include "qy_types.h"

inline constexpr int32_t QY_RANGE_CONSTANT = -12; /* a range normalisation of a constant signal */
inline constexpr int32_t QY_NO_BASE_BIN = -6;     /* bin 0 of a spectrum has no magnitude */

/*
 * QYResampleSignal
 *   destination  iDataNumber samples wanted; iNormMode must hold bit 1 and
 *                bit 2 or 4, and holds the normalisation applied after
 *   source       closed signal of iDataNumber samples (inside its block)
 *   mode         4 peak to dHigh, 2 range dLow..dHigh, 1 scale ratio
 * Return: 0; -4; -11; -2; -12 (constant signal, filled with dLow).
 */
int32_t QYResampleSignal(int32_t pool, QYSignal *destination, const QYSignal *source, int32_t mode);
int32_t QYResampleIntSignal(int32_t pool, QYIntSignal *destination, const QYIntSignal *source, int32_t mode);
/* Linear interpolation on the closed source, largest value to peak; -4
 * for null arrays or lengths below 1, -11 when the largest value is 0. */
int32_t QYResampleArray(double *destination, int32_t destinationLength, int32_t peak, const double *source,
                        int32_t sourceLength);
/* |X(k)| for the iDataNumber / 2 complex values of the spectrum. */
int32_t QYComplexMagnitudes(int32_t pool, const QYBuffer *spectrum, QYBuffer *magnitudes);
/* scale at bin 0, scale |X(k)| / |X(0)| elsewhere; -6 when |X(0)| is 0. */
int32_t QYNormalizedMagnitudes(int32_t pool, const QYBuffer *spectrum, QYBuffer *magnitudes, double scale);

int32_t QYGetCentroid(const QYPoint *points, int32_t count, QYCentroid *centroid);
int32_t QYGetListCentroid(const QYPointNode *list, QYCentroid *centroid);
/* 0; -4 null record or negative count; -5 count 0; -2. */
int32_t QYCentroidDistances(int32_t pool, const QYPoint *points, int32_t count, QYCentroid *centroid,
                            QYSignal *distances);
int32_t QYCentroidDistancesInt(int32_t pool, const QYPoint *points, int32_t count, QYCentroid *centroid,
                               QYIntSignal *distances);
/* A centre coordinate of -1.0 asks for the centroid; a null output
 * pointer gets a block of count doubles under owner. */
int32_t QYPointDistances(int32_t pool, const QYPoint *points, int32_t count, double *centre, double **distances,
                         QYOwnerTag owner);
/* *count is the list's length when a centre coordinate is -1.0 (the
 * centroid is computed), else the caller's, at most the list's length. */
int32_t QYListCentroidDistances(int32_t pool, const QYPointNode *list, double *centre, int32_t *count,
                                double **distances, QYOwnerTag owner);
/* (sum u^2, sum uv, sum uv, sum v^2) about the centre (null: the mean). */
int32_t QYSecondMoments(QYPointArray **points, const double *centre, double *moments);

#endif /* LUMIVEX_ANALYSIS_QY_SIGNALS_H */
