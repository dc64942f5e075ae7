// Contour following over a tile mask and the outline lists of a tile.
#include "orientation/components.h"

#include <algorithm>
#include <bit>

#include "orientation/row_starts.h"
#include "orientation/tile_mask.h"

namespace {

// Directions clockwise from up-left.
constexpr int32_t kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int32_t kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
// Where the next search starts after arriving from a direction.
constexpr int32_t kRestart[8] = {1, 3, 3, 5, 5, 7, 7, 1};

int32_t cell(int32_t x, int32_t y) { return y * AOP_MASK_SIDE + x; }

// The step to the neighbour in each direction, twice over so that the
// eight directions from any start are read straight on.
constexpr int32_t kStep[16] = {-AOP_MASK_SIDE - 1, -AOP_MASK_SIDE, -AOP_MASK_SIDE + 1, 1,
                               AOP_MASK_SIDE + 1,  AOP_MASK_SIDE,  AOP_MASK_SIDE - 1,  -1,
                               -AOP_MASK_SIDE - 1, -AOP_MASK_SIDE, -AOP_MASK_SIDE + 1, 1,
                               AOP_MASK_SIDE + 1,  AOP_MASK_SIDE,  AOP_MASK_SIDE - 1,  -1};

// The first ink neighbour of the cell at p clockwise from direction from
// (0-7), or -1.
int32_t firstInk(const uint8_t *p, int32_t from)
{
    for (int32_t d = from; d < from + 8; ++d)
        if (p[kStep[d]] != 0)
            return d & 7;
    return -1;
}

bool insideClip(const AOPComponent &box, const AOPClip *clip)
{
    if (clip == nullptr)
        return true;
    const auto across = [&](int32_t v) { return clip->scale == 1 ? v - clip->tileLeft : (v - clip->tileLeft) / clip->scale; };
    const auto down = [&](int32_t v) { return clip->scale == 1 ? v - clip->tileTop : (v - clip->tileTop) / clip->scale; };
    const AOPRect in{across(clip->inclusion.left), down(clip->inclusion.top), across(clip->inclusion.right),
                     down(clip->inclusion.bottom)};
    const AOPRect ex{across(clip->exclusion.left), down(clip->exclusion.top), across(clip->exclusion.right),
                     down(clip->exclusion.bottom)};
    const bool inside = box.minX >= in.left && box.maxX <= in.right && box.minY >= in.top && box.maxY <= in.bottom;
    const bool clear = ex.right < box.minX || box.maxX < ex.left || ex.bottom < box.minY || box.maxY < ex.top;
    return inside && clear;
}

bool characterSized(int32_t n) { return n >= 6 && n <= 999; }

void keep(const AOPExtraction &work, AOPComponentList *list, const AOPComponent &box)
{
    list->records[list->count++] = box;
    work.store->count += box.count;
}

// The contour starts at (x, y), an ink cell with background above or
// below, unless a contour already passed it.
void startAt(const AOPExtraction &work, const AOPClip *clip, int32_t x, int32_t y)
{
    const uint8_t *mask = work.mask;
    if (work.visited[cell(x, y)] != 0)
        return;
    AOPComponent box{};
    if (mask[cell(x, y - 1)] == 0) {
        const int32_t n = AOP_TraceContour(x, y, 0, work);
        if (!characterSized(n))
            return;
        box.points = work.store->points + work.store->count;
        AOP_ContourBox(box.points, n, &box);
        AOPComponentList *list = box.minY == y ? work.outer : work.inner;
        if (list->count < AOP_COMPONENT_CAPACITY && insideClip(box, clip))
            keep(work, list, box);
    } else if (mask[cell(x, y + 1)] == 0 && work.inner->count < AOP_COMPONENT_CAPACITY) {
        const int32_t n = AOP_TraceContour(x, y, 4, work);
        if (!characterSized(n))
            return;
        box.points = work.store->points + work.store->count;
        AOP_ContourBox(box.points, n, &box);
        if (insideClip(box, clip))
            keep(work, work.inner, box);
    }
}

// Row by row, left to right, every ink cell with background above or below
// starts a contour unless a contour already passed it. Which cells start is
// fixed by the mask, which tracing leaves alone (AOP_RowStarts); only
// whether a contour passed a start already is asked as the row goes.
void extract(const AOPExtraction &work, const AOPClip *clip)
{
    uint64_t starts[AOP_ROW_START_WORDS];
    for (int32_t y = 1; y < AOP_MASK_SIDE - 1; ++y) {
        AOP_RowStarts(work.mask, y, starts);
        for (int32_t w = 0; w < AOP_ROW_START_WORDS; ++w)
            for (uint64_t b = starts[w]; b != 0; b &= b - 1) {
                const int32_t x = w * 64 + std::countr_zero(b);
                if (work.visited[cell(x, y)] == 0)
                    startAt(work, clip, x, y);
            }
    }
}

} // namespace

