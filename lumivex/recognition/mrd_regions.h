/*
 * mrd_regions.h - the zone reader's labelling of 8-connected ink regions
 * (pixels sharing a bit with a mask), with each region's pixel count and
 * box.
 *
 *   MRDRegion, MRDRegionStore
 *   MRDCreateRegionStore, MRDLabelRegions, MRDFreeRegionStore
 *   MRDRegionListMove, MRDRegionFirstPixel
 *
 * A store is sized once for an image size; labelling allocates nothing
 * and touches only the records and entries it reaches.
 * Regions are records 1..count, numbered in raster order of their first
 * pixel; each carries the smallest provisional label of its pixels,
 * which the label map holds for every pixel of it.
 */
#ifndef LUMIVEX_RECOGNITION_MRD_REGIONS_H
#define LUMIVEX_RECOGNITION_MRD_REGIONS_H

#include <cstdint>

namespace lv::recog::mrd {

struct MRDRegion {
    int32_t label, pixelCount;
    int32_t left, top, right, bottom;
    int32_t width, height;
    MRDRegion *previous, *next;
};

struct MRDRegionNode {
    int32_t region;    // region number, 0 before one is given
    int32_t smallest;  // smallest equivalent label
    int32_t represent; // the label that stands for this one
    int32_t degree;    // recorded equivalences
    int32_t visited;
    int64_t listStart; // first entry in the equivalence lists
};

struct MRDSearchEntry {
    int32_t node;
    int32_t position;
};

struct MRDRegionStore {
    MRDRegion *freeHead, *freeTail;
    MRDRegion *regions;
    int32_t capacity; // height * ((width + 1) >> 1) + 1
    int32_t chained;  // records set up as the free chain: those a labelling reached
    int32_t count;
    MRDRegion *usedHead, *usedTail;
    int32_t *labels;   // width x height
    int32_t *pairs;    // recorded equivalences: (own, other) label pairs in raster order
    int64_t pairCount; // at most one a pixel
    int32_t width, height;
    int32_t *lists;        // one entry per recorded slot and direction
    MRDRegionNode *nodes;  // capacity
    MRDSearchEntry *stack; // capacity
};

} // namespace lv::recog::mrd

/* 0, or -4001 with nothing kept (also for sizes the allocator cannot take). */
int MRDCreateRegionStore(lv::recog::mrd::MRDRegionStore *store, int32_t width, int32_t height);
/* Labels the pixels with (p & mask) != 0; sizes past the store's are
 * refused (count 0). */
void MRDLabelRegions(lv::recog::mrd::MRDRegionStore *store, const uint8_t *image, int32_t width, int32_t height,
                     uint8_t mask);
/* Frees and clears; freeing twice is harmless. */
void MRDFreeRegionStore(lv::recog::mrd::MRDRegionStore *store);
/* From the free chain to the end of the used chain. */
void MRDRegionListMove(lv::recog::mrd::MRDRegion *region, lv::recog::mrd::MRDRegionStore *store);
/* The region's first pixel in raster order; right + 1, bottom + 1 when none. */
void MRDRegionFirstPixel(const lv::recog::mrd::MRDRegion *region, const lv::recog::mrd::MRDRegionStore *store,
                         int32_t *column, int32_t *row);

#endif /* LUMIVEX_RECOGNITION_MRD_REGIONS_H */
