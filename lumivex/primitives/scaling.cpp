/*
 * scaling.cpp - LVScaling (see scaling.h).
 *
 * Positions along an axis are (q, r) = divmod(j x n, m) in 64 bits, one
 * division per output column (table) and per output row. The bilinear path
 * blends the two source rows of an output row into a row of 32-bit sums
 * once, then each output pixel blends two entries of that row: the same
 * integer expression as blending per pixel, reordered, so results are
 * exact. When the width shrinks by 2 or more, each output pixel blends its
 * four samples directly instead, so unused source columns are not read.
 */
#include "primitives/scaling.h"

#include <cstring>
#include <new>
#include <vector>

#include "lumivex/lumivex.h"

#include "frame/memory.h"
#include "frame/scan_modes.h"
#include "primitives/scaling_kernel.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr uint32_t kOne = 2048; // 1.0 in the 11-bit weights

enum class Direction {
    Shrink,
    Keep,
    Enlarge
};

Direction directionOf(int64_t n, int64_t m)
{
    return m < n ? Direction::Shrink : (m == n ? Direction::Keep : Direction::Enlarge);
}

/* One sample along an axis: base index and weight of the next index. */
struct Sample {
    int64_t index;
    uint32_t fraction;
};

/* N of the enlarging rules. */
int64_t lastBlendIndex(int64_t n, int64_t m) { return (n - 1) * m / n; }

int64_t selectionIndex(int64_t j, int64_t n, int64_t m)
{
    switch (directionOf(n, m)) {
    case Direction::Shrink: return (j * n + m - 1) / m;
    case Direction::Enlarge: return j * n / m;
    case Direction::Keep: break;
    }
    return j;
}

/* Nearest index; lastRuleIndex is the highest index that follows the
 * rounding rule when enlarging (above it, the last source index). */
int64_t nearestIndex(int64_t j, int64_t n, int64_t m, int64_t lastRuleIndex)
{
    const Direction d = directionOf(n, m);
    if (d == Direction::Keep)
        return j;
    if (d == Direction::Enlarge && j > lastRuleIndex)
        return n - 1;
    const int64_t q = j * n / m;
    const int64_t r = j * n % m;
    return r >= (m + 1) / 2 ? q + 1 : q;
}

Sample bilinearSample(int64_t j, int64_t n, int64_t m)
{
    const Direction d = directionOf(n, m);
    if (d == Direction::Keep || j == 0)
        return {j, 0};
    if (d == Direction::Enlarge) {
        const int64_t big = lastBlendIndex(n, m);
        if (j >= (big > 1 ? big : 1))
            return {n - 1, 0};
    }
    const int64_t q = j * n / m;
    const int64_t r = j * n % m;
    return {q, static_cast<uint32_t>(r * kOne / m)};
}

struct Geometry {
    const uint8_t *src;
    int64_t sw, sh, sbpl;
    uint8_t *out;
    int64_t ow, oh, obpl;
    int inBytes;  // bytes per source pixel
    int outBytes; // bytes per output pixel
    int offset;   // first kept byte of a source pixel
};

void copySameSize(const Geometry &g)
{
    if (g.inBytes == g.outBytes && g.sbpl == g.obpl) {
        std::memcpy(g.out, g.src, static_cast<size_t>(g.sbpl * g.sh));
        return;
    }
    for (int64_t y = 0; y < g.sh; ++y) {
        const uint8_t *s = g.src + y * g.sbpl + g.offset;
        uint8_t *o = g.out + y * g.obpl;
        for (int64_t x = 0; x < g.sw; ++x, s += g.inBytes, o += g.outBytes)
            std::memcpy(o, s, static_cast<size_t>(g.outBytes));
    }
}

