/*
 * colour_detection.cpp - the main colours of a page. The analysis mask
 * (all pixels, a given mask or the foreground) is built and eroded at full
 * resolution and narrowed to the asked kind of colour; image and mask are
 * then sampled onto a coarse grid, where the colours are extracted and
 * ordered by share.
 */
#include "colour/colour_detection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/analysis_mask.h"
#include "colour/bgp_common.h"
#include "colour/colour_extraction.h"
#include "colour/work_buffer.h"
#include "colour/working_images.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr long kMargin = BGP_MAP_MARGIN;
constexpr long kMaxSide = 65535;

void copyRows(const uint8_t *from, long fromStride, uint8_t *to, long toStride, long width, long height)
{
    for (long j = 0; j < height; ++j)
        std::memcpy(to + static_cast<int64_t>(j) * toStride, from + static_cast<int64_t>(j) * fromStride,
                    static_cast<size_t>(width));
}

/* The checks of the core, in their order; 1 when they pass. */
int checkCore(const BGPSettings *s, const int32_t *colourCount, const BGPColorItem *records, const uint8_t *image,
              long most, long bits, long channels, long sequence, long width, long height, long bytesPerLine, long xRes,
              long yRes, long resolution, long foreground, const uint8_t *foregroundMask, long foregroundStride,
              long foregroundOnly, const uint8_t *roi, long roiStride)
{
    if (colourCount == nullptr || s == nullptr || records == nullptr || image == nullptr || most < 1 || xRes < 1 ||
        yRes < 1 || resolution <= 49)
        return BGP_WRONG("LVBGPColorDetection");
    if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || xRes < 50 || sequence < 0 || sequence > 5 ||
        yRes < 50) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Not support mode.\n", __FILE_NAME__, __LINE__, "LVBGPColorDetection");
        return -4;
    }
    if (height < 1 || width < 1 || bytesPerLine < channels * width)
        return BGP_WRONG("LVBGPColorDetection");
    if (foreground != 0 && !(foregroundMask != nullptr ? foregroundStride >= width : foregroundStride < width))
        return BGP_WRONG("LVBGPColorDetection");
    if (foregroundOnly != 0 && foreground == 0 && s->byForegroundSensitivity > 20)
        return BGP_WRONG("LVBGPColorDetection");
    if (foregroundOnly != 0 && !(roi != nullptr ? roiStride >= width : roiStride < width))
        return BGP_WRONG("LVBGPColorDetection");
    if (s->lMode < 3 || s->lMode > 8 || (s->lMode >= 4 && (s->lColorDetectRange < 0 || s->lColorDetectRange > 255)))
        return BGP_WRONG("LVBGPColorDetection");
    if (s->lPerformanceMode < 0 || s->lPerformanceMode > 2 || s->lRegionSize100In2 < 0)
        return BGP_WRONG("LVBGPColorDetection");
    if (width < xRes || height < yRes || width > kMaxSide || height > kMaxSide) {
        MDBG(1, "", "", "[%s:%d] %s Too small document.\n", __FILE_NAME__, __LINE__, "LVBGPColorDetection");
        return 2;
    }
    return 1;
}

