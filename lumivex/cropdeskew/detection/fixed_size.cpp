// Fixed-size documents: sizes of the patterns, the edge search at 100 dpi
// and the run measurement the dark-border erosion uses.
#include "cropdeskew/detection/fixed_size.h"
#include "cropdeskew/detection/edge_detectors.h"
#include "cropdeskew/detection/resize.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <new>
#include <vector>

#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;
constexpr uint32_t kLogDump = 5;

using lv::cdc::rnd;

// The first position among `count` (walking from `from` by `dir`) whose
// projection reaches the threshold, or -1.
int32_t firstReaching(const std::vector<int32_t> &counts, int32_t from, int32_t dir, int32_t count, int32_t threshold)
{
    // Positions outside the projection are skipped, so a border wider than the projection is
    // harmless and merely finds nothing further.
    for (int32_t i = 0, p = from; i < count; ++i, p += dir)
        if (p >= 0 && p < int32_t(counts.size()) && counts[size_t(p)] >= threshold)
            return p;
    return -1;
}

// One pair of edges (left/right or top/bottom) in a projection.
bool findPair(const std::vector<int32_t> &counts, int32_t border, int32_t threshold, int32_t size, int32_t &c0,
              int32_t &c1)
{
    const int32_t n = int32_t(counts.size());
    // Both searches look no deeper than border entries from their own end, so strong lines in the
    // document's interior are not considered. c0 and c1 are overwritten even when the result is
    // false.
    c0 = firstReaching(counts, 0, 1, border, threshold);
    c1 = firstReaching(counts, n - 1, -1, border, threshold);
    if (c0 < 0 || c1 < 0)
        return false;
    // Both ends are inclusive. The span may miss the expected size by about a tenth: for size 200
    // it must lie from 180 to 219. If wide borders let the two searches cross, the span is not
    // positive and fails here.
    const int32_t span = c1 - c0 + 1;
    return rnd(0.9 * size) <= span && span < rnd(1.1 * size);
}

} // namespace

int cdcGetLFSDocSize(int nPattern, int32_t *pnPatternCount, double *pdLong, double *pdShort, double *pdBorderL,
                     double *pdBorderS, double dDocLong, double dDocShort, double dDetectBorderL, double dDetectBorderS)
{
    if (pdLong == nullptr || pdShort == nullptr || pdBorderL == nullptr || pdBorderS == nullptr) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    if (nPattern < 0 || nPattern > 3) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // These patterns ignore the caller's sizes altogether, which is why cardGeometry can pass
    // zeros for them.
    if (nPattern == 1 || nPattern == 3) {
        *pdLong = 3.14;
        *pdShort = 1.89;
        *pdBorderL = *pdBorderS = 0.32;
    } else {
        // This refusal comes before any output is written, so the caller's variables keep their
        // old values on an error.
        if (dDocLong < 1 || dDocShort < 1) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            return kCdcNotSupported;
        }
        *pdLong = dDocLong;
        *pdShort = dDocShort;
        *pdBorderL = dDetectBorderL >= 0.04 ? dDetectBorderL : 0;
        *pdBorderS = dDetectBorderS >= 0.04 ? dDetectBorderS : 0;
    }
    if (pnPatternCount != nullptr)
        *pnPatternCount = 1;
    return 1;
}

// Builds two profiles that are zero except at their first and last entries, where the document's
// edges are expected. An edge seen in one profile runs along the other side, hence each end value
// comes from the other profile's length.
int cdcSetLFSDocPattern(int nPattern, int /*nPatternIndex*/, int32_t *pnProfileA, int32_t nLengthA, int32_t *pnProfileB,
                        int32_t nLengthB, double dWeight, int32_t nMinimum)
{
    if (nLengthA < 1 || nLengthB < 1 || pnProfileA == nullptr || pnProfileB == nullptr || nMinimum < 50 ||
        dWeight < 0) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    if (nPattern < 0 || nPattern > 3) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    std::fill(pnProfileA, pnProfileA + nLengthA, 0);
    std::fill(pnProfileB, pnProfileB + nLengthB, 0);
    // With nLengthB 200, weight 0.5 and minimum 50 the ends of A become 100; with nLengthB 60 the
    // product 30 is raised to 50.
    pnProfileA[0] = pnProfileA[nLengthA - 1] = std::max(rnd(nLengthB * dWeight), nMinimum);
    pnProfileB[0] = pnProfileB[nLengthB - 1] = std::max(rnd(nLengthA * dWeight), nMinimum);
    return 1;
}

