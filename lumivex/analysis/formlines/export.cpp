// FormLinesRemoval: the exported form-line removal of 1-bit pages, with
// its own "[FLR]" log lines and a page counter that numbers its dumps.
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unistd.h>

#include "analysis/formlines/flr_main.h"
#include "analysis/qy/debug_output.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/output_buffer.h"
#include "frame/logger.h"
#include "frame/tiff_writer.h"
#include "lumivex/lumivex.h"

namespace {

// Page counter of the dumps: restarts at 1 after five seconds of processor
// time without a call. Calls on several threads take turns on it.
int nextPageNumber()
{
    static std::mutex guard;
    static int page = 0;
    std::lock_guard<std::mutex> lock(guard);
    page = QYCheckInterval(1, 5000) ? 1 : page + 1;
    return page;
}

std::string dumpName(const char *kind, int page)
{
    char name[64];
    std::snprintf(name, sizeof name, "FLR_%04d_%s.tif", page, kind);
    return lv::debugFolder() + name;
}

// The dumps go straight to the TIFF writer, so the process-wide debug word
// never changes; with no debug folder nothing is written.
void dumpPage(const char *kind, int page, const void *pixels, long width, long height, long stride, long xRes,
              long yRes)
{
    if (lv::debugWord() == 0 || lv::debugFolder().empty())
        return;
    SaveTiffFile(pixels, width, height, stride, 1, 1, xRes, yRes, dumpName(kind, page).c_str());
}

// A new run of pages removes the dumps of the previous run.
void removeEarlierDumps()
{
    if (lv::debugFolder().empty())
        return;
    for (const char *kind : {"IN", "OUT"})
        for (int page = 1; unlink(dumpName(kind, page).c_str()) == 0; ++page) {
        }
}

#define FLRTRACE(level, fmt, ...) MDBG((level), "", "", fmt, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

long finish(long *pStatus, long status, long result)
{
    if (pStatus)
        *pStatus = status;
    return result;
}

} // namespace

