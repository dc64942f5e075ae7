/*
 * filter_export.cpp - the export DoFilter: blur, sharpen or unsharp mask
 * of a page region, chosen by OutImage.Filter (1, 2, 3; anything else
 * filters nothing) with the strength OutImage.Mask (at most 15).
 */
#include <algorithm>
#include <cstdio>

#include "colour/channel_sequence.h"
#include "colour/export_guard.h"
#include "colour/filters.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "DoFilter";
constexpr uint32_t kDumpLevel = 1;
constexpr uint8_t kMaxStrength = 15;

void logRequest(const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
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
}

/* "LVF_XXXX_<suffix>.tif" with the four low decimal digits of the page. */
void dumpName(char (&name)[32], const LVINIMAGE &in, const char *suffix)
{
    std::snprintf(name, sizeof name, "LVF_%04d_%s.tif", in.CurPages % 10000, suffix);
}

long doFilter(void *pSrc, void **pDes, NIDATA *pNi, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    if (pNi == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p\n", kSource, __LINE__, kName, pSrc,
             static_cast<void *>(pDes), static_cast<void *>(pNi));
        return op.finish(op.refuse(ERR_BADVALUE, SS_NULLPARAMETER, "Bad value: pNi=(nil)"));
    }
    const LVINIMAGE &in = pNi->InImage;
    const uint64_t packed = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    const uint64_t stride = std::max<uint64_t>(in.BytesPerLine, packed);
    const uint64_t regionRow = ((static_cast<uint64_t>(in.x) + in.Pixel) * in.BitsPerPixel + 7) / 8;
    const uint64_t sourceBytes = in.Line == 0 ? 0 : (static_cast<uint64_t>(in.y) + in.Line - 1) * stride + regionRow;
    lv::OpResult out;
    out.result = MemoryAllocationTest(pSrc, 1, sourceBytes, &out.status);
    if (out.failed())
        return op.finish(out);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p\n", kSource, __LINE__, kName, pSrc,
         static_cast<void *>(pDes), static_cast<void *>(pNi));
    char name[32];
    if (pSrc != nullptr) {
        dumpName(name, in, "pSrc");
        MDBG_IMG(kDumpLevel, pSrc, in.x + in.Pixel, in.y + in.Line, in.BytesPerLine, lv::lowMode(in.ScanMode), in.XRes,
                 in.YRes, name);
    }
    logRequest(*pNi);
    const uint8_t filter = pNi->OutImage.Filter;
    if (pDes == nullptr || pSrc == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", kSource, __LINE__,
             kName, pSrc, static_cast<void *>(pDes));
        out = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    } else if (lv::lowMode(in.ScanMode) <= 1) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=%d\n", kSource, __LINE__, kName,
             in.ScanMode);
        out = {ERR_BADVALUE, SS_MODEUNSUPPORTED};
    } else if (in.x > 0 && regionRow > stride) {
        // A region reaching past the end of its row would read the next row.
        out = op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Bad value: region wider than a line");
    } else {
        const uint8_t *start = static_cast<const uint8_t *>(pSrc) + in.y * stride + (in.x * in.BitsPerPixel + 7) / 8;
        const long sequence = lvcolour::channelSequenceOf(in.ScanMode);
        const uint8_t strength = std::min(pNi->OutImage.Mask, kMaxStrength);
        using Front = long (*)(const uint8_t *, uint8_t **, long, long, long, long, long, long, long, uint8_t, long *);
        Front front = filter == 1 ? fBlur : filter == 2 ? fSharpen : filter == 3 ? fUnsharpMask : nullptr;
        if (front != nullptr) {
            out.result = front(start, reinterpret_cast<uint8_t **>(pDes), in.BitsPerPixel, sequence, in.Pixel, in.Line,
                               static_cast<long>(stride), in.XRes, in.YRes, strength, &out.status);
        }
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: OutImage.ImageWidth=%u, OutImage.ImageHeight=%u\n", kSource, __LINE__,
         kName, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight);
    if (pDes != nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: *pDes=%p\n", kSource, __LINE__, kName, *pDes);
        if (!out.failed() && *pDes != nullptr) {
            const long width = pNi->OutImage.ImageWidth;
            dumpName(name, in, "pDes");
            MDBG_IMG(kDumpLevel, *pDes, width, pNi->OutImage.ImageHeight, (width * in.BitsPerPixel + 7) / 8,
                     lv::lowMode(in.ScanMode), in.XRes, in.YRes, name);
        }
    }
    return op.finish(out);
}

} // namespace

extern "C" LUMIVEX_API long DoFilter(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    (void)reserved;
    return lvcolour::guardedOperation(kName, pStatus, [&] { return doFilter(pSrc, pDes, pNi, pStatus); });
}
