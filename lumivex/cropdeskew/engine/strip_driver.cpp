// One side's strips: detection and the result kept for the read-back.
#include "cropdeskew/engine/strip_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "cropdeskew/detection/background.h"
#include "cropdeskew/detection/backing_rows.h"
#include "cropdeskew/detection/line_pairs.h"
#include "cropdeskew/detection/preprocessing.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/crop_deskew.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/model_series.h"
#include "cropdeskew/engine/scan_area.h"
#include "cropdeskew/engine/output_geometry.h"
#include "cropdeskew/engine/refer_front.h"
#include "cropdeskew/engine/side_records.h"
#include "families/cropdeskew.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace lv::cdc {

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 4;

void resetSide(int side)
{
    sideRecord(side) = SideRecord{};
    cdcResetInfo(side, &selectedRecords().bg, &selectedRecords().in, &selectedRecords().info, &selectedRecords().doc,
                 &selectedRecords().out);
}

// Rows [from, from + count) of the strip into buf (lines of bpl bytes),
// last row first when reversed. Only a row's pixels are read: a strip cut
// from a wider image may end its last row before a whole line length.
void copyRows(const std::vector<const uint8_t *> &rows, int32_t from, int32_t count, bool reversed, int32_t bpl,
              int32_t pixelBytes, uint8_t *buf)
{
    const size_t n = size_t(std::min(bpl, pixelBytes));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t y = reversed ? from + count - 1 - i : from + i;
        std::memcpy(buf + int64_t(i) * bpl, rows[size_t(y)], n);
        std::memset(buf + int64_t(i) * bpl + n, 0, size_t(bpl) - n);
    }
}

/* The background of a side's page from the strip's first lines (its last
 * lines, then two windows beside the middle when the paper is already in
 * view at the top; with bottomOnly the last lines alone, read upwards),
 * stored in the side's background record with the padding of the page.
 * useLumOut (null when the caller keeps the background-use flags as
 * given) receives whether the luminance stays usable. Returns the search's result (103: no background); *isBlackDoc
 * tells whether the sample showed a black document. */
int measurePageBackground(int side, const std::vector<const uint8_t *> &rows, const SourceView &src, int32_t bpl,
                          const StripParams &p, int32_t useLum, int32_t useChr, int32_t *useLumOut, int32_t *isBlackDoc)
{
    const int32_t H = src.height, W = src.width, xres = p.xres, yres = p.yres;
    CDCBackgroundInfo &bg = selectedRecords().bg;
    const int32_t n = std::min(int32_t(0.3 * yres + 0.5), H);
    int32_t isLinePair = 0;
    LVLOG(kLogStep, "cdcIsLinePairsBGImage\n");
    int r = cdcIsLinePairsBGImage(rows.data(), 8, src.channels, src.sequence, W, n, bpl, xres, yres, &isLinePair);
    if (r < 1)
        return r;
    std::vector<uint8_t> sample;
    int32_t bgHeight = 0, lineSize = W, fullWidth = 1;
    const uint8_t *bgImage = nullptr;
    if (isLinePair != 0) {
        sample.resize(size_t(n) * size_t(bpl));
        copyRows(rows, 0, n, false, bpl, W * src.channels, sample.data());
        bgImage = sample.data();
        bgHeight = n;
    } else {
        const int32_t m = std::min(n + 64, H);
        sample.resize(2 * size_t(m) * size_t(bpl));
        uint8_t *work = sample.data() + size_t(m) * size_t(bpl);
        const int32_t lumDiff = cdcDefaultBackgroundLumDiff(0, 8, 0, 0);
        const auto search = [&](const uint8_t *from, int32_t width, int32_t limit) {
            return cdcGetBackground({from, width, m, bpl, 8 * src.channels, src.sequence, xres, yres}, 8, work, limit,
                                    bpl, lumDiff, 12, &bgHeight, isBlackDoc);
        };
        r = kCdcNoBackground;
        if (!p.backgroundAtBottomOnly) {
            LVLOG(kLogStep, "cdcGetBackground : Full line - Top\n");
            copyRows(rows, 0, m, false, bpl, W * src.channels, sample.data());
            r = search(sample.data(), W, n);
        }
        if (r == kCdcNoBackground) {
            LVLOG(kLogStep, "cdcGetBackground : Full line - Bottom\n");
            copyRows(rows, H - m, m, true, bpl, W * src.channels, sample.data());
            r = search(sample.data(), W, n);
        }
        if (r == kCdcNoBackground) {
            // Two windows beside the middle, where a narrower document
            // leaves the backing in view.
            if (p.backgroundAtBottomOnly)
                copyRows(rows, H - m, m, true, bpl, W * src.channels, sample.data());
            else
                copyRows(rows, 0, m, false, bpl, W * src.channels, sample.data());
            const int32_t h = int32_t(0.5 * xres + 0.5), w = std::min(int32_t(xres + 0.5), (W - h) / 2);
            const int32_t limit = std::min({int32_t(0.04 * yres + 0.5), H, m});
            fullWidth = 0;
            if (w >= 1 && w < W) {
                lineSize = w;
                for (int32_t x0 : {W / 2 - h / 2 - w, W / 2 - h / 2 + h}) {
                    LVLOG(kLogStep, "cdcGetBackground : Partial line - %s\n", x0 < W / 2 ? "Top-left" : "Top-right");
                    r = search(sample.data() + int64_t(x0) * src.channels, w, limit);
                    if (r != kCdcNoBackground)
                        break;
                }
            }
        }
        if (r < 1)
            return r;
        if (r == kCdcNoBackground)
            bgHeight = 0;
        bgImage = work;
    }
    const int32_t pad[3] = {p.fill[0], p.fill[1], p.fill[2]};
    int found = kCdcNoBackground;
    if (bgHeight >= 1) {
        int32_t useLumFinal = useLum;
        LVLOG(kLogStep, "cdcFindBackgroundColor\n");
        found = cdcFindBackgroundColor(
            &bg, &selectedRecords().in,
            {fullWidth, side, useLumFinal, useChr, fullWidth, isLinePair, p.padColorMode, pad},
            {sample.data(), bgImage, 8, src.channels, src.sequence, W, bpl, lineSize, bpl, bgHeight, xres, yres},
            &useLumFinal);
        if (found < 1)
            return found;
        if (useLumOut != nullptr)
            *useLumOut = useLumFinal;
    }
    if (found == kCdcNoBackground) {
        LVLOG(kLogStep, "cdcSetPaddingInfo\n");
        cdcSetPaddingInfo(&bg, p.padColorMode, p.fill[0], p.fill[1], p.fill[2]);
    }
    return found;
}

