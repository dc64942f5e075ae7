// The crop inside a carrier sheet: the ordinary crop found the sheet, this
// finds the document the sheet carries.
#include "carrier/sheet_crop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "carrier/border_finish.h"
#include "carrier/header_geometry.h"
#include "carrier/sheet_edges.h"
#include "carrier/work_memory.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"
#include "frame/memory.h"

namespace {

using lv::cs::kDegree;
using lv::cs::rnd;

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000004;
constexpr uint32_t kLogMemory = 0x80000009;
constexpr int kTop = 0, kLeft = 1, kRight = 2, kBottom = 3;

// The single-precision constants of the searches, widened as they are.
constexpr double k12f = double(1.2f), k144f = double(1.44f), k096f = double(0.96f), k216f = double(2.16f);

struct Skew {
    double s = 0, c = 1, t = 0;
    void set(double angle)
    {
        s = std::sin(-kDegree * angle);
        c = std::cos(-kDegree * angle);
        t = s / c;
    }
};

// A sample plane holds W x H samples from `offset` on with this stride.
bool covers(const std::vector<uint8_t> &plane, int64_t offset, int64_t stride, int32_t W, int32_t H)
{
    return W > 0 && H > 0 && offset >= 0 && stride >= W &&
           offset + (int64_t(H) - 1) * stride + W <= int64_t(plane.size());
}

// The border points in the order the engine's helpers index them.
struct Points {
    int32_t x[4] = {}, y[4] = {};
    double bottomAdjust = 0;
    static Points of(const CDCInfo &i)
    {
        Points p;
        p.x[kTop] = i.nBorderPos_T_X, p.x[kLeft] = i.nBorderPos_L_X, p.x[kRight] = i.nBorderPos_R_X;
        p.x[kBottom] = i.nBorderPos_B_X;
        p.y[kTop] = i.nBorderPos_T_Y, p.y[kLeft] = i.nBorderPos_L_Y, p.y[kRight] = i.nBorderPos_R_Y;
        p.y[kBottom] = i.nBorderPos_B_Y;
        p.bottomAdjust = i.dCropHeightAdjust;
        return p;
    }
    void to(CDCInfo &i) const
    {
        i.nBorderPos_T_X = x[kTop], i.nBorderPos_L_X = x[kLeft], i.nBorderPos_R_X = x[kRight];
        i.nBorderPos_B_X = x[kBottom];
        i.nBorderPos_T_Y = y[kTop], i.nBorderPos_L_Y = y[kLeft], i.nBorderPos_R_Y = y[kRight];
        i.nBorderPos_B_Y = y[kBottom];
        i.dCropHeightAdjust = bottomAdjust;
    }
};

// Everything one call works with.
struct Crop {
    const CSCropRequest &q;
    CDCRecordSet &rs;
    CDCInfo &i;
    lv::cs::CropPositions &pos;
    int s; // side index
    int32_t W, H, dpi;
    int32_t d002, d004, d005, d006, d008, d01, d012, d02, d03, ptn;
    Skew k;
    double theta = 0;
    int32_t bgFound, bv, ld, linePair, uniform, detectH;
    int32_t g = 0, e01 = 0;
    double fH = 0.25, Lnom = 12.59;
    bool doTop = false, doLeft = true, doRight = true, doBottom = false, blackEdgeMode = false;
    bool skewMeasured = false; // the skew was measured again on the document's own edges
    bool atPocketEnd = false;  // a type-6 document's bottom searched from its pocket's end
    bool leftOut = false, rightOut = false;
    int32_t keep[4] = {0, 0, 0, 0}, shadow[4] = {0, 0, 0, 0};
    int32_t maskLR = 0x50, maskTB = 0x40;
    int32_t Lx = 0, m = 0, Px = 0, Py = 0;
    int32_t refLX = 0, refLY = 0, refRX = 0, refRY = 0;
    int32_t checkBg = 0, level = 0, thrC = 0, thrR = 0;
    int32_t xL = 0, xR = 0;
    int32_t allow[4] = {0, 0, 0, 0};
    double shortfall = 0;
    int32_t result = 1;
    Points saved;
    int32_t roughBottom = 0;                                    // the ordinary crop's rough box bottom
    const uint8_t *edgesBefore = nullptr;                       // the edge map before the sheet's edges went
    int32_t sheetLX = 0, sheetLY = 0, sheetRX = 0, sheetRY = 0; // points of the sheet's sides
    int32_t headerX = 0, headerY = 0;                           // the top point below the pattern
    double headerT = 0;                                         // the tangent of the sheet's skew