int32_t AOP_TraceContour(int32_t x, int32_t y, int32_t start, const AOPExtraction &work)
{
    const int32_t room = AOP_POINT_STORE_CAPACITY - work.store->count;
    if (room < 1)
        return 0;
    QYPoint *out = work.store->points + work.store->count;
    int32_t n = 0;
    out[n++] = {x, y};
    // The trace moves by the cell's index as well as its x and y: the next
    // search reads from the index, with no multiply a neighbour.
    const int32_t home = cell(x, y);
    const int32_t first = firstInk(work.mask + home, start + 1);
    work.visited[home] = 1;
    if (first < 0)
        return 1;
    int32_t from = kRestart[start], cx = x, cy = y, at = home;
    for (;;) {
        const int32_t h = firstInk(work.mask + at, from);
        cx += kDx[h];
        cy += kDy[h];
        at += kStep[h];
        if (n == room)
            return 0; // the store is full: drop the outline
        out[n++] = {cx, cy};
        work.visited[at] = 1;
        from = kRestart[(h + 4) & 7];
        if (at == home && firstInk(work.mask + at, from) == first)
            return n;
    }
}

void AOP_ContourBox(const QYPoint *points, int32_t count, AOPComponent *box)
{
    box->count = count;
    box->minX = box->maxX = points[0].x;
    box->minY = box->maxY = points[0].y;
    for (int32_t i = 1; i < count; ++i) {
        box->minX = std::min(box->minX, points[i].x);
        box->maxX = std::max(box->maxX, points[i].x);
        box->minY = std::min(box->minY, points[i].y);
        box->maxY = std::max(box->maxY, points[i].y);
    }
    box->centreX = (box->minX + box->maxX) / 2;
    box->centreY = (box->minY + box->maxY) / 2;
    box->width = box->maxX - box->minX + 1;
    box->height = box->maxY - box->minY + 1;
}

void AOP_ExtractComponents(const AOPExtraction &work) { extract(work, nullptr); }

void AOP_ExtractComponentsClipped(const AOPExtraction &work, const AOPClip &clip) { extract(work, &clip); }

void AOP_OrderBySizeBand(AOPSizeBandList *list)
{
    using Rule = bool (*)(int32_t v, int32_t w);
    static constexpr Rule kPasses[6] = {
        [](int32_t v, int32_t w) { return v >= 49 && v <= 179 && v >= w; },
        [](int32_t v, int32_t w) { return v >= 49 && v <= 179 && v < w; },
        [](int32_t v, int32_t) { return v >= 17 && v <= 48; },
        [](int32_t v, int32_t) { return v >= 180 && v <= 384; },
        [](int32_t v, int32_t) { return v > 384; },
        [](int32_t v, int32_t) { return v > 0; },
    };
    int32_t placed = 0;
    for (Rule rule : kPasses)
        for (int32_t j = placed; j < list->count; ++j)
            if (rule(list->records[j][8], list->records[j][7])) {
                std::swap_ranges(list->records[placed], list->records[placed] + 11, list->records[j]);
                ++placed;
            }
    list->count = placed;
}