// The side's difference steps applied to its measured thresholds, with their
// floors.
void applyDifferenceSteps(CDCBackgroundInfo &bg, int side)
{
    const BgSteps steps = bgSteps(side);
    const bool dark = bg.nDoGetBackground[side] != 0 && bg.backgroundVal[side] <= 64;
    bg.backgroundLumDiff[side] += dark ? steps.blackLum : steps.lum;
    bg.backgroundLumVDiff[side] += dark ? steps.blackLumV : steps.lumV;
    bg.backgroundChrDiff[side] += steps.chr;
    if (bg.backgroundLumDiff[side] <= 8)
        bg.backgroundLumDiff[side] = 8;
    if (bg.backgroundLumVDiff[side] <= 10)
        bg.backgroundLumVDiff[side] = 10;
    if (bg.backgroundChrDiff[side] <= 6)
        bg.backgroundChrDiff[side] = 6;
}

// A default colour that names a black or a white backing stands in for one
// that could not be measured.
void defaultColourAsBackground(CDCBackgroundInfo &bg, int side, int32_t isBlackDoc)
{
    int32_t enabled = 0, userDefined = 0, nonuniform = 0;
    const int32_t defColor = cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, &enabled, &userDefined, &nonuniform);
    if (bg.nDoGetBackground[side] == 0 && (isBlackDoc != 0 || userDefined != 0 || nonuniform != 0) &&
        ((defColor <= 23 && enabled != 0) ||
         (userDefined != 0 && enabled != 0 && defColor >= 240 && nonuniform == 0))) {
        bg.nDoGetBackground[side] = 1;
        bg.backgroundVal[side] = bg.backgroundValL[side] = bg.backgroundValR[side] = defColor;
    }
}

// The fields of both sides' background that the per-model corrections read
// and change, out of the record and back.
void toSideBackgrounds(const CDCBackgroundInfo &bg, SideBackground *sb)
{
    for (int s = 0; s < 2; ++s) {
        sb[s].nDoGetBackground = bg.nDoGetBackground[s];
        sb[s].backgroundVal = bg.backgroundVal[s];
        sb[s].backgroundChrDiff = bg.backgroundChrDiff[s];
        sb[s].nDoDetectSide = bg.nDoDetectSide[s];
        sb[s].nDoDetectSideDiff = bg.nDoDetectSideDiff[s];
        sb[s].nDoDetectHorizontal = bg.nDoDetectHorizontal[s];
        sb[s].nIsLinePair = bg.nIsLinePair[s];
        sb[s].backgroundLumDiff = bg.backgroundLumDiff[s];
        sb[s].backgroundLumVDiff = bg.backgroundLumVDiff[s];
    }
}

void fromSideBackgrounds(const SideBackground *sb, CDCBackgroundInfo *bg)
{
    for (int s = 0; s < 2; ++s) {
        bg->nDoGetBackground[s] = sb[s].nDoGetBackground;
        bg->backgroundVal[s] = sb[s].backgroundVal;
        bg->backgroundChrDiff[s] = sb[s].backgroundChrDiff;
        bg->nDoDetectSide[s] = sb[s].nDoDetectSide;
        bg->nDoDetectSideDiff[s] = sb[s].nDoDetectSideDiff;
        bg->nDoDetectHorizontal[s] = sb[s].nDoDetectHorizontal;
        bg->nIsLinePair[s] = sb[s].nIsLinePair;
        bg->backgroundLumDiff[s] = sb[s].backgroundLumDiff;
        bg->backgroundLumVDiff[s] = sb[s].backgroundLumVDiff;
    }
}

// Rows of the scan area in page mode: plain backing rows above and below
// the paper path are left out when found (at least two inches from where
// each walk starts).
void scanArea(const std::vector<const uint8_t *> &rows, const SourceView &src, int32_t yres, int32_t *top,
              int32_t *bottom)
{
    const int32_t depth = int32_t(2.0 * yres + 0.5);
    const ScanLines lines{rows.data(), 8, src.channels, src.sequence, src.width, src.height};
    int32_t t = 0, b = src.height;
    LVLOG(kLogStep, "cdcDetectScanAreaVertical for top\n");
    if (cdcDetectScanAreaVertical(lines, 1, 0, depth, &t) == 1) {
        LVLOG(kLogStep, "nDetectScanAreaHeightT=%d\n", t);
    } else {
        LVLOG(kLogStep, "Detect the top of height of scan area failed. Use the original height.\n");
        t = 0;
    }
    LVLOG(kLogStep, "cdcDetectScanAreaVertical for bottom\n");
    if (cdcDetectScanAreaVertical(lines, 0, 0, depth, &b) == 1) {
        LVLOG(kLogStep, "nDetectScanAreaHeightB=%d\n", b);
    } else {
        LVLOG(kLogStep, "Detect the bottom of height of scan area failed. Use the original height.\n");
        b = src.height;
    }
    // An area that would hold no row keeps the whole strip.
    if (t < 0 || b > src.height || b <= t) {
        t = 0;
        b = src.height;
    }
    // The searches end the area one row inside the content. Where the rows
    // they cut are the backing the document lies on (it runs beside the
    // content too), the document's top or bottom border lies on the
    // area's end, out of the edge window, which needs the backing beside a
    // border to see it as the sides see theirs: the top and bottom crops
    // would start a sample row inside the document. The area keeps 0.04
    // inch of that backing; rows of another kind (a scanner's flat padding)
    // stay out.
    const int32_t margin = int32_t(0.04 * yres + 0.5);
    if (t > 0 && cdcScanAreaCutsBacking(lines, t, true))
        t = std::max(0, t - margin);
    if (b < src.height && cdcScanAreaCutsBacking(lines, b - 1, false))
        b = std::min(src.height, b + margin);
    *top = t;
    *bottom = b;
}

