/*
 * merge_parts.h - the steps of a two-side merge around the engine's two
 * passes, each usable on its own (the strip-wise bridge shares the fit and
 * the answer mapping).
 *
 *   m2sAdjustEdgeFill   edge fills shrunk where a negative extra crop
 *                       already cuts into the document
 *   m2sMergeOptionWord  the crop settings' option word of a merge
 *   m2sMapAnswer        an engine answer of 0 or below as result and status
 *   m2sFitFixedSize     the merged image centred across a fixed size,
 *                       top-aligned, padded (with a -6..+6 jitter when the
 *                       pad is the document's own background)
 */
#ifndef LUMIVEX_CARRIER_MERGE_PARTS_H
#define LUMIVEX_CARRIER_MERGE_PARTS_H

#include <cstdint>

/* Lengths in 1/lResolutionUnit inch; sides top, left, right, bottom. */
void m2sAdjustEdgeFill(long lResolutionUnit, const long extraCrop[4], long edgeFill[4]);

struct M2SMergeFlags {
    int nDoCrop = 0, nDoDeskew = 0, nKeepShadow = 0, nDoSwitchBackground = 0, nIsPageMode = 0;
    int nDoUseBgLum = 0, nCheckCarrierSheet = 0, nIsNotTopAlignedDoc = 0, nDoDeskewReferFront = 0;
    int nDoVerticalMerge = 0, nDoErodeDarkBorder = 0, nIsA5Sheet = 0, nDoFillBadPixels = 0;
    int nDoCropReferFront = 0, nDisableSideRecognize = 0, nDoSideInvert = 0, nDoCropWithinImage = 0;
    int nDoUseIREdgeOnly = 0, nDoDetectBGOnBottomOnly = 0;
    int switchBgMode = 0, pageMode = 0; // the crop engine's one-shot modes
};
/* Without the per-pass corner bits (0x100000, 0x200000). */
uint64_t m2sMergeOptionWord(const M2SMergeFlags &f);

struct M2SAnswer {
    long result, status;
};
M2SAnswer m2sMapAnswer(long answer);

/* One plane of a fit: the natural image (w0 x h0 at stride0) and the output
 * (w x h at stride, capacity bytes), b bytes per pixel; they may share a
 * buffer when stride0 >= stride. */
struct M2SPlaneFit {
    const uint8_t *natural = nullptr;
    int64_t stride0 = 0;
    int32_t w0 = 0, h0 = 0;
    uint8_t *out = nullptr;
    int64_t stride = 0, capacity = 0;
    int32_t w = 0, h = 0;
    int b = 1;
    int order[4] = {0, 0, 0, 0}; // R, G, B, fourth positions for b > 1
    uint8_t pad[3] = {255, 255, 255};
    bool jitter = false;
};
/* 1; -2 a plane that does not fit its buffer; -9 out of memory. */
int32_t m2sFitFixedSize(const M2SPlaneFit &plane, uint32_t seed);

#endif /* LUMIVEX_CARRIER_MERGE_PARTS_H */
