/*
 * filter_export.cpp - the export DoFilter: blur, sharpen or unsharp mask
 * of a page region, chosen by OutImage.Filter (1, 2, 3; anything else
 * filters nothing) with the strength OutImage.Mask (at most 15).
 */
#include <algorithm>
#include <cstdio>

#include "colour/export_entry.h"
#include "frame/boundary.h"
#include "colour/filters.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

// Runs one of three filters over a region of a page and hands the result back through pDes.
// DoFilter wraps doFilter in the exception boundary; doFilter opens with enterExport, adds its own
// checks, calls the chosen filter and closes with leaveExport. After enterExport succeeds, later
// failures are stored in out instead of returning at once, so they all pass through the same
// closing log lines and op.finish.
constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "DoFilter";
constexpr uint8_t kMaxStrength = 15;

// The two flags say that the export writes *pDes and that OutMode is left out of the request log.
const lvcolour::ExportEntry kEntry{kSource, kName, "LVF", true, false};

long doFilter(void *pSrc, void **pDes, NIDATA *pNi, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    lv::OpResult out = lvcolour::enterExport(op, kEntry, pSrc, pDes, pNi);
    if (out.failed())
        return op.finish(out);
    const LVINIMAGE &in = pNi->InImage;
    const uint64_t packed = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    // This must stay the same stride as in enterExport, or the rows read here would differ from
    // the memory probed there.
    const uint64_t stride = std::max<uint64_t>(in.BytesPerLine, packed);
    const uint64_t regionRow = lv::packedRowBytes(in);
    const uint8_t filter = pNi->OutImage.Filter;
    // enterExport lets a null pDes through, so it is caught here before the filter writes to it.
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
        // The offset is computed as in enterExport's in-place test, so both mean the same byte.
        // With stride 300, y = 2 and x = 10 at 24 bits it is 600 + 30 = 630.
        const uint8_t *start = static_cast<const uint8_t *>(pSrc) + in.y * stride + (in.x * in.BitsPerPixel + 7) / 8;
        const long sequence = lv::modeChannelOrder(lv::lowMode(in.ScanMode));
        // A Mask of 20 is used as 15 instead of being refused.
        const uint8_t strength = std::min(pNi->OutImage.Mask, kMaxStrength);
        using Front = long (*)(const lv::ImageView &, uint8_t **, uint8_t, long *);
        // Other filter values leave front null: the call then succeeds without running a filter.
        Front front = filter == 1 ? fBlur : filter == 2 ? fSharpen : filter == 3 ? fUnsharpMask : nullptr;
        if (front != nullptr) {
            // The view is as wide as the region but steps by the page's stride, so each row begins
            // at the region's left edge.
            const lv::ImageView page{start,           in.Pixel,
                                     in.Line,         static_cast<int64_t>(stride),
                                     in.BitsPerPixel, static_cast<int32_t>(sequence),
                                     in.XRes,         in.YRes};
            out.result = front(page, reinterpret_cast<uint8_t **>(pDes), strength, &out.status);
        }
        // These are set even if the filter fails or none was chosen. They must be in place before
        // leaveExport, which reads them as the size of the dump.
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: OutImage.ImageWidth=%u, OutImage.ImageHeight=%u\n", kSource, __LINE__,
         kName, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight);
    lvcolour::leaveExport(kEntry, pDes, *pNi, out);
    return op.finish(out);
}

} // namespace

// reserved is accepted to fit the signature and ignored.
extern "C" LUMIVEX_API long DoFilter(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    (void)reserved;
    return lv::guarded(kName, lv::operationAnswer(pStatus), [&] { return doFilter(pSrc, pDes, pNi, pStatus); });
}
