/*
 * label_runs.cpp - run-based labelling with union-find (see labelling.h).
 *
 * Each record's label field doubles as its link while labelling: a root
 * links to itself. Unions always link to the smallest root met, so links
 * point to earlier records only and a record's root never lies after it.
 */
#include <algorithm>
#include <cstring>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "primitives/labelling.h"

namespace {

constexpr int32_t kRecordGrowth = 2048;

// One labelling pass of LabelRuns: which pixels it takes and which record array of the store it
// fills. The member pointers let Labeller run the same code on runs[] and regions[], and the
// different bases let one map carry labels of both kinds side by side.
struct Kind {
    bool withPattern;
    int32_t base; /* label of record 0 */
    LabelRegion *LabelRegionStore::*records;
    int32_t LabelRegionStore::*count;
    int32_t LabelRegionStore::*capacity;
};

constexpr Kind kKinds[2] = {
    {true, 1, &LabelRegionStore::runs, &LabelRegionStore::runCount, &LabelRegionStore::runCapacity},
    {false, kLabelWithoutBase, &LabelRegionStore::regions, &LabelRegionStore::regionCount,
     &LabelRegionStore::regionCapacity},
};

// Union-find held directly in the store's record array. root, link and open belong to the scan;
// compact comes once, after it, because index() relies on record i having label base + i, which
// holds only until the gaps are closed.
class Labeller {
public:
    Labeller(const Kind &kind, LabelRegionStore *store) : kind_(kind), store_(store) {}

    LabelRegion *records() const { return store_->*kind_.records; }
    // A reference to the store's own counter, so records opened before an early return stay
    // counted there.
    int32_t &count() const { return store_->*kind_.count; }
    int32_t index(int32_t label) const { return label - kind_.base; }

    int32_t root(int32_t label) const
    {
        while (records()[index(label)].label != label)
            label = records()[index(label)].label;
        return label;
    }

    /* Sets the links on label's path to target. */
    void link(int32_t label, int32_t target)
    {
        // Ends at target or after redirecting the old root, which linked to itself. With links 5
        // -> 3 -> 2 and target 1, records 5, 3 and 2 all link to 1 afterwards. The target must not
        // exceed a label on the path, or links would point forward.
        while (label != target) {
            LabelRegion &r = records()[index(label)];
            const int32_t next = r.label;
            r.label = target;
            if (next == label)
                break;
            label = next;
        }
    }

    /* A new record for the run; its label, or 0 when memory ran out. */
    int32_t open(int32_t x0, int32_t x1, int32_t y)
    {
        int32_t &capacity = store_->*kind_.capacity;
        // A zeroed store has count and capacity 0, so its first run allocates. The old array is
        // freed only after the copy, and on failure it stays in the store. Growing moves the
        // records, so pointers and references taken from records() earlier are stale afterwards.
        if (count() >= capacity) {
            const auto bytes = lv::checkedBufferSize(uint64_t(capacity) + uint64_t(kRecordGrowth), sizeof(LabelRegion));
            auto *grown = bytes ? static_cast<LabelRegion *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO)) : nullptr;
            if (grown == nullptr)
                return 0;
            if (count() > 0)
                std::memcpy(grown, records(), size_t(count()) * sizeof(LabelRegion));
            FreeMemory(records());
            store_->*kind_.records = grown;
            capacity += kRecordGrowth;
        }
        const int32_t label = kind_.base + count();
        records()[count()++] = {label, x0, y, x1, y, x1 - x0 + 1, 1, x1 - x0 + 1, x0, y};
        return label;
    }

    // Serves a run joining a record and, in compact, a whole record joining its root. Columns 3..5
    // on row 0 with 3 pixels, widened by a run 5..8 on row 1, give columns 3..8, width 6, height 2
    // and 7 pixels.
    static void widen(LabelRegion &r, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t pixels)
    {
        r.left = std::min(r.left, left);
        r.top = std::min(r.top, top);
        r.right = std::max(r.right, right);
        r.bottom = std::max(r.bottom, bottom);
        r.width = r.right - r.left + 1;
        r.height = r.bottom - r.top + 1;
        r.pixelCount += pixels;
    }

    /* Merges every non-root record into its root and closes the gaps,
     * keeping the order; returns the label each old label now has. */
    void compact(int32_t *newLabel)
    {
        LabelRegion *r = records();
        for (int32_t i = count() - 1; i >= 0; --i) {
            const int32_t own = kind_.base + i;
            if (r[i].label == own)
                continue;
            // Each record goes straight to its root, not to the next link, so its pixels are
            // counted once. The label fields stay untouched here, which keeps the links usable for
            // the rest of the loop.
            LabelRegion &target = r[index(root(own))];
            widen(target, r[i].left, r[i].top, r[i].right, r[i].bottom, r[i].pixelCount);
            if (r[i].firstY < target.firstY || (r[i].firstY == target.firstY && r[i].firstX < target.firstX)) {
                target.firstX = r[i].firstX;
                target.firstY = r[i].firstY;
            }
        }
        /* All roots first: closing the gaps moves records the links name. */
        for (int32_t i = 0; i < count(); ++i)
            newLabel[i] = root(kind_.base + i); // roots keep their label; the map is rewritten to it
        // Kept records move down but retain their labels: if 2 links to 1 and 3 is a root, labels
        // 1 and 3 end at indices 0 and 1. kept never passes i, so no unread record is overwritten.
        int32_t kept = 0;
        for (int32_t i = 0; i < count(); ++i)
            if (r[i].label == kind_.base + i)
                r[kept++] = r[i];
        count() = kept;
    }

