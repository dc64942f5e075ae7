// JPGCropRange.h: where the document lies on a page read strip by strip,
// and where that area goes in an output of a fixed size.
//
//   JpgRangeFinder    the column and line histograms of the strips, and the
//                     document area they show
//   JpgPlacement      the part of the page that is output and its place
//   jpgFitFixedSize   cuts or centres an area for a fixed output size
#pragma once

#include <cstdint>

#include "JPGCropStripInput.h"
#include "frame/op_result.h"

class JpgRangeFinder {
public:
    // Histograms for a page of width x height at the resolution (the window
    // and threshold grow with it).
    lv::OpResult start(int64_t width, int64_t height, int64_t xRes, int64_t yRes);
    // Counts `lines` rows (8-bit samples, `channels` bytes in layout `seq`,
    // `stride` apart) that begin at line `pageLine` of the page.
    lv::OpResult add(const uint8_t *rows, int64_t channels, int64_t seq, int64_t stride, int64_t pageLine,
                     int64_t lines);
    // The document area [left, right) x [top, bottom); fails when the
    // histograms show none.
    lv::OpResult finish(int32_t *left, int32_t *right, int32_t *top, int32_t *bottom) const;

private:
    JpgInternalBuffer hist_;
    uint32_t *column_ = nullptr;
    uint32_t *line_ = nullptr;
    int32_t *background_ = nullptr;
    int64_t width_ = 0, height_ = 0, xRes_ = 0, yRes_ = 0;
    int32_t window_ = 1;
    double factor_ = 0.8;
};

// Source columns [left, right) and lines [top, bottom) go to output columns
// from placeLeft and output lines from placeTop (0).
struct JpgPlacement {
    int64_t left = 0, right = 0, top = 0, bottom = 0;
    int64_t placeLeft = 0;
};

/*!
 *  jpgFitFixedSize()
 *    Input:  p         the area found (placeLeft 0)
 *            width, height  the fixed output size
 *    Output: p         a wider area cut equally on both sides, a taller one
 *                      at the bottom; a narrower one centred (placeLeft)
 */
void jpgFitFixedSize(JpgPlacement &p, int64_t width, int64_t height);
