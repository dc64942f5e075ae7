// The records one side of a page carries from strip to strip.
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cropdeskew/engine/engine_state.h"
#include "families/cropdeskew.h"
#include "frame/logger.h"
#include "frame/process_state.h"

namespace lv::cdc {

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogInOut = 4;
constexpr uint32_t kLogDetail = 5;

// Assigning a fresh record frees both buffers and zeroes the counts. It is also needed after a
// std::move from a KeptLines, because the move empties the vectors but leaves lines and
// bytesPerLine at their old values.
void releaseLines(KeptLines &k) { k = KeptLines{}; }

// Builds one block of the extension rows followed by the kept top rows.
bool joinLines(const KeptLines &ex, const KeptLines &top, int32_t widthStep, int32_t irWidthStep, bool withIR,
               KeptLines *out)
{
    // The block is built in a local record and moved to *out at the end, so an allocation failure
    // leaves *out and both inputs untouched.
    KeptLines j;
    // With 3 extension rows, 5 top rows and a widthStep of 100, the block is 800 bytes and the top
    // rows start at byte 300.
    const int32_t rows = ex.lines + top.lines;
    try {
        j.image.resize(size_t(rows) * size_t(widthStep));
        // Infrared rows are joined when the strip has them and their line length is known;
        // otherwise j.ir stays empty, which later also sets irBytesPerLine to 0.
        if (withIR && irWidthStep > 0)
            j.ir.resize(size_t(rows) * size_t(irWidthStep));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size_t(rows) * size_t(widthStep)));
        return false;
    }
    auto copyRows = [](std::vector<uint8_t> &dst, const std::vector<uint8_t> &src, int32_t firstRow, int32_t count,
                       int32_t stride) {
        // The copy is limited to what the source holds. A source without infrared rows, or with
        // fewer than count, leaves its remaining rows at the zeros resize() put there: 250 bytes
        // for 3 rows of 100 copy 250 and leave 50 zero.
        const size_t n = std::min(src.size(), size_t(count) * size_t(stride));
        if (n > 0)
            std::memcpy(dst.data() + size_t(firstRow) * size_t(stride), src.data(), n);
    };
    copyRows(j.image, ex.image, 0, ex.lines, widthStep);
    copyRows(j.image, top.image, ex.lines, top.lines, widthStep);
    if (!j.ir.empty()) {
        copyRows(j.ir, ex.ir, 0, ex.lines, irWidthStep);
        copyRows(j.ir, top.ir, ex.lines, top.lines, irWidthStep);
    }
    j.lines = rows;
    j.bytesPerLine = widthStep;
    j.irBytesPerLine = j.ir.empty() ? 0 : irWidthStep;
    *out = std::move(j);
    return true;
}

// The carried-over rows of the strip's side become its top extension: the
// extension the previous strip kept, then the top rows kept after the last
// output. Rows kept from an image laid out otherwise (another width, depth
// or line length) are not this strip's neighbours and are dropped: joined
// at this strip's line length they would be cut into rows of another
// picture.
int32_t carryOver(const CDCScanSettings &s, CDCInputInfo *in, int side)
{
    // The last strip's extension is dropped first, then topExNext moves into its place. After this
    // step topExNext is empty and ready for what the current strip will keep.
    KeptLines &ex = in->topEx[side];
    releaseLines(ex);
    ex = std::move(in->topExNext[side]);
    releaseLines(in->topExNext[side]);
    // An empty extension has bytesPerLine 0 and is released here too, which does no harm.
    if (ex.bytesPerLine != s.WidthStep)
        releaseLines(ex);
    KeptLines &top = in->topImageNext[side];
    // Without usable top rows the extension alone, possibly empty, serves the strip. This counts
    // as success.
    if (top.empty() || top.bytesPerLine != s.WidthStep) {
        releaseLines(top);
        return 1;
    }
    // Records how many rows of the extension came from the kept top rows. It stays at the 0 set by
    // cdcDeleteInputInfo when none were used.
    in->nTopImageNextUsed = top.lines;
    // With no older extension the top rows are moved over whole, which saves the allocation and
    // the copy of a join.
    if (ex.empty()) {
        ex = std::move(top);
        releaseLines(top);
        return 1;
    }
    KeptLines joined;
    if (!joinLines(ex, top, s.WidthStep, s.IRWidthStep, s.nHasIRImage != 0, &joined))
        return lv::cdc::kCdcLowMemory;
    // The top rows are released only once the joined block is in place, because joinLines copies
    // from them.
    ex = std::move(joined);
    releaseLines(top);
    return 1;
}

} // namespace

