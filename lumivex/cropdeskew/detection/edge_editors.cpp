// Edits of edge maps and masks: border runs, 3 x 3 erosion and dilation,
// and clearing beyond slanted lines.
#include "cropdeskew/detection/edge_editors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cropdeskew/detection/arg_checks.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"
#include "primitives/rect_morphology.h"

using lv::cdc::kCdcLowMemory;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;
constexpr double kDegToRad = 0.01745329;

using lv::cdc::rnd;
using lv::cdc::validImage;
using lv::cdc::wrongParameters;

void copyRows(const uint8_t *src, uint8_t *dst, int32_t w, int32_t h, int32_t sstride, int32_t dstride)
{
    if (src == dst)
        return;
    for (int32_t y = 0; y < h; ++y)
        std::memmove(dst + int64_t(y) * dstride, src + int64_t(y) * sstride, size_t(w));
}

// One simultaneous 3 x 3 pass over the mask bit, in place: rows above,
// at and below the current one are kept as they were before the pass,
// with one replicated column on each side.
template <typename Rule>
int maskPasses(const uint8_t *pSrc, uint8_t *pDst, int32_t w, int32_t h, int32_t sstride, int32_t dstride, uint8_t mask,
               int iterations, Rule rule)
{
    if (!validImage(pSrc, w, h, sstride) || !validImage(pDst, w, h, dstride))
        return wrongParameters();
    copyRows(pSrc, pDst, w, h, sstride, dstride);
    std::vector<uint8_t> rows;
    try {
        rows.assign(3 * (size_t(w) + 2), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! Memory allocation failed.\n");
        return kCdcLowMemory;
    }
    uint8_t *above = rows.data(), *here = above + w + 2, *below = here + w + 2;
    auto load = [&](uint8_t *buf, int32_t y) {
        const uint8_t *r = pDst + int64_t(y) * dstride;
        std::memcpy(buf + 1, r, size_t(w));
        buf[0] = r[0];
        buf[w + 1] = r[w - 1];
    };
    for (int it = 0; it < iterations; ++it) {
        load(here, 0);
        std::memcpy(above, here, size_t(w) + 2); // the first row repeated above
        for (int32_t y = 0; y < h; ++y) {
            if (y + 1 < h)
                load(below, y + 1);
            else
                std::memcpy(below, here, size_t(w) + 2); // the last row repeated below
            uint8_t *d = pDst + int64_t(y) * dstride;
            for (int32_t x = 0; x < w; ++x) {
                int have = 0;
                for (int dx = 0; dx < 3; ++dx)
                    have += ((above[x + dx] & mask) != 0) + ((below[x + dx] & mask) != 0);
                have += ((here[x] & mask) != 0) + ((here[x + 2] & mask) != 0);
                d[x] = rule(here[x + 1], have, mask);
            }
            std::swap(above, here);
            std::swap(here, below);
        }
    }
    return 1;
}

} // namespace

int cdcRemoveImageBorder(const uint8_t *pSrc, uint8_t *pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                         int32_t nDstStride, uint8_t byMask, uint8_t byValue)
{
    if (!validImage(pSrc, nWidth, nHeight, nSrcStride) || !validImage(pDst, nWidth, nHeight, nDstStride))
        return wrongParameters();
    copyRows(pSrc, pDst, nWidth, nHeight, nSrcStride, nDstStride);
    auto has = [&](int32_t x, int32_t y) { return (pSrc[int64_t(y) * nSrcStride + x] & byMask) != 0; };
    auto put = [&](int32_t x, int32_t y) { pDst[int64_t(y) * nDstStride + x] = byValue; };
    for (int32_t x = 0; x < nWidth; ++x) {
        for (int32_t y = 0; y < nHeight && has(x, y); ++y)
            put(x, y);
        for (int32_t y = nHeight - 1; y >= 0 && has(x, y); --y)
            put(x, y);
    }
    for (int32_t y = 0; y < nHeight; ++y) {
        for (int32_t x = 0; x < nWidth && has(x, y); ++x)
            put(x, y);
        for (int32_t x = nWidth - 1; x >= 0 && has(x, y); --x)
            put(x, y);
    }
    return 1;
}

