// Border finishing of a carrier-sheet side: sample points to the source
// rectangle the crop engine renders.
#include "carrier/border_finish.h"

#include <algorithm>
#include <cmath>

#include "carrier/header_geometry.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"

namespace {

using lv::cs::kDegree;
using lv::cs::rnd;

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000004;
constexpr uint32_t kLogValues = 0x80000005;

// Carries the front's finished points, height and too-small flag over to the rear, so the front
// has to be finished first when the rear refers to it.
lv::cs::SideState g_state;

// One point on each border line, not the corners; with the side's angle each point fixes its line.
// bottomAdjust is in inches, so changing from sample to source pixels leaves it alone.
struct Points {
    int32_t TX, TY, LX, LY, RX, RY, BX, BY;
    double bottomAdjust;
};

Points pointsOf(const CDCInfo &i)
{
    return {i.nBorderPos_T_X, i.nBorderPos_T_Y, i.nBorderPos_L_X, i.nBorderPos_L_Y,   i.nBorderPos_R_X,
            i.nBorderPos_R_Y, i.nBorderPos_B_X, i.nBorderPos_B_Y, i.dCropHeightAdjust};
}

// Counterpart of pointsOf: a field added to one has to be added to the other, or it is lost
// between copy and write-back.
void store(CDCInfo &i, const Points &p)
{
    i.nBorderPos_T_X = p.TX;
    i.nBorderPos_T_Y = p.TY;
    i.nBorderPos_L_X = p.LX;
    i.nBorderPos_L_Y = p.LY;
    i.nBorderPos_R_X = p.RX;
    i.nBorderPos_R_Y = p.RY;
    i.nBorderPos_B_X = p.BX;
    i.nBorderPos_B_Y = p.BY;
    i.dCropHeightAdjust = p.bottomAdjust;
}

// Trig terms of the side's angle.
struct Skew {
    // The angle is negated, so a positive angle gives negative s and t. A top or bottom line
    // changes by t rows per column, a left or right line by -t columns per row.
    double s, c, t;
    explicit Skew(double angle)
        : s(std::sin(-kDegree * angle)), c(std::cos(-kDegree * angle)),
          t(std::sin(-kDegree * angle) / std::cos(-kDegree * angle))
    {}
};

// The dark-border cut of modes 3 and 4; false when it failed.
bool cutDarkBorder(CDCInfo &i, const CDCSFinishRequest &req, double angle, Points &p, int32_t *result)
{
    LVLOG(kLogEntry, "cdcCutDarkBorder\n");
    lv::ImageView img;
    img.pixels = i.pSmpImageOrg.empty() ? nullptr : i.pSmpImageOrg.data();
    img.width = i.SampleWidth;
    img.height = i.SampleHeight;
    img.stride = i.nSmpStride;
    img.xResolution = img.yResolution = i.SampleResolution;
    const int32_t xs[4] = {p.TX, p.LX, p.RX, p.BX}, ys[4] = {p.TY, p.LY, p.RY, p.BY};
    // Used when the request names no sides of its own. This array, xs, ys and cut share the order
    // top, left, right, bottom.
    static const int32_t allSides[4] = {1, 1, 1, 1};
    int32_t cut[4] = {0, 0, 0, 0};
    const int32_t r = img.pixels == nullptr
                          ? -2
                          : cdcCutDarkBorder(img, 8, req.nDarkBorderMode == 4 ? 1 : 0, angle, xs, ys,
                                             req.pnNoShadow != nullptr ? req.pnNoShadow : allSides, cut, 12);
    // Zero counts as failure too. The points are still unchanged here, and the code goes back to
    // the caller through result.
    if (r <= 0) {
        *result = r;
        return false;
    }
    // The cuts move each border inwards, so they are added at the top and left and subtracted at
    // the right and bottom.
    p.TY += cut[0];
    p.LX += cut[1];
    p.RX -= cut[2];
    p.BY -= cut[3];
    return true;
}

// Minimum size, extra crops, borders inside the image.
// 1, or 2 with the too-small dimension's points back at `saved`.
int32_t sizeAndExtras(const CDCInfo &i, const CDCSFinishRequest &req, const Skew &k, Points &p, const Points &saved)
{
    const int32_t dpi = i.SampleResolution, W = i.SampleWidth, H = i.SampleHeight;
    const double minW = req.IsCarrierSheet != 0 ? 1.0 : double(0.8f);
    const double minH = req.IsCarrierSheet != 0 ? double(0.9f) : double(0.8f);
    // The float constants matter because the product is truncated: 0.9f is just under 0.9, so at
    // 200 dpi hmin is 179, not 180.
    const int32_t hmin = int32_t(minH * dpi), wmin = int32_t(minW * dpi);
    const double theta = i.dAngleLast[req.nIsRearSide != 0 ? 1 : 0];
    // Measures across the skewed page, so points at different columns do not distort the height.
    // With c near 1, s = -0.02, 1000 rows and 100 columns apart, it is 1002.
    bool heightOk = hmin <= rnd((p.BY - p.TY) * k.c - (p.BX - p.TX) * k.s);
    if (heightOk) {
        const int32_t eT = int32_t(i.ExtraCropT * dpi), eB = int32_t(i.ExtraCropB * dpi);
        // Negative extras crop inwards and are dropped as a pair if they would leave too little.
        // At 200 dpi with hmin 160, 170 rows and -0.1 inch at both ends leave 130, so neither is
        // applied.
        if (hmin <= eT + eB + (p.BY - p.TY)) {
            p.TX += rnd(eT * k.s);
            p.TY -= rnd(eT * k.c);
            p.BX -= rnd(eB * k.s);
            p.BY += rnd(eB * k.c);
            p.bottomAdjust -= double(rnd(eB * k.c)) / dpi;
        }
        int32_t bx;
        if (theta >= 0) {
            // Keeps the top line from lying wholly above the image by holding its lower end at row
            // 0 or below. With t = -0.02 and TX = 500 the limit is -10, and the line then meets
            // column 0 at row 0. The sign of theta tells which end is lower; the bottom line is
            // held to the last row the same way.
            p.TY = std::max(p.TY, rnd(p.TX * k.t));
            bx = p.BX + 1 - W;
        } else {
            p.TY = std::max(p.TY, rnd((p.TX - W + 1) * k.t));
            bx = p.BX;
        }
        p.BY = std::min(p.BY, rnd(bx * k.t + (H - 1)));
    }
    const bool widthOk = !(rnd((p.RY - p.LY) * k.s + (p.RX - p.LX) * k.c) < wmin);
    if (widthOk) {
        const int32_t eL = int32_t(i.ExtraCropL * dpi), eR = int32_t(i.ExtraCropR * dpi);
        if (wmin <= eL + eR + (p.RX - p.LX)) {
            p.LX -= rnd(eL * k.c);
            p.LY -= rnd(eL * k.s);
            p.RX += rnd(eR * k.c);
            p.RY += rnd(eR * k.s);
        }
        int32_t ry;
        if (theta >= 0) {
            // The same limit turned sideways: the rightmost end of the left line may not fall left
            // of column 0, nor the leftmost end of the right line beyond column W - 1.
            p.LX = std::max(p.LX, rnd((p.LY - H + 1) * -k.t));
            ry = p.RY;
        } else {
            p.LX = std::max(p.LX, rnd(p.LY * -k.t));
            ry = p.RY + 1 - H;
        }
        p.RX = std::min(p.RX, rnd(ry * -k.t + (W - 1)));
    }
    if (heightOk && widthOk)
        return 1;
    LVLOG(kLogError, "Warning!! Too small document.\n");
    // saved dates from before the dark-border cut, so a failing dimension loses its cut as well.
    // The other dimension keeps its cut and extras.
    if (!widthOk) {
        p.LX = saved.LX;
        p.LY = saved.LY;
        p.RX = saved.RX;
        p.RY = saved.RY;
    }
    if (!heightOk) {
        p.TX = saved.TX;
        p.TY = saved.TY;
        p.BX = saved.BX;
        p.BY = saved.BY;
        p.bottomAdjust = saved.bottomAdjust;
    }
    return 2;
}

// Widens the points by m sample pixels along the skewed axes.
void widen(Points &p, const Skew &k, double m, double pixelsPerInch)
{
    // Nothing is clamped here, so the margin may push the borders outside the image.
    const int32_t my = rnd(k.c * m), mx = rnd(k.s * m);
    p.TY -= my;
    p.LX -= my;
    p.LY -= mx;
    p.RX += my;
    p.TX += mx;
    p.RY += mx;
    p.BX -= mx;
    p.BY += my;
    p.bottomAdjust -= my / pixelsPerInch;
}

void toSource(const CDCInfo &i, Points &p)
{
    const float xs = i.fSmpScaleX, ys = i.fSmpScaleY;
    // The origin row is taken off before scaling: with y0 = 4 and ys = 1.5, row 104 becomes 150.
    // Columns have no such offset.
    const int32_t y0 = i.nScaleOriginPos;
    const auto X = [&](int32_t v) { return int32_t(float(v) * xs + 0.5f); };
    const auto Y = [&](int32_t v) { return int32_t(float(v - y0) * ys + 0.5f); };
    p.TX = X(p.TX);
    p.LX = X(p.LX);
    p.RX = X(p.RX);
    p.BX = X(p.BX);
    p.TY = Y(p.TY);
    p.LY = Y(p.LY);
    p.RY = Y(p.RY);
    p.BY = Y(p.BY);
}

// Prints the points from the record, so it has to follow store.
void logPoints(double angle, const CDCInfo &i, int32_t request)
{
    LVLOG(kLogValues, "Out: Deskewing-Angle=%f\n", double(float(angle)));
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_T_X=%d\n", i.nBorderPos_T_X);
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_T_Y=%d\n", i.nBorderPos_T_Y);
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_L_X=%d\n", i.nBorderPos_L_X);
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_L_Y=%d\n", i.nBorderPos_L_Y);
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_R_X=%d\n", i.nBorderPos_R_X);
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_R_Y=%d\n", i.nBorderPos_R_Y);
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_B_X=%d\n", i.nBorderPos_B_X);
    LVLOG(kLogValues, "Out: Cropping-Info->nBorderPos_B_Y=%d\n", i.nBorderPos_B_Y);
    LVLOG(kLogValues, "Out: nRequestHeight=%d\n", request);
}

} // namespace

