/*
 * region_helpers.h - small routines on rectangles of the label image.
 *
 *   FLRProjectPartialObject   profiles of one label with counts of line marks beside it
 *   FLRSampleBorderPoints     first ink met from one side, at up to 16 lines
 *   FLRHasLongInkStretches    whether the object really crosses a candidate band
 *   FLRRelabelInRect          relabel what shares a bit with a mask
 *   FLRBothEdgesMarked        a removed line at both ends of a rectangle
 *   FLRWithinEndMarks         a sub-object no wider across than the removed line at its ends
 *   FLRBandRectToImage        a band rectangle of the sheared frame in image coordinates
 *   FLRRingHasInk             ink around a small object
 *   FLRDominantNeighbourLabel the examined label most of a speck's neighbours carry
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_REGION_HELPERS_H
#define LUMIVEX_ANALYSIS_FORMLINES_REGION_HELPERS_H

#include "analysis/formlines/flr_records.h"

/* Profiles of the pixels equal to label (1, 2 or 4), with per bin the line
 * pixels (32, 64) beside them; flag 1 the horizontal-axis triple, 2 the
 * vertical one. 0, -4, -11 or -2. */
int32_t FLRProjectPartialObject(const QYImage *image, const QYRect *rect, int32_t angle, uint8_t label,
                                QYBuffer *horProfile, QYBuffer *horRowOffsets, QYBuffer *horBorder,
                                QYBuffer *verProfile, QYBuffer *verColumnOffsets, QYBuffer *verBorder, int32_t flags);
int32_t FLRSampleBorderPoints(const uint8_t *pixels, int32_t width, int32_t height, int32_t resolution, int32_t x0,
                              int32_t x1, int32_t y0, int32_t y1, uint8_t value, int32_t samples, QYPoint *out,
                              int32_t unused, int32_t *count, int32_t side);
int32_t FLRHasLongInkStretches(const QYImage *image, const FLRObject *object, const int32_t interval[2], int32_t angle,
                               uint8_t mask, int32_t unused, const QYBuffer *offsets, int32_t flags,
                               const FLRParameters *params);
/* 0, or -4 (nothing changed) when the rectangle is not inside the image. */
int32_t FLRRelabelInRect(QYImage *image, const QYRect *rect, uint8_t mask, uint8_t value);
int32_t FLRBothEdgesMarked(const QYImage *image, const QYRect *rect, int32_t type);
/*
 * FLRWithinEndMarks
 *   rect  the sub-object's box widened by a pixel: its end columns (type 1,
 *         a horizontal line) or end rows (type 2) are the ends looked at
 *   own   the sub-object's box before the widening
 * Return: 1 when every row (type 1) or column (type 2) of own lies within
 *         one of a row (column) in which an end holds a removed pixel (64),
 *         and one of them is such a row itself
 * Notes
 *   1. A piece left over from a removed line runs in the line's own rows
 *      (one more either way for a skew). A glyph that sits on the line, or
 *      is joined to a stub of it, has rows beside nothing removed: 0. So
 *      has a foot serif or a glyph bottom resting on the line: it lies
 *      beside the line's rows, in none of them.
 *   2. Any other type: 0.
 */
int32_t FLRWithinEndMarks(const QYImage *image, const QYRect *rect, const QYRect *own, int32_t type);
int32_t FLRBandRectToImage(const FLRObject *object, const QYImage *image, const QYRect *band, QYRect *out,
                           const QYBuffer *columnOffsets, const QYBuffer *rowOffsets, int32_t type);
int32_t FLRRingHasInk(const QYImage *image, const int32_t centre[2], int32_t millimetres, int32_t step, uint8_t mask,
                      int32_t mode);
/* The masked label most 4-neighbours of the label's pixels carry; 128 when none. */
int32_t FLRDominantNeighbourLabel(const QYImage *image, const QYRect *rect, uint8_t label, uint8_t mask);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_REGION_HELPERS_H */
