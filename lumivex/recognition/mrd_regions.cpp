// The zone reader's region labelling: two raster passes and a
// depth-first walk over the recorded label equivalences.
#include "recognition/mrd_regions.h"

#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

using namespace lv::recog::mrd;

namespace {

// Groups the marked pixels of a byte image into regions connected by side or corner, each with its
// bounding box and pixel count. A store is created once for a largest size and can then label many
// images up to that size. For each image the first pass gives provisional labels and notes which
// ones touch, the equivalences are turned into neighbour lists, a walk over them gives every group
// one region record, and the second pass rewrites the label map and measures the regions. Records
// move from the free chain to the used chain as they are handed out.
constexpr uint32_t kLog = 0x80000001;

// Uncleared: labelling writes every entry it reads, and a page the
// labelling never reaches is then never touched.
template <typename T> T *allocate(uint64_t count)
{
    std::optional<uint32_t> bytes = lv::checkedBufferSize(count, sizeof(T));
    // No usable byte size is treated like a failed allocation, which MRDCreateRegionStore reports
    // as ERR_LOWMEMORY.
    if (!bytes || *bytes == 0)
        return nullptr;
    return static_cast<T *>(AllocateMemory(nullptr, *bytes, 0));
}

// Resets the records a labelling can reach: one per provisional
// label and record 0, plus every record an earlier labelling of the store
// set up, so that all regions handed out before return to the free chain.
// Records past them are never read, so they are not touched.
void resetRegions(MRDRegionStore *s, int32_t labels)
{
    s->count = 0;
    s->usedHead = s->usedTail = nullptr;
    // If 10 records were chained before and this image has 3 labels, all 10 are reset, not just
    // the 4 needed.
    const int32_t reach = labels + 1 > s->chained ? labels + 1 : s->chained;
    s->chained = reach < s->capacity ? reach : s->capacity;
    for (int32_t i = 0; i < s->chained; ++i) {
        MRDRegion &r = s->regions[i];
        r = MRDRegion{};
        // Left and top start beyond any pixel while right and bottom start at 0, so the first
        // pixel measured sets all four bounds.
        r.left = s->width;
        r.top = s->height;
        r.previous = i > 0 ? &s->regions[i - 1] : nullptr;
        r.next = i + 1 < s->chained ? &s->regions[i + 1] : nullptr;
    }
    s->freeHead = &s->regions[0];
    s->freeTail = &s->regions[s->chained - 1];
}

// Provisional labels and at most one equivalence slot per pixel,
// the slots kept as (own label, other label) pairs in raster order; the
// result is the highest label given. The map keeps the store's stride.
int32_t firstPass(MRDRegionStore *s, const uint8_t *image, int32_t w, int32_t h, uint8_t mask)
{
    // The label map advances by the store's width but the image by its own w, so a narrower image
    // fills only the left part of each map row.
    const int64_t stride = s->width;
    int32_t next = 1;
    for (int32_t y = 0; y < h; ++y) {
        bool newRun = false;
        for (int32_t x = 0; x < w; ++x) {
            int64_t at = int64_t(y) * stride + x;
            if ((image[int64_t(y) * w + x] & mask) == 0) {
                // The next label is advanced only when a run that opened a new one ends; until
                // then the run's later pixels find a label in their left neighbour.
                if (newRun)
                    ++next;
                newRun = false;
                continue;
            }
            int32_t own = 0;
            int32_t neighbours[4] = {0, 0, 0, 0};
            if (y > 0) {
                const int32_t *up = s->labels + at - stride;
                if (x > 0)
                    neighbours[0] = up[-1];
                neighbours[1] = up[0];
                if (x + 1 < w)
                    neighbours[2] = up[1];
            }
            if (x > 0)
                neighbours[3] = s->labels[at - 1];
            // The order is upper left, above, upper right, left, and one pair per pixel is enough.
            // A marked pixel above already links all the others; without it, upper left and left
            // are linked already and only upper right can be new. Upper right must therefore come
            // before left: with labels 1, 3 and 2 the pair (1, 3) is the one that must not be
            // missed.
            for (int32_t n : neighbours) {
                if (n == 0)
                    continue;
                if (own == 0) {
                    own = n;
                } else if (n != own) {
                    s->pairs[2 * s->pairCount] = own;
                    s->pairs[2 * s->pairCount + 1] = n;
                    ++s->pairCount;
                    break;
                }
            }
            if (own == 0) {
                own = next;
                newRun = true;
            }
            s->labels[at] = own;
        }
        // Closes a run that reaches the right edge; otherwise the next new run would be given the
        // same label.
        if (newRun)
            ++next;
    }
    return next - 1;
}

// Degrees, then the lists in label order.
bool buildLists(MRDRegionStore *s, int32_t labels)
{
    for (int32_t l = 0; l <= labels; ++l)
        s->nodes[l] = MRDRegionNode{0, l, l, 0, 0, 0};
    // Without pairs all degrees stay 0, so groupLabels never reads the lists and makes each label
    // a region of its own.
    if (s->pairCount == 0)
        return false;
    for (int64_t i = 0; i < s->pairCount; ++i) {
        ++s->nodes[s->pairs[2 * i]].degree;
        ++s->nodes[s->pairs[2 * i + 1]].degree;
    }
    // Each list starts where the previous one ends. Pairs (1, 2) and (1, 3) give degrees 2, 1, 1,
    // starts 0, 2, 3 and the lists 2, 3 | 1 | 1. A repeated pair only adds repeated entries, which
    // the walk skips as visited.
    int64_t start = 0;
    for (int32_t l = 1; l <= labels; ++l) {
        s->nodes[l].listStart = start;
        start += s->nodes[l].degree;
        s->nodes[l].degree = 0; // refilled as the pairs are appended
    }
    for (int64_t i = 0; i < s->pairCount; ++i) {
        const int32_t a = s->pairs[2 * i], b = s->pairs[2 * i + 1];
        s->lists[s->nodes[a].listStart + s->nodes[a].degree++] = b;
        s->lists[s->nodes[b].listStart + s->nodes[b].degree++] = a;
    }
    return true;
}

// Every group's labels point at its smallest label.
void groupLabels(MRDRegionStore *s, int32_t labels)
{
    int32_t k = 1;
    // Labels are tried in ascending order, so the first unvisited one is the smallest of its group
    // and becomes its representative.
    for (int32_t l = 1; l <= labels; ++l) {
        MRDRegionNode &node = s->nodes[l];
        if (node.visited)
            continue;
        node.visited = 1;
        if (node.degree > 0) {
            int32_t depth = 0;
            s->stack[depth++] = {l, 0};
            while (depth > 0) {
                // The entry keeps its position in the list, so the walk resumes there once the
                // labels pushed above it are done. A label is marked visited when pushed and so
                // enters the stack at most once, which keeps the depth within capacity.
                MRDSearchEntry &top = s->stack[depth - 1];
                MRDRegionNode &at = s->nodes[top.node];
                if (top.position >= at.degree) {
                    --depth;
                    continue;
                }
                int32_t other = s->lists[at.listStart + top.position++];
                MRDRegionNode &o = s->nodes[other];
                if (o.visited)
                    continue;
                o.visited = 1;
                o.represent = l;
                o.smallest = l;
                s->stack[depth++] = {other, 0};
            }
        }
        // Only the representative's node gets the region number; other labels reach it through
        // represent. Numbers start at 1, leaving record 0 on the free chain.
        node.region = k;
        MRDRegion *region = &s->regions[k];
        MRDRegionListMove(region, s);
        region->label = l;
        ++s->count;
        ++k;
    }
}

} // namespace

