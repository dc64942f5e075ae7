/*
 * numeric.h - small numeric helpers shared by the families.
 *
 *   CompareU8/I32/F64 Ascending/Descending   qsort callbacks (never 0)
 *   MaxOfThree, MinOfThree
 *   TanDeg, SinDeg, CosDeg                   trigonometry in degrees
 *   PointListCentroid(Int), PointArrayCentroid
 *   FitLineToPointList                       least squares, integer normal form
 *   MakeRatioTables, MakeWeightTables        fixed-point resampling tables
 */
#ifndef LUMIVEX_PRIMITIVES_NUMERIC_H
#define LUMIVEX_PRIMITIVES_NUMERIC_H

#include <cstdint>

struct PointListNode {
    int32_t x, y;
    PointListNode *next;
};

/* Equal elements compare as if the first were the greater (1). */
int CompareU8Ascending(const void *a, const void *b);
int CompareU8Descending(const void *a, const void *b);
int CompareI32Ascending(const void *a, const void *b);
int CompareI32Descending(const void *a, const void *b);
/* 1 when a >= b (Descending: b >= a), else -1, also for NaN. */
int CompareF64Ascending(const void *a, const void *b);
int CompareF64Descending(const void *a, const void *b);

int32_t MaxOfThree(int32_t a, int32_t b, int32_t c);
int32_t MinOfThree(int32_t a, int32_t b, int32_t c);

double TanDeg(double degrees);
double SinDeg(double degrees);
double CosDeg(double degrees);

/* Mean x into centroid[0], mean y into centroid[1]; the number of points,
 * -1013 for a null argument, -1007 for an empty array. The coordinate
 * sums are 32-bit; the Int form truncates toward zero. */
int32_t PointListCentroid(const PointListNode *first, double *centroid);
int32_t PointListCentroidInt(const PointListNode *first, int32_t *centroid);
int32_t PointArrayCentroid(const int32_t *points, int32_t count, double *centroid);

/*
 * FitLineToPointList
 *   mode  1 fits x on y, 2 fits y on x, 3 both, keeping the smaller mean
 *         squared residual (y on x on a tie; the vertical or horizontal
 *         line when all x or all y are equal)
 *   u, v, w  u x + v y + w = 0 scaled by a power of two so that the
 *         largest magnitude lies in (32768, 65536]; each written when not null
 *   score 100 for an exact fit, 100 - 5|e| below |e| = 20, else 0
 * Return: 0, or -1 for a null list, a single point, two equal points in
 *   mode 3, or a mode outside 1..3 (nothing written)
 */
int FitLineToPointList(const PointListNode *first, int32_t *u, int32_t *v, int32_t *w, int32_t mode, int64_t *score);

/*
 * MakeRatioTables
 *   a, b   two sizes, multiples of 100; c = a / b selects a numerator m and
 *          period n from a table of small ratios (n = 0 for others)
 *   tables of n x n entries (i x n + j): x fraction (sixtieths of j c),
 *          y fraction (of i c), x step (int)(j c), y step (int)(i c); a null
 *          table pointer gets a new zero-filled block of n^2 x 8 bytes
 * Return: 0; -4002 when a or b is not a multiple of 100; -4001 when a
 *   table cannot be had (tables obtained before stay with the caller)
 */
int MakeRatioTables(int32_t a, int32_t b, int32_t **xFraction, int32_t **yFraction, int32_t **xStep, int32_t **yStep,
                    int32_t *numerator, int32_t *period);

/*
 * MakeWeightTables
 *   For k < n^2 and t < 256: table 1 holds weights1[k] t 60, table 2
 *   weights2[k] 60 t, table 3 weights1[k] weights2[k] t. Each table is an
 *   array of n^2 row pointers to 256 entries (release each row and the
 *   array with FreeMemory).
 * Return: 0, or -4001 (everything taken is released; nothing written)
 */
int MakeWeightTables(const int32_t *weights1, const int32_t *weights2, int32_t n, int32_t ***table1, int32_t ***table2,
                     int32_t ***table3);

#endif /* LUMIVEX_PRIMITIVES_NUMERIC_H */