// The eight border points in strip pixels: as they are on the ordinary
// record set; converted from the sample pixels the carrier sheet's set keeps.
BorderPoints stripPoints(const CDCInfo &i)
{
    BorderPoints b = borderPointsOf(i);
    if (cdcGetSelectedRecordSet() == 0)
        return b;
    for (int k = 0; k < 4; ++k) {
        b.x[k] = int32_t(b.x[k] * i.fSmpScaleX + 0.5);
        b.y[k] = int32_t((b.y[k] - i.nSmpTopExLines) * i.fSmpScaleY + 0.5);
    }
    return b;
}

// The ID-card rule: a cropped length of 4.2 inch or more is no ID card;
// an ID card keeps a margin around it (0.04 inch, 0.1 with its border).
void idCardLength(CDCInfo &info, int side, int32_t xres, int32_t yres)
{
    const double w = std::max(0.0, double(info.nBorderPos_R_X - info.nBorderPos_L_X) / xres);
    const double h = std::max(0.0, double(info.nBorderPos_B_Y - info.nBorderPos_T_Y) / yres);
    const double length = std::max(w, h);
    if (length >= 4.2 && info.DetectDocType == 1) {
        LVLOG(kLogStep, "Disable CDCLFS_TaiwanID mode. dCroppedImageLength=%f\n", length);
        info.DetectDocType = 0;
    } else if (length >= 4.2 && info.DetectDocType == 3) {
        LVLOG(kLogStep, "Disable CDCLFS_TaiwanIDwBorder mode. dCroppedImageLength=%f\n", length);
        info.DetectDocType = 0;
    }
    double &margin = info.dStripValue[side];
    if (info.DetectDocType == 1)
        margin = std::max(margin, 0.04);
    else if (info.DetectDocType == 3)
        margin = std::max(margin, 0.1);
    if (margin <= 0)
        margin = 0;
}

// A rear side cropped like its front takes the front's output size (the
// window's far ends move with it); a front side keeps its size for it.
void shareFrontSize(const CDCInfo &info, CDCOutputInfo *out, int side, Geometry *g)
{
    if (info.DoCropReferFront == 0 || g->width < 1 || g->height < 1)
        return;
    out->OutWidth = g->width;
    out->OutHeight = g->height;
    out->CropPosX_Beg = g->begX;
    out->CropPosX_End = g->endX;
    out->CropPosY_Beg = g->begY;
    out->CropPosY_End = g->endY;
    if (side == 0) {
        cdcKeepFrontSize(info, out, g->width, g->height, g->quadrant);
        return;
    }
    if (cdcShareFrontSize(info, out, g->quadrant, &g->width, &g->height) == 1) {
        g->endX = out->CropPosX_End;
        g->endY = out->CropPosY_End;
    }
}

// The state of one strip call, step to step.
struct StripRun {
    StripRun(const SourceView &s, const StripParams &params, int sd)
        : src(s), p(params), side(sd), rec(sideRecord(sd)), records(selectedRecords())
    {}
    const SourceView &src;
    const StripParams &p;
    int side;
    SideRecord &rec;
    CDCRecordSet &records;
    int64_t bpl = 0;
    int32_t irBpl = 0;
    std::vector<const uint8_t *> rows;
    int32_t series = 0;
    int internal = 0;
    // The background-use flags; the per-model corrections and the
    // background search may change them unless the caller forbids it
    // (then the references are null).
    int32_t useLum = 0, useChr = 0;
    int32_t *lumRef = nullptr, *chrRef = nullptr;
    int32_t scanTop = 0, scanBottom = 0;
    int32_t nonuniformBlack = 0;
    bool detectScanArea = false;
    CheckModelSettings cms;
    CDCScanSettings set;
    int pre = 0;
    int32_t request = 0;
    bool cropRan = false;
    int cropCode = 0;
};

// A step that fails after the strip's settings were taken leaves no partly
// built sample images, maps or column data behind.
int dropWorkingData(CDCRecordSet &records, int code)
{
    cdcDeleteInputInfo(&records.in);
    cdcDeleteCDCInfo(&records.info);
    return code;
}

/* The side's backing, measured when its page starts (a reset, the job's
 * first document) and again after a strip of the side failed; the strips
 * that continue a page reuse it. Returns 1 or the failing code. */