// For 4 columns and a margin of 2, usable becomes 0 0 FF FF FF FF 0 0 and pos becomes 0 0 0 1 2 3
// 3 3. Positions are stored in 16 bits with a sign, so columns must be from 1 to 32768.
void ColumnMap::init(int32_t columns, int32_t marginColumns)
{
    const size_t n = size_t(columns) + 2 * size_t(marginColumns);
    // The zeros from assign() already give the margins their bad mark and the left margin its
    // position 0, so the steps below write just the columns and the right margin.
    usable.assign(n, 0);
    pos.assign(n, 0);
    margin = marginColumns;
    width = columns;
    std::fill(usable.begin() + margin, usable.begin() + margin + columns, uint8_t(0xFF));
    for (int32_t x = 0; x < columns; ++x)
        pos[size_t(margin + x)] = int16_t(x);
    std::fill(pos.begin() + margin + columns, pos.end(), int16_t(columns - 1));
}

} // namespace lv::cdc

using lv::cdc::release;

namespace {
// Declared ahead because cdcSetScanInfo and cdcResetInfo call it before its definition.
void clearCDCInfo(CDCInfo *pInfo, bool keepBlocks);
} // namespace

// Starts a strip: clears what the last strip left, copies the settings into the three records,
// adjusts some of them to the side's measured background, settles whether this is the side's first
// strip, and finally turns the kept rows into the top extension. It relies on cdcSetBackgroundInfo
// or cdcResetInfo having prepared the side.
int32_t cdcSetScanInfo(const CDCScanSettings &s, CDCBackgroundInfo *pBg, CDCInputInfo *pIn, CDCInfo *pInfo)
{
    LVLOG(lv::cdc::kLogInOut, "In\n");
    // This failure returns directly rather than through fail(), which writes to pInfo.
    if (pBg == nullptr || pIn == nullptr || pInfo == nullptr) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    const int side = s.nIsRearSide != 0 ? 1 : 0;
    LVLOG(lv::cdc::kLogDetail, "In: nIsRearSide=%d, DoCrop=%d, DoDeskew=%d, IsPageMode=%d\n", side, s.DoCrop,
          s.DoDeskew, s.IsPageMode);
    // This must run before nIsRearSide is overwritten below: it releases the extension of the side
    // the previous strip belonged to. The extension of the current side is released in carryOver.
    cdcDeleteInputInfo(pIn);
    clearCDCInfo(pInfo, true);
    // Marks the side as failed before returning the code. The mark survives clearCDCInfo, so it
    // stands until a later strip passes its checks or the side is reset.
    auto fail = [&](int32_t code) {
        pInfo->nSideFailed[side] = 1;
        LVLOG(lv::cdc::kLogInOut, "MSGOut: %d\n", code);
        return code;
    };

    pBg->nDoUseBackgroundLum = s.DoUseBackgroundLum;
    pBg->nDoUseBackgroundChr = s.DoUseBackgroundChr;
    // The test reads the caller's setting, not pBg->nDoUseBackgroundLum, so the margin check below
    // does not affect this flag.
    pBg->doGetBackgroundRegionEdge =
        pBg->nDoGetBackground[side] != 0 && s.DoUseBackgroundLum != 0 ? s.doGetBackgroundRegionEdge : 0;
    // The per-column values are normally set by cdcSetBackgroundInfo. After a reset they are
    // empty, and zeros stand in for them.
    if (pBg->bgPixelComp[side].empty() && s.Width > 0) {
        try {
            pBg->bgPixelComp[side].assign(size_t(s.Width), 0);
        } catch (const std::bad_alloc &) {
            LVLOG(lv::cdc::kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(s.Width) * 4u);
            return fail(lv::cdc::kCdcLowMemory);
        }
    }
    // Margins that differ from the backing make the backing level useless
    // for detection on this strip.
    if (pBg->nIsLinePair[side] == 0 && pBg->nDoGetBackground[side] != 0) {
        // The tolerance is the side's luminance difference plus 11. With a difference of 20 and a
        // backing of 30, t is 31: a margin at 61 is accepted, one at 62 turns the backing level
        // off. One deviating margin is enough.
        const int32_t t = pBg->backgroundLumDiff[side] + 11, v = pBg->backgroundVal[side];
        if (std::abs(v - pBg->backgroundValL[side]) > t || std::abs(v - pBg->backgroundValR[side]) > t)
            pBg->nDoUseBackgroundLum = 0;
    }
    pIn->nIsPageMode = s.IsPageMode;
    pIn->nIsRearSide = side;
    // Page mode uses no gap. Otherwise the gap is at least 0.08 inch: 0.04 becomes 0.08, while 0.2
    // stays.
    pIn->dSzEOPGap = s.IsPageMode != 0 ? 0.0 : std::max(0.08, s.dSzEOPGap);

    pInfo->nStripReserved = 0;
    pInfo->AdaptiveMode = s.AdaptiveMode != 0 ? 1 : 0;
    pInfo->nDoUseIREdgeOnly = s.nDoUseIREdgeOnly != 0 ? 1 : 0;
    pInfo->DoCrop = s.DoCrop;
    pInfo->DoDeskew = s.DoDeskew;
    // Cropping within the image is taken over only while deskew is off.
    pInfo->nDoCropWithinImage = s.DoDeskew != 0 ? 0 : s.nDoCropWithinImage;
    // With infrared the request alone decides. Without it the backing must be measured, still
    // usable and dark: level 64 keeps the request, 65 gives 0. The margin check above has to come
    // first, since it may have cleared nDoUseBackgroundLum.
    if (s.nHasIRImage != 0)
        pInfo->DoSwitchBackgroundFinal = s.DoSwitchBackground != 0 ? 1 : 0;
    else
        pInfo->DoSwitchBackgroundFinal =
            pBg->nDoUseBackgroundLum != 0 && pBg->nDoGetBackground[side] != 0 && pBg->backgroundVal[side] <= 64
                ? s.DoSwitchBackground
                : 0;
    pInfo->ExtraCropT = s.ExtraCropT;
    pInfo->ExtraCropL = s.ExtraCropL;
    pInfo->ExtraCropR = s.ExtraCropR;
    pInfo->ExtraCropB = s.ExtraCropB;
    pInfo->DoSwitchBackground = s.DoSwitchBackground;
    pInfo->DoKeepShadow = s.DoKeepShadow;
    pInfo->IsNoOutput = s.IsNoOutput;
    pInfo->DoCropReferFront = s.DoCropReferFront;
    pInfo->DoDeskewReferFront = s.DoDeskewReferFront;
    pInfo->DisableDetectBadPixels = s.DisableDetectBadPixels;
    // Exactly 1 switches filling off together with detection; any other value of
    // DisableDetectBadPixels leaves the caller's fill setting in force.
    pInfo->DoFillBadPixels = s.DisableDetectBadPixels == 1 ? 0 : s.DoFillBadPixels;
    pInfo->DoFillCalibrationLine = s.DoFillCalibrationLine;
    pInfo->DoErodeDarkBorder = s.DoErodeDarkBorder;
    std::copy(s.stripFlags, s.stripFlags + 4, pInfo->nStripFlags);
    // For a measured backing above 90 each border is cropped further: 0.1 with a dark border of
    // 0.05 becomes 0.15. This has to follow the plain assignments of the four values above, which
    // would overwrite the sum.
    if (pBg->nDoGetBackground[side] != 0 && pBg->backgroundVal[side] > 90) {
        LVLOG(lv::cdc::kLogDetail, "In: Add dExtraCropDarkBorder=%f on borders according to backgroundVal=%d.\n",
              s.dExtraCropDarkBorder, pBg->backgroundVal[side]);
        pInfo->ExtraCropT += s.dExtraCropDarkBorder;
        pInfo->ExtraCropL += s.dExtraCropDarkBorder;
        pInfo->ExtraCropR += s.dExtraCropDarkBorder;
        pInfo->ExtraCropB += s.dExtraCropDarkBorder;
    }
    pInfo->dExtraCropCompensationDocMax = s.dExtraCropCompensationDocMax;
    // Both limits are exclusive, so exactly 0.5 takes the warning branch and still ends as 0.5;
    // -0.7 is limited to -0.5.
    if (s.dExtraCropCompensation > -0.5 && s.dExtraCropCompensation < 0.5) {
        pInfo->dExtraCropCompensation = s.dExtraCropCompensation;
    } else {
        LVLOG(lv::cdc::kLogError,
              "Warning!! - ABS(pInfo->dExtraCropCompensation) > CDCExtraCroppingSize, set maximum default value. "
              "abs()=%f\n",
              0.5);
        // NaN compares false both ways and is limited like a positive value.
        pInfo->dExtraCropCompensation = s.dExtraCropCompensation < 0 ? -0.5 : 0.5;
    }
    pInfo->ShadowT = s.ShadowT;
    pInfo->ShadowL = s.ShadowL;
    pInfo->ShadowR = s.ShadowR;
    pInfo->ShadowB = s.ShadowB;
    pInfo->EdgeFillT = s.EdgeFillT;
    pInfo->EdgeFillL = s.EdgeFillL;
    pInfo->EdgeFillR = s.EdgeFillR;
    pInfo->EdgeFillB = s.EdgeFillB;
    pInfo->DetectDocType = s.DetectDocType;
    pInfo->DetectDocLong = s.DetectDocLong;
    pInfo->DetectDocShort = s.DetectDocShort;
    pInfo->DetectDocBorderL = s.DetectDocBorderL;
    pInfo->DetectDocBorderS = s.DetectDocBorderS;
    pInfo->doDetectDocCutCorners = s.doDetectDocCutCorners;
    pIn->nTopImageNextUsed = 0;
    pIn->nXResolution = s.nXResolution;
    pIn->nYResolution = s.nYResolution;

    // The pending mark is used up here, so one strip per side and page counts as the first. It is
    // raised again by cdcSetBackgroundInfo and cdcResetInfo.
    pIn->nIsFirstStrip = pIn->nFirstStripPending[side];
    pIn->nFirstStripPending[side] = 0;
    // The first strip fixes whether the side has infrared for the rest of the page. A later strip
    // that differs is refused with -2.
    if (pIn->nIsFirstStrip != 0) {
        pIn->nDoHasIRImage[side] = s.nHasIRImage != 0 ? 1 : 0;
    } else if ((s.nHasIRImage != 0 ? 1 : 0) != pIn->nDoHasIRImage[side]) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters.\n");
        return fail(lv::cdc::kCdcBadValue);
    }
    // The old failure mark is cleared only after the checks have passed; a failed carryOver below
    // sets it again.
    pInfo->nSideFailed[side] = 0;
    pInfo->dStripValue[side] = 0;
    if (lv::cdc::carryOver(s, pIn, side) != 1)
        return fail(lv::cdc::kCdcLowMemory);
    LVLOG(lv::cdc::kLogInOut, "MSGOut: %d\n", 1);
    return 1;
}

