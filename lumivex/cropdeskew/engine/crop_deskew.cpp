// Skew angle and edge lines of the document in one strip.
#include "cropdeskew/engine/crop_deskew.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cropdeskew/detection/border_cut.h"
#include "cropdeskew/detection/edge_editors.h"
#include "cropdeskew/detection/edge_map.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/skew_angle.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/refer_front.h"
#include "cropdeskew/engine/roi_borders.h"
#include "cropdeskew/engine/side_crop.h"
#include "cropdeskew/engine/top_bottom_crop.h"
#include "frame/logger.h"

namespace {

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcTooSmall;
using lv::cdc::rnd;

// Log levels handed to LVLOG and MDBG_IMG. The angles of this file are in degrees; kDegToRad turns
// them into radians, always together with a minus sign, so a positive skew angle has a negative
// sine and tangent.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;
constexpr uint32_t kLogDumps = 5;
constexpr double kDegToRad = 0.01745329;

// Adds half a unit away from zero and lets the cast cut the fraction: 2.5 gives 3 and -2.5 gives
// -3. Shadow settings can be negative, so both signs have to round alike.
int32_t roundAway(double v) { return int32_t(v > 0 ? v + 0.5 : v - 0.5); }

// Indexes of the found flags, shadow widths and cut sizes.
enum {
    // The order is fixed by the arrays filled by position: the shadow settings, px and py, and the
    // point lists for the region map all run top, left, right, bottom. Changing a value here means
    // reordering each of those.
    kTop = 0,
    kLeft = 1,
    kRight = 2,
    kBottom = 3
};

// The edge bytes of the visible plane and the rough box, as the skew angle
// reads them.
lv::cdc::EdgeMap edgeMapOf(CDCInfo &info)
{
    // Copies the visible plane row by row without its stride padding, so a row of the map is
    // exactly w bytes. The map starts at zero and stays empty of edges when there is no plane.
    lv::cdc::EdgeMap map;
    const int32_t w = info.SampleWidth, h = info.SampleHeight;
    map.width = w;
    map.height = h;
    map.edge.assign(size_t(w) * size_t(h), 0);
    if (const uint8_t *plane = info.edgeOrigin(); plane != nullptr)
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(&map.edge[size_t(y) * size_t(w)], plane + int64_t(y) * info.nEdgeStride, size_t(w));
    // nDocPos holds inclusive ends, the map exclusive ones, hence the + 1: a box whose right
    // column is w - 1 gets right = w. An inverted box, or one with a negative top, is not copied
    // and the bounds keep the defaults of EdgeMap.
    if (info.nDocPos_Bottom >= info.nDocPos_Top && info.nDocPos_Right >= info.nDocPos_Left && info.nDocPos_Top >= 0) {
        map.top = info.nDocPos_Top;
        map.left = std::max(info.nDocPos_Left, 0);
        map.bottom = std::min(info.nDocPos_Bottom + 1, h);
        map.right = std::min(info.nDocPos_Right + 1, w);
    }
    return map;
}

// Tuning values of one call, all in sample pixels unless named otherwise.
struct Tuning {
    // Single-precision values as the engine keeps them (0.2 on set 1 is
    // rounded the same either way at the samples' resolution).
    float kTop = 0.16f, kMinWidth = 0.8f, kMinHeight = 0.8f, kAngleLen = 1.2f;
    // Length in inches that scales the top and bottom thresholds; tuningOf picks it from the
    // background and the document's height.
    double kBg = 0;
    int32_t angleLen = 0, e = 0, m4 = 0, topThreshold = 0, bottomGap = 0, touchCols = 0, touchCount = 0;
    int32_t sideThreshold = 0, shadowRows = 0, minShadow = 0, inset = 0, bu = 0, c12 = 0, aboveRows = 0;
    double kDark = 0;
    bool brightHorizontal = false;
};

// Turns inches into sample pixels for this call. Most lengths scale with the resolution, while
// thresholds counting edge samples scale with e times a length, so they grow with its square. At
// resolution 200, e is 16, m4 is 8, inset is 4 and shadowRows is 48.
Tuning tuningOf(const CropDeskewArgs &a, const CDCInfo &info, bool bgKnown, bool darkBg)
{
    Tuning t;
    if (a.nInstance != 0) {
        // A document inside a carrier sheet: the sheet's own edges lie near.
        t.kTop = 0.2f;
        t.kMinWidth = 1.0f;
        t.kMinHeight = 0.9f;
        t.kAngleLen = 1.45f;
    }
    const int32_t R = info.SampleResolution, H = info.SampleHeight;
    const bool docShort = double(info.nDocPos_Bottom - info.nDocPos_Top) / R < 6;
    const double hInch = double(H) / R;
    const bool stripShort = hInch < 7;
    // The background decides kBg for a short document or strip. When the rough box is at least 6
    // inches high and the strip at least 7, kMinWidth replaces either value. At resolution 200
    // this moves bu from 512 (kBg 0.4) to 1024 (kBg 0.8).
    t.kBg = darkBg ? double(0.8f) : double(0.4f);
    if (!docShort && !stripShort)
        t.kBg = t.kMinWidth;
    // Length asked of an edge line for the skew angle, shorter for a short document. At resolution
    // 200 without a carrier sheet it is 1.2 * 0.6 * 200 = 144 samples, or 216 for a document of 6
    // inches or more.
    t.angleLen = int32_t(double(t.kAngleLen) * (docShort ? 0.6 : 0.9) * R);
    t.e = rnd(0.08 * R);
    t.m4 = rnd(0.04 * R);
    const double kFirst = a.nIsFirstStrip != 0 ? 1.0 : 0.3;
    const double kSpan = hInch < 4 ? 0.4 : hInch < 7 ? 0.7 : 1.0;
    const double kHoriz = a.nDoDetectHorizontal != 0 ? 0.4 : 0.25;
    const double kPage = a.nIsPageMode != 0 && a.nIsFirstStrip != 0 ? 0.32 : 0.4;
    // The first strip in page mode gets a lower bar (0.32 instead of 0.4) for accepting the top
    // line.
    t.topThreshold = rnd(kPage * t.e * t.kBg * R);
    t.bottomGap = 2 * int32_t((0.3 + a.dSzEOPGap) * R);
    t.touchCols = std::max(2, rnd(0.5 * t.e));
    t.touchCount = int32_t(t.touchCols * 0.9 * t.kMinHeight * R);
    // Two steps: a share of a band e wide and kMinHeight long, then a cut for short strips. At
    // resolution 200 without horizontal detection that is 0.25 * 16 * 0.8 * 200 = 640, and 256 for
    // a strip under 4 inches.
    t.sideThreshold = rnd(rnd(kHoriz * t.e * t.kMinHeight * R) * kSpan);
    t.shadowRows = rnd(0.24 * R);
    t.kDark = darkBg ? 1.0 : 0.6;
    // Smallest measured shadow that shadowAllowances lets the caller's setting replace. It is zero
    // for an unknown background or one above 64, and then a measured shadow of 0 is replaced too.
    t.minShadow = bgKnown && a.nBackgroundVal <= 64 ? rnd(0.01 * R) : 0;
    t.brightHorizontal = a.nDoDetectHorizontal != 0 && bgKnown && a.nBackgroundVal > 96;
    // Cuts the fraction rather than rounding. finishHeight and finishWidth move the lines this far
    // into the document.
    t.inset = -int32_t(-0.02 * R);
    t.bu = rnd(0.4 * t.e * t.kBg * R);
    t.c12 = rnd(0.12 * R);
    t.aboveRows = rnd(kFirst * R);
    return t;
}

// Settings shared by the left and right searches. The two calls differ just in the border profile
// they pass, so a change here acts on both sides alike.
SideCropParams sideParams(const Tuning &t, const CropDeskewArgs &a, int32_t keepShadow, double angle, double tanv,
                          const int32_t *profile, int32_t H)
{
    SideCropParams p;
    p.nEdgeMask = 240;
    p.nEdgeMask2 = 0;
    p.nKeepShadow = keepShadow;
    p.dAngle = angle;
    p.dTan = tanv;
    p.fAngleMin = 0.1f;
    p.dSzEOPGap = a.dSzEOPGap;
    p.dBottomGuard = 0.3;
    p.dTouchRatio = 0.6;
    p.pnBorderProfile = profile;
    p.nFixedBits = 12;
    p.nMemExtra = t.bottomGap + H;
    p.nTouchCols = t.touchCols;
    p.nTouchMinCount = t.touchCount;
    p.nProfileNear = 3;
    p.nEdgeWindow = t.e;
    p.nShadowRows = t.shadowRows;
    p.nEdgeBack = 0;
    p.nEdgeThreshold = t.sideThreshold;
    p.nShadowInside = t.e;
    p.nShadowOutside = 2;
    p.nShadowMinRun = t.m4;
    p.nShadowMinLen = t.m4;
    return p;
}

// Settings common to the top and bottom searches. The result is not complete: cropTop and
// cropBottom each set nThreshold and nDoDetectCorner afterwards, and cropTop also sets
// nIsPageContinuation and nAboveRows.
TopBottomCropParams topBottomParams(const Tuning &t, const CropDeskewArgs &a, const CDCInfo &info, bool bgKnown,
                                    int32_t keepShadow, double cosv, double tanv, const int32_t *profile)
{
    const int32_t R = info.SampleResolution;
    TopBottomCropParams p;
    p.nEdgeMask = 240;
    p.nDoKeepShadow = info.DoKeepShadow;
    p.nKeepShadow = keepShadow;
    p.dCos = cosv;
    p.dTan = tanv;
    p.dSzEOPGap = a.dSzEOPGap;
    p.dBottomGuard = 0.3;
    p.nDoDetectHorizontal = a.nDoDetectHorizontal;
    p.nDoDetectSide = a.nDoDetectSide;
    p.nDoDetectSideDiff = a.nDoDetectSideDiff;
    // An unknown background counts as dark here, whereas CropRun::darkBg needs a known one. The
    // two must not be swapped for each other.
    p.nIsDarkBg = !bgKnown || a.nBackgroundVal <= 96 ? 1 : 0;
    p.nMidSkip = t.m4;
    p.pnBorderProfile = profile;
    p.nFixedBits = 12;
    p.nMemExtra = t.bottomGap + info.SampleWidth;
    p.nProfileNear = 3;
    p.nShadowWindow = t.e;
    p.nEdgeDepth = t.e;
    p.nEdgeBack = 0;
    p.nCornerRun = rnd(double(t.kTop) * R);
    p.nRowThreshold = rnd(0.12 * t.bu);
    p.nWindowRows = t.shadowRows;
    // The multiplication by the double kDark comes first, so dividing by e is no integer division.
    // With shadowRows 48, kDark 1, e 16 and bu 1024 the threshold is 3072.
    p.nWindowThreshold = rnd(t.shadowRows * t.kDark / t.e * t.bu);
    p.nCornerShadowInside = t.e;
    p.nShadowInsideTB = t.e;
    p.nCornerShadowOutside = 2;
    p.nShadowOutsideTB = 5;
    p.nCornerGap = t.m4;
    // A bright known background with horizontal detection widens the corner margin from 0.04 to
    // 0.12 inch.
    p.nCornerMargin = t.brightHorizontal ? t.c12 : t.m4;
    p.nCornerShadowMin = rnd(0.05 * R);
    p.nCornerShadowMax = rnd(0.15 * R);
    p.nShadowMinRun = t.m4;
    p.nShadowMaxRun = rnd(0.06 * R);
    p.nShadowMinLen = t.m4;
    return p;
}

// The inward allowance of each side: the measured shadow, or the caller's
// shadow setting where nothing was measured or the edge lies at the image
// border (all sample pixels, along the skewed axes).
void shadowAllowances(const CDCInfo &info, const Tuning &t, const int32_t *shadow, double cosv, int32_t *allow)
{
    // Fills allow from the measured shadows and the settings. finishHeight and finishWidth
    // subtract it at the top and left and add it at the right and bottom, so a positive value
    // moves a line outwards. Dividing by the cosine turns a length across the edge into one along
    // the image axis.
    const int32_t R = info.SampleResolution, W = info.SampleWidth;
    const int32_t setting[4] = {int32_t(R * info.ShadowT), int32_t(R * info.ShadowL), int32_t(R * info.ShadowR),
                                int32_t(R * info.ShadowB)};
    for (int i = 0; i < 4; ++i) {
        if (info.DoKeepShadow != 0) {
            allow[i] = roundAway(setting[i] / cosv);
            continue;
        }
        // The measure stands unless it is smaller than the setting, has the setting's sign and
        // reaches minShadow. With setting 6, minShadow 2 and no skew, a measured 3 becomes 6,
        // while a measured 1 stays 1 and a measured 8 stays 8.
        allow[i] = shadow[i];
        if (std::abs(shadow[i]) < std::abs(setting[i]) &&
            ((shadow[i] >= t.minShadow && setting[i] > 0) || (shadow[i] <= -t.minShadow && setting[i] < 0)))
            allow[i] = roundAway(setting[i] / cosv);
    }
    // Left and right lines within 0.02 inch of the image border take the setting whatever was
    // measured. There is no such rule for the top and bottom lines.
    if (info.DoKeepShadow == 0) {
        if (info.nBorderPos_L_X <= rnd(0.02 * R))
            allow[kLeft] = roundAway(setting[kLeft] / cosv);
        if (W - info.nBorderPos_R_X <= rnd(0.02 * R))
            allow[kRight] = roundAway(setting[kRight] / cosv);
    }
}

// Edges of stray objects beside and below the document (a following sheet
// close behind this one) are cleared from the map before the bottom search.
void removeStrayEdges(const CropDeskewArgs &a, CDCInfo &info, double angle, double tanv)
{
    // Works in place on the edge map, so it has to run after the top and side searches and before
    // cropBottom. For the carrier sheet's set, cdcCropDeskew puts the map back at the end.
    const int32_t R = info.SampleResolution, W = info.SampleWidth, H = info.SampleHeight;
    uint8_t *edge = info.edgeOrigin();
    if (edge == nullptr)
        return;
    const double gap = std::max(a.dSzEOPGap, 0.0);
    if (a.nIsPageMode == 0 && gap > 0.2) {
        // Skew in degrees beyond which the side edges are cleared: 1 degree, or the slope at which
        // a line crossing the whole width climbs by the gap less 0.35 inch. A gap of 0.85 inch at
        // resolution 200 and width 1700 gives atan(100 / 1700), about 3.37 degrees.
        double limit = 1.0;
        if (int32_t((gap - 0.35) * R) >= 1)
            limit = std::atan((gap - 0.35) * R / W) * 57.2957805;
        if (angle > limit) {
            LVLOG(kLogStep, "cdcRemoveEdgeSide\n");
            cdcRemoveEdgeSide(edge, W, H, info.nEdgeStride, info.nBorderPos_L_X,
                              int32_t(0.35 * R) + info.nBorderPos_L_Y, angle);
        } else if (angle < -limit) {
            LVLOG(kLogStep, "cdcRemoveEdgeSide\n");
            cdcRemoveEdgeSide(edge, W, H, info.nEdgeStride, info.nBorderPos_R_X,
                              int32_t(0.35 * R) + info.nBorderPos_R_Y, angle);
        }
    }
    const int32_t gapPx = int32_t(gap * R);
    int32_t off = 0;
    if (int32_t(3 * R) < W / 2) {
        if (angle > 0) {
            // Follows the left line down to the last row. If it ends right of the middle, the
            // search column moves there, by at most one inch: with W 1700 and the line reaching x
            // = 900, off is 50 and the column passed below is 850 + 50 = 900.
            const int32_t x = rnd(rnd(info.nBorderPos_L_X + info.nBorderPos_L_Y * tanv) - H * tanv);
            off = std::min(R, x > W / 2 ? x - W / 2 : 0);
        } else {
            const int32_t x = rnd(rnd(W - info.nBorderPos_R_X - 1 + info.nBorderPos_R_Y * tanv) - H * tanv);
            const int32_t x2 = W - (x + 1);
            off = std::max(-R, x2 < W / 2 ? x2 - W / 2 : 0);
        }
    }
    // Height above the last row at which the search starts. At resolution 200 a gap of 0.75 inch
    // gives 150 rows in page mode and 80 otherwise. Outside page mode a gap of 0.4 inch or less
    // leaves the depth at 0 and the step is skipped.
    int32_t depth = 0;
    if (a.nIsPageMode != 0)
        depth = gapPx;
    else if (gap > 0.4)
        depth = int32_t((gap - 0.35) * R);
    if (depth > 0) {
        // Kept below gapPx, and never negative because a positive depth implies a gap of at least
        // one pixel.
        const int32_t s = std::min(int32_t(0.30000000000000004 * R), gapPx - 1);
        LVLOG(kLogStep, "cdcSeekAndRemoveEdgeBottom\n");
        cdcSeekAndRemoveEdgeBottom({edge, W, H, info.nEdgeStride},
                                   {off + W / 2, H - depth, angle, gapPx, 12, s, std::min(s, 4), 4});
    }
}

// Share of bright samples inside the document, for the card check.
bool brightRatio(CDCInfo &info, const int32_t *found, const int32_t *px, const int32_t *py, double tanv, double slack,
                 int32_t *result, double *ratio, double *threshold)
{
    // Counts samples brighter than 90. Returns false just when marking the region map fails, with
    // the code in *result for the caller to pass on. A document without a single sample gives the
    // ratio -1, which cutCardFrame reads as no decision.
    const int32_t W = info.SampleWidth, H = info.SampleHeight;
    const uint8_t *lum = info.pSmpImageLum.data();
    int64_t all = 0, bright = 0;
    uint8_t *roi = info.roiOrigin();
    // With a region map the count follows the skewed outline, since it takes the samples marked
    // 255. This writes the map before the card frame is cut; markRegionOfInterest sets the borders
    // again from the final points.
    if (info.DoSwitchBackgroundFinal != 0 && info.edgeOrigin() != nullptr && roi != nullptr) {
        *result = cdcSetROIBorders(
            {240, 0, info.edgeOrigin(), info.nEdgeStride, roi, info.nROIStride, W, H, info.SampleResolution}, tanv,
            slack, found, px, py);
        if (*result <= 0)
            return false;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (roi[int64_t(y) * info.nROIStride + x] == 255) {
                    ++all;
                    bright += lum[int64_t(y) * info.nSmpStride + x] > 90 ? 1 : 0;
                }
        *threshold = 0.55;
    } else {
        // Without a region map the count runs over the upright rectangle between the four points,
        // clipped to the image. Crossed points leave it empty. This way of counting has its own,
        // lower threshold.
        const int32_t y0 = std::max(info.nBorderPos_T_Y, 0), y1 = std::min(info.nBorderPos_B_Y, H);
        const int32_t x0 = std::max(info.nBorderPos_L_X, 0), x1 = std::min(info.nBorderPos_R_X, W);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                ++all;
                bright += lum[int64_t(y) * info.nSmpStride + x] > 90 ? 1 : 0;
            }
        *threshold = 0.45000000000000007;
    }
    *ratio = all > 0 ? double(bright) / double(all) : -1;
    return true;
}

