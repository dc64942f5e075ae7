/*
 * colour_page.h - the page of the colour family's benchmark and its
 * requests to the automatic dropout, shared with the test that checks
 * that the fast and the quality dropout each do their own work on it.
 *
 *   colourPage           A4 at 300 dpi: the colour page, its gray and
 *                        gray-as-RGB copies and an infrared plane
 *   colourRecord         NIDATA of the 24-bit colour page
 *   autoDropoutRecord    the same with a dropout request
 */
#ifndef BENCH_COLOUR_PAGE_H
#define BENCH_COLOUR_PAGE_H

#include <cstdint>
#include <vector>

#include "lumivex/lumivex.h"

namespace cpage {

inline constexpr int kWidth = 2480, kHeight = 3508, kResolution = 300;
inline constexpr int kBacking = 60; // columns of backing at each side in the infrared plane

struct Page {
    std::vector<uint8_t> rgb, gray, grayRgb;
    std::vector<uint8_t> infrared; // document dark, light backing bands at the sides
};

/* Paper with a light tint, coloured blocks and dark text-like strokes, on
 * a form printed in red: a rule under every line of text, column lines,
 * and field boxes in a light red tint. The ink is a shade that none of
 * the dropout's fixed red shades matches, and the tint one that colour
 * detection does not list, so the fast and the quality dropout of red
 * remove different pixels. */
Page colourPage();

NIDATA colourRecord();

/* Dropout request of the automatic exports: advDrop (0x41 fast, 0x81
 * quality) and the colour filter (1 red ... 5 automatic) for gray output,
 * or bilevel output at a fixed threshold; drop threshold 10. */
NIDATA autoDropoutRecord(uint8_t advDrop, uint8_t filter, bool bilevel);

} // namespace cpage

#endif /* BENCH_COLOUR_PAGE_H */
