/*
 * tile_mask.h - the 600 x 600 ink mask of a tile.
 *
 *   AOP_BinarizeTile   marks the cells whose pixel lies in the band
 *
 * With the invert flag the band marks the background instead, so light
 * text on a dark ground becomes ink too. A tile with too little ink or too
 * little background is left alone.
 */
#ifndef LUMIVEX_ORIENTATION_TILE_MASK_H
#define LUMIVEX_ORIENTATION_TILE_MASK_H

#include <cstdint>

#include "orientation/luminance_band.h"
#include "orientation/tiles.h"

inline constexpr int32_t AOP_MASK_SIDE = AOP_TILE_CELLS;
inline constexpr int32_t AOP_MASK_CELLS = AOP_MASK_SIDE * AOP_MASK_SIDE;
inline constexpr int32_t AOP_TILE_UNUSABLE = 3;

struct AOPBinarizeRequest {
    AOPSource source;
    int32_t scale;
    AOPRect tile;
    AOPBand band;
    const int32_t *histogram; /* the tile's 256 counters */
    bool invert;
};

/*
 * AOP_BinarizeTile
 *   mask  AOP_MASK_CELLS bytes; 0 background, otherwise ink
 * Return: 0 (mask filled, outer ring background) or AOP_TILE_UNUSABLE
 *         when at most 9 samples are ink or at most 9 background (mask
 *         untouched).
 * Notes
 *   1. Cell (c, r) reads the one pixel (left + c * scale, top + r * scale)
 *      of the tile's part inside the page; cells beyond the page keep the
 *      fill, which is ink when inverted.
 *   2. Bilevel pages mark their 0 bits (their 1 bits inverted); the band
 *      serves only the count test there. Every scale reads the exact
 *      pixel, also above 8 where a bit walk would fall behind.
 */
int32_t AOP_BinarizeTile(const AOPBinarizeRequest &request, uint8_t *mask);

#endif /* LUMIVEX_ORIENTATION_TILE_MASK_H */
