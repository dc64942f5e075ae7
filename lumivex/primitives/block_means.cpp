/*
 * block_means.cpp - a page reduced by block means (see block_means.h).
 */
#include "primitives/block_means.h"

#include <algorithm>
#include <new>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"

int BlockMeans(uint64_t width, uint64_t height, int32_t factor, CellGrid grid, const GrayRowReader &grayRow,
               uint8_t **plane, uint64_t *outWidth, uint64_t *outHeight)
{
    if (factor < 1)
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
    std::vector<uint8_t> row;
    std::vector<uint64_t> sums;
    try {
        row.resize(width);
        sums.resize(ow);
    } catch (const std::bad_alloc &) {
        FreeMemory(out);
        return 0;
    }
    const uint64_t cell = f * f;
    for (uint64_t i = 0; i < oh; ++i) {
        std::fill(sums.begin(), sums.end(), 0);
        for (uint64_t y = oy + i * f; y < oy + (i + 1) * f; ++y) {
            grayRow(y, row.data());
            const uint8_t *r = row.data() + ox;
            for (uint64_t j = 0; j < ow; ++j) {
                uint32_t s = 0;
                for (uint64_t k = 0; k < f; ++k)
                    s += r[j * f + k];
                sums[j] += s;
            }
        }
        for (uint64_t j = 0; j < ow; ++j)
            out[i * ow + j] = uint8_t((sums[j] + cell / 2) / cell);
    }
    *plane = out;
    *outWidth = ow;
    *outHeight = oh;
    return 1;
}
