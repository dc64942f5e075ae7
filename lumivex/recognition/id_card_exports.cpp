// TaiwanIDCard and DetectChinaIDCard: the identity-card exports.
#include <cstdint>

#include "frame/auto_crop.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "recognition/china_id_card.h"

namespace {

// Each export runs its body inside lv::guarded. The two-sided crop checks the record and buffers,
// notes which outputs it must allocate itself, then hands over to cropCard, which works on a
// private copy of the record and writes only the output sizes back to the caller's. Which image
// shows the front decides the order of the crops, so the status of the first crop steers the
// second. Any failure after the checks ends with the call's own buffers freed. The detection
// export only bounds the record and passes the page on.
constexpr const char *kSource = "Interface.c";
constexpr uint32_t kLog = 0x80000001;
constexpr uint32_t kLogSide = 0x80000003;

// The two outputs of a card and which of them this call allocated.
struct CardOutputs {
    // Address of the caller's buffer pointer for each side, null when that side has no image.
    void **des[2] = {nullptr, nullptr};
    // True when the caller's pointer was null on entry, so that a buffer found there later was
    // allocated during this call.
    bool ours[2] = {false, false};

    // Frees only what this call allocated and nulls the caller's pointer, so a second release of
    // the same side does nothing. A buffer the caller brought stays untouched.
    void release(int k)
    {
        if (ours[k] && des[k] != nullptr && *des[k] != nullptr) {
            FreeMemory(*des[k]);
            *des[k] = nullptr;
        }
    }
};

// One crop of a side on the call's own copy of the record, its sizes
// copied back to the caller's.
long cropSide(void *src, void **des, NIDATA &record, uint32_t page, NIDATA &caller, long *status)
{
    record.InImage.CurPages = page;
    const long r = DeskewCrop(src, des, &record, nullptr, status);
    // The sizes are copied back even when the crop failed; after several crops the caller sees
    // those of the last one run.
    caller.OutImage.OutMode = record.OutImage.OutMode;
    caller.OutImage.ImageWidth = record.OutImage.ImageWidth;
    caller.OutImage.ImageHeight = record.OutImage.ImageHeight;
    return r;
}

void logSide(long status)
{
    if (status == SS_TAIWANIDCARDFRONT)
        MDBG(kLogSide, "", "", "[%s:%d] %s Detected the front side: SS_TAIWANIDCARDFRONT\n", kSource, __LINE__,
             "TaiwanIDCard");
    else if (status == SS_TAIWANIDCARDREAR)
        MDBG(kLogSide, "", "", "[%s:%d] %s Detected the front side: SS_TAIWANIDCARDREAR\n", kSource, __LINE__,
             "TaiwanIDCard");
}

/* The crops of a checked call; the result, status in *status. */
long cropCard(void *pSrc1, void *pSrc2, CardOutputs &outs, bool twoSide, NIDATA &ni, long *status)
{
    // CurPages, AutoCrop and Merge2Side are changed below, and the copy keeps those changes out of
    // the caller's record. The same copy serves every crop of the call, so what one crop leaves in
    // it is seen by the next.
    NIDATA record = ni;
    record.OutImage.AutoCrop = lv::autoCropWithout(record.OutImage.AutoCrop, lv::kAutoCropPerSide);
    record.OutImage.Merge2Side = 0;
    // The first image leads when there is one. Otherwise the checks in taiwanIDCard guarantee that
    // the second image and its output exist.
    const bool first1 = pSrc1 != nullptr && outs.des[0] != nullptr;
    long r = first1 ? cropSide(pSrc1, outs.des[0], record, 1, ni, status)
                    : cropSide(pSrc2, outs.des[1], record, 1, ni, status);
    if (r != 0)
        return r;
    logSide(*status);
    // With one side the status is left as the crop set it, so the caller can read from it which
    // side was found.
    if (!twoSide)
        return 0;
    if (*status == SS_TAIWANIDCARDFRONT) {
        // The rear sets the card's size: it goes first, as page 1.
        outs.release(0);
        MDBG(kLogSide, "", "", "[%s:%d] %s Single cropping according to the rear side.\n", kSource, __LINE__,
             "TaiwanIDCard");
        // The front is cropped a second time, now as page 2, and only if the rear succeeded. A
        // card with its front in pSrc1 therefore takes three crops, any other order two.
        r = cropSide(pSrc2, outs.des[1], record, 1, ni, status);
        if (r == 0)
            r = cropSide(pSrc1, outs.des[0], record, 2, ni, status);
    } else {
        r = cropSide(pSrc2, outs.des[1], record, 2, ni, status);
    }
    // A side code would describe only one of the two images, so it becomes SS_OK; other statuses
    // and failures pass through unchanged.
    if (r == 0 && (*status == SS_TAIWANIDCARDFRONT || *status == SS_TAIWANIDCARDREAR))
        *status = SS_OK;
    return r;
}

long taiwanIDCard(void *pSrc1, void *pSrc2, void **pDes1, void **pDes2, pLNIDATA pNi, long *pStatus)
{
    const char *name = "TaiwanIDCard";
    MDBG(kLog, "", "", "[%s:%d] %s In\n", kSource, __LINE__, name);
    long status = SS_OK;
    long result = MemoryAllocationTest(nullptr, 0, 0, &status);
    // Captures by reference, so it reports the result and status as they stand when it is called.
    // Every return goes through it, which keeps the log paired and fills *pStatus when the caller
    // gave one.
    auto finish = [&]() {
        if (pStatus != nullptr)
            *pStatus = status;
        MDBG(kLog, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", kSource, __LINE__, name, int(result), int(status));
        return result;
    };
    if (result < 0)
        return finish();
    MDBG(kLog, "", "", "[%s:%d] %s In: pSrc1=%p, pSrc2=%p, pDes1=%p, pDes2=%p, pNi=%p\n", kSource, __LINE__, name,
         pSrc1, pSrc2, static_cast<void *>(pDes1), static_cast<void *>(pDes2), static_cast<void *>(pNi));
    auto refuse = [&](long r, long s) {
        result = r;
        status = s;
        return finish();
    };
    // At least one image is needed, and each image given needs its output pointer; an output
    // without an image is allowed and ignored.
    if ((pSrc1 == nullptr && pSrc2 == nullptr) || (pSrc1 != nullptr && pDes1 == nullptr) ||
        (pSrc2 != nullptr && pDes2 == nullptr)) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc1=%p, pSrc2=%p, pDes1=%p, pDes2=%p\n", kSource,
             __LINE__, name, pSrc1, pSrc2, static_cast<void *>(pDes1), static_cast<void *>(pDes2));
        return refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    }
    if (pNi == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p\n", kSource, __LINE__, name, static_cast<void *>(pNi));
        return refuse(ERR_BADVALUE, SS_NULLPARAMETER);
    }
    // Both sides share the record: one no buffer could back is refused
    // before either crop sizes anything by it.
    const lv::CheckedRecord checked = lv::checkRecord(*pNi);
    if (checked.bounds.failed())
        return refuse(checked.bounds.result, checked.bounds.status);
    // Cleared before the crop so that non-zero sizes afterwards prove that a crop reported them;
    // the test after cropCard relies on this.
    pNi->OutImage.ImageWidth = 0;
    pNi->OutImage.ImageHeight = 0;
    lv::logImageRequest(kSource, name, *pNi, true);
    const LVINIMAGE &in = pNi->InImage;
    const bool both = pSrc1 != nullptr && pSrc2 != nullptr && pDes1 != nullptr && pDes2 != nullptr;
    if (in.ScanType == 0) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!!Don't support simplex or flatbed scanning!!\n", kSource, __LINE__, name);
        return refuse(ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED);
    }
    // Scan types 1 and 3 deliver one side, so two images contradict the record.
    if ((in.ScanType == 1 || in.ScanType == 3) && both) {
        MDBG(kLog, "", "",
             "[%s:%d] %s Error!!Illegal input buffer for SIMPLEX/SIMPLEXREAR: pSrc1=%p, pSrc2=%p, pDes1=%p, "
             "pDes2=%p\n",
             kSource, __LINE__, name, pSrc1, pSrc2, static_cast<void *>(pDes1), static_cast<void *>(pDes2));
        return refuse(ERR_BADVALUE, SS_NULLPARAMETER);
    }
    if ((in.ScanMode & 0x80) != 0 || (pNi->OutImage.Merge2Side & 0x01) != 0 || checked.autoCrop.multiDocument) {
        MDBG(kLog, "", "", "[%s:%d] %s Unsupported mode! \n", kSource, __LINE__, name);
        return refuse(ERR_NOTSUPPORT, SS_ILLEGALDATA);
    }
    const bool twoSide = in.ScanType == 2 && both;
    CardOutputs outs;
    outs.des[0] = pSrc1 != nullptr ? pDes1 : nullptr;
    outs.des[1] = pSrc2 != nullptr ? pDes2 : nullptr;
    // This has to be noted before the first crop, because afterwards a filled pointer no longer
    // tells who allocated the buffer.
    for (int k = 0; k < 2; ++k)
        outs.ours[k] = outs.des[k] != nullptr && *outs.des[k] == nullptr;
    result = cropCard(pSrc1, pSrc2, outs, twoSide, *pNi, &status);
    // A result of 0 with an empty size also drops the buffers, yet still returns 0 with the status
    // the crop left.
    if (result == 0 && pNi->OutImage.ImageWidth != 0 && pNi->OutImage.ImageHeight != 0)
        return finish();
    outs.release(0);
    outs.release(1);
    return finish();
}

} // namespace

