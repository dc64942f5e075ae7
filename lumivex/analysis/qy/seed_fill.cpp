/* seed_fill.cpp - scan-line seed fill: runs filled whole, one seed per neighbouring run. */
#include "seed_fill.h"

#include <algorithm>
#include <cstring>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// Fills the 8-connected region around a seed pixel and measures its box and pixel count. The entry
// points check the map, choose the test that makes a pixel a member, and wrap the caller's buffers
// or scratch ones as two SeedLists; Filler then pops seeds, fills their runs and pushes seeds for
// the rows above and below. No record of visited pixels is kept: a filled pixel is known by no
// longer being a member. The fill value must therefore fail the member test, and each entry point
// checks this before it starts.
constexpr int32_t kSeedBytes = 8;
// Tracked lists are allocated in the pool under an owner tag, Plain ones with AllocateMemory.
enum class ListMode { Tracked, Plain };

// One seed list: the caller's block and capacity, or the routine's own.
struct SeedList {
    // Points at the caller's own pointer, as capacity does at its size, so a list that grows or is
    // lost shows there at once.
    uint8_t **block;
    int32_t *capacity; // bytes
    int32_t count;
    ListMode mode;
    QYOwnerTag owner;

    // The block can move when the list grows, so the address is taken afresh at each use instead
    // of being kept.
    QYPoint *seeds() const { return reinterpret_cast<QYPoint *>(*block); }
};

struct Map {
    uint8_t *pixels;
    int64_t bytesPerLine;
    int32_t width, height;
    uint8_t *at(int32_t x, int32_t y) const { return pixels + y * bytesPerLine + x; }
};

// Re-allocates a list to bytes, keeping its seeds; false when short.
bool resizeList(int32_t pool, SeedList &list, int64_t bytes)
{
    const std::optional<uint32_t> size = QYCheckedSize(bytes, 1);
    uint8_t *grown = nullptr;
    if (size) {
        grown = list.mode == ListMode::Tracked
                    ? static_cast<uint8_t *>(QY_ALLOC(pool, *list.block, *size, 0, list.owner))
                    : static_cast<uint8_t *>(AllocateMemory(*list.block, *size, 0));
    }
    // On failure the caller's pointer becomes null but the capacity keeps its old value; run
    // therefore tests the pointer before it trusts the capacity. A tracked block is left to its
    // owner's release.
    if (grown == nullptr) {
        const bool untracked = list.mode == ListMode::Plain || list.owner == QY_OWNER_UNTRACKED;
        if (untracked && *list.block != nullptr)
            FreeMemory(*list.block); // an untracked block would be lost with the pointer
        *list.block = nullptr;
        return false;
    }
    *list.block = grown;
    *list.capacity = static_cast<int32_t>(*size);
    return true;
}