// Measures the distances between opposite lines across the skew, so a turned card keeps its true
// size, and sorts them so that both orientations match. At resolution 200 an upright box of 674 by
// 425 samples is 3.37 by 2.125 inches. Each length may be off by less than 0.32 inch.
bool isCardSized(const CDCInfo &i, double sinv, double cosv)
{
    const double R = i.SampleResolution;
    const double w = ((i.nBorderPos_R_Y - i.nBorderPos_L_Y) * sinv + (i.nBorderPos_R_X - i.nBorderPos_L_X) * cosv) / R;
    const double h = ((i.nBorderPos_B_Y - i.nBorderPos_T_Y) * cosv - (i.nBorderPos_B_X - i.nBorderPos_T_X) * sinv) / R;
    const double longer = w >= h ? w : h, shorter = w >= h ? h : w;
    return std::fabs(longer - 3.37) < 0.32 && std::fabs(shorter - 2.125) < 0.32;
}

void logPoints(const CDCInfo &i, const char *stage)
{
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_T_X=%d\n", stage, i.nBorderPos_T_X);
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_T_Y=%d\n", stage, i.nBorderPos_T_Y);
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_L_X=%d\n", stage, i.nBorderPos_L_X);
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_L_Y=%d\n", stage, i.nBorderPos_L_Y);
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_R_X=%d\n", stage, i.nBorderPos_R_X);
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_R_Y=%d\n", stage, i.nBorderPos_R_Y);
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_B_X=%d\n", stage, i.nBorderPos_B_X);
    LVLOG(kLogStep, "%s: Cropping-Info->nBorderPos_B_Y=%d\n", stage, i.nBorderPos_B_Y);
}

