// Removal of isolated dots from 1-bit pages, with sliding window counts.
#include "bilevel/dot_removal.h"

#include <cstring>
#include <new>
#include <vector>

#include "frame/memory.h"
#include "frame/output_buffer.h"

namespace {

/* 1 for a black pixel of a source row, 0 for white. */
void unpackBlack(const uint8_t *row, uint32_t width, bool zeroIsBlack, uint8_t *black)
{
    const uint8_t flip = zeroIsBlack ? 0xFF : 0x00;
    for (uint32_t x = 0; x < width; ++x)
        black[x] = static_cast<uint8_t>(((row[x >> 3] ^ flip) >> (7 - (x & 7))) & 1);
}

void removeDots(const uint8_t *src, uint8_t *dst, uint32_t width, uint32_t height, uint32_t r, uint32_t dots,
                bool zeroIsBlack, std::vector<uint32_t> &columns, std::vector<uint8_t> &black)
{
    const size_t rowBytes = (size_t{width} + 7) / 8;
    auto addRow = [&](uint32_t y, int sign) {
        unpackBlack(src + y * rowBytes, width, zeroIsBlack, black.data());
        for (uint32_t x = 0; x < width; ++x)
            columns[x] += static_cast<uint32_t>(sign * black[x]);
    };
    // Column sums of the window of row 0: rows 0 .. r.
    for (uint32_t y = 0; y <= r && y < height; ++y)
        addRow(y, +1);

    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *in = src + y * rowBytes;
        uint8_t *out = dst + y * rowBytes;
        std::memset(out, 0, rowBytes);
        unpackBlack(in, width, zeroIsBlack, black.data());
        // Row sum of the clipped window of column 0: columns 0 .. r.
        uint64_t count = 0;
        for (uint32_t x = 0; x <= r && x < width; ++x)
            count += columns[x];
        for (uint32_t x = 0; x < width; ++x) {
            if (x > 0) {
                if (uint64_t{x} + r < width)
                    count += columns[x + r];
                if (x > r)
                    count -= columns[x - r - 1];
            }
            const bool white = !black[x] || count <= dots;
            if (white)
                out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
        }
        // Slide the window down: row y + r + 1 comes in, row y - r leaves.
        if (uint64_t{y} + r + 1 < height)
            addRow(y + r + 1, +1);
        if (y >= r)
            addRow(y - r, -1);
    }
}

} // namespace

int RemoveDotsBW(uint8_t *src, uint8_t **ppDst, uint32_t width, uint32_t height, uint8_t ratio, uint8_t dotsNumber,
                 char mode, bool isZeroBlack)
{
    if (mode != 'b')
        return DOTS_BADMODE;
    if (!src || !ppDst)
        return DOTS_LOWMEMORY;
    const auto total = lv::checkedBufferSize(height, (uint64_t{width} + 7) / 8);
    if (!total)
        return DOTS_LOWMEMORY;
    if (*total == 0)
        return 0;
    try {
        std::vector<uint32_t> columns(width, 0);
        std::vector<uint8_t> black(width);
        if (*ppDst == src) {
            // Counts need the source rows above the current one unchanged.
            std::vector<uint8_t> result(*total);
            removeDots(src, result.data(), width, height, ratio, dotsNumber, isZeroBlack, columns, black);
            std::memcpy(src, result.data(), *total);
            return 0;
        }
        const lv::PreparedOutput prepared =
            lv::prepareOutput(*ppDst, *total, LV_ALLOC_ZERO, lv::CallerBuffer::WrittenInto);
        auto *out = static_cast<uint8_t *>(prepared.block);
        if (!out)
            return DOTS_LOWMEMORY;
        *ppDst = out;
        removeDots(src, out, width, height, ratio, dotsNumber, isZeroBlack, columns, black);
        return 0;
    } catch (const std::bad_alloc &) {
        return DOTS_LOWMEMORY;
    }
}
