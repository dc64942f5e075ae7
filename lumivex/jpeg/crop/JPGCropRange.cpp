// JPGCropRange.cpp: see JPGCropRange.h.
#include "JPGCropRange.h"

#include <cmath>

#include "crop/JPGRangeHistogram.h"
#include "lumivex/lvcodes.h"

// Finds the document area from histograms gathered strip by strip, and fits an area to a fixed
// output size. start() has to succeed before add(), because it allocates the arrays and picks the
// window, and finish() searches them once the strips are counted. The three array pointers lead
// into the single buffer hist_, which owns the memory.
lv::OpResult JpgRangeFinder::start(int64_t width, int64_t height, int64_t xRes, int64_t yRes)
{
    width_ = width;
    height_ = height;
    xRes_ = xRes;
    yRes_ = yRes;
    window_ = yRes <= 150 ? 1 : yRes <= 400 ? 3 : 5;
    // The factor is 0.8 per step of the window: 3 * 0.8 = 2.4 and 5 * 0.8 = 4.0. finish()
    // multiplies it by the resolution, so 300 in both directions gives window 3 and threshold 720.
    factor_ = yRes <= 150 ? 0.8 : yRes <= 400 ? 2.4 : 4.0;
    // Counted in 4-byte entries: 16 spare, width for the columns, 32 spare, height for the lines,
    // 32 spare, which leaves width + 16 for background_. A change to the offsets below must be
    // matched here.
    if (!hist_.allocate((height + 2 * width + 96) * 4, true))
        return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    column_ = reinterpret_cast<uint32_t *>(hist_.p) + 16;
    line_ = column_ + width + 32;
    background_ = reinterpret_cast<int32_t *>(line_ + height + 32);
    return {};
}

lv::OpResult JpgRangeFinder::add(const uint8_t *rows, int64_t channels, int64_t seq, int64_t stride, int64_t pageLine,
                                 int64_t lines)
{
    const JpgHistogramStrip strip{.pPixels = rows,
                                  .nBitsPerSample = 8,
                                  .nBytesPerPixel = int32_t(channels),
                                  .nChannelSeq = int32_t(seq),
                                  .nWidth = int32_t(width_),
                                  .nPageHeight = int32_t(height_),
                                  .lStride = stride,
                                  .nXRes = int32_t(xRes_),
                                  .nYRes = int32_t(yRes_),
                                  .nFirstLine = int32_t(pageLine),
                                  .nLines = int32_t(lines),
                                  .nStep = window_};
    if (jpgPositionHistogram(strip, {column_, line_, background_}) < 1)
        return jpgCropFail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
    return {};
}

lv::OpResult JpgRangeFinder::finish(int32_t *left, int32_t *right, int32_t *top, int32_t *bottom) const
{
    // Columns are searched first; if that fails the line search is skipped, and top and bottom are
    // not set.
    if (jpgGetPosition(column_, int32_t(width_), window_, int32_t(std::lround(double(xRes_) * factor_)), int32_t(xRes_),
                       left, right) < 1 ||
        jpgGetPosition(line_, int32_t(height_), window_, int32_t(std::lround(double(yRes_) * factor_)), int32_t(yRes_),
                       top, bottom) < 1)
        return jpgCropFail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
    return {};
}

void jpgFitFixedSize(JpgPlacement &p, int64_t width, int64_t height)
{
    const int64_t areaW = p.right - p.left, areaH = p.bottom - p.top;
    // An area of [100, 700) cut to width 500 becomes [150, 650); an odd surplus loses its extra
    // column on the right. For width 800 the area stays whole and placeLeft is 100.
    if (width < areaW) {
        p.left += (areaW - width) / 2;
        p.right = p.left + width;
        p.placeLeft = 0;
    } else {
        p.placeLeft = (width - areaW) / 2;
    }
    if (height < areaH)
        p.bottom = p.top + height;
}