/* The foreground of the page into the analysis mask (0 paper, 255 analysed). */
int foregroundMask(const BGPSettings &s, const uint8_t *image, long channels, long sequence, long width, long height,
                   long bytesPerLine, long xRes, long yRes, uint8_t *mask, long maskStride)
{
    if (s.lPerformanceMode != 0) {
        uint8_t threshold = s.byThreshold;
        if (s.lPerformanceMode == 2) {
            const bool corrected = s.lHasColorCorrection != 0;
            int32_t found = 0;
            uint8_t detected = threshold;
            const int code = bgpDetectDocThreshold(s.lMode == 8 ? 1 : 0, s.lColorDetectRange, image, 8, channels,
                                                   sequence, 0.2, width, height, bytesPerLine, xRes, yRes, 100,
                                                   s.byThreshold, corrected ? 256 : 224, corrected ? 64 : 48,
                                                   corrected ? 56 : 32, 16, &found, &detected);
            if (code < 1)
                return code;
            if (found != 0)
                threshold = detected;
        }
        LVLOG(4, "bgpThreshold\n");
        return bgpThreshold(image, mask, 8, channels, sequence, width, height, bytesPerLine, xRes, yRes, width, height,
                            maskStride, xRes, yRes, 0, 255, threshold);
    }
    // The dynamic threshold needs square pixels: a page scanned at two
    // resolutions is first sampled down to the lower one.
    const uint8_t *work = image;
    long workChannels = channels, workSequence = sequence, workWidth = width, workHeight = height;
    long workStride = bytesPerLine, workRes = xRes;
    lvcolour::WorkBuffer scaled;
    if (xRes != yRes) {
        workRes = std::min(xRes, yRes);
        workWidth = static_cast<long>(static_cast<int64_t>(workRes) * width / xRes);
        workHeight = static_cast<long>(static_cast<int64_t>(workRes) * height / yRes);
        workChannels = channels == 1 ? 1 : 3;
        workSequence = channels == 1 ? 0 : 1;
        workStride = workWidth * workChannels;
        const uint64_t bytes = static_cast<uint64_t>(workStride) * workHeight;
        scaled = lvcolour::WorkBuffer(bytes, 1);
        if (!scaled)
            return BGP_NO_MEMORY("LVBGPColorDetection", bytes);
        const int code = bgpScaleRGB(image, scaled.as(), 8, channels, sequence, width, height, bytesPerLine, xRes, yRes,
                                     workChannels, workSequence, workWidth, workHeight, workStride, workRes, 1);
        if (code < 1)
            return code;
        work = scaled.as();
    }
    LVLOG(4, "bgpExtractForegroundDT\n");
    return bgpExtractForegroundDT(work, mask, 8, workChannels, workSequence, workWidth, workHeight, workStride, workRes,
                                  workRes, width, height, maskStride, xRes, yRes, 0, 255,
                                  std::min(bgpForegroundThresholdSensitivity(s.byForegroundSensitivity), 100L), 127);
}

} // namespace

