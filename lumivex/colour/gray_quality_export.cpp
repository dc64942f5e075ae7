/*
 * gray_quality_export.cpp - the exports GrayQuality and AutoContrast and
 * the internal entry INT_GrayQuality they share.
 */
#include <algorithm>
#include <cstring>

#include "colour/colour_dropout.h"
#include "frame/boundary.h"
#include "colour/gray_document.h"
#include "colour/gray_quality.h"
#include "frame/output_buffer.h"
#include "colour/photo_gray.h"
#include "frame/convert.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kInterface = "Interface.c";
constexpr const char *kInterfaceInt = "Interface_INT.c";
constexpr const char *kName = "INT_GrayQuality";
constexpr int64_t kAutoContrastOn = 51;
constexpr uint16_t kDefaultPercent = 100;

/* AutoPercent of the model's section (no fallback to the matched scanner);
 * outside 1..9999 it is the default, as the renderer would take it. */
uint16_t autoPercent(const NIDATA &ni)
{
    char model[sizeof ni.Model + 1] = {};
    std::memcpy(model, ni.Model, sizeof ni.Model);
    int32_t value = kDefaultPercent;
    uint32_t size = sizeof value;
    if (ReadScannerSettings(LV_INI_FILE_NAME, model, "AutoPercent", &value, &size, 'i') != 0)
        return kDefaultPercent;
    if (value < 1 || value > 9999)
        return kDefaultPercent;
    return static_cast<uint16_t>(value);
}

/* Color2Gray one row at a time: the source's rows are BytesPerLine apart,
 * the output's Pixel bytes. */
void plainGray(uint8_t *dst, const uint8_t *src, NIDATA *pNi)
{
    NIDATA row = *pNi;
    row.InImage.Line = 1;
    const LVINIMAGE &in = pNi->InImage;
    for (uint64_t y = 0; y < in.Line; ++y)
        Color2Gray(dst + y * in.Pixel, src + y * in.BytesPerLine, &row);
    pNi->OutImage.ImageWidth = in.Pixel;
    pNi->OutImage.ImageHeight = in.Line;
}

void dumpOutput(const void *out, const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    MDBG_IMG(1, out, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, ni.OutImage.ImageWidth, 2, in.XRes, in.YRes,
             "gray_out.tif");
}

/* The dropout of the request's custom colour into a gray output (the
 * request's gray settings, gray output lent for the call), rendered by its
 * photo mode; the answer is mapped as the photo mode's. */
lv::OpResult photoAfterDropout(const uint8_t *source, uint8_t *out, NIDATA &ni)
{
    const uint16_t outMode = ni.OutImage.OutMode;
    ni.OutImage.OutMode = 2;
    long status = 0;
    long result;
    try {
        result = DoAdvColorDrop(source, out, &ni, &status);
    } catch (...) {
        ni.OutImage.OutMode = outMode;
        throw;
    }
    ni.OutImage.OutMode = outMode;
    ni.InImage.ScanMode = lv::lowMode(ni.InImage.ScanMode);
    ni.OutImage.ImageWidth = ni.InImage.Pixel;
    ni.OutImage.ImageHeight = ni.InImage.Line;
    if (result == ERR_LOWMEMORY) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out of memory(Fail)\n", kInterfaceInt, __LINE__, kName);
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    }
    if (result != LV_OK) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out(Fail)\n", kInterfaceInt, __LINE__, kName);
        return {ERR_FAIL, SS_PROCESSFAILED};
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out(Success)\n", kInterfaceInt, __LINE__, kName);
    dumpOutput(out, ni);
    return {};
}

