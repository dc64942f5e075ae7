// Tile layouts of the orientation pipeline, their search order and classes.
#include "orientation/tiles.h"

#include <utility>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lvcodes.h"

namespace {

// Covers a page with square tiles, puts them in search order and classes each against the
// inclusion and exclusion rectangles. Both entry points run makeTiles and differ only in their
// Layout. The steps depend on each other: centres and phases are laid out first, orderTiles then
// swaps just those fields, and rectangles and classes are derived last from the final centres.
constexpr uint32_t kErrorLevel = 1u | 0x80000000u;

struct Layout {
    bool overlap;
    int32_t logLine; // the message's line, as the log readers know it
};

bool overlaps(const AOPRect &a, const AOPRect &b)
{
    // Edges are inclusive, so a shared column or row already counts as overlap: a right edge of
    // 599 meets a left edge of 599 but not one of 600.
    return !(b.right < a.left || a.right < b.left || b.bottom < a.top || a.bottom < b.top);
}

bool inside(const AOPRect &a, const AOPRect &outer)
{
    return a.left >= outer.left && a.right <= outer.right && a.top >= outer.top && a.bottom <= outer.bottom;
}

int32_t classOf(const AOPRect &tile, const AOPTilePage &page)
{
    if (inside(tile, page.inclusion) && !overlaps(tile, page.exclusion))
        return AOP_TILE_INNER;
    if (!overlaps(tile, page.inclusion) || inside(tile, page.exclusion))
        return AOP_TILE_OUTER;
    return AOP_TILE_PARTIAL;
}

// Centre first, then the middles of the four sides, then the corners, so
// a small text block anywhere is reached early.
void orderTiles(AOPTile *tiles, int32_t count, int32_t width, int32_t height)
{
    const int64_t w = width, h = height;
    const int64_t attractors[9][2] = {{w >> 1, h >> 1},         {w >> 1, h / 6},         {w >> 1, 5 * h / 6},
                                      {w / 6, h >> 1},          {5 * w / 6, h >> 1},     {w / 6, h / 6},
                                      {5 * w / 6, 5 * h / 6},   {5 * w / 6, h / 6},      {w / 6, 5 * h / 6}};
    // Slot i takes the unplaced tile nearest to attractor i % 9, so slots 0 and 9 both aim at the
    // page centre. The strict comparison leaves a tie with the tile met first.
    for (int32_t i = 0; i < count; ++i) {
        const int64_t *a = attractors[i % 9];
        int32_t best = i;
        int64_t bestDistance = INT64_MAX;
        for (int32_t j = i; j < count; ++j) {
            const int64_t dx = tiles[j].centreX - a[0], dy = tiles[j].centreY - a[1];
            const int64_t d = dx * dx + dy * dy;
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        // The other fields are still zero here; one filled before the ordering would have to be
        // swapped as well.
        std::swap(tiles[i].centreX, tiles[best].centreX);
        std::swap(tiles[i].centreY, tiles[best].centreY);
        std::swap(tiles[i].phase, tiles[best].phase);
    }
}

int32_t makeTiles(const AOPTilePage &page, const Layout &layout, AOPTileSet *out)
{
    out->tiles = nullptr;
    out->count = 0;
    out->scale = AOP_TileScale(page.resolution);
    const int64_t size = int64_t{AOP_TILE_CELLS} * out->scale, half = size / 2;
    // Rounded up so the last tile covers the remainder: 2480 pixels at scale 1 give 5 columns, or
    // 9 overlapping positions, the last starting at 2400 in both layouts.
    const int64_t columns = (int64_t{page.width} + size - 1) / size;
    const int64_t rows = (int64_t{page.height} + size - 1) / size;
    const int64_t across = layout.overlap ? 2 * columns - 1 : columns;
    const int64_t down = layout.overlap ? 2 * rows - 1 : rows;
    const int64_t count = across * down;
    const int64_t bytes = count * int64_t{sizeof(AOPTile)};
    // The size is tested before its cast to 32 bits. A refused size leaves the pointer null and so
    // shares the exit of a failed allocation.
    if (columns > 0 && rows > 0 && bytes <= UINT32_MAX)
        out->tiles = static_cast<AOPTile *>(AllocateMemory(nullptr, uint32_t(bytes), 0x40));
    if (out->tiles == nullptr) {
        MDBG(kErrorLevel, "", "", "[%s:%d] Error! Allocate memory failed.\n", "AOPreprocess", layout.logLine);
        return ERR_LOWMEMORY;
    }
    out->count = int32_t(count);
    const int64_t step = layout.overlap ? half : size;
    int32_t n = 0;
    for (int64_t r = 0; r < down; ++r)
        for (int64_t c = 0; c < across; ++c) {
            AOPTile &t = out->tiles[n++];
            t.centreX = int32_t(half + c * step);
            t.centreY = int32_t(half + r * step);
            t.phase = layout.overlap ? int32_t((c & 1) + 2 * (r & 1)) : 0;
        }
    orderTiles(out->tiles, out->count, page.width, page.height);
    for (int32_t i = 0; i < out->count; ++i) {
        AOPTile &t = out->tiles[i];
        t.rect.left = int32_t(t.centreX - half);
        t.rect.top = int32_t(t.centreY - half);
        t.rect.right = int32_t(t.rect.left + size - 1);
        t.rect.bottom = int32_t(t.rect.top + size - 1);
        t.tileClass = classOf(t.rect, page);
    }
    return 0;
}

} // namespace

// Whole division: 599 dpi still gives 1, 600 gives 2.
int32_t AOP_TileScale(int32_t resolution) { return resolution > 300 ? resolution / 300 : 1; }

int32_t AOP_MakeOverlapTiles(const AOPTilePage &page, AOPTileSet *out) { return makeTiles(page, {true, 782}, out); }

int32_t AOP_MakeGridTiles(const AOPTilePage &page, AOPTileSet *out) { return makeTiles(page, {false, 663}, out); }
