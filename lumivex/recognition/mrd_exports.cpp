// MachineReadableDetection and MachineReadableDetectionFreeMemory.
#include <cstring>
#include <mutex>
#include <vector>

#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "recognition/mrd_network.h"
#include "recognition/mrd_reader.h"
#include "recognition/mrd_records.h"

namespace {

constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "MachineReadableDetection";
constexpr uint32_t kLog = 0x80000001;

// The networks keep per-evaluation buffers: loading them and reading a
// zone take turns.
std::mutex &zoneReaderLock()
{
    // Built on the first call, which the language makes thread-safe, and shared by all callers in
    // the process.
    static std::mutex m;
    return m;
}

// Checks run from the pointers to the image geometry, and each refusal sets *pStatus beside its
// return code. Only then is the record prepared, the zone read under the lock and the result
// post-processed.
long machineReadableDetection(void *pSrc, MRDRESULT *pDes, pLNIDATA pNi, long *pStatus)
{
    MDBG(kLog, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", kSource, __LINE__, kName, pSrc,
         static_cast<void *>(pDes), static_cast<void *>(pNi), static_cast<void *>(pStatus));
    // Must come first: every later step reads pNi->InImage or writes *pStatus. When only pNi is
    // null, the status can still be reported.
    if (pStatus == nullptr || pNi == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi=%p, pStatus=%p\n", kSource, __LINE__, kName,
             static_cast<void *>(pNi), static_cast<void *>(pStatus));
        if (pStatus != nullptr)
            *pStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    const LVINIMAGE &in = pNi->InImage;
    MDBG(kLog, "", "", "[%s:%d] %s In: BackgroundColor=%d\n", kSource, __LINE__, kName, int(in.BackgroundColor));
    MDBG(0x80000003, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", kSource,
         __LINE__, kName, int(in.ScanType), int(in.ScanMode));
    MDBG(0x80000003, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d\n", kSource, __LINE__, kName,
         int(in.CurPages));
    if (pDes == nullptr || pSrc == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Out: Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", kSource, __LINE__,
             kName, pSrc, static_cast<void *>(pDes));
        *pStatus = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    // Only the low seven bits count here, so 0x80 and 0x81 are refused like 0 and 1.
    if ((in.ScanMode & 0x7F) <= 1) {
        MDBG(kLog, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", kSource, __LINE__,
             kName, int(in.ScanMode));
        *pStatus = SS_MODEUNSUPPORTED;
        return ERR_BADVALUE;
    }
    // The reader takes three bytes a pixel in mode 4: an 8-bit page there
    // would be read past its end.
    const bool colour = in.ScanMode == 4;
    if ((in.BitsPerPixel != 8 && in.BitsPerPixel != 24) || (colour && in.BitsPerPixel != 24)) {
        MDBG(kLog, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", kSource, __LINE__,
             kName, int(in.BitsPerPixel));
        *pStatus = SS_BITSUNSUPPORTED;
        return ERR_BADVALUE;
    }
    // Worked out in 64 bits so that a huge width cannot wrap and pass the stride check:
    // 1,500,000,000 pixels in colour need 4,500,000,000 bytes, more than 32 bits hold.
    const uint64_t rowBytes = uint64_t(in.Pixel) * (colour ? 3 : 1);
    // Strides and sizes no buffer could back are refused before a read.
    if (in.BytesPerLine < rowBytes || in.Pixel > INT32_MAX || in.Line > INT32_MAX || lv::checkRecordBounds(in).failed()) {
        *pStatus = SS_ILLEGALDATA;
        return ERR_BADVALUE;
    }
    // Rows with padding are packed first: the reader takes packed rows.
    const auto *page = static_cast<const uint8_t *>(pSrc);
    // Declared outside the if because page may point into it until the read is over.
    std::vector<uint8_t> packed;
    // An 8-bit page 1001 pixels wide with 1004 bytes a line loses three bytes per row here. A page
    // without padding is read straight from the caller's buffer.
    if (in.BytesPerLine != rowBytes) {
        packed.resize(size_t(rowBytes * in.Line));
        for (uint64_t y = 0; y < in.Line; ++y)
            std::memcpy(packed.data() + y * rowBytes, page + y * in.BytesPerLine, size_t(rowBytes));
        page = packed.data();
    }
    // Comes after the last check, so a refused call leaves the caller's record as it was.
    MRDDataInitialize(pDes);
    // Declared outside the block so that the lock is released before the answer is logged and
    // post-processed.
    int32_t answer;
    {
        // Held across both calls: no other thread can read a zone while the model is being loaded.
        std::lock_guard<std::mutex> hold(zoneReaderLock());
        MRTDReaderInitialize(); // once: the model beside the library
        // The casts of width and height lose nothing, as both were held to INT32_MAX above.
        answer = MRDMachineReadableDetection(page, int32_t(in.Pixel), int32_t(in.Line), int32_t(in.XRes),
                                             in.ScanMode, pDes);
    }
    if (answer != 0) {
        MDBG(kLog, "", "", "[%s:%d] %s MRD failed error is %d\n", kSource, __LINE__, kName, answer);
        *pStatus = SS_PROCESSFAILED;
        // The reader's own code goes back unchanged, while the status only says that processing
        // failed. Post-processing is skipped.
        return long(answer);
    }
    // The flag is tested after the read, as the record then holds it. A post-processing code
    // becomes the return value while the status is SS_OK regardless, so a caller has to look at
    // both.
    long result = pDes->postProcess == 1 ? MRDPostProcessResult(pDes) : 0;
    *pStatus = SS_OK;
    MDBG(kLog, "", "", "[%s:%d] %s MRD Success\n", kSource, __LINE__, kName);
    return result;
}

} // namespace

/* Reads the machine-readable zone of a page into the caller's record (see lumivex.h). */
extern "C" LUMIVEX_API long MachineReadableDetection(void *pSrc, MRDRESULT *pDes, pLNIDATA pNi, void * /*reserved*/,
                                                     long *pStatus)
{
    // pStatus may still be null at this point; the inner function tests it. The reserved argument
    // is not passed on.
    return lv::guarded(kName, lv::operationAnswer(pStatus),
                       [&] { return machineReadableDetection(pSrc, pDes, pNi, pStatus); });
}

/* Releases the record's buffers and clears it; 0. */
extern "C" LUMIVEX_API long MachineReadableDetectionFreeMemory(MRDRESULT *pDes)
{
    // Does not take the zone reader's lock, so the caller must not free a record that another
    // thread is still having filled.
    return lv::guarded("MachineReadableDetectionFreeMemory", lv::fixedAnswer(0),
                       [&] { return long(MRDFreeMemory(pDes)); });
}
