/*
 * refer_front.cpp - front/rear crop and size sharing.
 */
#include "cropdeskew/engine/refer_front.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/info_records.h"
#include "frame/logger.h"

namespace {

// Carries a front side's crop result over to the rear side, keeping the edge points in CDCInfo and
// the output size in CDCOutputInfo. The saving calls must run after the front's own steps and
// before the rear's, which read back what was stored. The rear crop step mirrors the kept points
// left to right and moves them all by one offset, so the rear gets the front's outline at its own
// position. The size is shared separately. Saving and size sharing test DoCropReferFront
// themselves; the rear crop step does not.
constexpr uint32_t kLogStep = 0x80000004;

// Order of the kept front points.
enum {
    // Must match the order of the array built in cdcSaveFrontForRear, which is copied by position.
    kTX,
    kLX,
    kRX,
    kBX,
    kTY,
    kLY,
    kRY,
    kBY
};

} // namespace

void cdcSaveFrontForRear(CDCInfo *pInfo, int32_t nIsRearSide, int32_t nRequestHeightLast)
{
    if (pInfo == nullptr || nIsRearSide != 0 || pInfo->DoCropReferFront == 0)
        return;
    const int32_t points[8] = {pInfo->nBorderPos_T_X, pInfo->nBorderPos_L_X, pInfo->nBorderPos_R_X,
                               pInfo->nBorderPos_B_X, pInfo->nBorderPos_T_Y, pInfo->nBorderPos_L_Y,
                               pInfo->nBorderPos_R_Y, pInfo->nBorderPos_B_Y};
    std::copy(points, points + 8, pInfo->nFrontBorderPos);
    pInfo->dFrontCropHeightAdjust = pInfo->dCropHeightAdjust;
    pInfo->nFrontRequestHeightLast = nRequestHeightLast;
}