int cdcErodeMask(const uint8_t *pSrc, uint8_t *pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                 int32_t nDstStride, uint8_t byMask, int nIterations)
{
    // A set pixel loses the bit when any of its eight neighbours lacks it.
    // ErodeRectBit does exactly that: its window clipped to the image gives
    // what repeating the edge rows and columns gives. It wants rows without
    // gaps, so the passes run on one working copy.
    if (!validImage(pSrc, nWidth, nHeight, nSrcStride) || !validImage(pDst, nWidth, nHeight, nDstStride))
        return wrongParameters();
    std::vector<uint8_t> work;
    try {
        work.resize(size_t(nWidth) * size_t(nHeight));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! Memory allocation failed.\n");
        return kCdcLowMemory;
    }
    copyRows(pSrc, work.data(), nWidth, nHeight, nSrcStride, nWidth);
    for (int it = 0; it < nIterations; ++it)
        if (ErodeRectBit(work.data(), nWidth, nHeight, 1, 1, byMask, nullptr) != 0) {
            LVLOG(kLogError, "Error!! Memory allocation failed.\n");
            return kCdcLowMemory;
        }
    copyRows(work.data(), pDst, nWidth, nHeight, nWidth, nDstStride);
    return 1;
}

int cdcDilateMask(const uint8_t *pSrc, uint8_t *pDst, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                  int32_t nDstStride, uint8_t byMask, int nIterations)
{
    // A clear pixel takes the bits when any of its eight neighbours has one
    // of them. Not DilateRectBit: that one also completes a pixel carrying
    // only some of the mask's bits, which this dilation leaves alone.
    return maskPasses(pSrc, pDst, nWidth, nHeight, nSrcStride, nDstStride, byMask, nIterations,
                      [](uint8_t v, int have, uint8_t m) { return (v & m) == 0 && have > 0 ? uint8_t(v | m) : v; });
}

void cdcRemoveEdgeSide(uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride, int32_t nPosX, int32_t nPosY,
                       double dAngle)
{
    if (pEdge == nullptr || nWidth < 1 || nHeight < 1 || nStride < nWidth)
        return;
    const double t = std::tan(dAngle * kDegToRad);
    const int64_t x0 = int64_t(nPosX + nPosY * std::tan(-dAngle * kDegToRad) + 0.5);
    const int64_t s = rnd(4096 * t);
    for (int32_t y = 0; y < nHeight; ++y) {
        const int64_t c = x0 + ((2048 + int64_t(y) * s) >> 12);
        uint8_t *row = pEdge + int64_t(y) * nStride;
        if (dAngle > 0) {
            if (c > 0)
                std::memset(row, 0, size_t(std::min<int64_t>(c, nWidth)));
        } else if (c < nWidth) {
            const int64_t from = std::max<int64_t>(c, 0);
            std::memset(row + from, 0, size_t(nWidth - from));
        }
    }
}