    Crop(const CSCropRequest &req, CDCRecordSet &set, lv::cs::CropPositions &p)
        : q(req), rs(set), i(set.info), pos(p), s(req.side != 0 ? 1 : 0), W(i.SampleWidth), H(i.SampleHeight),
          dpi(i.SampleResolution), d002(rnd(0.02 * dpi)), d004(rnd(0.04 * dpi)), d005(rnd(0.05 * dpi)),
          d006(rnd(0.06 * dpi)), d008(rnd(0.08 * dpi)), d01(rnd(0.1 * dpi)), d012(rnd(0.12 * dpi)), d02(rnd(0.2 * dpi)),
          d03(rnd(0.3 * dpi)), ptn(rnd(req.CSPtnHeight * dpi)), bgFound(set.bg.nDoGetBackground[s]),
          bv(set.bg.backgroundVal[s]), ld(set.bg.backgroundLumDiff[s]), linePair(set.bg.nIsLinePair[s]),
          detectH(set.bg.nDoDetectHorizontal[s])
    {
        // Uniform: the backing left and right of the document reads as the
        // backing the side's background was measured on.
        uniform = std::abs(set.bg.backgroundValL[s] - bv) <= ld && std::abs(set.bg.backgroundValR[s] - bv) <= ld;
        theta = i.dAngleLast[s];
        k.set(theta);
    }
    bool brightBackground() const { return bgFound != 0 && bv > 96; }
    // The document's width and length in pixels as the crop cuts them out:
    // across and along the skew. The border points lie anywhere along
    // their sides, so their distances overstate both.
    double widthAcross() const
    {
        return (i.nBorderPos_R_Y - i.nBorderPos_L_Y) * k.s + (i.nBorderPos_R_X - i.nBorderPos_L_X) * k.c;
    }
    double lengthAlong() const
    {
        return (i.nBorderPos_B_Y - i.nBorderPos_T_Y) * k.c - (i.nBorderPos_B_X - i.nBorderPos_T_X) * k.s;
    }
    bool roiInUse() const
    {
        return covers(i.pROI, i.nEdgeOriginOffset, i.nROIStride, W, H) &&
               covers(i.pEdge, i.nEdgeOriginOffset, i.nEdgeStride, W, H);
    }
    bool fail(int32_t r)
    {
        result = r;
        lv::cs::sideState().nIsTooSmallDoc[s] = 1;
        return false;
    }
};

// The values of the side and the sheet, and the ordinary crop's
// outer side points.
void entryValues(Crop &c)
{
    CDCInfo &i = c.i;
    c.g = (i.nDocPos_Bottom - i.nDocPos_Top) / double(c.dpi) >= 6.0 ? int32_t(k144f * c.dpi) : int32_t(k096f * c.dpi);
    c.fH = c.detectH != 0 ? 0.4 : 0.25;
    c.e01 = c.bgFound != 0 && c.bv < 65 ? rnd(0.01 * c.dpi) : 0;
    c.Lnom = c.q.IsCarrierSheet == 32 ? 4.07 : 12.59;
    c.doTop = c.q.nIsNotTopAlignedDoc != 0;
    c.blackEdgeMode = c.q.IsCarrierSheet == 32 && c.q.blackSheet != 0 && c.q.nIsNotTopAlignedDoc != 0;
    if (c.q.hasIR != 0) {
        c.maskLR = 0xF0;
        c.maskTB = 0xE0;
    }
    c.saved = Points::of(i);
    c.roughBottom = i.nDocPos_Bottom;
    i.nBorderPos_L_X = c.pos.outerLX;
    i.nBorderPos_R_X = c.pos.outerRX;
}

// A sleeve near the backing's level shows no bottom edge: the ordinary
// crop ends at the lowest thing that stands out of the backing, a
// document's bottom (less than 1.2 inches below the pattern for a short
// one). The sheet's bottom is then taken where its nominal length below
// the pattern puts it, when that lies in the image, for the border points
// and, while this crop runs, the rough box the border searches fall back
// on: the document's bottom is searched and its corners traced as on any
// other backing. The bottom adjustment keeps the ordinary crop's bottom for
// the next document. False when the nominal bottom lies past the image.
bool bottomAtNominalLength(Crop &c)
{
    CDCInfo &i = c.i;
    const int32_t Ln = rnd(c.Lnom * c.dpi);
    const int32_t bx = i.nBorderPos_T_X - rnd(c.k.s * Ln), by = i.nBorderPos_T_Y + rnd(c.k.c * Ln);
    if (by >= c.H || by <= i.nBorderPos_B_Y)
        return false;
    const double lower = (by - i.nBorderPos_B_Y) / double(c.dpi);
    i.nBorderPos_B_X = bx;
    i.nBorderPos_B_Y = by;
    i.dCropHeightAdjust -= lower;
    c.saved.x[kBottom] = bx;
    c.saved.y[kBottom] = by;
    c.saved.bottomAdjust -= lower;
    // The rough box reaches the nominal bottom line's lowest end, as it
    // reaches the lowest corner of a sheet whose bottom was seen.
    const int32_t atLeft = by + rnd((i.nDocPos_Left - bx) * c.k.t), atRight = by + rnd((i.nDocPos_Right - bx) * c.k.t);
    i.nDocPos_Bottom = std::min(std::max({atLeft, atRight, i.nDocPos_Bottom}), c.H - 1);
    return true;
}

// A type-6 sleeve holds its document anywhere within its nominal length
// below the pattern, and goes on some way below that (0.3 inch in the
// sheets drawn by the tests). The ordinary crop ends at the sleeve's bottom
// where the sleeve stands out of the backing, at the document's where it
// does not: neither says where the document ends. Its bottom is searched
// from just below the pocket's end on, wherever the ordinary crop ended: a
// document reaching the pocket's end keeps its bottom edge, the sleeve's
// own bottom edge is erased below it. (Held at the expected length, 0.2
// inch above the nominal bottom, a document reaching below it lost its
// bottom edge and was cut at its last line of text.) The border points and,
// while this crop runs, the rough box the border searches fall back on end
// there; the bottom adjustment keeps the ordinary crop's bottom for the
// next document. False when the pocket's end lies past the image.
constexpr double kPocketMargin = 0.1; // inches searched below the nominal bottom

bool bottomAtPocketEnd(Crop &c)
{
    CDCInfo &i = c.i;
    const int32_t Ln = rnd((c.Lnom + kPocketMargin) * c.dpi);
    const int32_t bx = i.nBorderPos_T_X - rnd(c.k.s * Ln), by = i.nBorderPos_T_Y + rnd(c.k.c * Ln);
    const int32_t atLeft = by + rnd((i.nDocPos_Left - bx) * c.k.t), atRight = by + rnd((i.nDocPos_Right - bx) * c.k.t);
    if (std::max(atLeft, atRight) >= c.H)
        return false;
    i.dCropHeightAdjust -= (by - i.nBorderPos_B_Y) / double(c.dpi);
    i.nBorderPos_B_X = bx;
    i.nBorderPos_B_Y = by;
    i.nDocPos_Bottom = std::max(atLeft, atRight);
    return true;
}

// The top below the pattern; false for a too small document.
bool belowPattern(Crop &c)
{
    CDCInfo &i = c.i;
    i.nBorderPos_T_X -= rnd(c.k.s * c.ptn);
    i.nBorderPos_T_Y += rnd(c.k.c * c.ptn);
    c.headerX = i.nBorderPos_T_X;
    c.headerY = i.nBorderPos_T_Y;
    c.headerT = c.k.t;
    if (c.q.IsCarrierSheet == 32 && bottomAtPocketEnd(c)) {
        c.atPocketEnd = true;
        return true;
    }
    if (int32_t(c.lengthAlong()) < int32_t(k12f * c.dpi) && !bottomAtNominalLength(c)) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return c.fail(2);
    }
    return true;
}

// The sheet's expected length in pixels.
void expectedLength(Crop &c)
{
    const CDCInfo &i = c.i;
    auto row = [&](int32_t m) {
        return i.nBorderPos_T_Y + rnd(c.k.c * m) +
               rnd((i.nBorderPos_B_X - (i.nBorderPos_T_X - rnd(c.k.s * m))) * c.k.t);
    };
    const int32_t Ln = rnd(c.Lnom * c.dpi), L62 = rnd(6.2 * c.dpi);
    const int32_t r62 = row(L62);
    if (row(Ln) <= r62 || (r62 < c.H && (c.H - r62) / double(c.dpi) >= 4.0)) {
        c.Lx = Ln;
    } else {
        const int32_t r = rnd(c.d02 / std::fabs(c.k.c));
        if (i.nBorderPos_B_Y < r62 - r)
            c.Lx = L62;
        else if (i.nBorderPos_B_Y >= r62 + r)
            c.Lx = Ln;
        else
            c.Lx = c.q.a5Sheet != 0 ? L62 : Ln;
    }
    c.m = c.Lx - c.d02;
    c.Px = i.nBorderPos_T_X - rnd(c.k.s * c.m);
    c.Py = i.nBorderPos_T_Y + rnd(c.m * c.k.c);
}