int measureSideBackground(StripRun &s)
{
    const StripParams &p = s.p;
    const int side = s.side;
    CDCRecordSet &records = s.records;
    const bool pageStart = p.firstDoc || records.in.nFirstStripPending[side] != 0;
    if (!pageStart && records.info.nSideFailed[side] == 0)
        return kCdcDone;
    // A caller that still has the side's page in progress may not start a
    // new one; a side that starts afresh because its last strip gave no
    // output is not such a start (its caller marked the page in progress
    // after that strip's positive code).
    if (pageStart && cdcIsPageInProgress(side)) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return kCdcWrongProcedure;
    }
    LVLOG(kLogStep, "cdcCheckModelBg\n");
    cdcCheckModelBg(s.internal, p.vendorID, p.productID, s.series, s.lumRef, s.chrRef);
    LVLOG(kLogStep, "cdcResetInfo\n");
    cdcResetInfo(side, &records.bg, &records.in, &records.info, &records.doc, &records.out);
    cdcResetBgRefValue();
    cdcResetBgRefPair();
    int32_t isBlackDoc = 0;
    const int r =
        measurePageBackground(side, s.rows, s.src, int32_t(s.bpl), p, s.useLum, s.useChr, s.lumRef, &isBlackDoc);
    if (r < 1)
        return r;
    CDCBackgroundInfo &bg = records.bg;
    applyDifferenceSteps(bg, side);
    if (p.detectSideRange > 0.06) {
        LVLOG(kLogError,
              "Warning!!dDetectSideRange is bigger than default value. Set not to detect SideDiff. "
              "IsRearSide=%d\n",
              side);
        bg.nDoDetectSideDiff[side] = 0;
    }
    LVLOG(kLogStep, "cdcCheckModelBgAdjust\n");
    SideBackground sides[2];
    toSideBackgrounds(bg, sides);
    cdcCheckModelBgAdjust(side, s.internal, p.vendorID, p.productID, s.series, 0, 0, sides);
    fromSideBackgrounds(sides, &bg);
    defaultColourAsBackground(bg, side, isBlackDoc);
    LVLOG(kLogStep, "Background information: IsRearSide=%d, nDoGetBackground=%d\n", side, bg.nDoGetBackground[side]);
    LVLOG(kLogStep, "nDoUseBackgroundLum=%d, nDoUseBackgroundChr=%d\n", s.useLum, s.useChr);
    LVLOG(kLogStep, "nDoGetBackground=%d, backgroundValL=%d, backgroundValR=%d\n", bg.nDoGetBackground[side],
          bg.backgroundValL[side], bg.backgroundValR[side]);
    LVLOG(kLogStep, "backgroundLumDiff=%d, backgroundLumVDiff=%d, backgroundChrDiff=%d\n", bg.backgroundLumDiff[side],
          bg.backgroundLumVDiff[side], bg.backgroundChrDiff[side]);
    LVLOG(kLogStep, "backgroundWBCbStep=%d, backgroundWBCrStep=%d\n", bg.backgroundWBCbStep[side],
          bg.backgroundWBCrStep[side]);
    LVLOG(kLogStep, "nDoDetectHorizontal=%d, nDoDetectSide=%d, nDoDetectSideDiff=%d\n", bg.nDoDetectHorizontal[side],
          bg.nDoDetectSide[side], bg.nDoDetectSideDiff[side]);
    s.rec.bg = documentTest(bg, side);
    return kCdcDone;
}

// The model's corrections of this strip's settings; then the whole-image
// searches after this strip read its side's background.
void checkModel(StripRun &s)
{
    const StripParams &p = s.p;
    CheckModelSettings &cms = s.cms;
    cms.DoCrop = p.doCrop ? 1 : 0;
    cms.DoDeskew = p.doDeskew ? 1 : 0;
    cms.DoKeepShadow = p.keepShadow ? 1 : 0;
    cms.DisableDetectBadPixels = p.detectBadPixels ? 0 : 1;
    cms.IsPageMode = p.pageMode ? 1 : 0;
    cms.DoSwitchBackground = p.switchBackground || cdcGetSwitchBgMode() != 0 ? 1 : 0;
    cms.DoUseBackgroundLum = s.lumRef;
    cms.DoUseBackgroundChr = s.chrRef;
    cms.DoDetectCornerTop = p.detectCornerTop ? 1 : 0;
    cms.DoDetectCornerBottom = p.detectCornerBottom ? 1 : 0;
    cms.DoDetectScanArea = s.detectScanArea ? 1 : 0;
    cms.DetectSideRange = p.detectSideRange;
    cms.dExtraCropDarkBorder = p.extraDarkBorder;
    cms.ExtraCropT = p.extraTop;
    cms.ExtraCropB = p.extraBottom;
    cms.ExtraCropL = p.extraLeft;
    cms.ExtraCropR = p.extraRight;
    cms.ShadowT = p.shadowTop;
    cms.ShadowB = p.shadowBottom;
    cms.ShadowL = p.shadowLeft;
    cms.ShadowR = p.shadowRight;
    LVLOG(kLogStep, "cdcCheckModel\n");
    CDCBackgroundInfo &bg = s.records.bg;
    SideBackground sides[2];
    toSideBackgrounds(bg, sides);
    cdcCheckModel({s.internal, p.vendorID, p.productID, s.series},
                  {p.firstDoc ? 1 : 0, s.side, 8, s.src.channels, p.xres, p.yres, 0, 0}, sides, &cms);
    fromSideBackgrounds(sides, &bg);
    cdcSetBgRefValue(bg.nDoGetBackground[s.side], bg.backgroundVal[s.side]);
    cdcSetBgRefPair(bg.backgroundWBCbStep[s.side], bg.backgroundWBCrStep[s.side]);
}

// The strip's settings from the caller's and the model's.
CDCScanSettings scanSettingsOf(const StripRun &s)
{
    const StripParams &p = s.p;
    const CheckModelSettings &cms = s.cms;
    const bool doCrop = cms.DoCrop != 0, doDeskew = cms.DoDeskew != 0;
    CDCScanSettings set;
    set.nIsRearSide = s.side;
    set.DoCrop = cms.DoCrop;
    set.DoDeskew = cms.DoDeskew;
    set.DoKeepShadow = cms.DoKeepShadow;
    set.DoCropReferFront = p.cropReferFront ? 1 : 0;
    set.DoDeskewReferFront = p.deskewReferFront ? 1 : 0;
    set.DoErodeDarkBorder = doCrop && doDeskew ? p.erodeDarkBorder : 0;
    set.dSzEOPGap = p.eopGap;
    set.dExtraCropDarkBorder = cms.dExtraCropDarkBorder;
    set.dExtraCropCompensation = p.compensation;
    set.dExtraCropCompensationDocMax = p.compensationDocMax;
    set.EdgeFillT = p.edgeFillTop;
    set.EdgeFillB = p.edgeFillBottom;
    set.EdgeFillL = p.edgeFillLeft;
    set.EdgeFillR = p.edgeFillRight;
    set.doGetBackgroundRegionEdge = p.backgroundRegionEdge ? 1 : 0;
    set.IsNoOutput = p.noOutput ? 1 : 0;
    set.ExtraCropT = cms.ExtraCropT;
    set.ExtraCropB = cms.ExtraCropB;
    set.ExtraCropL = cms.ExtraCropL;
    set.ExtraCropR = cms.ExtraCropR;
    set.ShadowT = cms.ShadowT;
    set.ShadowB = cms.ShadowB;
    set.ShadowL = cms.ShadowL;
    set.ShadowR = cms.ShadowR;
    // A border without a shadow setting may be moved by the dark-border cut.
    const double shadows[4] = {cms.ShadowT, cms.ShadowL, cms.ShadowR, cms.ShadowB};
    for (int i = 0; i < 4; ++i)
        set.stripFlags[i] = shadows[i] == 0 ? 1 : 0;
    // Cropping within the image is off for ID-card recognition.
    const bool withinImage = p.cropWithinImage && (p.detectDocType & 1) == 0;
    if (p.cropWithinImage && !withinImage)
        LVLOG(kLogStep, "Warning!! Disable DoCropWithinImage mode because of Taiwan ID card recognition.\n");
    set.nDoCropWithinImage = withinImage ? 1 : 0;
    set.DetectDocType = p.detectDocType;
    set.DetectDocLong = p.docLong;
    set.DetectDocShort = p.docShort;
    set.DetectDocBorderL = p.docBorderL;
    set.DetectDocBorderS = p.docBorderS;
    set.IsPageMode = cms.IsPageMode;
    set.DoUseBackgroundLum = s.useLum;
    set.DoUseBackgroundChr = s.useChr;
    set.Width = s.src.width;
    set.WidthStep = int32_t(s.bpl);
    set.nHasIRImage = s.src.hasIR() ? 1 : 0;
    set.IRWidthStep = s.irBpl;
    set.nXResolution = p.xres;
    set.nYResolution = p.yres;
    set.DisableDetectBadPixels = cms.DisableDetectBadPixels;
    // The caller's bad-pixel option both looks for dust columns and has
    // the output read good columns in their place.
    set.DoFillBadPixels = p.detectBadPixels && cms.DisableDetectBadPixels == 0 ? 1 : 0;
    set.AdaptiveMode = p.adaptiveMode ? 1 : 0;
    set.nDoUseIREdgeOnly = p.useIREdgeOnly ? 1 : 0;
    set.DoFillCalibrationLine = 1;
    set.DoSwitchBackground = cms.DoSwitchBackground;
    set.doDetectDocCutCorners = p.detectCutCorners ? 1 : 0;
    return set;
}

