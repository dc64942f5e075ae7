/*
 * sample_strip.h - an info record holding a blank 100-dpi sample strip for
 * the cropping tests: an empty edge map (no frame, stride = width), a
 * luminance sample of one gray, and a rough document box.
 */
#ifndef CROPDESKEW_TESTS_SAMPLE_STRIP_H
#define CROPDESKEW_TESTS_SAMPLE_STRIP_H

#include <cstdint>

#include "cropdeskew/engine/info_records.h"

namespace croptest {

struct Box {
    int32_t top, left, right, bottom;
};

inline void blankSampleStrip(CDCInfo &info, int32_t w, int32_t h, Box box, uint8_t gray = 200)
{
    info.SampleWidth = w;
    info.SampleHeight = h;
    info.SampleResolution = 100;
    info.pEdge.assign(size_t(w) * size_t(h), 0);
    info.nEdgeStride = w;
    info.nEdgeMapSize = w * h;
    info.pSmpImageLum.assign(size_t(w) * size_t(h), gray);
    info.nSmpStride = w;
    info.nDocPos_Top = box.top;
    info.nDocPos_Left = box.left;
    info.nDocPos_Right = box.right;
    info.nDocPos_Bottom = box.bottom;
}

/* Marks sample pixel (x, y) as a gradient edge. */
inline void markEdge(CDCInfo &info, int32_t x, int32_t y) { info.pEdge[size_t(y) * info.nEdgeStride + x] = 0xC0; }

// A straight document in a strip of w x h samples: bright paper on a dark
// backing, its outline marked as gradient edges; three strip pixels per
// sample.
inline CDCInfo stripWithDocument(int32_t w, int32_t h, Box doc)
{
    CDCInfo info;
    blankSampleStrip(info, w, h, doc, 30);
    for (int32_t y = doc.top; y <= doc.bottom; ++y)
        for (int32_t x = doc.left; x <= doc.right; ++x)
            info.pSmpImageLum[size_t(y) * w + x] = 230;
    info.pSmpImageOrg = info.pSmpImageLum;
    for (int32_t x = doc.left; x <= doc.right; ++x) {
        markEdge(info, x, doc.top);
        markEdge(info, x, doc.bottom);
    }
    for (int32_t y = doc.top; y <= doc.bottom; ++y) {
        markEdge(info, doc.left, y);
        markEdge(info, doc.right, y);
    }
    info.fSmpScaleX = info.fSmpScaleY = 3.0f;
    return info;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_SAMPLE_STRIP_H */