// One side point inside the sheet's band, at least half a
// pattern below the top line; false when it lay outside the band.
bool withinBand(Crop &c, int32_t &X, int32_t &Y, int32_t &inner, int32_t altX, int32_t altY)
{
    const CDCInfo &i = c.i;
    const int32_t top = i.nBorderPos_T_Y - rnd((i.nBorderPos_T_X - X) * c.k.t);
    const int32_t bottom = c.Py + rnd((X - c.Px) * c.k.t);
    if (Y < top || Y >= bottom) {
        X = altX;
        Y = altY;
        return false;
    }
    const int32_t half = c.ptn / 2;
    if (Y < top + half) {
        const int32_t d = rnd(std::abs(Y - top) * c.k.c) + half;
        const int32_t nx = X - rnd(c.k.s * d);
        inner += nx - X;
        X = nx;
        Y += rnd(d * c.k.c);
    }
    return true;
}

// The side points against the band, and which sides are
// searched.
void sideDecisions(Crop &c)
{
    CDCInfo &i = c.i;
    c.leftOut = !withinBand(c, i.nBorderPos_L_X, i.nBorderPos_L_Y, c.pos.innerLX, c.pos.altLX, c.pos.altLY);
    c.rightOut = !withinBand(c, i.nBorderPos_R_X, i.nBorderPos_R_Y, c.pos.innerRX, c.pos.altRX, c.pos.altRY);
    c.refLX = c.q.CSLeftX, c.refLY = c.q.CSLeftY, c.refRX = c.q.CSRightX, c.refRY = c.q.CSRightY;
    if (c.q.side != 0 && c.q.isDuplex == 1) {
        c.refLX = c.q.nCSMirrorOffsetX - c.q.CSRightX + c.W, c.refLY = c.q.CSRightY;
        c.refRX = c.q.nCSMirrorOffsetX - c.q.CSLeftX + c.W, c.refRY = c.q.CSLeftY;
    }
    const bool pass = c.q.darkBackground != 0 && c.q.DoBlackBGPassCrop != 0;
    if (c.leftOut)
        c.doLeft = true;
    else if (pass)
        c.doLeft = false;
    else
        c.doLeft = i.nBorderPos_L_X <
                   c.refLX + rnd(c.k.c * c.d03) - rnd((i.nBorderPos_L_Y - rnd(c.d03 * c.k.s) - c.refLY) * c.k.t);
    if (c.rightOut)
        c.doRight = true;
    else if (pass)
        c.doRight = false;
    else
        c.doRight = c.refRX - rnd(c.k.c * c.d03) - rnd((i.nBorderPos_R_Y - c.refRY + rnd(c.d03 * c.k.s)) * c.k.t) <=
                    i.nBorderPos_R_X;
    c.keep[kLeft] = c.doLeft ? 0 : 1;
    c.keep[kRight] = c.doRight ? 0 : 1;
}

// The bottom held to the expected length, or searched from the
// end of a type-6 sleeve's pocket.
void bottomLength(Crop &c)
{
    CDCInfo &i = c.i;
    if (c.atPocketEnd) {
        c.doBottom = true;
        return;
    }
    const int32_t yE = c.Py + rnd((i.nBorderPos_B_X - c.Px) * c.k.t);
    if (i.nBorderPos_B_Y < yE) {
        c.shortfall = (yE - i.nBorderPos_B_Y) / double(c.dpi);
        c.doBottom = false;
    } else {
        i.dCropHeightAdjust += (i.nBorderPos_B_Y - yE) / double(c.dpi);
        i.nBorderPos_B_Y = yE;
        c.doBottom = true;
    }
}

// Mean luminance of rows [y0, y0 + n) over the two strips beside the
// middle; -1 without samples.
int32_t bandLevel(const Crop &c, int32_t y0, int32_t n)
{
    const int32_t lo = std::max(0, y0), hi = std::min(c.H, y0 + n);
    if (hi <= lo || c.d01 <= 0)
        return -1;
    const int32_t x0[2] = {c.W / 2 - c.d02 - c.d01, c.W / 2 + c.d02};
    int64_t sum = 0;
    for (int32_t y = lo; y < hi; ++y) {
        const uint8_t *row = c.i.pSmpImageLum.data() + int64_t(y) * c.i.nSmpStride;
        for (int32_t x : x0)
            for (int32_t k = std::max(0, x); k < std::min(c.W, x + c.d01); ++k)
                sum += row[k];
    }
    return rnd(double(sum) / (double(hi - lo) * 2 * c.d01));
}

// The level under the sheet and the background checks.
void sheetLevel(Crop &c)
{
    CDCInfo &i = c.i;
    c.checkBg = c.level = c.thrC = c.thrR = 0;
    const int32_t useLum = c.rs.bg.nDoUseBackgroundLum;
    if (c.linePair != 0) {
        if (useLum != 0) {
            c.keep[kBottom] = 0;
            c.doBottom = true;
        } else {
            c.keep[kBottom] = c.doBottom ? 0 : 1;
        }
        return;
    }
    if (useLum != 0 && c.bgFound != 0 && c.bv >= 65 && i.nBorderPos_B_Y > c.H - c.d008 - c.d005) {
        c.keep[kBottom] = 0;
        c.doBottom = true;
    } else {
        c.keep[kBottom] = c.doBottom ? 0 : 1;
    }
    if (2 * (c.d01 + c.d02) >= c.W)
        return;
    const int32_t yM = i.nBorderPos_B_Y + rnd((c.W / 2 - i.nBorderPos_B_X) * c.k.t);
    int32_t level = -1;
    if (!c.doBottom) {
        level = bandLevel(c, yM + c.d008, c.d005);
    } else {
        level = bandLevel(c, yM - c.d005 - c.d008, c.d005);
        int32_t bStart = yM + c.d008, bRows = c.d005;
        if (std::min(c.H, bStart + bRows) <= std::max(0, bStart) || bStart >= c.H) {
            bStart = c.H - c.d002;
            bRows = c.H - yM > c.d002 ? c.d002 : 0;
        }
        if (level >= 0 && bRows > 0 && ((c.bgFound != 0 && c.bv + c.ld <= level) || level > 192)) {
            const int32_t b = bandLevel(c, bStart, bRows);
            if (b >= 0)
                level = b;
        }
    }
    if (level < 0)
        return;
    c.level = level;
    if (c.bgFound == 0) {
        c.checkBg = 1;
    } else if (std::abs(c.bv - level) < 64) {
        c.checkBg = 1;
        if (c.bv <= 23 && level <= 29)
            c.maskLR |= 0x20;
    } else {
        c.checkBg = c.q.blackSheet;
    }
    c.thrC = c.ld + 20;
    c.thrR = c.ld + 32;
    if (!(c.leftOut && c.rightOut)) {
        int32_t l = c.doLeft ? 1 : 0, r = c.doRight ? 1 : 0;
        CSBackgroundCheck check{c.checkBg, c.level, c.thrC, c.d006, c.d005};
        check.edge = i.edgeOrigin();
        check.edgeStride = i.nEdgeStride;
        cdcsCheckCSBackground(i, check, &l, &r, nullptr, nullptr);
        c.doLeft = l != 0 || c.leftOut;
        c.doRight = r != 0 || c.rightOut;
        c.keep[kLeft] = c.doLeft ? 0 : 1;
        c.keep[kRight] = c.doRight ? 0 : 1;
    }
    LVLOG(kLogEntry, "Out: nDoCropLeft=%d\n", c.doLeft ? 1 : 0);
    LVLOG(kLogEntry, "Out: nDoCropRight=%d\n", c.doRight ? 1 : 0);
}