// The padding colour is held once for both sides, so the last call applies to front and rear
// alike. A null record is ignored.
void cdcSetPaddingInfo(CDCBackgroundInfo *pBg, int32_t DoPadColor, uint8_t PaddedColorR, uint8_t PaddedColorG,
                       uint8_t PaddedColorB)
{
    LVLOG(lv::cdc::kLogInOut, "In\n");
    if (pBg != nullptr) {
        pBg->nDoPadColor = DoPadColor;
        pBg->byPaddedColorR = PaddedColorR;
        pBg->byPaddedColorG = PaddedColorG;
        pBg->byPaddedColorB = PaddedColorB;
    }
    LVLOG(lv::cdc::kLogInOut, "Out\n");
}

int32_t cdcSetBackgroundInfo(const CDCBackgroundSettings &s, CDCBackgroundInfo *pBg, CDCInputInfo *pIn)
{
    LVLOG(lv::cdc::kLogInOut, "In\n");
    if (pBg == nullptr || pIn == nullptr) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    const int side = s.nIsRearSide != 0 ? 1 : 0;
    // Margins within a of the backing count as backing too.
    const int32_t a = std::max(28, int32_t(s.BackgroundLumDiff * 0.6 + 0.5));
    const int32_t sideDiff = s.DoDetectSide != 0 && std::abs(s.BackgroundVal - s.BackgroundValL) <= a &&
                                     std::abs(s.BackgroundVal - s.BackgroundValR) <= a
                                 ? 1
                                 : 0;
    int32_t linePair = s.IsLinePair;
    // A line pair without a usable line is not an error: the call goes on as if none had been
    // asked for.
    if (linePair != 0 && (s.LineSize < 1 || s.pBgLine == nullptr)) {
        LVLOG(lv::cdc::kLogError, "Warning!! - Use the wrong line pairs background info, pBgLine=%p, nLineSize=%d\n",
              static_cast<const void *>(s.pBgLine), s.LineSize);
        linePair = 0;
    }
    // Makes the next cdcSetScanInfo of this side treat its strip as the first, and so accept a new
    // infrared setting.
    pIn->nFirstStripPending[side] = 1;
    pBg->nDoDetectSide[side] = s.DoDetectSide;
    pBg->nDoDetectHorizontal[side] = s.DoDetectHorizontal;
    pBg->nDoGetBackground[side] = s.nDoGetBackground;
    release(pBg->bgPixelComp[side]);
    if (s.nWidth > 0) {
        try {
            // The zeros remain when the caller passes no line. If this allocation fails the call
            // ends at once, and the levels further down keep their previous values.
            pBg->bgPixelComp[side].assign(size_t(s.nWidth), 0);
        } catch (const std::bad_alloc &) {
            LVLOG(lv::cdc::kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(s.nWidth) * 4u);
            return lv::cdc::kCdcLowMemory;
        }
        if (s.pBgCompLine != nullptr)
            std::copy(s.pBgCompLine, s.pBgCompLine + s.nWidth, pBg->bgPixelComp[side].begin());
    }
    release(pBg->bgLine[side]);
    pBg->nBgLineSize[side] = 0;
    int32_t result = 1;
    if (linePair != 0) {
        try {
            // The line is stored twice in one block, so 7 8 9 becomes 7 8 9 7 8 9. bgLine1()
            // points at index 0 and bgLine2() at index nBgLineSize, here 3; the size must
            // therefore always be set together with the block.
            std::vector<int32_t> block(size_t(s.LineSize) * 2);
            std::copy(s.pBgLine, s.pBgLine + s.LineSize, block.begin());
            std::copy(s.pBgLine, s.pBgLine + s.LineSize, block.begin() + s.LineSize);
            pBg->bgLine[side] = std::move(block);
            pBg->nBgLineSize[side] = s.LineSize;
        } catch (const std::bad_alloc &) {
            LVLOG(lv::cdc::kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(s.LineSize) * 8u);
            // Unlike the failure above, this one does not stop the call: the side is set up
            // without a line pair and -9 is returned at the end.
            linePair = 0;
            result = -9;
        }
    }
    pBg->nIsLinePair[side] = linePair;
    pBg->backgroundVal[side] = s.BackgroundVal;
    pBg->backgroundLumDiff[side] = s.BackgroundLumDiff;
    pBg->backgroundLumVDiff[side] = s.BackgroundLumVDiff;
    pBg->backgroundWBCbStep[side] = s.backgroundWBCbStep;
    pBg->backgroundWBCrStep[side] = s.backgroundWBCrStep;
    pBg->backgroundChrDiff[side] = s.BackgroundChrDiff;
    pBg->backgroundValL[side] = s.BackgroundValL;
    pBg->backgroundValR[side] = s.BackgroundValR;
    pBg->nDoDetectSideDiff[side] = sideDiff;
    cdcSetPaddingInfo(pBg, s.DoPadColor, s.PaddedColorR, s.PaddedColorG, s.PaddedColorB);
    // The detected colour is shared by both sides, so starting either side's page discards it.
    pBg->nHasDetectedBgColor = 0;
    pBg->byDetectedBgColorR = pBg->byDetectedBgColorG = pBg->byDetectedBgColorB = 0;
    LVLOG(lv::cdc::kLogInOut, "Out=%d\n", result);
    return result;
}

