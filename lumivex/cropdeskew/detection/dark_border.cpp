// Dark borders of a cropped page: the page's threshold, the side limits,
// the side-strip colour test and the erosion of the four sides.
#include "cropdeskew/detection/dark_border.h"
#include "cropdeskew/detection/dark_border_side.h"
#include "cropdeskew/detection/fixed_size.h"
#include "cropdeskew/detection/one_channel.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "colour/colour_detection.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;
constexpr uint32_t kLogDetail = 0x80000005;
constexpr uint32_t kDumpIn = 7;
constexpr uint32_t kDumpIR = 8;

using lv::cdc::rnd;

int lumaOf(int r, int g, int b) { return (306 * r + 601 * g + 117 * b) >> 10; }

// The scanner-background correction: a threshold that lands near a
// bright backing moves just above it.
int correctForBacking(int threshold, int y1, int lDoGetScannerBg, int byScannerBg)
{
    if (byScannerBg > 95 && lDoGetScannerBg != 0 && y1 - byScannerBg > 31 && std::abs(threshold - byScannerBg) <= 17)
        return byScannerBg + 18;
    return threshold;
}

struct SideStrip {
    const char *name;
    const uint8_t *origin;
    int32_t width, height;
};

} // namespace

namespace lv::cdc {

ColourVerdict judgeColours(const ColourRecordSummary *records, int count, bool small, double factor,
                           int lDoGetScannerBg, int byScannerBg, bool useGiven)
{
    ColourVerdict v;
    int darkCount = 0, darkSum = 0, ndCount = 0, ndSum = 0, brightCount = 0, brightSum = 0, chromCount = 0,
        chromSum = 0;
    for (int i = 0; i < count; ++i) {
        const ColourRecordSummary &c = records[i];
        const int y = std::clamp(lumaOf(c.r, c.g, c.b), 0, 255);
        const bool neutral = c.c1c2 >= 89 && c.c1c2 <= 111;
        if (y <= 95) {
            ++darkCount;
            darkSum += c.ratio;
            if (y <= 63 && neutral) {
                ++ndCount;
                ndSum += c.ratio;
            }
        }
        if (y >= 192) {
            ++brightCount;
            brightSum += c.ratio;
        }
        if (!neutral || (y <= 95 && (c.c1 >= 144 || c.c2 >= 144))) {
            ++chromCount;
            chromSum += c.ratio;
        }
    }
    const int t = darkSum >= 50 && darkCount >= 4 ? 30 : 40;
    if (ndSum >= t)
        v.mixed = true;
    else if (chromCount >= (small ? 3 : 6) && chromSum >= (small ? 15 : 25))
        v.mixed = true;
    else if (chromCount >= (small ? 2 : 4) && darkSum + chromSum >= (small ? 25 : 60))
        v.mixed = true;
    else if (count - brightCount - ndCount >= 5 && ndSum + brightSum <= 65)
        v.mixed = true;
    else
        v.mixed = chromSum + ndSum >= 60;
    if (useGiven || count < 1)
        return v;
    const ColourRecordSummary &first = records[0];
    const int y1 = std::clamp(lumaOf(first.r, first.g, first.b), 0, 255);
    const int dc1 = first.lowC1 - 128, dc2 = first.lowC2 - 128;
    const int r = first.lowL + dc1 - 2 * dc2 / 3, g = first.lowL + 4 * dc2 / 3, b = first.lowL - dc1 - 2 * dc2 / 3;
    const int y2 = std::clamp(lumaOf(r, g, b), 0, 255);
    const bool hasT1 = y1 >= 96, hasT2 = y2 > 63;
    const int t1 = hasT1 ? rnd(0.65 * factor * y1) : 0, t2 = hasT2 ? rnd(0.95 * y2) : 0;
    if (!hasT1 && !hasT2)
        return v;
    int thr = hasT1 && hasT2 ? std::min(t1, t2) : (hasT1 ? t1 : t2);
    if (hasT1)
        thr = correctForBacking(thr, y1, lDoGetScannerBg, byScannerBg);
    v.threshold = std::min(thr, 192);
    v.thresholdSet = true;
    return v;
}

} // namespace lv::cdc

