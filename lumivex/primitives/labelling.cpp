/*
 * labelling.cpp - connected-component labelling (see labelling.h).
 *
 * One raster pass gives every matching pixel a provisional label: the
 * label of a matching neighbour above or to the left, or a new one. When
 * two neighbours carry different labels the pair is joined in a union-find
 * forest whose roots are always the smallest label of their tree. Labels
 * open in raster order, so a component's smallest label is the one of its
 * first pixel, and numbering the roots in label order numbers the regions
 * in the raster order of their first pixels. A second pass rewrites the
 * map to region numbers and fills the records.
 */
#include "primitives/labelling.h"

#include <cstring>
#include <new>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

/* The most labels a raster scan can open: one per run, at most
 * (width + 1) / 2 runs a row. */
uint64_t regionBound(int32_t width, int32_t height)
{
    return static_cast<uint64_t>(height) * ((static_cast<uint64_t>(width) + 1) / 2) + 1;
}

class Forest {
public:
    explicit Forest(size_t reserve)
    {
        parent_.reserve(reserve);
        parent_.push_back(0);
    }
    int32_t open()
    {
        const auto label = static_cast<int32_t>(parent_.size());
        parent_.push_back(label);
        return label;
    }
    int32_t find(int32_t a)
    {
        while (parent_[a] != a) {
            parent_[a] = parent_[parent_[a]];
            a = parent_[a];
        }
        return a;
    }
    void join(int32_t a, int32_t b)
    {
        a = find(a);
        b = find(b);
        if (a < b)
            parent_[b] = a;
        else if (b < a)
            parent_[a] = b;
    }
    size_t size() const { return parent_.size(); }

private:
    std::vector<int32_t> parent_;
};

void resetRecord(LabelRegion &r, int32_t width, int32_t height)
{
    r = LabelRegion{0, width, height, 0, 0, 0, 0, 0, -1, -1};
}

/* Makes the store fit a width x height labelling: reused when its map and
 * records are large enough, else set up anew. */
bool prepareStore(LabelRegionStore *store, int32_t width, int32_t height)
{
    const uint64_t area = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t mapArea = static_cast<uint64_t>(store->width > 0 ? store->width : 0) *
                             static_cast<uint64_t>(store->height > 0 ? store->height : 0);
    const bool fits = store->map != nullptr && store->regions != nullptr && mapArea >= area &&
                      static_cast<uint64_t>(store->regionCapacity) >= regionBound(width, height);
    if (!fits) {
        RegionListFree(store);
        if (RegionListAlloc(store, width, height) != 0)
            return false;
    }
    store->regionCount = 0;
    store->width = width;
    store->height = height;
    return true;
}

} // namespace

int RegionListAlloc(LabelRegionStore *store, int32_t width, int32_t height)
{
    std::memset(store, 0, sizeof(*store));
    if (width < 0 || height < 0)
        return ERR_LOWMEMORY;
    const uint64_t records = regionBound(width, height);
    const auto recordBytes = lv::checkedBufferSize(records, sizeof(LabelRegion));
    const auto mapBytes =
        lv::checkedBufferSize(static_cast<uint64_t>(width) * static_cast<uint64_t>(height), sizeof(int32_t));
    if (!recordBytes || !mapBytes || records > INT32_MAX)
        return ERR_LOWMEMORY;
    // Records are written as regions are found; the array is not filled
    // up front, so untouched records cost no memory.
    store->regions = static_cast<LabelRegion *>(AllocateMemory(nullptr, *recordBytes, 0));
    store->map = static_cast<int32_t *>(AllocateMemory(nullptr, *mapBytes, LV_ALLOC_ZERO));
    if (store->regions == nullptr || store->map == nullptr) {
        RegionListFree(store);
        return ERR_LOWMEMORY;
    }
    store->regionCapacity = static_cast<int32_t>(records);
    store->width = width;
    store->height = height;
    return LV_OK;
}

void RegionListFree(LabelRegionStore *store)
{
    FreeMemory(store->runs);
    FreeMemory(store->regions);
    FreeMemory(store->map);
    std::memset(store, 0, sizeof(*store));
}

int LabelRegions(const uint8_t *image, int32_t width, int32_t height, uint8_t value, LabelRegionStore *store)
{
    if (width < 0 || height < 0)
        return ERR_BADVALUE;
    if (!prepareStore(store, width, height))
        return ERR_LOWMEMORY;
    const int64_t w = width;
    const int64_t h = height;
    int32_t *map = store->map;
    std::memset(map, 0, static_cast<size_t>(w * h) * sizeof(int32_t));
    try {
        Forest forest(1024);
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t *row = image + y * w;
            int32_t *labels = map + y * w;
            const int32_t *above = y > 0 ? labels - w : nullptr;
            for (int64_t x = 0; x < w; ++x) {
                if (row[x] != value)
                    continue;
                // Labels of the neighbours up-left, up, up-right and left (0
                // when outside or not matching).
                const int32_t upLeft = (above != nullptr && x > 0) ? above[x - 1] : 0;
                const int32_t up = above != nullptr ? above[x] : 0;
                const int32_t upRight = (above != nullptr && x + 1 < w) ? above[x + 1] : 0;
                const int32_t left = x > 0 ? labels[x - 1] : 0;
                int32_t label;
                if (up != 0) {
                    // The other three neighbours touch the one above.
                    label = up;
                } else if (upRight != 0) {
                    label = upRight;
                    if (upLeft != 0)
                        forest.join(upRight, upLeft);
                    else if (left != 0)
                        forest.join(upRight, left);
                } else if (upLeft != 0) {
                    label = upLeft; // the left neighbour touches it too
                } else if (left != 0) {
                    label = left;
                } else {
                    label = forest.open();
                }
                labels[x] = label;
            }
        }
        // Region number of every provisional label.
        std::vector<int32_t> region(forest.size(), 0);
        int32_t count = 0;
        for (size_t label = 1; label < forest.size(); ++label) {
            const int32_t root = forest.find(static_cast<int32_t>(label));
            region[label] = root == static_cast<int32_t>(label) ? ++count : region[root];
        }
        LabelRegion *records = store->regions;
        for (int32_t r = 1; r <= count; ++r)
            resetRecord(records[r], width, height);
        for (int64_t y = 0; y < h; ++y) {
            int32_t *labels = map + y * w;
            for (int64_t x = 0; x < w; ++x) {
                if (labels[x] == 0)
                    continue;
                const int32_t r = region[labels[x]];
                labels[x] = r;
                LabelRegion &rec = records[r];
                if (rec.pixelCount == 0) {
                    rec.firstX = static_cast<int32_t>(x);
                    rec.firstY = static_cast<int32_t>(y);
                    rec.top = static_cast<int32_t>(y);
                }
                ++rec.pixelCount;
                if (x < rec.left)
                    rec.left = static_cast<int32_t>(x);
                if (x > rec.right)
                    rec.right = static_cast<int32_t>(x);
                rec.bottom = static_cast<int32_t>(y);
            }
        }
        for (int32_t r = 1; r <= count; ++r) {
            LabelRegion &rec = records[r];
            rec.label = r;
            rec.width = rec.right - rec.left + 1;
            rec.height = rec.bottom - rec.top + 1;
        }
        store->regionCount = count;
    } catch (const std::bad_alloc &) {
        store->regionCount = 0;
        return ERR_LOWMEMORY;
    }
    return LV_OK;
}