void cdcRemoveLastEdgeBottom(uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride, int32_t nResolution,
                             int32_t nBottomLeft, double dAngle, double dSlope, int32_t nBottom)
{
    if (pEdge == nullptr || nWidth < 1 || nHeight < 1 || nStride < nWidth)
        return;
    const int32_t e = int32_t(nResolution * dSlope);
    const int64_t limit = std::min<int64_t>(nHeight, int64_t(nBottom) + e);
    const int64_t b = int64_t(nBottomLeft) + e;
    auto clearColumnAbove = [&](int32_t x, int64_t rowEnd) {
        rowEnd = std::clamp<int64_t>(std::min(rowEnd, limit), 0, nHeight);
        for (int64_t y = 0; y < rowEnd; ++y)
            pEdge[y * nStride + x] = 0;
    };
    if (std::fabs(dAngle) < 1) {
        const int64_t rows = std::clamp<int64_t>(std::min(limit, b), 0, nHeight);
        for (int64_t y = 0; y < rows; ++y)
            std::memset(pEdge + y * nStride, 0, size_t(nWidth));
        return;
    }
    // Everything above the line through (0, b) with the document's slope;
    // rows above its highest point are cleared in every column with it.
    const int64_t s = rnd(std::tan(-dAngle * kDegToRad) * 4096);
    if (std::fabs(dAngle) < 25) {
        for (int32_t x = 0; x < nWidth; ++x)
            clearColumnAbove(x, b + ((s * x + 2048) >> 12));
        return;
    }
    // A steep bottom: the previous document's side also bounds what is
    // cleared, the perpendicular through the point m where the bottom line
    // reaches the last row H'. In each row the clear runs from the line
    // toward that side, (distance to m) / cos^2 columns at most.
    const double t = std::tan(-dAngle * kDegToRad);
    const int64_t m = int64_t(double(limit - b) / t);
    const int64_t o = int64_t(4096 / (std::cos(dAngle * kDegToRad) * std::cos(dAngle * kDegToRad)) + 0.5);
    auto lineRow = [&](int64_t x) { return b + ((s * x + 2048) >> 12); };
    const int64_t rows = std::clamp<int64_t>(limit, 0, nHeight);
    for (int64_t y = 0; y < rows; ++y) {
        uint8_t *row = pEdge + y * nStride;
        if (dAngle > 0) {
            // The line rises to the right: above it lies left of its column.
            if (y < lineRow(nWidth - 1)) {
                std::memset(row, 0, size_t(nWidth));
                continue;
            }
            int64_t i = 0; // first column whose line row is at or above y
            while (i < nWidth && lineRow(i) > y)
                ++i;
            const int64_t w = std::min(i, std::max<int64_t>(0, ((i - m) * o + 2048) >> 12));
            if (w > 0)
                std::memset(row + (i - w), 0, size_t(w));
        } else {
            // The line falls to the right: above it lies right of its column.
            if (y < lineRow(0)) {
                std::memset(row, 0, size_t(nWidth));
                continue;
            }
            int64_t i = 0; // first column whose line row is below y
            while (i < nWidth && lineRow(i) <= y)
                ++i;
            if (i >= nWidth)
                continue;
            const int64_t w = std::min(nWidth - i, std::max<int64_t>(0, ((m - i) * o + 2048) >> 12));
            if (w > 0)
                std::memset(row + i, 0, size_t(w));
        }
    }
}

