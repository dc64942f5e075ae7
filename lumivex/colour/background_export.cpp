/*
 * background_export.cpp - the export BackgroundProcess: OutImage's
 * BackgroundSmooth bits and the sensitivity OutImage.Mask become the
 * background engine's settings, and the region is smoothed or cleaned.
 */
#include <algorithm>
#include <cstdio>

#include "colour/background.h"
#include "colour/background_settings.h"
#include "colour/export_entry.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

// Checks a request to smooth or clean a page region, turns the record's settings into a
// BackgroundRequest and an image view of the region, and passes both to bgpBackgroundProcess.
// Results and status codes collect in one OpResult, which leaveExport and then op.finish receive
// at the end. The exported function only wraps this work in lv::guarded.
constexpr const char *kSource = "Interface_INT.c";
constexpr const char *kName = "BackgroundProcess";

const lvcolour::ExportEntry kEntry{kSource, kName, "LVBGP", true, true};

long backgroundProcess(void *pSrc, void **pDes, NIDATA *pNi, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    lv::OpResult out = lvcolour::enterExport(op, kEntry, pSrc, pDes, pNi);
    // Leaves without leaveExport, which is reached only after enterExport has succeeded.
    if (out.failed())
        return op.finish(out);
    LVINIMAGE &in = pNi->InImage;
    if (pSrc == nullptr || pDes == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", kSource, __LINE__,
             kName, pSrc, static_cast<void *>(pDes));
        out = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    } else if (lv::lowMode(in.ScanMode) <= 1) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", kSource, __LINE__,
             kName, in.ScanMode);
        out = {ERR_BADVALUE, SS_MODEUNSUPPORTED};
    } else {
        lvcolour::BackgroundRequest r = lvcolour::backgroundRequest(pNi->OutImage.BackgroundSmooth, pNi->OutImage.Mask);
        const uint64_t packed = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
        // A BytesPerLine of 0 or one too small gives way to the packed row: 1000 pixels of 24 bits
        // make 3000 bytes, while a given 3072 is kept.
        const uint64_t stride = std::max<uint64_t>(in.BytesPerLine, packed);
        const bool gray = in.BitsPerPixel == 8;
        // A gray page has one background level, repeated in the three entries so that fill is
        // complete for either kind.
        r.fill[0] = gray ? pNi->OutImage.Gray.BackgroundColor : pNi->OutImage.Color.BackgroundColorR;
        r.fill[1] = gray ? pNi->OutImage.Gray.BackgroundColor : pNi->OutImage.Color.BackgroundColorG;
        r.fill[2] = gray ? pNi->OutImage.Gray.BackgroundColor : pNi->OutImage.Color.BackgroundColorB;
        // Skips y full rows and x pixels, computed in 64 bits so that large pages do not overflow:
        // x 10 at 24 bits is 30 bytes in.
        const uint8_t *start = static_cast<const uint8_t *>(pSrc) + static_cast<uint64_t>(in.y) * stride +
                               (static_cast<uint64_t>(in.x) * in.BitsPerPixel + 7) / 8;
        long status = 0;
        // The view has the region's size but the full row's stride, so each step down lands on the
        // same column of the wider page.
        const lv::ImageView page{start,           in.Pixel,
                                 in.Line,         static_cast<int64_t>(stride),
                                 in.BitsPerPixel, lv::modeChannelOrder(lv::lowMode(in.ScanMode)),
                                 in.XRes,         in.YRes};
        out.result = bgpBackgroundProcess(page, reinterpret_cast<uint8_t **>(pDes), r, &status);
        out.status = status;
        // Written whether or not the processing succeeded; the two refusals above leave both
        // fields as they were.
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
    }
    // Also runs after those refusals, with their error codes in out.
    lvcolour::leaveExport(kEntry, pDes, *pNi, out);
    return op.finish(out);
}

} // namespace

extern "C" LUMIVEX_API long BackgroundProcess(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    (void)reserved;
    return lv::guarded(kName, lv::operationAnswer(pStatus),
                       [&] { return backgroundProcess(pSrc, pDes, pNi, pStatus); });
}
