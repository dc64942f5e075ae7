/*
 * contour_nesting.cpp - nesting and inspection of a traced contour store.
 */
#include "primitives/contour_nesting.h"

#include <cstdio>
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char *kSource = "SCSketchContour.cpp";
constexpr uint32_t kLogError = 0x80000001;
constexpr size_t kInfoWork = 1016;

// Frees its block when the scope ends, so each early return in SCBuildContourNesting releases the
// row index. Copying is disabled because two owners would free the same block.
struct Allocation {
    void *p = nullptr;
    Allocation() = default;
    Allocation(const Allocation &) = delete;
    Allocation &operator=(const Allocation &) = delete;
    ~Allocation() { FreeMemory(p); }
};

// Outer records come first, then inner ones, both in array order. The records are passed by
// reference, so a callback can keep their addresses.
template <class F>
void forEachRecord(ContourStore *store, F f)
{
    for (int64_t k = 0; k < store->OuterCount; ++k)
        f(store->Outer[k]);
    for (int64_t k = 0; k < store->InnerCount; ++k)
        f(store->Inner[k]);
}

/* Visits every (container, contained) pair through the row index. */
template <class F>
void forEachContainment(ContourStore *store, ContourRecord *const *rows, const int64_t *rowStart, F f)
{
    // Here r is the contained record and q a possible container. A box that encloses r's box also
    // covers r's centre row, so looking through that one row finds each candidate. Box and centre
    // must therefore be filled in beforehand.
    forEachRecord(store, [&](ContourRecord &r) {
        if (r.CentreY < 0)
            return;
        for (int64_t k = rowStart[r.CentreY]; k < rowStart[r.CentreY + 1]; ++k) {
            ContourRecord *q = rows[k];
            // The cheap box test comes first to spare most point tests. Equal edges pass, so two
            // different records with the same box still reach the point test.
            if (q == &r || q->Left > r.Left || r.Right > q->Right || q->Top > r.Top || r.Bottom > q->Bottom)
                continue;
            // One point of r stands for the whole contour. A result of 0, a point lying on q,
            // counts as contained.
            if (r.PointCount < 1 || SCPointInContour(r.Points[0].x, r.Points[0].y, q->Points, q->PointCount) > 0)
                continue;
            f(*q, r);
        }
    });
}

/* The even-odd rule on the chain taken as a polygon, for chains whose every
 * point lies on the row or the column of (x, y), where the run walk has no
 * place to begin. */
int64_t crossingTest(int64_t x, int64_t y, const ContourPoint *points, int64_t count)
{
    bool inside = false;
    for (int64_t k = 0; k < count; ++k) {
        const ContourPoint &a = points[k], &b = points[(k + 1) % count];
        if (a.x == x && a.y == y)
            return 0;
        // Comparing with > at both ends counts a vertex lying on row y for one of its two edges,
        // not both. It also leaves out horizontal edges, so the division below has no zero
        // divisor.
        if ((a.y > y) != (b.y > y)) {
            // The edge from (0, 0) to (4, 8) meets row 2 at 0 + 2 * 4 / 8 = 1, so a point at x = 0
            // has this edge to its right and changes sides.
            const double crossing = a.x + double(y - a.y) * double(b.x - a.x) / double(b.y - a.y);
            if (double(x) < crossing)
                inside = !inside;
        }
    }
    return inside ? -1 : 1;
}

} // namespace

// Returns 1 outside, 0 on a chain point and -1 inside; a null or empty chain counts as outside.
// The chain is cut into runs along the column and the row of (x, y), and each of the four sides
// keeps the parity of the runs that cross it.
int64_t SCPointInContour(int64_t x, int64_t y, const ContourPoint *points, int64_t count)
{
    if (points == nullptr || count < 1)
        return 1;
    int64_t start = -1;
    for (int64_t k = 0; k < count && start < 0; ++k)
        if (points[k].x != x && points[k].y != y)
            start = k;
    if (start < 0)
        return crossingTest(x, y, points, count);
    auto at = [&](int64_t i) -> const ContourPoint & { return points[(start + i) % count]; };
    bool up = false, down = false, left = false, right = false;
    /* The walk starts off both lines, so a run never wraps past it and the
     * points before and after a run always exist. */
    for (int64_t i = 0; i < count;) {
        const ContourPoint &p = at(i);
        const bool column = p.x == x, row = p.y == y;
        if (!column && !row) {
            ++i;
            continue;
        }
        int64_t end = i;
        // The run extends along one line while the points stay on it. With chain steps of one
        // pixel it cannot get past (x, y) without hitting it, so its first point is enough to tell
        // the side below.
        while (end < count && (column ? at(end).x == x : at(end).y == y)) {
            if (at(end).x == x && at(end).y == y)
                return 0;
            ++end;
        }
        const ContourPoint &before = at(i - 1 + count), &after = at(end);
        // A run whose neighbours lie on the same side only touches the line and does not count.
        // For (1, 1) inside a square ring from (0, 0) to (2, 2), the top run (1, 0) comes from x =
        // 0 and leaves to x = 2, so up flips.
        if (column && before.x != after.x)
            (p.y > y ? down : up) ^= true;
        if (!column && before.y != after.y)
            (p.x < x ? left : right) ^= true;
        i = end;
    }
    return up || down || left || right ? -1 : 1;
}