private:
    const Kind &kind_;
    LabelRegionStore *store_;
};

// With pattern 0x06, pixel 0x02 carries the pattern and 0x09 does not. Pattern 0 puts every pixel
// among those without.
bool ofKind(uint8_t pixel, uint8_t pattern, bool withPattern) { return ((pixel & pattern) != 0) == withPattern; }

} // namespace

int LabelRuns(const uint8_t *image, int32_t width, int32_t height, uint32_t flags, uint8_t pattern,
              LabelRegionStore *store)
{
    if (image == nullptr || store == nullptr || width < 1 || height < 1)
        return ERR_BADVALUE;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // The map's room is judged from the stored width and height alone, which each call overwrites.
    // After a 10 x 10 image a 20 x 20 one gets a new map, even if the old one was once made for
    // more.
    if (store->map == nullptr || pixels > uint64_t(std::max(store->width, 0)) * uint64_t(std::max(store->height, 0))) {
        const auto bytes = lv::checkedBufferSize(pixels, sizeof(int32_t));
        auto *map = bytes ? static_cast<int32_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO)) : nullptr;
        if (map == nullptr)
            return ERR_LOWMEMORY;
        FreeMemory(store->map);
        store->map = map;
    }
    store->width = width;
    store->height = height;
    // Both counts are cleared, so a kind not asked for ends with no records. The capacities stay,
    // and the arrays are reused.
    store->runCount = 0;
    store->regionCount = 0;

    int32_t *map = store->map;
    for (const Kind &kind : kKinds) {
        const bool asked = kind.withPattern ? (flags & kLabelWithPattern) != 0 : (flags & kLabelWithoutPattern) != 0;
        if (!asked)
            continue;
        Labeller labeller(kind, store);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *row = image + size_t(y) * size_t(width);
            int32_t *labels = map + size_t(y) * size_t(width);
            for (int32_t x0 = 0; x0 < width;) {
                int32_t x1 = x0;
                const bool mine = ofKind(row[x0], pattern, kind.withPattern);
                while (x1 + 1 < width && ofKind(row[x1 + 1], pattern, kind.withPattern) == mine)
                    ++x1;
                if (mine) {
                    int32_t label = 0;
                    if (y > 0) {
                        const uint8_t *above = row - width;
                        const int32_t *aboveLabels = labels - width;
                        // One column more on either side brings in the diagonals: a run 3..5 looks
                        // at columns 2..6 above, clipped at the image border.
                        const int32_t from = std::max(x0 - 1, 0), to = std::min(x1 + 1, width - 1);
                        for (int32_t x = from; x <= to; ++x)
                            if (ofKind(above[x], pattern, kind.withPattern)) {
                                const int32_t r = labeller.root(aboveLabels[x]);
                                label = label == 0 ? r : std::min(label, r);
                            }
                        // A second sweep is needed because the smallest root is known only after
                        // the first. It makes one component of all those the run touches.
                        for (int32_t x = from; x <= to && label != 0; ++x)
                            if (ofKind(above[x], pattern, kind.withPattern))
                                labeller.link(aboveLabels[x], label);
                    }
                    if (label == 0) {
                        label = labeller.open(x0, x1, y);
                        if (label == 0)
                            return ERR_LOWMEMORY;
                    } else {
                        Labeller::widen(labeller.records()[labeller.index(label)], x0, y, x1, y, x1 - x0 + 1);
                    }
                    for (int32_t x = x0; x <= x1; ++x)
                        labels[x] = label;
                }
                x0 = x1 + 1;
            }
        }
        /* Merge, then rewrite the map's labels of this kind to the roots. */
        const int32_t opened = labeller.count();
        // At least one entry is requested, so a kind without a single pixel does not ask for an
        // empty buffer.
        const auto bytes = lv::checkedBufferSize(uint64_t(std::max(opened, 1)), sizeof(int32_t));
        auto *newLabel = bytes ? static_cast<int32_t *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
        if (newLabel == nullptr)
            return ERR_LOWMEMORY;
        labeller.compact(newLabel);
        // The kind test must guard the lookup: other pixels may hold labels of the other kind or
        // older values, which are no index into newLabel.
        for (uint64_t k = 0; k < pixels; ++k)
            if (ofKind(image[k], pattern, kind.withPattern))
                map[k] = newLabel[map[k] - kind.base];
        FreeMemory(newLabel);
    }
    return 0;
}