// The state of one call, step to step.
struct CropRun {
    // Keeps references to the arguments and the record, so both must outlive the run. The steps
    // talk to each other through these members and through info, which makes their order part of
    // the contract.
    CropRun(const CropDeskewArgs &args, CDCInfo &i) : a(args), info(i) {}
    const CropDeskewArgs &a;
    CDCInfo &info;
    int side = 0;
    int32_t R = 0, W = 0, H = 0;
    bool bgKnown = false, darkBg = false;
    int32_t mode = 0; // the dark-border erosion mode
    Tuning t;
    const int32_t *cutSides = nullptr;
    double angle = 0;
    bool haveAngle = false;
    // The defaults are those of an unturned document. When no angle is found they stay, and the
    // formulas below work without a special case.
    double sinv = 0, cosv = 1, tanv = 0;
    // Running return code; failed tells separately whether the side ended without a usable crop.
    int32_t result = 1;
    int32_t request = 0;
    bool failed = false, heightOk = false, widthOk = false;
    int32_t found[4] = {0, 0, 0, 0}, shadow[4] = {0, 0, 0, 0}, allow[4] = {0, 0, 0, 0};
    // Left and right flags as the side searches left them. cropTop hands the whole found array to
    // its search, so cropBottom needs this copy to start from the side results again.
    int32_t sideFound[2] = {0, 0};
    std::vector<int32_t> profiles; // top, left, right and bottom border profiles
    // Point into profiles, so that vector must not be resized once borderProfiles has set them.
    int32_t *top = nullptr, *left = nullptr, *right = nullptr, *bottom = nullptr;
    // normalPath is off for a rear side that takes its crop from the front; sweepSides is off when
    // the sides come from the rough box.
    bool normalPath = true, sweepSides = true;
    // Set by cropTop and used again by cropBottom, as slack is set by cutCardFrame and used by
    // markRegionOfInterest.
    int32_t keepTB = 0;
    double slack = 0;
    bool set1 = false;               // the carrier sheet's record set
    std::vector<uint8_t> edgeBackup; // set 1: the edge map as it came

    // A step's failing result ends the detection.
    bool fail(int32_t r)
    {
        // Returns false so that a step can end with "return c.fail(r)" and its caller stops.
        result = r;
        failed = true;
        return false;
    }
    // A step's failure is kept; its success leaves the running result.
    void replaceResult(int32_t r)
    {
        // A later success does not wipe out an earlier failure: if the left search fails and the
        // right one succeeds, the left code remains. cropBottom is where the running result is
        // finally tested.
        if (r <= 0)
            result = r;
    }
};

/* Which side's results the rear side may take over on this page. Returns
 * whether the front records its angle for the rear. */
