// One-channel masked 3 x 3 operations, position maps and layout
// conversions of the dark-border erosion.
#include "cropdeskew/detection/one_channel.h"
#include "cropdeskew/engine/engine_state.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "frame/logger.h"

namespace {

constexpr uint32_t kLogError = 0x80000001;

int wrongParameters()
{
    LVLOG(kLogError, "Error!! Wrong parameters.\n");
    return -2;
}

int outOfMemory(uint64_t size)
{
    LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size));
    return -9;
}

bool validLayout(int channels, unsigned seq) { return (channels == 1 || channels == 3 || channels == 4) && seq <= 5; }

// The mask of a "_C1M" operation: the caller's, or one row of ones that
// serves every row (stride 0).
struct Mask {
    const uint8_t *rows;
    int32_t stride;
    std::vector<uint8_t> ones;
    const uint8_t *row(int32_t y) const { return rows + ptrdiff_t(y) * stride; }
};

bool makeMask(Mask &m, const uint8_t *pMask, int32_t stride, int32_t width)
{
    if (pMask != nullptr && stride >= 1) {
        m.rows = pMask;
        m.stride = stride;
        return true;
    }
    try {
        m.ones.assign(size_t(width), 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m.rows = m.ones.data();
    m.stride = 0;
    return true;
}

// One horizontal pass of the masked max (dilation) or min (erosion):
// masked-out pixels are the neutral element so the vertical pass ignores
// them.
template <bool Max>
void horizontalPass(const uint8_t *src, const uint8_t *mask, uint8_t *out, int32_t width)
{
    constexpr uint8_t neutral = Max ? 0 : 255;
    for (int32_t x = 0; x < width; ++x) {
        if (mask[x] == 0) {
            out[x] = neutral;
            continue;
        }
        uint8_t v = src[x];
        if (x > 0 && mask[x - 1] != 0)
            v = Max ? std::max(v, src[x - 1]) : std::min(v, src[x - 1]);
        if (x + 1 < width && mask[x + 1] != 0)
            v = Max ? std::max(v, src[x + 1]) : std::min(v, src[x + 1]);
        out[x] = v;
    }
}

template <bool Max>
int morphology(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t width, int32_t height,
               int32_t srcStride, int32_t dstStride, int32_t maskStride, int iterations)
{
    if (pSrc == nullptr || pDst == nullptr)
        return -2;
    if (width < 1 || height < 1 || srcStride < width || dstStride < width)
        return wrongParameters();
    Mask mask;
    std::vector<uint8_t> work;
    try {
        work.resize(size_t(width) * 3);
    } catch (const std::bad_alloc &) {
        return outOfMemory(uint64_t(width) * 3);
    }
    if (!makeMask(mask, pMask, maskStride, width))
        return outOfMemory(uint64_t(width));
    if (iterations <= 0) {
        if (pSrc == pDst)
            return 1;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *s = pSrc + ptrdiff_t(y) * srcStride, *m = mask.row(y);
            uint8_t *d = pDst + ptrdiff_t(y) * dstStride;
            for (int32_t x = 0; x < width; ++x)
                if (m[x] != 0)
                    d[x] = s[x];
        }
        return 1;
    }
    for (int pass = 0; pass < iterations; ++pass) {
        const uint8_t *from = pass == 0 ? pSrc : pDst;
        const int32_t fromStride = pass == 0 ? srcStride : dstStride;
        // Rolling rows: the horizontal result of row y + 1 is taken before
        // destination row y is written, so the pass reads unchanged rows.
        uint8_t *rows[3] = {work.data(), work.data() + width, work.data() + 2 * width};
        horizontalPass<Max>(from, mask.row(0), rows[1], width);
        std::memcpy(rows[0], rows[1], size_t(width));
        for (int32_t y = 0; y < height; ++y) {
            if (y + 1 < height)
                horizontalPass<Max>(from + ptrdiff_t(y + 1) * fromStride, mask.row(y + 1), rows[2], width);
            else
                std::memcpy(rows[2], rows[1], size_t(width));
            const uint8_t *m = mask.row(y);
            uint8_t *d = pDst + ptrdiff_t(y) * dstStride;
            for (int32_t x = 0; x < width; ++x) {
                if (m[x] == 0)
                    continue;
                d[x] = Max ? std::max({rows[0][x], rows[1][x], rows[2][x]})
                           : std::min({rows[0][x], rows[1][x], rows[2][x]});
            }
            std::rotate(rows, rows + 1, rows + 3);
        }
    }
    return 1;
}

} // namespace

