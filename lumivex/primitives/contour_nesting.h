/*
 * contour_nesting.h - nesting and inspection of a traced contour store.
 *
 *   SCPointInContour        on (0), inside (-1) or outside (1) a closed chain
 *   SCBuildContourNesting   every record's lists of the contours inside it
 *   SCPaintContours         the contours drawn into a colour image
 *   SCContourStoreInfo      the store's sizes and capacities as text
 *
 * The store is one filled by the tracer of contour_store.h.
 */
#ifndef LUMIVEX_PRIMITIVES_CONTOUR_NESTING_H
#define LUMIVEX_PRIMITIVES_CONTOUR_NESTING_H

#include <cstddef>
#include <cstdint>

#include "primitives/contour_store.h"

/*
 * SCPointInContour
 *   Casts four rays (up, down, left, right) from (x, y) and counts how
 *   often the closed chain crosses each; runs of chain points on the ray's
 *   line count once, and only when the chain passes from one side to the
 *   other.
 * Return: 0 when (x, y) is a point of the chain, -1 when any ray crosses an
 *   odd number of times, else 1. A chain of no points gives 1; a chain whose
 *   every point shares the row or the column of (x, y) (a diamond around
 *   it, for instance) is judged by the even-odd rule on its polygon.
 */
int64_t SCPointInContour(int64_t x, int64_t y, const ContourPoint *points, int64_t count);

/*
 * SCBuildContourNesting
 *   Fills NestedOuter/NestedInner of every record with the contours lying
 *   inside it at any depth (box inside the box, first point on or inside
 *   the chain), outer list first, in list order; the lists are slices of
 *   the store's Nested buffer.
 * Return: 0, or -4001 (logged). When the row index cannot be allocated no
 *   record is touched; when the nesting buffer cannot, Nested is null and
 *   the counts hold the numbers found, without lists.
 * Notes
 *   1. The row index is sized from the number of records covering each
 *      row, so it holds every record whatever their overlap.
 */
int64_t SCBuildContourNesting(ContourStore *store);

/* Sets every point of the inner, then the outer contours to the list's
 * colour (a list with colour 0, 0, 0 is skipped), then each contour's first
 * point to (nested outer count, nested inner count, 255) in their low bytes.
 * The image has three bytes per pixel and holds every point. */
void SCPaintContours(const lv::MutableImageView &image, const ContourStore *store, const uint8_t (&outer)[3],
                     const uint8_t (&inner)[3]);

/* Four lines of counts, capacities and sizes into text (size bytes, cut
 * and terminated). The characters copied, size when the text was cut, or
 * the text's length when size is below 1 (nothing written). */
int64_t SCContourStoreInfo(const ContourStore *store, char *text, int64_t size);

#endif /* LUMIVEX_PRIMITIVES_CONTOUR_NESTING_H */
