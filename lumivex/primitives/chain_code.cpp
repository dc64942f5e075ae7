/*
 * chain_code.cpp - Moore-neighbour boundaries into linked pool records.
 */
#include "primitives/chain_code.h"

#include <cstring>

#include "frame/memory.h"
#include "primitives/contour_store.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

// Differs from the ERR_ codes, so followIntoStore can tell a full buffer, which it retries, from a
// real failure, which it passes on.
constexpr int32_t kNoRoom = -1;

/* A buffer of count x size bytes, or null when that exceeds 32 bits. */
void *allocate(uint64_t count, uint64_t size, uint32_t flags)
{
    const auto bytes = lv::checkedBufferSize(count, size);
    return bytes ? AllocateMemory(nullptr, *bytes, flags) : nullptr;
}

/* The point buffer replaced by one of capacity points (contents kept) and
 * every record moved onto it. */
bool growPoints(ChainContourStore *store, int64_t capacity)
{
    // The limit is tested in 64 bits before the cast below, since PointCapacity is a 32-bit field.
    if (capacity > INT32_MAX)
        return false;
    auto *points = static_cast<ChainPoint *>(allocate(uint64_t(capacity), sizeof(ChainPoint), 0));
    if (points == nullptr)
        return false;
    if (store->Points != nullptr) {
        // Only finished contours are copied. Points of a contour still being followed lie beyond
        // PointsUsed and are written again by the retry.
        std::memcpy(points, store->Points, size_t(store->PointsUsed) * sizeof(ChainPoint));
        // Records point into the buffer, so each keeps its index and gets the new base: one that
        // began at old point 40 begins at new point 40. This has to happen before the old buffer
        // is freed, because the index is measured from it.
        for (ChainContour *list : {store->OuterFirst, store->InnerFirst})
            for (ChainContour *r = list; r != nullptr; r = r->Next)
                if (r->Points != nullptr)
                    r->Points = points + (r->Points - store->Points);
        FreeMemory(store->Points);
    }
    store->Points = points;
    store->PointCapacity = int32_t(capacity);
    return true;
}

/* Follows one contour at the store's free position, growing the buffer
 * until it fits. Following reads only the object bits, so a retry walks
 * the same path. The point count, or -4001. */
int32_t followIntoStore(int32_t x, int32_t y, int startDirection, ChainContourStore *store, const int64_t offsets[8])
{
    for (;;) {
        const int64_t room = int64_t(store->PointCapacity) - store->PointsUsed;
        const int32_t n = FollowChainContour(x, y, startDirection, store->Map, store->MapWidth, offsets,
                                             store->Points + store->PointsUsed, room);
        if (n != kNoRoom)
            return n;
        // The added 16 lets a buffer of capacity 0 grow too; 100 points become 216. The loop ends
        // at the latest when growPoints refuses a capacity above the 31-bit limit.
        if (!growPoints(store, int64_t(store->PointCapacity) * 2 + 16))
            return ERR_LOWMEMORY;
    }
}

} // namespace

int DirectionOfStep(int dx, int dy)
{
    for (int d = 0; d < 8; ++d)
        if (kContourDx[d] == dx && kContourDy[d] == dy)
            return d;
    return 8;
}

void MakeNeighbourOffsets(int64_t width, int64_t offsets[8])
{
    // With rows of 10 bytes the upper left neighbour, direction 0, is at -10 - 1 = -11. The
    // offsets hold for one row width only and must be made again when the map width changes.
    for (int d = 0; d < 8; ++d)
        offsets[d] = kContourDy[d] * width + kContourDx[d];
}