/* The strip's settings taken, then its detection data: dust columns (the
 * column map holds 16-bit column numbers, so wider lines are not
 * searched), samples, edge planes and the first box. Returns 1 or the
 * failing code; s.pre keeps the preprocessing's result. */
int preprocessStrip(StripRun &s, StripResult *out)
{
    const SourceView &src = s.src;
    CDCRecordSet &records = s.records;
    const BadPixelSettings bps = badPixelSettings(s.side);
    s.set = scanSettingsOf(s);
    if (const int r = cdcSetScanInfo(s.set, &records.bg, &records.in, &records.info); r != kCdcDone)
        return dropWorkingData(records, r);
    if (s.cms.IsPageMode != 0 && (s.scanTop > 0 || s.scanBottom < src.height)) {
        records.in.nScannedHeight = s.scanBottom - s.scanTop;
        LVLOG(kLogStep, "pCDCIn->nScannedHeight=%d\n", records.in.nScannedHeight);
    }
    records.info.nSideBand = rnd(100.0 * s.cms.DetectSideRange);
    // The strip's last lines stay for the next strip's top extension.
    LVLOG(kLogStep, "cdcSetTopExImageNext\n");
    if (const int r = setTopExImageNext(&records.in, s.rows.data() + s.scanTop, src.width, s.scanBottom - s.scanTop,
                                        int32_t(s.bpl), src.width * src.channels,
                                        src.hasIR() ? src.ir + s.scanTop * src.irBytesPerLine : nullptr, s.irBpl);
        r != kCdcDone)
        return dropWorkingData(records, r);
    if (s.p.detectBadPixels && src.width > 32767)
        LVLOG(kLogError, "Warning!! Lines of %d pixels are too wide for bad-pixel removal.\n", int(src.width));
    int64_t badCount = 0;
    s.pre = cdcPreprocessing(&badCount, &records.bg, &records.in, &records.info,
                             {.ppSrcLines = s.rows.data(),
                              .nChannels = src.channels,
                              .nChannelSeq = src.sequence,
                              .nWidth = src.width,
                              .nScanAreaTop = s.scanTop,
                              .nScanAreaBottom = s.scanBottom,
                              .nLines = src.height,
                              .nBytesPerLine = int32_t(src.bytesPerLine),
                              .pIRImage = src.hasIR() ? src.ir : nullptr,
                              .nIRBytesPerLine = s.irBpl,
                              .nNonuniformBlackBG = s.nonuniformBlack,
                              .nBadPixelsAdaptiveMode = bps.mode,
                              .dDetectSideRange = s.cms.DetectSideRange,
                              .byBadPixelsSetRegionThr = bps.threshold});
    if (s.pre < 0)
        return dropWorkingData(records, s.pre);
    s.rec.columns.clear();
    if (s.cms.DisableDetectBadPixels == 0 && src.width <= 32767) {
        out->badPixels = int32_t(std::min<int64_t>(badCount, INT32_MAX));
        // No position table when the strip was too small to look for bad
        // pixels: then there are no columns to keep.
        if (const int16_t *pos = records.in.poi.positions(); pos != nullptr)
            s.rec.columns.assign(pos, pos + src.width);
    }
    return kCdcDone;
}

/* The crop step on a strip where preprocessing found a document; a strip
 * too small to look for one (result 2) is passed on whole, as one without
 * an edge. Returns 1 or the failing code; s.cropCode keeps the step's. */