int comGetPosition(int32_t *pnPos, int nDstRes, int nSrcRes, int32_t nDstCount, int32_t nSrcCount, int32_t nMargin,
                   int nShift)
{
    if (pnPos == nullptr || nDstCount < 1 || nSrcCount < 1 || nMargin < 0)
        return wrongParameters();
    const int s = nShift & 31;
    if (nDstRes == nSrcRes && nDstRes != 0 && nDstCount == nSrcCount) {
        for (int32_t i = 0; i < nDstCount; ++i)
            pnPos[i] = i;
    } else {
        const int64_t one = int64_t{1} << s;
        const int64_t f =
            nDstRes != 0 && nSrcRes != 0 ? int64_t(nSrcRes) * one / nDstRes : int64_t(nSrcCount) * one / nDstCount;
        int64_t acc = one / 2;
        for (int32_t i = 0; i < nDstCount; ++i, acc += f)
            pnPos[i] = int32_t(std::min<int64_t>(acc >> s, nSrcCount - 1));
    }
    for (int32_t i = 1; i <= nMargin; ++i) {
        pnPos[-i] = pnPos[0];
        pnPos[nDstCount - 1 + i] = pnPos[nDstCount - 1];
    }
    return 1;
}

int comGetRGBChannelSequence(int nChannels, unsigned nChannelSeq, int *pnOrder)
{
    return cdcGetRGBChannelSequence(nChannels, nChannelSeq, pnOrder);
}

int comConvertGraytoRGB(const uint8_t *pSrc, uint8_t *pDst, int nBitsPerChannel, int nChannels, unsigned nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nSrcStride, int32_t nDstStride)
{
    if (pSrc == nullptr || pDst == nullptr || nBitsPerChannel != 8 || !validLayout(nChannels, nChannelSeq) ||
        nWidth < 1 || nHeight < 1 || nSrcStride < nWidth || nDstStride < nWidth * nChannels)
        return wrongParameters();
    int order[4] = {0, 0, 0, 0};
    cdcGetRGBChannelSequence(nChannels, nChannelSeq, order);
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *s = pSrc + ptrdiff_t(y) * nSrcStride;
        uint8_t *d = pDst + ptrdiff_t(y) * nDstStride;
        if (nChannels == 1) {
            if (s != d)
                std::memmove(d, s, size_t(nWidth));
            continue;
        }
        // Backward so that a row converted in place reads its gray bytes
        // before they are overwritten.
        for (int32_t x = nWidth - 1; x >= 0; --x) {
            const uint8_t v = s[x];
            uint8_t *p = d + ptrdiff_t(x) * nChannels;
            p[order[0]] = p[order[1]] = p[order[2]] = v;
        }
    }
    return 1;
}

int comConvertRGBtoGray(const uint8_t *pSrc, uint8_t *pDst, int nBitsPerChannel, int nChannels, unsigned nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nSrcStride, int32_t nDstStride)
{
    if (pSrc == nullptr || pDst == nullptr || nBitsPerChannel != 8 || !validLayout(nChannels, nChannelSeq) ||
        nWidth < 1 || nHeight < 1 || nSrcStride < nWidth * nChannels || nDstStride < nWidth)
        return wrongParameters();
    int order[4] = {0, 0, 0, 0};
    cdcGetRGBChannelSequence(nChannels, nChannelSeq, order);
    std::array<uint32_t, 256> r{}, g{}, b{};
    for (uint32_t k = 0; k < 256; ++k) {
        r[k] = 76 * k;
        g[k] = 150 * k;
        b[k] = 29 * k + 128;
    }
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *s = pSrc + ptrdiff_t(y) * nSrcStride;
        uint8_t *d = pDst + ptrdiff_t(y) * nDstStride;
        if (nChannels == 1) {
            if (s != d)
                std::memmove(d, s, size_t(nWidth));
            continue;
        }
        for (int32_t x = 0; x < nWidth; ++x, s += nChannels)
            d[x] = uint8_t(std::min<uint32_t>((r[s[order[0]]] + g[s[order[1]]] + b[s[order[2]]]) >> 8, 255));
    }
    return 1;
}