lv::ImageView lumView(const Crop &c, const std::vector<uint8_t> &plane)
{
    lv::ImageView v;
    v.pixels = covers(plane, 0, c.i.nSmpStride, c.W, c.H) ? plane.data() : nullptr;
    v.width = c.W;
    v.height = c.H;
    v.stride = c.i.nSmpStride;
    v.xResolution = v.yResolution = c.dpi;
    return v;
}

void dumpSamples(const Crop &c, const uint8_t *plane, int32_t stride, const char *name)
{
    MDBG_IMG(5, plane, c.W, c.H + c.i.SmpHeightMemDiff, stride, 2, c.dpi, c.dpi, name);
}

// Edges against a black backing; false when the search failed.
bool blackEdges(Crop &c)
{
    int32_t range = 0, lvl = 64, th = 6, uni = 1;
    const bool levelUsable = c.checkBg == 1 && c.level <= 90;
    if (c.blackEdgeMode) {
        range = c.d006;
        if (levelUsable)
            lvl = c.level, th = c.thrC;
    } else if (levelUsable) {
        range = rnd(std::max(0.06, c.q.sideRange) * c.dpi);
        uni = c.uniform ? 1 : 0;
        lvl = c.level, th = c.thrC;
    } else {
        c.result = 1;
        return true;
    }
    BlackEdgeRule rule;
    rule.byROIIn = 0xFF;
    rule.byROIOut = 0;
    rule.nDefaultBorder = uni;
    rule.nBorder = range;
    rule.backgroundVal = lvl;
    rule.nLumDiff = th;
    rule.byBit = 1;
    const lv::ImageView lum = lumView(c, c.i.pSmpImageLum);
    c.result = lum.pixels == nullptr ? -2
                                     : cdcGetBlackBackgroundEdge(lum, c.i.roiOrigin(), c.i.nROIStride, c.i.edgeOrigin(),
                                                                 c.i.nEdgeStride, rule);
    if (c.result <= 0)
        return c.fail(c.result);
    dumpSamples(c, c.i.edgeOrigin(), c.i.nEdgeStride, "LVCDC_CDCS_edge_BlackCS.tif");
    c.maskLR |= 0x01;
    c.maskTB |= 0x01;
    return true;
}

// The skew measured again on the document's own edges.
void measureSkew(Crop &c)
{
    if (!c.blackEdgeMode && !c.doTop)
        return;
    const CDCInfo &i = c.i;
    lv::cdc::EdgeMap map;
    map.width = c.W;
    map.height = c.H;
    map.edge.resize(size_t(c.W) * size_t(c.H));
    const uint8_t *e = c.i.edgeOrigin();
    for (int32_t y = 0; y < c.H; ++y)
        std::memcpy(&map.edge[size_t(y) * c.W], e + int64_t(y) * i.nEdgeStride, size_t(c.W));
    map.top = std::clamp(i.nBorderPos_T_Y, 0, c.H);
    map.bottom = std::clamp(i.nBorderPos_B_Y, 0, c.H);
    map.left = std::clamp(i.nBorderPos_L_X, 0, c.W);
    map.right = std::clamp(i.nBorderPos_R_X, 0, c.W);
    lv::cdc::SkewRequest r;
    r.edgeMask = c.maskTB;
    r.pointsPerLine = 2;
    r.windowHalf = 3;
    r.angleStep = 0.1f;
    r.angleLen = c.g;
    r.resolution = c.dpi;
    double angle = 0;
    if (!map.empty() && lv::cdc::cdcGetSkewedAngle(map, r, &angle) != 0) {
        c.theta = angle;
        c.k.set(angle);
        c.skewMeasured = true;
    }
}

// The inner side points as fallbacks when the bottom is searched.
void innerFallbacks(Crop &c)
{
    c.xL = c.i.nBorderPos_L_X;
    c.xR = c.i.nBorderPos_R_X;
    if (!c.doBottom)
        return;
    if (!c.doLeft && c.pos.innerLX - c.xL >= c.d012)
        c.doLeft = true;
    if (c.doLeft)
        c.xL = c.pos.innerLX;
    if (!c.doRight && c.xR - c.pos.innerRX >= c.d012)
        c.doRight = true;
    if (c.doRight)
        c.xR = c.pos.innerRX;
}

int32_t shadowModeOf(const Crop &c, bool leftRight)
{
    const int32_t e = c.i.DoErodeDarkBorder;
    if (e == 1 || e == 2 || e == 5 || (leftRight ? c.bgFound != 0 : c.brightBackground()))
        return 1;
    return c.i.DoKeepShadow;
}

void setTopBottomValues(const Crop &c, TopBottomCropParams &p, const int32_t *profile)
{
    const double eop = c.rs.in.dSzEOPGap;
    const int32_t p1 = rnd(0.4 * c.d008 * c.dpi), p3 = rnd(0.24 * c.dpi);
    p.nEdgeMask = c.maskTB;
    p.nDoKeepShadow = c.i.DoKeepShadow;
    p.nKeepShadow = shadowModeOf(c, false);
    p.dCos = c.k.c;
    p.dTan = c.k.t;
    p.nDoDetectCorner = 1;
    p.pnBorderProfile = profile;
    p.nFixedBits = 12;
    p.nMemExtra = c.W + 2 * int32_t((eop + 0.3) * c.dpi);
    p.nProfileNear = 3;
    p.nShadowWindow = c.d008;
    p.nEdgeDepth = c.d008;
    p.nEdgeBack = 0;
    p.nThreshold = p1;
    p.nCornerRun = c.d02;
    p.nRowThreshold = rnd(0.15 * p1);
    p.nWindowRows = p3;
    p.nWindowThreshold = c.d008 > 0 ? rnd(p1 * 0.7 * p3 / c.d008) : 0;
    p.nCornerShadowInside = p.nShadowInsideTB = 2 * c.d008;
    p.nCornerShadowOutside = 1;
    p.nShadowOutsideTB = 5;
    p.nCornerGap = p.nCornerMargin = c.d004;
    p.nCornerShadowMin = c.d005;
    p.nCornerShadowMax = c.d02;
    p.nShadowMinRun = c.d004;
    p.nShadowMaxRun = c.d006;
    p.nShadowMinLen = c.d004;
}