int cropStrip(StripRun &s)
{
    CDCInfo &info = s.records.info;
    const CDCBackgroundInfo &bgi = s.records.bg;
    const CDCInputInfo &in = s.records.in;
    const int side = s.side;
    const bool referFront = info.DoCropReferFront != 0 && info.DoDeskewReferFront != 0;
    if (s.pre != kCdcDone && !((s.pre == kCdcTooSmall || s.pre == kCdcNoEdge) && referFront))
        return kCdcDone;
    CropDeskewArgs ca;
    ca.nDoGetBackground = bgi.nDoGetBackground[side];
    ca.nBackgroundVal = bgi.backgroundVal[side];
    ca.nDoDetectCornerTop = s.cms.DoDetectCornerTop;
    ca.nDoDetectCornerBottom = s.cms.DoDetectCornerBottom;
    ca.nIsFirstStrip = in.nIsFirstStrip;
    ca.dSzEOPGap = in.dSzEOPGap;
    ca.nInstance = cdcGetSelectedRecordSet();
    ca.nIsRearSide = side;
    ca.nIsPageMode = in.nIsPageMode;
    ca.nDoHasIRImage = in.nDoHasIRImage[side];
    ca.nDoDetectHorizontal = bgi.nDoDetectHorizontal[side];
    ca.nDoDetectSide = bgi.nDoDetectSide[side];
    ca.nDoDetectSideDiff = bgi.nDoDetectSide[side] != 0 ? bgi.nDoDetectSideDiff[side] : 0;
    ca.pnDoCutSide = s.set.stripFlags;
    ca.nWidth = s.src.width;
    ca.nHeight = s.scanBottom;
    LVLOG(kLogStep, "cdcCropDeskew\n");
    s.cropRan = true;
    s.cropCode = cdcCropDeskew(ca, &info, &s.request);
    if (s.cropCode < 0 && s.cropCode != kCdcBadValue)
        return dropWorkingData(s.records, s.cropCode);
    return kCdcDone;
}

// Where the paper and the backing are looked for beside a side line in the
// strip's last line, inches: the paper within the first of these inside
// the line (which may lie the inset and the shadow allowance inside the
// edge) or the second outside it, the backing beyond the second over the
// third.
constexpr double kInsideSide = 0.15, kOutsideSide = 0.05, kBackingBeside = 0.1;
// Paper pixels in a row, so that no stray pixel of a noisy backing counts.
constexpr int32_t kPaperRun = 3;

/* Whether the strip's found document goes on past the strip's end: in its
 * last line the paper still reaches both of its side lines, with backing
 * beyond them. Where the document ends inside the strip, that line holds
 * backing, or only the corner below the other bottom corner of a turned
 * document (the lines asked of the next strip complete it). A line of dark
 * print across the paper reads like the backing on a dark backing, but the
 * paper's margins beside it do not. The side points are the strip's
 * pixels. */
bool spansSideToSide(const StripRun &s, const CDCInfo &info, double angle, int32_t level, int32_t diff)
{
    const SourceView &src = s.src;
    const int32_t y = s.scanBottom - 1;
    const uint8_t *row = y >= 0 ? src.row(y) : nullptr;
    if (row == nullptr)
        return false;
    const auto paper = [&](int32_t x) { return std::abs(src.lum(row + int64_t(x) * src.channels) - level) > diff; };
    const auto paperIn = [&](int32_t from, int32_t to) {
        int32_t run = 0;
        for (int32_t x = std::max(from, 0); x <= std::min(to, src.width - 1); ++x)
            if ((run = paper(x) ? run + 1 : 0) >= kPaperRun)
                return true;
        return false;
    };
    // Beyond the strip's side there is nothing to see: no evidence against.
    const auto backingIn = [&](int32_t from, int32_t to) {
        from = std::max(from, 0), to = std::min(to, src.width - 1);
        int32_t n = 0;
        for (int32_t x = from; x <= to; ++x)
            n += paper(x) ? 0 : 1;
        return to < from || 2 * n >= to - from + 1;
    };
    // A side line stands square to the top: it leans by the document's turn.
    const double lean = std::tan(0.01745329 * angle);
    const int32_t l = rnd(info.nBorderPos_L_X + (y - info.nBorderPos_L_Y) * lean);
    const int32_t r = rnd(info.nBorderPos_R_X + (y - info.nBorderPos_R_Y) * lean);
    const int32_t inside = rnd(kInsideSide * s.p.xres), outside = rnd(kOutsideSide * s.p.xres);
    const int32_t beside = rnd(kBackingBeside * s.p.xres);
    return r - l > 2 * inside && paperIn(l - outside, l + inside) && paperIn(r - inside, r + outside) &&
           backingIn(l - outside - beside, l - outside - 1) && backingIn(r + outside + 1, r + outside + beside);
}

/* What the strip holds at its ends (not for the carrier sheet's records,
 * which keep their own): a strip without an edge whose rows, below what
 * continues the last document, show the backing alone holds no document
 * (too small). Where a page comes in several strips, a document that runs
 * on past the strip's end is its part in this strip, and the next strip's
 * first rows continue it. A strip or a whole page whose rows hold two
 * documents, backing alone across it between them, is told as such: its
 * one output spans both. */
int documentEnds(StripRun &s, int code)
{
    CDCInfo &info = s.records.info;
    const int side = s.side;
    info.nDocRunsOn[side] = 0;
    if (cdcGetSelectedRecordSet() != 0)
        return code;
    const BackingRows rows(info, s.records.bg, side);
    // A whole page is one output as well: two documents in it are told.
    if (s.cms.IsPageMode != 0) {
        if (code == kCdcNoEdge && rows.known() && rows.allBacking(0, info.SampleHeight))
            return kCdcTooSmall;
        if (code == kCdcDone && rows.holdsTwoDocuments(0, info.SampleResolution)) {
            LVLOG(kLogStep, "Two documents in the page.\n");
            return kCdcSeveralDocuments;
        }
        return code;
    }
    if (!rows.known()) {
        // A strip too small to look at may end inside a document: the next
        // strip's first rows tell (the lines kept from this one's end lie
        // above them).
        info.nDocRunsOn[side] = code == kCdcTooSmall ? 1 : 0;
        return code;
    }
    const int32_t H = info.SampleHeight;
    const CDCBackgroundInfo &bg = s.records.bg;
    // Without a document's sides: whatever reaches the strip's last rows.
    const bool runsOn = code == kCdcDone
                            ? spansSideToSide(s, info, info.dAngleLast[side], bg.backgroundVal[side], rows.difference())
                        : code == kCdcNoEdge || code == kCdcTooSmall ? !rows.backing(H - 1)
                                                                     : false;
    if (!runsOn && code == kCdcNoEdge && rows.allBacking(std::max(info.nSmpTopExLines, info.nContinuedRows), H))
        return kCdcTooSmall;
    if (runsOn) {
        LVLOG(kLogStep, "The document runs on past the strip's end.\n");
        info.nDocRunsOn[side] = 1;
    }
    // One output cannot hold two documents: the caller is told (the next
    // strip still skips what runs on into it).
    if ((code == kCdcDone || runsOn) &&
        rows.holdsTwoDocuments(std::max(info.nSmpTopExLines, info.nContinuedRows), info.SampleResolution)) {
        LVLOG(kLogStep, "Two documents in the strip.\n");
        return kCdcSeveralDocuments;
    }
    return runsOn ? kCdcRunsOn : code;
}

