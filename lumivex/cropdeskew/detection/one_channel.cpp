// One-channel masked 3 x 3 operations, position maps and layout
// conversions of the dark-border erosion.
#include "cropdeskew/detection/one_channel.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogLibrary = 3;
constexpr uint32_t kLogStep = 4;
constexpr uint32_t kLogDumps = 10;

// Logs and yields the code in one expression, so a failed check can end in a single return; plain
// null images are mostly answered with the bare code and no log line.
int wrongParameters()
{
    LVLOG(kLogError, "Error!! Wrong parameters.\n");
    return kCdcBadValue;
}

int outOfMemory(uint64_t size)
{
    // Sizes past the allocator's 32 bits are shown as its limit.
    LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(std::min<uint64_t>(size, UINT32_MAX)));
    return kCdcLowMemory;
}

// Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
bool validLayout(int channels, unsigned seq)
{
    return (channels == 1 || channels == 3 || channels == 4) && seq <= 5 && !(channels == 3 && seq == 5);
}

// The mask of a "_C1M" operation: the caller's, or one row of ones that
// serves every row (stride 0).
struct Mask {
    const uint8_t *rows;
    // Either at least 1 for a caller's mask or exactly 0 for the shared row of ones, so row(y)
    // gives the same row for every y in the second case.
    int32_t stride;
    // Backs `rows` when no mask is given, so the Mask must outlive every use of row(); a copied
    // Mask would still point into the original's vector.
    std::vector<uint8_t> ones;
    const uint8_t *row(int32_t y) const { return rows + ptrdiff_t(y) * stride; }
};

// Settles the mask once, so the loops can test m[x] without a separate unmasked path. A null mask
// or a stride below 1 both mean "all pixels", and a non-null pointer with stride 0 is therefore
// ignored. The only failure is running out of memory.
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
    // 0 can never raise a maximum and 255 can never lower a minimum. For dilation of 10 50 20 with
    // the middle pixel masked out, the row becomes 10 0 20; with a full mask it becomes 50 50 50.
    constexpr uint8_t neutral = Max ? 0 : 255;
    for (int32_t x = 0; x < width; ++x) {
        if (mask[x] == 0) {
            out[x] = neutral;
            continue;
        }
        uint8_t v = src[x];
        // Neighbours count only when they exist and are masked in, so image borders and mask
        // borders behave alike. `out` must not overlap `src`, because the left neighbour is read
        // after its own output has been written.
        if (x > 0 && mask[x - 1] != 0)
            v = Max ? std::max(v, src[x - 1]) : std::min(v, src[x - 1]);
        if (x + 1 < width && mask[x + 1] != 0)
            v = Max ? std::max(v, src[x + 1]) : std::min(v, src[x + 1]);
        out[x] = v;
    }
}

// Shared body of dilation and erosion. The 3 x 3 window is split into a horizontal pass per row
// and a vertical max or min over three such rows, and each further iteration works in place on
// pDst. With a full mask, n iterations equal one window of 2n + 1 pixels a side. Masked-out pixels
// of pDst are never written, so they keep whatever the caller left there.
template <bool Max>
int morphology(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t width, int32_t height,
               int32_t srcStride, int32_t dstStride, int32_t maskStride, int iterations)
{
    if (pSrc == nullptr || pDst == nullptr)
        return kCdcBadValue;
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
    // No iterations still means "produce the result", so the masked-in pixels are copied over. In
    // place there is nothing to move.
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
        // Only the first pass reads the caller's source; later ones read the previous result, so
        // the stride has to switch together with the pointer.
        const uint8_t *from = pass == 0 ? pSrc : pDst;
        const int32_t fromStride = pass == 0 ? srcStride : dstStride;
        // Rolling rows: the horizontal result of row y + 1 is taken before
        // destination row y is written, so the pass reads unchanged rows.
        uint8_t *rows[3] = {work.data(), work.data() + width, work.data() + 2 * width};
        horizontalPass<Max>(from, mask.row(0), rows[1], width);
        // The row above the image is a copy of row 0, which changes neither a max nor a min, so
        // the window is in effect cut off at the top. The last row is handled the same way below.
        std::memcpy(rows[0], rows[1], size_t(width));
        for (int32_t y = 0; y < height; ++y) {
            if (y + 1 < height)
                horizontalPass<Max>(from + ptrdiff_t(y + 1) * fromStride, mask.row(y + 1), rows[2], width);
            else
                std::memcpy(rows[2], rows[1], size_t(width));
            const uint8_t *m = mask.row(y);
            uint8_t *d = pDst + ptrdiff_t(y) * dstStride;
            for (int32_t x = 0; x < width; ++x) {
                // The test also keeps the neutral value out of the result: where the mask is set,
                // rows[1][x] holds a real pixel, so the max or min is never taken over neutral
                // entries alone.
                if (m[x] == 0)
                    continue;
                d[x] = Max ? std::max({rows[0][x], rows[1][x], rows[2][x]})
                           : std::min({rows[0][x], rows[1][x], rows[2][x]});
            }
            // Moves the current and next rows up one place without copying pixels; the oldest
            // buffer becomes rows[2] and is overwritten at the start of the next turn.
            std::rotate(rows, rows + 1, rows + 3);
        }
    }
    return 1;
}

} // namespace

