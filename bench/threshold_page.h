/*
 * threshold_page.h - the page of the dynamic-threshold benchmark and its
 * request to lThreshold, shared with the test that checks that the block
 * and the region mode each do their own work on it.
 *
 *   thresholdPage    A4 at 300 dpi, 8-bit gray, rows packed
 *   thresholdRecord  the NIDATA of a bilevel mode (0 block, 10 region)
 */
#ifndef BENCH_THRESHOLD_PAGE_H
#define BENCH_THRESHOLD_PAGE_H

#include <cstdint>
#include <vector>

#include "lumivex/lumivex.h"

namespace thpage {

inline constexpr int kWidth = 2480, kHeight = 3508, kDpi = 300;

/* Paper lit unevenly (lighter in the middle) with sensor noise, and zones
 * of text-like strokes with soft edges: body text, a shaded band, a light
 * box beside faint pencil strokes, light strokes on a dark band, and a
 * lighter print. Where the two modes differ shows in every zone: how a
 * soft edge falls, a shaded ground, faint strokes, a dark band. */
std::vector<uint8_t> thresholdPage();

/* The gray page to 1 bit in `mode`, contrast step 20. */
NIDATA thresholdRecord(uint8_t mode);

} // namespace thpage

#endif /* BENCH_THRESHOLD_PAGE_H */