int comScaleRGB(const uint8_t *pSrc, uint8_t *pDst, int nBitsPerChannel, int nSrcChannels, unsigned nSrcChannelSeq,
                int32_t nSrcWidth, int32_t nSrcHeight, int32_t nSrcStride, int nSrcXRes, int nSrcYRes, int nDstChannels,
                unsigned nDstChannelSeq, int32_t nDstWidth, int32_t nDstHeight, int32_t nDstStride, int nDstXRes,
                int nDstYRes)
{
    if (pSrc == nullptr || pDst == nullptr || nBitsPerChannel != 8 || !validLayout(nSrcChannels, nSrcChannelSeq) ||
        (nDstChannels != 1 && nDstChannels != 3) || nDstChannelSeq > 1 || nSrcWidth < 1 || nSrcHeight < 1 ||
        nDstWidth < 1 || nDstHeight < 1 || nSrcStride < int64_t(nSrcWidth) * nSrcChannels ||
        nDstStride < int64_t(nDstWidth) * nDstChannels)
        return wrongParameters();
    int so[4] = {0, 0, 0, 0}, dof[4] = {0, 0, 0, 0};
    cdcGetRGBChannelSequence(nSrcChannels, nSrcChannelSeq, so);
    cdcGetRGBChannelSequence(nDstChannels, nDstChannelSeq, dof);
    constexpr int32_t kSpare = 16;
    std::vector<int32_t> maps;
    const uint64_t count = uint64_t(nDstWidth) + uint64_t(nDstHeight) + 4 * kSpare;
    try {
        maps.resize(count);
    } catch (const std::bad_alloc &) {
        return outOfMemory(count * sizeof(int32_t));
    }
    int32_t *cols = maps.data() + kSpare;
    int32_t *rows = cols + nDstWidth + 2 * kSpare;
    int r = comGetPosition(cols, nDstXRes, nSrcXRes, nDstWidth, nSrcWidth, kSpare, 12);
    if (r == 1)
        r = comGetPosition(rows, nDstYRes, nSrcYRes, nDstHeight, nSrcHeight, kSpare, 12);
    if (r != 1)
        return r;
    for (int32_t y = 0; y < nDstHeight; ++y) {
        const uint8_t *s = pSrc + ptrdiff_t(rows[y]) * nSrcStride;
        uint8_t *d = pDst + ptrdiff_t(y) * nDstStride;
        for (int32_t x = 0; x < nDstWidth; ++x, d += nDstChannels) {
            const uint8_t *p = s + ptrdiff_t(cols[x]) * nSrcChannels;
            if (nSrcChannels == 1) {
                d[0] = p[0];
                if (nDstChannels == 3)
                    d[1] = d[2] = p[0];
            } else if (nDstChannels == 1) {
                d[0] = uint8_t(std::min((76 * p[so[0]] + 150 * p[so[1]] + 29 * p[so[2]] + 128) >> 8, 255));
            } else {
                d[dof[0]] = p[so[0]];
                d[dof[1]] = p[so[1]];
                d[dof[2]] = p[so[2]];
            }
        }
    }
    return 1;
}

int comGaussianFilter3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                             int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride)
{
    if (pSrc == nullptr || pDst == nullptr)
        return -2;
    if (nWidth < 1 || nHeight < 1 || nSrcStride < nWidth || nDstStride < nWidth)
        return wrongParameters();
    Mask mask;
    std::vector<uint8_t> work;
    const size_t padded = size_t(nWidth) + 2;
    try {
        work.resize(padded * 3);
    } catch (const std::bad_alloc &) {
        return outOfMemory(padded * 3);
    }
    if (!makeMask(mask, pMask, nMaskStride, nWidth))
        return outOfMemory(uint64_t(nWidth));
    // Copies of rows y - 1, y, y + 1 with one replicated pixel at each end.
    auto load = [&](uint8_t *to, int32_t y) {
        const uint8_t *s = pSrc + ptrdiff_t(y) * nSrcStride;
        std::memcpy(to + 1, s, size_t(nWidth));
        to[0] = s[0];
        to[nWidth + 1] = s[nWidth - 1];
    };
    uint8_t *rows[3] = {work.data(), work.data() + padded, work.data() + 2 * padded};
    load(rows[1], 0);
    std::memcpy(rows[0], rows[1], padded);
    for (int32_t y = 0; y < nHeight; ++y) {
        if (y + 1 < nHeight)
            load(rows[2], y + 1);
        else
            std::memcpy(rows[2], rows[1], padded);
        const uint8_t *m = mask.row(y);
        uint8_t *d = pDst + ptrdiff_t(y) * nDstStride;
        const uint8_t *a = rows[0], *c = rows[1], *b = rows[2];
        for (int32_t x = 0; x < nWidth; ++x) {
            if (m[x] == 0) {
                d[x] = c[x + 1];
                continue;
            }
            const int sum = a[x] + 2 * a[x + 1] + a[x + 2] + 2 * c[x] + 4 * c[x + 1] + 2 * c[x + 2] + b[x] +
                            2 * b[x + 1] + b[x + 2];
            d[x] = uint8_t((sum + 8) >> 4);
        }
        std::rotate(rows, rows + 1, rows + 3);
    }
    return 1;
}

