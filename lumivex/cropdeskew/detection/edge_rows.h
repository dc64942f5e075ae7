/*
 * edge_rows.h - the per-row loops of the document edge detector
 * (cdcGetDocEdges), written without branches so the compiler lays them
 * over vector lanes, and built twice: for the baseline processor and for
 * AVX2, chosen once by what the processor has.
 *
 *   gradedRow   the vertical gradient codes of a row's columns, with the
 *               horizontal rule where the vertical one finds nothing
 *   backingRow  the marks of pixels far from the backing level whose
 *               neighbours are mostly far too
 *
 * Rows P, R and M are the one above, the row itself and the one below; the
 * codes are ORed into e. Columns from - 2 to to + 1 must be readable.
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_ROWS_H
#define LUMIVEX_CROPDESKEW_EDGE_ROWS_H

#include <cstdint>

namespace lv::cdc {

/* A gradient passes nothing up to floor; above strong it is strong (0x40),
 * else it is weak (0x80) when it or its wide twin is above weak. */
struct GradeLimits {
    int floor, weak, strong;
};

struct EdgeRowKernels {
    /* Columns [from, to): g = sum over x - 1..x + 1 of P - M, g2 the same
     * over x - 2, x, x + 2, graded by v; with horizontal, a column whose
     * vertical code is 0 takes the code of the sums of P + R + M at x + 1
     * minus x - 1 and x + 2 minus x - 2, graded by h. */
    void (*gradedRow)(const uint8_t *P, const uint8_t *R, const uint8_t *M, uint8_t *e, int32_t from, int32_t to,
                      GradeLimits v, GradeLimits h, bool horizontal);
    /* Columns [from, to): 0x20 where |backing - R[x]| > limit and at least
     * four of the eight neighbours are so too. */
    void (*backingRow)(const uint8_t *P, const uint8_t *R, const uint8_t *M, uint8_t *e, int32_t from, int32_t to,
                       int backing, int limit);
};

const EdgeRowKernels &portableEdgeRows();
/* The AVX2 build, or null where the processor has no AVX2 or the portable
 * kernels were asked for (primitives/processor_kernels.h). */
const EdgeRowKernels *avx2EdgeRows();
/* The build the detector uses. */
const EdgeRowKernels &edgeRows();

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_EDGE_ROWS_H */
