// One strip's column maps, sample images, edge planes and first rectangle.
#include "cropdeskew/detection/preprocessing.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "cropdeskew/detection/edge_detectors.h"
#include "cropdeskew/detection/edge_editors.h"
#include "cropdeskew/detection/init_positions.h"
#include "cropdeskew/detection/line_pairs.h"
#include "cropdeskew/detection/ir_threshold.h"
#include "cropdeskew/detection/resize.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/detection/zeroed_buffer.h"
#include "cropdeskew/engine/bad_pixels.h"
#include "cropdeskew/engine/calibration_line.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcException;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace lv::cdc {
namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 4;
constexpr uint32_t kLogDetail = 5;
constexpr uint32_t kLogDumps = 5;
constexpr int32_t kSampleResolution = 100;
constexpr int32_t kBorder = 16; // zero frame of the edge planes, in sample pixels

int32_t ceilish(double v) { return int32_t(v + 0.999999); }

// The threshold under which two samples count as equal when dust columns
// are searched: the vertical edge threshold (at most 12) plus 1 to 3 by the
// backing's brightness, at least 4.
int32_t badPixelThreshold(const CDCBackgroundInfo &bg, int side)
{
    int32_t t = std::min(bg.backgroundLumVDiff[side], 12);
    if (bg.nDoGetBackground[side] != 0) {
        const int32_t v = bg.backgroundVal[side];
        t += v <= 96 ? 1 : v <= 160 ? 2 : 3;
    }
    return std::max(t, 4);
}

// Infrared edge threshold without an infrared image: the room above the
// backing once its edge difference is taken off, at least that difference.
int32_t syntheticIRThreshold(const CDCBackgroundInfo &bg, int side)
{
    const int32_t diff = bg.backgroundLumDiff[side];
    const int32_t d = 255 - diff - bg.backgroundVal[side];
    return std::clamp(d >= diff ? d : diff, 0, 255);
}

// keepMemory empties the planes but keeps their blocks for the next strip,
// which then zeroes pages already mapped instead of faulting in new ones.
void releaseDetection(CDCInfo *info, bool keepMemory = false)
{
    const auto drop = [keepMemory](auto &v) { keepMemory ? v.clear() : release(v); };
    drop(info->pnSmpLineBg);
    drop(info->pnSmpLineComBg);
    drop(info->pSmpImageOrg);
    drop(info->pSmpImageLum);
    drop(info->pEdge);
    info->nEdgeOriginOffset = info->nEdgeStride = info->nScaleOriginPos = 0;
    info->SmpHeightExtra = info->SmpHeightMemDiff = info->SampleHeight = info->SampleWidth = 0;
    info->nEdgeMapSize = info->nIsNotFirstStrip = info->nSmpTopExLines = 0;
}

struct Window {
    int32_t top, left, width, height;
};

} // namespace
} // namespace lv::cdc

using namespace lv::cdc;