extern "C" LUMIVEX_API long FormLinesRemoval(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lv::guarded("FormLinesRemoval", lv::operationAnswer(pStatus), [&] {
        FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): IN  ===> \n");
        if (pStatus)
            *pStatus = 0;
        if (!pSrc) {
            FLRTRACE(LV_LOG_DETAIL, "[FLR] (%d): SS_ILLEGALINPUTBUFFER: OUT  <=== \n");
            return finish(pStatus, SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);
        }
        // Without a record or an output pointer there is nothing to read or
        // to hand back.
        if (!pNi || !pDes) {
            FLRTRACE(LV_LOG_DETAIL, "[FLR] (%d): SS_NULLPARAMETER: OUT  <=== \n");
            return finish(pStatus, SS_NULLPARAMETER, ERR_BADVALUE);
        }
        const int page = nextPageNumber();
        FLRTRACE(LV_LOG_DETAIL, "[FLR] (%d): nDebugLevel= %d, page %d\n", int(lv::debugWord()), page);
        const LVINIMAGE &in = pNi->InImage;
        if (in.ScanMode != 1) {
            FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): SS_BITSUNSUPPORTED: OUT  <=== \n");
            return finish(pStatus, SS_BITSUNSUPPORTED, ERR_BADVALUE);
        }
        // Strides and sizes past what a page can hold are refused before
        // any byte is read, and so is a buffer of the caller's own in *pDes,
        // whose size the library cannot know (the output buffer rule).
        if (const lv::OpResult bounds = lv::checkRecordBounds(in); bounds.failed()) {
            FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): SS_ILLEGALDATA: OUT  <=== \n");
            return finish(pStatus, bounds.status, bounds.result);
        }
        if (const lv::OpResult rule = lv::checkOutputBuffer(pSrc, pDes); rule.failed()) {
            FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): *pDes is a buffer of the caller's own: OUT  <=== \n");
            return finish(pStatus, rule.status, rule.result);
        }
        FLRTRACE(LV_LOG_DETAIL, "[FLR] (%d): nDebugLevel= %d, page %d\n", int(lv::debugWord()), page);
        if (lv::debugWord() != 0) {
            if (page == 1)
                removeEarlierDumps();
            dumpPage("IN", page, pSrc, long(in.Pixel), long(in.Line), long(in.BytesPerLine), in.XRes, in.YRes);
            FLRTRACE(LV_LOG_DETAIL, "[FLR] (%d): nDebugLevel= %d, page %d\n", int(lv::debugWord()), page);
        }
        const LVFORMLINEREMOVAL &request = pNi->OutImage.FormLineRemoval;
        MDBG(LV_LOG_DETAIL, "", "",
             "[FLR] (%d): pSrc = 0x%p\n[FLR] (%d): InWidth = %d\n[FLR] (%d): InHeight = %d\n[FLR] (%d): "
             "InBytesPerLine = %d\n[FLR] (%d): Resolution = %d\n",
             __LINE__, pSrc, __LINE__, int(in.Pixel), __LINE__, int(in.Line), __LINE__, int(in.BytesPerLine), __LINE__,
             int(in.XRes));
        MDBG(LV_LOG_DETAIL, "", "",
             "[FLR] (%d): LineTypeBeRemoved = %d(1:form, 2:hor, 3:ver)\n[FLR] (%d): LinePixelLengthIn300dpi = %d\n",
             __LINE__, int(request.byteLineTypeBeRemoved), __LINE__, int(request.sLinePixelLengthIn300Dpi));
        if (request.byteLineTypeBeRemoved < 1 || request.byteLineTypeBeRemoved > 3 ||
            request.sLinePixelLengthIn300Dpi < -1) {
            FLRTRACE(LV_LOG_DETAIL, "[FLR] (%d): SS_ILLEGALDATA: OUT  <=== \n");
            return finish(pStatus, SS_ILLEGALDATA, ERR_FAIL);
        }
        // The engine's kinds: 1 horizontal, 2 vertical, 3 both.
        static constexpr uint8_t kKinds[4] = {0, 3, 1, 2};
        // Sizes beyond the engine's 32-bit geometry are refused by it (-4).
        const auto clampToInt = [](uint32_t v) { return int32_t(v > uint32_t(INT32_MAX) ? -1 : int64_t(v)); };
        uint16_t outStride = pNi->OutImage.BW.BytesPerLine;
        const int32_t answer =
            FLRmain(static_cast<const uint8_t *>(pSrc), clampToInt(in.Pixel), clampToInt(in.Line),
                    clampToInt(in.BytesPerLine), in.XRes, reinterpret_cast<uint8_t **>(pDes), &outStride,
                    kKinds[request.byteLineTypeBeRemoved], request.sLinePixelLengthIn300Dpi);
        pNi->OutImage.BW.BytesPerLine = outStride;
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
        MDBG(LV_LOG_DETAIL, "", "",
             "[FLR] (%d): pDes = 0x%p\n[FLR] (%d): OutWidth = %d\n[FLR] (%d): OutHeight = %d\n[FLR] (%d): "
             "OutBytesPerLine = %d\n",
             __LINE__, *pDes, __LINE__, int(pNi->OutImage.ImageWidth), __LINE__, int(pNi->OutImage.ImageHeight),
             __LINE__, int(pNi->OutImage.BW.BytesPerLine));
        if (answer == -2) {
            FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): SS_LOWMEMORY: OUT  <=== \n");
            return finish(pStatus, SS_LOWMEMORY, ERR_LOWMEMORY);
        }
        if (answer == -4) {
            FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): SS_ILLEGALDATA: OUT  <=== \n");
            return finish(pStatus, SS_ILLEGALDATA, ERR_FAIL);
        }
        if (answer < 0) {
            FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): Other ERROR: %d OUT  <=== \n", int(answer));
            return finish(pStatus, answer, answer);
        }
        dumpPage("OUT", page, *pDes, long(pNi->OutImage.ImageWidth), long(pNi->OutImage.ImageHeight),
                 long(pNi->OutImage.BW.BytesPerLine), in.XRes, in.YRes);
        FLRTRACE(LV_LOG_ENTRY, "[FLR] (%d): Success: OUT  <=== \n");
        return finish(pStatus, 0, 0);
    });
}