bool settleReferState(CropRun &c)
{
    // nCropState2 is the flag that a front angle is waiting for the rear. It is raised in
    // skewAngle for side 0 and lowered there once the rear has used it.
    const CropDeskewArgs &a = c.a;
    CDCInfo &info = c.info;
    bool frontRecordsAngle = false;
    if (a.nIsFirstStrip != 0) {
        // A new page clears both states, except that a rear side following the front keeps
        // nCropState2. Clearing it would throw away the angle the front's call has just left.
        info.nCropState = 0;
        if (!(c.side == 1 && info.DoDeskewReferFront != 0))
            info.nCropState2 = 0;
    }
    if (info.DoDeskewReferFront != 0) {
        if (a.nIsFirstStrip == 0 && c.side == info.nCropState)
            info.nCropState2 = 0;
        frontRecordsAngle = c.side == 0 && (a.nIsFirstStrip != 0 || info.nCropState != 0);
    }
    info.dCropHeightAdjust = 0;
    return frontRecordsAngle;
}

// The skew angle: the front's for a rear side that follows it, else
// measured in the edge map.
void skewAngle(CropRun &c, bool frontRecordsAngle)
{
    // Sets the angle and its sine, cosine and tangent, on which every later step depends.
    CDCInfo &info = c.info;
    if (info.DoDeskewReferFront != 0 && info.nCropState2 != 0) {
        // The rear shows the sheet mirrored, so the sign flips: a front at 1.2 degrees gives -1.2.
        // The flag is lowered at once, so an angle is used a single time.
        c.angle = -info.dAngleLast[0];
        info.nCropState2 = 0;
        c.haveAngle = true;
    } else {
        LVLOG(kLogStep, "cdcGetSkewedAngle\n");
        lv::cdc::SkewRequest req;
        // 240 selects the four high bits of an edge byte, 192 just the upper two; the two further
        // bits come in with horizontal detection.
        req.edgeMask = c.a.nDoDetectHorizontal != 0 ? 240 : 192;
        req.seamBand = int32_t(0.05 * c.R);
        // After the first strip, the samples begin with nSmpTopExLines rows that lie above the
        // strip; this is the row where the two parts meet.
        req.seamRow = info.nIsNotFirstStrip != 0 ? info.nSmpTopExLines : 0;
        req.pointsPerLine = 2;
        req.windowHalf = 3;
        req.angleStep = 0.1f;
        req.angleLen = c.t.angleLen;
        req.resolution = c.R;
        try {
            // edgeMapOf allocates a copy of the whole plane. Running out of memory here does not
            // fail the side: it counts as no angle found, and cropping goes on unturned.
            c.haveAngle = lv::cdc::cdcGetSkewedAngle(edgeMapOf(info), req, &c.angle) == 1;
        } catch (const std::bad_alloc &) {
            c.haveAngle = false;
        }
        if (!c.haveAngle)
            c.angle = 0;
        if (frontRecordsAngle)
            info.nCropState2 = c.haveAngle ? 1 : 0;
    }
    LVLOG(kLogStep, "Ing: Deskewing-Angle=%f\n", c.angle);
    if (c.haveAngle) {
        // An angle of 2 degrees gives a tangent of about -0.0349. Horizontal lines then follow y =
        // y0 + (x - x0) * tanv, and side lines x = x0 - (y - y0) * tanv. The limits and
        // projections below rest on these two forms.
        c.sinv = std::sin(-kDegToRad * c.angle);
        c.cosv = std::cos(-kDegToRad * c.angle);
        c.tanv = c.sinv / c.cosv;
    }
}

