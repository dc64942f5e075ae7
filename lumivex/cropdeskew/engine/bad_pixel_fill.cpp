// Whole-image bad-pixel fill: detect the bad columns, then copy each bad
// pixel from its replacement column on the same line.
#include "cropdeskew/engine/bad_pixel_fill.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "cropdeskew/engine/bad_pixels.h"
#include "frame/logger.h"

namespace {
// Detects bad columns over the whole image and overwrites each of their pixels with the pixel of a
// replacement column on the same line. The row-array function checks the layout, prepares two
// column maps, lets cdcGetBadPixels_8u fill them, copies the image if the target is separate, and
// then patches the bad columns. The one-buffer function builds row addresses and forwards to it.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;
} // namespace

int32_t LVFillBadPixel_2D(const lv::cdc::BadPixelFillMode &mode, const uint8_t *const *ppSrcLines, uint8_t *pDst,
                          const lv::cdc::BadPixelFillLayout &layout, int32_t *plBadPixelsCount)
{
    const int nChannels = layout.nChannels, nChannelSeq = layout.nChannelSeq;
    const int32_t nWidth = layout.nWidth, nHeight = layout.nHeight;
    const int32_t nSrcBytesPerLine = layout.nSrcBytesPerLine, nDstBytesPerLine = layout.nDstBytesPerLine;
    const int32_t nResolutionX = layout.nResolutionX, nResolutionY = layout.nResolutionY;
    int32_t count = 0;
    // Every return below goes through here, so the caller's count is written on failures too, as 0
    // when detection has not run.
    const auto done = [&](int32_t r) {
        if (plBadPixelsCount != nullptr)
            *plBadPixelsCount = count;
        LVLOG(kLogDetail, "Out: plBadPixelsCount[0]=%d\n", count);
        return r;
    };
    if (pDst == nullptr || ppSrcLines == nullptr || nHeight < 1 || nWidth < 1 || nDstBytesPerLine < 1 ||
        nSrcBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return done(lv::cdc::kCdcBadValue);
    }
    if (layout.nBitsPerChannel != 8 || nChannelSeq < 0 || nChannelSeq > 5 ||
        (nChannels != 1 && nChannels != 3 && nChannels != 4) || nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return done(lv::cdc::kCdcNotSupported);
    }
    // A line shorter than its pixels would be read past its end.
    const int64_t lineData = int64_t(nWidth) * nChannels;
    if (lineData > nSrcBytesPerLine || lineData > nDstBytesPerLine) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return done(lv::cdc::kCdcBadValue);
    }
    // Each map gets this many spare entries on either side of the line. At 300 dpi a line of 2550
    // columns takes 2550 + 2 * 300 = 3150 entries.
    const int32_t margin = std::max(8, int32_t(nResolutionX + 0.5));
    std::vector<uint8_t> poi;
    std::vector<int16_t> pos;
    try {
        poi.assign(size_t(nWidth) + 2 * size_t(margin), 0);
        pos.assign(poi.size(), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(poi.size() * 3));
        return done(lv::cdc::kCdcLowMemory);
    }
    // Real columns start as good (255) and as their own replacement, which the detector expects of
    // its caller. The spare entries stay 0 in the column map; their positions name the first
    // column on the left and the last on the right.
    std::fill(poi.begin() + margin, poi.begin() + margin + nWidth, uint8_t(255));
    std::iota(pos.begin() + margin, pos.begin() + margin + nWidth, int16_t(0));
    std::fill(pos.begin() + margin + nWidth, pos.end(), int16_t(nWidth - 1));
    // Shifted past the left margin, so index 0 is the image's first column.
    uint8_t *cols = poi.data() + margin;
    int16_t *fill = pos.data() + margin;
    LVLOG(kLogDetail, "cdcGetBadPixels_8u\n");
    lv::cdc::BadPixelLines lines;
    lines.ppLines = ppSrcLines;
    lines.nChannels = nChannels;
    lines.nChannelSeq = nChannelSeq;
    lines.nWidth = nWidth;
    lines.nHeight = nHeight;
    lines.nBytesPerLine = nSrcBytesPerLine;
    lines.nResolutionX = nResolutionX;
    lines.nResolutionY = nResolutionY;
    lv::cdc::BadPixelSearch search;
    search.nBadPixelsAdaptiveMode = mode.nAdaptiveMode;
    search.byBadPixelsSetRegionThr = mode.byBadPixelsSetRegionThr;
    // Page mode makes the detector use 0.15 inch instead of 0.2 inch for its base count.
    search.nIsPageMode = 1;
    // With this set, the detector does not force the side columns back to good.
    search.nDoDetectSideDiff = 1;
    // Replacements are sought less than one inch away: at 300 dpi, at most 299 columns.
    search.nMaxDistance = int32_t(nResolutionX + 0.5);
    // The detector returns no status. If it declines the image, for example one under 240 lines at
    // 300 dpi, the maps keep their initial values, nothing is patched and the result is still 1.
    cdcGetBadPixels_8u(lines, search, {cols, fill, &count});
    // A separate target first receives every line in full, since the loop below writes bad columns
    // only. Bytes beyond the pixels of a line are left untouched.
    if (pDst != ppSrcLines[0])
        for (int32_t y = 0; y < nHeight; ++y)
            std::memmove(pDst + int64_t(y) * nDstBytesPerLine, ppSrcLines[y], size_t(lineData));
    LVLOG(kLogDetail, "Fill bad pixels\n");
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *src = ppSrcLines[y];
        uint8_t *dst = pDst + int64_t(y) * nDstBytesPerLine;
        // Replacements the search finds are columns still marked good, which this loop does not
        // write, so working in place reads unaltered pixels. With 3 channels, column 100 replaced
        // by 104 copies bytes 312 to 314 over 300 to 302.
        for (int32_t x = 0; x < nWidth; ++x)
            if (cols[x] == 0)
                std::memmove(dst + int64_t(x) * nChannels, src + int64_t(fill[x]) * nChannels, size_t(nChannels));
    }
    return done(1);
}

// Passing pSrc as pDst selects the in-place path, because the first row address is then pDst
// itself. Checks on pDst and the format are left to the row-array function.
int32_t LVFillBadPixel(const lv::cdc::BadPixelFillMode &mode, const uint8_t *pSrc, uint8_t *pDst,
                       const lv::cdc::BadPixelFillLayout &layout, int32_t *plBadPixelsCount)
{
    const int32_t nHeight = layout.nHeight, nSrcBytesPerLine = layout.nSrcBytesPerLine;
    if (nHeight < 1 || pSrc == nullptr || nSrcBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        if (plBadPixelsCount != nullptr)
            *plBadPixelsCount = 0;
        return lv::cdc::kCdcBadValue;
    }
    std::vector<const uint8_t *> lines;
    try {
        lines.resize(size_t(nHeight));
    } catch (const std::bad_alloc &) {
        if (plBadPixelsCount != nullptr)
            *plBadPixelsCount = 0;
        return lv::cdc::kCdcLowMemory;
    }
    // The offset is computed in 64 bits, since height times line length can exceed the 32-bit
    // range.
    for (int32_t y = 0; y < nHeight; ++y)
        lines[size_t(y)] = pSrc + int64_t(y) * nSrcBytesPerLine;
    return LVFillBadPixel_2D(mode, lines.data(), pDst, layout, plBadPixelsCount);
}