/* Methods 1 and 2: every output pixel is one source pixel. */
template <class ColumnIndex, class RowIndex>
void sampleWhole(const Geometry &g, std::vector<int32_t> &columns, ColumnIndex columnIndex, RowIndex rowIndex)
{
    for (int64_t x = 0; x < g.ow; ++x)
        columns[x] = static_cast<int32_t>(columnIndex(x) * g.inBytes + g.offset);
    for (int64_t y = 0; y < g.oh; ++y) {
        const uint8_t *s = g.src + rowIndex(y) * g.sbpl;
        uint8_t *o = g.out + y * g.obpl;
        if (g.outBytes == 1) {
            for (int64_t x = 0; x < g.ow; ++x)
                o[x] = s[columns[x]];
        } else if (g.outBytes == 3) {
            for (int64_t x = 0; x < g.ow; ++x, o += 3) {
                const uint8_t *p = s + columns[x];
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
            }
        } else {
            for (int64_t x = 0; x < g.ow; ++x, o += 4)
                std::memcpy(o, s + columns[x], 4);
        }
    }
}

/* Horizontal step of the bilinear path over a row of vertical sums v
 * (indexed by source byte, padded by one pixel of zeros). */
template <int C, int InBytes>
void blendRow(const uint32_t *v, uint8_t *o, int64_t ow, const int32_t *offsets, const uint32_t *left,
              const uint32_t *right)
{
    for (int64_t x = 0; x < ow; ++x, o += C) {
        const uint32_t *p = v + offsets[x];
        const uint32_t wl = left[x];
        const uint32_t wr = right[x];
        for (int c = 0; c < C; ++c)
            o[c] = static_cast<uint8_t>((p[c] * wl + p[c + InBytes] * wr) >> 22);
    }
}

using BlendRow = void (*)(const uint32_t *, uint8_t *, int64_t, const int32_t *, const uint32_t *, const uint32_t *);

BlendRow blendRowFor(int outBytes, int inBytes)
{
    if (outBytes == 1)
        return blendRow<1, 1>;
    if (outBytes == 3)
        return inBytes == 3 ? blendRow<3, 3> : blendRow<3, 4>;
    return blendRow<4, 4>;
}

