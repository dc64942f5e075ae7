// Merge2Side: the request checked, the settings file read once, NIDATA's
// fields turned into the merge's arguments, the orientation asked for, and
// the merge run under the crop engine's runner flag.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "carrier/merge_state.h"
#include "carrier/merge_two_sides.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"
#include "frame/auto_crop.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/orientation_entry.h"
#include "frame/output_buffer.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

// Turns a request to join a front and a rear scan into the long positional argument list of
// m2sMergeTwoSides. Merge2Side wraps mergeTwoSides, which checks the record and the buffers and
// hands over to mergeRequest; that one works out the angles, then the other settings, and makes
// the merge call. The angles come first because the settings test the deskew flag they leave
// behind. The file's settings and two once-only flags live in one process-wide record that later
// pages read and sometimes change. A negative result from the checks or the merge ends with a
// reset of both the crop engine and the merge.
constexpr uint32_t kLog = 0x80000002;

// The settings of the file, read once per process; nothing resets them.
struct MergeFileSettings {
    // Set at the very start of readFileSettings, so a read cut short by an exception is not tried
    // again. While it is false, mergeRequest treats the page as a first page whatever CurPages
    // says.
    bool read = false;
    // Kept apart from read because the model's sheet type is handed over earlier in mergeRequest
    // than the file is read. A CarrierSheetType found in the file is therefore set later and takes
    // its place.
    bool typeSet = false;
    // A nonzero resetSettings makes each page count as a first scan: the engine settings are
    // pushed again and the page marks are cleared after the merge instead of set.
    int32_t resetSettings = 0, notTopAligned = 0;
    // Holds more than the file's values: mergeRequest stores the request's bad-pixel bits here and
    // settingsOf may clear useBackgroundLum, both of which carry over to later pages.
    lv::cdc::CropSettings crop;
};

MergeFileSettings &fileSettings()
{
    // Built on the first call and handed out by reference, so what one page writes here is seen by
    // the next.
    static MergeFileSettings s;
    return s;
}

void readFileSettings(const NIDATA &ni)
{
    MergeFileSettings &s = fileSettings();
    s.read = true;
    const std::string model = lv::cdc::settingsModel(ni.Model);
    int32_t v = 0;
    // v is looked at only when the lookup reports success, so a key that is not found leaves the
    // field as it was.
    if (lv::cdc::readSettingInt(model, "M2SResetSettings", &v))
        s.resetSettings = v != 0;
    lv::cdc::readCropSettings(model, &s.crop);
    if (lv::cdc::readSettingInt(model, "CarrierSheetType", &v))
        m2sSetCarrierSheetType(1, unsigned(v));
    if (lv::cdc::readSettingInt(model, "CSNotTopAlignedDoc", &v))
        s.notTopAligned = v != 0;
}

// Hexadecimal digits of Model: 0-9, A-F, a-f; any other character adds
// nothing.
uint16_t hexOf(const char *p)
{
    uint32_t v = 0;
    // Four characters are read without a stop at a terminator, so p must have four readable ones.
    // Four digits fill 16 bits exactly, and the final cast loses nothing.
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        // A skipped character does not shift the digits before it: "1G2F" gives 0x12F, not 0x102F.
        if (d >= 0)
            v = v * 16 + uint32_t(d);
    }
    return uint16_t(v);
}

// v pixels at r dpi in 1/300 inch, rounded half away from zero.
long to300(long v, long r)
{
    // Without this a zero resolution would divide to infinity or NaN, whose conversion to long is
    // undefined.
    if (r == 0)
        return 0;
    const double x = double(v) / double(r) * 300.0;
    // The cast cuts towards zero, so the half is added away from zero on either side: 5 pixels at
    // 200 dpi are 7.5 and become 8, and -5 become -8.
    return long(x >= 0 ? x + 0.5 : x - 0.5);
}

// The orientation of one side: the turn in degrees, or false.
bool detectTurn(const NIDATA &ni, const void *src, int *turn)
{
    long t = 0;
    // On failure *turn keeps its old value, so the caller may use it only after a true return.
    if (!lv::detectUprightTurn(src, ni.InImage, ni.OutImage.AO, &t))
        return false;
    *turn = int(t);
    return true;
}

