// Binarisation of a tile into its cell mask.
#include "orientation/tile_mask.h"

#include <algorithm>
#include <cstring>

namespace {

bool unusable(const AOPBinarizeRequest &q)
{
    int64_t total = 0, ink = 0;
    for (int32_t i = 0; i < 256; ++i) {
        total += q.histogram[i];
        const bool inBand = q.band.lower < i && i < q.band.upper;
        if (inBand != q.invert)
            ink += q.histogram[i];
    }
    return ink <= 9 || total - ink <= 9;
}

} // namespace

int32_t AOP_BinarizeTile(const AOPBinarizeRequest &q, uint8_t *mask)
{
    if (unusable(q))
        return AOP_TILE_UNUSABLE;
    const uint8_t fill = q.invert ? 255 : 0, mark = q.invert ? 0 : 255;
    std::memset(mask, fill, AOP_MASK_CELLS);
    const AOPSource &s = q.source;
    const int32_t left = std::max(q.tile.left, 0), top = std::max(q.tile.top, 0);
    const int32_t columns = std::min((std::min(q.tile.right, s.width - 1) - left + 1) / q.scale, AOP_MASK_SIDE);
    const int32_t rows = std::min((std::min(q.tile.bottom, s.height - 1) - top + 1) / q.scale, AOP_MASK_SIDE);
    const int32_t bpp = AOP_BytesPerPixel(s.format);
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t y = top + int64_t{r} * q.scale;
        uint8_t *cells = mask + r * AOP_MASK_SIDE;
        if (s.format == AOP_FORMAT_BILEVEL) {
            const uint8_t *row = s.pixels + y * s.bytesPerLine;
            for (int32_t c = 0; c < columns; ++c) {
                const int64_t x = left + int64_t{c} * q.scale;
                if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0)
                    cells[c] = mark;
            }
            continue;
        }
        if (bpp == 0)
            continue;
        const uint8_t *row = s.pixels + y * s.width * bpp;
        for (int32_t c = 0; c < columns; ++c) {
            const uint8_t *p = row + (left + int64_t{c} * q.scale) * bpp;
            const int32_t luminance = AOP_Luminance(p, s.format);
            if (q.band.lower < luminance && luminance < q.band.upper)
                cells[c] = mark;
        }
    }
    for (int32_t i = 0; i < AOP_MASK_SIDE; ++i) {
        mask[i] = mask[(AOP_MASK_SIDE - 1) * AOP_MASK_SIDE + i] = 0;
        mask[i * AOP_MASK_SIDE] = mask[i * AOP_MASK_SIDE + AOP_MASK_SIDE - 1] = 0;
    }
    return 0;
}
