/*
 * tiles.h - the text-area tiles of the orientation pipeline.
 *
 *   AOPRect                inclusive rectangle in source pixels
 *   AOPTile                one tile: rectangle, centre, class, phase, band
 *                          and luminance histogram
 *   AOP_MakeOverlapTiles   tiles at half-tile steps
 *   AOP_MakeGridTiles      tiles side by side
 *
 * A tile always covers 600 x 600 cells: at more than 300 dpi every
 * scale-th source pixel is read, so the work per tile is bounded. The
 * tiles are ordered so the page centre comes first and the search then
 * spreads through nine regions in turn; the first tile that settles the
 * orientation ends the search.
 */
#ifndef LUMIVEX_ORIENTATION_TILES_H
#define LUMIVEX_ORIENTATION_TILES_H

#include <cstdint>

struct AOPRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline constexpr int32_t AOP_TILE_CELLS = 600;

enum AOPTileClass : int32_t { AOP_TILE_INNER = 0, AOP_TILE_PARTIAL = 1, AOP_TILE_OUTER = 2 };

struct AOPTile {
    AOPRect rect; /* may reach beyond the right and bottom edges */
    int32_t centreX;
    int32_t centreY;
    int32_t tileClass; /* AOPTileClass */
    int32_t phase;     /* 1 shifted half a tile across, 2 down, 3 both */
    int32_t bandLower; /* open luminance band of ink, see luminance_band.h */
    int32_t bandUpper;
    int32_t histogram[256];
};
static_assert(sizeof(AOPTile) == 266 * 4, "a tile record is 266 words");

/* The page and the two repaired rectangles the tiles are classed against. */
struct AOPTilePage {
    int32_t width;
    int32_t height;
    int32_t resolution;
    AOPRect inclusion;
    AOPRect exclusion;
};

/* The tile array (zero-filled, from AllocateMemory: release with
 * FreeMemory), its length and the pixel step. */
struct AOPTileSet {
    AOPTile *tiles;
    int32_t count;
    int32_t scale;
};

/* resolution / 300 above 300 dpi, else 1. */
int32_t AOP_TileScale(int32_t resolution);

/*
 * AOP_MakeOverlapTiles, AOP_MakeGridTiles
 *   page  width and height above 0; rectangles as repaired by the pipeline
 *   out   the tile set; on failure tiles is null
 * Return: 0, or -4001 when the array is not obtained or its size does not
 *         fit (logged).
 */
int32_t AOP_MakeOverlapTiles(const AOPTilePage &page, AOPTileSet *out);
int32_t AOP_MakeGridTiles(const AOPTilePage &page, AOPTileSet *out);

#endif /* LUMIVEX_ORIENTATION_TILES_H */