// Rotate and Merge2Side as the merge's angles.
void anglesOf(const NIDATA &ni, const lv::AutoCropFlags &asked, const void *front, const void *rear,
              lv::cs::MergeSettings *s)
{
    const LVOUTIMAGE &out = ni.OutImage;
    // With this bit the angle chosen from Rotate goes to the front side alone (F); without it the
    // angle goes to R, which ends up in nRotateAngle.
    const bool perSide = (out.Merge2Side & 0x20) != 0;
    const int rotate = out.Rotate;
    int R = 0, G = 0, F = 0, D = 0;
    const int rearBits = out.Merge2Side & 0x06;
    // The rear has its own angle in bits 0x02 and 0x04, whatever Rotate says: 0x02 is 90, 0x04 is
    // 270 and both together are 180.
    s->nRearRotateAngle = rearBits == 2 ? 90 : rearBits == 4 ? 270 : rearBits == 6 ? 180 : 0;
    if (rotate == 1) {
        D = 1;
    } else if (rotate == 3 || rotate == 4 || rotate == 5) {
        // Rotate 3, 4 and 5 stand for 90, 270 and 180 degrees, in that order; each also turns
        // deskew on.
        const int a = rotate == 3 ? 90 : rotate == 4 ? 270 : 180;
        D = 1;
        G = 1;
        (perSide ? F : R) = a;
    } else if (rotate == 2 || rotate == 6) {
        // Values 2 and 6 both ask for the detected orientation, but 2 adds deskew and 6 does not.
        // If the front's detection fails, its angle stays 0.
        D = rotate == 2 ? 1 : 0;
        int turn = 0;
        if (detectTurn(ni, front, &turn)) {
            G = 1;
            (perSide ? F : R) = turn;
        }
        // The rear is examined only in per-side mode. A detected turn replaces the angle taken
        // from Merge2Side; a failed detection keeps that angle.
        if (perSide && detectTurn(ni, rear, &turn)) {
            G = 1;
            s->nRearRotateAngle = turn;
        }
    }
    s->nDoDeskew = D;
    // Reads nDoCropReferFront, which is why mergeRequest fills that field before it calls this
    // function.
    s->nDoDeskewReferFront = D != 0 ? s->nDoCropReferFront : 0;
    s->nFrontVerticalNoFlip = 0;
    // Bit 0x80 asks for a vertical merge, where either the sides keep their direction or both get
    // a further half turn.
    if ((out.Merge2Side & 0x80) != 0) {
        const bool keep = perSide || (out.Merge2Side & 0x40) != 0;
        if (keep) {
            s->nFrontVerticalNoFlip = 1;
            if (G == 1 && (!perSide || !asked.checkCarrierSheet))
                R += 180;
        } else {
            // The half turns are added without reduction modulo 360. With Merge2Side 0x81 and
            // Rotate 4, F and the rear angle become 180 and R becomes 270 + 180 = 450.
            F += 180;
            s->nRearRotateAngle += 180;
            if (G == 1)
                R += 180;
        }
    }
    // G tells the merge that R carries an angle. It stays 0 when Rotate asks for no turn or when
    // detection found none.
    s->nRotateAngle = R;
    s->nGetRotateAngle = G;
    s->nFrontRotateAngle = F;
}