int64_t SCBuildContourNesting(ContourStore *store)
{
    if (store == nullptr)
        return 0;
    int64_t maxY = -1, records = store->OuterCount + store->InnerCount;
    forEachRecord(store, [&](ContourRecord &r) { maxY = r.Bottom > maxY ? r.Bottom : maxY; });
    if (records < 1 || maxY < 0)
        return 0;

    /* Row index: per row the records whose extent covers it, laid out back
     * to back from per-row counts, so no bucket can overflow. */
    Allocation startBlock, rowBlock;
    // Counts one entry per record and covered row, with rows above 0 cut off. Records on rows 2 to
    // 4 and on row 3 give 3 + 1 = 4 entries.
    int64_t entries = 0;
    forEachRecord(store, [&](ContourRecord &r) {
        const int64_t top = r.Top < 0 ? 0 : r.Top;
        entries += r.Bottom >= top ? r.Bottom - top + 1 : 0;
    });
    // One start for each row from 0 to maxY and one more as the end of the last row.
    const auto startBytes = lv::checkedBufferSize(uint64_t(maxY) + 2, sizeof(int64_t));
    const auto rowBytes = lv::checkedBufferSize(uint64_t(entries), sizeof(ContourRecord *));
    if (startBytes)
        startBlock.p = AllocateMemory(nullptr, *startBytes, LV_ALLOC_ZERO);
    if (rowBytes)
        rowBlock.p = AllocateMemory(nullptr, *rowBytes, 0);
    if (startBlock.p == nullptr || rowBlock.p == nullptr) {
        MDBG(kLogError, "", "", "[%s:%d] Error! Allocate memory failed.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    auto *rowStart = static_cast<int64_t *>(startBlock.p);
    auto *rows = static_cast<ContourRecord **>(rowBlock.p);
    forEachRecord(store, [&](ContourRecord &r) {
        for (int64_t y = r.Top < 0 ? 0 : r.Top; y <= r.Bottom; ++y)
            ++rowStart[y + 1];
    });
    // Counts were stored one place up, so the running sum turns them into starts. For the rows 2
    // to 4 and 3 the array becomes 0, 0, 0, 1, 3, 4: row 3 owns entries 1 and 2.
    for (int64_t y = 0; y <= maxY; ++y)
        rowStart[y + 1] += rowStart[y];
    {
        /* Fill with a moving cursor per row, then restore the starts. */
        forEachRecord(store, [&](ContourRecord &r) {
            r.NestedOuterCount = r.NestedInnerCount = 0;
            for (int64_t y = r.Top < 0 ? 0 : r.Top; y <= r.Bottom; ++y)
                rows[rowStart[y]++] = &r;
        });
        // After filling, each start has moved to where the next row begins, so shifting the array
        // up by one restores it. Going downwards keeps a value from being overwritten before it is
        // read.
        for (int64_t y = maxY; y >= 0; --y)
            rowStart[y + 1] = rowStart[y];
        rowStart[0] = 0;
    }

    int64_t total = 0;
    // First pass: only counts, to size the shared array. A record nested in two others is counted
    // once for each of them.
    forEachContainment(store, rows, rowStart, [&](ContourRecord &q, ContourRecord &r) {
        ++(r.Kind == kContourOuter ? q.NestedOuterCount : q.NestedInnerCount);
        ++total;
    });
    if (store->NestedCapacity < total) {
        FreeMemory(store->Nested);
        store->Nested = nullptr;
        const auto bytes = lv::checkedBufferSize(uint64_t(total), sizeof(ContourRecord *));
        store->Nested = bytes ? static_cast<ContourRecord **>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
        if (store->Nested == nullptr) {
            // With capacity 0 the next call that finds a pair allocates again instead of writing
            // through the null pointer.
            store->NestedCapacity = 0;
            MDBG(kLogError, "", "", "[%s:%d] Error! Allocate memory failed.\n", kSource, __LINE__);
            return ERR_LOWMEMORY;
        }
        store->NestedCapacity = total;
    }
    store->NestedCount = total;
    ContourRecord **cursor = store->Nested;
    // Gives each record a slice of the shared array, outer entries before inner ones: counts 2 and
    // 1 take slots 0 to 2, and the next record starts at 3. The counts return to 0 to serve as
    // write positions in the second pass, which must meet the same pairs.
    forEachRecord(store, [&](ContourRecord &r) {
        r.NestedOuter = cursor;
        r.NestedInner = cursor + r.NestedOuterCount;
        cursor += r.NestedOuterCount + r.NestedInnerCount;
        r.NestedOuterCount = r.NestedInnerCount = 0;
    });
    forEachContainment(store, rows, rowStart, [&](ContourRecord &q, ContourRecord &r) {
        // The entries are addresses of records in the store's Outer and Inner arrays, so the
        // nesting has to be built again once those arrays move or change.
        if (r.Kind == kContourOuter)
            q.NestedOuter[q.NestedOuterCount++] = &r;
        else
            q.NestedInner[q.NestedInnerCount++] = &r;
    });
    return 0;
}

void SCPaintContours(const lv::MutableImageView &view, const ContourStore *store, const uint8_t (&outer)[3],
                     const uint8_t (&inner)[3])
{
    uint8_t *image = view.pixels;
    const int64_t stride = view.stride;
    if (image == nullptr || store == nullptr)
        return;
    auto paint = [&](const ContourRecord *list, int64_t count, uint8_t c0, uint8_t c1, uint8_t c2) {
        // A colour of 0, 0, 0 switches the whole list off, including the marks on its first
        // points.
        if ((c0 | c1 | c2) == 0)
            return;
        for (int64_t k = 0; k < count; ++k) {
            const ContourRecord &r = list[k];
            for (int64_t i = 0; i < r.PointCount; ++i) {
                uint8_t *px = image + r.Points[i].y * stride + r.Points[i].x * 3;
                px[0] = c0;
                px[1] = c1;
                px[2] = c2;
            }
            // The first point carries the nesting counts instead of the colour, cut to 8 bits: 258
            // nested contours show as 2.
            if (r.PointCount > 0) {
                uint8_t *px = image + r.Points[0].y * stride + r.Points[0].x * 3;
                px[0] = uint8_t(r.NestedOuterCount);
                px[1] = uint8_t(r.NestedInnerCount);
                px[2] = 255;
            }
        }
    };
    // Outer contours are painted last, so they win on pixels that both lists share.
    paint(store->Inner, store->InnerCount, inner[0], inner[1], inner[2]);
    paint(store->Outer, store->OuterCount, outer[0], outer[1], outer[2]);
}

int64_t SCContourStoreInfo(const ContourStore *store, char *text, int64_t size)
{
    char work[kInfoWork];
    int used = 0;
    /* Each line is appended at the end of the text so far. */
    auto append = [&](const char *format, auto... values) {
        const int n = std::snprintf(work + used, kInfoWork - size_t(used), format, values...);
        // snprintf returns the length the full line would have had, so used is held at 1015 and
        // the next call still has room for its terminator.
        if (n > 0)
            used = used + n < int(kInfoWork) ? used + n : int(kInfoWork) - 1;
    };
    // 15 / 128 is 120 / 1024, so this is 120 bytes per record in KB: a capacity of 1000 gives 117.
    append("Outer contour size/capacity: %d / %d (%d KB)\n", int32_t(store->OuterCount), int32_t(store->OuterCapacity),
           int32_t((store->OuterCapacity * 15) >> 7));
    append("Inner contour size/capacity: %d / %d (%d KB)\n", int32_t(store->InnerCount), int32_t(store->InnerCapacity),
           int32_t((store->InnerCapacity * 15) >> 7));
    append("Point buffer size/capacity: %d / %d (%d KB)\n", int32_t(store->PointCount), int32_t(store->PointCapacity),
           int32_t(store->PointCapacity >> 7));
    append("Total structure capacity: %d KB", int32_t(((store->OuterCapacity + store->InnerCapacity) * 120 +
                                                       (store->NestedCapacity + store->PointCapacity) * 8) >>
                                                      10));
    // Without a target the length is returned, and the caller needs one byte more for the
    // terminator.
    if (size < 1 || text == nullptr)
        return used;
    if (used <= size - 1) {
        std::memcpy(text, work, size_t(used) + 1);
        return used;
    }
    // A cut text returns size itself, while a complete one returns at most size - 1, so the caller
    // can tell them apart. A text of 100 characters needs size 101; with 100, 99 are kept.
    std::memcpy(text, work, size_t(size - 1));
    text[size - 1] = '\0';
    return size;
}
