/*
 * components.h - the outlines of the ink regions of a tile mask.
 *
 *   AOPComponent                   one outline: its points and box
 *   AOPPointStore, AOPComponentList the shared point store and the lists
 *   AOP_TraceContour               eight-neighbour contour follower
 *   AOP_ContourBox                 box, centre and size of an outline
 *   AOP_ExtractComponents          outer and inner outlines of a tile
 *   AOP_ExtractComponentsClipped   the same, kept only inside the
 *                                  inclusion rectangle and clear of the
 *                                  exclusion rectangle (partial tiles)
 *   AOP_OrderBySizeBand            reorders records by their size band
 *
 * Outer outlines are a region's outside, traced from its top row; inner
 * ones are holes. Outlines of fewer than 6 or more than 999 points are
 * not character-sized and are dropped.
 */
#ifndef LUMIVEX_ORIENTATION_COMPONENTS_H
#define LUMIVEX_ORIENTATION_COMPONENTS_H

#include <cstdint>

#include "analysis/qy/qy_types.h"
#include "orientation/tiles.h"

inline constexpr int32_t AOP_POINT_STORE_CAPACITY = 360000;
inline constexpr int32_t AOP_COMPONENT_CAPACITY = 1000;

struct AOPComponent {
    QYPoint *points; /* in the point store, tracing order, mask cells */
    int32_t count;
    int32_t minX;
    int32_t maxX;
    int32_t minY;
    int32_t maxY;
    int32_t centreX;
    int32_t centreY;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(AOPComponent) == 48, "1000 records fill 48,000 bytes");

struct AOPPointStore {
    QYPoint *points; /* AOP_POINT_STORE_CAPACITY entries */
    int32_t count;   /* points kept by listed outlines */
};

struct AOPComponentList {
    AOPComponent *records; /* AOP_COMPONENT_CAPACITY entries */
    int32_t count;
};

/* The cells a tile's extraction works on: the mask, its visit map and the
 * store and lists it fills (all cleared by the caller per tile). */
struct AOPExtraction {
    const uint8_t *mask;
    uint8_t *visited;
    AOPPointStore *store;
    AOPComponentList *outer;
    AOPComponentList *inner;
};

/*
 * AOP_TraceContour
 *   x, y   an ink cell inside the mask's background ring
 *   start  0 from a top edge, 4 from a bottom edge
 * Return: points written after the store's kept points (the start cell
 *         first and last; 1 for an isolated cell). The store's count is
 *         not advanced. A trace that would pass the end of the store stops
 *         and returns 0, so the outline is dropped.
 */
int32_t AOP_TraceContour(int32_t x, int32_t y, int32_t start, const AOPExtraction &work);
void AOP_ContourBox(const QYPoint *points, int32_t count, AOPComponent *box);
void AOP_ExtractComponents(const AOPExtraction &work);

/* Where a partial tile lies and what of it counts. */
struct AOPClip {
    int32_t tileLeft;
    int32_t tileTop;
    int32_t scale;
    AOPRect inclusion; /* source pixels */
    AOPRect exclusion;
};
void AOP_ExtractComponentsClipped(const AOPExtraction &work, const AOPClip &clip);

/* Records of eleven words: six passes by the ninth word's size band; the
 * count becomes the number of records whose ninth word is above 0. */
struct AOPSizeBandList {
    int32_t (*records)[11];
    int32_t count;
};
void AOP_OrderBySizeBand(AOPSizeBandList *list);

#endif /* LUMIVEX_ORIENTATION_COMPONENTS_H */
