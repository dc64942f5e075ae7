/*
 * background_export.cpp - the export BackgroundProcess: OutImage's
 * BackgroundSmooth bits and the sensitivity OutImage.Mask become the
 * background engine's settings, and the region is smoothed or cleaned.
 */
#include <algorithm>
#include <cstdio>

#include "colour/background.h"
#include "colour/background_settings.h"
#include "colour/channel_sequence.h"
#include "colour/export_guard.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface_INT.c";
constexpr const char *kName = "BackgroundProcess";

void dumpName(char (&name)[32], const LVINIMAGE &in, const char *suffix)
{
    std::snprintf(name, sizeof name, "LVBGP_%04d_%s.tif", in.CurPages % 10000, suffix);
}

long backgroundProcess(void *pSrc, void **pDes, NIDATA *pNi, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    if (pNi == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p\n", kSource, __LINE__, kName, pSrc,
             static_cast<void *>(pDes), static_cast<void *>(pNi));
        return op.finish(op.refuse(ERR_BADVALUE, SS_NULLPARAMETER, "Bad value: pNi=(nil)"));
    }
    LVINIMAGE &in = pNi->InImage;
    lv::OpResult out;
    out.result = MemoryAllocationTest(pSrc, 1, lv::sourceBytes(in), &out.status);
    if (out.failed())
        return op.finish(out);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p\n", kSource, __LINE__, kName, pSrc,
         static_cast<void *>(pDes), static_cast<void *>(pNi));
    char name[32];
    if (pSrc != nullptr) {
        dumpName(name, in, "pSrc");
        MDBG_IMG(1, pSrc, in.x + in.Pixel, in.y + in.Line, in.BytesPerLine, lv::lowMode(in.ScanMode), in.XRes, in.YRes,
                 name);
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", kSource, __LINE__,
         kName, in.ScanType, in.ScanMode);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d, pNi->InImage.BackgroundType=%d\n",
         kSource, __LINE__, kName, in.CurPages, in.BackgroundColor, in.BackgroundType);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n", kSource,
         __LINE__, kName, in.x, in.y, in.Pixel, in.Line);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%u, pNi->InImage.XRes=%d, "
         "pNi->InImage.YRes=%d\n",
         kSource, __LINE__, kName, in.BitsPerPixel, in.BytesPerLine, in.XRes, in.YRes);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pNi->OutImage.OutMode=%d\n", kSource, __LINE__, kName,
         pNi->OutImage.OutMode);
    if (pSrc == nullptr || pDes == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", kSource, __LINE__,
             kName, pSrc, static_cast<void *>(pDes));
        out = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    } else if (lv::lowMode(in.ScanMode) <= 1) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", kSource, __LINE__,
             kName, in.ScanMode);
        out = {ERR_BADVALUE, SS_MODEUNSUPPORTED};
    } else {
        const lvcolour::BackgroundRequest r =
            lvcolour::backgroundRequest(pNi->OutImage.BackgroundSmooth, pNi->OutImage.Mask);
        const uint64_t packed = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
        const uint64_t stride = std::max<uint64_t>(in.BytesPerLine, packed);
        const bool gray = in.BitsPerPixel == 8;
        const uint8_t fill[3] = {gray ? pNi->OutImage.Gray.BackgroundColor : pNi->OutImage.Color.BackgroundColorR,
                                 gray ? pNi->OutImage.Gray.BackgroundColor : pNi->OutImage.Color.BackgroundColorG,
                                 gray ? pNi->OutImage.Gray.BackgroundColor : pNi->OutImage.Color.BackgroundColorB};
        const uint8_t *start = static_cast<const uint8_t *>(pSrc) + static_cast<uint64_t>(in.y) * stride +
                               (static_cast<uint64_t>(in.x) * in.BitsPerPixel + 7) / 8;
        long status = 0;
        out.result = bgpBackgroundProcess(
            start, reinterpret_cast<uint8_t **>(pDes), in.BitsPerPixel, lvcolour::channelSequenceOf(in.ScanMode),
            in.Pixel, in.Line, static_cast<long>(stride), in.XRes, in.YRes, r.colourCorrection, r.mode, r.removeAll,
            r.padWithBackground, r.disableHatchRemoval, r.performanceMode, r.threshold, 100, r.foregroundSensitivity,
            r.backgroundSensitivity, fill[0], fill[1], fill[2], &status);
        out.status = status;
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
    }
    if (pDes != nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: *pDes=%p\n", kSource, __LINE__, kName, *pDes);
        if (!out.failed() && *pDes != nullptr) {
            const long width = pNi->OutImage.ImageWidth;
            dumpName(name, in, "pDes");
            MDBG_IMG(1, *pDes, width, pNi->OutImage.ImageHeight, (width * in.BitsPerPixel + 7) / 8,
                     lv::lowMode(in.ScanMode), in.XRes, in.YRes, name);
        }
    }
    return op.finish(out);
}

} // namespace

extern "C" LUMIVEX_API long BackgroundProcess(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    (void)reserved;
    return lvcolour::guardedOperation(kName, pStatus, [&] { return backgroundProcess(pSrc, pDes, pNi, pStatus); });
}