// NIDATA and the settings as the merge's records.
void settingsOf(const NIDATA &ni, const lv::AutoCropFlags &asked, bool firstPage, lv::cs::MergeSettings *s,
                lv::cs::MergeSource *src)
{
    const LVINIMAGE &in = ni.InImage;
    const LVOUTIMAGE &out = ni.OutImage;
    MergeFileSettings &f = fileSettings();
    lv::cdc::CropSettings &c = f.crop;
    // Model starts with eight hexadecimal digits: the first four give wPID and the next four wVID.
    s->wPID = hexOf(ni.Model);
    s->wVID = hexOf(ni.Model + 4);
    // A background of 96 or more forces adaptive mode; below that the file's setting decides.
    s->nAdaptiveMode = in.BackgroundColor >= 96 ? 1 : c.adaptiveMode;
    s->nIsFirstScan = f.resetSettings != 0 || firstPage ? 1 : 0;
    s->nDoCrop = asked.crop ? 1 : 0;
    s->nDoCropReferFront = asked.referFront ? 1 : 0;
    // Cropping within the image is dropped as soon as Rotate asks for anything, deskew included.
    s->nDoCropWithinImage = asked.withinImage && out.Rotate == 0 ? 1 : 0;
    s->front.cornersTop = c.disableCornersTop[0];
    s->front.cornersBottom = c.disableCornersBottom[0];
    s->rear.cornersTop = c.disableCornersTop[1];
    s->rear.cornersBottom = c.disableCornersBottom[1];
    s->nCheckCarrierSheet = asked.checkCarrierSheet ? 1 : 0;
    s->nIsA5Sheet = asked.a5Sheet ? 1 : 0;
    s->nDoVerticalMerge = (out.Merge2Side & 0x80) != 0 ? 1 : 0;
    s->nDisableSideRecognize = (out.Merge2Side & 0x08) != 0 ? 1 : 0;
    // Inverting the sides needs 0x10 together with 0x08, the bit that switches side recognition
    // off; 0x10 alone has no effect.
    s->nDoSideInvert = (out.Merge2Side & 0x18) == 0x18 ? 1 : 0;
    s->nIsNotTopAlignedDoc = f.notTopAligned != 0 || asked.notTopAligned ? 1 : 0;
    // Edge modes.
    int erode = 0;
    s->nDoSetPaddedColor = 1;
    // Bit 0x02 turns on edge clean-up, but 0x01 beside it cancels that and leaves erode at 0 and
    // the padded colour mode at 1. Alone, 0x02 gives erode 1, or 5 when 0x80 is set too.
    if ((out.EdgeCleanup & 0x02) != 0) {
        if ((out.EdgeCleanup & 0x01) != 0) {
            LVLOG(kLog, "Warning!! Don't support EDGE_AUTOMODE + EDGE_FIXMODE mode at the same time. "
                        "Disable EDGE_AUTOMODE.\n");
        } else {
            s->nDoSetPaddedColor = 2;
            erode = (out.EdgeCleanup & 0x80) != 0 ? 5 : 1;
        }
    }
    // The file can raise erode 1 to 5 but cannot switch erosion on by itself, since 0 does not
    // pass the test.
    if (erode == 1 && c.enableAutoTear != 0) {
        LVLOG(kLog, "Enable EDGE_AUTOTEARMODE by INI settings.\n");
        erode = 5;
    }
    s->nDoErodeDarkBorder = erode;
    // Both bits 0x04 and 0x08 give 3, 0x04 alone gives 1, and 0x08 alone gives 0.
    int docType = (out.EdgeCleanup & 0x0C) == 0x0C ? 3 : (out.EdgeCleanup & 0x04) != 0 ? 1 : 0;
    if (c.detectIdCardBorder > 0)
        docType |= 3;
    // Runs after the raise to 3 above, so with both ID card settings on, the result is 1 and not
    // 3.
    if (c.supportCropIdCardBorder > 0 && (docType & 3) == 3)
        docType = (docType & ~3) | 1;
    s->nDoDetectDocType = docType;
    s->nIsPageMode = 1;
    s->nDoUseIREdgeOnly = 1;
    s->nIsDummyImage = c.dummyImage;
    // A background counts as given only at the two ends of the scale: 30 or 245 is passed on,
    // while 128 is replaced by 0 with nEnableBGColor off.
    const bool givenBg = in.BackgroundColor < 64 || in.BackgroundColor > 239;
    s->nEnableBGColor = givenBg ? 1 : 0;
    s->front.bgColor = s->rear.bgColor = givenBg ? in.BackgroundColor : 0;
    s->nUserDefinedBGColor = c.userDefinedBgColor != 0 ? 1 : in.BackgroundType & 0x01;
    s->nNonuniformBlackBG = c.nonuniformBlackBg != 0 ? 1 : (in.BackgroundType & 0x02) != 0;
    // mergeRequest repeats this test when it picks the engine's steps; the two must stay the same,
    // or the merge and the engine would disagree about the background.
    const bool nonuniform = c.nonuniformBg != 0 || (in.BackgroundType & 0x08) != 0;
    if (nonuniform)
        c.useBackgroundLum = 0; // for good, as the settings say
    s->nDoUseBgLum = c.useBackgroundLum;
    s->nDisableUseBackground = nonuniform ? 1 : 0;
    s->nDoDetectBGOnBottomOnly = c.detectBgOnBottomOnly != 0 ? 1 : (in.BackgroundType & 0x04) != 0;
    s->nKeepShadow = 0;
    s->nDoFillBadPixels = c.fillBadPixels;
    const bool cropAndDeskew = s->nDoCrop != 0 && s->nDoDeskew != 0;
    // The file's switchBackground counts only when crop and deskew are both on. Otherwise it is
    // forced to 1 and the two refer-front flags are cleared, which undoes what anglesOf may have
    // set.
    s->nDoSwitchBackground = cropAndDeskew ? c.switchBackground : 1;
    if (!cropAndDeskew)
        s->nDoCropReferFront = s->nDoDeskewReferFront = 0;
    s->front.shadowTop = c.shadowTop[0];
    s->front.shadowBottom = c.shadowBottom[0];
    s->front.shadowLeft = c.shadowLeft[0];
    s->front.shadowRight = c.shadowRight[0];
    s->rear.shadowTop = c.shadowTop[1];
    s->rear.shadowBottom = c.shadowBottom[1];
    s->rear.shadowLeft = c.shadowLeft[1];
    s->rear.shadowRight = c.shadowRight[1];
    s->front.detectSideRange = c.detectSideRange[0];
    s->rear.detectSideRange = c.detectSideRange[1];
    s->lResolutionUnit = 300;
    s->lExtraCropDarkBorder = c.extraDarkBorder;
    // The four-element arrays run Top, Left, Right, Bottom. Top and Bottom scale by YRes, Left and
    // Right by XRes: an AdjCrop.Top of 20 at 200 dpi adds 30 to extraTop.
    s->lExtraCrop[0] = c.extraTop + to300(out.AdjCrop.Top, in.YRes);
    s->lExtraCrop[1] = c.extraLeft + to300(out.AdjCrop.Left, in.XRes);
    s->lExtraCrop[2] = c.extraRight + to300(out.AdjCrop.Right, in.XRes);
    s->lExtraCrop[3] = c.extraBottom + to300(out.AdjCrop.Bottom, in.YRes);
    s->lExtraCropCompensationDocMax = c.compensationDocMax;
    s->lExtraCropCompensation = c.compensation;
    const LVEDGE &e = out.Edge;
    // One nonzero edge in the request replaces all four of the file's values, so the edges left at
    // 0 there are merged with a fill of 0.
    if (e.Top != 0 || e.Left != 0 || e.Right != 0 || e.Bottom != 0) {
        s->lEdgeFill[0] = to300(e.Top, in.YRes);
        s->lEdgeFill[1] = to300(e.Left, in.XRes);
        s->lEdgeFill[2] = to300(e.Right, in.XRes);
        s->lEdgeFill[3] = to300(e.Bottom, in.YRes);
    } else {
        s->lEdgeFill[0] = c.edgeFillTop;
        s->lEdgeFill[1] = c.edgeFillLeft;
        s->lEdgeFill[2] = c.edgeFillRight;
        s->lEdgeFill[3] = c.edgeFillBottom;
    }
    // A depth other than 1, 8 or 24 leaves the record's initial fill in place.
    if (in.BitsPerPixel == 1) {
        s->fill[0] = s->fill[1] = s->fill[2] = out.BW.BackgroundColor;
    } else if (in.BitsPerPixel == 8) {
        s->fill[0] = s->fill[1] = s->fill[2] = out.Gray.BackgroundColor;
    } else if (in.BitsPerPixel == 24) {
        s->fill[0] = out.Color.BackgroundColorR;
        s->fill[1] = out.Color.BackgroundColorG;
        s->fill[2] = out.Color.BackgroundColorB;
    }
    const uint8_t scan = lv::lowMode(in.ScanMode), om = lv::lowMode(out.OutMode);
    src->srcSeq = lv::modeChannelOrder(scan);
    // The output's channel order is taken over only for a colour OutMode on a source that is not 8
    // bits deep; otherwise the source order is kept. OutMode must be filled in by then, which
    // mergeRequest does when it is 0.
    src->dstSeq = in.BitsPerPixel != 8 && lv::isColourMode(om) ? lv::modeChannelOrder(om) : src->srcSeq;
    src->bitsPerPixel = in.BitsPerPixel;
    src->width = long(in.Pixel);
    src->height = long(in.Line);
    // The product is taken in 64 bits so that a wide image cannot overflow it, and rounded up to
    // whole bytes: 1001 pixels at 1 bit need 126 bytes.
    src->bytesPerLine = long(std::max<uint64_t>(in.BytesPerLine, (uint64_t(in.Pixel) * in.BitsPerPixel + 7) / 8));
    src->xres = in.XRes;
    src->yres = in.YRes;
}