// The top and bottom sweeps ask for as many edge pixels as a page's edge
// holds (0.4 * d008 * dpi in d008 rows): the edge of a document about 1.3
// inches wide or narrower holds fewer (it lies some three edge rows deep),
// and the sweep would pass it and stop inside the document, at its text or
// where the window of strong rows first fills. A document the output can
// take is 0.8 inch wide at least: its top and bottom edges hold two edge
// rows across 0.8 inch. The sweeps inside a carrier sheet ask for no more,
// and their windows for as much less.
void fitToTheLeastWideDocument(const Crop &c, TopBottomCropParams &p)
{
    const int32_t asked = 2 * int32_t(float(c.dpi) * 0.8f);
    if (asked >= p.nThreshold)
        return;
    p.nWindowThreshold = int32_t(int64_t(p.nWindowThreshold) * asked / p.nThreshold);
    p.nThreshold = asked;
}

// The engine's border searches with the sheet's values.
void borderSearches(Crop &c, int32_t *profiles)
{
    CDCInfo &i = c.i;
    const double eop = c.rs.in.dSzEOPGap;
    int32_t *top = profiles, *left = top + c.W, *right = left + c.H, *bottom = right + c.H;
    auto replace = [&](int32_t r) {
        if (r < 1)
            c.result = r;
    };
    SideCropParams sp;
    sp.nEdgeMask = c.maskLR;
    sp.nEdgeMask2 = 0x80;
    sp.nKeepShadow = shadowModeOf(c, true);
    sp.dAngle = c.theta;
    sp.dTan = c.k.t;
    sp.fAngleMin = 0.1f;
    sp.dSzEOPGap = eop;
    sp.dBottomGuard = 0.3;
    sp.dTouchRatio = 0.6;
    sp.nFixedBits = 12;
    sp.nMemExtra = c.H + 2 * int32_t((eop + 0.3) * c.dpi);
    sp.nTouchCols = 2;
    sp.nTouchMinCount = int32_t(k216f * c.dpi);
    sp.nProfileNear = 3;
    sp.nEdgeWindow = c.d008;
    sp.nShadowRows = c.d008;
    sp.nEdgeBack = 0;
    sp.nEdgeThreshold = rnd(c.fH * c.d008 * k12f * c.dpi);
    sp.nShadowInside = 2 * c.d008;
    sp.nShadowOutside = 1;
    sp.nShadowMinRun = c.d004;
    sp.nShadowMinLen = c.d004;
    if (c.doLeft) {
        LVLOG(kLogEntry, "cdcCroppingLeft\n");
        sp.pnBorderProfile = left;
        replace(cdcCroppingLeft(sp, &i, &c.keep[kLeft], &c.shadow[kLeft]));
    }
    if (c.doRight) {
        LVLOG(kLogEntry, "cdcCroppingRight\n");
        sp.pnBorderProfile = right;
        replace(cdcCroppingRight(sp, &i, &c.keep[kRight], &c.shadow[kRight]));
    }
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_L_X=%d\n", i.nBorderPos_L_X);
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_L_Y=%d\n", i.nBorderPos_L_Y);
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_R_X=%d\n", i.nBorderPos_R_X);
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_R_Y=%d\n", i.nBorderPos_R_Y);
    if (c.doTop) {
        TopBottomCropParams tp;
        setTopBottomValues(c, tp, top);
        fitToTheLeastWideDocument(c, tp);
        LVLOG(kLogEntry, "cdcCroppingTop\n");
        replace(cdcCroppingTop(tp, &i, c.keep, c.shadow));
    }
    c.maskTB |= 0xC0;
    if (c.doBottom) {
        TopBottomCropParams bp;
        setTopBottomValues(c, bp, bottom);
        fitToTheLeastWideDocument(c, bp);
        bp.dSzEOPGap = eop;
        bp.dBottomGuard = 0.3;
        bp.nIsDarkBg = c.bgFound == 0 || c.bv < 97 ? 1 : 0;
        bp.nMidSkip = c.d004;
        LVLOG(kLogEntry, "cdcCroppingBottom\n");
        replace(cdcCroppingBottom(bp, &i, c.keep, c.shadow));
    } else {
        const lv::cdc::EdgePlane plane{i.edgeOrigin(), c.W, c.H, i.nEdgeStride};
        LVLOG(kLogEntry, "cdcDetectBottomCorner\n");
        c.result = cdcDetectBottomCorner(c.maskTB, &i, c.keep, plane, c.k.t, 12, c.d008, c.d02);
    }
}

