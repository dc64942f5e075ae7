// Facades of the dust-streak fill.
#include "cropdeskew/engine/bad_pixel_facade.h"
#include "cropdeskew/engine/bad_pixel_fill.h"
#include "cropdeskew/engine/image_facade.h"

#include <new>
#include <vector>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000002;

} // namespace

long cdcFillBadPixel_2D(long lAdaptiveMode, uint8_t byBadPixelsSetRegionThr, const uint8_t *const *pSrc2D,
                        uint8_t **pDst, long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth,
                        long lHeight, long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                        long lResolutionX, long lResolutionY, long *plBadPixelsCount, long *plStatus)
{
    LVLOG(kLogEntry, "In: lWidth=%ld, lHeight=%ld\n", lWidth, lHeight);
    int32_t count = 0;
    auto done = [&](lv::cdc::FacadeCode code) {
        if (plBadPixelsCount != nullptr)
            *plBadPixelsCount = count;
        LVLOG(kLogEntry, "Out: plBadPixelsCount[0]=%d\n", int(count));
        *plStatus = code.status;
        return code.result;
    };
    if (plStatus == nullptr)
        return ERR_BADVALUE;
    if (pSrc2D == nullptr || pDst == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return done({ERR_BADVALUE, SS_NULLPARAMETER});
    }
    lv::cdc::ImageDescription d =
        lv::cdc::describeSource(nullptr, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lWidth, lHeight,
                                lSrcBytesPerLine, lDoSetDstBytesPerLine, lSetDstBytesPerLine);
    d.rows = pSrc2D;
    lv::cdc::FacadeCode code;
    long dstBits = 0;
    if (!lv::cdc::checkDescription(d, &dstBits, &code))
        return done(code);
    for (long y = 0; y < lHeight; ++y)
        if (pSrc2D[y] == nullptr) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            return done({ERR_BADVALUE, SS_NULLPARAMETER});
        }
    lv::cdc::DestinationImage dst;
    if (!dst.build(pDst, d, dstBits, 0, 0, lWidth, lHeight, &code))
        return done(code);
    std::vector<const uint8_t *> lines;
    try {
        lines.resize(size_t(lHeight));
    } catch (const std::bad_alloc &) {
        dst.release();
        return done({ERR_LOWMEMORY, SS_LOWMEMORY});
    }
    for (long y = 0; y < lHeight; ++y)
        lines[size_t(y)] = dst.data() + y * dst.bytesPerLine();
    const int r = LVFillBadPixel_2D(lAdaptiveMode != 0 ? 1 : 0, byBadPixelsSetRegionThr, lines.data(), dst.data(), 8,
                                    int(dst.channels()), int(lDstChannelSeq), int32_t(lWidth), int32_t(lHeight),
                                    int32_t(dst.bytesPerLine()), int32_t(dst.bytesPerLine()), int32_t(lResolutionX),
                                    int32_t(lResolutionY), &count);
    code = lv::cdc::facadeCodeOf(r);
    if (code.result < 0)
        dst.release();
    return done(code);
}

long cdcFillBadPixel(long lAdaptiveMode, uint8_t byBadPixelsSetRegionThr, const uint8_t *pSrc, uint8_t **pDst,
                     long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                     long lSrcBytesPerLine, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long lResolutionX,
                     long lResolutionY, long *plBadPixelsCount, long *plStatus)
{
    if (lHeight < 1 || pSrc == nullptr || lSrcBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        if (plStatus != nullptr)
            *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    std::vector<const uint8_t *> rows;
    try {
        rows.resize(size_t(lHeight));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(lHeight * sizeof(void *)));
        if (plStatus != nullptr)
            *plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    for (long y = 0; y < lHeight; ++y)
        rows[size_t(y)] = pSrc + y * lSrcBytesPerLine;
    long status = 0;
    const long r =
        cdcFillBadPixel_2D(lAdaptiveMode, byBadPixelsSetRegionThr, rows.data(), pDst, lSrcBitsPerPixel, lSrcChannelSeq,
                           lDstChannelSeq, lWidth, lHeight, lSrcBytesPerLine, lDoSetDstBytesPerLine,
                           lSetDstBytesPerLine, lResolutionX, lResolutionY, plBadPixelsCount, &status);
    if (plStatus != nullptr)
        *plStatus = status;
    return r;
}