lv::cs::SideState &lv::cs::sideState() { return g_state; }

// Returns 1 when the size is fine or the rear follows the front, 2 for a document too small, and
// the cut's own code of 0 or less when the cut failed. The request height stays 0 after a failed
// cut or for a document too small.
int32_t cdcsSetCSParameters(const CDCSFinishRequest &req, int32_t *pnRequestHeight)
{
    LVLOG(kLogEntry, "In\n");
    CDCInfo &i = lv::cdc::recordSet(1).info;
    const int side = req.nIsRearSide != 0 ? 1 : 0;
    const double angle = i.dAngleLast[side];
    const Skew k(angle);
    // At least 1, so that the division by pixels per inch in widen cannot be by zero.
    const int32_t dpi = std::max(i.SampleResolution, 1);
    int32_t request = 0, result = 1;
    const int32_t mp = req.nIsMergeMode != 0 ? int32_t(dpi * req.dMargin) : 0;
    const Points saved = pointsOf(i);
    Points p = saved;
    if (side == 1 && i.DoCropReferFront != 0 && g_state.nRearCounter == 0) {
        if (req.IsCarrierSheet == 0) {
            toSource(i, p);
        } else {
            // The rear sees the sheet mirrored, so left and right trade places and columns count
            // from the other edge. With w = 1700, front borders at 100 and 1500 become 200 and
            // 1600. These points are already in source pixels.
            const int32_t *f = g_state.front.points;
            const int32_t w = req.lSrcWidth;
            p.TX = w - f[0];
            p.TY = f[4];
            p.RX = w - f[1];
            p.RY = f[5];
            p.LX = w - f[2];
            p.LY = f[6];
            p.BX = w - f[3];
            p.BY = f[7];
            p.bottomAdjust = g_state.front.bottomAdjust;
            request = g_state.front.requestHeight;
            g_state.nIsTooSmallDoc[1] = g_state.nIsTooSmallDoc[0];
        }
        // The points are in source pixels on this path, so the margin and the resolution are both
        // scaled: 20 samples at 200 dpi with scale 1.5 become 30 pixels at 300 per inch, still 0.1
        // inch.
        if (mp > 0)
            widen(p, k, double(i.fSmpScaleX) * mp, double(float(dpi) * i.fSmpScaleX));
    } else {
        bool cutOk = true;
        if (req.nDarkBorderMode == 3 || req.nDarkBorderMode == 4)
            cutOk = cutDarkBorder(i, req, angle, p, &result);
        if (cutOk) {
            result = sizeAndExtras(i, req, k, p, saved);
            g_state.nIsTooSmallDoc[side] = result == 2 ? 1 : 0;
        } else {
            g_state.nIsTooSmallDoc[side] = 1;
            p = saved;
        }
        // Has to come before toSource, because mp counts samples here.
        if (mp > 0)
            widen(p, k, mp, dpi);
        toSource(i, p);
        store(i, p); // the bottom corner reads the source points
        if (g_state.nIsTooSmallDoc[side] == 0)
            cdcFindBottomCorner(i, &request, req.lSrcWidth, req.lSrcHeight, angle);
    }
    // The only write-back for a rear that follows the front; on the other path it puts the same
    // points in again after the corner search.
    store(i, p);
    if (pnRequestHeight != nullptr)
        *pnRequestHeight = request;
    // Saved in the order the rear branch reads: four columns, then four rows, each top, left,
    // right, bottom. It is taken even when the front was too small.
    if (side == 0 && i.DoCropReferFront != 0) {
        const int32_t pts[8] = {p.TX, p.LX, p.RX, p.BX, p.TY, p.LY, p.RY, p.BY};
        std::copy(pts, pts + 8, g_state.front.points);
        g_state.front.bottomAdjust = p.bottomAdjust;
        g_state.front.requestHeight = request;
    }
    logPoints(angle, i, request);
    LVLOG(kLogEntry, "MSGOut: %d\n", result);
    return result;
}
