/*
 * labelling.h - connected components of byte images with their boxes.
 *
 *   RegionListAlloc, RegionListFree   the caller's store
 *   LabelRegions                      8-connected components of one value
 *   LabelRuns                         the same from runs, by bit pattern
 *
 * The store is owned by the caller and reused from call to call. Regions
 * are numbered from 1 in the raster order of their first pixels; record 0
 * carries no region. The label map holds one 32-bit label per pixel, rows
 * without padding.
 */
#ifndef LUMIVEX_PRIMITIVES_LABELLING_H
#define LUMIVEX_PRIMITIVES_LABELLING_H

#include <cstdint>

struct LabelRegion {
    int32_t label;                    /* the component's label in the map */
    int32_t left, top, right, bottom; /* bounding box, inclusive */
    int32_t width, height;
    int32_t pixelCount;
    int32_t firstX, firstY; /* first pixel in raster order, -1 before any */
};

struct LabelRegionStore {
    LabelRegion *runs; /* LabelRuns: components of pixels with the pattern */
    int32_t runCount;
    int32_t runCapacity;
    LabelRegion *regions; /* LabelRegions; LabelRuns: pixels without the pattern */
    int32_t regionCount;
    int32_t regionCapacity;
    int32_t *map;
    int32_t width, height;
};

/* Zeroes the store and sets it up for a width x height image: a zero map
 * and room for height x ((width + 1) / 2) + 1 region records. 0, or -4001
 * (the store is then released and zeroed; also for sizes above 32 bits). */
int RegionListAlloc(LabelRegionStore *store, int32_t width, int32_t height);
/* Releases the arrays (null arrays are fine) and zeroes the store. */
void RegionListFree(LabelRegionStore *store);

/*
 * LabelRegions
 *   Labels the 8-connected components of the pixels equal to value.
 * Return: 0, or -4001 (the store then holds no region), -4003 for
 *   negative sizes
 * Notes
 *   1. Afterwards regionCount regions 1..regionCount are in regions[], the
 *      map holds 0 for other pixels and the region number for matching
 *      ones; records beyond regionCount are not meaningful.
 *   2. Every pair of neighbouring labels met on a pixel joins the two
 *      components, however many different labels the neighbours carry, so
 *      the components are exactly the 8-connected ones.
 *   3. The store is reused when its map and records are large enough.
 */
int LabelRegions(const uint8_t *image, int32_t width, int32_t height, uint8_t value, LabelRegionStore *store);

/* Flags of LabelRuns: the pixels with a bit of the pattern, and those
 * without any (any of the bits 0x50000000). */
inline constexpr uint32_t kLabelWithPattern = 0x1;
inline constexpr uint32_t kLabelWithoutPattern = 0x50000000;
inline constexpr int32_t kLabelWithoutBase = 0x50000000;

/*
 * LabelRuns
 *   Labels the 8-connected components of the pixels that carry a bit of
 *   pattern (flags bit 0; records in runs[], labels i + 1 for record i)
 *   and/or of those that carry none (flags 0x50000000; records in
 *   regions[], labels 0x50000000 + i), joining the horizontal runs of each
 *   row with the runs of their kind that touch them, diagonals included,
 *   in the row above.
 * Return: 0, -4001 (the records made so far are kept), -4003 for a null
 *   argument or a size below 1.
 * Notes
 *   1. Afterwards the records of each kind are the components, in the
 *      raster order of their first pixels, each with its box, pixel count
 *      and first pixel; its label is the one its pixels carry in the map.
 *   2. The map is replaced by a zero-filled one when missing or smaller
 *      than the image; entries of pixels of a kind not asked for keep what
 *      they held. Record arrays grow by 2048 records; a zeroed store
 *      serves for the first call.
 */
int LabelRuns(const uint8_t *image, int32_t width, int32_t height, uint32_t flags, uint8_t pattern,
              LabelRegionStore *store);

#endif /* LUMIVEX_PRIMITIVES_LABELLING_H */
