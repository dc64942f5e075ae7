/*
 * filter_front.cpp - fBlur, fSharpen and fUnsharpMask: from a level 0..15
 * and the scan resolution to the library forms' radius and strength, the
 * output buffer, and the library's result and status codes.
 */
#include <algorithm>

#include "colour/filters.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"

namespace {

// Turns one page filter request into one call of a library form. The three public functions differ
// only in the kind and log name they hand to a shared routine, which checks the arguments, obtains
// the output buffer, derives radius and strength, and picks the one-channel or the colour form.
// The argument checks come before the buffer is prepared, so a call they refuse leaves the
// caller's output pointer as it was. Outcomes travel as a pair: the result is returned, and the
// status goes out through the caller's pointer.
enum class Kind {
    Blur,
    Sharpen,
    Unsharp
};

constexpr long kMaxLevel = 15;
constexpr long kMaxRadius = 7;

/* Radius 3 up to an average of 200 dpi, one more for each further 200. */
long radiusFor(long xRes, long yRes)
{
    const long sum = xRes + yRes;
    // Rounds down for negative sums as well, where plain division would round towards zero: a sum
    // of -3 gives -2.
    const long average = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
    // Rounds up to a multiple of 200: an average of 300 gives 499 / 200 = 2, so class 400 and
    // radius 4.
    long resolutionClass = ((average + 199) / 200) * 200;
    // Without this floor an average of 0 would give radius 2, and a negative one could give less.
    if (resolutionClass <= 0)
        resolutionClass = 200;
    return std::min(resolutionClass / 200 + 2, kMaxRadius);
}

struct Codes {
    long result, status;
};

/* The library layer's small code as the library's result and status. */
Codes mapLibraryCode(int code)
{
    if (code >= 0)
        return {LV_OK, SS_OK};
    switch (code) {
    case -10: return {ERR_BADVALUE, SS_NULLPARAMETER};
    case -9: return {ERR_LOWMEMORY, SS_LOWMEMORY};
    case -4: return {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED};
    case -3: return {ERR_EXCEPTION, SS_PROCESSFAILED};
    case -2: return {ERR_BADVALUE, SS_ILLEGALDATA};
    default: return {ERR_UNKNOWN, SS_ILLEGALDATA};
    }
}

long runFront(Kind kind, const char *function, const lv::ImageView &page, uint8_t **pDst, uint8_t level, long *pStatus)
{
    const uint8_t *pSrc = page.pixels;
    const long bitsPerPixel = page.bitsPerPixel, sequence = page.channelOrder;
    const long width = page.width, height = page.height, bytesPerLine = page.stride;
    const long xRes = page.xResolution, yRes = page.yResolution;
    MDBG(2, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, function);
    MDBG(2, "", "", "[%s:%d] %s In: pSrc=%p\n", __FILE_NAME__, __LINE__, function, static_cast<const void *>(pSrc));
    MDBG(2, "", "", "[%s:%d] %s In: pDst=%p\n", __FILE_NAME__, __LINE__, function, static_cast<void *>(pDst));
    MDBG(2, "", "", "[%s:%d] %s In: lBitsPerPixel=%ld\n", __FILE_NAME__, __LINE__, function, bitsPerPixel);
    MDBG(2, "", "", "[%s:%d] %s In: lChannelSeq=%ld\n", __FILE_NAME__, __LINE__, function, sequence);
    MDBG(2, "", "", "[%s:%d] %s In: lWidth=%ld\n", __FILE_NAME__, __LINE__, function, width);
    MDBG(2, "", "", "[%s:%d] %s In: lHeight=%ld\n", __FILE_NAME__, __LINE__, function, height);
    MDBG(2, "", "", "[%s:%d] %s In: lBytesPerLine=%ld\n", __FILE_NAME__, __LINE__, function, bytesPerLine);
    MDBG(2, "", "", "[%s:%d] %s In: lXResolution=%ld\n", __FILE_NAME__, __LINE__, function, xRes);
    MDBG(2, "", "", "[%s:%d] %s In: lYResolution=%ld\n", __FILE_NAME__, __LINE__, function, yRes);
    MDBG(2, "", "", kind == Kind::Unsharp ? "[%s:%d] %s In: bySensitivity=%d\n" : "[%s:%d] %s In: byFilter=%d\n",
         __FILE_NAME__, __LINE__, function, level);
    // Tested ahead of the other arguments because the paths below write *pStatus; here the return
    // value alone carries the error.
    if (pStatus == nullptr) {
        MDBG(1, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, __LINE__, function);
        return ERR_BADVALUE;
    }
    Codes out{LV_OK, SS_OK};
    bool allocated = false;
    // Logs and records the codes but does not leave the function: a refused call runs on to the
    // common tail, which stores the status.
    const auto refuse = [&](Codes c) {
        MDBG(1, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, __LINE__, function);
        out = c;
    };
    // The first failing test ends the chain, so the order of the tests decides which codes a call
    // with several faults gets.
    if (pDst == nullptr || pSrc == nullptr) {
        refuse({ERR_BADVALUE, SS_NULLPARAMETER});
    } else if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        refuse({ERR_NOTSUPPORT, SS_MODEUNSUPPORTED});
    } else if (height < 1 || width < 1 || bytesPerLine < (bitsPerPixel * width + 7) / 8) {
        // The stride must hold a whole row: 24 bits at width 100 need (2400 + 7) / 8 = 300 bytes.
        refuse({ERR_BADVALUE, SS_ILLEGALDATA});
    } else if (level > kMaxLevel) {
        refuse({ERR_BADVALUE, SS_ILLEGALDATA});
    } else if (sequence < 0 || sequence > 5) {
        refuse({ERR_NOTSUPPORT, SS_MODEUNSUPPORTED});
    } else {
        // A new block, a block of this library grown to the page, or the
        // source written in place (the output buffer rule).
        allocated = *pDst == nullptr;
        // Height and stride have been checked to be at least 1, so the casts to unsigned cannot
        // wrap.
        const auto bytes = lv::checkedBufferSize(static_cast<uint64_t>(height), static_cast<uint64_t>(bytesPerLine));
        const lv::PreparedOutput prepared =
            bytes ? lv::prepareOutput(*pDst, *bytes, 0, lv::CallerBuffer::WrittenInto) : lv::PreparedOutput{};
        if (prepared.block == nullptr) {
            refuse({ERR_LOWMEMORY, SS_LOWMEMORY});
            // This exit bypasses the common tail, so it has to store the status itself.
            return (*pStatus = out.status, out.result);
        }
        *pDst = static_cast<uint8_t *>(prepared.block);
        const long channels = bitsPerPixel / 8;
        const long radius = radiusFor(xRes, yRes);
        int code = 1;
        // The _C3 forms take three or four bytes per pixel, so 32-bit pages go to them too.
        const bool colour = channels > 1;
        const lv::MutableImageView to{*pDst, width, height, bytesPerLine, page.bitsPerPixel, page.channelOrder};
        switch (kind) {
        case Kind::Blur: {
            // Level 1 gives 16 and level 15 gives 100, the top of the blur range. Level 0 needs
            // its own case, as the formula would give 10 instead of a plain copy.
            const long amount = level == 0 ? 0 : 6 * level + 10;
            code = (colour ? LVFBlur_8u_C3 : LVFBlur_8u_C1)(page, to, {LVF_KERNEL_SMOOTH, radius, amount, 0});
            break;
        }
        case Kind::Sharpen: {
            // Level 15 gives 375, within the 0..400 that the sharpen forms accept.
            const long amount = 25L * level;
            code = (colour ? LVFSharpen_8u_C3 : LVFSharpen_8u_C1)(page, to, {LVF_KERNEL_SMOOTH, radius, amount, 0});
            break;
        }
        case Kind::Unsharp: {
            // The strength is the same for levels 1 to 15; the level acts through the threshold
            // alone.
            const long amount = level >= 1 ? 80 : 0;
            // A higher level lowers the threshold, so smaller differences are sharpened: level 1
            // gives 28 - 1 = 27, level 15 gives 28 - 25 = 3.
            const long threshold = 28 - (5L * level) / 3;
            code = (colour ? LVFUnsharpMask_8u_C3
                           : LVFUnsharpMask_8u_C1)(page, to, {LVF_KERNEL_SMOOTH, radius, amount, threshold});
            break;
        }
        }
        out = mapLibraryCode(code);
        if (code < 0) {
            MDBG(1, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, __LINE__, function);
            // The flag was taken before *pDst was replaced, so it still tells whether the caller
            // passed a null output. Otherwise the block stays in *pDst for the caller to release.
            if (allocated) {
                FreeMemory(*pDst);
                *pDst = nullptr;
            }
        }
    }
    *pStatus = out.status;
    // A call refused for a null pDst also arrives here, so the pointer is tested again before it
    // is read.
    if (pDst != nullptr)
        MDBG(2, "", "", "[%s:%d] %s Out: *pDst=%p\n", __FILE_NAME__, __LINE__, function, static_cast<void *>(*pDst));
    MDBG(2, "", "", "[%s:%d] %s Out: *pStatus=%ld\n", __FILE_NAME__, __LINE__, function, *pStatus);
    MDBG(2, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, __LINE__, function, out.result);
    return out.result;
}

} // namespace

long fBlur(const lv::ImageView &src, uint8_t **pDst, uint8_t byFilter, long *pStatus)
{
    // __func__ is taken here so that the log shows the public name; inside the shared routine it
    // would name that routine.
    return runFront(Kind::Blur, __func__, src, pDst, byFilter, pStatus);
}

long fSharpen(const lv::ImageView &src, uint8_t **pDst, uint8_t byFilter, long *pStatus)
{
    return runFront(Kind::Sharpen, __func__, src, pDst, byFilter, pStatus);
}

long fUnsharpMask(const lv::ImageView &src, uint8_t **pDst, uint8_t bySensitivity, long *pStatus)
{
    return runFront(Kind::Unsharp, __func__, src, pDst, bySensitivity, pStatus);
}