// Each record may be null and is then skipped. The records are first emptied by the shared
// clearing functions; the values those functions carry over on purpose are then reset for the one
// side given.
void cdcResetInfo(int32_t nIsRearSide, CDCBackgroundInfo *pBg, CDCInputInfo *pIn, CDCInfo *pInfo, CDCDocInfo *pDocInfo,
                  CDCOutputInfo *pOut)
{
    const int side = nIsRearSide != 0 ? 1 : 0;
    if (pIn != nullptr)
        cdcDeleteInputInfo(pIn);
    // A new page keeps the planes' blocks (empty) for its first strip;
    // cdcDeleteCDCInfo gives them back.
    if (pInfo != nullptr)
        clearCDCInfo(pInfo, true);
    if (pDocInfo != nullptr)
        cdcDeleteDocInfo(pDocInfo);
    if (pOut != nullptr)
        cdcDeleteOutputInfo(pOut);
    if (pBg != nullptr) {
        // These fields exist once for both sides, while the ones below are reset for the given
        // side only.
        pBg->nHasDetectedBgColor = 0;
        pBg->byDetectedBgColorR = pBg->byDetectedBgColorG = pBg->byDetectedBgColorB = 0;
        pBg->nDoGetBackground[side] = pBg->nDoDetectSide[side] = pBg->nIsLinePair[side] = 0;
        pBg->backgroundVal[side] = pBg->backgroundWBCbStep[side] = pBg->backgroundWBCrStep[side] = 0;
        pBg->nDoDetectSideDiff[side] = pBg->backgroundValL[side] = pBg->backgroundValR[side] = 0;
        // Detection of horizontal edges defaults to on and the chroma difference to 128, the same
        // values the record's own initialisers give.
        pBg->nDoDetectHorizontal[side] = 1;
        pBg->backgroundChrDiff[side] = 128;
        const int32_t lumDiff = cdcDefaultBackgroundLumDiff(0, 8, 0, 0);
        pBg->backgroundLumDiff[side] = pBg->backgroundLumVDiff[side] = lumDiff;
        release(pBg->bgPixelComp[side]);
        release(pBg->bgLine[side]);
        pBg->nBgLineSize[side] = 0;
    }
    if (pIn != nullptr) {
        pIn->nIsFirstStrip = 1;
        pIn->nXResolution = pIn->nYResolution = 0;
        // A side that is reset but gets no cdcSetBackgroundInfo still has its next strip treated
        // as the first.
        pIn->nFirstStripPending[side] = 1;
        pIn->nDoHasIRImage[side] = 0;
        // cdcDeleteInputInfo keeps these rows for the next strip. They are dropped here so that a
        // new page does not begin with rows of the old one.
        lv::cdc::releaseLines(pIn->topExNext[side]);
        lv::cdc::releaseLines(pIn->topImageNext[side]);
    }
    if (pInfo != nullptr) {
        // clearCDCInfo has just carried these values across, so they have to be zeroed one by one.
        pInfo->nSideFailed[side] = 0;
        pInfo->nDocRunsOn[side] = 0;
        pInfo->dAngleLast[side] = 0;
        pInfo->nLastImageBottomLeftPos[side] = pInfo->nLastImageBottomPos[side] = 0;
        pInfo->dStripValue[side] = 0;
        // The crop state exists once per record and goes with the front side; resetting the rear
        // leaves it alone.
        if (side == 0) {
            pInfo->nCropState = 1;
            pInfo->nCSTerminateState = 1;
            pInfo->nCropState2 = 0;
        }
    }
    LVLOG(lv::cdc::kLogInOut, "cdcResetInfo: Out\n");
}

