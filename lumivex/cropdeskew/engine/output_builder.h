/*
 * output_builder.h - renders the cropped, deskewed document.
 *
 * Every output pixel is the strip (or look-ahead) point its place in the
 * deskewed window turns back to, read with bilinear weights of 7 bits;
 * places outside the source take the pad colour. Columns are read through
 * a column map, which substitutes good columns for dust columns and holds
 * the right neighbour of the last column. Two worker threads render
 * the upper and the lower half of the rows; both are joined before the
 * call returns, on every path.
 */
#ifndef LUMIVEX_CROPDESKEW_OUTPUT_BUILDER_H
#define LUMIVEX_CROPDESKEW_OUTPUT_BUILDER_H

#include <cstdint>

#include "cropdeskew/detection/source_view.h"
#include "cropdeskew/engine/output_geometry.h"

namespace lv::cdc {

struct OutputTarget {
    uint8_t *pixels = nullptr;
    int64_t bytesPerLine = 0;
    int32_t channels = 1;
    int order[4] = {0, 0, 0, 0};
    uint8_t fill[3] = {255, 255, 255}; // R, G, B (gray: the first)
    // Source column read in place of each column (bad-pixel substitution),
    // src.width entries; null reads every column itself.
    const int32_t *columns = nullptr;
};

/* Renders the window of g (before its quadrant turn) into out, which holds
 * (endY - begY) rows of at least (endX - begX) pixels. */
void renderWindow(const SourceView &src, const Geometry &g, const OutputTarget &out);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_OUTPUT_BUILDER_H */