// The four border profiles, compensated for the rotation when there is an
// angle.
bool borderProfiles(CropRun &c)
{
    // One block holds all four profiles, top and bottom with W entries, left and right with H.
    // With W 1700 and H 2200 it has 7800 entries, and left, right and bottom start at 1700, 3900
    // and 6100.
    try {
        c.profiles.assign(size_t(c.W + c.H) * 2, 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - MemoryAllocatedSize=%u\n", unsigned((c.H + c.W) * 8));
        return c.fail(kCdcLowMemory);
    }
    c.top = c.profiles.data();
    c.left = c.top + c.W;
    c.right = c.left + c.H;
    c.bottom = c.right + c.H;
    // Without an angle the profiles stay zero and the result stays 1.
    if (c.haveAngle) {
        LVLOG(kLogStep, "cdcCompensateRotatedBorder\n");
        c.result =
            cdcCompensateRotatedBorder(c.info.edgeOrigin(), c.W, c.H, c.info.nEdgeStride, c.angle,
                                       {c.top, c.left, c.right, c.bottom}, 3, int32_t(0.1 * c.R), int32_t(0.6 * c.R));
        // kCdcBadValue is let through and kept as the running result; another code of zero or less
        // ends the detection.
        if (c.result != kCdcBadValue && c.result <= 0) {
            c.failed = true;
            return false;
        }
    }
    return true;
}

// The left and right lines (the rough box's sides when they are not swept).
void cropLeftRight(CropRun &c)
{
    // Leaves a point and, for a searched side, its found flag and shadow. A side taken from the
    // rough box keeps flag and shadow at zero, which later steps read as an edge not found.
    CDCInfo &info = c.info;
    const int32_t mode = c.mode;
    // The conditions joined by || are tested together before the ?, so any known background,
    // bright or dark, forces 1. cropTop is stricter and asks for a value above 96.
    const int32_t keepLR = mode == 1 || mode == 2 || mode == 5 || c.bgKnown ? 1 : info.DoKeepShadow;
    const int32_t roughMidY = (info.nDocPos_Top + info.nDocPos_Bottom) / 2;
    if (c.sweepSides) {
        LVLOG(kLogStep, "cdcCroppingLeft\n");
        c.replaceResult(cdcCroppingLeft(sideParams(c.t, c.a, keepLR, c.angle, c.tanv, c.left, c.H), &info,
                                        &c.found[kLeft], &c.shadow[kLeft]));
    } else {
        info.nBorderPos_L_X = info.nDocPos_Left;
        info.nBorderPos_L_Y = roughMidY;
    }
    // A rear side following the front gets its right point from cdcCropReferFront, so nothing is
    // searched here and the right flag stays zero.
    if (c.normalPath) {
        if (c.sweepSides) {
            LVLOG(kLogStep, "cdcCroppingRight\n");
            c.replaceResult(cdcCroppingRight(sideParams(c.t, c.a, keepLR, c.angle, c.tanv, c.right, c.H), &info,
                                             &c.found[kRight], &c.shadow[kRight]));
        } else {
            info.nBorderPos_R_X = info.nDocPos_Right;
            info.nBorderPos_R_Y = roughMidY;
        }
    }
    // Has to be taken before cropTop, which passes found on to be changed.
    c.sideFound[0] = c.found[kLeft];
    c.sideFound[1] = c.found[kRight];
}

void cropTop(CropRun &c)
{
    const CropDeskewArgs &a = c.a;
    const int32_t mode = c.mode;
    // Differs from the left and right rule in that a known background forces 1 just when it is
    // above 96.
    c.keepTB = mode == 1 || mode == 2 || mode == 5 || (c.bgKnown && a.nBackgroundVal > 96) ? 1 : c.info.DoKeepShadow;
    TopBottomCropParams tp = topBottomParams(c.t, a, c.info, c.bgKnown, c.keepTB, c.cosv, c.tanv, c.top);
    tp.nIsPageContinuation = a.nIsPageMode != 0 && a.nIsFirstStrip == 0 ? 1 : 0;
    tp.nDoDetectCorner = a.nDoDetectCornerTop != 0 ? 1 : 0;
    tp.nAboveRows = c.t.aboveRows;
    tp.nThreshold = c.t.topThreshold;
    CDCInfo &info = c.info;
    // The side x values are saved before the top search can move them; cropBottom starts from
    // these copies.
    if (c.set1) {
        info.nSideCropPos_L_X = info.nBorderPos_L_X;
        info.nSideCropPos_R_X = info.nBorderPos_R_X;
    }
    LVLOG(kLogStep, "cdcCroppingTop\n");
    c.replaceResult(cdcCroppingTop(tp, &info, c.found, c.shadow));
    // This is exactly the case in which sweepSides is off, so the values saved above were rough
    // box sides. The x values the top search leaves replace them as the starting point for the
    // bottom search.
    if (c.set1 && a.nDoDetectHorizontal == 0 && a.nDoDetectCornerTop != 0 && a.nDoDetectCornerBottom != 0) {
        info.nSideCropPos_L_X = info.nBorderPos_L_X;
        info.nSideCropPos_R_X = info.nBorderPos_R_X;
    }
    logPoints(info, "Ing");
}

// Set 1 after the bottom crop: each side point takes the top crop's line
// where the bottom crop found no edge of its own, and the further out of
// the two where both found one (the top crop's carried along the skew).
void reconcileSides(CropRun &c, const int32_t *asideFound, const int32_t *asideShadow)
{
    // The bottom search's own points are saved first, because Side::x refers to the border points
    // and the loop below overwrites them.
    CDCInfo &info = c.info;
    info.nBottomCropPos_L_X = info.nBorderPos_L_X;
    info.nBottomCropPos_L_Y = info.nBorderPos_L_Y;
    info.nBottomCropPos_R_X = info.nBorderPos_R_X;
    info.nBottomCropPos_R_Y = info.nBorderPos_R_Y;
    const bool horizontal = c.a.nDoDetectHorizontal != 0;
    struct Side {
        int k;
        int32_t &x;
        int32_t y, topX, topY;
        bool further; // sign: left keeps the smaller x, right the larger
    };
    Side sides[2] = {
        {kLeft, info.nBorderPos_L_X, info.nBorderPos_L_Y, info.nTopCropPos_L_X, info.nTopCropPos_L_Y, false},
        {kRight, info.nBorderPos_R_X, info.nBorderPos_R_Y, info.nTopCropPos_R_X, info.nTopCropPos_R_Y, true},
    };
    for (int i = 0; i < 2; ++i) {
        Side &sd = sides[i];
        const bool aside = asideFound[i] != 0, now = c.found[sd.k] != 0;
        if (aside && now) {
            // Carries the top crop's point along the side line to the row of the current one. With
            // tanv -0.05, top point (100, 200) and row 1200, x2 is 100 + 50 = 150.
            const int32_t x2 = sd.topX - rnd((sd.y - sd.topY) * c.tanv);
            // The comparison applies with horizontal detection: a left x of 140 beats a carried
            // 150 because it lies further out. Without horizontal detection the carried value is
            // taken whichever is further out.
            if (!horizontal || (sd.further ? x2 > sd.x : x2 < sd.x))
                sd.x = x2;
        } else if (aside) {
            c.found[sd.k] = asideFound[i];
            c.shadow[sd.k] = asideShadow[i];
            sd.x = sd.topX;
        } else if (!now) {
            // Neither search found the side: x goes back to the top crop's value and the flag
            // stays zero. If the bottom search alone found it, no branch applies and its x stands.
            sd.x = sd.topX;
        }
    }
}

// The bottom line, then the shadow allowances of all four.
bool cropBottom(CropRun &c)
{
    CDCInfo &info = c.info;
    // What the top search made of the side flags and shadows, kept before they are reset, for
    // reconcileSides.
    const int32_t asideFound[2] = {c.found[kLeft], c.found[kRight]};
    const int32_t asideShadow[2] = {c.shadow[kLeft], c.shadow[kRight]};
    if (c.set1) {
        // The bottom crop starts from the side crops' x; what the top crop
        // made of the sides is kept to be reconciled afterwards.
        info.nTopCropPos_L_X = info.nBorderPos_L_X;
        info.nTopCropPos_L_Y = info.nBorderPos_L_Y;
        info.nTopCropPos_R_X = info.nBorderPos_R_X;
        info.nTopCropPos_R_Y = info.nBorderPos_R_Y;
        info.nBorderPos_L_X = info.nSideCropPos_L_X;
        info.nBorderPos_R_X = info.nSideCropPos_R_X;
    }
    // Done for both record sets: the bottom search gets the side searches' flags, not those
    // changed by the top search. The shadows are not reset.
    c.found[kLeft] = c.sideFound[0];
    c.found[kRight] = c.sideFound[1];
    TopBottomCropParams bp = topBottomParams(c.t, c.a, info, c.bgKnown, c.keepTB, c.cosv, c.tanv, c.bottom);
    bp.nDoDetectCorner = c.a.nDoDetectCornerBottom != 0 ? 1 : 0;
    bp.nThreshold = c.t.bu;
    LVLOG(kLogStep, "cdcCroppingBottom\n");
    c.replaceResult(cdcCroppingBottom(bp, &info, c.found, c.shadow));
    // Must come before shadowAllowances, which reads the side shadows and the side x values
    // settled here.
    if (c.set1)
        reconcileSides(c, asideFound, asideShadow);
    LVLOG(kLogStep, "Ing: Cropping-Info->nBorderPos_B_X=%d\n", info.nBorderPos_B_X);
    LVLOG(kLogStep, "Ing: Cropping-Info->nBorderPos_B_Y=%d\n", info.nBorderPos_B_Y);
    shadowAllowances(info, c.t, c.shadow, c.cosv, c.allow);
    // Also catches failures recorded by the left, right and top searches, since replaceResult
    // merely notes them. kCdcBadValue is tolerated here as in borderProfiles.
    if (!(c.result == kCdcBadValue || c.result > 0)) {
        c.failed = true;
        return false;
    }
    return true;
}

// A card on a bright backing, or a dark-border mode that asks for it: the
// dark frame inside the found edges is cut off.
bool cutCardFrame(CropRun &c)
{
    CDCInfo &info = c.info;
    const CropDeskewArgs &a = c.a;
    // Widening passed to the region map calls, none when there is an infrared image. It is set
    // even if nothing is cut, because markRegionOfInterest uses it next.
    c.slack = a.nDoHasIRImage != 0 ? 0 : 0.02;
    int32_t px[4] = {info.nBorderPos_T_X, info.nBorderPos_L_X, info.nBorderPos_R_X, info.nBorderPos_B_X};
    int32_t py[4] = {info.nBorderPos_T_Y, info.nBorderPos_L_Y, info.nBorderPos_R_Y, info.nBorderPos_B_Y};
    bool cut = false;
    // 97 is the first value above the dark limit of 96, so the card check runs on a known bright
    // background.
    if (c.bgKnown && a.nBackgroundVal >= 97 && isCardSized(info, c.sinv, c.cosv)) {
        double ratio = 0, threshold = 0;
        int32_t r = 1;
        if (!brightRatio(info, c.found, px, py, c.tanv, c.slack, &r, &ratio, &threshold))
            return c.fail(r);
        if (ratio < 0) {
            LVLOG(kLogStep, "Detect card ROI ratio failed!\n");
        } else {
            LVLOG(kLogStep, "Detect card ROI ratio. dCardROIRatio = %f\n", ratio);
            cut = ratio >= threshold;
        }
    }
    LVLOG(kLogStep, "Cut dark borders for card size document. nDoDetctCardBorder=%d\n", cut ? 1 : 0);
    // Modes 3 and 4 cut whatever the size or brightness; otherwise the bright share has to reach
    // the threshold.
    if (cut || c.mode == 3 || c.mode == 4) {
        int32_t cutSize[4] = {0, 0, 0, 0};
        LVLOG(kLogStep, "cdcCutDarkBorder\n");
        const int32_t r = cdcCutDarkBorder({info.pSmpImageOrg.data(), c.W, c.H, info.nSmpStride, 8, 0, c.R, c.R}, 8,
                                           c.mode == 4, c.angle, px, py, c.cutSides, cutSize, 12);
        if (r <= 0)
            return c.fail(r);
        // The cut sizes are widths, so they are added at the top and left and subtracted at the
        // right and bottom. The saved points of the carrier sheet's set must move by the same
        // amount or they would still include the frame.
        info.nBorderPos_T_Y += cutSize[kTop];
        info.nBorderPos_L_X += cutSize[kLeft];
        info.nBorderPos_R_X -= cutSize[kRight];
        info.nBorderPos_B_Y -= cutSize[kBottom];
        if (c.set1) {
            for (int32_t *x : {&info.nSideCropPos_L_X, &info.nTopCropPos_L_X, &info.nBottomCropPos_L_X})
                *x += cutSize[kLeft];
            for (int32_t *x : {&info.nSideCropPos_R_X, &info.nTopCropPos_R_X, &info.nBottomCropPos_R_X})
                *x -= cutSize[kRight];
        }
        // A negative allowance would move a line further inwards, on top of the frame just cut, so
        // it is raised to zero.
        for (int32_t &v : c.allow)
            v = std::max(v, 0);
    }
    return true;
}

// The region of interest: backing outside the edges.
bool markRegionOfInterest(CropRun &c)
{
    // Reads the border points again, as cutCardFrame may have moved them. It must run before
    // finishHeight and finishWidth, which convert the points to strip pixels while the map is in
    // samples.
    CDCInfo &info = c.info;
    uint8_t *roi = info.roiOrigin();
    if (info.DoSwitchBackgroundFinal != 0 && roi != nullptr) {
        const int32_t qx[4] = {info.nBorderPos_T_X, info.nBorderPos_L_X, info.nBorderPos_R_X, info.nBorderPos_B_X};
        const int32_t qy[4] = {info.nBorderPos_T_Y, info.nBorderPos_L_Y, info.nBorderPos_R_Y, info.nBorderPos_B_Y};
        const lv::cdc::RoiMaps maps{240, 0, info.edgeOrigin(), info.nEdgeStride, roi, info.nROIStride, c.W, c.H, c.R};
        // The fill follows when the borders were set with result 1. Another positive result skips
        // it and ends in a warning; zero or less fails the side.
        int32_t r = cdcSetROIBorders(maps, c.tanv, c.slack, c.found, qx, qy);
        if (r == 1)
            r = cdcFillROIBorders(maps, c.slack,
                                  {info.pSmpImageLum.data(), info.nSmpStride, c.a.nDoHasIRImage == 0 ? 1 : 0,
                                   c.a.nBackgroundVal + 6, c.allow[kTop], 0, 0, c.allow[kBottom]});
        if (r <= 0)
            return c.fail(r);
        if (r != 1)
            LVLOG(kLogStep, "Warning!! - Reset warning. Continue...\n");
    }
    if (!info.pROI.empty())
        MDBG_IMG(kLogDumps, info.pROI.data(), c.W, c.H + info.SmpHeightMemDiff, info.nROIStride, 2, c.R, c.R,
                 "LVCDC_BorderROI.tif");
    return true;
}

// Height: lines 0.02 inch into the document, shadows and extra crop
// applied, kept inside the samples, then strip pixels.
void finishHeight(CropRun &c)
{
    // Works on the top and bottom points alone, so its order against finishWidth is free. It must
    // run once: at the end the points are strip pixels and no longer samples.
    CDCInfo &info = c.info;
    const Tuning &t = c.t;
    const int32_t R = c.R, W = c.W, H = c.H;
    const double sinv = c.sinv, cosv = c.cosv, tanv = c.tanv;
    const int32_t minH = int32_t(t.kMinHeight * R);
    // Distance between the two lines across the skew, not the difference of their rows. Below minH
    // (160 samples at resolution 200 without a carrier sheet) the points are left alone and
    // heightOk stays false, which fails the side.
    const int32_t h =
        rnd((info.nBorderPos_B_Y - info.nBorderPos_T_Y) * cosv - (info.nBorderPos_B_X - info.nBorderPos_T_X) * sinv);
    if (h < minH)
        return;
    c.heightOk = true;
    // With inset 4 and both allowances 6, a top at 100 moves to 98 and a bottom at 900 to 902.
    info.nBorderPos_T_Y = info.nBorderPos_T_Y + t.inset - c.allow[kTop];
    info.nBorderPos_B_Y = info.nBorderPos_B_Y + c.allow[kBottom] - t.inset;
    // Change at the bottom in inches, positive when the line moved up. In the example above it is
    // (4 - 6) / 200 = -0.01.
    info.dCropHeightAdjust = double(t.inset - c.allow[kBottom]) / R;
    if (c.set1)
        return; // the sheet's crop goes on in sample pixels
    const int32_t eT = int32_t(R * info.ExtraCropT), eB = int32_t(R * info.ExtraCropB);
    // The extra crop is applied as a whole or not at all: negative values that would leave less
    // than minH are ignored. Each point moves at right angles to its line, hence the sine part in
    // x.
    if (eT + eB + info.nBorderPos_B_Y - info.nBorderPos_T_Y >= minH) {
        info.nBorderPos_T_X += rnd(sinv * eT);
        info.nBorderPos_T_Y -= rnd(cosv * eT);
        info.nBorderPos_B_X -= rnd(sinv * eB);
        info.nBorderPos_B_Y += rnd(cosv * eB);
        info.dCropHeightAdjust -= double(rnd(cosv * eB)) / R;
    }
    // Keeps the lower end of a skewed top line at row 0 or below; the other end may run out of the
    // image. At 2 degrees the line is lowest at x = 0, so with T_X 850 the point may go up to
    // about row -30.
    const int32_t topLimit = c.angle >= 0 ? rnd(info.nBorderPos_T_X * tanv) : rnd((info.nBorderPos_T_X - W + 1) * tanv);
    info.nBorderPos_T_Y = std::max(info.nBorderPos_T_Y, topLimit);
    // The mirror case for the bottom line: its higher end may not pass the last row, so x is
    // measured from the image side where the line is highest.
    const int32_t x = c.angle >= 0 ? info.nBorderPos_B_X - W + 1 : info.nBorderPos_B_X;
    info.nBorderPos_B_Y = std::min(info.nBorderPos_B_Y, rnd(x * tanv + (H - 1)));
    info.nBorderPos_T_X = rnd(info.nBorderPos_T_X * double(info.fSmpScaleX));
    info.nBorderPos_B_X = rnd(info.nBorderPos_B_X * double(info.fSmpScaleX));
    // The rows above the strip are taken off before scaling, so a line lying in them gets a
    // negative strip row.
    info.nBorderPos_T_Y = rnd((info.nBorderPos_T_Y - info.nSmpTopExLines) * double(info.fSmpScaleY));
    info.nBorderPos_B_Y = rnd((info.nBorderPos_B_Y - info.nSmpTopExLines) * double(info.fSmpScaleY));
}

// Set 1: the saved side points move like the border points; one at the
// image's edge takes the caller's shadow setting instead of the measure.
void finishSavedSides(CropRun &c)
{
    CDCInfo &info = c.info;
    const int32_t R = c.R, W = c.W;
    // One value is cut and the other rounded, so the inset test and the allowance test can differ
    // by a pixel.
    const int32_t nearBorder = int32_t(0.02 * R), edge = rnd(0.02 * R);
    const int32_t sL = int32_t(R * info.ShadowL), sR = int32_t(R * info.ShadowR);
    // The inset is added first and the border test uses the moved value. At resolution 200 with
    // inset 4 and allowance 6, x = 50 becomes 54 and then 48, while x = 2 gets no inset and just
    // has the shadow setting subtracted.
    for (int32_t *x : {&info.nSideCropPos_L_X, &info.nTopCropPos_L_X, &info.nBottomCropPos_L_X}) {
        if (*x >= nearBorder)
            *x += c.t.inset;
        *x -= *x > edge ? c.allow[kLeft] : sL;
    }
    for (int32_t *x : {&info.nSideCropPos_R_X, &info.nTopCropPos_R_X, &info.nBottomCropPos_R_X}) {
        if (*x < W - nearBorder)
            *x -= c.t.inset;
        *x += W - *x > edge ? c.allow[kRight] : sR;
    }
}

// Width, the same way.
void finishWidth(CropRun &c)
{
    // Handles the left and right points, first in samples, then in strip pixels. A width below
    // minW leaves them untouched and widthOk false.
    CDCInfo &info = c.info;
    const Tuning &t = c.t;
    const int32_t R = c.R, W = c.W, H = c.H;
    const double sinv = c.sinv, cosv = c.cosv, tanv = c.tanv;
    const int32_t minW = int32_t(R * t.kMinWidth);
    const int32_t w =
        rnd((info.nBorderPos_R_Y - info.nBorderPos_L_Y) * sinv + (info.nBorderPos_R_X - info.nBorderPos_L_X) * cosv);
    if (w < minW)
        return;
    c.widthOk = true;
    const int32_t nearBorder = int32_t(0.02 * R);
    // Unlike the top and bottom lines, a side line within 0.02 inch of the image border is not
    // moved inwards.
    if (info.nBorderPos_L_X >= nearBorder)
        info.nBorderPos_L_X += t.inset;
    if (info.nBorderPos_R_X < W - nearBorder)
        info.nBorderPos_R_X -= t.inset;
    info.nBorderPos_L_X -= c.allow[kLeft];
    info.nBorderPos_R_X += c.allow[kRight];
    // The carrier sheet's set stops before extra crop, limits and scaling, so its points stay in
    // sample pixels, as in finishHeight.
    if (c.set1) {
        finishSavedSides(c);
        return;
    }
    const int32_t eL = int32_t(R * info.ExtraCropL), eR = int32_t(R * info.ExtraCropR);
    if (eL + eR + info.nBorderPos_R_X - info.nBorderPos_L_X >= minW) {
        info.nBorderPos_L_X -= rnd(cosv * eL);
        info.nBorderPos_L_Y -= rnd(sinv * eL);
        info.nBorderPos_R_X += rnd(cosv * eR);
        info.nBorderPos_R_Y += rnd(sinv * eR);
    }
    // The innermost end of the left line must not lie left of column 0. With a positive angle the
    // line moves right going down, so that end is at the last row, hence L_Y - H + 1; otherwise it
    // is at row 0.
    const int32_t leftLimit =
        c.angle >= 0 ? rnd((info.nBorderPos_L_Y - H + 1) * -tanv) : rnd(info.nBorderPos_L_Y * -tanv);
    info.nBorderPos_L_X = std::max(info.nBorderPos_L_X, leftLimit);
    const int32_t y = c.angle >= 0 ? info.nBorderPos_R_Y : info.nBorderPos_R_Y - H + 1;
    info.nBorderPos_R_X = std::min(info.nBorderPos_R_X, rnd(y * -tanv + (W - 1)));
    info.nBorderPos_L_X = rnd(info.nBorderPos_L_X * double(info.fSmpScaleX));
    info.nBorderPos_R_X = rnd(info.nBorderPos_R_X * double(info.fSmpScaleX));
    info.nBorderPos_L_Y = rnd((info.nBorderPos_L_Y - info.nSmpTopExLines) * double(info.fSmpScaleY));
    info.nBorderPos_R_Y = rnd((info.nBorderPos_R_Y - info.nSmpTopExLines) * double(info.fSmpScaleY));
}

// The side's own edges: bottom, card frame, region of interest, then the
// final points; a document too small in either direction fails the side.
void cropOwnEdges(CropRun &c)
{
    // The three steps in the condition share state, so their order matters. A failing one has set
    // c.failed already, and with heightOk and widthOk still false both directions fall back to the
    // rough box.
    CDCInfo &info = c.info;
    removeStrayEdges(c.a, info, c.angle, c.tanv);
    if (!cropBottom(c) || !cutCardFrame(c) || !markRegionOfInterest(c))
        return;
    // Both run even if the first fails, so a direction that was measured keeps its points and just
    // the other one gets defaults.
    finishHeight(c);
    finishWidth(c);
    if (c.heightOk && c.widthOk) {
        // cdcFindBottomCorner compares with the strip's width and height, so it needs strip
        // pixels; the carrier sheet's set has sample pixels here.
        if (!c.set1) {
            LVLOG(kLogStep, "cdcFindBottomCorner\n");
            cdcFindBottomCorner(info, &c.request, c.a.nWidth, c.a.nHeight, c.angle);
        }
        info.nSideFailed[c.side] = 0;
    } else {
        info.nSideFailed[c.side] = 1;
        LVLOG(kLogError, "Warning!! Too small document.\n");
        c.result = kCdcTooSmall;
        c.failed = true;
    }
}

// The rear side cropped like its front.
void cropLikeFront(CropRun &c)
{
    // The rear contributes what was measured before this step: its angle, its top and left points
    // and their allowances. Its own bottom is not searched.
    CDCInfo &info = c.info;
    shadowAllowances(info, c.t, c.shadow, c.cosv, c.allow);
    ReferFrontInput rf;
    rf.nInstance = c.set1 ? 1 : 0;
    rf.nWidth = c.a.nWidth;
    rf.dAngle = c.angle;
    rf.nRunningResult = c.result;
    rf.pnFound = c.found;
    rf.nInset = c.t.inset;
    rf.nTopAllowance = c.allow[kTop];
    rf.nLeftAllowance = c.allow[kLeft];
    if (const int32_t r = cdcCropReferFront(rf, &info); r <= 0) {
        c.fail(r);
        return;
    }
    if (c.set1) {
        // Every saved left/right pair follows the points taken from the
        // front: the carrier-sheet engine widens the window to the side
        // crops' pair, which here would be the rear's own left edge found
        // at another row of a turned document, a shift of the window.
        info.nBottomCropPos_L_X = info.nTopCropPos_L_X = info.nSideCropPos_L_X = info.nBorderPos_L_X;
        info.nBottomCropPos_L_Y = info.nTopCropPos_L_Y = info.nBorderPos_L_Y;
        info.nBottomCropPos_R_X = info.nTopCropPos_R_X = info.nSideCropPos_R_X = info.nBorderPos_R_X;
        info.nBottomCropPos_R_Y = info.nTopCropPos_R_Y = info.nBorderPos_R_Y;
    } else {
        LVLOG(kLogStep, "cdcFindBottomCorner\n");
        cdcFindBottomCorner(info, &c.request, c.a.nWidth, c.a.nHeight, c.angle);
    }
    // Marks both directions as settled, so that keepFailedDefaults leaves the points from the
    // front alone even if the side is flagged as failed. It then clears the angle, the request and
    // the region map.
    c.heightOk = c.widthOk = true;
    c.failed = info.nSideFailed[c.side] != 0;
}

// Set 1's defaults stay in sample pixels, the saved side points with them.
void keepFailedSampleDefaults(CropRun &c)
{
    CDCInfo &info = c.info;
    if (!c.widthOk) {
        // Middle row of the strip expressed in samples: a strip of 2200 rows at a scale of 2 gives
        // 550.
        const int32_t midY = int32_t(c.a.nHeight / double(info.fSmpScaleY) * 0.5);
        for (int32_t *x : {&info.nBorderPos_L_X, &info.nSideCropPos_L_X, &info.nTopCropPos_L_X,
                           &info.nBottomCropPos_L_X})
            *x = info.nDocPos_Left;
        for (int32_t *x : {&info.nBorderPos_R_X, &info.nSideCropPos_R_X, &info.nTopCropPos_R_X,
                           &info.nBottomCropPos_R_X})
            *x = info.nDocPos_Right;
        for (int32_t *y : {&info.nBorderPos_L_Y, &info.nBorderPos_R_Y, &info.nTopCropPos_L_Y, &info.nTopCropPos_R_Y,
                           &info.nBottomCropPos_L_Y, &info.nBottomCropPos_R_Y})
            *y = midY;
    }
    if (!c.heightOk) {
        info.dCropHeightAdjust = 0;
        info.nBorderPos_T_Y = info.nDocPos_Top;
        info.nBorderPos_B_Y = info.nDocPos_Bottom;
        info.nBorderPos_T_X = info.nBorderPos_B_X = int32_t(c.a.nWidth / double(info.fSmpScaleX) * 0.5);
    }
}

// A failed side keeps usable defaults: the rough box where a direction was
// not measured, no angle, no request, no region map.
void keepFailedDefaults(CropRun &c, int32_t *pnRequestHeightLast)
{
    // Runs after cdcCropDeskew has stored the angle and the request, and overwrites both with
    // zero. Each direction is replaced on its own, depending on widthOk and heightOk.
    CDCInfo &info = c.info;
    const CropDeskewArgs &a = c.a;
    if (c.set1) {
        keepFailedSampleDefaults(c);
    } else if (!c.widthOk) {
        // The rough box is in samples while this set's points are strip pixels, hence the scaling.
        info.nBorderPos_L_X = int32_t(float(info.nDocPos_Left) * info.fSmpScaleX);
        info.nBorderPos_R_X = int32_t(float(info.nDocPos_Right) * info.fSmpScaleX);
        info.nBorderPos_L_Y = info.nBorderPos_R_Y = a.nHeight / 2;
    }
    if (!c.set1 && !c.heightOk) {
        info.dCropHeightAdjust = 0;
        info.nBorderPos_T_X = info.nBorderPos_B_X = a.nWidth / 2;
        info.nBorderPos_T_Y = int32_t(float(info.nDocPos_Top) * info.fSmpScaleY);
        info.nBorderPos_B_Y = int32_t(float(info.nDocPos_Bottom) * info.fSmpScaleY);
    }
    info.dAngleLast[c.side] = 0;
    *pnRequestHeightLast = 0;
    LVLOG(kLogStep, "In: Free memory-pInfo->pROI=%p\n", static_cast<void *>(info.pROI.data()));
    // The stride is cleared along with the map, so the two agree that there is none.
    lv::cdc::release(info.pROI);
    info.nROIStride = 0;
}

} // namespace