long grayQuality(void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus)
{
    lv::ImageOperation op(kInterfaceInt, kName, pStatus);
    lv::OpResult r = op.checkCommon(pSrc, pDes, pNi, true);
    if (r.failed())
        return op.finish(r);
    LVINIMAGE &in = pNi->InImage;
    const uint8_t *source = lv::regionStart(pSrc, in);
    MDBG_IMG(1, source, in.Pixel, in.Line, in.BytesPerLine, in.BitsPerPixel == 8 ? 2 : 4, in.XRes, in.YRes,
             "gray_in.tif");
    if (lv::lowMode(in.ScanMode) <= 1)
        return op.finish(op.refuse(ERR_BADVALUE, SS_MODEUNSUPPORTED, "Bad value: pNi->InImage.ScanMode"));
    if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24)
        return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
    // Allocated when *pDes is NULL, else grown to Pixel x Line.
    r = lv::growOutput(pDes, in.Line, in.Pixel);
    if (r.failed())
        return op.finish(r);
    uint8_t *out = static_cast<uint8_t *>(*pDes);

    switch (pNi->OutImage.Gray.Mode) {
    case 0: {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] Document Mode\n", kInterfaceInt, __LINE__);
        const uint16_t percent = autoPercent(*pNi);
        const bool autoContrast = reserved != nullptr && *static_cast<const int64_t *>(reserved) == kAutoContrastOn;
        const long result = GrayDocument(source, out, pNi, percent, 100, 100, 100,
                                         autoContrast ? static_cast<int>(kAutoContrastOn) : 0);
        if (result < 0)
            return op.finish({result, result == ERR_LOWMEMORY ? SS_LOWMEMORY : SS_PROCESSFAILED});
        dumpOutput(out, *pNi);
        return op.finish({});
    }
    case 1: {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] Photo Mode\n", kInterfaceInt, __LINE__);
        // A colour page with the custom dropout colour: the colour is
        // dropped into the output first, which the dropout's own photo
        // rendering then enhances in place.
        if (in.BitsPerPixel == 24 && pNi->OutImage.Gray.ColorFilter == 4)
            return op.finish(photoAfterDropout(source, out, *pNi));
        // The page is brought into the output first and enhanced there, so
        // the caller's source is never changed.
        if (in.BitsPerPixel == 24)
            plainGray(out, source, pNi);
        else
            for (uint64_t y = 0; y < in.Line; ++y)
                std::memcpy(out + y * in.Pixel, source + y * in.BytesPerLine, in.Pixel);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] pDest=%p,pSrc=%p,width=%d,height=%d\n", kInterfaceInt, __LINE__,
             static_cast<void *>(out), static_cast<const void *>(source), static_cast<int>(in.Pixel),
             static_cast<int>(in.Line));
        const int photo = PhotoGray(out, out, in.Pixel, in.Line);
        in.ScanMode = lv::lowMode(in.ScanMode);
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
        if (photo == 1) {
            MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out of memory(Fail)\n", kInterfaceInt, __LINE__, kName);
            return op.finish({ERR_LOWMEMORY, SS_LOWMEMORY});
        }
        if (photo != 0) {
            MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out(Fail)\n", kInterfaceInt, __LINE__, kName);
            return op.finish({ERR_FAIL, SS_PROCESSFAILED});
        }
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out(Success)\n", kInterfaceInt, __LINE__, kName);
        dumpOutput(out, *pNi);
        return op.finish({});
    }
    default: plainGray(out, source, pNi); return op.finish({});
    }
}

/* The two exports add their own entry and exit lines around the entry. */
long grayExport(const char *name, void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus)
{
    return lv::guarded(name, lv::operationAnswer(pStatus), [&] {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", kInterface, __LINE__, name);
        const long result = INT_GrayQuality(pSrc, pDes, pNi, reserved, pStatus);
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out\n", kInterface, __LINE__, name);
        return result;
    });
}

} // namespace

long INT_GrayQuality(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    return grayQuality(pSrc, pDes, pNi, reserved, pStatus);
}

extern "C" LUMIVEX_API long GrayQuality(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    return grayExport("GrayQuality", pSrc, pDes, pNi, reserved, pStatus);
}

extern "C" LUMIVEX_API long AutoContrast(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    int64_t on = kAutoContrastOn;
    return grayExport("AutoContrast", pSrc, pDes, pNi, &on, pStatus);
}