// The engine's side settings on a first page.
void pushEngineSettings(const lv::cdc::CropSettings &c, bool nonuniform)
{
    // A nonuniform background widens the steps: with nonuniformLumStep at 2, the luminance steps
    // grow by 10 and the V steps by 6. On a uniform one the additions are 0.
    const int32_t lumAdd = nonuniform ? c.nonuniformLumStep + 8 : 0, lumVAdd = nonuniform ? c.nonuniformLumStep + 4 : 0;
    const int32_t chrAdd = nonuniform ? c.nonuniformChrStep + 8 : 0;
    for (int side = 0; side < 2; ++side) {
        cdcAdjustBgSettings(side, c.lumDiffStep + lumAdd, c.lumVDiffStep + lumVAdd, c.blackLumDiffStep + lumAdd,
                            c.blackLumVDiffStep + lumVAdd, c.chrDiffStep + chrAdd);
        cdcSetBadPixelsSettings(side, c.badPixelMode[side], uint8_t(c.badPixelThreshold[side]));
    }
    cdcSetEdgeFillBGFactorScale(c.edgeFillFactorStep);
    // Clears the marks that the previous page's merge left on both sides, so the new run does not
    // start as a continuation.
    cdcResetPageInProgress(0);
    cdcResetPageInProgress(1);
}