// Overwrites the store without releasing what it held, so a store in use must go through
// MRDFreeRegionStore first.
int MRDCreateRegionStore(MRDRegionStore *s, int32_t width, int32_t height)
{
    *s = MRDRegionStore{};
    if (width <= 0 || height <= 0)
        return ERR_LOWMEMORY;
    uint64_t pixels = uint64_t(width) * uint64_t(height);
    // A row of width 5 holds at most 3 separate runs, and each run opens at most one label; the
    // extra 1 is for record 0. Larger capacities than INT32_MAX leave the arrays null and fail
    // below.
    uint64_t capacity = uint64_t(height) * ((uint64_t(width) + 1) >> 1) + 1;
    if (capacity <= INT32_MAX) {
        s->capacity = int32_t(capacity);
        s->regions = allocate<MRDRegion>(capacity);
        s->labels = allocate<int32_t>(pixels);
        s->pairs = allocate<int32_t>(2 * pixels);
        // One slot per pixel at most, each listed in both directions.
        s->lists = allocate<int32_t>(2 * pixels);
        s->nodes = allocate<MRDRegionNode>(capacity);
        s->stack = allocate<MRDSearchEntry>(capacity);
    }
    if (s->regions == nullptr || s->labels == nullptr || s->pairs == nullptr || s->lists == nullptr ||
        s->nodes == nullptr || s->stack == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] Error! MRD floodfill Allocate memory fail.\n", "MRDFloodFill", __LINE__);
        MRDFreeRegionStore(s);
        return ERR_LOWMEMORY;
    }
    s->width = width;
    s->height = height;
    return 0;
}

