// The form-paper front: argument checks, the engine's record, the result
// and status of a call, and the family's runner flag.
#include "carrier/form_paper/front.h"

#include <climits>

#include "carrier/form_paper/engine.h"
#include "families/carrier.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/run_flag.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogEntry = 2;

// One flag serves both sides, because the engine's side records are process-wide and unlocked.
// Only the functions below can enter, leave or query it.
lv::RunFlag g_runner;

// Bits per page pixel for a channel order, used to size a new page buffer: order 0 gives 8, orders
// 1 and 3 give 24, the other accepted orders (2, 4 and 5) give 32.
int outputBits(long seq) { return seq == 0 ? 8 : seq == 1 || seq == 3 ? 24 : 32; }

// Writes through pStatus unconditionally, so callers must have ruled out a null pointer first, as
// cfpContFormPaper does.
long refuse(long *pStatus, long status, long result)
{
    LVLOG(kLogError, "Error!! Wrong parameters.\n");
    *pStatus = status;
    return result;
}

// The request's checks: the first failure, or 0 when the call may go on.
long checkRequest(const CFPRequest &q, long *pStatus)
{
    // pDst is the address of the page pointer. The pointer it leads to may still be null here;
    // cfpContFormPaper then allocates the page.
    if (q.lSide > 1 || q.lSide < 0 || q.pDst == nullptr)
        return refuse(pStatus, SS_NULLPARAMETER, ERR_BADVALUE);
    if (q.lBitsPerPixel != 8 && q.lBitsPerPixel != 24 && q.lBitsPerPixel != 32)
        return refuse(pStatus, SS_FUNCTIONUNSPPORTED, ERR_NOTSUPPORT);
    // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
    if (q.lChannelSeq > 5 || q.lChannelSeq < 0 || q.lDstChannelSeq > 5 || q.lDstChannelSeq < 0 ||
        ((q.lChannelSeq == 0 || q.lDstChannelSeq == 0) && q.lChannelSeq != q.lDstChannelSeq) ||
        (q.lBitsPerPixel == 24 && q.lChannelSeq == 5))
        return refuse(pStatus, SS_FUNCTIONUNSPPORTED, ERR_NOTSUPPORT);
    // Sizes beyond the engine's 32-bit geometry are refused as bad sizes.
    if (q.lHeight < 0 || q.lWidth < 1 || q.lWidth > INT32_MAX / 4 || q.lHeight > INT32_MAX ||
        q.lBytesPerLine > INT32_MAX || q.lBytesPerLine < (q.lWidth * q.lBitsPerPixel + 7) / 8 ||
        q.lXResolution > 65535 || q.lYResolution > 65535 || q.lXResolution < 1 || q.lYResolution < 1)
        return refuse(pStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    if (q.lCutMode > 2 || q.lCutMode < 0)
        return refuse(pStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    // Written as a negated range so that a NaN length, for which both comparisons are false, is
    // refused too.
    if (!(q.fPaperLength >= 1 && q.fPaperLength <= 20))
        return refuse(pStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    return 0;
}

float clampInch(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

} // namespace

void cfpRun() { g_runner.enter(kLogError); }

void cfpStop() { g_runner.leave(); }

// Leaves the flag when the run object goes out of scope, so early returns and exceptions in the
// holder release it as well.
lv::cfp::FormPaperRun::~FormPaperRun() { cfpStop(); }

bool lv::cfp::formPaperBusy() { return g_runner.busy(); }

// The runner's lock lives as long as the process: nothing to create or
// destroy, and a run in progress keeps its flag.
void cfpInitialize() {}
void cfpTerminate() {}

// Unlike cfpContFormPaper, this accepts a null pStatus and then reports through the result alone.
long cfpReset(long lSide, long *pStatus)
{
    LVLOG(6, "In: lSide=%ld\n", lSide);
    long result = 0, status = SS_OK;
    if (lSide > 1 || lSide < 0) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        result = ERR_BADVALUE;
        status = SS_NULLPARAMETER;
    } else if (LVCFPReset(int32_t(lSide)) != 1) {
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
    }
    if (pStatus != nullptr)
        *pStatus = status;
    LVLOG(6, "MSGOut: %ld\n", result);
    return result;
}

int cfpCheckImage(int side)
{
    const int out = LVCFPCheckImage(side);
    LVLOG(kLogEntry, "CFPCheckImage: Side=%d, Out=%d\n", side, out);
    return out;
}

// Runs one strip or flush call: checks the request, makes a page buffer if the caller has none,
// converts inches to rows for the engine, then turns the engine's code into a result and status.
// The caller must hold the runner flag.
long cfpContFormPaper(const CFPRequest &q, CFPAnswer *pAnswer, long *pStatus)
{
    LVLOG(kLogEntry,
          "In: lSide=%ld, lDoFinished=%ld, lDoCrop=%ld, lCutMode=%ld, fPaperLength=%f, fOverlappedT=%f, "
          "fOverlappedB=%f\n",
          q.lSide, q.lDoFinished, q.lDoCrop, q.lCutMode, double(q.fPaperLength), double(q.fOverlappedT),
          double(q.fOverlappedB));
    LVLOG(kLogEntry,
          "In: lBitsPerPixel=%ld, lChannelSeq=%ld, lDstChannelSeq=%ld, lWidth=%ld, lHeight=%ld, "
          "lBytesPerLine=%ld, lXResolution=%ld, lYResolution=%ld, lHolesNum=%ld\n",
          q.lBitsPerPixel, q.lChannelSeq, q.lDstChannelSeq, q.lWidth, q.lHeight, q.lBytesPerLine, q.lXResolution,
          q.lYResolution, q.lHolesNum);
    // Cleared ahead of every refusal, so a failed call cannot leave an earlier page flag standing.
    if (pAnswer != nullptr)
        pAnswer->lDoGetDstImage = 0;
    if (pStatus == nullptr)
        return ERR_BADVALUE;
    long result = checkRequest(q, pStatus);
    if (result != 0)
        return result;
    const float top = clampInch(q.fOverlappedT), bottom = clampInch(q.fOverlappedB);
    bool holes = q.lDoDetectHoles != 0;
    // An unusable hole count only turns detection off. The 2.5 inch minimum below then no longer
    // applies, so 60 holes on 2 inch paper is accepted.
    if (holes && (q.lHolesNum < 5 || q.lHolesNum > 49)) {
        LVLOG(kLogError, "lHolesNum=%ld, disable holes detection!\n", q.lHolesNum);
        holes = false;
    }
    if (holes && q.fPaperLength < 2.5f)
        return refuse(pStatus, SS_ILLEGALDATA, ERR_BADVALUE);

    auto **pDst = reinterpret_cast<uint8_t **>(q.pDst);
    bool allocatedHere = false;
    if (*pDst == nullptr) {
        // 22 inches hold the longest accepted page (20) plus two full overlaps (1 each), with 32
        // spare rows. At 200 dpi that is 4432 rows; 1700 pixels in order 1 take 5100 bytes a row,
        // 22,603,200 bytes in all.
        const int64_t rows = int64_t(22 * float(q.lYResolution) + 0.5f) + 32;
        const int64_t bytes = q.lWidth * outputBits(q.lDstChannelSeq) / 8 * rows;
        // The allocator takes a 32-bit size. A larger need skips the call, leaves the pointer null
        // and is reported as low memory.
        if (bytes <= int64_t(UINT32_MAX))
            *pDst = static_cast<uint8_t *>(AllocateMemory(nullptr, uint32_t(bytes), 0));
        if (*pDst == nullptr) {
            LVLOG(kLogError, "Error!! - Memory retry allocated. AllocatedSize=%d\n", int(bytes));
            *pStatus = SS_LOWMEMORY;
            return ERR_LOWMEMORY;
        }
        // Remembered so that only a buffer made by this call is freed when no page results.
        allocatedHere = true;
    }
    const float resY = float(q.lYResolution);
    CFPInfo info{};
    info.nSide = int32_t(q.lSide);
    info.nIsFinished = q.lDoFinished != 0 ? 1 : 0;
    // Lengths become rows by the vertical resolution, rounded to the nearest: 5.833 inches at 300
    // dpi is 1749.9, stored as 1750.
    info.nPaperLength = int32_t(q.fPaperLength * resY + 0.5f);
    info.nDoDetectHoles = holes ? 1 : 0;
    info.nHolesNum = holes ? int32_t(q.lHolesNum) : 0;
    info.nOverlappedT = int32_t(top * resY + 0.5f);
    info.nOverlappedB = int32_t(bottom * resY + 0.5f);
    info.nDoSetBackground = q.lDoSetBackground != 0 ? 1 : 0;
    info.nBackgroundLum = info.nDoSetBackground != 0 ? int32_t(q.lBackgroundLum) : 0;
    info.nBackgroundLumDiff = info.nDoSetBackground != 0 ? int32_t(q.lBackgroundLumDiff) : 0;
    info.nDoCrop = q.lDoCrop != 0 ? 1 : 0;
    info.nCutMode = int32_t(q.lCutMode);

    CFPStrip strip;
    strip.pSrc = q.pSrc;
    strip.nChannels = int32_t(q.lBitsPerPixel / 8);
    strip.nColorSeq = int32_t(q.lChannelSeq);
    // checkRequest has bounded these sizes, so the casts to 32 bits lose nothing.
    strip.nWidth = int32_t(q.lWidth);
    strip.nHeight = int32_t(q.lHeight);
    strip.nWidthStep = int32_t(q.lBytesPerLine);
    strip.nResolutionX = int32_t(q.lXResolution);
    strip.nResolutionY = int32_t(q.lYResolution);
    strip.nColorSeqDes = int32_t(q.lDstChannelSeq);
    CFPPage page;
    const int32_t engine = LVCFPContFormPaper(&info, strip, pDst, &page);
    long status = SS_OK;
    switch (engine) {
    case 1:
        result = 0;
        // SS_OK needs both the caller's finished mark and the engine's word that its output is
        // done. Since a call yields at most one page, a finished run can still answer SS_CONTINUE.
        status = info.nIsFinished != 0 && page.nIsOutputFinished != 0 ? SS_OK : SS_CONTINUE;
        break;
    case 2:
        result = 0;
        status = SS_ORIENTATIONUNKNOWN; // -1024: no page detected, the whole image
        break;
    case -4:
        result = ERR_NOTSUPPORT;
        status = SS_FUNCTIONUNSPPORTED;
        break;
    case -9:
        result = ERR_LOWMEMORY;
        status = SS_LOWMEMORY;
        break;
    default:
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
        break;
    }
    const bool gotPage = page.nDoGetDesImage != 0 && *pDst != nullptr && page.nDesWidth > 0 && page.nDesHeight > 0 &&
                         page.nDesWidthStep > 0;
    // A call without a page is normal while strips gather. The engine may have regrown the block,
    // so the current *pDst is freed; a caller's own buffer stays with the caller.
    if (!gotPage || result != 0) {
        if (allocatedHere) {
            FreeMemory(*pDst);
            *pDst = nullptr;
        }
    } else if (pAnswer != nullptr) {
        pAnswer->lDoGetDstImage = 1;
        pAnswer->lDstWidth = page.nDesWidth;
        pAnswer->lDstHeight = page.nDesHeight;
        pAnswer->lDstBytesPerLine = page.nDesWidthStep;
        LVLOG(kLogEntry, "Out: lDstWidth=%ld, lDstHeight=%ld, lDstBytesPerLine=%ld\n", pAnswer->lDstWidth,
              pAnswer->lDstHeight, pAnswer->lDstBytesPerLine);
    }
    *pStatus = status;
    LVLOG(kLogEntry, "Out: Status=%ld, MSGOut: %ld\n", status, result);
    return result;
}