/* The output's size and place from the edges found, kept in the side's
 * record for the read-back. Returns the strip's code. */
int outputGeometry(StripRun &s, StripResult *out)
{
    const StripParams &p = s.p;
    const SourceView &src = s.src;
    const int side = s.side;
    CDCInfo &info = s.records.info;
    const bool doCrop = s.cms.DoCrop != 0, doDeskew = s.cms.DoDeskew != 0;
    GeometryInput gin;
    gin.xres = p.xres;
    gin.yres = p.yres;
    gin.width = src.width;
    gin.height = src.height;
    gin.doCrop = doCrop;
    gin.doDeskew = doDeskew;
    gin.cropWithinImage = s.set.nDoCropWithinImage != 0;
    gin.firstStrip = s.records.in.nIsFirstStrip != 0;
    gin.topRows = std::max(s.records.in.nTopImageNextUsed, 0);
    gin.cropHeightAdjust = info.dCropHeightAdjust;
    gin.rotateAngle = p.orientation;
    gin.haveEdges = (s.cropCode == kCdcDone || s.cropCode == kCdcBadValue) && info.nSideFailed[side] == 0;
    const double angle = gin.haveEdges ? info.dAngleLast[side] : 0;
    if (gin.haveEdges)
        edgeLinesOf(stripPoints(info), angle, &gin);
    gin.angle = angle;
    // The carrier sheet's side goes on from its sample points; its own
    // border step applies the ID-card rule.
    if (gin.haveEdges && cdcGetSelectedRecordSet() == 0)
        idCardLength(info, side, p.xres, p.yres);
    gin.margin = info.dStripValue[side];
    gin.compensation = info.dExtraCropCompensation;
    gin.compensationDocMax = info.dExtraCropCompensationDocMax;
    Geometry g;
    int code = cdcGetOutputImageSize(gin, &g);
    if (code == kCdcNoEdge)
        info.nSideFailed[side] = 1;
    // A document the crop step found too small, or a strip too small to
    // hold one (preprocessing's answer when the crop step did not run), is
    // reported as such; the output is the whole strip.
    if (s.cropCode == kCdcTooSmall || (s.pre == kCdcTooSmall && !s.cropRan))
        code = kCdcTooSmall;
    code = documentEnds(s, code);
    info.nLastImageBottomLeftPos[side] = g.lastBottomLeft;
    info.nLastImageBottomPos[side] = g.lastBottom;
    shareFrontSize(info, &s.records.out, side, &g);
    if (info.DoCropReferFront != 0 || info.DoDeskewReferFront != 0)
        info.nCropState = side;
    if (g.width < 1 || g.height < 1) {
        // The side's next strip starts its page afresh.
        info.nSideFailed[side] = 1;
        out->width = src.width;
        out->height = src.height;
        LVLOG(kLogError, "Error!! No output image.\n");
        return code == kCdcDone ? kCdcNoOutput : code;
    }
    SideRecord &rec = s.rec;
    rec.geometry = g;
    rec.code = code;
    rec.stripWidth = src.width;
    rec.stripHeight = src.height;
    rec.erodeDarkBorder = doCrop && doDeskew ? p.erodeDarkBorder : 0;
    rec.xres = p.xres;
    rec.yres = p.yres;
    std::memcpy(rec.fill, p.fill, sizeof rec.fill);
    rec.readPending = true;
    out->angle = g.outAngle;
    out->requestLines = s.cms.IsPageMode != 0 || (code != kCdcDone && code != kCdcSeveralDocuments) ? 0 : s.request;
    out->width = g.width;
    out->height = g.height;
    return code;
}

/* The strip's steps once its arguments are checked: model series, scan
 * area, background, model corrections, preprocessing, crop, geometry. */
int runStripSteps(StripRun &s, StripResult *out)
{
    const StripParams &p = s.p;
    const SourceView &src = s.src;
    s.rows.resize(static_cast<size_t>(src.height));
    for (int32_t y = 0; y < src.height; ++y)
        s.rows[size_t(y)] = src.row(y);
    LVLOG(kLogStep, "cdcCheckSeries\n");
    cdcCheckSeries(p.vendorID, p.productID, &s.series);
    s.internal = p.internalSettings ? 1 : 0;
    s.useLum = p.useBackgroundLum ? 1 : 0;
    s.useChr = p.useBackgroundChr ? 1 : 0;
    s.lumRef = p.disableUseBackground ? nullptr : &s.useLum;
    s.chrRef = p.disableUseBackground ? nullptr : &s.useChr;
    s.scanTop = 0;
    s.scanBottom = src.height;
    // A black backing that is not uniform (the caller's default
    // background) gets edges from a sample like an infrared one.
    cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, &s.nonuniformBlack);
    s.detectScanArea = p.pageMode && !p.dummyImage;
    if (s.detectScanArea)
        scanArea(s.rows, src, p.yres, &s.scanTop, &s.scanBottom);
    if (const int r = measureSideBackground(s); r != kCdcDone)
        return r;
    checkModel(s);
    if (const int r = preprocessStrip(s, out); r != kCdcDone)
        return r;
    if (const int r = cropStrip(s); r != kCdcDone)
        return r;
    return outputGeometry(s, out);
}

} // namespace