bool bilinear(const Geometry &g)
{
    // Blending whole rows first costs a vertical step per source byte;
    // blending each output pixel from its four samples, two per output
    // byte. A sample of weight 0 is then read at the base sample (lower
    // row = upper row, right offset = left offset): it adds nothing and
    // stays inside the image.
    const bool sampled = 2 * g.ow <= g.sw;
    std::vector<int32_t> offsets, rightOffsets;
    std::vector<uint32_t> left, right, sums;
    try {
        offsets.resize(static_cast<size_t>(g.ow));
        left.resize(static_cast<size_t>(g.ow));
        right.resize(static_cast<size_t>(g.ow));
        if (sampled)
            rightOffsets.resize(static_cast<size_t>(g.ow));
        else
            sums.assign(static_cast<size_t>((g.sw + 1) * g.inBytes), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (int64_t x = 0; x < g.ow; ++x) {
        const Sample s = bilinearSample(x, g.sw, g.ow);
        offsets[x] = static_cast<int32_t>(s.index * g.inBytes + g.offset);
        left[x] = kOne - s.fraction;
        right[x] = s.fraction;
        if (sampled)
            rightOffsets[x] = offsets[x] + (s.fraction != 0 ? g.inBytes : 0);
    }
    if (sampled) {
        const lvprim::SampledBlend blend = lvprim::sampledBlendFor(g.outBytes);
        const int64_t rowBytes = g.sw * g.inBytes;
        for (int64_t y = 0; y < g.oh; ++y) {
            const Sample s = bilinearSample(y, g.sh, g.oh);
            const uint8_t *upper = g.src + s.index * g.sbpl;
            const uint8_t *lower = s.fraction != 0 ? upper + g.sbpl : upper;
            blend(upper, lower, kOne - s.fraction, s.fraction, g.out + y * g.obpl, g.ow, offsets.data(),
                  rightOffsets.data(), left.data(), right.data(), rowBytes);
        }
        return true;
    }
    const BlendRow blend = blendRowFor(g.outBytes, g.inBytes);
    const int64_t rowBytes = g.sw * g.inBytes;
    uint32_t *v = sums.data();
    for (int64_t y = 0; y < g.oh; ++y) {
        const Sample s = bilinearSample(y, g.sh, g.oh);
        const uint8_t *upper = g.src + s.index * g.sbpl;
        if (s.fraction == 0) {
            // A weight of 0 reads nothing: the lower row may not exist.
            for (int64_t k = 0; k < rowBytes; ++k)
                v[k] = upper[k] * kOne;
        } else {
            const uint8_t *lower = upper + g.sbpl;
            const uint32_t wu = kOne - s.fraction;
            const uint32_t wd = s.fraction;
            for (int64_t k = 0; k < rowBytes; ++k)
                v[k] = upper[k] * wu + lower[k] * wd;
        }
        blend(v, g.out + y * g.obpl, g.ow, offsets.data(), left.data(), right.data());
    }
    return true;
}

} // namespace

int LVScaling(const uint8_t *src, int srcWidth, int srcHeight, int srcBytesPerLine, int scanMode, uint8_t **output,
              int outWidth, int outHeight, int outBytesPerLine, int outMode, int bitsPerPixel, int method)
{
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return SS_MODEUNSUPPORTED;
    if (bitsPerPixel == 32 && outMode != 4 && scanMode != outMode)
        return SS_ILLEGALDATA;
    Geometry g{};
    g.inBytes = bitsPerPixel / 8;
    g.outBytes = g.inBytes;
    if (bitsPerPixel == 32 && outMode == 4 && lv::modePixelBytes(uint32_t(scanMode)) == 4) {
        g.outBytes = 3;
        g.offset = lv::modeFirstColourByte(uint32_t(scanMode));
    }
    // Sizes below 1 would divide by zero in the position rules, and short
    // rows would be read or written past their end.
    if (src == nullptr || output == nullptr || srcWidth < 1 || srcHeight < 1 || outWidth < 1 || outHeight < 1 ||
        static_cast<int64_t>(srcBytesPerLine) < static_cast<int64_t>(srcWidth) * g.inBytes ||
        static_cast<int64_t>(outBytesPerLine) < static_cast<int64_t>(outWidth) * g.outBytes)
        return SS_ILLEGALDATA;
    g.src = src;
    g.sw = srcWidth;
    g.sh = srcHeight;
    g.sbpl = srcBytesPerLine;
    g.ow = outWidth;
    g.oh = outHeight;
    g.obpl = outBytesPerLine;

    const bool allocated = *output == nullptr;
    if (allocated) {
        const auto bytes =
            lv::checkedBufferSize(static_cast<uint64_t>(outHeight), static_cast<uint64_t>(outBytesPerLine));
        void *block = bytes ? AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO) : nullptr;
        if (block == nullptr)
            return SS_LOWMEMORY;
        *output = static_cast<uint8_t *>(block);
    }
    g.out = *output;

    if (g.ow == g.sw && g.oh == g.sh) {
        copySameSize(g);
        return 0;
    }
    bool done = true;
    if (method == 1 || method == 2) {
        std::vector<int32_t> columns;
        try {
            columns.resize(static_cast<size_t>(g.ow));
        } catch (const std::bad_alloc &) {
            done = false;
        }
        if (done && method == 1) {
            sampleWhole(
                g, columns, [&](int64_t x) { return selectionIndex(x, g.sw, g.ow); },
                [&](int64_t y) { return selectionIndex(y, g.sh, g.oh); });
        } else if (done) {
            const int64_t columnRule = lastBlendIndex(g.sw, g.ow);
            int64_t rowRule = lastBlendIndex(g.sh, g.oh);
            // Enlarged height with a changed width: rows from max(N, 1) on
            // take the last source row.
            if (g.ow != g.sw && rowRule > 0)
                rowRule = rowRule - 1;
            sampleWhole(
                g, columns, [&](int64_t x) { return nearestIndex(x, g.sw, g.ow, columnRule); },
                [&](int64_t y) { return nearestIndex(y, g.sh, g.oh, rowRule); });
        }
    } else if (method == 3) {
        done = bilinear(g);
    }
    if (!done) {
        if (allocated) {
            FreeMemory(*output);
            *output = nullptr;
        }
        return SS_LOWMEMORY;
    }
    return 0;
}