int comDilate3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                     int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations)
{
    return morphology<true>(pSrc, pDst, pMask, nWidth, nHeight, nSrcStride, nDstStride, nMaskStride, nIterations);
}

int comErode3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                    int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations)
{
    return morphology<false>(pSrc, pDst, pMask, nWidth, nHeight, nSrcStride, nDstStride, nMaskStride, nIterations);
}

int comClose3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                    int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations)
{
    const int r =
        comDilate3x3_C1M(pSrc, pDst, pMask, nWidth, nHeight, nSrcStride, nDstStride, nMaskStride, nIterations);
    if (r < 1)
        return r;
    return comErode3x3_C1M(pDst, pDst, pMask, nWidth, nHeight, nDstStride, nDstStride, nMaskStride, nIterations);
}

int comOpen3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                   int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations)
{
    const int r = comErode3x3_C1M(pSrc, pDst, pMask, nWidth, nHeight, nSrcStride, nDstStride, nMaskStride, nIterations);
    if (r < 1)
        return r;
    return comDilate3x3_C1M(pDst, pDst, pMask, nWidth, nHeight, nDstStride, nDstStride, nMaskStride, nIterations);
}

int cdcEdgeDetection_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                         int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nThreshold, uint8_t byBit)
{
    if (pSrc == nullptr || pDst == nullptr || pSrc == pDst || nWidth < 1 || nHeight < 1 || nSrcStride < nWidth ||
        nDstStride < nWidth)
        return wrongParameters();
    Mask mask;
    if (!makeMask(mask, pMask, nMaskStride, nWidth))
        return outOfMemory(uint64_t(nWidth));
    const int limit = 3 * nThreshold;
    for (int32_t y = 1; y + 1 < nHeight; ++y) {
        const uint8_t *a = pSrc + ptrdiff_t(y - 1) * nSrcStride, *c = a + nSrcStride, *b = c + nSrcStride;
        const uint8_t *m = mask.row(y);
        uint8_t *d = pDst + ptrdiff_t(y) * nDstStride;
        for (int32_t x = 1; x + 1 < nWidth; ++x) {
            if (m[x] == 0)
                continue;
            const int h = (a[x + 1] + c[x + 1] + b[x + 1]) - (a[x - 1] + c[x - 1] + b[x - 1]);
            const int v = (a[x - 1] + a[x] + a[x + 1]) - (b[x - 1] + b[x] + b[x + 1]);
            if (std::abs(h) > limit || std::abs(v) > limit)
                d[x] |= byBit;
        }
    }
    return 1;
}

int comSub_M(const uint8_t *pSrc1, const uint8_t *pSrc2, const uint8_t *pMask, uint8_t *pDst, int nChannels,
             int32_t nWidth, int32_t nHeight, int32_t nSrc1Stride, int32_t nSrc2Stride, int32_t nMaskStride,
             int32_t nDstStride)
{
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr)
        return -2;
    const int bytes = nChannels < 1 ? 1 : nChannels;
    if (nWidth < 1 || nHeight < 1 || nSrc1Stride < nWidth * bytes || nSrc2Stride < nWidth * bytes ||
        nDstStride < nWidth * bytes)
        return wrongParameters();
    Mask mask;
    if (!makeMask(mask, pMask, nMaskStride, nWidth))
        return outOfMemory(uint64_t(nWidth));
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *a = pSrc1 + ptrdiff_t(y) * nSrc1Stride, *b = pSrc2 + ptrdiff_t(y) * nSrc2Stride;
        const uint8_t *m = mask.row(y);
        uint8_t *d = pDst + ptrdiff_t(y) * nDstStride;
        for (int32_t x = 0; x < nWidth; ++x) {
            if (m[x] == 0)
                continue;
            for (int k = 0; k < bytes; ++k) {
                const int i = x * bytes + k;
                d[i] = uint8_t(a[i] > b[i] ? a[i] - b[i] : 0);
            }
        }
    }
    return 1;
}