int cdcDetectOutOfImage(int32_t *pnRun, const uint8_t *pImage, int32_t nLineCount, int32_t nMaxRun, ptrdiff_t nLineStep,
                        ptrdiff_t nSampleStep, uint8_t byMarker)
{
    // Tested before the pointers, so an empty request succeeds even with null pointers and leaves
    // pnRun alone.
    if (nLineCount < 1 || nMaxRun < 1)
        return 1;
    if (pnRun == nullptr || pImage == nullptr) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    // For any other marker the test is by bits: with marker 0x10 a sample of 0x30 continues the
    // run, while 0x20 and 255 end it.
    const bool exact = byMarker == 0 || byMarker == 255;
    for (int32_t l = 0; l < nLineCount; ++l) {
        const uint8_t *p = pImage + l * nLineStep;
        int32_t run = 0;
        // The bound is nMaxRun alone; the caller must make sure that many samples, nSampleStep
        // apart, can be read from every line start.
        for (; run < nMaxRun; ++run, p += nSampleStep) {
            const uint8_t v = *p;
            if (exact ? v != byMarker : (v == 255 || (v & byMarker) != byMarker))
                break;
        }
        // Taking the maximum lets several calls gather their longest runs in one array, so the
        // caller has to initialise pnRun before the first.
        pnRun[l] = std::max(pnRun[l], run);
    }
    return 1;
}