namespace {

// Empties the record as cdcDeleteCDCInfo does; with keepBlocks the sample
// images and edge planes keep their memory, empty, so that the next strip's
// preprocessing fills pages already mapped instead of faulting in new ones.
void clearCDCInfo(CDCInfo *pInfo, bool keepBlocks)
{
    if (pInfo == nullptr)
        return;
    // What lives across strips survives; the strip's settings and working
    // data do not.
    CDCInfo fresh;
    // A field survives from strip to strip only if it is copied here. One added to CDCInfo without
    // a copy returns to its initial value at each strip.
    std::copy(pInfo->dAngleLast, pInfo->dAngleLast + 2, fresh.dAngleLast);
    std::copy(pInfo->nLastImageBottomLeftPos, pInfo->nLastImageBottomLeftPos + 2, fresh.nLastImageBottomLeftPos);
    std::copy(pInfo->nLastImageBottomPos, pInfo->nLastImageBottomPos + 2, fresh.nLastImageBottomPos);
    std::copy(pInfo->dStripValue, pInfo->dStripValue + 2, fresh.dStripValue);
    std::copy(pInfo->nSideFailed, pInfo->nSideFailed + 2, fresh.nSideFailed);
    std::copy(pInfo->nDocRunsOn, pInfo->nDocRunsOn + 2, fresh.nDocRunsOn);
    std::copy(pInfo->nFrontBorderPos, pInfo->nFrontBorderPos + 8, fresh.nFrontBorderPos);
    fresh.nSmpPadLeft = pInfo->nSmpPadLeft;
    fresh.nSmpPadRight = pInfo->nSmpPadRight;
    fresh.nFrontRequestHeightLast = pInfo->nFrontRequestHeightLast;
    fresh.nCropState = pInfo->nCropState;
    fresh.nCSTerminateState = pInfo->nCSTerminateState;
    fresh.nCropState2 = pInfo->nCropState2;
    fresh.dFrontCropHeightAdjust = pInfo->dFrontCropHeightAdjust;
    // swap() hands the old memory to the fresh record and clear() sets its size to 0 without
    // freeing it. This must happen before the assignment below, which would free the old buffers.
    // Since the planes are then empty, edgeOrigin() and roiOrigin() return null until they are
    // refilled.
    if (keepBlocks)
        for (auto plane : {&CDCInfo::pSmpImageOrg, &CDCInfo::pSmpImageLum, &CDCInfo::pEdge, &CDCInfo::pROI}) {
            (fresh.*plane).swap(pInfo->*plane);
            (fresh.*plane).clear();
        }
    *pInfo = std::move(fresh);
    LVLOG(lv::cdc::kLogInOut, "cdcDeleteCDCInfo: Out\n");
}

} // namespace