// The top sweep of a document that is not top-aligned starts below the
// header's line, where the sheet's edges were erased: a document lying
// against the header (within 0.04 inch of it) has its top edge erased with
// them, and the sweep passed on to its first line of text. Its side edges
// then go on above the top found, up to the erased rows. The top line is
// moved up through the lower of the two corners where the side edges end
// (a side edge reaching the erased rows ends in them, taken at their
// middle), when that lies 0.2 inch or more above the top found. A side whose edge was
// erased with the sheet's (a document against that side) tells nothing.
void topAlongSides(Crop &c)
{
    if (!c.doTop || c.keep[kTop] == 0)
        return;
    CDCInfo &i = c.i;
    const uint8_t *e = i.edgeOrigin();
    const bool searched[2] = {c.doLeft && c.keep[kLeft] != 0, c.doRight && c.keep[kRight] != 0};
    const int32_t px[2] = {i.nBorderPos_L_X, i.nBorderPos_R_X}, py[2] = {i.nBorderPos_L_Y, i.nBorderPos_R_Y};
    int32_t top = INT32_MIN; // the top line's row at T_X through the lower corner
    for (int n = 0; n < 2; ++n) {
        if (!searched[n])
            continue;
        const auto column = [&](int32_t y) { return px[n] - rnd((y - py[n]) * c.k.t); };
        // Within 0.04 inch of the side's line: its search places the point
        // past the edge's depth.
        const auto edgeAt = [&](int32_t y) {
            const int32_t x = column(y);
            for (int32_t xx = std::max(0, x - c.d004); xx <= std::min(c.W - 1, x + c.d004); ++xx)
                if ((e[int64_t(y) * i.nEdgeStride + xx] & c.maskLR) != 0)
                    return true;
            return false;
        };
        const int32_t found = i.nBorderPos_T_Y + rnd((px[n] - i.nBorderPos_T_X) * c.k.t);
        int32_t below = 0;
        for (int32_t y = std::max(0, found + c.d004); y < std::min(c.H, found + c.d004 + c.d02); ++y)
            below += edgeAt(y) ? 1 : 0;
        if (2 * below < c.d02)
            continue;
        const int32_t header = c.headerY + rnd((px[n] - c.headerX) * c.headerT);
        int32_t corner = found, gap = 0;
        for (int32_t y = std::min(found - 1, c.H - 1); y > header + c.d004 && y >= 0; --y) {
            if (edgeAt(y)) {
                corner = y;
                gap = 0;
            } else if (++gap > c.d004) {
                break;
            }
        }
        if (corner <= header + 2 * c.d004)
            corner = header + c.d002; // within the erased rows: their middle
        top = std::max(top, corner + rnd((i.nBorderPos_T_X - column(corner)) * c.k.t));
    }
    if (top == INT32_MIN || i.nBorderPos_T_Y - top < c.d02)
        return;
    i.nBorderPos_T_Y = top;
    c.shadow[kTop] = 0;
}

// A side point that moved only a little checked once more
// against the level under the sheet.
void sideCheck(Crop &c)
{
    if (c.linePair != 0)
        return;
    CDCInfo &i = c.i;
    int32_t chkL = std::abs(c.xL - i.nBorderPos_L_X) < c.d012 + c.d005 ? (i.nBorderPos_L_X > c.xL ? 1 : 0) : 0;
    int32_t chkR = std::abs(c.xR - i.nBorderPos_R_X) < c.d012 + c.d005 ? (i.nBorderPos_R_X < c.xR ? 1 : 0) : 0;
    int32_t outL = 1, outR = 1;
    if (c.checkBg != 1)
        return;
    CSBackgroundCheck check{1, c.level, c.thrC, c.d006, c.d005};
    check.edge = c.edgesBefore;
    check.edgeStride = i.nEdgeStride;
    check.sheetLeft = c.sheetLX - rnd((i.nBorderPos_L_Y - c.sheetLY) * c.k.t);
    check.sheetRight = c.sheetRX - rnd((i.nBorderPos_R_Y - c.sheetRY) * c.k.t);
    cdcsCheckCSBackground(i, check, &chkL, &chkR, &outL, &outR);
    LVLOG(kLogEntry, "Out: nDoCheckLeft=%d\n", chkL);
    LVLOG(kLogEntry, "Out: nDoCheckOutLeft=%d\n", outL);
    LVLOG(kLogEntry, "Out: nDoCheckRight=%d\n", chkR);
    LVLOG(kLogEntry, "Out: nDoCheckOutRight=%d\n", outR);
    if (outL == 0)
        i.nBorderPos_L_X = c.xL;
    if (outR == 0)
        i.nBorderPos_R_X = c.xR;
}

// The shadow allowances in pixels.
void allowances(Crop &c)
{
    const CDCInfo &i = c.i;
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_T_X=%d\n", i.nBorderPos_T_X);
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_T_Y=%d\n", i.nBorderPos_T_Y);
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_B_X=%d\n", i.nBorderPos_B_X);
    LVLOG(kLogEntry, "Ing: Cropping-Info->nBorderPos_B_Y=%d\n", i.nBorderPos_B_Y);
    const int32_t sv[4] = {int32_t(c.dpi * i.ShadowT), int32_t(c.dpi * i.ShadowL), int32_t(c.dpi * i.ShadowR),
                           int32_t(c.dpi * i.ShadowB)};
    const bool on[4] = {c.doTop, c.doLeft, c.doRight, c.doBottom};
    auto choose = [&](int32_t v, int32_t s) {
        const bool closer = std::abs(v) < std::abs(s) && ((v >= c.e01 && s > 0) || (v <= -c.e01 && s < 0));
        return closer ? s : v;
    };
    for (int k = 0; k < 4; ++k) {
        if (!on[k])
            c.allow[k] = 0;
        else if (i.DoKeepShadow != 0)
            c.allow[k] = sv[k];
        else if ((k == kLeft && i.nBorderPos_L_X <= c.d002) || (k == kRight && c.W - i.nBorderPos_R_X <= c.d002))
            c.allow[k] = sv[k];
        else
            c.allow[k] = choose(c.shadow[k], sv[k]);
    }
}

// Share of bright samples inside the borders (or the region of interest);
// -1 when none was counted.
double brightShare(Crop &c, bool roi)
{
    const CDCInfo &i = c.i;
    int64_t bright = 0, counted = 0;
    const uint8_t *mask = roi ? c.i.roiOrigin() : nullptr;
    const int32_t y0 = roi ? 0 : std::max(0, i.nBorderPos_T_Y), y1 = roi ? c.H : std::min(c.H, i.nBorderPos_B_Y);
    const int32_t x0 = roi ? 0 : std::max(0, i.nBorderPos_L_X), x1 = roi ? c.W : std::min(c.W, i.nBorderPos_R_X);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t *row = i.pSmpImageLum.data() + int64_t(y) * i.nSmpStride;
        for (int32_t x = x0; x < x1; ++x) {
            if (mask != nullptr && mask[int64_t(y) * i.nROIStride + x] != 0xFF)
                continue;
            ++counted;
            bright += row[x] >= 91 ? 1 : 0;
        }
    }
    return counted == 0 ? -1.0 : double(float(double(bright) / double(counted)));
}

lv::cdc::RoiMaps roiMaps(Crop &c, int32_t mask)
{
    lv::cdc::RoiMaps m;
    m.nEdgeMask = mask;
    m.byFill = 0;
    m.pEdge = c.i.edgeOrigin();
    m.nEdgeStride = c.i.nEdgeStride;
    m.pROI = c.i.roiOrigin();
    m.nROIStride = c.i.nROIStride;
    m.nWidth = c.W;
    m.nHeight = c.H;
    m.nResolution = c.dpi;
    return m;
}

int32_t setRoi(Crop &c, int32_t mask, const int32_t *found)
{
    const Points p = Points::of(c.i);
    return cdcSetROIBorders(roiMaps(c, mask), c.k.t, c.q.hasIR != 0 ? 0.0 : 0.02, found, p.x, p.y);
}

