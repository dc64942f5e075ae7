/*
 * image_operation.cpp - common checks and exit of the image operations.
 */
#include "image_operation.h"

#include <algorithm>
#include <cstdint>

#include "logger.h"
#include "memory.h"
#include "output_buffer.h"

namespace lv {

uint64_t packedRowBytes(const LVINIMAGE &in)
{
    return ((static_cast<uint64_t>(in.x) + in.Pixel) * in.BitsPerPixel + 7) / 8;
}

uint64_t sourceBytes(const LVINIMAGE &in)
{
    if (in.Line == 0)
        return 0;
    return packedRowBytes(in) + (static_cast<uint64_t>(in.y) + in.Line - 1) * in.BytesPerLine;
}

OpResult checkRecordBounds(const LVINIMAGE &in)
{
    const uint64_t stride = in.BytesPerLine;
    const uint64_t spanned = (static_cast<uint64_t>(in.y) + in.Line) * stride;
    const uint64_t rowBits = (static_cast<uint64_t>(in.x) + in.Pixel) * in.BitsPerPixel;
    const bool intSized = uint64_t{in.x} + in.Pixel <= INT32_MAX && uint64_t{in.y} + in.Line <= INT32_MAX;
    if (stride > kMaxRecordBytes || spanned > kMaxRecordBytes || rowBits / 8 > kMaxRecordBytes || !intSized) {
        MDBG(LV_LOG_ENTRY, "", "",
             "[%s:%d] Error!!Bad value: pNi->InImage.BytesPerLine=%u, x=%u, y=%u, Pixel=%u, Line=%u out of range\n",
             __FILE_NAME__, __LINE__, in.BytesPerLine, unsigned{in.x}, unsigned{in.y}, in.Pixel, in.Line);
        return OpResult{ERR_BADVALUE, SS_ILLEGALDATA};
    }
    // A mode the table has no row for says nothing of its pixels, and every
    // engine reads them by some mode's rule (by its low bits, say): refused.
    // 0 names no mode at all (a bilevel page of the despeckling carries
    // it): each export refuses it or reads the page by its bits.
    if (lowMode(in.ScanMode) != 0 && scanModeRow(lowMode(in.ScanMode)) == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Error!!Bad value: pNi->InImage.ScanMode=%d\n", __FILE_NAME__, __LINE__,
             in.ScanMode);
        return OpResult{ERR_BADVALUE, SS_MODEUNSUPPORTED};
    }
    // Engines take a pixel's size from the mode as often as from the bits:
    // bits of another kind are refused, and where a colour mode's pixels
    // are larger than the bits' (a four-byte mode at 24 bits) the rows must
    // hold them; a compressed record's buffer is a stream, not rows.
    const uint64_t modeRow = modeRowBytes(lowMode(in.ScanMode), uint64_t{in.x} + in.Pixel);
    const bool rows = (in.ScanMode & 0x80) == 0;
    if (!modeAgreesWithBits(in.ScanMode, in.BitsPerPixel) ||
        (rows && in.BitsPerPixel != 0 && modeRow > packedRowBytes(in) && stride < modeRow)) {
        MDBG(LV_LOG_ENTRY, "", "",
             "[%s:%d] Error!!Bad value: pNi->InImage.ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%u disagree\n",
             __FILE_NAME__, __LINE__, in.ScanMode, in.BitsPerPixel, in.BytesPerLine);
        return OpResult{ERR_BADVALUE, SS_BITSUNSUPPORTED};
    }
    // A stride that is given must hold a row of the region by the mode and
    // by the bits alike (three-byte rows under a 32-bit colour record are
    // read four bytes a pixel by some engines, three by others). A stride
    // of 0 is left to the exports that read it as the packed row, and a
    // region offset to the exports that take or refuse one (checkCommon
    // asks rows that hold it from the line's start).
    const uint64_t regionRow =
        std::max(modeRowBytes(lowMode(in.ScanMode), in.Pixel), (uint64_t{in.Pixel} * in.BitsPerPixel + 7) / 8);
    if (rows && stride != 0 && stride < regionRow) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Error!!Illegal input buffer: pNi->InImage.BytesPerLine=%u\n",
             __FILE_NAME__, __LINE__, in.BytesPerLine);
        return OpResult{ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    }
    return OpResult{};
}