void MRDLabelRegions(MRDRegionStore *s, const uint8_t *image, int32_t w, int32_t h, uint8_t mask)
{
    if (s->regions == nullptr)
        return;
    // An unusable image leaves a store with no regions, but the label map keeps its earlier
    // contents, so callers should go by count.
    if (image == nullptr || w <= 0 || h <= 0 || w > s->width || h > s->height) {
        resetRegions(s, 0);
        return;
    }
    int64_t pixels = int64_t(s->width) * s->height;
    // The whole map is cleared, not just w x h: the first pass skips background pixels without
    // writing them, and the second pass scans the full store.
    std::memset(s->labels, 0, size_t(pixels) * sizeof(int32_t));
    s->pairCount = 0;
    int32_t labels = firstPass(s, image, w, h, mask);
    // Needs the label count from the first pass, and must come before groupLabels takes records
    // off the free chain.
    resetRegions(s, labels);
    buildLists(s, labels);
    groupLabels(s, labels);
    for (int64_t i = 0; i < pixels; ++i) {
        int32_t l = s->labels[i];
        if (l == 0)
            continue;
        // If label 3 was joined to 1, the entry becomes 1 and the pixel is counted in the region
        // stored at node 1.
        int32_t rep = s->nodes[l].represent;
        s->labels[i] = rep;
        MRDRegion &r = s->regions[s->nodes[rep].region];
        int32_t x = int32_t(i % s->width), y = int32_t(i / s->width);
        ++r.pixelCount;
        r.left = x < r.left ? x : r.left;
        r.right = x > r.right ? x : r.right;
        r.top = y < r.top ? y : r.top;
        r.bottom = y > r.bottom ? y : r.bottom;
    }
    for (int32_t k = 1; k <= s->count; ++k) {
        MRDRegion &r = s->regions[k];
        // Bounds are inclusive: left 3 and right 5 make a width of 3.
        r.width = r.right - r.left + 1;
        r.height = r.bottom - r.top + 1;
    }
}

void MRDFreeRegionStore(MRDRegionStore *s)
{
    FreeMemory(s->regions);
    FreeMemory(s->labels);
    FreeMemory(s->pairs);
    FreeMemory(s->lists);
    FreeMemory(s->nodes);
    FreeMemory(s->stack);
    *s = MRDRegionStore{};
}

// The record must be on the free chain, since a missing neighbour is taken to mean that chain's
// head or tail. Appending at the tail keeps the used chain in region order.
void MRDRegionListMove(MRDRegion *r, MRDRegionStore *s)
{
    if (r->previous != nullptr)
        r->previous->next = r->next;
    else
        s->freeHead = r->next;
    if (r->next != nullptr)
        r->next->previous = r->previous;
    else
        s->freeTail = r->previous;
    r->previous = s->usedTail;
    r->next = nullptr;
    if (s->usedTail != nullptr)
        s->usedTail->next = r;
    else
        s->usedHead = r;
    s->usedTail = r;
}

// Scans the box row by row, so the hit is the leftmost pixel of the top row. The comparison works
// because the map holds representatives after labelling, the same value as the region's label. If
// nothing matches, the position just past the box's lower right corner is given.
void MRDRegionFirstPixel(const MRDRegion *r, const MRDRegionStore *s, int32_t *column, int32_t *row)
{
    for (int32_t y = r->top; y <= r->bottom; ++y) {
        for (int32_t x = r->left; x <= r->right; ++x) {
            if (s->labels[int64_t(y) * s->width + x] == r->label) {
                *column = x;
                *row = y;
                return;
            }
        }
    }
    *column = r->right + 1;
    *row = r->bottom + 1;
}
