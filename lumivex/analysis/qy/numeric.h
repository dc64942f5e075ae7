/*
 * numeric.h - small numeric routines of the QY sub-library.
 *
 *   QYFitLine             least-squares line, the better axis regression
 *   QYIntersectLines      a point-direction line against a two-point line
 *   QYLineAngle           angle of A x + B y + C = 0 in degrees
 *   QYBufferMax, QYMaxOfInts
 *   QYPointsBoundingBox   extremes of double points
 *   QYFindBoundingBox     box of matching pixels of an 8-bit image
 *   QYEigenValues2x2, QYEigenVectors2x2
 *   QYResampleToInts      periodic linear resampling, scaled to a target
 *   QYHistogramInRange, QYMaskedHistogram, QYHistogram
 *   QYIntermeansThreshold iterative two-means threshold of a histogram
 *   QYStepAlongAngle      a point a distance in mm away along an angle
 */
#ifndef LUMIVEX_ANALYSIS_QY_NUMERIC_H
#define LUMIVEX_ANALYSIS_QY_NUMERIC_H

#include <cstdint>

#include "qy_types.h"

/* Fit modes: 1 x on y, 2 y on x, 3 both, the better one kept. */
inline constexpr int32_t QY_FIT_X_ON_Y = 1;
inline constexpr int32_t QY_FIT_Y_ON_X = 2;
inline constexpr int32_t QY_FIT_BEST = 3;

/*
 * QYFitLine
 *   points  count (x, y) pairs
 *   a, b, c the line A x + B y + C = 0 (each may be null)
 *   score   100 for a perfect fit, 100 - 5 r down to 0 at a mean squared
 *           offset r of 20 (may be null)
 * Return: 0; -1 for fewer than two points, another mode, or (mode 3) all
 *         points identical.
 */
int32_t QYFitLine(const QYPoint *points, int32_t count, double *a, double *b, double *c, int32_t mode,
                  int64_t *score);
/* 0, or -11 for parallel lines (no result written). */
int32_t QYIntersectLines(QYPoint p, QYPoint d, QYPoint q1, QYPoint q2, double *out);
int32_t QYLineAngle(double *out, double a, double b);
/* The largest of iDataNumber int32 values; status -4 null, -11 empty. */
int32_t QYBufferMax(const QYBuffer *buffer, int32_t *status);
int32_t QYMaxOfInts(const int32_t *values, int32_t count, int32_t *status);
int32_t QYPointsBoundingBox(const double *points, int32_t count, double *minY, double *maxY, double *minX,
                            double *maxX);
/* Mode 1 pixels equal to value, mode 2 different; 0, -5 none, -4. The
 * search rectangle is clipped to the image. */
int32_t QYFindBoundingBox(const QYImage *image, const QYRect *search, QYRect *out, uint8_t value, int32_t mode);
int32_t QYEigenValues2x2(const double *matrix, double *lambda1, double *lambda2);
int32_t QYEigenVectors2x2(const double *matrix, double *first, double *second, double lambda1, double lambda2);
/* Resamples m doubles to n int32 values, the largest becoming target; -4
 * for null arrays or zero lengths, -11 when every value is 0. */
int32_t QYResampleToInts(int32_t *out, int32_t n, int32_t target, const double *input, int32_t m, int32_t scale);
int32_t QYHistogramInRange(const uint8_t *pixels, int32_t width, int32_t height, int32_t *histogram, uint8_t low,
                           uint8_t high);
int32_t QYMaskedHistogram(const uint8_t *pixels, const uint8_t *mask, uint8_t key, int32_t width, int32_t height,
                          int32_t *histogram, int32_t *count);
int32_t QYHistogram(const uint8_t *pixels, int32_t width, int32_t height, int32_t *histogram, int32_t *count);
/* A side with no count keeps the other side's mean as its own. */
int32_t QYIntermeansThreshold(const int32_t *histogram, int32_t n);
int32_t QYStepAlongAngle(const QYPoint *from, QYPoint *to, int32_t distanceMm, int32_t angle, int32_t resolution);

#endif /* LUMIVEX_ANALYSIS_QY_NUMERIC_H */