CheckedRecord checkRecord(const NIDATA &ni) { return {checkRecordBounds(ni.InImage), autoCropAsked(ni)}; }

uint8_t *regionStart(void *pSrc, const LVINIMAGE &in)
{
    const uint64_t offset =
        static_cast<uint64_t>(in.y) * in.BytesPerLine + (static_cast<uint64_t>(in.x) * in.BitsPerPixel + 7) / 8;
    return static_cast<uint8_t *>(pSrc) + offset;
}

const uint8_t *regionStart(const void *pSrc, const LVINIMAGE &in) { return regionStart(const_cast<void *>(pSrc), in); }

void logImageRequest(const char *source, const char *function, const NIDATA &ni, bool withOutMode)
{
    const LVINIMAGE &in = ni.InImage;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", source, __LINE__,
         function, in.ScanType, in.ScanMode);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d, pNi->InImage.BackgroundType=%d\n",
         source, __LINE__, function, in.CurPages, in.BackgroundColor, in.BackgroundType);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n", source,
         __LINE__, function, in.x, in.y, in.Pixel, in.Line);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%u, pNi->InImage.XRes=%d, "
         "pNi->InImage.YRes=%d\n",
         source, __LINE__, function, in.BitsPerPixel, in.BytesPerLine, in.XRes, in.YRes);
    if (withOutMode)
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pNi->OutImage.OutMode=%d\n", source, __LINE__, function,
             ni.OutImage.OutMode);
}

ImageOperation::ImageOperation(const char *source, const char *name, long *pStatus)
    : source_(source), name_(name), pStatus_(pStatus)
{
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", source_, __LINE__, name_);
}

OpResult ImageOperation::refuse(long result, long status, const char *what)
{
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!%s\n", source_, __LINE__, name_, what);
    return OpResult{result, status};
}

OpResult ImageOperation::checkCommon(const void *pSrc, void *const *pDes, const NIDATA *pNi, bool needsDes)
{
    if (pNi == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p\n", source_, __LINE__, name_,
             static_cast<const void *>(pNi));
        return OpResult{ERR_BADVALUE, SS_NULLPARAMETER};
    }
    const LVINIMAGE &in = pNi->InImage;
    if (in.Pixel == 0 || in.Line == 0) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n",
             source_, __LINE__, name_, in.Pixel, in.Line);
        return OpResult{ERR_BADVALUE, SS_ILLEGALDATA};
    }
    const CheckedRecord checked = checkRecord(*pNi);
    if (checked.bounds.failed())
        return checked.bounds;
    autoCrop_ = checked.autoCrop;
    if (in.BytesPerLine < packedRowBytes(in)) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Illegal input buffer: pNi->InImage.BytesPerLine=%u\n", source_,
             __LINE__, name_, in.BytesPerLine);
        return OpResult{ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    }
    OpResult probe;
    probe.result = MemoryAllocationTest(pSrc, 1, sourceBytes(in), &probe.status);
    if (probe.failed())
        return probe;
    if (pSrc == nullptr || (needsDes && pDes == nullptr)) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", source_, __LINE__,
             name_, pSrc, static_cast<const void *>(pDes));
        return OpResult{ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    }
    if (needsDes)
        return checkOutput(pSrc, pDes);
    return OpResult{};
}

OpResult ImageOperation::checkOutput(const void *pSrc, void *const *pDes)
{
    const OpResult rule = checkOutputBuffer(pSrc, pDes);
    if (rule.failed())
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: *pDes=%p is a buffer of the caller's own\n", source_,
             __LINE__, name_, *pDes);
    return rule;
}

long ImageOperation::finish(OpResult outcome)
{
    if (pStatus_ != nullptr)
        *pStatus_ = outcome.status;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Msg=%ld, Status=%ld\n", source_, __LINE__, name_, outcome.result,
         outcome.status);
    return outcome.result;
}

} // namespace lv