int32_t ChainContourStoreInit(ChainContourStore *store, int32_t pointCapacity, int32_t width, int32_t height)
{
    if (store == nullptr)
        return ERR_BADVALUE;
    *store = ChainContourStore{};
    // Set up before the sizes are checked, so the store can be handed to ChainContourStoreFree
    // even after a -4003 for negative sizes.
    BlockPoolInit(&store->Pool, kChainPoolBlockSize);
    if (pointCapacity < 0 || width < 0 || height < 0)
        return ERR_BADVALUE;
    if (pointCapacity > 0) {
        store->Points = static_cast<ChainPoint *>(allocate(uint64_t(pointCapacity), sizeof(ChainPoint), 0));
        if (store->Points == nullptr)
            return ChainContourStoreFree(store), ERR_LOWMEMORY;
        store->PointCapacity = pointCapacity;
    }
    if (int64_t(width) * height > 0) {
        // Two extra columns and rows make the frame: 640 x 480 pixels need 642 * 482 = 309444
        // bytes.
        const int64_t w = int64_t(width) + 2, h = int64_t(height) + 2;
        store->Map = static_cast<uint8_t *>(allocate(uint64_t(w), uint64_t(h), 0));
        if (store->Map == nullptr || w > INT32_MAX || h > INT32_MAX)
            return ChainContourStoreFree(store), ERR_LOWMEMORY;
        store->MapWidth = int32_t(w);
        store->MapHeight = int32_t(h);
        store->MapBytes = w * h;
    }
    return 0;
}

int32_t ChainContourStoreFree(ChainContourStore *store)
{
    if (store == nullptr)
        return 0;
    FreeMemory(store->Points);
    FreeMemory(store->Map);
    // Frees the records as well, so pointers to them end here. Zeroing the store also clears the
    // pool's default block size, which ChainContourStoreInit sets again.
    BlockPoolFreeAll(&store->Pool);
    *store = ChainContourStore{};
    return 0;
}

int32_t FollowChainContour(int32_t x, int32_t y, int startDirection, uint8_t *map, int64_t mapWidth,
                           const int64_t offsets[8], ChainPoint *points, int64_t capacity)
{
    if (map == nullptr || offsets == nullptr || points == nullptr || startDirection < 0 || startDirection > 7)
        return ERR_BADVALUE;
    int64_t used = 0;
    auto put = [&](int32_t px, int32_t py) {
        // The closing copy of the start passes through this check too, so a contour of n points
        // with a closing copy needs room for n + 1.
        if (used >= capacity)
            return false;
        points[used++] = {px, py};
        return true;
    };
    // The first object neighbour of (px, py) from direction `from` on,
    // marking what it looks at when mark is set; 8 when there is none.
    auto search = [&](int32_t px, int32_t py, int from, bool mark) {
        uint8_t *here = map + int64_t(py) * mapWidth + px;
        for (int k = 0; k < 8; ++k) {
            const int d = (from + k) & 7;
            uint8_t &n = here[offsets[d]];
            if (mark)
                n |= kChainExamined;
            // The choice depends on the object bit alone; the examined bit is written but not
            // consulted. That is what makes a second walk after a buffer growth take the same
            // path.
            if (n & kChainObject)
                return d;
        }
        return 8;
    };
    if (!put(x, y))
        return kNoRoom;
    const int first = search(x, y, startDirection, true);
    // A lone pixel has no closing copy. Its eight neighbours are now marked as examined, so the
    // inner test in TraceChainContours finds the pixel below marked and does not trace the same
    // pixel again.
    if (first == 8)
        return 1;
    int32_t cx = x, cy = y;
    int d = first;
    for (;;) {
        cx += kContourDx[d];
        cy += kContourDy[d];
        if (!put(cx, cy))
            return kNoRoom;
        const int restart = kContourNextSearch[d];
        // Being back at the start is not enough, as a thin shape can pass through its start pixel
        // several times. The walk ends when the next step would also repeat the first one. A bar
        // of two pixels stores start, neighbour, start and returns 3 - 1 = 2. This probe leaves no
        // marks.
        if (cx == x && cy == y && search(x, y, restart, false) == first)
            return int32_t(used - 1);
        d = search(cx, cy, restart, true); // never 8: the pixel we came from is an object pixel
    }
}

