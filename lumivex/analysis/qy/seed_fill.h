/*
 * seed_fill.h - relabelling the 8-connected region around a seed pixel
 * of an 8-bit map, with its bounding box and pixel count.
 *
 *   QYSeedFillByMask     members share a bit with the mask
 *   QYSeedFillByValue    members hold the seed's value
 *   QYSeedFillByValueEx  the same on a packed block, lists by mode
 *
 * The two seed lists are working storage kept by the caller between
 * fills; they grow by 2 x W seeds of 8 bytes when a generation needs it.
 */
#ifndef LUMIVEX_ANALYSIS_QY_SEED_FILL_H
#define LUMIVEX_ANALYSIS_QY_SEED_FILL_H

#include <cstdint>

#include "qy_types.h"

/* 0; -2 memory (the map holds the part filled so far, the failing list's
 * pointer is null); -11 the fill shares a bit with the mask, or a list
 * mode other than 1 and 2; -24 the seed is not a member; -4 a missing
 * record or a seed outside the map. */
int32_t QYSeedFillByMask(int32_t pool, QYImage *image, int32_t x0, int32_t y0, int32_t mask, uint8_t fill,
                         QYRegionBox *box, QYBuffer *first, QYBuffer *second);
/* As the mask fill; -24 when the seed already holds the fill value. */
int32_t QYSeedFillByValue(int32_t pool, QYImage *image, int32_t x0, int32_t y0, uint8_t fill, QYRegionBox *box,
                          QYBuffer *first, QYBuffer *second);
/* Packed block of W x H bytes; list mode 1 grows the caller's lists under
 * owner, mode 8 uses scratch lists released on return. 0, -2, -4 (mode,
 * missing argument, seed outside), -5 (the seed holds the fill value). */
int32_t QYSeedFillByValueEx(int32_t pool, uint8_t *pixels, int32_t width, int32_t height, int32_t x0, int32_t y0,
                            uint8_t fill, QYRegionBox *box, uint8_t **firstList, int32_t *firstCapacity,
                            uint8_t **secondList, int32_t *secondCapacity, int32_t mode, QYOwnerTag owner);

#endif /* LUMIVEX_ANALYSIS_QY_SEED_FILL_H */
