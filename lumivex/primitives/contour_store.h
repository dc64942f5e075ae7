/*
 * contour_store.h - boundaries of the foreground regions of a byte map.
 *
 *   SCInitContourStore, SCFreeContourStore, SCResetContourStore
 *   SCTraceContoursEx          every contour of a map
 *   SCTraceContours            contours that pass length/size/position filters
 *   SCRemoveContour, SCAddContour, SCPointsBoundingBox
 *   SCFollowContour            one contour on a map with a background border
 *   SCFollowContourGrowing     the same, writing into a store
 *   SCTraceOneContour          one contour of a map without a border
 *
 * Moore-neighbour following in the 8-neighbourhood; any non-zero byte is
 * foreground. The traces take the map as an image view of one byte a
 * pixel (rows stride bytes apart); the followers below them take a map
 * whose rows lie `width` bytes apart. Outer contours (kind 1) bound regions, inner ones (kind 5)
 * holes. All points of all contours lie back to back in the store's point
 * buffer, each contour followed by its start point repeated (the closing
 * point, not counted). Direction d = 0..7 names the neighbours clockwise
 * from the upper left; after a move in direction d the search restarts at
 * kContourNextSearch[d].
 */
#ifndef LUMIVEX_PRIMITIVES_CONTOUR_STORE_H
#define LUMIVEX_PRIMITIVES_CONTOUR_STORE_H

#include <cstdint>

#include "frame/image_view.h"

struct ContourPoint {
    int32_t x, y;
};

struct ContourRecord {
    uint8_t Kind;         /* 1 outer, 5 inner */
    ContourPoint *Points; /* into the store's point buffer */
    int64_t PointCount;
    int64_t Left, Right, Top, Bottom;
    int64_t CentreX, CentreY; /* (Left + Right) >> 1, (Top + Bottom) >> 1 */
    int64_t Width, Height;
    ContourRecord **NestedOuter; /* outer contours inside this one (nesting step) */
    int64_t NestedOuterCount;
    ContourRecord **NestedInner; /* inner contours inside this one */
    int64_t NestedInnerCount;
};

struct ContourStore {
    ContourPoint *Points;
    int64_t PointCount; /* the next contour is written here */
    int64_t PointCapacity;
    ContourRecord *Outer;
    int64_t OuterCount;
    int64_t OuterCapacity;
    ContourRecord *Inner;
    int64_t InnerCount;
    int64_t InnerCapacity;
    ContourRecord **Nested; /* holds the nesting lists */
    int64_t NestedCount;
    int64_t NestedCapacity;
};

inline constexpr uint8_t kContourOuter = 1;
inline constexpr uint8_t kContourInner = 5;
inline constexpr int kContourDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
inline constexpr int kContourDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
inline constexpr int kContourNextSearch[8] = {6, 0, 0, 2, 2, 4, 4, 6};
/* Points and records added whenever a growing store runs out. */
inline constexpr int64_t kContourPointGrowth = 65536;
inline constexpr int64_t kContourRecordGrowth = 1024;

/* Clears the store and allocates the capacities above 0 (not zero-filled).
 * 0, or -4001 (also for sizes above 32 bits) with nothing left allocated. */
int64_t SCInitContourStore(ContourStore *store, int64_t pointCapacity, int64_t outerCapacity, int64_t innerCapacity);
/* Releases the four buffers; counts and capacities keep their values. 0. */
int64_t SCFreeContourStore(ContourStore *store);
/* Forgets every contour and keeps the buffers. 0. */
int64_t SCResetContourStore(ContourStore *store);

/*
 * SCTraceContoursEx
 *   Traces every contour of the map in raster order of its start pixels:
 *   an outer contour from a pixel with background above, an inner one from
 *   a pixel with background below that is not yet on a contour.
 * Return: 0, -1 (the store is full and grow is 0), -4001, or -4003 for a
 *   null argument, a size below 1 or a stride below the width.
 * Notes
 *   1. Foreground on the first and last row and column is never traced;
 *      the map is changed during the call (its border is cleared) and is
 *      exactly as before on return.
 *   2. Every point written is checked against the point capacity, also
 *      when the buffer could hold width x height points: contours of dense
 *      patterns visit pixels more than once.
 *   3. Contours added before a failure stay in the store.
 */