int32_t TraceChainContours(const uint8_t *image, int32_t width, int32_t height, uint8_t pattern,
                           ChainContourStore *store)
{
    if (image == nullptr || store == nullptr || width < 1 || height < 1)
        return ERR_BADVALUE;
    const int64_t mw = int64_t(width) + 2, mh = int64_t(height) + 2;
    const auto mapBytes = lv::checkedBufferSize(uint64_t(mw), uint64_t(mh));
    if (!mapBytes)
        return ERR_LOWMEMORY;
    // The map is reused when it is large enough. Otherwise the new one is obtained before the old
    // one is freed, so a failed allocation leaves the store with its old map.
    if (store->MapBytes < int64_t(*mapBytes)) {
        auto *map = static_cast<uint8_t *>(AllocateMemory(nullptr, *mapBytes, LV_ALLOC_ZERO));
        if (map == nullptr)
            return ERR_LOWMEMORY;
        FreeMemory(store->Map);
        store->Map = map;
        store->MapBytes = *mapBytes;
    } else {
        // The row loop below writes only the inner pixels, so the frame and the marks of an
        // earlier image have to be cleared here.
        std::memset(store->Map, 0, *mapBytes);
    }
    store->MapWidth = int32_t(mw);
    store->MapHeight = int32_t(mh);

    uint8_t *map = store->Map;
    int64_t objects = 0;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t *row = image + y * width;
        // Shifted by one row and one column for the frame: image pixel (0, 0) lands on map
        // position (1, 1).
        uint8_t *out = map + (y + 1) * mw + 1;
        for (int64_t x = 0; x < width; ++x) {
            const bool object = pattern == 0 ? row[x] == 0 : (row[x] & pattern) != 0;
            out[x] = object ? kChainObject : 0;
            objects += object;
        }
    }

    // Lists and point count are cleared before growPoints may run, so it neither copies old points
    // nor walks records whose chunks the pool reset has given back.
    store->PointsUsed = 0;
    store->OuterFirst = store->OuterLast = store->InnerFirst = store->InnerLast = nullptr;
    store->OuterCount = store->InnerCount = 0;
    BlockPoolReset(&store->Pool);
    if (store->PointCapacity < objects * 4 && !growPoints(store, objects * 4))
        return ERR_LOWMEMORY;

    int64_t offsets[8];
    MakeNeighbourOffsets(mw, offsets);
    for (int32_t y = 1; y <= height; ++y) {
        for (int32_t x = 1; x <= width; ++x) {
            uint8_t *p = map + int64_t(y) * mw + x;
            if (!(*p & kChainObject))
                continue;
            // The order matters: the outer trace may mark the pixel below, and the inner test
            // reads the map after that. One pixel can start both kinds, for example in a line one
            // pixel thick above a hole.
            for (const int32_t kind : {kChainOuter, kChainInner}) {
                const bool start = kind == kChainOuter ? !(*p & kChainExamined) && !(p[-mw] & kChainObject)
                                                       : !(p[mw] & (kChainObject | kChainExamined));
                if (!start)
                    continue;
                // Direction 1 looks straight up first and 5 straight down, in each case at the
                // non-object pixel that the start test has just found. An inner trace so marks the
                // pixel below its start at once.
                const int32_t n = followIntoStore(x, y, kind == kChainOuter ? 1 : 5, store, offsets);
                if (n < 0)
                    return n;
                const int32_t rc = ChainContourAdd(store->Points + store->PointsUsed, n, kind, store);
                if (rc != 0)
                    return rc;
                // Advances by n without the closing copy, which the next contour overwrites. The
                // record was added first because its points begin at the old PointsUsed.
                store->PointsUsed += n;
            }
        }
    }
    // Following needs map coordinates, so the frame is taken off at the end. Contours share no
    // buffer entries, so one pass over the buffer shifts each point once.
    for (int32_t k = 0; k < store->PointsUsed; ++k) {
        --store->Points[k].x;
        --store->Points[k].y;
    }
    return 0;
}

