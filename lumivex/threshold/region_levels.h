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

/*
 * FillBackgroundByContrast
 *   map      len x count class codes, rewritten
 *   scratch  len x count bytes: the map as it was
 *   gray     len x count gray values, one per cell
 *   end      0: fill by the first like neighbour; else the count of much
 *            lighter content neighbours a cell must exceed
 * Fills interior background cells (255) from their eight neighbours as
 * the map was on entry. With end != 0 a cell whose neighbours hold more
 * than `end` content cells lighter than its own gray value plus the
 * double contrast step takes its left neighbour's class. With end = 0 it
 * takes the class of the first content neighbour, clockwise from the
 * right, whose gray value is above its own less the contrast step. The
 * border rows and columns stay. Nothing in the library calls it.
 */
void FillBackgroundByContrast(uint8_t *map, uint8_t *scratch, const uint8_t *gray, int64_t len, int64_t count,
                              int32_t end, const PageState &state);

/*
 * GrowRegionMap
 *   unused   a third plane the routine does not read
 * PrepareRegionMap without the border rows and columns and without the
 * enclosure masks, working in the scratch as it goes: an interior
 * background cell becomes 254 when its left, right, up-left, up or
 * up-right cell in the scratch is background (254 or 255), else it takes
 * its left neighbour's class; a content cell bridges its class into a
 * background cell below (content down-left or down-right) and above
 * (content up-left or up-right), and becomes 254 when it bridged nothing
 * and its four cross neighbours are background. Nothing in the library
 * calls it.
 */
void GrowRegionMap(uint8_t *map, uint8_t *scratch, const uint8_t *unused, int64_t len, int64_t count);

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
