/*
 * block_means.cpp - a page reduced by block means (see block_means.h).
 *
 * One pass: every row's bytes are added into column sums, and at the last
 * row of a row of cells the sums of each cell's columns give its mean.
 */
#include "primitives/block_means.h"

#include <algorithm>
#include <new>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

/* The pass over the page with column sums of type Sum (wide enough for
 * factor rows of 255). */
template <class Sum>
int reduce(uint64_t width, uint64_t ow, uint64_t oh, uint64_t ox, uint64_t oy, uint64_t f, const PageRows &rows,
           uint8_t *out)
{
    const uint64_t depth = rows.depth;
    std::vector<uint8_t> scratch;
    std::vector<Sum> sums;
    try {
        scratch.resize(width * depth);
        sums.resize(width * depth);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    const uint64_t cell = f * f;
    const uint64_t first = ox * depth, used = ow * f * depth;
    for (uint64_t i = 0; i < oh; ++i) {
        std::fill(sums.begin(), sums.end(), Sum{0});
        for (uint64_t y = oy + i * f; y < oy + (i + 1) * f; ++y) {
            const uint8_t *row = rows.row(y, scratch.data()) + first;
            Sum *s = sums.data();
            for (uint64_t k = 0; k < used; ++k)
                s[k] = Sum(s[k] + row[k]);
        }
        for (uint64_t j = 0; j < ow; ++j) {
            uint64_t c[3] = {0, 0, 0};
            const Sum *s = sums.data() + j * f * depth;
            for (uint64_t k = 0; k < f; ++k, s += depth)
                for (uint64_t ch = 0; ch < (depth == 1 ? 1 : 3); ++ch)
                    c[ch] += s[(depth == 1 ? 0 : rows.red) + ch];
            out[i * ow + j] = depth == 1 ? uint8_t((c[0] + cell / 2) / cell)
                                         : uint8_t((19595 * c[0] + 38470 * c[1] + 7471 * c[2] + 32768 * cell) /
                                                   (65536 * cell));
        }
    }
    return 1;
}

} // namespace

int BlockMeans(uint64_t width, uint64_t height, int32_t factor, CellGrid grid, const PageRows &rows,
               uint8_t **plane, uint64_t *outWidth, uint64_t *outHeight)
{
    const uint64_t depth = rows.depth;
    if (factor < 1 || (depth != 1 && depth != 3 && depth != 4) || (depth > 1 && rows.red + 3 > depth))
        return 0;
    const uint64_t f = uint64_t(factor), ow = width / f, oh = height / f;
    const uint64_t ox = grid == CellGrid::TopLeft ? 0 : width - ow * f;
    const uint64_t oy = grid == CellGrid::TopLeft ? 0 : height - oh * f;
    const auto bytes = lv::checkedBufferSize(oh, ow);
    if (!bytes)
        return 0;
    auto *out = static_cast<uint8_t *>(AllocateMemory(nullptr, std::max<uint32_t>(*bytes, 1), LV_ALLOC_ZERO));
    if (out == nullptr)
        return 0;
    // Sixteen-bit sums hold up to 257 rows of 255 and add twice as fast.
    const int done = f <= 257 ? reduce<uint16_t>(width, ow, oh, ox, oy, f, rows, out)
                              : reduce<uint32_t>(width, ow, oh, ox, oy, f, rows, out);
    if (!done) {
        FreeMemory(out);
        return 0;
    }
    *plane = out;
    *outWidth = ow;
    *outHeight = oh;
    return 1;
}