// Estimates whether the lowest corner of a skewed document lies below the strip, and by how many
// rows. Needs the border points in strip pixels. *pnRequestHeightLast gets 0 when the skew is
// under 1.5 degrees or the corner is inside.
void cdcFindBottomCorner(const CDCInfo &info, int32_t *pnRequestHeightLast, int32_t nWidth, int32_t nHeight,
                         double dAngle)
{
    LVLOG(kLogStep, "In\n");
    int32_t request = 0;
    // The limit also keeps d away from zero, which would make the slope p = -1 / d infinite.
    if (std::fabs(dAngle) >= 1.5) {
        const double d = std::tan(-kDegToRad * dAngle), p = -1.0 / d;
        const double hy = std::min(info.nBorderPos_B_Y + 25, nHeight - 1);
        double hx, gx, gy;
        // With a positive angle the bottom line falls towards the left, so the lowest corner is
        // where it meets the left line; with a negative angle it is the right one.
        if (dAngle > 0) {
            hx = std::min(info.nBorderPos_B_X + 25, nWidth - 1);
            gx = std::max(info.nBorderPos_L_X - 10, 0);
            gy = info.nBorderPos_L_Y;
        } else {
            hx = std::max(info.nBorderPos_B_X - 25, 0);
            gx = std::min(info.nBorderPos_R_X + 10, nWidth - 1);
            gy = info.nBorderPos_R_Y;
        }
        // The bottom line (slope d) meets the side line across it (slope p).
        const int32_t y = int32_t(((gy - gx * p) * d - (hy - hx * d) * p) / (d - p));
        // With d = -0.05 and p = 20, a bottom point (1000, 2100) and side point (100, 1000) meet
        // at y = 2142. A strip of 2120 rows then asks for 2142 - 2120 + 2 = 24.
        request = y > nHeight ? y - nHeight + 2 : 0;
    }
    *pnRequestHeightLast = request;
    LVLOG(kLogStep, "Out\n");
}

