/*
 * merge_parts.h - the steps of a two-side merge around the engine's two
 * passes, each usable on its own: the strip-wise bridge, which takes the
 * side through the same engine, shares them.
 *
 *   m2sAdjustEdgeFill   edge fills shrunk where a negative extra crop
 *                       already cuts into the document
 *   m2sSetBorderLengths a pass's extra crops and (adjusted) edge fills
 *   m2sDetectDocType    the fixed-size document type a pass looks for
 *   m2sMergeOptionWord  the crop settings' option word of a pass
 *   m2sSheetSettings    the sheet's settings of a pass
 *   m2sSideParam        the side's settings of a pass
 *   m2sSideImage        the side image a pass crops
 *   m2sMapAnswer        an engine answer of 0 or below as result and status
 *   m2sPlaneInPlace     a fit of an image read into the block it is fitted in
 *   m2sFitFixedSize     the merged image centred across a fixed size,
 *                       top-aligned, padded (with a -6..+6 jitter when the
 *                       pad is the document's own background)
 */
#ifndef LUMIVEX_CARRIER_MERGE_PARTS_H
#define LUMIVEX_CARRIER_MERGE_PARTS_H

#include <cstdint>

#include "carrier/carrier_sheet.h"
#include "carrier/records.h"
#include "cropdeskew/carrier_seam.h"

/* Lengths in 1/lResolutionUnit inch; sides top, left, right, bottom. */
void m2sAdjustEdgeFill(long lResolutionUnit, const long extraCrop[4], long edgeFill[4]);

/* The extra crops and the edge fills of p (lengths in 1/p->lResolutionUnit
 * inch; sides top, left, right, bottom), the fills adjusted as above. */
void m2sSetBorderLengths(CDCParam *p, const long extraCrop[4], const long edgeFill[4]);

/* The caller's document type switch (its low two bits) as the crop's: 1 an
 * ID card, 3 an ID card with its border, 0 none. */
int64_t m2sDetectDocType(int nDoDetectDocType);

/* What a pass's option word is made of. The defaults describe a merge;
 * the strip-wise bridge also runs outside one, with the caller's
 * chrominance setting. */
struct M2SMergeFlags {
    int nDoCrop = 0, nDoDeskew = 0, nKeepShadow = 0, nDoSwitchBackground = 0, nIsPageMode = 0;
    int nDoUseBgLum = 0, nCheckCarrierSheet = 0, nIsNotTopAlignedDoc = 0, nDoDeskewReferFront = 0;
    int nDoVerticalMerge = 0, nDoErodeDarkBorder = 0, nIsA5Sheet = 0, nDoFillBadPixels = 0;
    int nDoCropReferFront = 0, nDisableSideRecognize = 0, nDoSideInvert = 0, nDoCropWithinImage = 0;
    int nDoUseIREdgeOnly = 0, nDoDetectBGOnBottomOnly = 0;
    int nIsMergeMode = 1, nDoUseBgChr = 1;
    int switchBgMode = 0, pageMode = 0; // the crop engine's one-shot modes
};
/* Without the per-pass corner bits (0x100000, 0x200000). Outside a merge
 * the merge's own bits (vertical merge, side recognition) stay off. */
uint64_t m2sMergeOptionWord(const M2SMergeFlags &f);

/* The sheet's settings of a pass: its duplex mark, the sides' turns, and
 * the carrier-sheet type flags stored for the process. */
CDCSSheetSettings m2sSheetSettings(int64_t nIsDuplex, int nFrontRotateAngle, int nRearRotateAngle,
                                   int nFrontVerticalNoFlip);

/* The side's settings of a pass (0 front, 1 rear): its shadows (top, left,
 * right, bottom) and the range searched for its side edges, in the
 * pass's length unit. */
CDCSideParam m2sSideParam(int nIsRearSide, int nDisableUseBackground, int nIsDummyImage, const long shadow[4],
                          long lDetectSideRange);

/* The side image of a pass: its rows and format (8 bits a sample), no
 * infrared plane. */
CDCSSideImage m2sSideImage(const uint8_t *const *rows, long width, long height, long bytesPerLine, long bitsPerPixel,
                           long channelSeq, long xres, long yres);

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
/* The plane of a fit in place: the image read at block (w0 x h0, rows
 * stride apart) fitted to w x h in the same block of capacity bytes, b
 * bytes a pixel, rows w x b apart; channel order, pad and jitter unset. */
M2SPlaneFit m2sPlaneInPlace(uint8_t *block, int64_t stride, int64_t capacity, int32_t w0, int32_t h0, int64_t w,
                            int64_t h, int b);

/* 1; -2 a plane that does not fit its buffer; -9 out of memory. */
int32_t m2sFitFixedSize(const M2SPlaneFit &plane, uint32_t seed);

#endif /* LUMIVEX_CARRIER_MERGE_PARTS_H */