void cdcDeleteCDCInfo(CDCInfo *pInfo) { clearCDCInfo(pInfo, false); }
void lv::cdc::clearStripInfo(CDCInfo *pInfo) { clearCDCInfo(pInfo, true); }

// Leaves topExNext, topImageNext and the first-strip and infrared marks alone, because the next
// strip still needs them. The extension released is that of the side stored in the record.
void cdcDeleteInputInfo(CDCInputInfo *pIn)
{
    if (pIn == nullptr)
        return;
    pIn->calMarks = lv::cdc::CalibrationMarks{};
    pIn->poi = lv::cdc::ColumnMap{};
    pIn->nTopImageNextUsed = 0;
    pIn->nScannedHeight = 0;
    lv::cdc::releaseLines(pIn->topEx[pIn->nIsRearSide != 0 ? 1 : 0]);
    LVLOG(lv::cdc::kLogInOut, "cdcDeleteInputInfo: Out\n");
}

// The shared-front and front-size fields are kept; LVResetCDC clears the front sizes itself.
void cdcDeleteOutputInfo(CDCOutputInfo *pOut)
{
    if (pOut == nullptr)
        return;
    pOut->nOutRotation = pOut->OutWidth = pOut->OutHeight = 0;
    pOut->dOutAngle[0] = pOut->dOutAngle[1] = 0;
    pOut->CropPosY_Beg = pOut->CropPosY_End = pOut->CropPosX_Beg = pOut->CropPosX_End = 0;
    release(pOut->pbyOutMaskROI);
    pOut->nOutMaskROIWidth = 0;
    LVLOG(lv::cdc::kLogInOut, "cdcDeleteOutputInfo: Out\n");
}

