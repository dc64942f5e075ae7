/*
 * row_starts.h - where the outlines of a tile mask row may start.
 *
 *   AOP_RowStarts   the row's ink cells with background above or below
 *
 * A tile's extraction asks it of every row, and most cells start nothing:
 * the row is read thirty-two cells at a time where the processor has AVX2,
 * else eight; both builds give the same bits (processor_kernels.h).
 */
#ifndef LUMIVEX_ORIENTATION_ROW_STARTS_H
#define LUMIVEX_ORIENTATION_ROW_STARTS_H

#include <cstdint>

#include "orientation/tile_mask.h"

inline constexpr int32_t AOP_ROW_START_WORDS = (AOP_MASK_SIDE + 63) / 64;

/* Bit x % 64 of bits[x / 64] set for each cell x of row y (1 to
 * AOP_MASK_SIDE - 2) of the mask, x from 1 to AOP_MASK_SIDE - 2, that is
 * ink (not 0) with background (0) above or below; every other bit clear.
 * Reads rows y - 1 to y + 1 only. */
void AOP_RowStarts(const uint8_t *mask, int32_t y, uint64_t bits[AOP_ROW_START_WORDS]);

#endif /* LUMIVEX_ORIENTATION_ROW_STARTS_H */