int LVBGPColorDetection(const BGPSettings *settings, int32_t *colourCount, int32_t mostColours, BGPColorItem *records,
                        const uint8_t *image, int32_t bitsPerChannel, int32_t channels, int32_t sequence, int32_t width,
                        int32_t height, int32_t bytesPerLine, int32_t xResolution, int32_t yResolution,
                        int32_t resolution, int32_t foreground, const uint8_t *foregroundMaskIn,
                        int32_t foregroundStride, int32_t foregroundOnly, uint8_t *roiMask, int32_t roiStride)
{
    MDBG(3, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    const auto leave = [](int code) {
        MDBG(3, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, "LVBGPColorDetection", code);
        return code;
    };
    const long most = std::clamp<long>(mostColours, 0, 16);
    if (mostColours > 0 && records != nullptr)
        std::fill_n(records, most, BGPColorItem{});
    int code = checkCore(settings, colourCount, records, image, most, bitsPerChannel, channels, sequence, width, height,
                         bytesPerLine, xResolution, yResolution, resolution, foreground, foregroundMaskIn,
                         foregroundStride, foregroundOnly, roiMask, roiStride);
    if (code != 1)
        return leave(code);
    const BGPSettings &s = *settings;
    const long stride = width + 2 * kMargin;
    const uint64_t maskBytes = static_cast<uint64_t>(height + 2 * kMargin) * stride;
    lvcolour::WorkBuffer maskBlock(maskBytes, 1);
    if (!maskBlock)
        return leave(BGP_NO_MEMORY("LVBGPColorDetection", maskBytes));
    uint8_t *mask = maskBlock.as() + kMargin * stride + kMargin;
    // Every path below writes the whole inside before it is read: only the
    // margins are cleared (the top rows with the first left margin, each
    // right margin with the next row's left one, the last right margin with
    // the bottom rows).
    std::memset(maskBlock.as(), 0, static_cast<size_t>(kMargin * stride + kMargin));
    for (long j = 0; j + 1 < height; ++j)
        std::memset(mask + static_cast<int64_t>(j) * stride + width, 0, static_cast<size_t>(2 * kMargin));
    std::memset(mask + static_cast<int64_t>(height - 1) * stride + width, 0,
                static_cast<size_t>(kMargin + kMargin * stride));
    if (foreground != 0) {
        if (foregroundMaskIn != nullptr)
            copyRows(foregroundMaskIn, foregroundStride, mask, stride, width, height);
        else
            for (long j = 0; j < height; ++j)
                std::memset(mask + j * stride, 255, static_cast<size_t>(width));
        if (foregroundOnly != 0 && roiMask != nullptr)
            copyRows(mask, stride, roiMask, roiStride, width, height);
    } else if (foregroundOnly != 0) {
        code = foregroundMask(s, image, channels, sequence, width, height, bytesPerLine, xResolution, yResolution, mask,
                              stride);
        if (code < 1)
            return leave(code);
        if (roiMask != nullptr)
            copyRows(mask, stride, roiMask, roiStride, width, height);
    } else {
        for (long j = 0; j < height; ++j)
            std::memset(mask + j * stride, 255, static_cast<size_t>(width));
    }
    MDBG_IMG(5, mask, width, height, stride, 2, xResolution, yResolution, "LVBGP_A_ForeROI.tif");
    LVLOG(4, "bgpPatternErosion\n");
    code = bgpPatternErosion(mask, mask, width, height, stride, stride, 0, 255,
                             std::max<long>(static_cast<long>(s.lErosionIterations), 0L));
    if (code < 1)
        return leave(code);
    MDBG_IMG(5, mask, width, height, stride, 2, xResolution, yResolution, "LVBGP_B_EroseForeROI.tif");
    LVLOG(4, "bgpCheckImageCOI\n");
    code = bgpCheckImageCOI(image, mask, 8, channels, sequence, width, height, bytesPerLine, width, height, stride,
                            s.lMode, 0, 255, s.lColorDetectRange);
    if (code < 1)
        return leave(code);
    MDBG_IMG(5, mask, width, height, stride, 2, xResolution, yResolution, "LVBGP_B_ForeROI_AfterCheckCOI.tif");

    // The analysis grid: six planes and the label map, each with margins.
    const long gw = static_cast<long>(static_cast<int64_t>(resolution) * width / xResolution);
    const long gh = static_cast<long>(static_cast<int64_t>(resolution) * height / yResolution);
    const long gs = gw + 2 * kMargin;
    const uint64_t planeBytes = static_cast<uint64_t>(gh + 2 * kMargin) * gs;
    lvcolour::WorkBuffer gridBlock(7 * planeBytes, 1, true);
    if (!gridBlock)
        return leave(BGP_NO_MEMORY("LVBGPColorDetection", 7 * planeBytes));
    const auto plane = [&](int k) { return gridBlock.as() + k * planeBytes + kMargin * gs + kMargin; };
    uint8_t *const rgb[3] = {plane(0), plane(1), plane(2)};
    uint8_t *const lcc[3] = {plane(3), plane(4), plane(5)};
    uint8_t *labels = plane(6);
    LVLOG(4, "bgpScaleToRGBLCC\n");
    int32_t analysed = 0;
    const BGPGrid grid{gw, gh, gs, gs, resolution, 0, 1, 2, 1, 80};
    code =
        bgpScaleToRGBLCC(image, mask, rgb, lcc, labels, &analysed, 8, channels, sequence, width, height, bytesPerLine,
                         xResolution, yResolution, width, height, stride, xResolution, yResolution, grid);
    if (code < 1)
        return leave(code);
    const char *planeNames[7] = {"LVBGP_C_RGBImage0.tif", "LVBGP_C_RGBImage1.tif", "LVBGP_C_RGBImage2.tif",
                                 "LVBGP_C_LCCImage0.tif", "LVBGP_C_LCCImage1.tif", "LVBGP_C_LCCImage2.tif",
                                 "LVBGP_C_BGROI.tif"};
    for (int k = 0; k < 7; ++k)
        MDBG_IMG(7, plane(k), gw, gh, gs, 2, resolution, resolution, planeNames[k]);

    // The smallest colour, in grid pixels of the analysed share of the grid.
    const float share = static_cast<float>(analysed) / static_cast<float>(static_cast<int64_t>(gw) * gh);
    const float area = static_cast<float>(static_cast<int64_t>(resolution) * resolution * s.lRegionSize100In2 / 100);
    BGPExtraction extraction;
    extraction.resolution = resolution;
    extraction.minimumSize = std::max(1L, static_cast<long>(std::floor(area * share + 0.5f)));
    extraction.mostColours = extraction.mostLabels = most;
    BGPColorItem table[BGP_COLOUR_TABLE] = {};
    int32_t found = 0, left = analysed;
    LVLOG(4, "bgpColorDetect\n");
    code = bgpColorDetect(rgb, lcc, labels, channels == 1 ? 1 : 3, gw, gh, gs, gs, extraction, &found, table, &left);
    if (code < 1)
        return leave(code);
    MDBG_IMG(5, labels, gw, gh, gs, 2, resolution, resolution, "LVBGP_D_BGROI.tif");
    LVLOG(4, "bgpSetColor\n");
    code = bgpSetColor(found, colourCount, most, table, records);
    if (code < 1)
        return leave(code);
    if (foregroundOnly != 0 && roiMask != nullptr) {
        LVLOG(4, "bgpMarkROIColor\n");
        code = bgpMarkROIColor(found, labels, gw, gh, gs, resolution, roiMask, width, height, roiStride, xResolution,
                               yResolution);
        MDBG_IMG(5, roiMask, width, height, roiStride, 2, xResolution, yResolution, "LVBGP_E_MaskROI.tif");
    }
    return leave(code);
}

long bgpColorDetection(int64_t *plColorCount, int64_t MaxColorCount, BGPDetectedColor *pColor, const uint8_t *pSrc,
                       int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth, int64_t lHeight,
                       int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution, int64_t lHasColorCorrection,
                       int64_t DetectResolution, int64_t lMode, int64_t lDetectForegroundOnly, int64_t lPerformanceMode,
                       uint8_t byThreshold, uint8_t byForegroundSensitivity, int64_t lColorDetectRange,
                       int64_t lErosionIterations, uint8_t *pMaskROI, int64_t lROIBytesPerLine, long *pStatus)
{
    MDBG(2, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    const auto argument = [](const char *name, long long v) {
        MDBG(2, "", "", "[%s:%d] %s In: %s=%lld\n", __FILE_NAME__, __LINE__, "bgpColorDetection", name, v);
    };
    argument("MaxColorCount", MaxColorCount);
    argument("lBitsPerPixel", lBitsPerPixel);
    argument("lChannelSeq", lChannelSeq);
    argument("lWidth", lWidth);
    argument("lHeight", lHeight);
    argument("lBytesPerLine", lBytesPerLine);
    argument("lXResolution", lXResolution);
    argument("lYResolution", lYResolution);
    argument("lHasColorCorrection", lHasColorCorrection);
    argument("DetectResolution", DetectResolution);
    argument("lMode", lMode);
    argument("lDetectForegroundOnly", lDetectForegroundOnly);
    argument("lPerformanceMode", lPerformanceMode);
    argument("byThreshold", byThreshold);
    argument("byForegroundSensitivity", byForegroundSensitivity);
    argument("lColorDetectRange", lColorDetectRange);
    argument("lErosionIterations", lErosionIterations);
    MDBG(2, "", "", "[%s:%d] %s In: pSrc=%p, pMaskROI=%p, lROIBytesPerLine=%lld\n", __FILE_NAME__, __LINE__, __func__,
         static_cast<const void *>(pSrc), static_cast<void *>(pMaskROI), static_cast<long long>(lROIBytesPerLine));
    long result = 0, status = 0;
    const auto finish = [&](long r, long st, int64_t count) {
        if (plColorCount != nullptr)
            *plColorCount = count;
        if (pStatus != nullptr) {
            *pStatus = st;
            MDBG(2, "", "", "[%s:%d] %s Out: *pStatus=%ld\n", __FILE_NAME__, __LINE__, "bgpColorDetection", st);
        }
        MDBG(2, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, __LINE__, "bgpColorDetection", r);
        return r;
    };
    const auto refuse = [&](long r, long st, bool message) {
        if (message)
            MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, "bgpColorDetection");
        return finish(r, st, 0);
    };
    if (MaxColorCount <= 0)
        return finish(0, 0, 0);
    if (pStatus == nullptr) {
        if (plColorCount != nullptr)
            *plColorCount = 0;
        return ERR_BADVALUE;
    }
    if (pColor == nullptr || plColorCount == nullptr || pSrc == nullptr)
        return refuse(ERR_BADVALUE, SS_NULLPARAMETER, true);
    if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32)
        return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, true);
    if (lHeight < 1 || lWidth < 1 || lWidth > INT32_MAX / 4 || lBytesPerLine < (lWidth * lBitsPerPixel + 7) / 8 ||
        lErosionIterations < 0)
        return refuse(ERR_BADVALUE, SS_ILLEGALDATA, true);
    if (lXResolution <= 0)
        lXResolution = 200;
    if (lYResolution <= 0)
        lYResolution = 200;
    const bool roiMismatch =
        lDetectForegroundOnly != 0 && !(pMaskROI != nullptr ? lROIBytesPerLine >= lWidth : lROIBytesPerLine < lWidth);
    if (lMode < 0 || lMode > 5 || byForegroundSensitivity > 20 || roiMismatch)
        return refuse(ERR_BADVALUE, SS_ILLEGALDATA, true);
    if (lChannelSeq < 0 || lChannelSeq > 5)
        return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, false);
    if (lPerformanceMode < 0 || lPerformanceMode > 2)
        return refuse(ERR_BADVALUE, SS_ILLEGALDATA, true);
    // Values the 32-bit core cannot hold are refused as wrong parameters.
    const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(lHeight) || !fits(lBytesPerLine) || !fits(lXResolution) || !fits(lYResolution) ||
        !fits(DetectResolution) || !fits(lColorDetectRange) || !fits(lErosionIterations) || !fits(lROIBytesPerLine))
        return refuse(ERR_BADVALUE, SS_ILLEGALDATA, true);
    BGPSettings settings{};
    settings.lMode = static_cast<int32_t>(lMode + 3);
    settings.lPerformanceMode = static_cast<int32_t>(lPerformanceMode);
    settings.byThreshold = byThreshold;
    settings.lHasColorCorrection = lHasColorCorrection != 0 ? 1 : 0;
    settings.byForegroundSensitivity = byForegroundSensitivity;
    settings.lColorDetectRange = static_cast<int32_t>(lColorDetectRange);
    settings.lErosionIterations = static_cast<int32_t>(lErosionIterations);
    BGPColorItem items[16] = {};
    int32_t count = 0;
    const int32_t most = static_cast<int32_t>(std::min<int64_t>(MaxColorCount, 16));
    const int core = LVBGPColorDetection(
        &settings, &count, most, items, pSrc, 8, static_cast<int32_t>(lBitsPerPixel / 8),
        static_cast<int32_t>(lChannelSeq), static_cast<int32_t>(lWidth), static_cast<int32_t>(lHeight),
        static_cast<int32_t>(lBytesPerLine), static_cast<int32_t>(lXResolution), static_cast<int32_t>(lYResolution),
        static_cast<int32_t>(DetectResolution), 0, nullptr, 0, lDetectForegroundOnly != 0 ? 1 : 0, pMaskROI,
        static_cast<int32_t>(lROIBytesPerLine));
    bool copy = true;
    switch (core) {
    case 2:
        result = 0;
        status = SS_ORIENTATIONUNKNOWN;
        break;
    case -2:
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
        copy = false;
        break;
    case -3:
        result = ERR_EXCEPTION;
        status = SS_PROCESSFAILED;
        copy = false;
        break;
    case -4:
        result = ERR_NOTSUPPORT;
        status = SS_FUNCTIONUNSPPORTED;
        copy = false;
        break;
    case -9:
        result = ERR_LOWMEMORY;
        status = SS_LOWMEMORY;
        copy = false;
        break;
    case -10:
        result = ERR_BADVALUE;
        status = SS_NULLPARAMETER;
        copy = false;
        break;
    default:
        if (core < 0) {
            MDBG(1, "", "", "[%s:%d] %s Error!! Unknown.\n", __FILE_NAME__, __LINE__, __func__);
            result = ERR_UNKNOWN;
            status = SS_ILLEGALDATA;
        }
        break;
    }
    std::fill_n(pColor, MaxColorCount, BGPDetectedColor{});
    if (core < 0)
        count = 0;
    if (copy) {
        for (int32_t k = 0; k < count; ++k) {
            const BGPColorItem &from = items[k];
            BGPDetectedColor &to = pColor[k];
            to.lIndex = from.lIndex;
            to.lColorIndex = from.lColorIndex;
            to.lFeatureType = from.lFeatureType;
            to.lRegionSizeRatio = from.lRegionSizeRatio;
            to.lC1C2Ratio = from.lC1C2Ratio;
            for (int c = 0; c < 3; ++c) {
                to.RGB[c] = static_cast<uint8_t>(std::clamp(from.RGB[c], 0, 255));
                to.LCC[c] = from.LCC[c];
                to.lLCCRangeL[c] = from.lLCCRangeL[c];
                to.lLCCRangeH[c] = from.lLCCRangeH[c];
            }
            MDBG(3, "", "", "[%s:%d] %s \tColor Count: ID=%d\n", __FILE_NAME__, __LINE__, __func__, k);
            MDBG(3, "", "", "[%s:%d] %s \t\tlIndex=%d, lColorIndex=%d, lFeatureType=%d\n", __FILE_NAME__, __LINE__,
                 __func__, from.lIndex, from.lColorIndex, from.lFeatureType);
            MDBG(3, "", "", "[%s:%d] %s \t\tlRegionSizeRatio=%d, lC1C2Ratio=%d\n", __FILE_NAME__, __LINE__, __func__,
                 from.lRegionSizeRatio, from.lC1C2Ratio);
            MDBG(3, "", "", "[%s:%d] %s \t\tRGB=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, __func__, to.RGB[0],
                 to.RGB[1], to.RGB[2]);
            MDBG(3, "", "", "[%s:%d] %s \t\tLCC=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, __func__, from.LCC[0],
                 from.LCC[1], from.LCC[2]);
            MDBG(3, "", "", "[%s:%d] %s \t\tlLCCRangeL=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, __func__,
                 from.lLCCRangeL[0], from.lLCCRangeL[1], from.lLCCRangeL[2]);
            MDBG(3, "", "", "[%s:%d] %s \t\tlLCCRangeH=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, __func__,
                 from.lLCCRangeH[0], from.lLCCRangeH[1], from.lLCCRangeH[2]);
        }
    } else {
        count = 0;
    }
    return finish(result, status, count);
}