void cdcDeleteDocInfo(CDCDocInfo *pDocInfo)
{
    if (pDocInfo == nullptr)
        return;
    *pDocInfo = CDCDocInfo{};
    LVLOG(lv::cdc::kLogInOut, "cdcDeleteDocInfo: Out\n");
}

namespace {

// Both sets as a job's start leaves them. Usable from the library's
// termination in an exit handler after static destructors; freed when the
// library is unloaded.
struct RecordSets {
    CDCRecordSet sets[2];
    RecordSets()
    {
        for (CDCRecordSet &s : sets) {
            cdcResetInfo(0, &s.bg, &s.in, &s.info, &s.doc, &s.out);
            cdcResetInfo(1, &s.bg, &s.in, &s.info, &s.doc, &s.out);
            // cdcResetInfo does not touch the gap, so the starting value is set here, the same as
            // in LVResetCDC. It holds until cdcSetScanInfo stores the strip's own.
            s.in.dSzEOPGap = 0.04;
        }
    }
};

lv::ProcessState<RecordSets> g_recordSets;

CDCRecordSet *recordSets() { return g_recordSets.get().sets; }

// Only the choice of set is atomic; the records themselves have no lock.
std::atomic<int> g_selectedSet{0};

} // namespace

void cdcSelectRecordSet(int set) { g_selectedSet = set != 0 ? 1 : 0; }
int cdcGetSelectedRecordSet() { return g_selectedSet; }