int32_t cdcCropReferFront(const ReferFrontInput &in, CDCInfo *pInfo)
{
    if (pInfo == nullptr || in.pnFound == nullptr)
        return lv::cdc::kCdcBadValue;
    CDCInfo &i = *pInfo;
    const int32_t *f = i.nFrontBorderPos;
    const bool set1 = in.nInstance != 0;
    const int32_t X = set1 ? i.SampleWidth : in.nWidth;
    const double v = set1 ? 1.0 : double(i.fSmpScaleY);
    const int32_t R = i.SampleResolution;
    // The top line runs along (c, s) and the left line along (-s, c), with the skew angle's sign
    // reversed.
    const double s = std::sin(-0.01745329 * in.dAngle), c = std::cos(-0.01745329 * in.dAngle);
    const bool topFound = in.pnFound[0] != 0, leftFound = in.pnFound[1] != 0;
    const bool noOffsets = !topFound && !leftFound;

    // Inset and allowances are sample pixels, so they go in before the scaling below.
    i.nBorderPos_T_Y = i.nBorderPos_T_Y + in.nInset - in.nTopAllowance;
    i.nBorderPos_L_X = i.nBorderPos_L_X + in.nInset - in.nLeftAllowance;
    if (!set1) {
        i.nBorderPos_T_X = lv::cdc::rnd(i.nBorderPos_T_X * i.fSmpScaleX);
        i.nBorderPos_L_X = lv::cdc::rnd(i.nBorderPos_L_X * i.fSmpScaleX);
        // Carried-over rows are sample rows and come off before scaling: row 50 with 10 such rows
        // at scale 3 gives 120.
        i.nBorderPos_T_Y = lv::cdc::rnd((i.nBorderPos_T_Y - i.nSmpTopExLines) * i.fSmpScaleY);
        i.nBorderPos_L_Y = lv::cdc::rnd((i.nBorderPos_L_Y - i.nSmpTopExLines) * i.fSmpScaleY);
    }
    // A line the rear did not find is the mirrored front's; the front points
    // are already in the output's pixels, so they take no conversion.
    if (!noOffsets && !topFound) {
        i.nBorderPos_T_X = X - f[kTX];
        i.nBorderPos_T_Y = f[kTY];
    }
    if (!noOffsets && !leftFound) {
        // Mirroring swaps the sides, so the front's right line stands in for the rear's left one.
        i.nBorderPos_L_X = X - f[kRX];
        i.nBorderPos_L_Y = f[kRY];
    }

    int32_t t = 0, u = 0;
    const int32_t a = X - f[kTX];
    if (!noOffsets && in.nRunningResult > 0) {
        const double ss = s * s, cc = c * c, sc = s * c;
        // Each half is the y of the corner where the top and left lines cross, first the rear's,
        // then the mirrored front's. At angle 0 this is just the difference between the two top
        // positions.
        t = int32_t(i.nBorderPos_L_Y * ss + i.nBorderPos_T_Y * cc + (i.nBorderPos_L_X - i.nBorderPos_T_X) * sc) -
            int32_t(f[kRY] * ss + f[kTY] * cc + (X - f[kRX] - a) * sc);
        // An offset over the limit is dropped, not cut back: at 100 dpi and scale 3, 120 stays and
        // 121 becomes 0.
        if (std::abs(t) > lv::cdc::rnd(0.4 * i.fSmpScaleY * R))
            t = 0;
        // The same corner's x, judged on its own, so one offset may survive without the other.
        u = int32_t(i.nBorderPos_L_X * cc + i.nBorderPos_T_X * ss + (i.nBorderPos_L_Y - i.nBorderPos_T_Y) * sc) -
            int32_t((X - f[kRX]) * cc + a * ss + (f[kRY] - f[kTY]) * sc);
        if (std::abs(u) > lv::cdc::rnd(0.4 * i.fSmpScaleX * R))
            u = 0;
    }
    LVLOG(kLogStep, "Ing: refer front offsets t=%d u=%d\n", t, u);
    i.nBorderPos_T_X = a + u;
    i.nBorderPos_T_Y = f[kTY] + t;
    // With X = 1000, u = 5 and the front's left and right at 50 and 900, the rear's right becomes
    // 955 and its left 105.
    i.nBorderPos_R_X = X + u - f[kLX];
    i.nBorderPos_R_Y = f[kLY] + t;
    i.nBorderPos_L_X = X + u - f[kRX];
    i.nBorderPos_L_Y = f[kRY] + t;
    i.nBorderPos_B_X = X + u - f[kBX];
    i.nBorderPos_B_Y = f[kBY] + t;
    // R * v is pixels per inch, so t = 30 at 100 dpi and scale 3 lowers the front's correction by
    // 0.1.
    i.dCropHeightAdjust = -t / (R * v) + i.dFrontCropHeightAdjust;
    i.nSideFailed[1] = i.nSideFailed[0];
    return 1;
}

void cdcKeepFrontSize(const CDCInfo &info, CDCOutputInfo *pOut, int32_t nWidth, int32_t nHeight, int32_t nRotation)
{
    if (pOut == nullptr || info.DoCropReferFront == 0)
        return;
    pOut->nShareFrontWidth = nWidth;
    pOut->nShareFrontHeight = nHeight;
    pOut->nShareFrontRot180 = nRotation % 180 == 0 ? 1 : 0;
}

int32_t cdcShareFrontSize(const CDCInfo &info, CDCOutputInfo *pOut, int32_t nRotation, int32_t *pnWidth,
                          int32_t *pnHeight)
{
    // nCropState 1: the front half was reset, its size is not this page's.
    if (pOut == nullptr || pnWidth == nullptr || pnHeight == nullptr || info.DoCropReferFront == 0 ||
        info.nCropState == 1 || pOut->nShareFrontWidth < 1 || pOut->nShareFrontHeight < 1)
        return 0;
    const bool rot180 = nRotation % 180 == 0;
    int32_t w = pOut->nShareFrontWidth, h = pOut->nShareFrontHeight;
    // A 2480 x 3508 front kept at 0 degrees becomes 3508 x 2480 for a rear turned by 90.
    if (rot180 != (pOut->nShareFrontRot180 != 0))
        std::swap(w, h);
    const int32_t dw = w - *pnWidth, dh = h - *pnHeight;
    // The window is taken before the turn: a quarter turn swaps its axes.
    pOut->CropPosX_End += rot180 ? dw : dh;
    pOut->CropPosY_End += rot180 ? dh : dw;
    pOut->OutWidth = *pnWidth = w;
    pOut->OutHeight = *pnHeight = h;
    return 1;
}