int LVCropDeskewCont(const SourceView &src, const StripParams &p, StripResult *out)
{
    const int side = p.side != 0 ? 1 : 0;
    std::lock_guard<std::mutex> hold(sideRecordsLock());
    StripRun s(src, p, side);
    CDCRecordSet &records = s.records;
    // The last strip's working data goes first, whatever this call brings:
    // nothing of it may steer this strip. What lives across strips (saved
    // rows, angle, bottom positions, failure marks, background, the front's
    // size) stays.
    clearStripInfo(&records.info);
    cdcDeleteInputInfo(&records.in);
    cdcDeleteDocInfo(&records.doc);
    cdcDeleteOutputInfo(&records.out);
    if (s.rec.readPending)
        LVLOG(kLogError, "Warning!! The last strip of side %d was not read back; dropped.\n", side);
    s.rec.readPending = false;
    if (src.width < 1 || src.height < 1 || (src.strip == nullptr && src.stripRows == nullptr) || out == nullptr)
        return kCdcBadValue;
    if (p.xres < 50 || p.yres < 50)
        return kCdcNotSupported;
    *out = StripResult{};
    // Rows given by address may leave the row length out: then a row is
    // its pixels.
    s.bpl = src.bytesPerLine > 0 ? src.bytesPerLine : int64_t(src.width) * src.channels;
    if (s.bpl > INT32_MAX || (src.hasIR() && src.irBytesPerLine > INT32_MAX))
        return kCdcBadValue;
    if ((src.ir != nullptr) != (src.irBytesPerLine >= 1)) {
        LVLOG(kLogError, "Error!! Wrong parameters - Bad pIRImage.\n");
        return kCdcBadValue;
    }
    s.irBpl = src.hasIR() ? int32_t(src.irBytesPerLine) : 0;
    try {
        return runStripSteps(s, out);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated.\n");
        resetSide(side);
        return kCdcLowMemory;
    }
}

int lastStripSide()
{
    std::lock_guard<std::mutex> hold(sideRecordsLock());
    return selectedRecords().in.nIsRearSide != 0 ? 1 : 0;
}

} // namespace lv::cdc

namespace {

// The carrier sheet's own sharing of the front's size with the rear of a
// page, apart from the strips': the rear takes the front's size while the
// sheet's terminate state says the front was the last side finished.
void shareCSFrontSize(const CDCInfo &info, CDCOutputInfo *out, int side, lv::cdc::Geometry *g)
{
    if (info.DoCropReferFront == 0)
        return;
    const bool rot180 = g->quadrant % 180 == 0;
    if (side == 0) {
        out->nCSShareFrontWidth = g->width;
        out->nCSShareFrontHeight = g->height;
        out->nCSShareFrontRot180 = rot180 ? 1 : 0;
        return;
    }
    if (info.nCSTerminateState != 0 || out->nCSShareFrontWidth < 1 || out->nCSShareFrontHeight < 1)
        return;
    int32_t w = out->nCSShareFrontWidth, h = out->nCSShareFrontHeight;
    if (rot180 != (out->nCSShareFrontRot180 != 0))
        std::swap(w, h);
    const int32_t dw = w - g->width, dh = h - g->height;
    g->endX += rot180 ? dw : dh;
    g->endY += rot180 ? dh : dw;
    g->width = w;
    g->height = h;
}

} // namespace

int32_t cdcGetCSOutputImageSize(int32_t nIsMergeMode, int32_t nWidth, int32_t nHeight, int32_t nDoCropWithinImage,
                                int32_t nRotation, int32_t *pnWidth, int32_t *pnHeight)
{
    using namespace lv::cdc;
    LVLOG(kLogStep, "In\n");
    std::lock_guard<std::mutex> hold(sideRecordsLock());
    CDCRecordSet &rs = selectedRecords();
    CDCInfo &info = rs.info;
    const int side = rs.in.nIsRearSide != 0 ? 1 : 0;
    GeometryInput gin;
    gin.xres = rs.in.nXResolution;
    gin.yres = rs.in.nYResolution;
    gin.width = nWidth;
    gin.height = nHeight;
    gin.doCrop = info.DoCrop != 0;
    gin.doDeskew = info.DoDeskew != 0;
    // The caller's crop-within-image value holds for this size alone.
    gin.cropWithinImage = nDoCropWithinImage != 0;
    gin.firstStrip = rs.in.nIsFirstStrip != 0;
    gin.topRows = std::max(rs.in.nTopImageNextUsed, 0);
    gin.cropHeightAdjust = info.dCropHeightAdjust;
    gin.rotateAngle = nIsMergeMode != 0 ? 0 : nRotation;
    gin.haveEdges = info.nSideFailed[side] == 0;
    gin.angle = gin.haveEdges ? info.dAngleLast[side] : 0;
    if (gin.haveEdges)
        edgeLinesOf(borderPointsOf(info), gin.angle, &gin); // the sheet's border step left source pixels
    gin.margin = info.dStripValue[side];
    gin.compensation = info.dExtraCropCompensation;
    gin.compensationDocMax = info.dExtraCropCompensationDocMax;
    Geometry g;
    const int code = cdcGetOutputImageSize(gin, &g);
    shareCSFrontSize(info, &rs.out, side, &g);
    rs.out.OutWidth = g.width;
    rs.out.OutHeight = g.height;
    rs.out.CropPosX_Beg = g.begX;
    rs.out.CropPosX_End = g.endX;
    rs.out.CropPosY_Beg = g.begY;
    rs.out.CropPosY_End = g.endY;
    // The read-back renders this window.
    SideRecord &rec = sideRecord(side);
    rec.geometry = g;
    rec.code = code;
    if (pnWidth != nullptr)
        *pnWidth = g.width;
    if (pnHeight != nullptr)
        *pnHeight = g.height;
    LVLOG(kLogStep, "MSGOut: %d\n", code);
    return code;
}

void cdcResetCDC()
{
    {
        std::lock_guard<std::mutex> hold(lv::cdc::sideRecordsLock());
        lv::cdc::sideRecord(0) = lv::cdc::SideRecord{};
        lv::cdc::sideRecord(1) = lv::cdc::SideRecord{};
        LVResetCDC();
    }
    cdcResetBgRefValue();
    cdcResetBgRefPair();
    cdcSetBadPixelsSettings(0, 0, 0);
    cdcSetBadPixelsSettings(1, 0, 0);
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    cdcAdjustBgSettings(0, 0, 0, 0, 0, 0);
    cdcAdjustBgSettings(1, 0, 0, 0, 0, 0);
}
