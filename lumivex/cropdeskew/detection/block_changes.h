/*
 * block_changes.h - the block test of the background search
 * (cdcGetBackground) for every column of a row at once.
 *
 * Block A is n rows of a column from row y, block B the n rows after it.
 * They differ when their mean luminances, (sum + n / 2) / n, differ by more
 * than the luminance limit, or, for colour, when the means over each block
 * of ((B - Y) 144 + 32768) >> 8 or of ((R - Y) 183 + 32768) >> 8 (Y the
 * block's mean luminance, the means divided as C++ divides, towards zero)
 * differ by more than the chroma limit. Luminance is (77 R + 150 G +
 * 29 B) >> 8, or the gray value.
 *
 * The search asks this of each column, row after row, until the column's
 * first change; asking it of a whole row is a loop without branches, and
 * on AVX2 sixteen columns a step on 16-bit lanes.
 */
#ifndef LUMIVEX_CROPDESKEW_BLOCK_CHANGES_H
#define LUMIVEX_CROPDESKEW_BLOCK_CHANGES_H

#include <cstdint>

namespace lv::cdc {

/* The planes the test reads, one row per pointer: 2n rows from y on. */
struct BlockRows {
    const uint8_t *const *lum;  // luminance (gray: the gray rows)
    const uint8_t *const *red;  // colour only, else null
    const uint8_t *const *blue; // colour only, else null
};

/* changed[x] = 1 where the blocks of column x differ, else 0, for x in
 * [0, width); n is 2 or 4. */
void blockChangesRow(const BlockRows &rows, int n, int32_t width, int lumLimit, int chrLimit, uint8_t *changed);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_BLOCK_CHANGES_H */
