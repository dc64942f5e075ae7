// exports.cpp - the exports of the dynamic threshold family:
//
//   lThreshold       gray or colour page to a 1-bit page (INT_lThreshold)
//   AutoResolution   a 300-dpi page at 200 or 300 dpi by its length
//   AutoOrientation  finds the page's turn and turns it upright
#include <algorithm>
#include <cstdio>
#include <string>

#include "frame/boundary.h"
#include "frame/logger.h"
#include "frame/image_operation.h"
#include "frame/memory.h"
#include "frame/orientation_entry.h"
#include "frame/output_buffer.h"
#include "frame/convert.h"
#include "lumivex/lumivex.h"
#include "bilevel/g4.h"
#include "threshold/auto_resolution.h"
#include "threshold/dynamic_threshold.h"
#include "threshold/second_generation.h"

namespace {

constexpr const char *kInterface = "Interface.c";
constexpr const char *kInterfaceInt = "Interface_INT.c";

// The caller's 1-bit output: allocated when *pDes is NULL, otherwise grown
// to BW.BytesPerLine x Line through the allocator, so the engine never
// writes past what the buffer holds. A failed growth keeps the old buffer.
lv::OpResult prepareOutput(void **pDes, const NIDATA &ni)
{
    const uint64_t bytesPerLine = lv::threshold::BilevelRowBytes(ni.OutImage.BW.BytesPerLine, ni.InImage.Pixel);
    return lv::growOutput(pDes, std::max<uint64_t>(ni.InImage.Line, 1), std::max<uint64_t>(bytesPerLine, 1));
}

long thresholdPage(void *pSrc, void **pDes, pLNIDATA pNi, long *pStatus)
{
    lv::ImageOperation op(kInterfaceInt, "INT_lThreshold", pStatus);
    lv::OpResult r = op.checkCommon(pSrc, pDes, pNi, true);
    if (r.failed())
        return op.finish(r);
    const uint8_t mode = lv::lowMode(pNi->InImage.ScanMode);
    if (mode == 0 || mode == 1)
        return op.finish(op.refuse(ERR_BADVALUE, SS_MODEUNSUPPORTED, "Bad value: pNi->InImage.ScanMode"));
    if ((pNi->InImage.ScanMode & 0x1E) == 0)
        return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.ScanMode"));
    if ((pNi->OutImage.OutMode & 1) != 0) {
        r = prepareOutput(pDes, *pNi);
        if (r.failed())
            return op.finish(r);
    }
    long status = SS_OK;
    const long result = DoScanEye(static_cast<uint8_t *>(*pDes), lv::regionStart(pSrc, pNi->InImage), pNi,
                                  pNi->InImage.Line, &status, 0);
    if (result < 0)
        return op.finish({result, status});
    // Group 4 output replaces the page in the caller's buffer by its coded
    // stream; a coding failure keeps the engine's status.
    const uint8_t compression = pNi->OutImage.BW.Compression;
    if (compression == 1 || compression == 2) {
        uint32_t width = pNi->OutImage.ImageWidth, height = pNi->OutImage.ImageHeight;
        const long coded = SaveBWToG4Tiff(*pDes, &width, &height, pNi->OutImage.BW.BytesPerLine, pNi->InImage.XRes,
                                          pNi->InImage.YRes, pNi, pDes);
        if (coded < 0)
            return op.finish({coded, status});
    }
    return op.finish({});
}


// Status of each quarter turn the engine can answer; anything else is no
// decision.
long orientationStatus(int64_t angle)
{
    switch (angle) {
    case 0:
        return SS_ORIENTATION0;
    case 11520:
        return SS_ORIENTATION90;
    case 23040:
        return SS_ORIENTATION180;
    case 34560:
        return SS_ORIENTATION270;
    default:
        return SS_ORIENTATIONUNKNOWN;
    }
}

int dumpMode(uint8_t bitsPerPixel)
{
    return bitsPerPixel == 1 ? 1 : bitsPerPixel == 8 ? 2 : bitsPerPixel == 24 ? 4 : 0;
}

// The first page of a run clears the numbered dumps of the last run.
void clearOrientationDumps()
{
    const std::string folder = lv::debugFolder();
    for (const char *pattern : {"%sAutoOri%0.4d.tif", "%sAutoOri%0.4d_Out.tif"})
        for (int page = 1;; ++page) {
            char name[1024];
            std::snprintf(name, sizeof name, pattern, folder.c_str(), page);
            if (std::remove(name) != 0)
                break;
        }
}

void dumpOrientationPage(const void *image, const NIDATA &ni, long width, long height, long bytesPerLine,
                         const char *pattern)
{
    char name[64];
    std::snprintf(name, sizeof name, pattern, int(ni.InImage.CurPages));
    MDBG_IMG(0, image, width, height, bytesPerLine, dumpMode(ni.InImage.BitsPerPixel), ni.InImage.XRes,
             ni.InImage.YRes, name);
}

// The record and buffers of a call, before the engine reads a byte: the
// common checks (the page's geometry in 64 bits, the source) and, for a
// call that turns the page, an output buffer the turn can fill: none (one
// is allocated), the source itself (turned in place) or a block of this
// library (grown). A buffer of the caller's own cannot be grown to the
// turned page, so it is refused.
lv::OpResult checkOrientationCall(void *pSrc, void **pDes, const NIDATA *pNi)
{
    lv::ImageOperation op(kInterface, "AutoOrientation", nullptr);
    // A missing source, then a depth the engine does not read (1, 8, 24 and
    // 32 bits), answer as the engine's own checks do, before the geometry.
    if (pNi != nullptr && pSrc == nullptr)
        return {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    if (const uint8_t bits = pNi != nullptr ? pNi->InImage.BitsPerPixel : 8;
        bits != 1 && bits != 8 && bits != 24 && bits != 32)
        return op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel");
    const bool turns = pNi != nullptr && pNi->OutImage.Rotate != 6;
    const lv::OpResult common = op.checkCommon(pSrc, pDes, pNi, turns);
    if (common.failed() || !turns || *pDes == pSrc)
        return common;
    return lv::refuseCallerOutput(pDes);
}

long autoOrientation(void *pSrc, void **pDes, NIDATA *pNi, long *pStatus)
{
    long ignored = 0;
    long &status = pStatus != nullptr ? *pStatus : ignored;
    if (const lv::OpResult checked = checkOrientationCall(pSrc, pDes, pNi); checked.failed()) {
        status = checked.status;
        return checked.result;
    }
    NIDATA &ni = *pNi;
    const lv::OrientationEntry entry = lv::orientationEntry();
    if (entry.detect == nullptr || entry.ready == nullptr) {
        status = SS_FUNCTIONUNSPPORTED;
        return ERR_NOTSUPPORT;
    }
    const bool dumps = (lv::debugWord() & LV_DEBUG_DUMPS) != 0;
    if (dumps) {
        if (ni.InImage.CurPages == 1)
            clearOrientationDumps();
        dumpOrientationPage(pSrc, ni, ni.InImage.Pixel, ni.InImage.Line, ni.InImage.BytesPerLine, "AutoOri%0.4d.tif");
    }
    status = 0;
    int64_t angle = -1;
    const LVAOSETTING &ao = ni.OutImage.AO;
    const long engine = entry.detect(static_cast<const uint8_t *>(pSrc), &angle, ni.InImage.BitsPerPixel,
                                     ni.InImage.Pixel, ni.InImage.Line, ni.InImage.BytesPerLine, ni.InImage.XRes,
                                     nullptr, nullptr, 0, ao.AOMode, ao.AreaLeft, ao.AreaTop, ao.AreaRight,
                                     ao.AreaBottom);
    if (engine != 0) {
        status = engine == ERR_FAIL ? SS_ORIENTATIONFAILED : engine == ERR_BADVALUE ? SS_BITSUNSUPPORTED : 0;
        return engine;
    }
    status = orientationStatus(angle);
    if (ni.OutImage.Rotate == 6)
        return 0;
    // The turn knows 1, 8 and 24 bits only; a 32-bit page would come back
    // unturned with no size, so it is refused rather than reported done.
    if (dumpMode(ni.InImage.BitsPerPixel) == 0) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Error! A %d-bit page cannot be turned.\n", kInterface, __LINE__,
             int(ni.InImage.BitsPerPixel));
        status = SS_BITSUNSUPPORTED;
        return ERR_BADVALUE;
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Auto Orientation Rotate Image Start.\n", kInterface, __LINE__);
    long outBytesPerLine = 0, outWidth = 0, outHeight = 0;
    const long turn = status == SS_ORIENTATIONUNKNOWN ? 0 : long(angle);
    if (RotateImage(static_cast<uint8_t *>(pSrc), reinterpret_cast<uint8_t **>(pDes), ni.InImage.BitsPerPixel,
                    ni.InImage.Pixel, ni.InImage.Line, ni.InImage.BytesPerLine, &outBytesPerLine, &outWidth,
                    &outHeight, turn) != 0) {
        status = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    ni.OutImage.ImageWidth = outWidth;
    ni.OutImage.ImageHeight = outHeight;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Auto Orientation Rotate Image End.\n", kInterface, __LINE__);
    if (ni.InImage.BitsPerPixel == 1)
        ni.OutImage.BW.BytesPerLine = outBytesPerLine;
    if (dumps && dumpMode(ni.InImage.BitsPerPixel) != 0) {
        const long stride = ni.InImage.BitsPerPixel == 1 ? long(ni.OutImage.BW.BytesPerLine)
                                                          : outWidth * (ni.InImage.BitsPerPixel / 8);
        dumpOrientationPage(*pDes, ni, outWidth, outHeight, stride, "AutoOri%0.4d_Out.tif");
    }
    return 0;
}

} // namespace

extern "C" LUMIVEX_API long lThreshold(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lv::guarded("lThreshold", lv::operationAnswer(pStatus), [&] {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", kInterface, __LINE__, "lThreshold");
        const long result = thresholdPage(pSrc, pDes, pNi, pStatus);
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out\n", kInterface, __LINE__, "lThreshold");
        return result;
    });
}

extern "C" LUMIVEX_API long AutoResolution(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lv::guarded("AutoResolution", lv::operationAnswer(pStatus), [&]() -> long {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s AutoResolution in\n", kInterface, __LINE__, "AutoResolution");
        // The common checks first: pNi and the page geometry are read below.
        lv::ImageOperation op(kInterface, "AutoResolution", nullptr);
        lv::OpResult r = op.checkCommon(pSrc, pDes, pNi, true);
        if (!r.failed())
            r = lv::refuseCallerOutput(pDes);
        if (r.failed()) {
            if (pStatus != nullptr)
                *pStatus = r.status;
            return r.result;
        }
        LVINIMAGE &in = pNi->InImage;
        MDBG(LV_LOG_DETAIL, "", "",
             "[%s:%d] %s pNi->InImage.Pixel=%d\n pNi->InImage.Line=%d \n pNi->InImage.BytesPerLine=%d \n "
             "pNi->InImage.ScanMode=%d \n pNi->InImage.XRes=%d \n pNi->InImage.YRes=%d\n pNi->OutImage.Option=%d\n "
             "pNi->OutImage.OutMode=%d\n",
             kInterface, __LINE__, "AutoResolution", static_cast<int>(in.Pixel), static_cast<int>(in.Line),
             static_cast<int>(in.BytesPerLine), in.ScanMode, in.XRes, in.YRes, pNi->OutImage.Option,
             pNi->OutImage.OutMode);
        const uint8_t *source = lv::regionStart(pSrc, in);
        const int dumpMode = in.BitsPerPixel == 8 ? 2 : in.BitsPerPixel == 24 ? 4 : 0;
        MDBG_IMG(1, source, in.Pixel, in.Line, in.BytesPerLine, dumpMode, in.XRes, in.YRes, "AutoResolution_in.tif");
        long status = SS_OK;
        if (in.XRes != 300) {
            status = SS_FUNCTIONUNSPPORTED;
            if (pStatus != nullptr)
                *pStatus = status;
            return static_cast<long>(ERR_NOTSUPPORT);
        }
        const lv::ImageView page{source, in.Pixel, in.Line, in.BytesPerLine, in.BitsPerPixel, in.ScanMode, in.XRes};
        AutoResolutionResult out{pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight};
        const int result =
            AutoResolutionCore(page, pNi->OutImage.OutMode, reinterpret_cast<uint8_t **>(pDes), pNi, out);
        const int64_t chosen = out.resolution;
        pNi->OutImage.ImageWidth = out.width;
        pNi->OutImage.ImageHeight = out.height;
        if (pStatus != nullptr)
            *pStatus = static_cast<long>(chosen);
        if (result == 0) {
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s AutoResolution out(Success: %ld dpi)\n", kInterface, __LINE__,
                 "AutoResolution", static_cast<long>(chosen));
            const uint32_t w = pNi->OutImage.ImageWidth, h = pNi->OutImage.ImageHeight;
            const int outMode = pNi->OutImage.OutMode;
            const uint64_t stride = lv::modeRowBytes(uint32_t(outMode), w);
            MDBG_IMG(1, *pDes, w, h, static_cast<long>(stride), outMode, static_cast<int>(chosen),
                     static_cast<int>(chosen), "AutoResolution_out.tif");
            return 0L;
        }
        if (result == ERR_LOWMEMORY || result == SS_LOWMEMORY) {
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s AutoResolution out(low memory)\n", kInterface, __LINE__,
                 "AutoResolution");
            return static_cast<long>(ERR_LOWMEMORY);
        }
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s AutoResolution out(Error code: %id)\n", kInterface, __LINE__,
             "AutoResolution", result);
        return static_cast<long>(result);
    });
}

extern "C" LUMIVEX_API long AutoOrientation(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lv::guarded("AutoOrientation", lv::operationAnswer(pStatus), [&]() -> long {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] AutoOrientation() start.\n", kInterface, __LINE__);
        const long result = autoOrientation(pSrc, pDes, pNi, pStatus);
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] AutoOrientation() end.\n", kInterface, __LINE__);
        return result;
    });
}
