/*
 * contour_store.cpp - Moore-neighbour contour following into a store.
 *
 * One follower serves every entry: it asks a neighbour test whether the
 * pixel in direction d is foreground and a sink to store each point; the
 * sink refuses when it has no room, which ends the follow with -1.
 */
#include "primitives/contour_store.h"

#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char *kSource = "SCSketchContour.cpp";
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogWarning = 0x80000002;
// A completed follow returns at least 1, so -1 cannot be mistaken for a point count.
constexpr int64_t kNoRoom = -1;

/*
 * Follows from (x, y) with the first search at startDirection. isForeground(x,
 * y, d) tells whether the neighbour in direction d is foreground; put(x, y)
 * stores a point and answers false when there is no room. Returns the
 * number of points before the closing point, or kNoRoom.
 */
template <class Foreground, class Put>
int64_t follow(int32_t x, int32_t y, int startDirection, Foreground isForeground, Put put)
{
    if (!put(x, y))
        return kNoRoom;
    // Tries the eight neighbours clockwise from startDirection. The direction found is kept,
    // because the end test below needs it as well as the start position.
    int first = -1;
    for (int k = 0; k < 8 && first < 0; ++k)
        if (isForeground(x, y, (startDirection + k) & 7))
            first = (startDirection + k) & 7;
    // An isolated pixel stores a single point and no closing point, unlike longer contours, whose
    // start point is stored a second time.
    if (first < 0)
        return 1;
    int32_t cx = x + kContourDx[first], cy = y + kContourDy[first];
    if (!put(cx, cy))
        return kNoRoom;
    int64_t stored = 2;
    // The table skips neighbours already seen as background from the previous pixel. After a move
    // right (3) the search restarts at 2, since the pixel now above (1) was the previous pixel's
    // upper-right neighbour (2), which was tested before 3.
    int search = kContourNextSearch[first];
    for (;;) {
        int d = search;
        for (int k = 0; k < 8 && !isForeground(cx, cy, d); ++k)
            d = (d + 1) & 7; // a neighbour exists: we arrived from one
        cx += kContourDx[d];
        cy += kContourDy[d];
        if (!put(cx, cy))
            return kNoRoom;
        ++stored;
        search = kContourNextSearch[d];
        // Being back on the start pixel is not enough to stop, as a contour may pass through it
        // several times. Take a start with only a lower-right and a lower-left neighbour: the
        // first move is 4, and on the first return the next move would be 6, so the follow goes on
        // to the other arm. On the second return the next move is 4 again and it ends, with 5
        // points stored and 4 returned.
        if (cx == x && cy == y) {
            int ahead = search;
            for (int k = 0; k < 8 && !isForeground(x, y, ahead); ++k)
                ahead = (ahead + 1) & 7;
            if (ahead == first)
                return stored - 1; // the start just stored is the closing point
        }
    }
}

/* Follower on a map with a background border: neighbours by byte offset. */
int64_t followBordered(int32_t x, int32_t y, const uint8_t *map, int64_t width, uint8_t *visited,
                       const int64_t offsets[8], uint32_t startDirection, ContourPoint *points, int64_t room)
{
    int64_t used = 0;
    // There is no range check here: the neighbour's byte is read straight through the offset. That
    // holds only while the start is off the map's edge and the border is background, so that the
    // follow never steps onto the edge. The offsets must be built from the same width.
    auto isForeground = [&](int32_t px, int32_t py, int d) { return map[int64_t(py) * width + px + offsets[d]] != 0; };
    auto put = [&](int32_t px, int32_t py) {
        if (used >= room)
            return false;
        // The mark is set for each stored point, even in a follow that later runs out of room. The
        // follower itself does not read the marks, so a repeated follow is not disturbed by them.
        visited[int64_t(py) * width + px] = 1;
        points[used++] = {px, py};
        return true;
    };
    return follow(x, y, startDirection > 7 ? 1 : int(startDirection), isForeground, put);
}

