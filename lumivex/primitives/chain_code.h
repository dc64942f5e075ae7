/*
 * chain_code.h - outer and hole boundaries of a byte image as linked
 * records in a store the caller keeps across images.
 *
 *   DirectionOfStep, MakeNeighbourOffsets
 *   ChainContourStoreInit, ChainContourStoreFree
 *   TraceChainContours      every boundary of an image
 *   FollowChainContour      one boundary on the framed work map
 *   ChainContourAdd, ChainContourRemove
 *   ChainContourBounds      box and centre of every outer boundary
 *   PaintChainContours      marks the boundaries in a 24-bit image
 *
 * Moore-neighbour following in the 8-neighbourhood. Directions 0..7 name
 * the neighbours clockwise from the upper left (y grows downwards). The
 * step of each direction and where the search restarts after it are the
 * tables of contour_store.h (kContourDx, kContourDy, kContourNextSearch). The
 * work map is the image with a one-pixel frame: bit 0 marks an object
 * pixel, bit 1 a pixel some trace has examined. Records come from the
 * store's block pool and go back in bulk when the next image is traced.
 */
#ifndef LUMIVEX_PRIMITIVES_CHAIN_CODE_H
#define LUMIVEX_PRIMITIVES_CHAIN_CODE_H

#include <cstddef>
#include <cstdint>

#include "primitives/block_pool.h"

struct ChainPoint {
    int32_t x, y;
};

struct ChainContour {
    ChainPoint *Points; /* into the store's point buffer */
    int32_t PointCount;
    int32_t Kind; /* 1 outer, 5 inner */
    int32_t Left, Top, Right, Bottom;
    int32_t CentreX, CentreY; /* (Left + Right) >> 1, (Top + Bottom) >> 1 */
    int32_t Width, Height;    /* Right - Left + 1, Bottom - Top + 1 */
    ChainContour *Previous;
    ChainContour *Next;
};
static_assert(sizeof(void *) != 8 || sizeof(ChainContour) == 64, "records are 64-byte pool chunks");

struct ChainContourStore {
    ChainPoint *Points;
    int32_t PointsUsed;
    int32_t PointCapacity;
    ChainContour *OuterFirst, *OuterLast;
    int32_t OuterCount;
    ChainContour *InnerFirst, *InnerLast;
    int32_t InnerCount;
    uint8_t *Map;
    int32_t MapWidth, MapHeight; /* framed size of the last image */
    int64_t MapBytes;            /* size of the map buffer; it only grows */
    BlockPool Pool;
};

inline constexpr int32_t kChainOuter = 1;
inline constexpr int32_t kChainInner = 5;
inline constexpr uint8_t kChainObject = 1;
inline constexpr uint8_t kChainExamined = 2;
/* Default block size of a store's record pool. */
inline constexpr int32_t kChainPoolBlockSize = 0x20000;

/* The direction of a step with components in -1..1; 8 for (0, 0) or a
 * component outside that range. */
int DirectionOfStep(int dx, int dy);
/* The byte offsets of the eight neighbours, in direction order, on a map
 * with rows of width bytes. */
void MakeNeighbourOffsets(int64_t width, int64_t offsets[8]);

/* Zeroes the store, then takes a point buffer of pointCapacity points
 * (above 0) and a framed map for width x height pixels (when the product
 * is above 0), neither zero-filled. 0, -4001 (nothing kept; also for
 * sizes above 32 bits) or -4003 (negative sizes, null store). */
int32_t ChainContourStoreInit(ChainContourStore *store, int32_t pointCapacity, int32_t width, int32_t height);
/* Releases point buffer, map and pool and zeroes the store. 0. */
int32_t ChainContourStoreFree(ChainContourStore *store);

/*
 * TraceChainContours
 *   Traces every boundary of the width x height image: object pixels are
 *   those sharing a bit with pattern, or with pattern 0 those equal to 0.
 *   Rows are scanned top-down; an unexamined object pixel with no object
 *   above starts an outer contour (start direction 1), then one with
 *   neither object nor examined pixel below starts an inner one (5).
 * Return: 0, -4001, or -4003 for null arguments or a size below 1.
 * Notes
 *   1. Points are in image coordinates; the contours lie back to back in
 *      the store's point buffer in the order they were traced.
 *   2. The point buffer starts at 4 points per object pixel and grows
 *      when a contour would not fit: every point written is checked.
 *   3. Earlier records of the store are dropped (the pool is reset).
 */
int32_t TraceChainContours(const uint8_t *image, int32_t width, int32_t height, uint8_t pattern,
                           ChainContourStore *store);

/*
 * FollowChainContour
 *   Follows the boundary through map position (x, y), searching from
 *   startDirection, marking examined neighbours on the map, and writes its
 *   points (and the closing copy of the start) from points on.
 * Return: the number of points before the closing copy (1 for a pixel
 *   without object neighbours), or -1 when they would not fit in capacity
 *   points (the points written so far stay).
 * Notes
 *   1. The map needs a frame of non-object pixels around (x, y)'s region.
 */
int32_t FollowChainContour(int32_t x, int32_t y, int startDirection, uint8_t *map, int64_t mapWidth,
                           const int64_t offsets[8], ChainPoint *points, int64_t capacity);

/* Appends a record for count >= 1 points to the outer list (kind 1) or
 * the inner list. 0, -4001 or -4003. */
int32_t ChainContourAdd(ChainPoint *points, int32_t count, int32_t kind, ChainContourStore *store);
/* Unlinks a record of the store from its list and releases it. */
void ChainContourRemove(ChainContour *record, ChainContourStore *store);
/* Box, size and centre of every outer record; inner ones are left as they
 * are. */
void ChainContourBounds(ChainContourStore *store);
/* ORs the outer colour (R, G, B) into every outer point and the inner
 * colour into every inner point of a 24-bit image (pixel at (width * y + x) * 3);
 * points outside width x height are skipped. */
void PaintChainContours(uint8_t *image, int32_t width, int32_t height, const uint8_t (&outer)[3],
                        const uint8_t (&inner)[3], ChainContourStore *store);

#endif /* LUMIVEX_PRIMITIVES_CHAIN_CODE_H */