// The merge once pNi is known; the status goes through *status.
long mergeRequest(void *pSrc, void **pDes, NIDATA &ni, const lv::AutoCropFlags &asked, void *pSrc2, long *status)
{
    LVINIMAGE &in = ni.InImage;
    LVOUTIMAGE &out = ni.OutImage;
    // The merge call has no argument for an offset into the image, so a nonzero one is refused
    // rather than ignored.
    if (in.x != 0 || in.y != 0) {
        LVLOG(kLog, "Error!! Out=%d, Status=%d\n", int(ERR_NOTSUPPORT), int(SS_ILLEGALDATA));
        *status = SS_ILLEGALDATA;
        return ERR_NOTSUPPORT;
    }
    if (pSrc == nullptr || pSrc2 == nullptr || pDes == nullptr) {
        LVLOG(kLog, "Error!!Illegal input buffer: pSrc=%p, pSrc2=%p, pDes=%p\n", pSrc, pSrc2, (void *)pDes);
        *status = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    if (lv::lowMode(in.ScanMode) <= 1) {
        LVLOG(kLog, "Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", in.ScanMode);
        *status = SS_MODEUNSUPPORTED;
        return ERR_BADVALUE;
    }
    MergeFileSettings &f = fileSettings();
    // The flag goes up before the lookup, so the model is asked once per process. type starts at
    // 0, which is what gets set if the lookup writes nothing.
    if (!f.typeSet) {
        f.typeSet = true;
        int32_t type = 0;
        GetModelValue(ni.Model, "M2SSHEETTYPE", &type, nullptr, sizeof type);
        m2sSetCarrierSheetType(1, unsigned(type));
    }
    if ((out.Merge2Side & 0x01) == 0) {
        LVLOG(kLog, "Error!!Bad value: pNi->OutImage.Merge2Side=0x%X\n", out.Merge2Side);
        *status = SS_PROCESSFAILED;
        return ERR_BADVALUE;
    }
    // Written into the caller's record, and done before settingsOf, which derives the output
    // channel order from it.
    if (out.OutMode == 0)
        out.OutMode = lv::lowMode(in.ScanMode);
    // A fixed size needs both dimensions. With one missing the request still runs, only without
    // the fixed size.
    const bool fixedSize = asked.fixedSize && out.ImageWidth != 0 && out.ImageHeight != 0;
    if (asked.fixedSize && !fixedSize) {
        LVLOG(kLog, "Warning!!Wrong parameter settings. pNi->OutImage.ImageWidth=%d, pNi->OutImage.ImageHeight=%d\n",
              int(out.ImageWidth), int(out.ImageHeight));
        LVLOG(kLog, "Warning!!Disable fix size cropping mode.\n");
    }
    lv::cs::MergeSettings s;
    s.nDoCropReferFront = asked.referFront ? 1 : 0;
    // Needs both source pointers, which were checked above, because orientation detection gets the
    // images themselves.
    anglesOf(ni, asked, pSrc, pSrc2, &s);
    if (in.ScanType != 2) {
        *status = SS_ILLEGALDATA;
        return ERR_NOTSUPPORT;
    }
    // Pages 1 and 2 both count as first, and so does whichever page finds the file unread.
    const bool firstPage = !f.read || in.CurPages <= 2;
    if (!f.read || firstPage) {
        if (CompareVersion(1, 2, 66, 0) > 0) {
            // These bits go into the shared record on a first page, so later pages run with them
            // and not with their own BadPixelRemoval.
            f.crop.fillBadPixels = out.BadPixelRemoval & 0x01;
            f.crop.badPixelMode[0] = f.crop.badPixelMode[1] = (out.BadPixelRemoval & 0x02) != 0;
        }
        if (!f.read)
            readFileSettings(ni);
    }
    lv::cs::MergeSource src;
    settingsOf(ni, asked, firstPage, &s, &src);
    s.nDoFixedSizeCrop = fixedSize ? 1 : 0;
    const bool nonuniform = f.crop.nonuniformBg != 0 || (in.BackgroundType & 0x08) != 0;
    // Must come before the merge call. Pages in between keep the engine's settings and marks from
    // earlier ones.
    if (firstPage || f.resetSettings != 0)
        pushEngineSettings(f.crop, nonuniform);

    // w and h go in as the requested size and come back as the size of the merged page.
    long w = long(out.ImageWidth), h = long(out.ImageHeight), bpl = 0, badA = 0, badB = 0;
    // The arguments are matched by position and many share a type, so a swapped pair would compile
    // unnoticed. Border values are passed as Top, Bottom, Left, Right, hence the index order 0, 3,
    // 1, 2.
    const long result = m2sMergeTwoSides(
        s.wVID, s.wPID, static_cast<const uint8_t *>(pSrc), static_cast<const uint8_t *>(pSrc2),
        reinterpret_cast<uint8_t **>(pDes), s.nAdaptiveMode, s.nIsFirstScan, s.nDoCrop, s.nDoCropReferFront,
        s.nDoCropWithinImage, s.front.cornersTop, s.front.cornersBottom, s.rear.cornersTop, s.rear.cornersBottom,
        s.nDoDeskew, s.nDoDeskewReferFront, s.nCheckCarrierSheet, s.nIsA5Sheet, s.nDoVerticalMerge,
        s.nDisableSideRecognize, s.nDoSideInvert, s.nIsNotTopAlignedDoc, s.nDoSwitchBackground, s.nDoSetPaddedColor,
        s.nDoFillBadPixels, s.nDoErodeDarkBorder, s.nDoDetectDocType, s.nIsPageMode, s.nDoUseIREdgeOnly,
        s.nIsDummyImage, s.nEnableBGColor, s.front.bgColor, s.rear.bgColor, s.nUserDefinedBGColor,
        s.nNonuniformBlackBG, s.nDoUseBgLum, s.nDisableUseBackground, s.nDoDetectBGOnBottomOnly, s.nKeepShadow,
        s.nFrontRotateAngle, s.nRearRotateAngle, s.nFrontVerticalNoFlip, s.nGetRotateAngle, s.nRotateAngle,
        s.front.shadowTop, s.front.shadowBottom, s.front.shadowLeft, s.front.shadowRight, s.rear.shadowTop,
        s.rear.shadowBottom, s.rear.shadowLeft, s.rear.shadowRight, s.front.detectSideRange, s.rear.detectSideRange,
        src.bitsPerPixel, src.srcSeq, src.dstSeq, src.width, src.height, src.bytesPerLine, src.xres, src.yres,
        nullptr, nullptr, nullptr, 0, nullptr, s.lResolutionUnit, s.lExtraCropDarkBorder, s.lExtraCrop[0],
        s.lExtraCrop[3], s.lExtraCrop[1], s.lExtraCrop[2], s.lExtraCropCompensationDocMax, s.lExtraCropCompensation,
        s.lEdgeFill[0], s.lEdgeFill[3], s.lEdgeFill[1], s.lEdgeFill[2], s.fill[0], s.fill[1], s.fill[2],
        s.nDoFixedSizeCrop, &badA, &badB, &w, &h, &bpl, status);
    // The marks tell the engine that the next page continues this run. They are set after a
    // success and cleared after a failure or when the file asks for a reset on each page.
    if (result >= 0 && f.resetSettings == 0) {
        cdcMarkPageInProgress(0);
        cdcMarkPageInProgress(1);
    } else {
        cdcResetPageInProgress(0);
        cdcResetPageInProgress(1);
    }
    if (in.BitsPerPixel == 1)
        out.BW.BytesPerLine = uint16_t(bpl);
    // A negative size would turn into a huge unsigned number, so it is raised to 0 first.
    out.ImageWidth = uint32_t(std::max(0L, w));
    out.ImageHeight = uint32_t(std::max(0L, h));
    return result;
}

long mergeTwoSides(void *pSrc, void **pDes, NIDATA *pNi, void *pSrc2, long *pStatus)
{
    LVLOG(kLog, "In\n");
    // Lives until the function returns, so the resets at the end still run under it.
    lv::cdc::EngineRun run;
    long status = SS_OK, result = 0;
    // The order of this chain matters: later conditions read *pNi and so rely on this test. A
    // reset call needs a record too, although its contents are not looked at.
    if (pNi == nullptr) {
        LVLOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p, pSrc2=%p\n", pSrc, (void *)pDes, (void *)pNi, pSrc2);
        LVLOG(kLog, "Error!!Bad value: pNi=%p\n", (void *)pNi);
        result = ERR_BADVALUE;
        status = SS_NULLPARAMETER;
    } else if (pSrc == nullptr && pSrc2 == nullptr && pDes == nullptr) {
        LVLOG(kLog, "Reset.\n");
        cdcResetCDC();
        m2sResetM2S();
        cdcResetPageInProgress(0);
        cdcResetPageInProgress(1);
    } else if (const lv::CheckedRecord checked = lv::checkRecord(*pNi); checked.bounds.failed()) {
        // Sizes no real buffer backs: refused before a byte is read.
        LVLOG(kLog, "Error!!Bad value: pNi->InImage.Pixel=%u, Line=%u, BytesPerLine=%u\n", pNi->InImage.Pixel,
              pNi->InImage.Line, pNi->InImage.BytesPerLine);
        result = checked.bounds.result;
        status = checked.bounds.status;
    } else if (pNi->InImage.BytesPerLine < (uint64_t(pNi->InImage.Pixel) * pNi->InImage.BitsPerPixel + 7) / 8) {
        // Rows shorter than their pixels (a stride of 0 among them): the
        // merge would read each source as rows it does not have.
        LVLOG(kLog, "Error!!Illegal input buffer: pNi->InImage.BytesPerLine=%u\n", pNi->InImage.BytesPerLine);
        result = ERR_ILLEGALINPUTBUFFER;
        status = SS_ILLEGALINPUTBUFFER;
    } else if (const lv::OpResult foreign = lv::refuseCallerOutput(pDes); foreign.failed()) {
        LVLOG(kLog, "Error!!Bad value: *pDes=%p is not a buffer of this library\n", pDes != nullptr ? *pDes : nullptr);
        result = foreign.result;
        status = foreign.status;
    } else {
        const uint64_t bytes = lv::sourceBytes(pNi->InImage);
        // Each source is tested for the full byte count before its pixels are used; the second
        // test runs only if the first passed, so status belongs to the one that failed.
        result = MemoryAllocationTest(pSrc, 1, bytes, &status);
        if (result >= 0)
            result = MemoryAllocationTest(pSrc2, 1, bytes, &status);
        if (result >= 0) {
            LVLOG(kLog, "In: pSrc=%p, pDes=%p, pNi=%p, pSrc2=%p\n", pSrc, (void *)pDes, (void *)pNi, pSrc2);
            if (pSrc != nullptr)
                lv::cdc::dumpImage("LVM2S_", "_pSrc1", pSrc, long(pNi->InImage.Pixel), long(pNi->InImage.Line),
                                   long(pNi->InImage.BytesPerLine), pNi->InImage.ScanMode & 0x7F, pNi->InImage);
            LVLOG(kLog, "In: pNi->OutImage.AutoCrop=0x%X, pNi->OutImage.Rotate=%d, pNi->OutImage.BadPixelRemoval=0x%X",
                  pNi->OutImage.AutoCrop, pNi->OutImage.Rotate, pNi->OutImage.BadPixelRemoval);
            LVLOG(kLog, "In: pNi->OutImage.Merge2Side=0x%X, pNi->OutImage.EdgeCleanup=0x%X\n",
                  pNi->OutImage.Merge2Side, pNi->OutImage.EdgeCleanup);
            if (pSrc2 != nullptr)
                lv::cdc::dumpImage("LVM2S_", "_pSrc2", pSrc2, long(pNi->InImage.Pixel), long(pNi->InImage.Line),
                                   long(pNi->InImage.BytesPerLine), pNi->InImage.ScanMode & 0x7F, pNi->InImage);
            // An exception out of the merge fails the call as any failure
            // does: the merge is reset below.
            result = lv::guarded("Merge2Side", lv::operationAnswer(&status),
                                 [&] { return mergeRequest(pSrc, pDes, *pNi, checked.autoCrop, pSrc2, &status); });
        }
        if (pDes != nullptr)
            LVLOG(kLog, "Out: *pDes=%p\n", *pDes);
        // Repeated here because a merge may succeed without an image, and then there is nothing to
        // dump.
        if (result >= 0 && pDes != nullptr && *pDes != nullptr) {
            const LVOUTIMAGE &out = pNi->OutImage;
            LVLOG(kLog, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", int(out.ImageWidth),
                  int(out.ImageHeight));
            const LVINIMAGE &in = pNi->InImage;
            lv::cdc::dumpImage("LVM2S_", "", *pDes, long(out.ImageWidth), long(out.ImageHeight),
                               (long(out.ImageWidth) * in.BitsPerPixel + 7) / 8, in.ScanMode & 0x7F, in);
        }
    }
    // Callers may pass no status address; the local status is used throughout so that the logging
    // works either way.
    if (pStatus != nullptr)
        *pStatus = status;
    // Refused requests come here too, so a bad record in the middle of a run also ends that run.
    if (result < 0) {
        LVLOG(kLog, "Reset.\n");
        cdcResetCDC();
        m2sResetM2S();
    }
    LVLOG(kLog, "Out: Msg=%d, Status=%d\n", int(result), int(status));
    return result;
}

} // namespace

/*
 * Merge2Side()
 *
 *   Input:  pSrc, pSrc2  the front and the rear image (InImage's geometry)
 *           pDes         address of the merged image: NULL on entry to have
 *                        it allocated, or a block of this library (grown)
 *           pNi          the request; OutImage.ImageWidth/ImageHeight and
 *                        OutMode (when 0) are written back
 *   Return: 0 (status 0, or -1024 with no image); a negative result with
 *           its status; all three buffers NULL reset the merge. An
 *           exception is answered as by every export (memory -4001/-1012,
 *           any other -4004/-1011) and, inside the merge, resets it too.
 */
extern "C" LUMIVEX_API long Merge2Side(void *pSrc, void **pDes, pLNIDATA pNi, void *pSrc2, long *pStatus)
{
    // This outer guard catches what is thrown outside the merge itself and answers through
    // pStatus, because the local status of mergeTwoSides is gone by then.
    return lv::guarded("Merge2Side", lv::operationAnswer(pStatus),
                       [&] { return mergeTwoSides(pSrc, pDes, pNi, pSrc2, pStatus); });
}
