/*
 * magnification_seams.h - which pixels a block of the magnification
 * correction drops or repeats to take the standard size. A block larger
 * than the standard loses lines (columns or rows) near its end, one
 * smaller repeats some there; the lines taken are the paper's, so that a
 * printed rule or stroke is neither cut out nor doubled. Where no line of
 * the block's end is clear from side to side, a path of paper pixels
 * (one a row, moving by at most one pixel from row to row) is taken
 * instead, so that text rows keep their strokes too.
 *
 *   SeamBlock  one block along one axis
 *   seamMap    the source line of every output line, position by position
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H
#define LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H

#include <cstdint>
#include <vector>

namespace lvgeo {

/* A block as `lines` lines of `length` pixels each: pixel (line a,
 * position t) at base + a * lineStep + t * posStep, `depth` bytes. */
struct SeamBlock {
    const uint8_t *base = nullptr;
    int64_t lineStep = 0, posStep = 0;
    int32_t depth = 1, lines = 0, length = 0;
    int32_t cutRunLimit = 2; // positions in a row a dropped path may cut a thin line for
};

/*
 * seamMap
 *   wanted  output lines (the block's copy size), 1 and more
 *   map     receives length x wanted entries: map[t * wanted + j] is the
 *           source line (0 .. lines - 1) of output line j at position t
 * Return: true; false when a dropped path had to run along a thin dark
 *   line (darker than both its neighbours) for cutRunLimit positions or
 *   more, i.e. the block cannot take its size without losing print.
 */
bool seamMap(const SeamBlock &b, int32_t wanted, std::vector<int32_t> &map);

} // namespace lvgeo

#endif /* LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H */