// Runs the steps in a fixed order: refer state, angle, border profiles, left and right, top, then
// either the side's own bottom and finish or the front's crop. The closing part runs after a
// failed step as well, so the record ends up with usable points, flags and angle. Returns the
// running result, positive on success.
int32_t cdcCropDeskew(const CropDeskewArgs &a, CDCInfo *pInfo, int32_t *pnRequestHeightLast)
{
    LVLOG(kLogStep, "In.\n");
    // This early return leaves *pnRequestHeightLast and the record unchanged.
    if (pInfo == nullptr || pnRequestHeightLast == nullptr || pInfo->SampleResolution < 1 || pInfo->SampleWidth < 1 ||
        pInfo->SampleHeight < 1 || pInfo->pSmpImageLum.empty() || pInfo->pSmpImageOrg.empty() ||
        pInfo->edgeOrigin() == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    CDCInfo &info = *pInfo;
    CropRun c(a, info);
    c.side = a.nIsRearSide != 0 ? 1 : 0;
    c.R = info.SampleResolution;
    c.W = info.SampleWidth;
    c.H = info.SampleHeight;
    c.bgKnown = a.nDoGetBackground != 0;
    c.darkBg = c.bgKnown && a.nBackgroundVal <= 96;
    c.mode = info.DoErodeDarkBorder;
    c.t = tuningOf(a, info, c.bgKnown, c.darkBg);
    static const int32_t kAllSides[4] = {1, 1, 1, 1};
    // Without a caller's list all four sides may be cut.
    c.cutSides = a.pnDoCutSide != nullptr ? a.pnDoCutSide : kAllSides;
    const int side = c.side;
    c.set1 = a.nInstance != 0;

    const bool frontRecordsAngle = settleReferState(c);
    bool backedUp = true;
    if (c.set1) {
        try {
            // The steps below may clear edges from the map, so the carrier sheet's set saves it
            // first. Without memory for the copy the detection is skipped, but the closing part
            // still sets the defaults.
            c.edgeBackup.assign(info.pEdge.begin(), info.pEdge.begin() + std::min<size_t>(
                                                                          info.pEdge.size(), size_t(info.nEdgeMapSize)));
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - MemoryAllocatedSize=%u\n", unsigned(info.nEdgeMapSize));
            backedUp = c.fail(kCdcLowMemory);
        }
    }
    if (backedUp) {
        skewAngle(c, frontRecordsAngle);
        c.normalPath = side == 0 || info.nCropState != 0 || info.DoCropReferFront == 0;
        // The sides are searched unless corners are wanted at both top and bottom and horizontal
        // detection is off. In that one case the rough box gives the starting points.
        c.sweepSides = a.nDoDetectCornerTop == 0 || a.nDoDetectHorizontal != 0 || a.nDoDetectCornerBottom == 0;
    }
    if (backedUp && borderProfiles(c)) {
        cropLeftRight(c);
        cropTop(c);
        if (c.normalPath)
            cropOwnEdges(c);
        else
            cropLikeFront(c);
    }

    // Writes back as many bytes as were saved. The other set keeps the map as the steps left it.
    if (c.set1 && !c.edgeBackup.empty()) {
        std::copy(c.edgeBackup.begin(), c.edgeBackup.end(), info.pEdge.begin());
        LVLOG(kLogStep, "In: Free memory-pEdgeBackup=%p\n", static_cast<void *>(c.edgeBackup.data()));
    }
    // Must precede the test of nSideFailed below, since steps that end early set c.failed and not
    // the flag.
    if (c.failed)
        info.nSideFailed[side] = 1;
    info.nBottomEdgeFound = c.found[kBottom];
    *pnRequestHeightLast = c.request;
    // Stored before keepFailedDefaults, which resets it to zero for a failed side; the other way
    // round a failed side would keep its angle.
    info.dAngleLast[side] = c.angle;
    LVLOG(kLogStep, "In: Free memory-pCompBorder=%p\n", static_cast<void *>(c.profiles.data()));
    if (info.nSideFailed[side] != 0)
        keepFailedDefaults(c, pnRequestHeightLast);
    // Comes last so that the rear side is given the front's final points, defaults included.
    if (side == 0 && info.DoCropReferFront != 0)
        cdcSaveFrontForRear(&info, side, *pnRequestHeightLast);

    LVLOG(kLogStep, "Out: Deskewing-Angle=%f\n", info.dAngleLast[side]);
    logPoints(info, "Out");
    LVLOG(kLogStep, "Out: RequestHeightLast=%d\n", *pnRequestHeightLast);
    LVLOG(kLogStep, "MSGOut: %d\n", c.result);
    return c.result;
}
