/*
 * source_view.h - one side's strip as the engine reads it: the rows kept
 * above it from earlier strips, the strip's rows, then the look-ahead rows
 * of the next strip that follow them.
 *
 * Row y of the view is the strip's row y below its height, look-ahead row
 * y - height beyond it, and kept row aboveLines + y for -aboveLines <= y <
 * 0; rows outside all three read as missing.
 */
#ifndef LUMIVEX_CROPDESKEW_SOURCE_VIEW_H
#define LUMIVEX_CROPDESKEW_SOURCE_VIEW_H

#include <cstdint>

#include "cropdeskew/detection/resize.h"

namespace lv::cdc {

struct SourceView {
    const uint8_t *strip = nullptr;
    const uint8_t *const *stripRows = nullptr; // row pointers in place of strip, when given
    const uint8_t *lookAhead = nullptr;
    const uint8_t *above = nullptr; // aboveLines rows of bytesPerLine, the last one right above row 0
    // The strip's infrared plane (one byte per pixel, rows irBytesPerLine
    // apart) and the look-ahead rows' one, when the scanner gives them.
    const uint8_t *ir = nullptr, *irLookAhead = nullptr;
    int64_t irBytesPerLine = 0;
    const uint8_t *const *lookAheadRows = nullptr; // row pointers in place of lookAhead, when given
    int64_t bytesPerLine = 0;
    int32_t width = 0, height = 0, lookAheadLines = 0, aboveLines = 0;
    int32_t channels = 1;
    int order[4] = {0, 0, 0, 0}; // byte offsets of R, G, B (and the fourth byte)
    int sequence = 0;            // the channel-order code the offsets come from

    int32_t rows() const { return height + lookAheadLines; }
    bool hasIR() const { return ir != nullptr && irBytesPerLine >= 1; }
    const uint8_t *row(int32_t y) const
    {
        if (y < 0)
            return y >= -aboveLines && above != nullptr ? above + (aboveLines + y) * bytesPerLine : nullptr;
        if (y < height)
            return stripRows != nullptr ? stripRows[y] : strip + y * bytesPerLine;
        if (y < height + lookAheadLines)
            return lookAheadRows != nullptr ? lookAheadRows[y - height] : lookAhead + (y - height) * bytesPerLine;
        return nullptr;
    }
    // Luminance (306 R + 601 G + 116 B) >> 10 of one pixel.
    int lum(const uint8_t *p) const
    {
        if (channels == 1)
            return p[0];
        return (306 * p[order[0]] + 601 * p[order[1]] + 116 * p[order[2]]) >> 10;
    }
    // Chrominance magnitude of one pixel (0 for gray), as the samples hold it.
    int chroma(const uint8_t *p) const
    {
        if (channels == 1)
            return 0;
        const int r = p[order[0]], g = p[order[1]], b = p[order[2]];
        return chromaMagnitude(chromaCb(r, g, b), chromaCr(r, g, b));
    }
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SOURCE_VIEW_H */
