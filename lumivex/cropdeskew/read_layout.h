/*
 * read_layout.h - how the crop's read-back lays out its output.
 *
 *   lv::cdc::ReadLayout       depth and channel order of the output's pixels
 *   lv::cdc::readLayout       the layout for a source and an output mode
 *
 * The read facade packs the output's rows: (width x bits + 7) / 8 bytes a
 * row, nothing between them. Whoever reads the output after the crop (the
 * dumps, the two-side merge, the small document's turn) describes it from
 * here, never from the output mode alone: a gray source stays 8-bit
 * whatever colour mode the caller asks for.
 */
#ifndef LUMIVEX_CROPDESKEW_READ_LAYOUT_H
#define LUMIVEX_CROPDESKEW_READ_LAYOUT_H

#include <cstdint>

#include "frame/scan_modes.h"
#include "lumivex/nidata.h"

namespace lv::cdc {

struct ReadLayout {
    int bits;         /* 8, 24 or 32 */
    int channelOrder; /* the engines' channel-order code */
};

/* A colour source takes a colour output mode's order, any other keeps its
 * own; 8 bits for a gray source or a one-channel order, 24 for orders 1
 * and 3, 32 for the others. */
constexpr ReadLayout readLayout(const LVINIMAGE &in, uint32_t outMode)
{
    const uint8_t asked = lowMode(outMode);
    const int order =
        in.BitsPerPixel != 8 && isColourMode(asked) ? modeChannelOrder(asked) : modeChannelOrder(lowMode(in.ScanMode));
    const int bits = in.BitsPerPixel == 8 || order == 0 ? 8 : order == 1 || order == 3 ? 24 : 32;
    return {bits, order};
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_READ_LAYOUT_H */