void cdcSeekAndRemoveEdgeBottom(const lv::MutableImageView &edge, const BottomBandSearch &search)
{
    uint8_t *pEdge = edge.pixels;
    const int32_t nWidth = int32_t(edge.width), nHeight = int32_t(edge.height), nStride = int32_t(edge.stride);
    const int32_t nPivotX = search.nPivotX, nStartRow = search.nStartRow, nSearchRange = search.nSearchRange;
    const double dAngle = search.dAngle;
    const int32_t nBlockWidth = search.nBlockWidth, nBandHeight = search.nBandHeight;
    const int32_t nMaxBlockCount = search.nMaxBlockCount, nMinBlockEdges = search.nMinBlockEdges;
    if (pEdge == nullptr || nWidth < 1 || nHeight < 1 || nStride < nWidth || nBlockWidth < 1 || nBandHeight < 1 ||
        nBandHeight >= nSearchRange)
        return;
    LVLOG(kLogStep, "In\n");
    const int64_t s = int64_t(std::tan(-dAngle * kDegToRad) * 4096 + 0.5);
    // Row offset of the slanted line at column x, relative to the pivot.
    auto slant = [&](int64_t x) { return (s * (x - nPivotX) + 2048) >> 12; };
    int64_t start = nStartRow;
    const int32_t blocks = (nWidth - nBlockWidth + 1) / nBlockWidth;
    std::vector<int32_t> count;
    try {
        count.assign(size_t(std::max(blocks, 0)), 0);
    } catch (const std::bad_alloc &) {
        count.clear(); // no counters: clear from the given start row
    }
    if (blocks > 0 && !count.empty()) {
        for (int64_t g = int64_t(nHeight) - 1 - nBandHeight; g >= std::max<int64_t>(0, nHeight - nSearchRange); --g) {
            std::fill(count.begin(), count.end(), 0);
            for (int32_t i = 0; i < nBandHeight; ++i) {
                for (int32_t j = 0; j < blocks; ++j) {
                    // Each block is examined on the line's row at its first column.
                    const int64_t row = g + i + slant(int64_t(j) * nBlockWidth);
                    if (row < 0 || row >= nHeight)
                        continue;
                    const uint8_t *p = pEdge + row * nStride + int64_t(j) * nBlockWidth;
                    int32_t edges = 0;
                    for (int32_t k = 0; k < nBlockWidth; ++k)
                        edges += p[k] >= 16 ? 1 : 0;
                    if (edges > nMinBlockEdges)
                        ++count[size_t(j)];
                }
            }
            const int32_t most = *std::max_element(count.begin(), count.end());
            if (most <= nMaxBlockCount) {
                start = std::max<int64_t>(0, g - 8 - most);
                break;
            }
        }
    }
    for (int32_t x = 0; x < nWidth; ++x) {
        const int64_t from = std::clamp<int64_t>(start + slant(x), 0, nHeight);
        for (int64_t y = from; y < nHeight; ++y)
            pEdge[y * nStride + x] = 0;
    }
    LVLOG(kLogStep, "Out\n");
}

int cdcGetRGBChEdges(const lv::ImageView &src, uint8_t *pMask, int32_t nMaskStride, const ChannelEdgeRule &rule)
{
    const uint8_t *pSrc = src.pixels;
    const int nBytesPerPixel = src.bitsPerPixel / 8;
    const int32_t nWidth = int32_t(src.width), nHeight = int32_t(src.height), nSrcStride = int32_t(src.stride);
    const int nMode = rule.nMode, nThreshold = rule.nThreshold;
    const uint8_t byBit = rule.byBit, byLow = rule.byLow, byHigh = rule.byHigh;
    if (nBytesPerPixel != 3 && nBytesPerPixel != 4) {
        LVLOG(kLogError, "Warnign!! Only support RGB/RGBA images.\n");
        return 1;
    }
    if (pSrc == nullptr || pMask == nullptr || nWidth < 1 || nHeight < 1 ||
        int64_t(nSrcStride) < int64_t(nWidth) * nBytesPerPixel || nMaskStride < nWidth || byHigh < byLow || nMode < 0 ||
        nMode > 3)
        return wrongParameters();
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *p = pSrc + int64_t(y) * nSrcStride;
        uint8_t *m = pMask + int64_t(y) * nMaskStride;
        for (int32_t x = 0; x < nWidth; ++x, p += nBytesPerPixel) {
            bool on;
            if (nMode == 0) {
                on = std::abs(p[0] - p[1]) + std::abs(p[1] - p[2]) + std::abs(p[2] - p[0]) >= nThreshold ||
                     std::min({p[0], p[1], p[2]}) < byLow || std::max({p[0], p[1], p[2]}) >= byHigh;
            } else {
                const int k = nMode - 1;
                const int dom = p[k], o1 = p[(k + 1) % 3], o2 = p[(k + 2) % 3];
                on = dom >= o1 && dom >= o2 && 2 * dom - o1 - o2 >= nThreshold;
            }
            if (on)
                m[x] |= byBit;
        }
    }
    return 1;
}
