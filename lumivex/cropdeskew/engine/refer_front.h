/*
 * refer_front.h - the rear side of a duplex page cropped like its front.
 *
 * With DoCropReferFront the front side's edge lines and output size are kept
 * for the rear side of the same page, which sees the document mirrored left
 * to right:
 *
 *   cdcSaveFrontForRear  after a front strip's crop step: its eight edge
 *                        points, height correction and bottom-corner request
 *   cdcCropReferFront    the rear strip's crop step: the rear's own top and
 *                        left lines only fix how far the mirrored front lies
 *                        from where the rear sees the document (limited to
 *                        0.4 inch each way); all eight points become the
 *                        mirrored front's, moved by that offset
 *   cdcKeepFrontSize     after a front strip's output size: the size and
 *                        whether its turn is a multiple of 180 degrees
 *   cdcShareFrontSize    after a rear strip's output size: the front's size
 *                        (swapped when only one of the two turns is a
 *                        quarter turn), the crop window's far ends moved by
 *                        the change
 *
 * Points of the ordinary record set are strip pixels (sample pixels times
 * fSmpScaleX/Y, after the carried-over rows); the carrier-sheet set keeps
 * sample pixels.
 */
#ifndef LUMIVEX_CROPDESKEW_REFER_FRONT_H
#define LUMIVEX_CROPDESKEW_REFER_FRONT_H

#include <cstdint>

struct CDCInfo;
struct CDCOutputInfo;

void cdcSaveFrontForRear(CDCInfo *pInfo, int32_t nIsRearSide, int32_t nRequestHeightLast);

struct ReferFrontInput {
    int32_t nInstance = 0; // 1: carrier-sheet record set
    int32_t nWidth = 0;    // strip width in pixels
    double dAngle = 0;     // the rear's skew angle, degrees
    int32_t nRunningResult = 1;
    const int32_t *pnFound = nullptr; // top, left, right, bottom
    int32_t nInset = 0;               // sample pixels an edge line moves into the document
    int32_t nTopAllowance = 0;        // shadow allowances of the top and left lines
    int32_t nLeftAllowance = 0;
};

/* Writes the eight nBorderPos fields, dCropHeightAdjust and the rear side's
 * nSideFailed; the caller then makes its bottom-corner request (ordinary
 * set). Returns 1, or -2 without a record or found flags. */
int32_t cdcCropReferFront(const ReferFrontInput &in, CDCInfo *pInfo);

/* nRotation in degrees; nothing is kept while DoCropReferFront is off. */
void cdcKeepFrontSize(const CDCInfo &info, CDCOutputInfo *pOut, int32_t nWidth, int32_t nHeight, int32_t nRotation);
/* 1 when the rear strip took the front's size (*pnWidth, *pnHeight and the
 * record's output size and window ends updated), 0 when it keeps its own:
 * sharing off, no front size kept, or the front half was reset since. */
int32_t cdcShareFrontSize(const CDCInfo &info, CDCOutputInfo *pOut, int32_t nRotation, int32_t *pnWidth,
                          int32_t *pnHeight);

#endif /* LUMIVEX_CROPDESKEW_REFER_FRONT_H */
