// Lines kept across strips: the strip's tail and the next document's top.
#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;

namespace lv::cdc {
namespace {

// Copies scan lines from the caller's buffers into the input record, apart for front and rear, so
// that they outlast the strip they came from. Each entry checks its arguments, has keep build a
// local KeptLines, and moves that into the record as the last step; a call that fails leaves the
// earlier lines in place. The public cdc functions forward to the namespace versions with the
// readable length equal to the stride. topExLinesUsed is plain arithmetic on a line count and an
// angle.
constexpr uint32_t kLogError = 0x80000001;
constexpr double kDegToRad = 0.01745329;

// Copies lines [from, from + count) into lines of bpl bytes, of which the
// first lineBytes are read from each line (the rest stays 0) and, with
// infrared, the matching infrared lines (contiguous from pIR). False on a
// failed allocation.
bool keep(const uint8_t *const *lines, int32_t from, int32_t count, int32_t bpl, int32_t lineBytes,
          const uint8_t *ir, int32_t irBpl, bool withIR, KeptLines *out)
{
    // Built aside and moved at the end, so *out is untouched when an allocation throws.
    KeptLines k;
    try {
        if (count > 0 && bpl > 0) {
            k.image.resize(size_t(count) * size_t(bpl));
            // Clamped so that a length above the stride cannot run into the next kept line; resize
            // has already zeroed what is not copied.
            const size_t n = size_t(std::clamp(lineBytes, 0, bpl));
            for (int32_t i = 0; i < count; ++i)
                std::memcpy(&k.image[size_t(i) * size_t(bpl)], lines[from + i], n);
            if (withIR && irBpl > 0) {
                k.ir.resize(size_t(count) * size_t(irBpl));
                // The offset is computed in 64 bits, as from * irBpl may exceed 32. The callers
                // have checked that ir is not null when withIR is set.
                std::memcpy(k.ir.data(), ir + int64_t(from) * irBpl, k.ir.size());
            }
        }
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size_t(count) * size_t(bpl)));
        return false;
    }
    k.lines = count > 0 ? count : 0;
    k.bytesPerLine = bpl;
    k.irBytesPerLine = withIR ? irBpl : 0;
    *out = std::move(k);
    return true;
}

} // namespace

int32_t topExLinesUsed(int32_t topExImageLines, double angleLastDeg)
{
    if (topExImageLines <= 0)
        return 0;
    // The share runs from 0.6 when straight to 1 at 45 degrees, whatever the sign of the angle. Of
    // 100 lines, 0 degrees uses 60 and 10 degrees uses 67; steeper than 45 is capped at the full
    // count below.
    const double f = 0.6 + 0.4 * std::fabs(std::tan(angleLastDeg * kDegToRad));
    return std::min(topExImageLines, int32_t(topExImageLines * f + 0.5));
}

} // namespace lv::cdc

int32_t cdcSetTopExImageNext(CDCInputInfo *pIn, const uint8_t *const *ppSrcLines, int32_t nWidth, int32_t nLines,
                             int32_t nBytesPerLine, const uint8_t *pIRImage, int32_t nIRBytesPerLine)
{
    return lv::cdc::setTopExImageNext(pIn, ppSrcLines, nWidth, nLines, nBytesPerLine, nBytesPerLine, pIRImage,
                                      nIRBytesPerLine);
}

int32_t lv::cdc::setTopExImageNext(CDCInputInfo *pIn, const uint8_t *const *ppSrcLines, int32_t nWidth,
                                   int32_t nLines, int32_t nBytesPerLine, int32_t nLineBytes,
                                   const uint8_t *pIRImage, int32_t nIRBytesPerLine)
{
    if (pIn == nullptr)
        return kCdcBadValue;
    const int side = pIn->nIsRearSide != 0 ? 1 : 0;
    int32_t k = 0;
    // A width of 2550 gives at most 637 lines, the fraction being cut off. When k stays 0, an
    // empty KeptLines is stored below and replaces the earlier lines.
    if (ppSrcLines != nullptr && pIn->nIsPageMode == 0 && nLines > 0)
        k = std::min(nLines, int32_t(nWidth * 0.25));
    const bool withIR = pIn->nDoHasIRImage[side] != 0;
    // Infrared is demanded just when lines are kept, so a clearing call may pass none.
    if (k > 0 && withIR && (pIRImage == nullptr || nIRBytesPerLine < 1)) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    lv::cdc::KeptLines kept;
    if (k > 0 && !lv::cdc::keep(ppSrcLines, nLines - k, k, nBytesPerLine, nLineBytes, pIRImage, nIRBytesPerLine, withIR,
                                     &kept))
        return kCdcLowMemory;
    pIn->topExNext[side] = std::move(kept);
    return 1;
}

int32_t cdcSetTopImageNext(CDCInputInfo *pIn, const uint8_t *const *ppLines, int32_t nLines, int32_t nBytesPerLine,
                           const uint8_t *pIRImage, int32_t nIRBytesPerLine)
{
    return lv::cdc::setTopImageNext(pIn, ppLines, nLines, nBytesPerLine, nBytesPerLine, pIRImage, nIRBytesPerLine);
}

int32_t lv::cdc::setTopImageNext(CDCInputInfo *pIn, const uint8_t *const *ppLines, int32_t nLines,
                                 int32_t nBytesPerLine, int32_t nLineBytes, const uint8_t *pIRImage,
                                 int32_t nIRBytesPerLine)
{
    if (pIn == nullptr)
        return kCdcBadValue;
    const int side = pIn->nIsRearSide != 0 ? 1 : 0;
    // Null or no lines gives 0, which skips the copy and stores an empty record.
    const int32_t k = ppLines != nullptr && nLines > 0 ? nLines : 0;
    const bool withIR = pIn->nDoHasIRImage[side] != 0;
    if (k > 0 && withIR && (pIRImage == nullptr || nIRBytesPerLine < 1)) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    lv::cdc::KeptLines kept;
    if (k > 0 && !lv::cdc::keep(ppLines, 0, k, nBytesPerLine, nLineBytes, pIRImage, nIRBytesPerLine, withIR, &kept))
        return kCdcLowMemory;
    pIn->topImageNext[side] = std::move(kept);
    return 1;
}
