/*
 * deskew_rows.h - the inner loop of the rotating cuts (primitives.h) for
 * pages whose pixels the output keeps as they are packed: gray, or
 * three-byte colour to three-byte colour. A portable, an SSE4.1 and an
 * AVX2 build give the same bytes.
 *
 * Each output pixel is the bilinear mean, in 11 fraction bits, of the four
 * page pixels around its frame position:
 *   (w00 a + w01 b + w10 c + w11 d) >> 22, w00 = (2048 - fx)(2048 - fy),
 *   w01 = fx (2048 - fy), w10 = (2048 - fx) fy, w11 = fx fy,
 * with a, b the pixel and its right neighbour, c, d the two below. A
 * position is on the page while a is at most the last column but one and
 * the last row but one, so all four lie on the page whatever the weights.
 * The SSE4.1 and AVX2 builds take the same sum in two steps, down each
 * column then across ((2048 - fx)(column a, c) + fx (column b, d)), or
 * for gray pages on AVX2 across each row then down, which is the same
 * integer.
 */
#ifndef LUMIVEX_MULTIDOC_DESKEW_ROWS_H
#define LUMIVEX_MULTIDOC_DESKEW_ROWS_H

#include <cstdint>

namespace lv::mcd {

/* One output row of the walk. */
struct SharedRow {
    const uint8_t *page = nullptr;
    int64_t width = 0, height = 0;
    int bytes = 1;                // 1 or 3
    int64_t colFx = 0, rowFx = 0; // the first position, 11 fraction bits
    int64_t kc = 0, ks = 0;       // the step to the next position
    int32_t cols = 0;
    const uint8_t *outside = nullptr; // a pixel for positions off the page; null leaves them
};

using SharedRowWalk = void (*)(const SharedRow &row, uint8_t *out);

SharedRowWalk portableSharedRows();
/* Null when the processor (or the target) has no SSE4.1, or the portable
 * kernels were asked for (primitives/processor_kernels.h). */
SharedRowWalk sse41SharedRows();
/* The same for AVX2, eight positions at a time (plain loads, no gathers). */
SharedRowWalk avx2SharedRows();
/* The fastest of them this processor runs: the one place the walk is
 * chosen. */
SharedRowWalk fastestSharedRows();

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_DESKEW_ROWS_H */
