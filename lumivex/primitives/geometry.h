/*
 * geometry.h - plane geometry, linear solving and quadrilateral warps.
 *
 *   GreatestCommonDivisor       Euclid on unsigned values
 *   SolveLinearSystem           Gauss-Jordan in place
 *   LineThroughPoints           integer line a x + b y + c = 0
 *   PointInTriangle             inside / on an edge / outside
 *   ParabolaThroughPoints       y = a x^2 + b x + c through three points
 *   ProjectiveFromFourPoints   the eight coefficients of a projective map
 *   WarpProjective             one quadrilateral of an image into a box
 *   WarpQuadToQuad              bilinear splatting into value/weight sums
 *
 * Points are (x, y) with y growing downwards. Images are 8-bit gray (scan
 * mode 2) or R, G, B bytes (scan mode 4), rows without padding.
 * The warps take quadrilaterals as eight integers: the corners top-left,
 * top-right, bottom-left, bottom-right, each as x then y; the projective
 * map takes the same corners as QuadCorners.
 */
#ifndef LUMIVEX_PRIMITIVES_GEOMETRY_H
#define LUMIVEX_PRIMITIVES_GEOMETRY_H

#include <array>
#include <cstdint>

/* a x + b y + c = 0 with a, b coprime; steep = 1 when |a| >= |b|. */
struct LineEquation {
    int32_t a, b, c;
    uint8_t steep;
};

struct PlanePoint {
    int32_t x, y;
};
/* Four corners of a quadrilateral: top-left, top-right, bottom-left,
 * bottom-right. */
using QuadCorners = std::array<PlanePoint, 4>;

/* X = (h0 x + h1 y + h2) / (h6 x + h7 y + h8), Y = (h3 x + h4 y + h5) / (same); h8 = 1. */
struct ProjectiveCoefficients {
    double h[9];
};

/* Greatest common divisor; gcd(a, 0) = a, so gcd(0, 0) = 0. */
uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b);

/*
 * SolveLinearSystem
 *   Solves matrix * x = vector (matrix n x n, row by row) by Gauss-Jordan
 *   elimination with the first non-zero entry of each column as pivot.
 * Return: 0; the solution is left in vector, matrix is overwritten.
 * Notes
 *   1. A column without a non-zero entry at or below the diagonal is
 *      skipped, and an unknown whose diagonal ends as 0 keeps the value its
 *      vector element held after elimination: a singular system still
 *      answers, so callers that care check their input.
 */
int SolveLinearSystem(double *matrix, double *vector, int32_t n);

/* The line through two points. Return 0, or -4003 when they coincide
 * (no line; out is left alone). */
int LineThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, LineEquation *out);

/* -1 strictly inside, 0 on an edge or corner, 1 outside. A degenerate
 * triangle has no inside: its points answer 0 or 1. */
int PointInTriangle(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

/* a, b, c of y = a x^2 + b x + c through three points; 0. Points with
 * equal x leave a system without a unique solution, answered as the
 * solver answers it. */
int ParabolaThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, double *a, double *b,
                          double *c);

/* The coefficients that carry from[k] onto to[k] for each corner; 0.
 * Three collinear points on either side leave a singular system, answered
 * as the solver answers it. */
int ProjectiveFromFourPoints(const QuadCorners &from, const QuadCorners &to, ProjectiveCoefficients *out);

/*
 * WarpProjective
 *   Copies the content of quadrilateral a of the source into the bounding
 *   box of quadrilateral b (the box also reaches to the source's width and
 *   height and to 0 when b lies beyond them), by bilinear sampling.
 * Output: *out receives a new zero-filled buffer of outWidth x outHeight
 *   pixels (release it with FreeMemory).
 * Return: 0, -4001 (low memory, also for a box above 32 bits), -4002 for
 *   a scan mode other than 2 or 4, -4003 for a null argument or a size
 *   below 1. Nothing is handed out on failure.
 * Notes
 *   1. A box point whose position in the source falls outside
 *      [0, width - 2] x [0, height - 2], or whose mapping has a zero or
 *      undefined denominator, stays 0; the source's last row and column
 *      are reached only through their neighbours' samples.
 */
int WarpProjective(const uint8_t *source, int32_t width, int32_t height, uint8_t scanMode, const int32_t a[8],
                   const int32_t b[8], uint8_t **out, int32_t *outWidth, int32_t *outHeight);

/*
 * WarpQuadToQuad
 *   Walks one grid over the destination quadrilateral and the source
 *   quadrilateral, samples the source bilinearly at each grid point and
 *   spreads the sample with bilinear weights over the four destination
 *   pixels around the matching point.
 * Output: adds into valueSums (destWidth x destHeight x channels,
 *   interleaved) and weightSums (destWidth x destHeight); neither is
 *   cleared. Dividing the two is the caller's step.
 * Return: 0, -4002 for a scan mode other than 2 or 4, -4003 for null
 *   arrays, negative sizes, or a destination grid of one row or one column
 *   (no positions can be interpolated on it). An empty row range is 0.
 * Notes
 *   1. Grid points are used only at non-negative positions whose integer
 *      part leaves room for the right and lower neighbour, in the source
 *      and in the destination, so every weight lies in [0, 1].
 *   2. A grid row whose ends share one x is walked by interpolating both
 *      coordinates, since its slope is undefined.
 */
int WarpQuadToQuad(const uint8_t *source, int32_t width, int32_t height, uint8_t scanMode, const int32_t sourceQuad[8],
                   const int32_t destQuad[8], double *valueSums, double *weightSums, int32_t destWidth,
                   int32_t destHeight);

#endif /* LUMIVEX_PRIMITIVES_GEOMETRY_H */