// The dark frame of a card-size document; false when it failed.
bool cardBorder(Crop &c)
{
    if (!c.brightBackground())
        return true;
    CDCInfo &i = c.i;
    const double w = c.widthAcross() / c.dpi, h = c.lengthAlong() / c.dpi;
    const double a = h <= w ? 3.37 : 2.125, b = h <= w ? 2.125 : 3.37;
    bool cut = false;
    if (std::fabs(w - a) < 0.32 && std::fabs(h - b) < 0.32) {
        const bool roi = c.roiInUse();
        if (roi) {
            const int32_t r = setRoi(c, 0xF0, c.keep);
            if (r <= 0)
                return c.fail(r);
        }
        const double share = brightShare(c, roi);
        if (share < 0) {
            LVLOG(kLogError, "Detect card ROI ratio failed!\n");
        } else {
            LVLOG(kLogError, "Detect card ROI ratio. dCardROIRatio = %f\n", share);
            cut = share >= (roi ? 0.55 : 0.45);
        }
    }
    LVLOG(kLogError, "Cut dark borders for card size document. nDoDetctCardBorder=%d\n", cut ? 1 : 0);
    if (!cut)
        return true;
    LVLOG(kLogEntry, "cdcCutDarkBorder\n");
    static const int32_t allSides[4] = {1, 1, 1, 1};
    int32_t size[4] = {0, 0, 0, 0};
    const Points p = Points::of(i);
    const lv::ImageView org = lumView(c, i.pSmpImageOrg);
    const int32_t r = org.pixels == nullptr ? -2 : cdcCutDarkBorder(org, 8, 0, c.theta, p.x, p.y, allSides, size, 12);
    if (r <= 0)
        return c.fail(r);
    i.nBorderPos_T_Y += size[kTop];
    i.nBorderPos_L_X += size[kLeft];
    i.nBorderPos_R_X -= size[kRight];
    i.nBorderPos_B_Y -= size[kBottom];
    for (int32_t &a0 : c.allow)
        a0 = std::max(a0, 0);
    return true;
}

// The region of interest rebuilt from the new borders; false
// when a step failed.
bool rebuildRoi(Crop &c)
{
    const int32_t lr[4] = {0, c.keep[kLeft], c.keep[kRight], 0};
    const int32_t first = setRoi(c, c.maskLR, lr);
    if (first <= 0)
        return c.fail(first);
    if (first != 1)
        LVLOG(kLogError, "Warning!! - Reset LR warning. Continue...\n");
    const int32_t tb[4] = {c.keep[kTop], 0, 0, c.keep[kBottom]};
    const int32_t second = setRoi(c, c.maskTB, tb);
    if (second <= 0)
        return c.fail(second);
    bool fill = second == 1;
    if (!fill) {
        LVLOG(kLogError, "Warning!! - Reset TB warning. Continue...\n");
        fill = first < 2;
    }
    if (fill) {
        lv::cdc::RoiShadowFill sf;
        sf.pLum = c.i.pSmpImageLum.data();
        sf.nLumStride = c.i.nSmpStride;
        sf.nDoShadowFill = c.q.hasIR != 0 ? 0 : 1;
        sf.nLumThreshold = c.bv + 6;
        sf.nShadowT = c.doTop ? c.allow[kTop] : 0;
        sf.nShadowB = c.doBottom ? c.allow[kBottom] : 0;
        c.result = cdcFillROIBorders(roiMaps(c, 0xF1), 0, sf);
        if (c.result <= 0)
            return c.fail(c.result);
    } else {
        LVLOG(kLogError, "Warning!! - Reset warning. Continue...\n");
    }
    dumpSamples(c, c.i.roiOrigin(), c.i.nROIStride, "LVCDC_BorderROI_CDCS.tif");
    return true;
}

// The allowances applied; false when the document's size is not
// known: a side searched without finding its edge (the search then falls
// back on the sheet's side or the rough box, or drops a bottom or right
// edge within 0.8 inch of the top or left one as a line of the document),
// or smaller than the output's least size (0.8 inch) either way.
bool finalBorders(Crop &c)
{
    CDCInfo &i = c.i;
    const int32_t t004 = int32_t(0.04 * c.dpi), t002 = int32_t(0.02 * c.dpi);
    const bool on[4] = {c.doTop, c.doLeft, c.doRight, c.doBottom};
    bool lost = false;
    for (int k = 0; k < 4; ++k)
        lost = lost || (on[k] && c.keep[k] == 0);
    i.nBorderPos_T_Y += t004;
    if (c.doTop)
        i.nBorderPos_T_Y -= c.allow[kTop];
    if (c.doBottom) {
        i.nBorderPos_B_Y += c.allow[kBottom] - t002;
        i.dCropHeightAdjust += (t002 - c.allow[kBottom]) / double(c.dpi);
    }
    if (c.doLeft)
        i.nBorderPos_L_X += t002 - c.allow[kLeft];
    if (c.doRight)
        i.nBorderPos_R_X += c.allow[kRight] - t002;
    const int32_t least = int32_t(float(c.dpi) * 0.8f);
    if (lost || int32_t(c.lengthAlong()) < least || int32_t(c.widthAcross()) < least) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return c.fail(2);
    }
    return true;
}

// The document's borders inside the sheet, found with the edge map saved;
// false when the crop ended early.
bool cropWithin(Crop &c, int32_t *profiles)
{
    if (!belowPattern(c))
        return false;
    expectedLength(c);
    sideDecisions(c);
    bottomLength(c);
    sheetLevel(c);
    if (!blackEdges(c))
        return false;
    CSEdgeRemoval er;
    er.angle = c.theta;
    er.hasIR = c.q.hasIR;
    er.cropLeft = c.doLeft ? 1 : 0;
    er.cropRight = c.doRight ? 1 : 0;
    er.cropBottom = c.doBottom ? 1 : 0;
    er.refLX = c.refLX, er.refLY = c.refLY, er.refRX = c.refRX, er.refRY = c.refRY;
    er.checkBackground = c.checkBg;
    er.level = c.level;
    er.thr = c.thrR;
    er.edgeKinds = c.maskLR | c.maskTB | 0xC0; // the side searches' and the top and bottom searches'
    c.sheetLX = c.i.nBorderPos_L_X, c.sheetLY = c.i.nBorderPos_L_Y;
    c.sheetRX = c.i.nBorderPos_R_X, c.sheetRY = c.i.nBorderPos_R_Y;
    const CSSheetSides touched = cdcsCSRemoveEdge(c.i, er);
    // A document lying against a side of the sheet has no edge of its own
    // there: its border is the sheet's, as for one the background check
    // found reaching that side.
    if (touched.left && c.doLeft && !c.leftOut) {
        c.doLeft = false;
        c.keep[kLeft] = 1;
    }
    if (touched.right && c.doRight && !c.rightOut) {
        c.doRight = false;
        c.keep[kRight] = 1;
    }
    dumpSamples(c, c.i.edgeOrigin(), c.i.nEdgeStride, "LVCDC_CDCS_edge.tif");
    measureSkew(c);
    innerFallbacks(c);
    borderSearches(c, profiles);
    topAlongSides(c);
    sideCheck(c);
    allowances(c);
    if (c.result < 1 && c.result != -2)
        return c.fail(c.result);
    if (!cardBorder(c))
        return false;
    if (c.roiInUse() && !rebuildRoi(c))
        return false;
    return finalBorders(c);
}