/* Crops the sides of a card scanned in one pass (see lumivex.h). */
extern "C" LUMIVEX_API long TaiwanIDCard(void *pSrc1, void *pSrc2, void **pDes1, void **pDes2, pLNIDATA pNi,
                                         void * /*unused*/, long *pStatus)
{
    return lv::guarded("TaiwanIDCard", lv::operationAnswer(pStatus),
                       [&] { return taiwanIDCard(pSrc1, pSrc2, pDes1, pDes2, pNi, pStatus); });
}

/* 1 when the image shows either side of a China identity card (see lumivex.h). */
extern "C" LUMIVEX_API long DetectChinaIDCard(void *pSrc, void * /*pDes*/, pLNIDATA pNi, void * /*unused*/,
                                              long *pStatus)
{
    return lv::guarded("DetectChinaIDCard", lv::operationAnswer(pStatus), [&] {
        MDBG(kLog, "", "", "[%s:%d] %s in \n", kSource, __LINE__, "DetectChinaIDCard");
        long result = ERR_BADVALUE;
        // The page is read as packed rows of its mode: its packed size,
        // like any record's stride and size, must be one a buffer could
        // back.
        const uint64_t rowBytes = pNi != nullptr ? lv::modeRowBytes(pNi->InImage.ScanMode, pNi->InImage.Pixel) : 0;
        // The null test comes first because the other two read the record. When any of them fails,
        // the page is never read and ERR_BADVALUE is returned.
        const bool bounded = pNi != nullptr && !lv::checkRecordBounds(pNi->InImage).failed() &&
                             rowBytes * pNi->InImage.Line <= lv::kMaxRecordBytes;
        if (bounded) {
            const LVINIMAGE &in = pNi->InImage;
            MDBG_IMG(1, pSrc, long(in.Pixel), long(in.Line), long(rowBytes), in.ScanMode, in.XRes, in.XRes,
                     "DetectChinaIDCard_in.tif");
            result = DetectChinaIDCardMain(pSrc, long(in.Pixel), long(in.Line), in.XRes, pStatus, pNi);
        }
        MDBG(kLog, "", "", "[%s:%d] %s out \n", kSource, __LINE__, "DetectChinaIDCard");
        return result;
    });
}