int32_t cdcPreprocessing(int64_t *pnBadPixelsCount, CDCBackgroundInfo *pBg, CDCInputInfo *pIn, CDCInfo *pInfo,
                         int nNonuniformBlackBG, int nBadPixelsAdaptiveMode, double dDetectSideRange,
                         uint8_t byBadPixelsSetRegionThr, const uint8_t *const *ppSrcLines, int nBitsPerChannel,
                         int nChannels, int nChannelSeq, int32_t nWidth, int32_t nPadLeft, int32_t nPadRight,
                         int32_t nScanAreaTop, int32_t nScanAreaBottom, int32_t nLines, int32_t nBytesPerLine,
                         const uint8_t *pIRImage, int32_t nIRBytesPerLine)
{
    if (pBg == nullptr || pIn == nullptr || pInfo == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // 1. The side and its switches.
    const int side = pIn->nIsRearSide != 0 ? 1 : 0;
    const bool hasIR = pIn->nDoHasIRImage[side] != 0;
    const bool pageMode = pIn->nIsPageMode != 0;
    const bool useChroma = pBg->nDoUseBackgroundChr != 0 && !(hasIR && pInfo->nDoUseIREdgeOnly != 0);
    const double slope = pageMode ? 0.15 : 0.33;
    const int32_t xres = pIn->nXResolution, yres = pIn->nYResolution;
    LVLOG(kLogStep, "In\n");

    // 2. The previous strip's detection data go.
    pIn->calMarks = CalibrationMarks{};
    pIn->poi = ColumnMap{};
    releaseDetection(pInfo, true);
    pInfo->fSmpScaleX = pInfo->fSmpScaleY = 1.0f;

    // 3. Checks; none marks the side failed.
    if (xres < 1 || yres < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (ppSrcLines == nullptr || float(nWidth) / float(xres) < 0.8f ||
        float(nScanAreaBottom - nScanAreaTop) / float(yres) < 0.8f) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    if (nWidth > 65535 || nScanAreaBottom - nScanAreaTop > 65535 || nBitsPerChannel != 8 ||
        (nChannels != 1 && nChannels != 3 && nChannels != 4)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcNotSupported;
    }
    if (nScanAreaTop < 0 || nScanAreaBottom > nLines || int64_t(nBytesPerLine) < int64_t(nWidth) * nChannels ||
        nPadLeft < 0 || nPadRight < 0 || (hasIR && (nIRBytesPerLine < nWidth || pIRImage == nullptr))) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }

    std::vector<uint8_t> chr, ir;
    auto finish = [&](int32_t code) {
        if (code != 1 && code != 102)
            pInfo->nSideFailed[side] = 1;
        if (code == kCdcLowMemory || code == kCdcException)
            releaseDetection(pInfo);
        LVLOG(kLogDetail, "Out: SampleWidth=%d\n", pInfo->SampleWidth);
        LVLOG(kLogDetail, "Out: SampleHeight=%d\n", pInfo->SampleHeight);
        LVLOG(kLogDetail, "Out: SmpHeightMemDiff=%d\n", pInfo->SmpHeightMemDiff);
        LVLOG(kLogDetail, "Out: SmpHeightExtra=%d\n", pInfo->SmpHeightExtra);
        LVLOG(kLogDetail, "Out: nScaleOriginPos=%d\n", pInfo->nScaleOriginPos);
        LVLOG(kLogDetail, "Out: SampleResolution=%d\n", pInfo->SampleResolution);
        LVLOG(kLogDetail, "Out: Info->nDocPos_Top=%d\n", pInfo->nDocPos_Top);
        LVLOG(kLogDetail, "Out: Info->nDocPos_Left=%d\n", pInfo->nDocPos_Left);
        LVLOG(kLogDetail, "Out: Info->nDocPos_Right=%d\n", pInfo->nDocPos_Right);
        LVLOG(kLogDetail, "Out: Info->nDocPos_Bottom=%d\n", pInfo->nDocPos_Bottom);
        LVLOG(kLogStep, "MSGOut: %d\n", code);
        return code;
    };

    // 4. Per-column compensation of the backing: the side's line, or zeros.
    const int32_t margin = std::max(8, rnd(xres));
    std::vector<int32_t> zeroComp;
    const int32_t *comp = nullptr;
    if (pBg->bgPixelComp[side].size() >= size_t(nWidth)) {
        comp = pBg->bgPixelComp[side].data();
    } else {
        if (!allocateZeroed(zeroComp, size_t(nWidth) + 2 * size_t(margin)))
            return finish(kCdcLowMemory);
        comp = zeroComp.data();
    }

    // 5. The lines kept from the previous strip, as many as the last angle
    // needs; only lines laid out like the strip's are usable.
    const KeptLines &ex = pIn->topEx[side];
    pIn->nTopExLinesUsed = 0;
    if (!ex.empty() && ex.bytesPerLine == nBytesPerLine)
        pIn->nTopExLinesUsed = topExLinesUsed(ex.lines, pInfo->dAngleLast[side]);
    const int32_t used = pIn->nTopExLinesUsed;
    const uint8_t *exImage = used > 0 ? ex.image.data() + size_t(ex.lines - used) * size_t(nBytesPerLine) : nullptr;
    const uint8_t *exIR = used > 0 && hasIR && ex.irBytesPerLine == nIRBytesPerLine && !ex.ir.empty()
                              ? ex.ir.data() + size_t(ex.lines - used) * size_t(nIRBytesPerLine)
                              : nullptr;

    // 6. Calibration marks and the two column maps.
    ColumnMap bgPoi;
    {
        const int32_t L = std::max(nWidth, rnd(20.0 * yres)) + nLines;
        CalibrationMarks &marks = pIn->calMarks;
        const size_t markBytes = size_t(used) + size_t(L) + size_t(margin) + size_t(nWidth) + size_t(margin);
        if (!allocateZeroed(marks.block, markBytes))
            return finish(kCdcLowMemory);
        marks.lineIndex0 = used;
        marks.colIndex0 = used + L + margin;
        try {
            pIn->poi.init(nWidth, margin);
            bgPoi.init(nWidth, margin);
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
                  unsigned(3 * (size_t(nWidth) + 2 * size_t(margin))));
            return finish(kCdcLowMemory);
        }
    }
    const bool linePair = pBg->nIsLinePair[side] != 0 && pBg->bgLine1(side) != nullptr;
    // 7. A line-pair backing is measured again on the strip's scan area; a
    // failed measurement keeps the page's line.
    if (linePair && pBg->bgLine2(side) != nullptr) {
        LVLOG(kLogStep, "cdcCompensateLinePairBackground\n");
        const int32_t size = pBg->nBgLineSize[side];
        const int32_t r = cdcCompensateLinePairsBg(
            pBg->bgLine1(side), pBg->bgLine[side].data() + size, ppSrcLines + nScanAreaTop, nBitsPerChannel, nChannels,
            nChannelSeq, std::min(size, nWidth), std::max(0, nScanAreaBottom - nScanAreaTop), nBytesPerLine, xres, yres,
            rnd(0.08 * yres), std::max(11, pBg->backgroundLumVDiff[side] + 4));
        if (r == 103 || r < 1)
            LVLOG(kLogError, "Do calibration failed!! But still continue following.\n");
    }
    const bool columnSearch = nWidth <= 32767;
    if (!columnSearch)
        LVLOG(kLogError, "Warning!! Lines of %d pixels are too wide for the column searches.\n", int(nWidth));

    // 8. The backing's bright calibration band, searched at the strip's top
    // lines, then at its last lines.
    if (columnSearch && !linePair && pBg->backgroundVal[side] < 64 && pBg->nDoGetBackground[side] != 0 &&
        pBg->nDoDetectHorizontal[side] != 0) {
        uint8_t *lineMarks = pIn->calMarks.block.data();
        uint8_t *colMarks = lineMarks + pIn->calMarks.colIndex0;
        for (int mode : {1, 0}) {
            int32_t found = 0;
            cdcDetectBGCalibrationLine(mode, pInfo->DoFillCalibrationLine, exImage, ppSrcLines, bgPoi.bytes(),
                                       bgPoi.positions(), lineMarks, colMarks, nBitsPerChannel, nChannels, nChannelSeq,
                                       nWidth, nLines, used, nBytesPerLine, xres, yres, pBg->backgroundVal[side],
                                       pBg->backgroundLumDiff[side], &found);
            if (found != 0)
                break;
        }
    }

    // 9. Dust columns of the scan area.
    if (columnSearch && !linePair && pInfo->DisableDetectBadPixels == 0) {
        LVLOG(kLogStep, "cdcGetBadPixels_8u\n");
        int32_t count = 0;
        cdcGetBadPixels_8u(nBadPixelsAdaptiveMode, byBadPixelsSetRegionThr, &count, pageMode ? 1 : 0,
                           pBg->nDoDetectSideDiff[side], rnd(xres * dDetectSideRange), ppSrcLines + nScanAreaTop,
                           pIn->poi.bytes(), pIn->poi.positions(), nBitsPerChannel, nChannels, nChannelSeq, nWidth,
                           nPadLeft, nPadRight, std::max(0, nScanAreaBottom - nScanAreaTop), nBytesPerLine, xres, yres,
                           badPixelThreshold(*pBg, side), rnd(xres));
        if (pnBadPixelsCount != nullptr)
            *pnBadPixelsCount = std::max(count, 0);
    }

    // 10. Samples read good columns in place of bad ones.
    for (int32_t x = 0; x < nWidth; ++x)
        if (pIn->poi.bytes()[x] == 0 && bgPoi.bytes()[x] != 0) {
            bgPoi.bytes()[x] = 0;
            bgPoi.positions()[x] = pIn->poi.positions()[x];
        }
    const auto *poiNow = reinterpret_cast<const uint16_t *>(bgPoi.positions());

    // 11. Sample geometry.
    const float sx = float(xres) / 100.0f, sy = float(yres) / 100.0f;
    int32_t W = 0, H = 0, T = 0, origin = 0;
    int32_t r = cdcGetResizeInfo(nWidth, nScanAreaBottom + used, nLines + used, used, &W, &H, sx, sy, &T, &origin);
    if (r < 1)
        return finish(r);
    const int32_t topOffset = pageMode && nScanAreaTop >= 1 ? ceilish(nScanAreaTop / double(sy)) : 0;
    const int32_t D = pageMode && T > H ? T - H : 0;
    const int32_t X = W >> 1;
    const size_t sampleBytes = size_t(W) * size_t(H + X + D);

    // 12. Sample buffers.
    const bool doChroma = useChroma && nChannels != 1;
    const bool doIR = hasIR || nNonuniformBlackBG != 0;
    if (linePair && pBg->bgLine2(side) != nullptr &&
        (!allocateZeroed(pInfo->pnSmpLineBg, size_t(W)) || !allocateZeroed(pInfo->pnSmpLineComBg, size_t(W))))
        return finish(kCdcLowMemory);
    if (!allocateZeroed(pInfo->pSmpImageOrg, sampleBytes) || !allocateZeroed(pInfo->pSmpImageLum, sampleBytes) ||
        (doChroma && !allocateZeroed(chr, sampleBytes)) || (doIR && !allocateZeroed(ir, sampleBytes)))
        return finish(kCdcLowMemory);
    uint8_t *org = pInfo->pSmpImageOrg.data(), *lum = pInfo->pSmpImageLum.data();
    uint8_t *chrImg = doChroma ? chr.data() : nullptr, *irImg = doIR ? ir.data() : nullptr;
    int32_t *lineBg = pInfo->pnSmpLineBg.empty() ? nullptr : pInfo->pnSmpLineBg.data();
    int32_t *lineComBg = pInfo->pnSmpLineComBg.empty() ? nullptr : pInfo->pnSmpLineComBg.data();

    // 13. Luminance (as scanned and compensated) and chrominance samples;
    // in page mode the lines after the scan area go below them.
    LVLOG(kLogStep, "cdcResizeFromTwoInputs_2D\n");
    r = cdcResizeFromTwoInputs_2D(doChroma ? 1 : 0, exImage, ppSrcLines, poiNow, org, lum, sx, sy, chrImg, comp,
                                  linePair ? 1 : 0, pBg->bgLine1(side), lineBg, pBg->bgLine2(side), lineComBg,
                                  pBg->backgroundWBCbStep[side], pBg->backgroundWBCrStep[side], nBitsPerChannel,
                                  nChannels, nChannelSeq, nWidth, used, nScanAreaBottom, nBytesPerLine, W, H, W,
                                  kSampleResolution);
    if (r > 0 && D > 0)
        r = cdcResizeFromTwoInputs_2D(
            doChroma ? 1 : 0, nullptr, ppSrcLines + nScanAreaBottom, poiNow, org + size_t(H) * W, lum + size_t(H) * W,
            sx, sy, chrImg != nullptr ? chrImg + size_t(H) * W : nullptr, comp, linePair ? 1 : 0, pBg->bgLine1(side),
            nullptr, pBg->bgLine2(side), nullptr, pBg->backgroundWBCbStep[side], pBg->backgroundWBCrStep[side],
            nBitsPerChannel, nChannels, nChannelSeq, nWidth, 0, nLines - nScanAreaBottom, nBytesPerLine, W, D, W,
            kSampleResolution);
    if (r <= 0)
        return finish(r);

    // 14. Infrared samples, or a stand-in on a black backing that is not
    // uniform.
    if (hasIR) {
        LVLOG(kLogStep, "cdcResizeFromTwoInputs from IR image\n");
        r = cdcResizeFromTwoInputs(0, exIR, pIRImage, poiNow, irImg, nullptr, sx, sy, nullptr, nullptr, 0, nullptr,
                                   nullptr, nullptr, nullptr, 0, 0, nBitsPerChannel, 1, 0, nWidth, used,
                                   nScanAreaBottom, nIRBytesPerLine, W, H, W, kSampleResolution);
        if (r > 0 && D > 0)
            r = cdcResizeFromTwoInputs(0, nullptr, pIRImage + int64_t(nScanAreaBottom) * nIRBytesPerLine, poiNow,
                                       irImg + size_t(H) * W, nullptr, sx, sy, nullptr, nullptr, 0, nullptr, nullptr,
                                       nullptr, nullptr, 0, 0, nBitsPerChannel, 1, 0, nWidth, 0,
                                       nLines - nScanAreaBottom, nIRBytesPerLine, W, D, W, kSampleResolution);
    } else if (doIR) {
        LVLOG(kLogStep, "cdcConvertImageIntoIRImage for nonuniform black BG\n");
        r = cdcConvertImageIntoIRImage(chrImg != nullptr ? 1 : 0, lum, chrImg, irImg, nBitsPerChannel, W, H, H + D, W,
                                       kSampleResolution, uint8_t(std::clamp(pBg->backgroundChrDiff[side], 0, 255)));
    }
    if (r <= 0)
        return finish(r);

    // 15. Geometry of the samples and the edge planes.
    MDBG_IMG(kLogDumps, org, W, H + D, W, 2, 100, 100, "LVCDC_ScaledImage_Org.tif");
    MDBG_IMG(kLogDumps, lum, W, H + D, W, 2, 100, 100, "LVCDC_ScaledImage_Lum.tif");
    if (chrImg != nullptr)
        MDBG_IMG(kLogDumps, chrImg, W, H + D, W, 2, 100, 100, "LVCDC_ScaledImage_Chr.tif");
    if (irImg != nullptr)
        MDBG_IMG(kLogDumps, irImg, W, H + D, W, 2, 100, 100, "LVCDC_ScaledImage_IR.tif");
    pInfo->fSmpScaleX = sx;
    pInfo->fSmpScaleY = sy;
    pInfo->SampleWidth = W;
    pInfo->SampleHeight = H;
    pInfo->SmpHeightMemDiff = D;
    pInfo->SmpHeightExtra = X;
    pInfo->nScaleOriginPos = origin;
    pInfo->SampleResolution = kSampleResolution;
    pInfo->nSmpStride = W;
    pInfo->nSmpPadLeft = ceilish(nPadLeft / double(sx));
    pInfo->nSmpPadRight = ceilish(nPadRight / double(sx));
    pInfo->nSmpTopExLines = rnd(used / double(sy));
    pInfo->nIsNotFirstStrip = pIn->nIsFirstStrip == 0 ? 1 : 0;
    pInfo->nEdgeStride = W + 2 * kBorder;
    pInfo->nEdgeOriginOffset = (W + 2 * kBorder + 1) * kBorder;
    const int64_t mapSize = int64_t(H + 2 * kBorder + X + D) * pInfo->nEdgeStride;
    if (mapSize > INT32_MAX / 2)
        return finish(kCdcNotSupported);
    pInfo->nEdgeMapSize = int32_t(mapSize);
    if (!allocateZeroed(pInfo->pEdge, size_t(2 * mapSize)))
        return finish(kCdcLowMemory);
    const int32_t stride = pInfo->nEdgeStride;
    uint8_t *edge = pInfo->edgeOrigin();
    uint8_t *irEdge = pInfo->irEdgeOrigin();

    // The window every edge step sees: below the rows above the scan area,
    // between the padded columns.
    const Window win{topOffset, pInfo->nSmpPadLeft, W - pInfo->nSmpPadLeft - pInfo->nSmpPadRight, H - topOffset};

    // 16. Region of interest.
    if (pInfo->DoSwitchBackgroundFinal != 0 || pageMode) {
        if (!allocateZeroed(pInfo->pROI, size_t(mapSize)))
            return finish(kCdcLowMemory);
        pInfo->nROIStride = stride;
        uint8_t *roi = pInfo->roiOrigin();
        for (int32_t y = win.top; y < H && win.width > 0; ++y)
            std::fill_n(roi + int64_t(y) * stride + win.left, win.width, uint8_t(0xFF));
    }

    const auto smpAt = [&](const uint8_t *img) { return img + size_t(win.top) * W + win.left; };
    const auto edgeAt = [&](uint8_t *plane) { return plane + int64_t(win.top) * stride + win.left; };

    // 17. Visible edges.
    if (!(hasIR && pInfo->nDoUseIREdgeOnly != 0)) {
        const int32_t *bgLine = lineBg != nullptr ? lineBg + win.left : nullptr;
        const int32_t *comLine = lineComBg != nullptr ? lineComBg + win.left : nullptr;
        if (pBg->nDoDetectHorizontal[side] != 0 || pBg->nDoUseBackgroundLum != 0) {
            LVLOG(kLogStep, "cdcGetDocEdges\n");
            r = cdcGetDocEdges(pBg->nDoUseBackgroundLum, pBg->nDoDetectHorizontal[side], pBg->nDoDetectSideDiff[side],
                               rnd(100.0 * dDetectSideRange), smpAt(lum), win.width, win.height, W, edgeAt(edge),
                               win.width, win.height, stride, pBg->nDoGetBackground[side], pBg->backgroundVal[side],
                               pBg->backgroundLumDiff[side], pBg->backgroundLumVDiff[side], pBg->backgroundValL[side],
                               pBg->backgroundValR[side], linePair ? 1 : 0, bgLine, comLine);
        } else {
            LVLOG(kLogStep, "cdcGetDocEdgesV\n");
            r = cdcGetDocEdgesV(smpAt(lum), win.width, win.height, W, edgeAt(edge), win.width, win.height, stride,
                                pBg->nDoGetBackground[side], pBg->backgroundVal[side], pBg->backgroundLumDiff[side],
                                linePair ? 1 : 0);
        }
        if (r == 1 && pBg->doGetBackgroundRegionEdge != 0)
            r = cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, win.width, win.height, 0.7, 0.7, edgeAt(edge), stride,
                                           edgeAt(edge), stride);
        if (r == 1 && chrImg != nullptr) {
            LVLOG(kLogStep, "cdcGetDocEdgesChrominance\n");
            r = cdcGetDocEdgesChrominance(smpAt(chrImg), win.width, win.height, W, edgeAt(edge), win.width, win.height,
                                          stride, pBg->backgroundChrDiff[side]);
        }
        if (r != 1)
            return finish(r);
    }

    // 18. Infrared edges.
    if (doIR) {
        int32_t threshold = kFixedIRThreshold;
        if (hasIR) {
            int32_t found = 0;
            r = cdcGetIRThreshold(irImg, 8, 1, 0, W, H + D, W, kSampleResolution, kSampleResolution, &found,
                                  &threshold);
            if (r < 1)
                return finish(r);
            if (found == 0)
                threshold = kFixedIRThreshold;
            LVLOG(kLogDetail, "IR Edge threshold: nDoHasIRImage=%d, nDoGetIRThreshold=%d, nIREdgeThreshold=%d.\n", 1,
                  found, threshold);
        } else {
            threshold = syntheticIRThreshold(*pBg, side);
            LVLOG(kLogDetail, "Non-IR image Edge threshold: nDoHasIRImage=%d, nIREdgeThreshold=%d.\n", 0, threshold);
        }
        LVLOG(kLogStep, "cdcGetDocIREdges\n");
        r = cdcGetDocIREdges(1, 0, 1, uint8_t(threshold), smpAt(irImg), win.width, win.height, W, edgeAt(irEdge),
                             win.width, win.height, stride);
        if (r != 1)
            return finish(r);
    }

    // 19. A continuing strip: the previous document's bottom edge, seen
    // again in the kept lines, is no edge of this one.
    if (pIn->nIsFirstStrip == 0) {
        const int32_t t0 = pInfo->nSmpTopExLines;
        const double s = sy;
        const double angle = pInfo->dAngleLast[side];
        bool clear = false;
        int32_t base = 0;
        double allowance = slope;
        if (!pageMode && used >= 1) {
            clear = true;
            base = t0;
        } else if (pageMode) {
            clear = true;
            base = t0 - rnd(0.6 * kSampleResolution);
            if (std::fabs(angle) < 1)
                allowance = 0;
        }
        if (clear) {
            const int32_t bottomLeft = rnd(pInfo->nLastImageBottomLeftPos[side] / s) + base;
            const int32_t bottom = rnd(pInfo->nLastImageBottomPos[side] / s) + base;
            LVLOG(kLogStep, "cdcRemoveLastEdgeBottom\n");
            cdcRemoveLastEdgeBottom(edge, W, H, stride, kSampleResolution, bottomLeft, angle, allowance, bottom);
            if (doIR)
                cdcRemoveLastEdgeBottom(irEdge, W, H, stride, kSampleResolution, bottomLeft, angle, allowance, bottom);
        }
    }

    // 20. The infrared plane decides where edges may be.
    if (doIR) {
        LVLOG(kLogStep, "cdcMergeIREdges\n");
        r = cdcMergeIREdges(irEdge, edge, W, H + D, stride);
        if (r != 1)
            return finish(r);
    }

    // 21-22. The first rectangle, at least 0.8 inch each way.
    LVLOG(kLogStep, "cdcFindInitPositions\n");
    DocPos pos;
    const int32_t result = cdcFindInitPositions(edge, stride, W, H, kSampleResolution, &pos);
    if (result != 1 && result != 102 && result != kCdcLowMemory)
        return finish(result);
    pInfo->nDocPos_Top = pos.top;
    pInfo->nDocPos_Left = pos.left;
    pInfo->nDocPos_Right = pos.right;
    pInfo->nDocPos_Bottom = pos.bottom;
    if (float(pos.bottom - pos.top) / float(kSampleResolution) < 0.8f) {
        pInfo->nDocPos_Top = 1;
        pInfo->nDocPos_Bottom = H - 1;
    }
    if (float(pos.right - pos.left) / float(kSampleResolution) < 0.8f) {
        pInfo->nDocPos_Left = 1;
        pInfo->nDocPos_Right = W - 1;
    }

    // 23.
    MDBG_IMG(kLogDumps, edge, W, H + D, stride, 2, 100, 100, "LVCDC_edge.tif");
    if (doIR)
        MDBG_IMG(kLogDumps, irEdge, W, H + D, stride, 2, 100, 100, "LVCDC_edge_IR.tif");
    return finish(result);
}