int64_t SCTraceContoursEx(const lv::MutableImageView &map, uint8_t grow, ContourStore *store);

/* min..max inclusive; off when max is below min or below 1. */
struct ContourRange {
    int64_t min = 0, max = 0;
};
/* nearBound..farBound inclusive, along one axis of the map; off when
 * farBound is negative, nearBound is at least the map's size on that axis,
 * or farBound <= nearBound. */
struct ContourBand {
    int64_t nearBound = -1, farBound = -1;
};
/* What a contour must be to be kept; the default keeps every contour. */
struct ContourFilters {
    ContourRange points; /* the length, closing point not counted */
    ContourRange outerWidth, outerHeight;
    ContourRange innerWidth, innerHeight;
    ContourBand inclusionRows, inclusionColumns; /* a band that is on must hold the box */
    ContourBand exclusionRows, exclusionColumns; /* dropped when both hold the box */
};

/*
 * SCTraceContours
 *   The same trace, keeping only the contours that pass, in this order:
 *   length, inclusion columns and rows, exclusion rectangle (dropped when
 *   the whole box lies in it), then width and height by kind.
 * Notes
 *   1. The exclusion test is skipped only when both its axes are off.
 *   2. A full record list without growth drops the contour with a warning
 *      and the trace goes on; a follower failure stops it.
 */
int64_t SCTraceContours(const lv::MutableImageView &map, uint8_t grow, ContourStore *store,
                        const ContourFilters &filters);

/* Removes a record of the outer list (kind 1) or the inner list (any other
 * kind): record when not null, else the one at index; the last record
 * takes its place. Points stay in the buffer. 0. */
int64_t SCRemoveContour(uint8_t kind, int64_t index, ContourRecord *record, ContourStore *store);
/* Appends a record for count points that already lie at the store's free
 * position. 0, -1 (list full, grow 0) or -4001. */
int64_t SCAddContour(ContourPoint *points, int64_t count, int64_t left, int64_t right, int64_t top, int64_t bottom,
                     uint8_t kind, uint8_t grow, ContourStore *store);
/* Smallest and largest x and y of count >= 1 points. */
void SCPointsBoundingBox(const ContourPoint *points, int64_t count, int64_t *left, int64_t *right, int64_t *top,
                         int64_t *bottom);

/*
 * SCFollowContour
 *   Follows the contour through (x, y) on a map whose first and last rows
 *   and columns are background, marking visited pixels with 1, and writes
 *   its points and the closing point from points on. offsets are the byte
 *   offsets of the eight directions; a start direction above 7 means 1.
 * Return: the number of points (at least 1), or -1 when they and the
 *   closing point would not fit in capacity points (the points written so
 *   far stay).
 */
int64_t SCFollowContour(int32_t x, int32_t y, const uint8_t *map, int64_t width, uint8_t *visited,
                        const int64_t offsets[8], uint32_t startDirection, ContourPoint *points, int64_t capacity);
/* The same at the store's free position; with grow the point buffer grows
 * by 65536 points as needed. The number of points, -1 (full, grow 0) or
 * -4001. */
int64_t SCFollowContourGrowing(int32_t x, int32_t y, const uint8_t *map, int64_t width, uint8_t *visited,
                               const int64_t offsets[8], uint32_t startDirection, uint8_t grow, ContourStore *store);

/* The caller's point buffer for SCTraceOneContour, kept across traces:
 * points from AllocateMemory (the caller releases them with FreeMemory),
 * count and capacity in points. */
struct ContourPointBuffer {
    ContourPoint *points = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
};

/*
 * SCTraceOneContour
 *   Follows one contour of a map without a prepared border (neighbours
 *   outside the map are background) into the caller's buffer.
 * Input/output: buffer (65536 points are allocated when it has none and
 *   grow is set).
 * Return: the count including the closing point (1 for an isolated pixel,
 *   0 for a background start), -4003 for null arguments or a start outside
 *   the map, -4005 when the start direction is 1 (5) and the pixel above
 *   (below) is foreground, -4001 when the buffer is full without growth
 *   (count = capacity, the points kept) or an allocation fails.
 */
int64_t SCTraceOneContour(const lv::ImageView &map, int32_t x, int32_t y, uint32_t startDirection, uint8_t grow,
                          ContourPointBuffer *buffer);

#endif /* LUMIVEX_PRIMITIVES_CONTOUR_STORE_H */