// A scan-line fill: a seed's run is filled whole, and the runs of members
// on the rows above and below it, from the column left of it to the column
// right of it (so that runs touching only at a corner join), each leave one
// seed. The seeds wait on a stack in the first list; the second is kept at
// its size for the caller. Every member of the 8-connected region is filled
// once; the box is the region's.
template <typename Member> class Filler {
public:
    Filler(int32_t pool, const Map &map, uint8_t fill, Member member, QYRegionBox &box)
        : pool_(pool), map_(map), fill_(fill), member_(member), box_(box)
    {
    }

    int32_t run(int32_t x0, int32_t y0, SeedList *stack, SeedList *spare)
    {
        // Room for two seeds per column to start with: a map 100 wide takes 1600 bytes, or 200
        // seeds. Larger lists are used as they are.
        const int64_t rowBytes = int64_t{2} * map_.width * kSeedBytes;
        for (SeedList *list : {stack, spare})
            if ((*list->block == nullptr || *list->capacity < rowBytes) && !resizeList(pool_, *list, rowBytes))
                return QY_LOWMEMORY;
        // The box starts as the seed pixel alone, so the minimum and maximum steps in fillRun need
        // no special first case.
        box_ = {x0, x0, y0, y0, 0, 0, 0};
        stack->seeds()[0] = {x0, y0};
        stack->count = 1;
        spare->count = 0;
        while (stack->count > 0) {
            // The seed is copied out because fillRun may push over its slot or move the whole
            // block.
            const QYPoint seed = stack->seeds()[--stack->count];
            // The pixels filled so far stay filled, and the box is left without its width and
            // height.
            if (!fillRun(seed, *stack))
                return QY_LOWMEMORY;
        }
        // Both ends are inside the region, hence the + 1: columns 3 to 7 are 5 wide.
        box_.iWidth = box_.iMaxX - box_.iMinX + 1;
        box_.iHeight = box_.iMaxY - box_.iMinY + 1;
        return QY_SUCCESS;
    }

private:
    bool push(SeedList &stack, int32_t x, int32_t y)
    {
        // Capacity is in bytes, so it is divided down to whole seeds. A full list grows by the
        // starting amount: on a map 100 wide, from 200 seeds to 400.
        if (stack.count + 1 > *stack.capacity / kSeedBytes &&
            !resizeList(pool_, stack, int64_t{*stack.capacity} + int64_t{2} * map_.width * kSeedBytes))
            return false;
        stack.seeds()[stack.count++] = {x, y};
        return true;
    }

    bool fillRun(QYPoint seed, SeedList &stack)
    {
        uint8_t *row = map_.at(0, seed.y);
        // Two runs can each leave a seed in the same neighbouring run. The second one popped finds
        // its pixel filled and stops here, which keeps iPixelNumber from counting a run twice.
        if (!member_(row[seed.x]))
            return true;
        int32_t left = seed.x, right = seed.x;
        // The run stops at the map's width, not at the line length, so padding bytes are neither
        // read nor filled.
        while (left > 0 && member_(row[left - 1]))
            --left;
        while (right + 1 < map_.width && member_(row[right + 1]))
            ++right;
        // Most runs are a glyph's few pixels: written in place.
        if (right - left < 16)
            for (int32_t x = left; x <= right; ++x)
                row[x] = fill_;
        else
            std::memset(row + left, fill_, size_t(right - left + 1));
        // By now the run has been written, so when its neighbours look back at this row they find
        // no members in it.
        box_.iPixelNumber += right - left + 1;
        box_.iMinX = std::min(box_.iMinX, left);
        box_.iMaxX = std::max(box_.iMaxX, right);
        box_.iMinY = std::min(box_.iMinY, seed.y);
        box_.iMaxY = std::max(box_.iMaxY, seed.y);
        // One column more on each side takes in the diagonal neighbours: a run from 5 to 8
        // searches 4 to 9, cut off at the map's edges.
        const int32_t from = std::max(left - 1, 0), to = std::min(right + 1, map_.width - 1);
        for (const int32_t y : {seed.y - 1, seed.y + 1}) {
            if (y < 0 || y >= map_.height)
                continue;
            const uint8_t *near = map_.at(0, y);
            for (int32_t x = from; x <= to; ++x) {
                if (!member_(near[x]))
                    continue;
                if (!push(stack, x, y))
                    return false;
                // Skips the rest of a run that already has its seed. Members at 4, 5, 8 and 9 give
                // seeds at 4 and 8; parts of a run beyond the searched columns are found when its
                // seed is popped.
                while (x < to && member_(near[x + 1]))
                    ++x;
            }
        }
        return true;
    }

    int32_t pool_;
    Map map_;
    uint8_t fill_;
    Member member_;
    // The caller's box, updated while the fill runs.
    QYRegionBox &box_;
};

template <typename Member>
int32_t fillRegion(int32_t pool, const Map &map, QYPoint seed, uint8_t fill, Member member, QYRegionBox &box,
                   SeedList &first, SeedList &second)
{
    Filler<Member> filler(pool, map, fill, member, box);
    return filler.run(seed.x, seed.y, &first, &second);
}

// Besides the pointers, this makes certain that the seed lies inside the map, as the entry points
// read its pixel straight afterwards.
bool validMap(const QYImage *image, int32_t x0, int32_t y0)
{
    return image != nullptr && image->cpData != nullptr && image->iWidth > 0 && image->iHeight > 0 &&
           image->iBytesPerLine >= image->iWidth && x0 >= 0 && y0 >= 0 && x0 < image->iWidth && y0 < image->iHeight;
}

// The record lists' mode; empty for a mode other than 1 and 2.
std::optional<ListMode> recordMode(const QYBuffer &list)
{
    if (list.iAllocMode == QY_ALLOC_TRACKED)
        return ListMode::Tracked;
    if (list.iAllocMode == QY_ALLOC_PLAIN)
        return ListMode::Plain;
    return std::nullopt;
}

Map mapOf(const QYImage &image) { return {image.cpData, image.iBytesPerLine, image.iWidth, image.iHeight}; }