int cdcDetectOutOfIRImage(int32_t *pnRun, const uint8_t *pIR, int32_t nCount, int32_t nDepth, ptrdiff_t nStepAlong,
                          ptrdiff_t nStepAcross)
{
    if (nCount <= 0 || nDepth <= 0)
        return 1;
    if (pIR == nullptr || pnRun == nullptr) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    for (int32_t i = 0; i < nCount; ++i) {
        const uint8_t *p = pIR + i * nStepAlong;
        int32_t run = 0;
        while (run < nDepth && p[run * nStepAcross] >= 176)
            ++run;
        pnRun[i] = std::max(pnRun[i], run);
    }
    return 1;
}

int cdcDetectDarkBorder(int *pnIsDarkBorder, const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX,
                        int32_t nResolutionY)
{
    LVLOG(kLogStep, "In\n");
    if (pnIsDarkBorder != nullptr)
        *pnIsDarkBorder = 0;
    if (pnIsDarkBorder == nullptr || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq < 0 ||
        nChannelSeq > 5) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    if (nBitsPerChannel == 1) {
        LVLOG(kLogError, "Warning!! Don't support BW image.\n");
        return 1;
    }
    if (nBitsPerChannel != 8) {
        LVLOG(kLogError, "Error!! Not support bits per channel=%d.\n", nBitsPerChannel);
        return kCdcNotSupported;
    }
    if (nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Wrong resolution, RGBDetectResolution=%d. Continue.\n", 50);
        return kCdcNotSupported;
    }
    if (pImage == nullptr || nWidth < rnd(0.16 * nResolutionX) || nHeight < rnd(0.16 * nResolutionY) || nWidth < 1 ||
        nHeight < 1) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    if (nBytesPerLine < int64_t(nWidth) * nChannels) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    // Scale the strip so that the colour detection sees a few square
    // inches at 50 dpi: the long side in units of 50 pixels, the short one
    // in inches.
    const double ux = nWidth >= nHeight ? 50.0 : double(nResolutionX);
    const double uy = nHeight >= nWidth ? 50.0 : double(nResolutionY);
    double a = nWidth / ux, b = nHeight / uy;
    while (a >= 6)
        a *= 0.75;
    while (b >= 6)
        b *= 0.75;
    while (a < 1 && a * ux / 50 < 2)
        a *= 1.25;
    while (b < 1 && b * uy / 50 < 2)
        b *= 1.25;
    while (a * b < 4) {
        if (a < b)
            a *= 1.25;
        else
            b *= 1.25;
    }
    const int32_t sw = rnd(a * ux), sh = rnd(b * uy);
    LVLOG(kLogDetail, "Run LVBGPColorDetection with nScaledWidth=%d, nScaledHeight=%d.\n", sw, sh);
    const int outChannels = nChannels == 1 ? 1 : 3;
    std::vector<uint8_t> scaled;
    try {
        scaled.resize(size_t(outChannels) * size_t(sw) * size_t(sh));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. Continue. AllocatedSize=%u\n",
              unsigned(size_t(outChannels) * size_t(sw) * size_t(sh)));
        return kCdcLowMemory;
    }
    int r = comScaleRGB(pImage, scaled.data(), 8, nChannels, unsigned(nChannelSeq), nWidth, nHeight, nBytesPerLine, 0,
                        0, outChannels, outChannels == 1 ? 0 : 1, sw, sh, outChannels * sw, 0, 0);
    if (r != 1)
        return r;
    BGPSettings settings{};
    settings.lMode = 3;
    settings.lPerformanceMode = 2;
    settings.lRegionSize100In2 = 10;
    int32_t count = 0;
    BGPColorItem records[10] = {};
    r = LVBGPColorDetection(&settings, &count, 10, records, scaled.data(), 8, outChannels, outChannels == 1 ? 0 : 1, sw,
                            sh, outChannels * sw, 50, 50, 50, 0, nullptr, 0, 0, nullptr, 0);
    if (r < 1)
        return r;
    if (r == 2 || count < 1) {
        LVLOG(kLogDetail, "Detect no color. Continue.\n");
        return 1;
    }
    int n = 0, total = 0, sum = 0;
    for (int i = 0; i < std::min(count, 10); ++i) {
        const int y = lumaOf(records[i].RGB[0], records[i].RGB[1], records[i].RGB[2]);
        if (y < 96) {
            ++n;
            total += records[i].lRegionSizeRatio;
        }
        if (y < 64)
            sum += records[i].lRegionSizeRatio;
    }
    *pnIsDarkBorder = total >= 60 && n >= 4 ? (sum >= 30) : (sum >= 70);
    LVLOG(kLogDetail, "pnIsDarkBorder[0]=%d\n", *pnIsDarkBorder);
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