// Fills a nearest-neighbour map from destination index to source index by stepping a fixed-point
// accumulator with nShift fraction bits. pnPos must point nMargin entries inside its buffer, with
// nMargin more entries after the last position, because the margins are written on both sides. The
// step comes from the two resolutions when both are non-zero, otherwise from the two counts.
int comGetPosition(int32_t *pnPos, int nDstRes, int nSrcRes, int32_t nDstCount, int32_t nSrcCount, int32_t nMargin,
                   int nShift)
{
    if (pnPos == nullptr || nDstCount < 1 || nSrcCount < 1 || nMargin < 0)
        return wrongParameters();
    const int s = nShift & 31;
    // Equal resolutions alone are not enough for the identity map. With 5 destination and 3 source
    // pixels the general path steps by exactly one and clamps, giving 0 1 2 2 2.
    if (nDstRes == nSrcRes && nDstRes != 0 && nDstCount == nSrcCount) {
        for (int32_t i = 0; i < nDstCount; ++i)
            pnPos[i] = i;
    } else {
        const int64_t one = int64_t{1} << s;
        const int64_t f =
            nDstRes != 0 && nSrcRes != 0 ? int64_t(nSrcRes) * one / nDstRes : int64_t(nSrcCount) * one / nDstCount;
        // Starting at half a unit rounds to the nearest source index instead of down. Enlarging 4
        // pixels to 8 with a shift of 12 gives a step of 2048 and the positions 0 1 1 2 2 3 3,
        // then 16384 >> 12 = 4, which the clamp below holds to 3.
        int64_t acc = one / 2;
        for (int32_t i = 0; i < nDstCount; ++i, acc += f)
            pnPos[i] = int32_t(std::min<int64_t>(acc >> s, nSrcCount - 1));
    }
    // Repeats the end positions outward, so a reader that looks up to nMargin entries beyond
    // either end still gets a valid source index.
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

// Spreads each gray sample over the three colour bytes that the sequence code names; in a
// four-channel pixel the byte it does not name keeps its old value. Converting in place needs
// equal strides, since a wider destination row would overwrite gray rows not yet read.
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
            // With one channel the layouts are the same, so an in-place call has nothing to do;
            // memmove also allows rows that partly overlap.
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

// Weights the three colour bytes with 76, 150 and 29 and drops eight bits. Going forward suits
// in-place use with equal strides: gray byte x is written only after pixel x has been read, and it
// never lies beyond that pixel's first byte.
int comConvertRGBtoGray(const uint8_t *pSrc, uint8_t *pDst, int nBitsPerChannel, int nChannels, unsigned nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nSrcStride, int32_t nDstStride)
{
    if (pSrc == nullptr || pDst == nullptr || nBitsPerChannel != 8 || !validLayout(nChannels, nChannelSeq) ||
        nWidth < 1 || nHeight < 1 || nSrcStride < nWidth * nChannels || nDstStride < nWidth)
        return wrongParameters();
    int order[4] = {0, 0, 0, 0};
    cdcGetRGBChannelSequence(nChannels, nChannelSeq, order);
    // One table per colour replaces the multiplications, and the rounding term 128 sits in the
    // blue table so it is added once per pixel. For (10, 20, 30) the sum is 760 + 3000 + 870 + 128
    // = 4758, and 4758 >> 8 = 18.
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

// Resamples by picking one source pixel per destination pixel, with no averaging, and changes
// channel count and order on the way. The row and column choices are computed once as position
// maps, so the pixel loop only looks them up. The source may have any valid layout, the
// destination one or three channels with sequence 0 or 1.
int comScaleRGB(const lv::ImageView &src, const lv::MutableImageView &dst, int nBitsPerChannel)
{
    const uint8_t *pSrc = src.pixels;
    uint8_t *pDst = dst.pixels;
    // A bit depth of zero or less gives zero channels, which the check below refuses, and avoids a
    // division by zero here.
    const int nSrcChannels = nBitsPerChannel > 0 ? src.bitsPerPixel / nBitsPerChannel : 0;
    const int nDstChannels = nBitsPerChannel > 0 ? dst.bitsPerPixel / nBitsPerChannel : 0;
    const unsigned nSrcChannelSeq = unsigned(src.channelOrder), nDstChannelSeq = unsigned(dst.channelOrder);
    const int32_t nSrcWidth = int32_t(src.width), nSrcHeight = int32_t(src.height), nSrcStride = int32_t(src.stride);
    const int32_t nDstWidth = int32_t(dst.width), nDstHeight = int32_t(dst.height), nDstStride = int32_t(dst.stride);
    const int nSrcXRes = src.xResolution, nSrcYRes = src.yResolution;
    const int nDstXRes = dst.xResolution, nDstYRes = dst.yResolution;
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
    // One block holds both maps, each with 16 spare entries on both sides, hence 4 * 16 extra. The
    // columns start at entry 16 and the rows at 16 + width + 32, which leaves each map its own
    // margins for comGetPosition to fill.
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
                // Uses the same weights and rounding as comConvertRGBtoGray, so scaling to gray
                // and converting to gray agree for the same pixel; a change to one belongs in the
                // other as well.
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

// Smooths with the weights 1 2 1, 2 4 2, 1 2 1, with edge pixels repeated outside the image. The
// mask only chooses which pixels are smoothed: a masked-out pixel is copied unchanged, yet it
// still contributes to its neighbours, unlike in the dilation and erosion above. Source and
// destination may be the same image with the same stride, because the sums are taken from row
// copies.
int comGaussianFilter3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                             int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride)
{
    if (pSrc == nullptr || pDst == nullptr)
        return kCdcBadValue;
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
        // The next row is copied before destination row y is written, which is what allows
        // filtering in place.
        if (y + 1 < nHeight)
            load(rows[2], y + 1);
        else
            std::memcpy(rows[2], rows[1], padded);
        const uint8_t *m = mask.row(y);
        uint8_t *d = pDst + ptrdiff_t(y) * nDstStride;
        const uint8_t *a = rows[0], *c = rows[1], *b = rows[2];
        for (int32_t x = 0; x < nWidth; ++x) {
            if (m[x] == 0) {
                // The copies are shifted by the replicated left pixel, so image column x is found
                // at index x + 1.
                d[x] = c[x + 1];
                continue;
            }
            const int sum = a[x] + 2 * a[x + 1] + a[x + 2] + 2 * c[x] + 4 * c[x + 1] + 2 * c[x + 2] + b[x] +
                            2 * b[x + 1] + b[x + 2];
            // The weights add up to 16, so adding 8 before the shift rounds to nearest. A uniform
            // 255 gives 4080 + 8 = 4088, and 4088 >> 4 = 255, so the cast cannot overflow.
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

// Dilates into pDst, then erodes pDst in place by the same count, so the second call must use the
// destination stride for both images. With a full mask, dark gaps up to 2 * nIterations pixels
// wide between bright areas are filled while larger shapes keep their size.
int comClose3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                    int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations)
{
    const int r =
        comDilate3x3_C1M(pSrc, pDst, pMask, nWidth, nHeight, nSrcStride, nDstStride, nMaskStride, nIterations);
    if (r < 1)
        return r;
    return comErode3x3_C1M(pDst, pDst, pMask, nWidth, nHeight, nDstStride, nDstStride, nMaskStride, nIterations);
}

// The reverse order of comClose3x3_C1M: eroding first removes bright details up to 2 * nIterations
// pixels wide, and the dilation restores what survived.
int comOpen3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                   int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations)
{
    const int r = comErode3x3_C1M(pSrc, pDst, pMask, nWidth, nHeight, nSrcStride, nDstStride, nMaskStride, nIterations);
    if (r < 1)
        return r;
    return comDilate3x3_C1M(pDst, pDst, pMask, nWidth, nHeight, nDstStride, nDstStride, nMaskStride, nIterations);
}

// ORs byBit into pDst wherever the sums of opposite sides of the 3 x 3 window differ enough. The
// other bits stay, so several detections can share one image, but the caller must have set its
// starting content. Working in place is refused because the marks would change pixels that later
// windows still read.
int cdcEdgeDetection_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                         int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nThreshold, uint8_t byBit)
{
    if (pSrc == nullptr || pDst == nullptr || pSrc == pDst || nWidth < 1 || nHeight < 1 || nSrcStride < nWidth ||
        nDstStride < nWidth)
        return wrongParameters();
    Mask mask;
    if (!makeMask(mask, pMask, nMaskStride, nWidth))
        return outOfMemory(uint64_t(nWidth));
    // Each side is a sum of three pixels, so the threshold is tripled instead of dividing. With
    // nThreshold 10 the limit is 30: sides of 100 and 110 differ by exactly 30 and are not marked,
    // 100 and 111 differ by 33 and are.
    const int limit = 3 * nThreshold;
    // Only pixels with a full window are tested, so the outermost rows and columns stay untouched
    // and an image under 3 pixels in either direction returns 1 unchanged.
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

// Subtracts pSrc2 from pSrc1 per byte and stops at 0. The mask has one entry per pixel, which
// governs all of that pixel's channels, and a channel count below 1 is taken as 1. Each byte is
// read before it is written, so pDst may be either source if the strides match.
int comSub_M(const uint8_t *pSrc1, const uint8_t *pSrc2, const uint8_t *pMask, uint8_t *pDst, int nChannels,
             int32_t nWidth, int32_t nHeight, int32_t nSrc1Stride, int32_t nSrc2Stride, int32_t nMaskStride,
             int32_t nDstStride)
{
    if (pSrc1 == nullptr || pSrc2 == nullptr || pDst == nullptr)
        return kCdcBadValue;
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

namespace {

// round() of a length in pixels, held to what 64 bits carry (a NaN counts
// as 0), so that any float a caller passes gives a defined limit.
int64_t roundedPixels(double v)
{
    // A NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(v))
        return 0;
    // Leaves headroom for the callers' sums: a margin is doubled and added to a box width, and
    // 8.0e18 still fits a signed 64-bit value.
    constexpr double kLimit = 4.0e18;
    return int64_t(std::clamp(v, -kLimit, kLimit) + 0.5);
}

// Makes or grows a block of the library's own allocator to `count`
// elements; on failure the message is logged and the old block is kept.
template <typename T>
bool growInternal(T *&block, uint64_t count, bool zero)
{
    const uint64_t bytes = count * sizeof(T);
    // The allocator takes a 32-bit size, so a larger request has to fail here; the cast would
    // otherwise cut it down to a block that is too small.
    void *grown =
        bytes <= UINT32_MAX ? AllocateMemoryInternal(block, uint32_t(bytes), zero ? LV_ALLOC_ZERO : 0) : nullptr;
    if (grown == nullptr) {
        outOfMemory(bytes);
        return false;
    }
    block = static_cast<T *>(grown);
    return true;
}

// Grows a block that keeps its element count in 32 bits to `grown`.
template <typename T>
bool growCapacity(T *&block, int32_t &capacity, uint64_t grown)
{
    if (grown > INT32_MAX) {
        outOfMemory(grown * sizeof(T));
        return false;
    }
    if (!growInternal(block, grown, false))
        return false;
    // Updated only after the block has grown, so pointer and capacity still match when growth
    // fails.
    capacity = int32_t(grown);
    return true;
}

struct Point {
    int32_t x, y;
};

// Touching contrast pixels and their box (inclusive corners). Pixels of
// one region are recorded in scan order until regions merge.
struct Region {
    // Owned by the region table, not by the Region: copying a Region copies just the pointer, and
    // the table sees to it that one live entry holds each block.
    Point *pixels;
    int32_t count, capacity;
    int32_t x0, y0, x1, y1;
    int64_t width() const { return int64_t(x1) - x0 + 1; }
    int64_t height() const { return int64_t(y1) - y0 + 1; }
};

// The region table, with the indices of the regions that can still take
// a pixel of the row being scanned (their box reaches the row above).
// Everything is given back when the table goes out of scope.
class Regions {
public:
    Regions() = default;
    // A copy would share the blocks, and both destructors would free them.
    Regions(const Regions &) = delete;
    Regions &operator=(const Regions &) = delete;
    ~Regions()
    {
        for (int32_t i = 0; i < count_; ++i)
            FreeMemoryInternal(table_[i].pixels);
        FreeMemoryInternal(table_);
        FreeMemoryInternal(active_);
    }

    int32_t count() const { return count_; }
    Region &operator[](int32_t i) { return table_[i]; }

    // The region a contrast pixel joins: the most recent one whose widened
    // box holds it and that has a recorded pixel next to it.
    bool add(int32_t x, int32_t y)
    {
        for (int32_t k = activeCount_ - 1; k >= 0; --k) {
            Region &r = table_[active_[k]];
            if (x < r.x0 - 1 || x > r.x1 + 1 || y < r.y0 - 1 || y > r.y1 + 1 || !touches(r, x, y))
                continue;
            if (!append(r, Point{x, y}))
                return false;
            r.x0 = std::min(r.x0, x);
            r.x1 = std::max(r.x1, x);
            // Scan order means y never decreases, so no comparison is needed, and y0 stays at the
            // row that opened the region.
            r.y1 = y;
            return true;
        }
        if (count_ == capacity_) {
            const uint64_t grown = uint64_t(capacity_) + (capacity_ == 0 ? 512 : 256);
            int32_t activeCapacity = 0; // the index list grows with the table
            // Both arrays share capacity_. The index list grows first, so if the table then fails,
            // the list is merely larger than needed and capacity_ still holds for both.
            if (!growCapacity(active_, activeCapacity, grown) || !growCapacity(table_, capacity_, grown))
                return false;
        }
        table_[count_] = Region{nullptr, 0, 0, x, y, x, y};
        // The entry is counted only after its first pixel is stored. If that fails, it owns no
        // block and count_ has not moved, so the destructor has nothing to miss.
        if (!append(table_[count_], Point{x, y}))
            return false;
        active_[activeCount_++] = count_++;
        return true;
    }

    // Drops the regions that ended above the row before `y`.
    void startRow(int32_t y)
    {
        int32_t kept = 0;
        for (int32_t k = 0; k < activeCount_; ++k)
            if (table_[active_[k]].y1 >= y - 1)
                active_[kept++] = active_[k];
        activeCount_ = kept;
    }

    // Keeps the regions `keep` accepts, in order.
    template <typename Keep>
    void filter(Keep keep)
    {
        // Compacts the table in place. Kept records move down with their pixel pointers and
        // rejected ones free theirs; stale copies beyond the new count_ are never read or freed.
        int32_t kept = 0;
        for (int32_t i = 0; i < count_; ++i) {
            if (keep(table_[i]))
                table_[kept++] = table_[i];
            else
                FreeMemoryInternal(table_[i].pixels);
        }
        count_ = kept;
        // The indices point at old table positions after compaction, so the list is emptied. From
        // here on no pixel can join an existing region, so filtering belongs after the scan.
        activeCount_ = 0;
    }

    // Moves the pixels of region i into region j (j < i) and removes i.
    bool merge(int32_t i, int32_t j)
    {
        Region &from = table_[i], &to = table_[j];
        const uint64_t need = uint64_t(to.count) + uint64_t(from.count);
        // Rounds the new capacity up to a multiple of 256: 200 + 100 pixels give (300 + 255) / 256
        // * 256 = 512. If growth fails, both regions are still intact.
        if (need > uint64_t(to.capacity) && !growCapacity(to.pixels, to.capacity, (need + 255) / 256 * 256))
            return false;
        std::copy(from.pixels, from.pixels + from.count, to.pixels + to.count);
        to.count += from.count;
        to.x0 = std::min(to.x0, from.x0);
        to.y0 = std::min(to.y0, from.y0);
        to.x1 = std::max(to.x1, from.x1);
        to.y1 = std::max(to.y1, from.y1);
        FreeMemoryInternal(from.pixels);
        // Closes the gap by moving later records down one place. Indices below i, including j,
        // stay valid, but `from` now names a different entry and must not be used again.
        std::copy(table_ + i + 1, table_ + count_, table_ + i);
        --count_;
        return true;
    }

private:
    // Scan order puts the pixels of the row above and of this row last.
    static bool touches(const Region &r, int32_t x, int32_t y)
    {
        // Walks back from the newest pixel and stops at the first one two rows up, so at most the
        // current and previous rows are searched. This relies on scan order, which merge() breaks.
        for (int32_t k = r.count - 1; k >= 0 && r.pixels[k].y >= y - 1; --k)
            if (std::abs(r.pixels[k].x - x) <= 1)
                return true;
        return false;
    }

    static bool append(Region &r, Point p)
    {
        if (r.count == r.capacity && !growCapacity(r.pixels, r.capacity, uint64_t(r.capacity) + 256))
            return false;
        r.pixels[r.count++] = p;
        return true;
    }

    Region *table_ = nullptr;
    int32_t *active_ = nullptr;
    int32_t count_ = 0, capacity_ = 0, activeCount_ = 0;
};

// Boxes within d of each other in both directions, and a pixel of one
// within d of a pixel of the other in both coordinates.
bool near(const Region &a, const Region &b, int64_t d)
{
    // Cheap rejection by boxes before the pairwise loop, whose cost is the product of both pixel
    // counts. The 64-bit arithmetic keeps the differences from overflowing.
    if (int64_t(a.x0) - b.x1 > d || int64_t(b.x0) - a.x1 > d || int64_t(a.y0) - b.y1 > d || int64_t(b.y0) - a.y1 > d)
        return false;
    for (int32_t i = 0; i < a.count; ++i)
        for (int32_t k = 0; k < b.count; ++k)
            if (std::abs(int64_t(a.pixels[i].x) - b.pixels[k].x) <= d &&
                std::abs(int64_t(a.pixels[i].y) - b.pixels[k].y) <= d)
                return true;
    return false;
}

// A working image of the library's allocator, given back on every way out.
struct InternalImage {
    uint8_t *p = nullptr;
    InternalImage() = default;
    InternalImage(const InternalImage &) = delete;
    InternalImage &operator=(const InternalImage &) = delete;
    ~InternalImage() { FreeMemoryInternal(p); }
};

// The regions of the contrast image, filtered and merged; 1 or -9.
int findRegions(Regions &regions, const uint8_t *edge, int32_t width, int32_t height, int32_t stride, double R,
                const RoiSearch &search)
{
    const float fMergeDist = search.fMergeDist, fMinSize = search.fMinSize, fMaxSize = search.fMaxSize;
    const float fMaxArea = search.fMaxArea;
    const int nMinDensity = search.nMinDensity;
    for (int32_t y = 0; y < height; ++y) {
        // The steps run in a fixed order: collect touching pixels, drop oversized or sparse
        // regions, merge close ones, then apply the final limits. The minimum size waits until
        // after merging so that small fragments can first join into something large enough.
        regions.startRow(y);
        const uint8_t *row = edge + ptrdiff_t(y) * stride;
        for (int32_t x = 0; x < width; ++x)
            if (row[x] != 0 && !regions.add(x, y))
                return kCdcLowMemory;
    }
    // The size limits are lengths multiplied by the resolution. The upper one is exclusive:
    // fMaxSize 2 at resolution 300 gives 600 pixels, so 599 passes and 600 does not.
    const int64_t maxSize = roundedPixels(double(fMaxSize) * R);
    regions.filter([&](const Region &r) {
        const int64_t area = r.width() * r.height();
        // Density is the share of the box filled by contrast pixels, in 1/1024. A 20 x 10 box with
        // 50 pixels gives 50 * 1024 / 200 = 256, a quarter. It is not tested again after merging,
        // when boxes may enclose much empty space.
        const int64_t density = area > 0 ? int64_t(r.count) * 1024 / area : 0;
        return r.width() < maxSize && r.height() < maxSize && density >= nMinDensity;
    });
    const int64_t d = roundedPixels(double(fMergeDist) * R);
    // Going down lets one sweep find whole chains. Region i already holds everything merged into
    // it from above, and if it joins j, the larger j is compared with the regions below it when
    // its own turn comes. Removing i shifts only entries already dealt with.
    for (int32_t i = regions.count() - 1; i > 0; --i)
        for (int32_t j = i - 1; j >= 0; --j)
            if (near(regions[i], regions[j], d)) {
                if (!regions.merge(i, j))
                    return kCdcLowMemory;
                break;
            }
    const int64_t minSize = roundedPixels(double(fMinSize) * R);
    // An area scales with the resolution in both directions, hence R twice.
    const int64_t maxArea = roundedPixels(double(fMaxArea) * R * R);
    regions.filter([&](const Region &r) {
        return r.width() >= minSize && r.height() >= minSize && r.width() < maxSize && r.height() < maxSize &&
               r.width() * r.height() < maxArea;
    });
    return 1;
}

} // namespace

// Subtracts a closed and eroded copy from the source, groups the pixels that remain into regions,
// and reports their boxes with a margin. It can also copy the source pixels inside the boxes to
// dst. Both outputs are optional. A null *ppROI is given an array from the library's allocator,
// which the caller returns through LVCOMFreeMemory; a non-null one must hold nMaxROI records.
int comGetROIFromEdge_C1M(int32_t *pnROICount, COMROI **ppROI, const lv::ImageView &src,
                          const lv::MutableImageView &dst, const RoiSearch &search)
{
    LVLOG(kLogStep, "In\n");
    const uint8_t *pSrc = src.pixels;
    uint8_t *pDst = dst.pixels;
    const int32_t nWidth = int32_t(src.width), nHeight = int32_t(src.height), nSrcStride = int32_t(src.stride);
    const int32_t nDstStride = int32_t(dst.stride);
    const int nResolution = src.xResolution, nMaxROI = search.nMaxROI;
    // Rows shorter than the width would overlap, and an array the caller
    // passes in needs its capacity.
    if (pSrc == nullptr || nWidth < 1 || nHeight < 1 || nSrcStride < nWidth || nResolution < 50 ||
        (pDst != nullptr && nDstStride > 0 && nDstStride < nWidth) ||
        (ppROI != nullptr && *ppROI != nullptr && nMaxROI < 1)) {
        LVLOG(kLogStep, "MSGOut: %d\n", -2);
        return kCdcBadValue;
    }
    // Cleared before any work, so a later failure or an image without regions leaves a count of 0.
    // A refused argument returns earlier and leaves the count as it was.
    if (pnROICount != nullptr)
        *pnROICount = 0;
    const double R = double(nResolution);

    InternalImage work;
    const uint64_t workSize = uint64_t(nSrcStride) * uint64_t(nHeight);
    if (!growInternal(work.p, workSize, true)) {
        LVLOG(kLogStep, "MSGOut: %d\n", -9);
        return kCdcLowMemory;
    }
    // Closing fills narrow dark gaps and the two extra erosions pull bright areas back by two
    // pixels, so the difference is non-zero mainly along bright edges. For a step from a wide area
    // of 40 up to 200, the two bright pixels next to it give 200 - 40 = 160, and flat areas give
    // 0.
    int result = comClose3x3_C1M(pSrc, work.p, nullptr, nWidth, nHeight, nSrcStride, nSrcStride, 0, 4);
    if (result >= 1)
        result = comErode3x3_C1M(work.p, work.p, nullptr, nWidth, nHeight, nSrcStride, nSrcStride, 0, 2);
    if (result >= 1)
        result = comSub_M(pSrc, work.p, nullptr, work.p, 1, nWidth, nHeight, nSrcStride, nSrcStride, 0, nSrcStride);
    if (result < 1) {
        LVLOG(kLogStep, "MSGOut: %d\n", result);
        return result;
    }
    MDBG_IMG(kLogDumps, work.p, nWidth, nHeight, nSrcStride, 2, nResolution, nResolution, "LVCOM_000/OI_pEdge.tif");

    Regions regions;
    if (findRegions(regions, work.p, nWidth, nHeight, nSrcStride, R, search) < 1) {
        LVLOG(kLogStep, "MSGOut: %d\n", -9);
        return kCdcLowMemory;
    }

    // Copies the bare boxes, without the margin that the reported records get, to the same
    // coordinates in dst. Pixels outside the boxes are not written, so the caller decides the
    // background.
    if (pDst != nullptr && nDstStride > 0)
        for (int32_t i = 0; i < regions.count(); ++i) {
            const Region &r = regions[i];
            for (int32_t y = r.y0; y <= r.y1; ++y)
                std::memcpy(pDst + ptrdiff_t(y) * nDstStride + r.x0, pSrc + ptrdiff_t(y) * nSrcStride + r.x0,
                            size_t(r.width()));
        }

    if (ppROI != nullptr && pnROICount != nullptr && regions.count() > 0) {
        // A limit of zero or less means no limit, which the argument check allows only when the
        // array is allocated here. Otherwise the first n regions in table order are reported, not
        // the largest.
        const int32_t n = nMaxROI > 0 ? std::min(regions.count(), nMaxROI) : regions.count();
        // The count is set only once the records exist: a count with no
        // array behind it would send the caller reading through NULL.
        if (*ppROI == nullptr && !growInternal(*ppROI, uint64_t(n), true)) {
            LVLOG(kLogStep, "MSGOut: %d\n", -9);
            return kCdcLowMemory;
        }
        const int64_t m = roundedPixels(R * double(search.fMargin));
        for (int32_t i = 0; i < n; ++i) {
            const Region &r = regions[i];
            // Cuts a widened box to the image. A box from 5 to 24 with margin 10 in a width of 100
            // starts at -5 with length 40; the 5 pixels outside come off the length, leaving start
            // 0 and length 35.
            auto clip = [](int64_t start, int64_t length, int64_t limit, int32_t &outStart, int32_t &outLength) {
                if (start < 0) {
                    length += start;
                    start = 0;
                }
                start = std::min(start, limit);
                length = std::clamp<int64_t>(length, 0, limit - start);
                outStart = int32_t(start);
                outLength = int32_t(length);
            };
            COMROI &out = (*ppROI)[i];
            clip(int64_t(r.x0) - m, r.width() + 2 * m, nWidth, out.x, out.width);
            clip(int64_t(r.y0) - m, r.height() + 2 * m, nHeight, out.y, out.height);
        }
        *pnROICount = n;
    }
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}

// Gives back an array that comGetROIFromEdge_C1M allocated. Memory from any other allocator must
// not be passed in; a null pointer is only logged.
void LVCOMFreeMemory(void *p)
{
    LVLOG(kLogLibrary, "In: ptr=%p\n", p);
    if (p != nullptr)
        FreeMemoryInternal(p);
    LVLOG(kLogLibrary, "MSGOut\n");
}