int32_t fillWithRecords(int32_t pool, const QYImage &image, QYPoint seed, uint8_t fill, auto member,
                        QYRegionBox &box, QYBuffer &first, QYBuffer &second)
{
    const std::optional<ListMode> firstMode = recordMode(first), secondMode = recordMode(second);
    // Both modes are checked before anything is filled, so a refusal leaves image, box and lists
    // as they were.
    if (!firstMode || !secondMode)
        return QY_UNUSABLE;
    SeedList a{&first.cpBuf, &first.iBufSize, 0, *firstMode, first.pfnOwner};
    SeedList b{&second.cpBuf, &second.iBufSize, 0, *secondMode, second.pfnOwner};
    const int32_t result = fillRegion(pool, mapOf(image), seed, fill, member, box, a, b);
    // Cleared after a failure too: seeds left in the lists mean nothing to the caller.
    first.iDataNumber = 0;
    second.iDataNumber = 0;
    return result;
}

} // namespace

int32_t QYSeedFillByMask(int32_t pool, QYImage *image, int32_t x0, int32_t y0, int32_t mask, uint8_t fill,
                         QYRegionBox *box, QYBuffer *first, QYBuffer *second)
{
    if (!validMap(image, x0, y0) || box == nullptr || first == nullptr || second == nullptr)
        return QY_PARAERROR;
    const auto bits = static_cast<uint8_t>(mask);
    // A fill value sharing a bit with the mask would leave filled pixels members, and the search
    // would not end. With mask 0x0F, a fill of 0x10 is accepted and 0x12 refused.
    if ((fill & bits) != 0)
        return QY_UNUSABLE;
    const auto member = [bits](uint8_t v) { return (v & bits) != 0; };
    // With a mask whose low byte is 0 no pixel is a member, so every seed is refused here.
    if (!member(*mapOf(*image).at(x0, y0)))
        return QY_SEEDREFUSED;
    return fillWithRecords(pool, *image, {x0, y0}, fill, member, *box, *first, *second);
}

int32_t QYSeedFillByValue(int32_t pool, QYImage *image, int32_t x0, int32_t y0, uint8_t fill, QYRegionBox *box,
                          QYBuffer *first, QYBuffer *second)
{
    if (!validMap(image, x0, y0) || box == nullptr || first == nullptr || second == nullptr)
        return QY_PARAERROR;
    // Taken by value before the fill, which overwrites the seed pixel itself.
    const uint8_t v0 = *mapOf(*image).at(x0, y0);
    if (v0 == fill)
        return QY_SEEDREFUSED;
    return fillWithRecords(pool, *image, {x0, y0}, fill, [v0](uint8_t v) { return v == v0; }, *box, *first,
                           *second);
}

int32_t QYSeedFillByValueEx(int32_t pool, uint8_t *pixels, int32_t width, int32_t height, int32_t x0, int32_t y0,
                            uint8_t fill, QYRegionBox *box, uint8_t **firstList, int32_t *firstCapacity,
                            uint8_t **secondList, int32_t *secondCapacity, int32_t mode, QYOwnerTag owner)
{
    const QYOwnerTag self = QYOwnerOf(&QYSeedFillByValueEx);
    const QYImage image{pixels, width, height, 0, 0, 8, width, 0, 0};
    if (!validMap(&image, x0, y0) || box == nullptr)
        return QY_PARAERROR;
    const uint8_t v0 = *mapOf(image).at(x0, y0);
    // The same case that QYSeedFillByValue answers with QY_SEEDREFUSED.
    if (v0 == fill)
        return QY_NOTHING;
    uint8_t *scratch[2] = {nullptr, nullptr};
    int32_t scratchCapacity[2] = {0, 0};
    SeedList a{}, b{};
    // Mode 1 works in the caller's lists under the caller's tag, and they remain for the next
    // call. Mode 8 starts from empty lists that run allocates under self.
    if (mode == 1) {
        if (firstList == nullptr || firstCapacity == nullptr || secondList == nullptr || secondCapacity == nullptr)
            return QY_PARAERROR;
        a = {firstList, firstCapacity, 0, ListMode::Tracked, owner};
        b = {secondList, secondCapacity, 0, ListMode::Tracked, owner};
    } else if (mode == 8) {
        a = {&scratch[0], &scratchCapacity[0], 0, ListMode::Tracked, self};
        b = {&scratch[1], &scratchCapacity[1], 0, ListMode::Tracked, self};
    } else {
        return QY_PARAERROR;
    }
    const int32_t result =
        fillRegion(pool, mapOf(image), {x0, y0}, fill, [v0](uint8_t v) { return v == v0; }, *box, a, b);
    // Releases the scratch lists of mode 8; those of mode 1 are under the caller's tag.
    return QYFreeOwned(pool, result, self);
}