// Scales the scan to 100 dpi, marks its edges, counts the strong ones per column and row, and
// looks for a left/right and a top/bottom pair at the expected distance. A return of 1 means the
// search ran, not that it succeeded: DoGetDoc tells that.
int cdcBoundaryRemoveFixedSize(const lv::ImageView &image, const FixedSizeRequest &req, FoundDocument *found)
{
    const uint8_t *pImage = image.pixels;
    const int nChannels = image.bitsPerPixel / 8, nChannelSeq = image.channelOrder, nPattern = req.nPattern;
    const int32_t nWidth = int32_t(image.width), nHeight = int32_t(image.height);
    const int32_t nBytesPerLine = int32_t(image.stride);
    const int32_t nResolutionX = image.xResolution, nResolutionY = image.yResolution;
    int32_t *DoGetDoc = found != nullptr ? &found->DoGetDoc : nullptr;
    int32_t *X = found != nullptr ? &found->X : nullptr, *Y = found != nullptr ? &found->Y : nullptr;
    int32_t *SizeX = found != nullptr ? &found->SizeX : nullptr, *SizeY = found != nullptr ? &found->SizeY : nullptr;
    LVLOG(kLogStep, "In\n");
    auto whole = [&] {
        if (DoGetDoc != nullptr)
            *DoGetDoc = 0;
        if (X != nullptr)
            *X = 0;
        if (Y != nullptr)
            *Y = 0;
        if (SizeX != nullptr)
            *SizeX = nWidth;
        if (SizeY != nullptr)
            *SizeY = nHeight;
    };
    // Set before any check, so each later return leaves DoGetDoc 0 and the whole image. The
    // pointers are tested one by one because a null found is refused only further down.
    whole();
    if (nChannelSeq < 0 || nChannelSeq > 5 || nPattern < 0 || nPattern > 3) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcNotSupported;
    }
    if (nChannels != 1 && nChannels != 3 && nChannels != 4) {
        LVLOG(kLogError, "Error!! Not support.\n");
        return kCdcNotSupported;
    }
    if (nWidth < 1 || nHeight < 1 || nBytesPerLine < int64_t(nWidth) * nChannels || pImage == nullptr ||
        DoGetDoc == nullptr || X == nullptr || Y == nullptr || SizeX == nullptr || SizeY == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Not support.\n");
        return kCdcNotSupported;
    }
    double docLong = 0, docShort = 0, borderL = 0, borderS = 0;
    int r = cdcGetLFSDocSize(nPattern, nullptr, &docLong, &docShort, &borderL, &borderS, req.dDocLong, req.dDocShort,
                             req.dDetectBorderL, req.dDetectBorderS);
    if (r != 1)
        return r;
    // The scan's orientation decides which document side is matched to its width; a square scan
    // counts as landscape.
    const bool portrait = nWidth < nHeight;
    const double sizeX = portrait ? docShort : docLong, sizeY = portrait ? docLong : docShort;
    const double borderX = portrait ? borderS : borderL, borderY = portrait ? borderL : borderS;
    // At 100 dpi inches become hundredths: a landscape scan with pattern 1 gives xs = 314, ys =
    // 189 and xb = yb = 32.
    const int32_t xs = rnd(100 * sizeX), ys = rnd(100 * sizeY), xb = rnd(100 * borderX), yb = rnd(100 * borderY);

    // Source pixels per 100-dpi pixel, for example 3 at 300 dpi, separately for each axis.
    const float fx = float(nResolutionX) / 100.0f, fy = float(nResolutionY) / 100.0f;
    int32_t w = 0, h = 0;
    r = cdcGetResizeInfo(nWidth, nHeight, nHeight, 0, &w, &h, fx, fy, nullptr, nullptr);
    if (r != 1)
        return r;
    // For the landscape card this accepts widths 310 to 385 and heights 185 to 260. A direction
    // without a margin has no upper limit.
    if (w < xs - 4 || (xb > 0 && w >= xs + 2 * xb + 8) || h < ys - 4 || (yb > 0 && h >= ys + 2 * yb + 8)) {
        LVLOG(kLogStep, "Out: image size does not fit the document, W=%d, H=%d\n", w, h);
        return 106;
    }
    // Planes with a margin on every side, so that neighbourhood operators
    // never leave the buffer.
    const int32_t g = ((rnd(100 * (borderX + borderY)) + 15) & ~7) + 4;
    const int64_t stride = int64_t(w) + 2 * g, rows = int64_t(h) + 2 * g;
    std::vector<uint8_t> lum, chr, edge;
    std::vector<int32_t> colCount, rowCount;
    try {
        lum.assign(size_t(stride * rows), 0);
        chr.assign(size_t(stride * rows), 0);
        edge.assign(size_t(stride * rows), 0);
        colCount.assign(size_t(w), 0);
        rowCount.assign(size_t(h), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(3 * stride * rows));
        return kCdcLowMemory;
    }
    // Offset of image pixel (0, 0) inside the padded planes; the operators get this address with
    // the padded stride, so stepping up to g pixels outside the image stays within the buffer.
    const ptrdiff_t origin = ptrdiff_t(g * stride + g);
    const bool colour = nChannels != 1;
    // The chrominance is balanced by the white-balance steps of the last
    // strip's background.
    int cbStep = 0, crStep = 0;
    cdcGetBgRefPair(&cbStep, &crStep);
    r = cdcResizeFromTwoInputs({.pStrip = pImage,
                                .nChannels = nChannels,
                                .nChannelSeq = nChannelSeq,
                                .nSrcWidth = nWidth,
                                .nStripLines = nHeight,
                                .nExtBytesPerLine = nBytesPerLine},
                               {.nDoChroma = colour ? 1 : 0,
                                .fStepX = fx,
                                .fStepY = fy,
                                .pDst = lum.data() + origin,
                                .pDstChr = colour ? chr.data() + origin : nullptr,
                                .nDstWidth = w,
                                .nDstHeight = h,
                                .nDstBytesPerLine = int32_t(stride),
                                .nSampleResolution = 100,
                                .nCbOffset = cbStep,
                                .nCrOffset = crStep});
    if (r != 1)
        return r;
    MDBG_IMG(kLogDump, lum.data() + origin, w, h, long(stride), 2, 100, 100, "LVCDC_LFS_ScaledImageLum.tif");
    if (colour)
        MDBG_IMG(kLogDump, chr.data() + origin, w, h, long(stride), 2, 100, 100, "LVCDC_LFS_ScaledImageChr.tif");
    r = cdcGetDocEdges({lum.data() + origin, w, h, int32_t(stride)}, {edge.data() + origin, w, h, int32_t(stride)},
                       {.nDoDetectHorizontal = 1, .backgroundLumDiff = 56, .backgroundLumVDiff = 56});
    if (r == 1 && colour)
        r = cdcGetDocEdgesChrominance(chr.data() + origin, w, h, int32_t(stride), edge.data() + origin, w, h,
                                      int32_t(stride), 12);
    if (r != 1)
        return r;
    MDBG_IMG(kLogDump, edge.data() + origin, w, h, long(stride), 2, 100, 100, "LVCDC_LFS_edge.tif");
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *e = edge.data() + origin + y * stride;
        // Just the strong bit counts towards the projections, and only over the image area, not
        // the planes' margin.
        for (int32_t x = 0; x < w; ++x)
            if ((e[x] & 0x40) != 0) {
                ++colCount[size_t(x)];
                ++rowCount[size_t(y)];
            }
    }
    int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    // A column must hold strong edges over about 70 percent of the document's height, such as 132
    // of 189 pixels. Both directions need a margin to search in: if xb or yb is 0, the document is
    // reported as not found.
    const bool across = xb >= 1 && findPair(colCount, xb, rnd(0.7 * ys), xs, c0, c1);
    const bool down = yb >= 1 && findPair(rowCount, yb, rnd(0.7 * xs), ys, r0, r1);
    if (across && down) {
        *X = rnd(c0 * double(nResolutionX) / 100);
        *SizeX = std::min(rnd((c1 - c0 + 1) * double(nResolutionX) / 100), nWidth - *X);
        *Y = rnd(r0 * double(nResolutionY) / 100);
        *SizeY = std::min(rnd((r1 - r0 + 1) * double(nResolutionY) / 100), nHeight - *Y);
        *DoGetDoc = 1;
    }
    LVLOG(kLogStep, "Out: DoGetDoc=%d\n", *DoGetDoc);
    LVLOG(kLogStep, "Out: X=%d\n", *X);
    LVLOG(kLogStep, "Out: Y=%d\n", *Y);
    LVLOG(kLogStep, "Out: SizeX=%d\n", *SizeX);
    LVLOG(kLogStep, "Out: SizeY=%d\n", *SizeY);
    return 1;
}