// Any non-zero number means set 1, as in cdcSelectRecordSet, so the index stays within the two
// sets.
CDCRecordSet &lv::cdc::recordSet(int set) { return recordSets()[set != 0 ? 1 : 0]; }
void lv::cdc::releaseRecordSets() { g_recordSets.release(); }
CDCRecordSet &lv::cdc::selectedRecords() { return recordSet(g_selectedSet); }

// The selection is read at the moment of the call. A pointer obtained earlier keeps pointing into
// its old set after cdcSelectRecordSet, so callers must fetch it again after a switch.
CDCBackgroundInfo *cdcGetBackgroundInfo() { return &lv::cdc::selectedRecords().bg; }
CDCInputInfo *cdcGetInputInfo() { return &lv::cdc::selectedRecords().in; }
CDCInfo *cdcGetCDCInfo() { return &lv::cdc::selectedRecords().info; }
CDCDocInfo *cdcGetDocInfo() { return &lv::cdc::selectedRecords().doc; }
CDCOutputInfo *cdcGetOutputInfo() { return &lv::cdc::selectedRecords().out; }

int32_t LVResetCDC()
{
    constexpr uint32_t kLogReset = 3;
    LVLOG(kLogReset, "In\n");
    // The set selected on entry is reset; the ordinary set is selected after.
    CDCRecordSet &s = lv::cdc::selectedRecords();
    // The reference s was bound before this switch, so the steps below still work on the set that
    // was selected on entry, even if that was set 1.
    g_selectedSet = 0;
    for (int side = 0; side < 2; ++side)
        cdcResetInfo(side, &s.bg, &s.in, &s.info, &s.doc, &s.out);
    // This comes after the two resets, which keep the blocks. The crop state they set is among the
    // values clearCDCInfo carries over, so it is not lost here.
    cdcDeleteCDCInfo(&s.info); // a reset gives the planes' memory back
    s.in.dSzEOPGap = 0.04;
    s.in.nIsPageMode = 0;
    // These page-wide settings are not covered by cdcResetInfo, which works side by side, and are
    // put back here.
    s.bg.nDoUseBackgroundLum = s.bg.nDoUseBackgroundChr = 1;
    s.bg.doGetBackgroundRegionEdge = 0;
    s.out.nFrontLFSSize = s.out.nFrontOutWidth = s.out.nFrontOutHeight = 0;
    cdcResetPageInProgress(0);
    cdcResetPageInProgress(1);
    LVLOG(kLogReset, "MSGOut: %d\n", 1);
    return 1;
}