int cdcErodeDarkBorder(int nAdaptiveMode, int nDoStrongDetect, const int *pnDoErodeSide, int nDoLimitByMask,
                       int nDoFixedColor, const int *pnFillColor, double dWidthT, double dWidthL, double dWidthR,
                       double dWidthB, uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                       int32_t nWidth, int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX,
                       int32_t nResolutionY, int nHasIR, const uint8_t *pLimitImage, int32_t nLimitBytesPerLine,
                       int lDoGetScannerBg, uint8_t byScannerBg, int nDoUseGivenThreshold, uint8_t byGivenThreshold)
{
    LVLOG(kLogStep, "In\n");
    if (nBitsPerChannel == 1) {
        LVLOG(kLogError, "Warning!! Don't support BW image.\n");
        return 1;
    }
    if (nBitsPerChannel != 8) {
        LVLOG(kLogError, "Warning!! Not support bits per channel=%d.\n", nBitsPerChannel);
        return kCdcNotSupported;
    }
    if (pnDoErodeSide == nullptr || (nDoFixedColor != 0 && pnFillColor == nullptr)) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    if (nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError,
              "Warning!! Wrong resolution, nResolutionX=%d, nResolutionY=%d, set into the default value: 200\n",
              nResolutionX, nResolutionY);
        nResolutionX = nResolutionY = 200;
    }
    if (pImage == nullptr || nWidth < rnd(0.8f * float(nResolutionX)) || nHeight < rnd(0.8f * float(nResolutionY))) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    int order[4] = {0, 0, 0, 0};
    const int rs = cdcGetRGBChannelSequence(nChannels, unsigned(nChannelSeq), order);
    if (rs != 1)
        return rs;
    // A row shorter than its pixels would be read past its end.
    if (nBytesPerLine < int64_t(nWidth) * nChannels ||
        (pLimitImage != nullptr && (nHasIR != 0 || nDoLimitByMask != 0) && nLimitBytesPerLine < nWidth)) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    if (nChannels == 1)
        order[1] = order[2] = 0;
    const int dumpMode = nChannels == 1 ? 2 : (nChannels == 3 ? 4 : 0);
    MDBG_IMG(kDumpIn, pImage, nWidth, nHeight, nBytesPerLine, dumpMode, nResolutionX, nResolutionY,
             "LVCDC_cdcErodeDarkBorder-In.tif");
    const DarkBorderTables tables = buildDarkBorderTables(nChannels != 1);

    const double L = double(nWidth) / nResolutionX, N = double(nHeight) / nResolutionY;
    if (L < 4 && N < 4 && L * N < 12) {
        LVLOG(kLogError, "Warning!!Don't process card size docs, finish. nIsCardDoc=%d\n", 1);
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    const bool small = L < 6 || N < 6 || L * N < 40;
    int threshold = nDoUseGivenThreshold != 0 ? byGivenThreshold : 104;
    bool thresholdSet = false;
    bool mixed = false;
    const double factor = GetBrightnessStepFactor();
    if (small && nAdaptiveMode == 0) {
        LVLOG(kLogError, "Warning!!Enable adaptive mode on the small doc, nIsSmallDoc=%d. Set nAdaptiveMode=%d\n", 1,
              1);
        nAdaptiveMode = 1;
    }
    if (nAdaptiveMode != 0) {
        int32_t rx = nResolutionX, ry = nResolutionY, area;
        if (small) {
            double l = L, nn = N;
            while (l < 6 || nn < 6 || l * nn < 40) {
                const int32_t nx = rnd(0.75 * rx), ny = rnd(0.75 * ry);
                if (nx <= 49 || ny <= 49)
                    break;
                rx = nx;
                ry = ny;
                l = double(nWidth) / rx;
                nn = double(nHeight) / ry;
            }
            area = 10;
        } else {
            while (double(nWidth) / rx >= 8.6 && double(nHeight) / ry >= 8.6) {
                rx = rnd(1.25 * rx);
                ry = rnd(1.25 * ry);
            }
            area = 40;
        }
        LVLOG(kLogDetail, "nAdaptiveMode=%d. Run LVBGPColorDetection with nBGPResolutionX=%d, nBGPResolutionY=%d.\n",
              nAdaptiveMode, rx, ry);
        BGPSettings settings{};
        settings.lMode = 3;
        settings.lPerformanceMode = 2;
        settings.lRegionSize100In2 = area;
        int32_t count = 0;
        BGPColorItem records[10] = {};
        const int r = LVBGPColorDetection(&settings, &count, 10, records, pImage, 8, nChannels, nChannelSeq, nWidth,
                                          nHeight, nBytesPerLine, rx, ry, 50, 0, nullptr, 0, 0, nullptr, 0);
        if (r < 1)
            LVLOG(kLogError, "Warning!! LVBGPColorDetection failed!! Using the fixed threshold, Msg=%d.\n", r);
        if (r >= 1 && r != 2 && count > 0) {
            lv::cdc::ColourRecordSummary sums[10];
            const int used = std::min(count, 10);
            for (int i = 0; i < used; ++i) {
                const BGPColorItem &c = records[i];
                sums[i] = {c.RGB[0], c.RGB[1], c.RGB[2],        c.lRegionSizeRatio, c.lC1C2Ratio,   c.LCC[0],
                           c.LCC[1], c.LCC[2], c.lLCCRangeL[0], c.lLCCRangeL[1],    c.lLCCRangeL[2]};
            }
            const lv::cdc::ColourVerdict v = lv::cdc::judgeColours(sums, used, small, factor, lDoGetScannerBg,
                                                                   byScannerBg, nDoUseGivenThreshold != 0);
            mixed = v.mixed;
            LVLOG(kLogDetail, "nAdaptiveMode=%d. Check if it is mixed doc. nIsMixedDoc=%d.\n", nAdaptiveMode,
                  int(mixed));
            if (v.thresholdSet) {
                threshold = v.threshold;
                thresholdSet = true;
                LVLOG(kLogDetail, "nAdaptiveMode=%d. Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n",
                      nAdaptiveMode, threshold);
            }
            if (small && mixed && !(thresholdSet && threshold > 141)) {
                LVLOG(kLogError,
                      "Warning!!Don't process small size docs with mixed texture, finish. nIsSmallDoc=%d, "
                      "nIsMixedDoc=%d\n",
                      1, 1);
                LVLOG(kLogError, "Warning!! Small document with mixed texture.\n");
                return 2;
            }
        }
    }
    if (!thresholdSet && nDoUseGivenThreshold == 0) {
        // The colour family's paper threshold: first above a floor of 64,
        // then without.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int32_t found = 0, x = 127;
            const int r =
                LVBGPAutoThreshold(pImage, 8, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX,
                                   nResolutionY, attempt == 0 ? 1 : 0, attempt == 0 ? 64 : 0, &found, &x);
            if (r < 1) {
                LVLOG(kLogError, "Warning!! LVBGPAutoThreshold failed!! Using the fixed threshold, Msg=%d.\n", r);
                break;
            }
            if (r == 1 && found != 0 && x >= 91 && x <= 162) {
                const int t = correctForBacking(rnd(0.65 * factor * (x + 20)), x + 20, lDoGetScannerBg, byScannerBg);
                threshold = std::min(t, 192);
                LVLOG(kLogDetail,
                      "LVBGPAutoThreshold. Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n",
                      threshold);
                break;
            }
        }
    }

    // Limits per side: pixels from the edge that lie outside the document.
    const int32_t pad = rnd(0.02 * std::max(nResolutionX, nResolutionY));
    std::vector<int32_t> limits;
    const bool haveLimits = pLimitImage != nullptr && (nHasIR != 0 || nDoLimitByMask != 0);
    int32_t *limT = nullptr, *limB = nullptr, *limL = nullptr, *limR = nullptr;
    if (haveLimits) {
        const uint64_t entries = (uint64_t(nWidth) + uint64_t(nHeight) + 4 * uint64_t(pad)) * 2;
        try {
            limits.assign(size_t(entries), 0);
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(entries * 4));
            return kCdcLowMemory;
        }
        limT = limits.data() + pad;
        limB = limT + nWidth + 2 * pad;
        limL = limB + nWidth + 2 * pad;
        limR = limL + nHeight + 2 * pad;
        const uint8_t *limit = pLimitImage;
        int32_t limitStride = nLimitBytesPerLine;
        std::vector<uint8_t> irPlanes;
        if (nHasIR != 0) {
            // Clean the infrared plane at 100 dpi: dust and small holes
            // would otherwise cut the band.
            const int32_t w100 = std::max(rnd(nWidth * 100.0f / float(nResolutionX)), 1);
            const int32_t h100 = std::max(rnd(nHeight * 100.0f / float(nResolutionY)), 1);
            bool ok = true;
            try {
                irPlanes.resize(size_t(nWidth) * size_t(nHeight) + size_t(w100) * size_t(h100));
            } catch (const std::bad_alloc &) {
                ok = false;
                LVLOG(kLogError,
                      "Warning!! - Memory allocated failed, use the original IR mask, disable noises removal. "
                      "AllocatedSize=%u\n",
                      unsigned(size_t(nWidth) * size_t(nHeight) + size_t(w100) * size_t(h100)));
            }
            if (ok) {
                uint8_t *full = irPlanes.data(), *low = full + size_t(nWidth) * size_t(nHeight);
                int r = comScaleRGB(pLimitImage, low, 8, 1, 0, nWidth, nHeight, nLimitBytesPerLine, nResolutionX,
                                    nResolutionY, 1, 0, w100, h100, w100, 100, 100);
                if (r == 1)
                    r = comGaussianFilter3x3_C1M(low, low, nullptr, w100, h100, w100, w100, 0);
                if (r == 1)
                    r = comClose3x3_C1M(low, low, nullptr, w100, h100, w100, w100, 0, 1);
                if (r == 1)
                    r = comDilate3x3_C1M(low, low, nullptr, w100, h100, w100, w100, 0, 1);
                if (r == 1)
                    r = comScaleRGB(low, full, 8, 1, 0, w100, h100, w100, 100, 100, 1, 0, nWidth, nHeight, nWidth,
                                    nResolutionX, nResolutionY);
                if (r != 1)
                    return r;
                MDBG_IMG(kDumpIR, full, nWidth, nHeight, nWidth, 2, nResolutionX, nResolutionY,
                         "LVCDC_EC_IRImagePreprocess.tif");
                limit = full;
                limitStride = nWidth;
            }
            const uint8_t *last = limit + ptrdiff_t(nHeight - 1) * limitStride;
            cdcDetectOutOfIRImage(limT, limit, nWidth, nHeight, 1, limitStride);
            cdcDetectOutOfIRImage(limB, last, nWidth, nHeight, 1, -limitStride);
            cdcDetectOutOfIRImage(limL, limit, nHeight, nWidth, limitStride, 1);
            cdcDetectOutOfIRImage(limR, limit + nWidth - 1, nHeight, nWidth, limitStride, -1);
        } else {
            const uint8_t *last = limit + ptrdiff_t(nHeight - 1) * limitStride;
            const bool second = nDoStrongDetect != 0 && lDoGetScannerBg != 0 && byScannerBg < threshold;
            for (uint8_t code : {uint8_t(0), uint8_t(1)}) {
                if (code == 1 && !second)
                    break;
                cdcDetectOutOfImage(limT, limit, nWidth, nHeight, 1, limitStride, code);
                cdcDetectOutOfImage(limB, last, nWidth, nHeight, 1, -limitStride, code);
                cdcDetectOutOfImage(limL, limit, nHeight, nWidth, limitStride, 1, code);
                cdcDetectOutOfImage(limR, limit + nWidth - 1, nHeight, nWidth, limitStride, -1, code);
            }
        }
        if (nDoLimitByMask != 0) {
            auto cap = [](int32_t *lim, int32_t count, int32_t edge, double width, int32_t res) {
                const int32_t inner = rnd(width * res), outer = rnd((width + 0.16) * res);
                for (int32_t i = 0; i < count; ++i)
                    lim[i] = std::min(lim[i], i >= edge && i < count - edge ? inner : outer);
            };
            cap(limT, nWidth, rnd(0.12 * nResolutionX), dWidthT, nResolutionY);
            cap(limB, nWidth, rnd(0.12 * nResolutionX), dWidthB, nResolutionY);
            cap(limL, nHeight, rnd(0.12 * nResolutionY), dWidthL, nResolutionX);
            cap(limR, nHeight, rnd(0.12 * nResolutionY), dWidthR, nResolutionX);
        }
    }

    // Sides whose outer strip holds dark colours of their own keep their
    // band: it is print, not backing.
    const int32_t rowsT = std::min(rnd((0.16 + dWidthT) * nResolutionY), nHeight);
    const int32_t rowsB = std::min(rnd((0.16 + dWidthB) * nResolutionY), nHeight);
    const int32_t colsL = std::min(rnd((0.16 + dWidthL) * nResolutionX), nWidth);
    const int32_t colsR = std::min(rnd((0.16 + dWidthR) * nResolutionX), nWidth);
    const SideStrip strips[4] = {
        {"Top", pImage, nWidth, rowsT},
        {"Bottom", pImage + ptrdiff_t(nHeight - rowsB) * nBytesPerLine, nWidth, rowsB},
        {"Left", pImage, colsL, nHeight},
        {"Right", pImage + ptrdiff_t(nWidth - colsR) * nChannels, colsR, nHeight},
    };
    int disabled[4] = {0, 0, 0, 0}; // top, bottom, left, right
    for (int s = 0; s < 4; ++s) {
        const int r = cdcDetectDarkBorder(&disabled[s], strips[s].origin, 8, nChannels, nChannelSeq, strips[s].width,
                                          strips[s].height, nBytesPerLine, nResolutionX, nResolutionY);
        if (r < 1) {
            disabled[s] = 0;
            LVLOG(kLogError, "Warning!! %s: cdcDetectDarkBorder failed!! Continue. Msg=%d.\n", strips[s].name, r);
        } else {
            LVLOG(kLogDetail, "%s: cdcDetectDarkBorder detected, nDisableBorderDetect%c=%d.\n", strips[s].name,
                  strips[s].name[0], disabled[s]);
        }
    }

    // The four sides: top, bottom, then left, right.
    const int32_t bpl = nBytesPerLine;
    struct Geometry {
        int flagIndex, disabledIndex;
        uint8_t *start;
        int32_t count;
        ptrdiff_t along;
        int direction;
        ptrdiff_t across;
        int32_t depth;
        double width;
        int32_t resAlong, resAcross;
        const int32_t *limit;
        bool horizontal;
    };
    const Geometry sides[4] = {
        {0, 0, pImage, nWidth, nChannels, 1, bpl, nHeight, dWidthT, nResolutionX, nResolutionY, limT, true},
        {3, 1, pImage + ptrdiff_t(nHeight - 1) * bpl, nWidth, nChannels, -1, bpl, nHeight, dWidthB, nResolutionX,
         nResolutionY, limB, true},
        {1, 2, pImage, nHeight, bpl, 1, nChannels, nWidth, dWidthL, nResolutionY, nResolutionX, limL, false},
        {2, 3, pImage + ptrdiff_t(nWidth - 1) * nChannels, nHeight, bpl, -1, nChannels, nWidth, dWidthR, nResolutionY,
         nResolutionX, limR, false},
    };
    int results[4] = {1, 1, 1, 1};
    auto erode = [&](int i) {
        const Geometry &g = sides[i];
        if (pnDoErodeSide[g.flagIndex] == 0)
            return;
        DarkBorderSide side;
        side.nDoStrongDetect = nDoStrongDetect;
        side.nDoFixedColor = nDoFixedColor;
        side.pnFillColor = pnFillColor;
        side.nIsHorizontalSide = g.horizontal ? 1 : 0;
        side.nHasIR = pLimitImage != nullptr ? nHasIR : 0;
        side.pnBorderLimit = g.limit;
        side.nIsMixedDoc = mixed ? 1 : 0;
        side.nDisableBorderDetect = disabled[g.disabledIndex];
        side.pImage = g.start;
        side.nChannels = nChannels;
        side.pnChannelOrder = order;
        side.nCount = g.count;
        side.nStepAlong = g.along;
        side.nDirection = g.direction;
        side.nStepAcross = g.across;
        side.nDepthLimit = g.depth;
        results[i] = cdcErodeDarkBorderIndep(side, darkBorderLengths(g.width, g.resAlong, g.resAcross), &tables,
                                             uint8_t(std::clamp(threshold, 0, 255)));
    };
    erode(0);
    erode(1);
    int result = 1;
    if (results[1] < 1)
        result = results[1];
    else if (results[0] < 1)
        result = results[0];
    if (result == 1) {
        MDBG_IMG(kDumpIn, pImage, nWidth, nHeight, nBytesPerLine, dumpMode, nResolutionX, nResolutionY,
                 "LVCDC_cdcErodeDarkBorder-TB.tif");
        erode(2);
        erode(3);
        result = results[3] < 1 ? results[3] : (results[2] < 1 ? results[2] : 1);
        if (result == 1)
            MDBG_IMG(kDumpIn, pImage, nWidth, nHeight, nBytesPerLine, dumpMode, nResolutionX, nResolutionY,
                     "LVCDC_cdcErodeDarkBorder-Out.tif");
    }
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}
