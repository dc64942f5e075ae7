// JPGChannelOrder.cpp: see JPGChannelOrder.h.
#include "JPGChannelOrder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "JPGHost.h"
#include "frame/scan_modes.h"

namespace {

// Describes pixel layouts by the byte positions of their colours and rewrites rows from one layout
// into another, also within the same buffer. jpgConvertRows looks both layouts up in this table,
// which is indexed by order code, and then picks a plain row copy, a forward walk, a backward walk
// or a walk through a scratch row. The choice depends on how row and pixel sizes change, because
// an in-place walk must not overwrite input it has yet to read.
constexpr std::array<JPGPixelOrder, 6> kOrders = {{
    {1, {0, 0, 0}}, // 0 gray
    {3, {0, 1, 2}}, // 1 RGB
    {4, {0, 1, 2}}, // 2 RGB, fourth byte
    {3, {2, 1, 0}}, // 3 BGR
    {3, {2, 1, 0}}, // 4 BGR (counted as three bytes here)
    {4, {1, 2, 3}}, // 5 fourth byte, RGB
}};

// The byte of a four-byte pixel that holds no colour.
int padByte(const JPGPixelOrder &o)
{
    // The four positions add up to 6, so taking away the three colours leaves the free one: 6 - (1
    // + 2 + 3) = 0 for code 5, and 3 for code 2. This holds only for four-byte layouts.
    int free = 0 + 1 + 2 + 3;
    for (int c = 0; c < 3; ++c)
        free -= o.pos[c];
    return free;
}

void movePixel(const uint8_t *s, const JPGPixelOrder &in, uint8_t *d, const JPGPixelOrder &out, int pad)
{
    // All three colours are read before the first write, since in place s and d can be the same
    // pixel, as when RGB becomes BGR.
    uint8_t c[3] = {s[in.pos[0]], s[in.pos[1]], s[in.pos[2]]};
    for (int k = 0; k < 3; ++k)
        d[out.pos[k]] = c[k];
    if (pad >= 0)
        d[pad] = 0;
}

} // namespace

JPGPixelOrder jpgPixelOrder(int64_t code)
{
    return code >= 0 && code < int64_t(kOrders.size()) ? kOrders[size_t(code)] : kOrders[1];
}

int64_t jpgOrderFromMode(int64_t mode, int64_t bits)
{
    const int order = lv::colourChannelOrder(uint32_t(mode));
    return bits == 32 && order == 1 ? 2 : order;
}

bool jpgConvertRows(const uint8_t *src, int64_t srcRow, int64_t inBits, int64_t inOrder, uint8_t *dst, int64_t outRow,
                    int64_t outBits, int64_t outOrder, int64_t width, int64_t height)
{
    const bool inPlace = src == dst;
    if (inBits == 8 || (inOrder == outOrder && inBits == outBits)) {
        if (inPlace && srcRow == outRow)
            return true;
        const size_t bytes = size_t(std::min(srcRow, outRow));
        // Shrinking rows move towards the start, so ascending order writes only over rows already
        // moved. Growing rows need the reverse: from 8 to 12 bytes, row 1 lands on bytes 12 to 19
        // and covers part of row 2's source.
        if (outRow <= srcRow) {
            for (int64_t y = 0; y < height; ++y)
                std::memmove(dst + y * outRow, src + y * srcRow, bytes);
        } else {
            for (int64_t y = height - 1; y >= 0; --y)
                std::memmove(dst + y * outRow, src + y * srcRow, bytes);
        }
        return true;
    }
    const JPGPixelOrder in = jpgPixelOrder(inOrder), out = jpgPixelOrder(outOrder);
    const int pad = out.bytes == 4 ? padByte(out) : -1;
    // A source row of 28 bytes holds 9 three-byte pixels, so a width of 10 is cut to 9. Output
    // bytes behind the last pixel are left as they were.
    const int64_t pixels = std::min({width, srcRow / in.bytes, outRow / out.bytes});
    if (pixels < 1 || height < 1)
        return true;
    const bool forwards = outRow <= srcRow && out.bytes <= in.bytes;
    const bool backwards = outRow >= srcRow && out.bytes >= in.bytes;
    if (!inPlace || forwards) {
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t *s = src + y * srcRow;
            uint8_t *d = dst + y * outRow;
            for (int64_t x = 0; x < pixels; ++x)
                movePixel(s + x * in.bytes, in, d + x * out.bytes, out, pad);
        }
        return true;
    }
    if (backwards) {
        for (int64_t y = height - 1; y >= 0; --y) {
            const uint8_t *s = src + y * srcRow;
            uint8_t *d = dst + y * outRow;
            // Pixels also go from right to left: growing from 3 to 4 bytes, pixel 1 is written to
            // bytes 4 to 7, where the source of pixel 2 began.
            for (int64_t x = pixels - 1; x >= 0; --x)
                movePixel(s + x * in.bytes, in, d + x * out.bytes, out, pad);
        }
        return true;
    }
    // The pixel grows while the row shrinks, or the other way round: each
    // row is read from a copy, and rows go in the direction that never
    // reaches a later (or earlier) unread row.
    const int64_t rowBytes = pixels * in.bytes;
    auto *scratch = static_cast<uint8_t *>(jpgHostAllocateInternal(uint64_t(rowBytes), false));
    // Nothing has been written yet, so on failure the image still has its old layout.
    if (scratch == nullptr)
        return false;
    auto convertRow = [&](int64_t y) {
        std::memcpy(scratch, src + y * srcRow, size_t(rowBytes));
        uint8_t *d = dst + y * outRow;
        for (int64_t x = 0; x < pixels; ++x)
            movePixel(scratch + x * in.bytes, in, d + x * out.bytes, out, pad);
    };
    // A converted row fits in outRow, so with shrinking rows it ends before the next source row
    // starts, and with growing rows it starts behind the previous one.
    if (outRow <= srcRow) {
        for (int64_t y = 0; y < height; ++y)
            convertRow(y);
    } else {
        for (int64_t y = height - 1; y >= 0; --y)
            convertRow(y);
    }
    jpgHostFreeInternal(scratch);
    return true;
}
