/*
 * border_fill.h - fills scanner backing left inside the output's borders.
 *
 * After a crop, torn edges, cut corners and dark borders of the document
 * still show the scanner's backing next to the output's edges. The
 * read-back's dark-border erosion runs first and takes bands along a side,
 * but it drops, on purpose, every stretch of depth shorter than an inch
 * along the side (so that text and pictures at the edge survive): a torn
 * notch or a cut corner stays. This fill runs after it, only when the
 * caller asked for the erosion, and takes what the erosion kept. Backing
 * pixels reached from an edge through backing, no deeper than the depth
 * limit, are filled with the paper's colour (the mean of the paper pixels
 * just inside the limit) plus noise of -6..6 from a generator of the
 * call's own, so the fill does not show as a flat patch.
 */
#ifndef LUMIVEX_CROPDESKEW_BORDER_FILL_H
#define LUMIVEX_CROPDESKEW_BORDER_FILL_H

#include <cstdint>

#include "cropdeskew/detection/background.h"
#include "cropdeskew/engine/output_builder.h"

namespace lv::cdc {

/* Answers the number of pixels filled; throws std::bad_alloc. */
int64_t fillBorderBacking(const OutputTarget &out, int32_t width, int32_t height, const Background &bg, int32_t depth,
                          uint32_t seed);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_BORDER_FILL_H */