// Frees the edge map's copy, putting the map back, on every exit.
class EdgeBackup {
public:
    explicit EdgeBackup(CDCInfo &i) : i_(i) {}
    ~EdgeBackup()
    {
        if (copy_ == nullptr)
            return;
        LVLOG(kLogMemory, "In: Free memory-pEdgeBackup=%p\n", static_cast<void *>(copy_));
        std::memcpy(i_.pEdge.data(), copy_, i_.pEdge.size());
        FreeMemoryInternal(copy_);
    }
    EdgeBackup(const EdgeBackup &) = delete;
    EdgeBackup &operator=(const EdgeBackup &) = delete;
    /* The saved map's first sample, null before save(). */
    const uint8_t *origin() const { return copy_ == nullptr ? nullptr : copy_ + i_.nEdgeOriginOffset; }
    bool save()
    {
        const uint64_t bytes = i_.pEdge.size();
        if (bytes <= UINT32_MAX)
            copy_ = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, uint32_t(bytes), 0));
        if (copy_ == nullptr) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
                  unsigned(std::min<uint64_t>(bytes, UINT32_MAX)));
            return false;
        }
        std::memcpy(copy_, i_.pEdge.data(), bytes);
        return true;
    }

private:
    CDCInfo &i_;
    uint8_t *copy_ = nullptr;
};

// The edge map's bytes of the image keep their kinds (upper four bits).
void clearLowBits(Crop &c)
{
    uint8_t *e = c.i.edgeOrigin();
    for (int32_t y = 0; y < c.H; ++y)
        for (int32_t x = 0; x < c.W; ++x)
            e[int64_t(y) * c.i.nEdgeStride + x] &= 0xF0;
}

} // namespace

lv::cs::CropPositions lv::cs::cropPositionsOf(const CDCInfo &info)
{
    CropPositions p;
    p.innerLX = p.outerLX = p.altLX = info.nBorderPos_L_X;
    p.innerRX = p.outerRX = p.altRX = info.nBorderPos_R_X;
    p.altLY = info.nBorderPos_L_Y;
    p.altRY = info.nBorderPos_R_Y;
    return p;
}

lv::cs::CropPositions lv::cs::savedCropPositions(const CDCInfo &info)
{
    CropPositions p;
    p.outerLX = info.nSideCropPos_L_X;
    p.outerRX = info.nSideCropPos_R_X;
    p.altLX = info.nTopCropPos_L_X;
    p.altLY = info.nTopCropPos_L_Y;
    p.altRX = info.nTopCropPos_R_X;
    p.altRY = info.nTopCropPos_R_Y;
    p.innerLX = info.nBottomCropPos_L_X;
    p.innerRX = info.nBottomCropPos_R_X;
    return p;
}

lv::cs::CropPositions &lv::cs::cropPositions()
{
    static CropPositions p;
    return p;
}

double &lv::cs::frontLengthShortfall()
{
    static double d = 0;
    return d;
}

int32_t cdcsCSCropDeskew(double *pdShortfall, const CSCropRequest &req)
{
    LVLOG(kLogEntry, "In\n");
    CDCRecordSet &rs = lv::cdc::recordSet(1);
    Crop c(req, rs, lv::cs::cropPositions());
    lv::cs::SideState &state = lv::cs::sideState();
    entryValues(c);
    {
        EdgeBackup backup(c.i);
        if (req.side != 0 && c.i.DoCropReferFront != 0 && state.nRearCounter == 0) {
            c.shortfall = lv::cs::frontLengthShortfall();
            state.nIsTooSmallDoc[1] = state.nIsTooSmallDoc[0];
            c.result = 1;
        } else if (c.dpi <= 0 || !covers(c.i.pEdge, c.i.nEdgeOriginOffset, c.i.nEdgeStride, c.W, c.H) ||
                   !covers(c.i.pSmpImageLum, 0, c.i.nSmpStride, c.W, c.H)) {
            // Also an edge map or luminance sample smaller than the record's
            // sizes: nothing past them is read.
            LVLOG(kLogError, "Error!! - No CDCInfo.pEdge.\n");
            c.fail(-6);
        } else if (!backup.save()) {
            c.fail(-9);
        } else {
            clearLowBits(c);
            c.edgesBefore = backup.origin();
            lv::cs::WorkInts profiles(2 * (int64_t(c.W) + c.H));
            if (profiles.get() == nullptr) {
                LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", profiles.bytes());
                c.fail(-9);
            } else {
                cropWithin(c, profiles.get());
                LVLOG(kLogMemory, "In: Free memory-pCompBorder=%p\n", static_cast<void *>(profiles.get()));
            }
        }
    }
    c.i.nDocPos_Bottom = c.roughBottom;
    // The document's own angle, wherever it was measured again: the
    // borders were searched along it, and the output is cut along it.
    if ((c.blackEdgeMode || c.skewMeasured) && state.nIsTooSmallDoc[c.s] == 0)
        c.i.dAngleLast[c.s] = c.theta;
    if (state.nIsTooSmallDoc[c.s] != 0)
        c.saved.to(c.i);
    if (req.side == 0 && c.i.DoCropReferFront != 0)
        lv::cs::frontLengthShortfall() = c.shortfall;
    if (pdShortfall != nullptr)
        *pdShortfall = c.shortfall;
    const CDCInfo &i = c.i;
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_T_X=%d\n", i.nBorderPos_T_X);
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_T_Y=%d\n", i.nBorderPos_T_Y);
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_L_X=%d\n", i.nBorderPos_L_X);
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_L_Y=%d\n", i.nBorderPos_L_Y);
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_R_X=%d\n", i.nBorderPos_R_X);
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_R_Y=%d\n", i.nBorderPos_R_Y);
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_B_X=%d\n", i.nBorderPos_B_X);
    LVLOG(kLogEntry, "Out: Cropping-Info->nBorderPos_B_Y=%d\n", i.nBorderPos_B_Y);
    LVLOG(kLogEntry, "MSGOut: %d\n", c.result);
    return c.result;
}
