// exports.cpp - the exports of the dynamic threshold family:
//
//   lThreshold       gray or colour page to a 1-bit page (INT_lThreshold)
//   AutoResolution   a 300-dpi page at 200 or 300 dpi by its length
//   AutoOrientation  refuses until the orientation engine is built
#include <algorithm>

#include "frame/boundary.h"
#include "frame/logger.h"
#include "frame/image_operation.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"
#include "bilevel/g4.h"
#include "threshold/auto_resolution.h"
#include "threshold/dynamic_threshold.h"

namespace {

constexpr const char *kInterface = "Interface.c";
constexpr const char *kInterfaceInt = "Interface_INT.c";

// The caller's 1-bit output: allocated when *pDes is NULL, otherwise grown
// to BW.BytesPerLine x Line through the allocator, so the engine never
// writes past what the buffer holds. A failed growth keeps the old buffer.
lv::OpResult prepareOutput(void **pDes, const NIDATA &ni)
{
    const uint64_t bytesPerLine = ni.OutImage.BW.BytesPerLine != 0 ? ni.OutImage.BW.BytesPerLine : ni.InImage.Pixel / 8;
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

} // namespace

extern "C" LUMIVEX_API long lThreshold(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lv::guarded("lThreshold", static_cast<long>(ERR_EXCEPTION), [&] {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", kInterface, __LINE__, "lThreshold");
        const long result = thresholdPage(pSrc, pDes, pNi, pStatus);
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out\n", kInterface, __LINE__, "lThreshold");
        return result;
    });
}

extern "C" LUMIVEX_API long AutoResolution(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lv::guarded("AutoResolution", static_cast<long>(ERR_EXCEPTION), [&]() -> long {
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
            const uint64_t stride = outMode == 1 ? (w + 7) / 8 : outMode == 2 ? w : 3ull * w;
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

extern "C" LUMIVEX_API long AutoOrientation(void *pSrc, void ** /*pDes*/, pLNIDATA /*pNi*/, void * /*reserved*/,
                                            long *pStatus)
{
    return lv::guarded("AutoOrientation", static_cast<long>(ERR_EXCEPTION), [&]() -> long {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] AutoOrientation() start.\n", kInterface, __LINE__);
        // The orientation engine is not part of the library yet.
        const long status = pSrc == nullptr ? SS_ILLEGALINPUTBUFFER : SS_FUNCTIONUNSPPORTED;
        if (pStatus != nullptr)
            *pStatus = status;
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] AutoOrientation() end.\n", kInterface, __LINE__);
        return pSrc == nullptr ? static_cast<long>(ERR_ILLEGALINPUTBUFFER) : static_cast<long>(ERR_NOTSUPPORT);
    });
}
