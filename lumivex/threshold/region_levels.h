/*
 * region_levels.h - the region method of the second-generation threshold:
 * background and content at half thumbnail scale, connected regions and a
 * threshold level per content region.
 *
 *   HalfGrid              the half-scale maps and their geometry
 *   BackgroundSeparation  gray plane and class map
 *   PrepareRegionMap      cleans the class map (gaps, lone background)
 *   RegionLevelRules      the level rules of one region's histogram
 *   RegionLevel           a region's level from its histogram
 *   RegionLevels          labelling, levels and the thumbnail level map
 *
 * The labelling is not LabelRuns of the shared primitives: the region
 * tables have room for a number of labels as the raster scan opens them,
 * before labels meeting later are merged, and the page falls back to the
 * flat regions when that count reaches the room; the primitive reports
 * only the merged components.
 */
#ifndef LUMIVEX_THRESHOLD_REGION_LEVELS_H
#define LUMIVEX_THRESHOLD_REGION_LEVELS_H

#include <cstdint>

#include "threshold/page_state.h"

namespace lv::threshold {

/* Class map codes besides the content levels. */
inline constexpr uint8_t kOutsidePaper = 128;
inline constexpr uint8_t kBackground = 255;
inline constexpr uint8_t kMarkedBackground = 254;

/* The half-scale maps: K (classes) and G (gray), W x (H + 1) cells each,
 * row H a border row. Cell (i, j) covers thumbnail rows margin + 2i, +1
 * and columns margin + 2j, +1. */
struct HalfGrid {
    uint8_t *K;
    uint8_t *G;
    int64_t W, H;
    const uint8_t *thumb; /* the thumbnail, tw wide */
    int64_t tw, margin;
};

/*
 * BackgroundSeparation
 *   grid.G   in: the paper statistics' working copy (128 = background)
 *            rows 0..H-1; out: the gray value of every cell (128 for
 *            cells that stay outside the paper)
 *   grid.K   out: the class of every cell of rows 0..H-1
 *   peak, valley  the paper histogram's levels
 */
void BackgroundSeparation(const HalfGrid &grid, const int32_t *peak, const int32_t *valley, uint8_t absBlack,
                          uint8_t background, const PageState &state);

/* Class of a gray value under the levels BackgroundSeparation derives
 * (for tests: levels A, peaks B and the last level index k). */
struct ClassLevels {
    int32_t A[10] = {};
    int32_t B[10] = {};
    int k = 0;
    bool wide = false;
    uint8_t classOf(int v) const;
};
ClassLevels DeriveClassLevels(const int32_t *peak, const int32_t *valley, uint8_t absBlack, int32_t contrastStep);

/*
 * PrepareRegionMap
 *   map      len x count class codes, rewritten
 *   scratch  len x count bytes
 */
void PrepareRegionMap(uint8_t *map, uint8_t *scratch, int64_t len, int64_t count);

/*
 * EraseSurroundedCells
 *   dst      len x count cells, rewritten
 *   scratch  len x count bytes: the cells as they were
 *   a        neighbours of 255 a cell may have and stay
 * Every interior cell other than 255 with more than `a` of its eight
 * neighbours at 255 becomes 255; then the first and last columns copy the
 * second and second-to-last, and the first and last rows the second and
 * second-to-last. Nothing in the library calls it.
 */
void EraseSurroundedCells(uint8_t *dst, uint8_t *scratch, int64_t len, int64_t count, int a);

/* What the level rules of a region see. */
struct RegionFacts {
    uint8_t minLevel; /* the lowest class of the region (u) */
    uint32_t cells;
    uint32_t holeCells;
};

/* A region's level from its 256-bin histogram of gray values. */
uint8_t RegionLevel(const uint32_t *hist, const RegionFacts &facts, const PageState &state);

/*
 * RegionLevels
 *   grid      K after PrepareRegionMap, G after BackgroundSeparation
 *   region    tw-wide thumbnail plane: every cell's 2x2 block gets its
 *             region's level, 128 outside the paper, 255 background
 *   maxRegions  label limit of each class (0: no room for the tables)
 *   maxHistograms  regions that can get a histogram
 * Return: false when the page has maxRegions or more regions of a class
 *   (region is then not written)
 */
bool RegionLevels(const HalfGrid &grid, uint8_t *region, int64_t maxRegions, int64_t maxHistograms,
                  const PageState &state);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_REGION_LEVELS_H */