// The record refers to the points without copying them. They must lie in the store's point buffer,
// because growPoints moves records by their distance from its start.
int32_t ChainContourAdd(ChainPoint *points, int32_t count, int32_t kind, ChainContourStore *store)
{
    if (points == nullptr || store == nullptr || count < 1)
        return ERR_BADVALUE;
    auto *r = static_cast<ChainContour *>(BlockPoolAlloc(&store->Pool, int32_t(sizeof(ChainContour))));
    if (r == nullptr)
        return ERR_LOWMEMORY;
    *r = ChainContour{};
    r->Points = points;
    r->PointCount = count;
    r->Kind = kind;
    const bool outer = kind == kChainOuter;
    // References to the list ends let one piece of code serve both lists. A kind other than
    // kChainOuter goes to the inner list.
    ChainContour *&first = outer ? store->OuterFirst : store->InnerFirst;
    ChainContour *&last = outer ? store->OuterLast : store->InnerLast;
    r->Previous = last;
    if (last != nullptr)
        last->Next = r;
    else
        first = r;
    last = r;
    ++(outer ? store->OuterCount : store->InnerCount);
    return 0;
}

void ChainContourRemove(ChainContour *record, ChainContourStore *store)
{
    if (record == nullptr || store == nullptr)
        return;
    // Kind selects the list to repair, so it must not change while the record is linked. The
    // record's points stay in the buffer and PointsUsed is not reduced.
    const bool outer = record->Kind == kChainOuter;
    ChainContour *&first = outer ? store->OuterFirst : store->InnerFirst;
    ChainContour *&last = outer ? store->OuterLast : store->InnerLast;
    (record->Previous != nullptr ? record->Previous->Next : first) = record->Next;
    (record->Next != nullptr ? record->Next->Previous : last) = record->Previous;
    --(outer ? store->OuterCount : store->InnerCount);
    BlockPoolRelease(&store->Pool, record);
}

void ChainContourBounds(ChainContourStore *store)
{
    if (store == nullptr)
        return;
    for (ChainContour *r = store->OuterFirst; r != nullptr; r = r->Next) {
        // A record skipped here keeps the box it had, which is all zeros after ChainContourAdd.
        if (r->PointCount < 1 || r->Points == nullptr)
            continue;
        int32_t left = r->Points[0].x, right = left, top = r->Points[0].y, bottom = top;
        for (int32_t k = 1; k < r->PointCount; ++k) {
            const ChainPoint p = r->Points[k];
            left = p.x < left ? p.x : left;
            right = p.x > right ? p.x : right;
            top = p.y < top ? p.y : top;
            bottom = p.y > bottom ? p.y : bottom;
        }
        r->Left = left;
        r->Right = right;
        r->Top = top;
        r->Bottom = bottom;
        // Both edges belong to the box: columns 3 to 7 give a width of 5. The centre is rounded
        // down, so 3 and 8 give 5.
        r->Width = right - left + 1;
        r->Height = bottom - top + 1;
        r->CentreX = (left + right) >> 1;
        r->CentreY = (top + bottom) >> 1;
    }
}

void PaintChainContours(uint8_t *image, int32_t width, int32_t height, const uint8_t (&outer)[3],
                        const uint8_t (&inner)[3], ChainContourStore *store)
{
    if (image == nullptr || store == nullptr || width < 1 || height < 1)
        return;
    const uint8_t *colours[2] = {outer, inner};
    const ChainContour *lists[2] = {store->OuterFirst, store->InnerFirst};
    for (int l = 0; l < 2; ++l)
        for (const ChainContour *r = lists[l]; r != nullptr; r = r->Next)
            for (int32_t k = 0; k < r->PointCount; ++k) {
                const ChainPoint p = r->Points[k];
                if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height)
                    continue;
                uint8_t *px = image + (int64_t(width) * p.y + p.x) * 3;
                // The colour is ORed in, so a pixel visited twice by one contour looks no
                // different, while a pixel on both an outer and an inner contour shows both
                // colours combined.
                for (int c = 0; c < 3; ++c)
                    px[c] |= colours[l][c];
            }
}
