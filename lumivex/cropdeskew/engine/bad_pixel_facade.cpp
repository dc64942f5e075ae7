// Facades of the dust-streak fill.
#include "cropdeskew/engine/bad_pixel_facade.h"
#include "cropdeskew/engine/bad_pixel_fill.h"
#include "cropdeskew/engine/image_facade.h"

#include <new>
#include <vector>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

// Converts a source image into a destination image of the requested format, then replaces the dust
// columns inside that destination. The one-buffer entry builds a table of row addresses and
// forwards to the row-array entry. That one checks the request, builds the destination and passes
// its lines to LVFillBadPixel_2D as both source and target, so conversion has to come before
// detection.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000002;

} // namespace

long cdcFillBadPixel_2D(const uint8_t *const *pSrc2D, const lv::cdc::FillBadPixelRequest &request, uint8_t **pDst,
                        long *plBadPixelsCount, long *plStatus)
{
    const long lWidth = request.lWidth, lHeight = request.lHeight;
    const long lDstChannelSeq = request.format.lDstChannelSeq;
    LVLOG(kLogEntry, "In: lWidth=%ld, lHeight=%ld\n", lWidth, lHeight);
    int32_t count = 0;
    // Holds count by reference, so it reports 0 until the fill has run and the detected number
    // afterwards. It writes *plStatus unchecked, so it must not be called before the null test
    // below.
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
    lv::cdc::ImageDescription d = lv::cdc::describeSource(
        nullptr, request.lSrcBitsPerPixel, request.lSrcChannelSeq, lDstChannelSeq, lWidth, lHeight,
        request.lSrcBytesPerLine, request.format.lDoSetDstBytesPerLine, request.format.lSetDstBytesPerLine);
    // The description was built with a null buffer; the row array supplies the pixels instead.
    d.rows = pSrc2D;
    lv::cdc::FacadeCode code;
    long dstBits = 0;
    if (!lv::cdc::checkDescription(d, &dstBits, &code))
        return done(code);
    // Each row address is tested before the build, which takes its pixels from these rows.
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
    // The table points into the destination, so its first entry equals dst.data() and the fill
    // skips its own copy and works in place.
    for (long y = 0; y < lHeight; ++y)
        lines[size_t(y)] = dst.data() + y * dst.bytesPerLine();
    lv::cdc::BadPixelFillLayout layout;
    layout.nChannels = int(dst.channels());
    layout.nChannelSeq = int(lDstChannelSeq);
    layout.nWidth = int32_t(lWidth);
    layout.nHeight = int32_t(lHeight);
    // Source and target are the same memory here, so both must have the same line length.
    layout.nSrcBytesPerLine = layout.nDstBytesPerLine = int32_t(dst.bytesPerLine());
    layout.nResolutionX = int32_t(request.lResolutionX);
    layout.nResolutionY = int32_t(request.lResolutionY);
    const int r = LVFillBadPixel_2D({request.lAdaptiveMode != 0 ? 1 : 0, request.byBadPixelsSetRegionThr}, lines.data(),
                                    dst.data(), layout, &count);
    // The fill's result is translated to the facade's codes first, because the release below
    // depends on the sign of the translated result.
    code = lv::cdc::facadeCodeOf(r);
    if (code.result < 0)
        dst.release();
    return done(code);
}

long cdcFillBadPixel(const uint8_t *pSrc, const lv::cdc::FillBadPixelRequest &request, uint8_t **pDst,
                     long *plBadPixelsCount, long *plStatus)
{
    const long lHeight = request.lHeight, lSrcBytesPerLine = request.lSrcBytesPerLine;
    // Height and line length are tested here because they size the table and give the row
    // addresses. The remaining arguments are left to the row-array entry.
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
    // The row-array entry refuses a null plStatus, so a local one stands in and is passed on when
    // the caller gave a pointer.
    long status = 0;
    const long r = cdcFillBadPixel_2D(rows.data(), request, pDst, plBadPixelsCount, &status);
    if (plStatus != nullptr)
        *plStatus = status;
    return r;
}