/* A new point buffer extra points larger, records rebased onto it. */
int64_t growPoints(ContourStore *store)
{
    const int64_t capacity = store->PointCapacity + kContourPointGrowth;
    // An empty result means the byte size was rejected, and it is handled like a failed
    // allocation. Nothing in the store has changed at that point, so its old buffer and records
    // remain usable.
    const auto bytes = lv::checkedBufferSize(uint64_t(capacity), sizeof(ContourPoint));
    auto *points = bytes ? static_cast<ContourPoint *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
    if (points == nullptr) {
        MDBG(kLogError, "", "", "[%s:%d] Error! Allocate memory failed.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    if (store->Points != nullptr)
        std::memcpy(points, store->Points, size_t(store->PointCapacity) * sizeof(ContourPoint));
    // Records point into the buffer being replaced, so each pointer is moved by its distance from
    // the old base: a contour starting at point 300 of the old buffer starts at point 300 of the
    // new one. This needs the old base, so it must come before Points is released and replaced.
    // Point pointers held outside the two record lists are not adjusted.
    for (ContourRecord *list : {store->Outer, store->Inner}) {
        const int64_t count = list == store->Outer ? store->OuterCount : store->InnerCount;
        for (int64_t k = 0; k < count; ++k)
            if (list[k].Points != nullptr)
                list[k].Points = points + (list[k].Points - store->Points);
    }
    FreeMemory(store->Points);
    store->Points = points;
    store->PointCapacity = capacity;
    return 0;
}

void defaultOffsets(int64_t width, int64_t offsets[8])
{
    // With a width of 100 the offsets for directions 0 to 7 are -101, -100, -99, 1, 101, 100, 99
    // and -1.
    for (int d = 0; d < 8; ++d)
        offsets[d] = kContourDy[d] * width + kContourDx[d];
}

/* What one traced start pixel turned into. */
enum class Step {
    Added,
    Dropped,
    Failed
};

// The default 0..0 is off. A range of 10..0 is off too and does not mean "at least 10"; a lower
// limit alone needs a large max.
bool rangeOff(const ContourRange &r) { return r.max < r.min || r.max < 1; }
bool inRange(int64_t v, const ContourRange &r) { return rangeOff(r) || (r.min <= v && v <= r.max); }
bool bandOff(const ContourBand &b, int64_t size)
{
    // Equal bounds switch the band off, so 5..5 does not select a single row or column.
    return b.farBound < 0 || b.nearBound >= size || b.farBound <= b.nearBound;
}
bool inBand(int64_t nearEdge, int64_t farEdge, const ContourBand &b)
{
    return b.nearBound <= nearEdge && farEdge <= b.farBound;
}

bool passes(const ContourFilters &f, const ContourRecord &r, int64_t width, int64_t height)
{
    if (!inRange(r.PointCount, f.points))
        return false;
    if (!bandOff(f.inclusionColumns, width) && !inBand(r.Left, r.Right, f.inclusionColumns))
        return false;
    if (!bandOff(f.inclusionRows, height) && !inBand(r.Top, r.Bottom, f.inclusionRows))
        return false;
    const bool excColumnsOff = bandOff(f.exclusionColumns, width);
    const bool excRowsOff = bandOff(f.exclusionRows, height);
    // When just one axis is off, its bounds are still compared. With columns 10..50 and rows left
    // at -1..-1 nothing is dropped, because no box has its bottom edge at or below -1. Excluding
    // by columns alone takes a row band that spans the map.
    if (!(excColumnsOff && excRowsOff)) {
        if (inBand(r.Left, r.Right, f.exclusionColumns) && inBand(r.Top, r.Bottom, f.exclusionRows))
            return false;
    }
    if (r.Kind == kContourOuter)
        return inRange(r.Width, f.outerWidth) && inRange(r.Height, f.outerHeight);
    return inRange(r.Width, f.innerWidth) && inRange(r.Height, f.innerHeight);
}

/*
 * The whole-map trace shared by both entries; filters null keeps every
 * contour.
 */
int64_t trace(const lv::MutableImageView &view, uint8_t grow, ContourStore *store, const ContourFilters *filters)
{
    uint8_t *map = view.pixels;
    const int64_t width = view.width, height = view.height, stride = view.stride;
    if (map == nullptr || store == nullptr || width < 1 || height < 1 || stride < width)
        return ERR_BADVALUE;
    /* The visited map has the map's layout, so one row pitch serves both. */
    const auto bytes = lv::checkedBufferSize(uint64_t(height), uint64_t(stride));
    // Zero filling matters because a non-zero mark makes the scan below skip a pixel as already
    // traced.
    auto *visited = bytes ? static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO)) : nullptr;
    if (visited == nullptr) {
        MDBG(kLogError, "", "", "[%s:%d] Error! Allocate memory failed.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    /* Save the border in the visited map and clear it in the map, so that
     * no neighbour of a traced pixel lies outside. */
    auto forBorder = [&](auto f) {
        for (int64_t x = 0; x < width; ++x) {
            f(x);
            f((height - 1) * stride + x);
        }
        for (int64_t y = 0; y < height; ++y) {
            f(y * stride);
            f(y * stride + width - 1);
        }
    };
    /* Corners are met twice, so all of the border is saved before any of
     * it is cleared. */
    forBorder([&](int64_t at) { visited[at] = map[at]; });
    forBorder([&](int64_t at) { map[at] = 0; });

    // This only selects the wording of a log message further down; the tracing is the same either
    // way.
    const bool fast = width * height <= store->PointCapacity;
    int64_t offsets[8];
    defaultOffsets(stride, offsets);
    int64_t rc = 0;
    // The scan covers interior pixels only, so a map with fewer than three rows or columns yields
    // no contour.
    for (int64_t y = 1; y + 1 < height && rc == 0; ++y) {
        for (int64_t x = 1; x + 1 < width && rc == 0; ++x) {
            const int64_t at = y * stride + x;
            if (map[at] == 0)
                continue;
            // The first pass looks for background above the pixel and the second for background
            // below. A follow from the first pass marks the pixel, so the second then skips it; an
            // isolated pixel is therefore traced once.
            for (int pass = 0; pass < 2 && rc == 0; ++pass) {
                const bool fromAbove = pass == 0;
                if (map[at + (fromAbove ? -stride : stride)] != 0 || visited[at] != 0)
                    continue;
                const int64_t count = SCFollowContourGrowing(int32_t(x), int32_t(y), map, stride, visited, offsets,
                                                             fromAbove ? 1 : 5, grow, store);
                if (count < 0) {
                    if (filters != nullptr)
                        MDBG(kLogError, "", "",
                             fromAbove ? "[%s:%d] Error! #3659 Stop at (%d, %d)\n"
                                       : "[%s:%d] Error! #3795 Stop at (%d, %d)\n",
                             kSource, __LINE__, int(x), int(y));
                    else
                        MDBG(kLogError, "", "",
                             fromAbove ? "[%s:%d] Error! #3658 Stop at (%d, %d)\n"
                                       : "[%s:%d] Error! #4119 Stop at (%d, %d)\n",
                             kSource, __LINE__, int(x), int(y));
                    rc = count;
                    break;
                }
                // Taken after the follow, because growing the point buffer during it may have
                // moved store->Points.
                ContourPoint *points = store->Points + store->PointCount;
                ContourRecord r{};
                SCPointsBoundingBox(points, count, &r.Left, &r.Right, &r.Top, &r.Bottom);
                // A first-pass start can also lie on the lower edge of a hole. Take a block in
                // columns 1..3 and rows 1..4 with a hole at (2, 2). The outer contour already
                // marks (2, 1) above the hole, so the hole is first reached from (2, 3), which has
                // background above. Its contour reaches up to row 1, so Top is 1 while y is 3, and
                // it is recorded as inner.
                r.Kind = fromAbove && y == r.Top ? kContourOuter : kContourInner;
                if (filters != nullptr) {
                    // passes() reads these fields, so they are set before the call. SCAddContour
                    // derives them again for the stored record.
                    r.PointCount = count;
                    r.Width = r.Right - r.Left + 1;
                    r.Height = r.Bottom - r.Top + 1;
                    // PointCount has not advanced yet, so the next contour overwrites the points
                    // of a rejected one. Its visited marks stay, which keeps it from being traced
                    // again from another of its pixels.
                    if (!passes(*filters, r, width, height))
                        continue;
                }
                const int64_t added =
                    SCAddContour(points, count, r.Left, r.Right, r.Top, r.Bottom, r.Kind, grow, store);
                // With filters a full record list costs only this contour. Without filters the
                // same -1 is logged and ends the trace.
                if (added == 0 || (filters != nullptr && added == -1))
                    continue;
                if (filters == nullptr) {
                    const char *format = fast ? (fromAbove ? "[%s:%d] Error! #4866 Stop at (%d, %d)\n"
                                                           : "[%s:%d] Error! #7281 Stop at (%d, %d)\n")
                                              : (fromAbove ? "[%s:%d] Error! #2758 Stop at (%d, %d)\n"
                                                           : "[%s:%d] Error! #6592 Stop at (%d, %d)\n");
                    MDBG(kLogError, "", "", format, kSource, __LINE__, int(x), int(y));
                }
                rc = added;
            }
        }
    }
    // Failures inside the scan leave the loops through rc rather than returning, so the map's
    // border is put back and the visited map released in those cases too.
    forBorder([&](int64_t at) { map[at] = visited[at]; });
    FreeMemory(visited);
    return rc;
}

} // namespace

int64_t SCInitContourStore(ContourStore *store, int64_t pointCapacity, int64_t outerCapacity, int64_t innerCapacity)
{
    if (store == nullptr)
        return ERR_BADVALUE;
    *store = ContourStore{};
    auto allocate = [](int64_t count, size_t size) -> void * {
        const auto bytes = lv::checkedBufferSize(uint64_t(count), size);
        return bytes ? AllocateMemory(nullptr, *bytes, 0) : nullptr;
    };
    bool ok = true;
    // A capacity of 0 or less leaves the buffer null. Such a store can still be filled with grow
    // set, since the first point or record then triggers an allocation.
    if (pointCapacity > 0) {
        store->Points = static_cast<ContourPoint *>(allocate(pointCapacity, sizeof(ContourPoint)));
        store->PointCapacity = pointCapacity;
        ok = ok && store->Points != nullptr;
    }
    if (ok && outerCapacity > 0) {
        store->Outer = static_cast<ContourRecord *>(allocate(outerCapacity, sizeof(ContourRecord)));
        store->OuterCapacity = outerCapacity;
        ok = store->Outer != nullptr;
    }
    if (ok && innerCapacity > 0) {
        store->Inner = static_cast<ContourRecord *>(allocate(innerCapacity, sizeof(ContourRecord)));
        store->InnerCapacity = innerCapacity;
        ok = store->Inner != nullptr;
    }
    if (!ok) {
        MDBG(kLogError, "", "", "[%s:%d] Error! Allocate memory failed.\n", kSource, __LINE__);
        SCFreeContourStore(store);
        return ERR_LOWMEMORY;
    }
    return 0;
}

int64_t SCFreeContourStore(ContourStore *store)
{
    if (store == nullptr)
        return 0;
    // The capacities are left as they were while the pointers become null, so SCInitContourStore
    // has to run before the store is filled again.
    FreeMemory(store->Points);
    FreeMemory(store->Outer);
    FreeMemory(store->Inner);
    FreeMemory(store->Nested);
    store->Points = nullptr;
    store->Outer = nullptr;
    store->Inner = nullptr;
    store->Nested = nullptr;
    return 0;
}

int64_t SCResetContourStore(ContourStore *store)
{
    if (store != nullptr)
        store->PointCount = store->OuterCount = store->InnerCount = store->NestedCount = 0;
    return 0;
}

int64_t SCTraceContoursEx(const lv::MutableImageView &map, uint8_t grow, ContourStore *store)
{
    return trace(map, grow, store, nullptr);
}

int64_t SCTraceContours(const lv::MutableImageView &map, uint8_t grow, ContourStore *store,
                        const ContourFilters &filters)
{
    return trace(map, grow, store, &filters);
}

int64_t SCRemoveContour(uint8_t kind, int64_t index, ContourRecord *record, ContourStore *store)
{
    ContourRecord *list = kind == kContourOuter ? store->Outer : store->Inner;
    int64_t &count = kind == kContourOuter ? store->OuterCount : store->InnerCount;
    if (count <= 0)
        return 0;
    // After the decrement count is the index of the last record. Removing index 1 of 5 copies
    // record 4 into slot 1 and leaves 4 records. The list order changes, and a loop that removes
    // while walking forward must look at the same index again.
    --count;
    if (record == nullptr) {
        if (index >= count || index < 0)
            return 0;
        record = &list[index];
    }
    // A record passed in must belong to the list chosen by kind, because the last record of that
    // list is copied over it.
    if (record != &list[count])
        *record = list[count];
    return 0;
}

int64_t SCAddContour(ContourPoint *points, int64_t count, int64_t left, int64_t right, int64_t top, int64_t bottom,
                     uint8_t kind, uint8_t grow, ContourStore *store)
{
    const bool outer = kind == kContourOuter;
    ContourRecord *&list = outer ? store->Outer : store->Inner;
    int64_t &used = outer ? store->OuterCount : store->InnerCount;
    int64_t &capacity = outer ? store->OuterCapacity : store->InnerCapacity;
    // Growth moves the list to a new buffer, so record pointers taken earlier no longer refer to
    // it. The old list is released and the capacity raised only once the new buffer exists, so a
    // failed allocation leaves the list as it was.
    if (used >= capacity) {
        if (!grow) {
            MDBG(kLogWarning, "", "",
                 outer ? "[%s:%d] Warning! #3145 Buffer is full.\n" : "[%s:%d] Warning! #3146 Buffer is full.\n",
                 kSource, __LINE__);
            return -1;
        }
        const auto bytes = lv::checkedBufferSize(uint64_t(capacity + kContourRecordGrowth), sizeof(ContourRecord));
        auto *grown = bytes ? static_cast<ContourRecord *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
        if (grown == nullptr) {
            MDBG(kLogError, "", "", "[%s:%d] Error! Allocate memory failed.\n", kSource, __LINE__);
            return ERR_LOWMEMORY;
        }
        if (used > 0)
            std::memcpy(grown, list, size_t(used) * sizeof(ContourRecord));
        FreeMemory(list);
        list = grown;
        capacity += kContourRecordGrowth;
    }
    ContourRecord &r = list[used];
    // Record buffers are not zero-filled when allocated, so the slot is cleared first; this also
    // leaves the nesting lists null with counts of 0.
    r = ContourRecord{};
    r.Kind = outer ? kContourOuter : kContourInner;
    r.Points = points;
    r.PointCount = count;
    r.Left = left;
    r.Right = right;
    r.Top = top;
    r.Bottom = bottom;
    // The shift rounds down while the sizes include both edges: left 3 and right 6 give a centre
    // of 4 and a width of 4.
    r.CentreX = (left + right) >> 1;
    r.CentreY = (top + bottom) >> 1;
    r.Width = right - left + 1;
    r.Height = bottom - top + 1;
    // The closing point is not part of count, so the next contour starts in the slot that holds
    // it.
    store->PointCount += count;
    ++used;
    return 0;
}

void SCPointsBoundingBox(const ContourPoint *points, int64_t count, int64_t *left, int64_t *right, int64_t *top,
                         int64_t *bottom)
{
    // The first point seeds all four limits and is read without a check, so count must be at least
    // 1.
    int64_t l = points[0].x, r = points[0].x, t = points[0].y, b = points[0].y;
    for (int64_t k = 1; k < count; ++k) {
        l = std::min<int64_t>(l, points[k].x);
        r = std::max<int64_t>(r, points[k].x);
        t = std::min<int64_t>(t, points[k].y);
        b = std::max<int64_t>(b, points[k].y);
    }
    *left = l;
    *right = r;
    *top = t;
    *bottom = b;
}

int64_t SCFollowContour(int32_t x, int32_t y, const uint8_t *map, int64_t width, uint8_t *visited,
                        const int64_t offsets[8], uint32_t startDirection, ContourPoint *points, int64_t capacity)
{
    return followBordered(x, y, map, width, visited, offsets, startDirection, points, capacity);
}

int64_t SCFollowContourGrowing(int32_t x, int32_t y, const uint8_t *map, int64_t width, uint8_t *visited,
                               const int64_t offsets[8], uint32_t startDirection, uint8_t grow, ContourStore *store)
{
    /* Follow into the room left; when it runs out, grow and follow again
     * (the follow depends only on the map, so a second pass retraces it). */
    for (;;) {
        // Room is measured again on each round because growPoints raises the capacity. From an
        // empty store without a buffer, a contour of 70000 points fails with room 0, fails again
        // with 65536 and fits with 131072.
        const int64_t room = store->PointCapacity - store->PointCount;
        const int64_t count =
            followBordered(x, y, map, width, visited, offsets, startDirection, store->Points + store->PointCount, room);
        if (count != kNoRoom)
            return count;
        if (!grow) {
            MDBG(kLogWarning, "", "", "[%s:%d] Warning! #3921 Buffer is full.\n", kSource, __LINE__);
            return -1;
        }
        const int64_t rc = growPoints(store);
        if (rc != 0)
            return rc;
    }
}

int64_t SCTraceOneContour(const lv::ImageView &view, int32_t x, int32_t y, uint32_t startDirection, uint8_t grow,
                          ContourPointBuffer *out)
{
    const uint8_t *map = view.pixels;
    const int64_t width = view.width, height = view.height, stride = view.stride;
    if (out == nullptr) {
        MDBG(kLogError, "", "", "[%s:%d] Error! NULL buffer pointer.\n", kSource, __LINE__);
        return ERR_BADVALUE;
    }
    ContourPoint **buffer = &out->points;
    int64_t *count = &out->count, *capacity = &out->capacity;
    if (map == nullptr || x < 0 || y < 0 || x >= width || y >= height)
        return ERR_BADVALUE;
    if (grow && (*buffer == nullptr || *capacity < 1)) {
        *buffer = static_cast<ContourPoint *>(
            AllocateMemory(nullptr, uint32_t(kContourPointGrowth * sizeof(ContourPoint)), 0));
        if (*buffer == nullptr)
            return ERR_LOWMEMORY;
        *capacity = kContourPointGrowth;
    }
    *count = 0;
    // Coordinates are widened to 64 bits and checked before the read, so a start on the map's edge
    // is allowed: its neighbour at -1 simply counts as background.
    auto pixel = [&](int64_t px, int64_t py) {
        return px >= 0 && py >= 0 && px < width && py < height && map[py * stride + px] != 0;
    };
    if (!pixel(x, y))
        return 0;
    const uint32_t start = startDirection > 7 ? 1 : startDirection;
    // Directions 1 and 5 are refused when the pixel they point at is foreground, so a follow with
    // either begins beside background. Other start directions are not checked.
    if ((start == 1 && pixel(x, y - 1)) || (start == 5 && pixel(x, y + 1)))
        return -4005;

    // follow() reports only that a point could not be stored, so put leaves the error code here
    // for the return below.
    int64_t failure = 0;
    auto isForeground = [&](int32_t px, int32_t py, int d) { return pixel(px + kContourDx[d], py + kContourDy[d]); };
    auto put = [&](int32_t px, int32_t py) {
        if (*buffer == nullptr || *count >= *capacity) {
            if (!grow) {
                MDBG(kLogWarning, "", "", "[%s:%d] Warning! Points buffer is full.\n", kSource, __LINE__);
                failure = ERR_LOWMEMORY;
                return false;
            }
            // Unlike the store's follower, this one grows in the middle of a follow: the points so
            // far are copied and the follow continues without retracing. The caller's old buffer
            // is released, so copies of its pointer become stale.
            const int64_t more = *capacity + kContourPointGrowth;
            const auto bytes = lv::checkedBufferSize(uint64_t(more), sizeof(ContourPoint));
            auto *grown = bytes ? static_cast<ContourPoint *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
            if (grown == nullptr) {
                failure = ERR_LOWMEMORY;
                return false;
            }
            if (*count > 0)
                std::memcpy(grown, *buffer, size_t(*count) * sizeof(ContourPoint));
            FreeMemory(*buffer);
            *buffer = grown;
            *capacity = more;
        }
        (*buffer)[(*count)++] = {px, py};
        return true;
    };
    const int64_t points = follow(x, y, int(start), isForeground, put);
    if (points == kNoRoom)
        return failure;
    // follow() leaves out the closing point, while the buffer's count includes it. Two pixels side
    // by side store three points: follow() gives 2 and the result is 3. An isolated pixel has no
    // closing point and gives 1.
    return points == 1 ? 1 : *count;
}
