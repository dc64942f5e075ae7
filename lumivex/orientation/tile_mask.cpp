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

// Where the tile's cells lie on the page.
struct CellRows {
    int32_t left, top, columns, rows, scale;
};

// The cells of the packed rows: the cell of each scale-th pixel takes the
// table's byte for that pixel's luminance. The format is a constant here,
// so the luminance is worked out without a choice per pixel.
template <int32_t Format>
void markRows(const AOPSource &s, const CellRows &at, const uint8_t *cellOf, uint8_t *mask)
{
    constexpr int32_t bpp = Format == AOP_FORMAT_GRAY ? 1 : Format == AOP_FORMAT_RGB ? 3 : 4;
    const int64_t step = int64_t{at.scale} * bpp;
    for (int32_t r = 0; r < at.rows; ++r) {
        const uint8_t *p = s.pixels + (at.top + int64_t{r} * at.scale) * s.width * bpp + int64_t{at.left} * bpp;
        uint8_t *cells = mask + r * AOP_MASK_SIDE;
        for (int32_t c = 0; c < at.columns; ++c, p += step)
            cells[c] = cellOf[AOP_Luminance(p, Format)];
    }
}

// Gray cells one pixel each (300 dpi, and every copy brought to it): the
// band is two compares, which the compiler widens to many cells an
// instruction, where the table took a lookup per cell. The band's open
// bounds become closed ones on the levels (1 to 0 when no level lies
// between them).
void markGrayRows(const AOPSource &s, const CellRows &at, const AOPBand &band, uint8_t mark, uint8_t fill,
                  uint8_t *mask)
{
    const int32_t low = std::max(band.lower + 1, 0), high = std::min(band.upper - 1, 255);
    const bool empty = low > high;
    const auto lo = uint8_t(empty ? 1 : low), hi = uint8_t(empty ? 0 : high);
    for (int32_t r = 0; r < at.rows; ++r) {
        const uint8_t *p = s.pixels + (at.top + int64_t{r}) * s.width + at.left;
        uint8_t *cells = mask + r * AOP_MASK_SIDE;
        for (int32_t c = 0; c < at.columns; ++c)
            cells[c] = p[c] >= lo && p[c] <= hi ? mark : fill;
    }
}

// The walk of each packed format.
struct PackedWalk {
    int32_t format;
    void (*mark)(const AOPSource &, const CellRows &, const uint8_t *, uint8_t *);
};
constexpr PackedWalk kPackedWalks[] = {{AOP_FORMAT_GRAY, markRows<AOP_FORMAT_GRAY>},
                                       {AOP_FORMAT_RGB, markRows<AOP_FORMAT_RGB>},
                                       {AOP_FORMAT_RGBX, markRows<AOP_FORMAT_RGBX>},
                                       {AOP_FORMAT_XRGB, markRows<AOP_FORMAT_XRGB>}};

void markBilevelRows(const AOPSource &s, const CellRows &at, uint8_t mark, uint8_t *mask)
{
    for (int32_t r = 0; r < at.rows; ++r) {
        const uint8_t *row = s.pixels + (at.top + int64_t{r} * at.scale) * s.bytesPerLine;
        uint8_t *cells = mask + r * AOP_MASK_SIDE;
        for (int32_t c = 0; c < at.columns; ++c) {
            const int64_t x = at.left + int64_t{c} * at.scale;
            if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0)
                cells[c] = mark;
        }
    }
}

} // namespace

int32_t AOP_BinarizeTile(const AOPBinarizeRequest &q, uint8_t *mask)
{
    if (unusable(q))
        return AOP_TILE_UNUSABLE;
    const uint8_t fill = q.invert ? 255 : 0, mark = q.invert ? 0 : 255;
    const AOPSource &s = q.source;
    CellRows at{std::max(q.tile.left, 0), std::max(q.tile.top, 0), 0, 0, q.scale};
    at.columns = std::min((std::min(q.tile.right, s.width - 1) - at.left + 1) / q.scale, AOP_MASK_SIDE);
    at.rows = std::min((std::min(q.tile.bottom, s.height - 1) - at.top + 1) / q.scale, AOP_MASK_SIDE);
    // Gray cells a pixel each are all written when the tile lies on the page.
    const bool grayCells = s.format == AOP_FORMAT_GRAY && q.scale == 1;
    if (!grayCells || at.columns < AOP_MASK_SIDE || at.rows < AOP_MASK_SIDE)
        std::memset(mask, fill, AOP_MASK_CELLS);
    uint8_t cellOf[256];
    for (int32_t i = 0; i < 256; ++i)
        cellOf[i] = q.band.lower < i && i < q.band.upper ? mark : fill;
    if (s.format == AOP_FORMAT_BILEVEL)
        markBilevelRows(s, at, mark, mask);
    else if (grayCells)
        markGrayRows(s, at, q.band, mark, fill, mask);
    else
        for (const PackedWalk &walk : kPackedWalks)
            if (walk.format == s.format)
                walk.mark(s, at, cellOf, mask);
    for (int32_t i = 0; i < AOP_MASK_SIDE; ++i) {
        mask[i] = mask[(AOP_MASK_SIDE - 1) * AOP_MASK_SIDE + i] = 0;
        mask[i * AOP_MASK_SIDE] = mask[i * AOP_MASK_SIDE + AOP_MASK_SIDE - 1] = 0;
    }
    return 0;
}
