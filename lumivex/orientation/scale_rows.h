/*
 * scale_rows.h - the two row steps of a page's 300-dpi copy.
 *
 *   AOPWidenDoubled   a row of a 150-dpi page brought to twice its columns
 *   AOPBlendRows      two widened rows blended into a row of the copy
 *
 * Each runs sixteen columns an instruction where the processor has AVX2,
 * else eight; both builds give the same values (processor_kernels.h).
 */
#ifndef LUMIVEX_ORIENTATION_SCALE_ROWS_H
#define LUMIVEX_ORIENTATION_SCALE_ROWS_H

#include <cstdint>

/* row[2m + p] = source[m + first[p]] * (256 - weight[p])
 *             + source[m + first[p] + 1] * weight[p]
 * for m below pairs and p 0 and 1: a level in 1/256, each column between
 * its two neighbours at a fixed weight (weights 0-256). Reads
 * source[first[p] .. first[p] + pairs] only. */
void AOPWidenDoubled(const uint8_t *source, const int32_t first[2], const int32_t weight[2], int32_t pairs,
                     uint16_t *row);

/* out[i] = (upper[i] * (256 - weight) + lower[i] * weight + 32768) >> 16,
 * weight 0-256, for i below n. */
void AOPBlendRows(const uint16_t *upper, const uint16_t *lower, uint16_t weight, int32_t n, uint8_t *out);

#endif /* LUMIVEX_ORIENTATION_SCALE_ROWS_H */
