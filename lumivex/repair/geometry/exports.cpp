/*
 * exports.cpp - the page-repair exports of the geometry corrections:
 * BookScanCorrection, ImageMagnification, ImageMagnificationProofread,
 * ColorRegistration.
 */
#include <cstring>

#include "book_scan.h"
#include "colour_registration.h"
#include "magnification.h"
#include "proofread.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"
#include "work_block.h"

namespace {

// Four C exports check the caller's pointers and image record, run the matching engine and report
// through the return value and *pStatus. Each export passes its arguments through lv::guarded to
// the function in the anonymous namespace that does its work. There the pointers are tested before
// anything is read through them, then the record, and the engine runs only once the checks pass.
// Three of these functions end through op.finish after the pStatus test, while colorRegistration
// writes *pStatus itself. The file keeps no state between calls, so what a call leaves behind is
// in *pDes, pNi->OutImage and *pStatus.
constexpr const char *kSource = "Interface.c";

// Packs the rows if they are padded, then lets the engine write its output pointer straight into
// *pDes. This differs from imageMagnification, which takes the engine's buffer in a local pointer
// first.
long bookScanCorrection(void *pSrc, void **pDes, NIDATA *pNi, long *pStatus)
{
    constexpr const char *kName = "BookScanCorrection";
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", kSource, __LINE__, kName, pSrc,
         static_cast<void *>(pDes), static_cast<void *>(pNi), static_cast<void *>(pStatus));
    // Tested before op is built, since op is given pStatus to answer through. With no status to
    // write, the return value alone carries the refusal.
    if (pStatus == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: pStatus=%p\n", kSource, __LINE__, kName,
             static_cast<void *>(pStatus));
        return ERR_BADVALUE;
    }
    lv::ImageOperation op(kSource, kName, pStatus);
    // pNi and *pDes are read only below this check, so it has to stay ahead of the first use of
    // the record.
    lv::OpResult out = op.checkCommon(pSrc, pDes, pNi, true);
    if (out.failed())
        return op.finish(out);
    const LVINIMAGE &in = pNi->InImage;
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: *pDes=%p, ImageWidth=%u, ImageHeight=%u, ColorMode=%d, BitsPerPixel=%d\n", kSource, __LINE__,
         kName, *pDes, in.Pixel, in.Line, in.ScanMode, in.BitsPerPixel);
    // Low modes 0 and 1 are refused ahead of the depth test, so such a page gets
    // SS_MODEUNSUPPORTED even when its depth is unsupported too.
    if (lv::lowMode(in.ScanMode) <= 1)
        return op.finish(op.refuse(ERR_BADVALUE, SS_MODEUNSUPPORTED, "Bad value: pNi->InImage.ScanMode"));
    MDBG_IMG(1, pSrc, in.Pixel, in.Line, in.BytesPerLine, in.ScanMode, in.XRes, in.YRes,
             "LVBookScanCorrection_pSrc.tif");
    // Only whole-byte pixels go on, which makes the division by 8 below exact: 1 byte or 3 bytes a
    // pixel.
    if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24)
        return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
    // The engine takes packed rows; a padded source is packed first.
    const uint64_t packed = uint64_t(in.Pixel) * (in.BitsPerPixel / 8);
    uint8_t *src = static_cast<uint8_t *>(pSrc);
    // Declared outside the branch because src may point into it, so the block has to live until
    // the engine has returned.
    lvgeo::WorkBlock<uint8_t> repacked;
    // A 24-bit page 100 pixels wide packs to 300 bytes a row. With a BytesPerLine of 304, each row
    // copies 300 bytes and the next one starts 304 further on in the source but 300 further on in
    // the block.
    if (in.BytesPerLine != packed) {
        if (!repacked.allocate(packed * in.Line, false))
            return op.finish({ERR_LOWMEMORY, SS_LOWMEMORY});
        // Both row offsets are computed in 64 bits, so they do not wrap on a page of more than 4
        // GiB.
        for (uint32_t y = 0; y < in.Line; ++y)
            std::memcpy(repacked.get() + packed * y, src + uint64_t(in.BytesPerLine) * y, packed);
        src = repacked.get();
    }
    // Only the low three bits of ScanMode reach the engine, and the same value fills both of its
    // mode arguments.
    const int32_t mode = in.ScanMode & 7;
    // The record is packed: its size fields are written from aligned copies.
    uint32_t width = pNi->OutImage.ImageWidth, height = pNi->OutImage.ImageHeight;
    const int32_t r =
        BSCBookScanCorrectionMain(src, int32_t(in.Pixel), int32_t(in.Line), mode, mode, in.XRes,
                                  BSC_MODE_SHADOW_REMOVAL, reinterpret_cast<uint8_t **>(pDes), &width, &height);
    // Copied back before r is tested, so OutImage holds whatever the engine left in the two locals
    // after a failure as well.
    pNi->OutImage.ImageWidth = width;
    pNi->OutImage.ImageHeight = height;
    if (r != 0) {
        MDBG(LV_LOG_ENTRY, "", "",
             "[%s:%d] %s Out: Msg=%d, Status=%d, OutImage.ImageWidth=%u, OutImage.ImageHeight=%u\n", kSource, __LINE__,
             kName, r, SS_PROCESSFAILED, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight);
        return op.finish({r, SS_PROCESSFAILED});
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: OutImage.ImageWidth=%u, OutImage.ImageHeight=%u\n", kSource, __LINE__,
         kName, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: *pDes=%p\n", kSource, __LINE__, kName, *pDes);
    // A zero result does not by itself promise a buffer here, so the dump is skipped when *pDes is
    // null. The dump takes the output as packed rows: 101 pixels of 24 bits give (2424 + 7) / 8 =
    // 303 bytes.
    if (*pDes != nullptr)
        MDBG_IMG(1, *pDes, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight,
                 (long(pNi->OutImage.ImageWidth) * in.BitsPerPixel + 7) / 8, in.ScanMode, in.XRes, in.YRes,
                 "LVBookScanCorrection_pDes.tif");
    return op.finish({});
}

// The engine writes to a local pointer, and *pDes changes only after it has succeeded. That order
// lets an earlier output be released without being lost on a failure.
long imageMagnification(void *pSrc, void **pDes, NIDATA *pNi, void *pParam, long *pStatus)
{
    constexpr const char *kName = "ImageMagnification";
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", kSource, __LINE__, kName, pSrc,
         static_cast<void *>(pDes), static_cast<void *>(pNi), static_cast<void *>(pStatus));
    // Only these three pointers answer with SS_NULLPARAMETER. A null pSrc or pDes is refused
    // further down with a code of its own.
    if (pStatus == nullptr || pNi == nullptr || pParam == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi=%p, pStatus=%p\n", kSource, __LINE__, kName,
             static_cast<void *>(pNi), static_cast<void *>(pStatus));
        if (pStatus != nullptr)
            *pStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    lv::ImageOperation op(kSource, kName, pStatus);
    if (pDes == nullptr || pSrc == nullptr)
        return op.finish(op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal input buffer"));
    const LVINIMAGE &in = pNi->InImage;
    // Records no buffer could back are refused as every export refuses them.
    if (const lv::OpResult bounds = lv::checkRecordBounds(in); bounds.failed())
        return op.finish(bounds);
    // The corrected page's size is the engine's, and the engine hands out
    // a new buffer: a buffer of the caller's own in *pDes would be dropped.
    // A block of this library there, an earlier output, is released once
    // the corrected page is made.
    if (lv::refuseCallerOutput(pDes).failed())
        return op.finish(op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Bad value: *pDes is not a buffer of this library"));
    if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24)
        return op.finish(op.refuse(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
    // The engine reads Pixel x Line pixels of the ScanMode's depth: a gray
    // or colour mode whose depth disagrees would read past the caller's
    // buffer (the engine refuses the other modes itself).
    const uint64_t bytes = uint64_t(in.Pixel) * in.Line * (in.BitsPerPixel / 8);
    // Modes of neither 8 nor 24 bits skip the depth comparison below and are left to the engine,
    // which answers -4002 for them.
    const uint32_t modeBits = lv::modeBitsPerPixel(in.ScanMode);
    // The INT32_MAX limits keep the casts in the engine call exact, and sides within them cannot
    // make bytes wrap. The product has its own limit: 40000 x 40000 pixels of 3 bytes are 4.8
    // billion bytes, refused although each side fits.
    if (((modeBits == 8 || modeBits == 24) && modeBits != in.BitsPerPixel) || in.Pixel > INT32_MAX ||
        in.Line > INT32_MAX || bytes > UINT32_MAX)
        return op.finish(op.refuse(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Bad value: depth and ScanMode disagree"));
    uint16_t param[4];
    // The caller's block must hold at least 8 bytes. Copying it out means pParam needs no
    // particular alignment.
    std::memcpy(param, pParam, sizeof param);
    uint32_t width = pNi->OutImage.ImageWidth, height = pNi->OutImage.ImageHeight;
    uint8_t *corrected = nullptr;
    // The words do not follow the engine's argument order. Word 2 is the resolution, word 0 the
    // feed mode (1 ADF, 2 flatbed, any other value passes the page unchanged), word 1 is ignored
    // by the engine and word 3, the image side, is only logged.
    const long r =
        IM_ImageMagnification(static_cast<const uint8_t *>(pSrc), int32_t(in.Pixel), int32_t(in.Line), in.ScanMode,
                              param[2], param[0], param[1], param[3], &corrected, &width, &height);
    // After -4002 these are still the caller's values, as the engine refuses the mode before it
    // touches them. Later failures leave the input size here, and success leaves the size of the
    // new page.
    pNi->OutImage.ImageWidth = width;
    pNi->OutImage.ImageHeight = height;
    if (r != 0) {
        // *pDes stays as the caller gave it, still the caller's.
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s IMImageMagnification failed error is %ld\n", kSource, __LINE__, kName,
             r);
        // The engine's own code becomes the result, so a caller can tell IM_PRINT_IN_THE_WAY from
        // a memory failure although the status is the same.
        return op.finish({r, SS_PROCESSFAILED});
    }
    // The source stays the caller's, even named as the destination.
    if (*pDes != nullptr && *pDes != pSrc)
        FreeMemory(*pDes);
    *pDes = corrected;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s IMImageMagnification Success\n", kSource, __LINE__, kName);
    return op.finish({});
}

// The tests form one chain in which the first that applies fills out, and all refusals share the
// exit at the end. The engine's branch returns on its own.
long colorRegistration(void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus)
{
    constexpr const char *kName = "ColorRegistration";
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s in\n", kSource, __LINE__, kName);
    lv::OpResult out;
    if (pStatus == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out - SS_NULLPARAMETER\n", kSource, __LINE__, kName);
        return ERR_BADVALUE;
    }
    // The mode goes before the row length: a gray page is refused as one,
    // not for its rows being short of three bytes a pixel.
    if (pSrc == nullptr || pDes == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out - SS_ILLEGALINPUTBUFFER\n", kSource, __LINE__, kName);
        out = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    } else if (pNi == nullptr || lv::checkRecordBounds(pNi->InImage).failed()) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out - SS_ILLEGALDATA\n", kSource, __LINE__, kName);
        out = {ERR_BADVALUE, SS_ILLEGALDATA};
    } else if (pNi->InImage.ScanMode < 4) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out - SS_COLORONLY\n", kSource, __LINE__, kName);
        out = {ERR_BADVALUE, SS_COLORONLY};
    } else if (uint64_t(pNi->InImage.BytesPerLine) < uint64_t(pNi->InImage.Pixel) * 3) {
        // The engine reads three bytes a pixel on rows BytesPerLine apart.
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out - SS_ILLEGALDATA\n", kSource, __LINE__, kName);
        // A page 1000 pixels wide needs 3000 bytes a row: a BytesPerLine of 2999 ends here, while
        // 3000 or a padded 3004 goes on. The comparison is in 64 bits because Pixel * 3 could wrap
        // in 32.
        out = {ERR_BADVALUE, SS_ILLEGALDATA};
    } else if ((out = lv::checkOutputBuffer(pSrc, pDes)).failed()) {
        // out was already filled by the assignment in the condition, so this branch only logs.
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out - *pDes is a buffer of the caller's own\n", kSource, __LINE__, kName);
    } else {
        *pStatus = SS_OK;
        // The engine gets pStatus itself. SS_OK is stored first so that the status is defined even
        // if the engine does not write it.
        const long r = ColorRegistrationMain(static_cast<const uint8_t *>(pSrc), reinterpret_cast<uint8_t **>(pDes),
                                             pNi, reserved, pStatus);
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out\n", kSource, __LINE__, kName);
        // Returns here rather than through the shared exit, which would overwrite the engine's
        // status with out.status.
        return r;
    }
    *pStatus = out.status;
    return out.result;
}

// Takes no pDes and leaves OutImage alone: the caller learns the outcome from the return value and
// *pStatus.
long imageMagnificationProofread(void *pSrc, NIDATA *pNi, void *pParam, long *pStatus)
{
    constexpr const char *kName = "ImageMagnificationProofread";
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pNi=%p, pStatus=%p\n", kSource, __LINE__, kName, pSrc,
         static_cast<void *>(pNi), static_cast<void *>(pStatus));
    if (pStatus == nullptr || pNi == nullptr || pParam == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi=%p, pStatus=%p\n", kSource, __LINE__, kName,
             static_cast<void *>(pNi), static_cast<void *>(pStatus));
        if (pStatus != nullptr)
            *pStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    lv::ImageOperation op(kSource, kName, pStatus);
    if (pSrc == nullptr)
        return op.finish(op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal input buffer"));
    const LVINIMAGE &in = pNi->InImage;
    if (const lv::OpResult bounds = lv::checkRecordBounds(in); bounds.failed())
        return op.finish(bounds);
    if (in.BitsPerPixel != 8)
        return op.finish(op.refuse(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
    // An empty page is refused here, as is one whose pixel count does not fit 32 bits, such as
    // 70000 x 70000. Pixel has its own limit because it is cast to int32_t for the engine; Line is
    // passed without a cast.
    if (in.Pixel == 0 || in.Line == 0 || in.Pixel > INT32_MAX || uint64_t(in.Pixel) * in.Line > UINT32_MAX)
        return op.finish(op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Bad value: pNi->InImage.Pixel, Line"));
    // This block is laid out by bytes, unlike the four words imageMagnification reads: the chart
    // type is byte 8 and the resolution bytes 11 and 12, so at least 13 bytes must be readable.
    // The resolution sits at an odd offset, hence the memcpy.
    const auto *param = static_cast<const uint8_t *>(pParam);
    const uint8_t chartType = param[8];
    uint16_t resolution = 0;
    std::memcpy(&resolution, param + 11, sizeof resolution);
    const int r = Proofread_Main(static_cast<const uint8_t *>(pSrc), int32_t(in.Pixel), in.Line, resolution, chartType);
    if (r != 0) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s IMImageMagnificationProofread failed error is %d\n", kSource, __LINE__,
             kName, r);
        return op.finish({r, SS_PROCESSFAILED});
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s IMImageMagnificationProofread Success\n", kSource, __LINE__, kName);
    return op.finish({});
}

} // namespace

// The lambda captures the arguments by reference, so it may only run while this call is still
// active. The same holds for the other exports.
extern "C" LUMIVEX_API long ImageMagnificationProofread(void *pSrc, pLNIDATA pNi, void *pParam, void *reserved,
                                                        long *pStatus)
{
    (void)reserved;
    return lv::guarded("ImageMagnificationProofread", lv::operationAnswer(pStatus),
                       [&] { return imageMagnificationProofread(pSrc, pNi, pParam, pStatus); });
}

// The one export whose reserved argument is used: it travels on to the engine unchanged.
extern "C" LUMIVEX_API long ColorRegistration(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    return lv::guarded("ColorRegistration", lv::operationAnswer(pStatus),
                       [&] { return colorRegistration(pSrc, pDes, pNi, reserved, pStatus); });
}

extern "C" LUMIVEX_API long ImageMagnification(void *pSrc, void **pDes, pLNIDATA pNi, void *pParam, void *reserved,
                                               long *pStatus)
{
    (void)reserved;
    return lv::guarded("ImageMagnification", lv::operationAnswer(pStatus),
                       [&] { return imageMagnification(pSrc, pDes, pNi, pParam, pStatus); });
}

extern "C" LUMIVEX_API long BookScanCorrection(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    (void)reserved;
    return lv::guarded("BookScanCorrection", lv::operationAnswer(pStatus),
                       [&] { return bookScanCorrection(pSrc, pDes, pNi, pStatus); });
}
