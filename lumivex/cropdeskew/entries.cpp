// The library's entries into the crop/deskew engine: they check the call,
// turn NIDATA and the settings into the engine's parameters, run it and
// copy its results back. The image number and the side-started marks tie
// the images of one job together; they are touched only while the runner
// flag is held.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "cropdeskew/small_document.h"
#include "cropdeskew/crop_settings.h"
#include "cropdeskew/engine/carrier_entry.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/model_series.h"
#include "cropdeskew/engine/read_image.h"
#include "cropdeskew/flatbed.h"
#include "cropdeskew/read_layout.h"
#include "cropdeskew/engine/strip_driver.h"
#include "cropdeskew/source_dump.h"
#include "cropdeskew/strip_facade.h"
#include "cropdeskew/strip_rotation.h"
#include "families/cropdeskew.h"
#include "frame/auto_crop.h"
#include "frame/image_operation.h"
#include "frame/init_count.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "frame/settings.h"

namespace {

using lv::cdc::CropSettings;

constexpr uint32_t kLog = 0x80000001;

struct JobState {
    long imageNumber = 1;
    bool sideStarted[2] = {false, false};
    bool settingsRead = false;
    bool sheetTypeSet = false;
    CropSettings settings;
};
JobState g_job; // guarded by the runner flag

// The carrier-sheet engine goes with the crop engine's reset, when the
// family is installed.
void resetCarrierSheets()
{
    if (const lv::cdc::CarrierSheetEntry e = lv::cdc::carrierSheetEntry(); e.reset != nullptr)
        e.reset();
}

void resetJob()
{
    g_job.imageNumber = 0;
    g_job.sideStarted[0] = g_job.sideStarted[1] = false;
}

// Side of an image: 0 front, 1 rear, -1 for an unknown scan type.
int sideOf(const LVINIMAGE &in, long imageNumber)
{
    switch (in.ScanType) {
    case 1: return 0;
    case 3: return 1;
    case 2: return (imageNumber & 1) != 0 ? 0 : 1;
    default: return -1;
    }
}

// Half away from zero.
long roundAway(double v) { return v < 0 ? -long(-v + 0.5) : long(v + 0.5); }

// A setting in 1/300 inch plus the caller's adjustment in pixels.
long extraCropUnits(int32_t settingUnits, int16_t adjPixels, uint16_t res)
{
    long units = settingUnits;
    if (res != 0)
        units += roundAway(double(adjPixels) / res * 300.0);
    return units;
}

int64_t regionBytesPerLine(const LVINIMAGE &in)
{
    return std::max<int64_t>(in.BytesPerLine, (int64_t(in.Pixel) * in.BitsPerPixel + 7) / 8);
}

// Fixed-size crop: both sizes must be given, else the detected size is used.
bool fixedSizeMode(const LVOUTIMAGE &out, const lv::AutoCropFlags &asked)
{
    if (!asked.fixedSize)
        return false;
    if (out.ImageWidth != 0 && out.ImageHeight != 0)
        return true;
    LVLOG(kLog, "Warning!!Wrong parameter settings. pNi->OutImage.ImageWidth=%d, pNi->OutImage.ImageHeight=%d\n",
          int(out.ImageWidth), int(out.ImageHeight));
    LVLOG(kLog, "Warning!!Disable fix size cropping mode.\n");
    return false;
}

// The colour of the output outside the document: the gray or colour
// background colour the caller chose.
void fillColour(const LVINIMAGE &in, const LVOUTIMAGE &out, uint8_t *fill)
{
    if (in.BitsPerPixel == 8) {
        fill[0] = fill[1] = fill[2] = out.Gray.BackgroundColor;
    } else {
        fill[0] = out.Color.BackgroundColorR;
        fill[1] = out.Color.BackgroundColorG;
        fill[2] = out.Color.BackgroundColorB;
    }
}

long refuseEngineMissing(const char *what, long *pStatus)
{
    LVLOG(kLog, "Error!!Unsupport: %s, its engine is not built.\n", what);
    if (pStatus != nullptr)
        *pStatus = SS_FUNCTIONUNSPPORTED;
    return ERR_NOTSUPPORT;
}

// In a duplex scan the rear side is cropped like the front unless the
// caller asks for each side's own crop.
bool cropReferFront(const NIDATA &ni, const lv::AutoCropFlags &asked)
{
    return ni.InImage.ScanType == 2 && asked.referFront;
}

/* What a carrier-sheet strip adds: the scan's sides, the merge and the
 * sheet's own flags. */
lv::cdc::CarrierStripFlags carrierFlagsOf(const NIDATA &ni, const lv::AutoCropFlags &asked, const CropSettings &st)
{
    const LVINIMAGE &in = ni.InImage;
    const LVOUTIMAGE &out = ni.OutImage;
    lv::cdc::CarrierStripFlags cs;
    cs.nIsDuplex = in.ScanType == 2 ? 1 : 0;
    cs.nIsA5Sheet = asked.a5Sheet ? 1 : 0;
    cs.nIsMergeMode = out.Merge2Side & 0x01;
    cs.nIsVerticalMerge = (out.Merge2Side & 0x80) != 0 ? 1 : 0;
    cs.nDisableSideRecognize = (out.Merge2Side & 0x08) != 0 ? 1 : 0;
    cs.nDoSideInvert = (out.Merge2Side & 0x18) == 0x18 ? 1 : 0;
    cs.nIsNotTopAlignedDoc = st.notTopAligned != 0 || asked.notTopAligned ? 1 : 0;
    const int rear = out.Merge2Side & 0x06;
    cs.nRearRotateAngle = rear == 2 ? 90 : rear == 4 ? 270 : rear == 6 ? 180 : 0;
    return cs;
}

/* The strip call for one side's strip, from the caller's images, the
 * job's settings and what Rotate asked of this strip. */
lv::cdc::CropDeskewContRequest stripRequestOf(const NIDATA &ni, const lv::AutoCropFlags &asked, const CropSettings &st,
                                              int side, bool firstDoc, bool nonuniform, int bottomOnly,
                                              const lv::cdc::StripRotation &rotation)
{
    const LVINIMAGE &in = ni.InImage;
    const LVOUTIMAGE &out = ni.OutImage;
    // Edge mode: automatic (bit 1) fills the backing at the edges, as a torn
    // or cut border leaves it, and pads with the document's own colour
    // (padding mode 2); with the fixed mode (bit 0) it is refused.
    int erode = 0, padMode = 1;
    if ((out.EdgeCleanup & 0x02) != 0) {
        if ((out.EdgeCleanup & 0x01) != 0) {
            LVLOG(kLog, "Warning!! Don't support EDGE_AUTOMODE + EDGE_FIXMODE mode at the same time. Disable "
                        "EDGE_AUTOMODE.\n");
        } else {
            erode = (out.EdgeCleanup & 0x80) != 0 ? 5 : 1;
            padMode = 2;
            if (erode == 1 && st.enableAutoTear) {
                LVLOG(kLog, "Enable EDGE_AUTOTEARMODE by INI settings.\n");
                erode = 5;
            }
        }
    }

    // Document type the read-back looks for inside the output: 1 an ID
    // card, 3 an ID card with its border.
    int docType = (out.EdgeCleanup & 0x04) == 0 ? 0 : (out.EdgeCleanup & 0x08) != 0 ? 3 : 1;
    if (st.detectIdCardBorder > 0)
        docType = 3;
    if (st.supportCropIdCardBorder > 0 && docType == 3)
        docType = 1;

    uint32_t vid = 0, pid = 0;
    modelIdentity(lv::cdc::settingsModel(ni.Model).c_str(), &vid, &pid);
    const int doCrop = asked.crop;
    const int cropWithin = asked.withinImage && out.Rotate == 0;
    // The colour analysis for the read-back's dark-border threshold: the
    // model's choice on a dark or gray backing, always on a bright one.
    const int adaptive = in.BackgroundColor < 96 ? st.adaptiveMode : 1;
    // Lengths in 1/300 inch, the unit the settings are written in.
    const long unit = 300;
    const int enableBg = in.BackgroundColor < 64 || in.BackgroundColor > 239;
    // Edge fills: the caller's margins (pixels) when any is given, else the
    // settings'.
    const LVEDGE &e = out.Edge;
    const bool margins = e.Left != 0 || e.Top != 0 || e.Right != 0 || e.Bottom != 0;
    const auto margin = [](uint16_t px, uint16_t res) { return res != 0 ? long(double(px) / res * 300.0 + 0.5) : 0L; };
    const long fillT = margins ? margin(e.Top, in.YRes) : st.edgeFillTop;
    const long fillB = margins ? margin(e.Bottom, in.YRes) : st.edgeFillBottom;
    const long fillL = margins ? margin(e.Left, in.XRes) : st.edgeFillLeft;
    const long fillR = margins ? margin(e.Right, in.XRes) : st.edgeFillRight;

    uint8_t fill[3];
    fillColour(in, out, fill);
    lv::cdc::CropDeskewContRequest q;
    q.wVID = uint16_t(vid);
    q.wPID = uint16_t(pid);
    q.nIsRearSide = side;
    q.nDoInternalSettings = 1;
    q.nAdaptiveMode = adaptive;
    q.nIsFirstDoc = firstDoc ? 1 : 0;
    lv::cdc::StripOptionFlags &o = q.options;
    o.nDoCropping = doCrop;
    o.nDoCropWithinImage = cropWithin;
    o.nDisableCropWithCornersT = st.disableCornersTop[side];
    o.nDisableCropWithCornersB = st.disableCornersBottom[side];
    o.nDoCropReferFront = cropReferFront(ni, asked) ? 1 : 0;
    o.nDoDeskewing = rotation.nDoDeskewing;
    o.nDoDeskewReferFront = rotation.nDoDeskewReferFront;
    o.nDoKeepShadow = st.keepShadow;
    o.nDoSwitchBackground = st.switchBackground;
    q.nDoSetPaddedColor = padMode;
    o.nDoFillBadPixels = st.fillBadPixels;
    o.nDoErodeDarkBorder = erode;
    q.nDetectDocType = docType;
    o.nIsPageMode = st.pageMode;
    o.nDoUseIREdgeOnly = 1;
    q.nIsDummyImage = st.dummyImage;
    q.nEnableBGColor = enableBg;
    q.nBGColor = in.BackgroundColor;
    q.nUserDefinedBGColor = st.userDefinedBgColor || (in.BackgroundType & 1) != 0;
    q.nNonuniformBlackBG = st.nonuniformBlackBg || (in.BackgroundType & 2) != 0;
    o.nDoUseBackgroundLum = st.useBackgroundLum;
    o.nDoUseBackgroundChr = st.useBackgroundChr;
    q.nDisableUseBackground = nonuniform ? 1 : 0;
    o.nDoDetectBGOnBottomOnly = bottomOnly;
    q.lSrcBitsPerPixel = in.BitsPerPixel;
    q.lSrcChannelSeq = lv::modeChannelOrder(lv::lowMode(in.ScanMode));
    q.lSrcWidth = long(in.Pixel);
    q.lSrcHeight = long(in.Line);
    q.lSrcBytesPerLine = long(regionBytesPerLine(in));
    q.lXResolution = in.XRes;
    q.lYResolution = in.YRes;
    q.lResolutionUnit = unit;
    q.lExtraCropDarkBorder = st.extraDarkBorder;
    q.lExtraCrop_Top = extraCropUnits(st.extraTop, out.AdjCrop.Top, in.YRes);
    q.lExtraCrop_Bottom = extraCropUnits(st.extraBottom, out.AdjCrop.Bottom, in.YRes);
    q.lExtraCrop_Left = extraCropUnits(st.extraLeft, out.AdjCrop.Left, in.XRes);
    q.lExtraCrop_Right = extraCropUnits(st.extraRight, out.AdjCrop.Right, in.XRes);
    q.lExtraCropCompensationDocMax = st.compensationDocMax;
    q.lExtraCropCompensation = st.compensation;
    q.lShadow_Top = st.shadowTop[side];
    q.lShadow_Bottom = st.shadowBottom[side];
    q.lShadow_Left = st.shadowLeft[side];
    q.lShadow_Right = st.shadowRight[side];
    q.lEdgeFill_Top = fillT;
    q.lEdgeFill_Bottom = fillB;
    q.lEdgeFill_Left = fillL;
    q.lEdgeFill_Right = fillR;
    q.lDetectSideRange = st.detectSideRange[side];
    q.lOrientationAngle = rotation.lOrientationAngle;
    q.byFillR = fill[0];
    q.byFillG = fill[1];
    q.byFillB = fill[2];
    return q;
}

long deskewCropCont(void *pSrc, void *pDes, NIDATA *pNi, const lv::AutoCropFlags &asked, DOCUMENTINFO *pDocInfo,
                    long *pStatus, long *plSrcRequestLines)
{
    if (plSrcRequestLines == nullptr || pNi == nullptr) {
        LVLOG(kLog, "Error!!Bad value: pNi=%p, plSrcRequestLines=%p\n", (void *)pNi, (void *)plSrcRequestLines);
        *pStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    *plSrcRequestLines = 0;
    if (pSrc != nullptr)
        lv::cdc::dumpSource("LVCDC_", pSrc, pNi->InImage);
    LVINIMAGE &in = pNi->InImage;
    LVOUTIMAGE &out = pNi->OutImage;
    LVLOG(kLog, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    if (long(in.CurPages) <= g_job.imageNumber)
        g_job.sideStarted[0] = g_job.sideStarted[1] = false;
    g_job.imageNumber = in.CurPages == 0 ? 1 : in.CurPages;
    if (pSrc == nullptr && pDes == nullptr) {
        LVLOG(kLog, "Reset.\n");
        cdcResetCDC();
        resetCarrierSheets();
        resetJob();
        return LV_OK;
    }
    if (pSrc == nullptr) {
        LVLOG(kLog, "Error!!Illegal input buffer: pSrc=%p\n", pSrc);
        *pStatus = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    if ((in.ScanMode & 0x7F) <= 1) {
        LVLOG(kLog, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
        *pStatus = SS_MODEUNSUPPORTED;
        return ERR_BADVALUE;
    }
    if (in.Pixel == 0 || in.Line == 0 || (in.BitsPerPixel != 8 && in.BitsPerPixel != 24 && in.BitsPerPixel != 32)) {
        *pStatus = SS_ILLEGALDATA;
        return ERR_BADVALUE;
    }
    // Rotation comes before the side: the orientation is read from the
    // whole strip as given.
    const lv::cdc::StripRotation rotation = lv::cdc::stripRotationOf(pSrc, *pNi, cropReferFront(*pNi, asked));
    const int side = sideOf(in, g_job.imageNumber);
    if (side < 0) {
        *pStatus = SS_ILLEGALDATA;
        return ERR_NOTSUPPORT;
    }
    const bool carrier = asked.checkCarrierSheet;
    const lv::cdc::CarrierSheetEntry sheets = lv::cdc::carrierSheetEntry();
    if (carrier && sheets.strip == nullptr)
        return refuseEngineMissing("carrier sheet and two-side merge", pStatus);
    const bool duplex = in.ScanType == 2;
    bool firstDoc = duplex ? g_job.imageNumber <= 2 : g_job.imageNumber <= 1;
    if (!g_job.settingsRead || lv::initializeCounter().load() < 1 || !g_job.sideStarted[side])
        firstDoc = true;
    g_job.sideStarted[side] = true;
    if (!g_job.settingsRead) {
        lv::cdc::readCropSettings(lv::cdc::settingsModel(pNi->Model), &g_job.settings);
        g_job.settingsRead = true;
    }
    // Bad-pixel removal: bit 0 fills dust columns, bit 1 searches them
    // adaptively on this image's side; a model's settings that give either
    // hold over the caller's bits.
    CropSettings &job = g_job.settings;
    if (!job.fillBadPixelsSet)
        job.fillBadPixels = (out.BadPixelRemoval & 0x01) != 0;
    if (!job.badPixelModeSet[side])
        job.badPixelMode[side] = (out.BadPixelRemoval & 0x02) != 0;
    // A non-uniform backing (by the settings or the caller's background
    // type) is no guide for the edge search from then on, and needs larger
    // differences.
    const bool nonuniform = g_job.settings.nonuniformBg != 0 || (in.BackgroundType & 0x08) != 0;
    if (nonuniform)
        g_job.settings.useBackgroundLum = g_job.settings.useBackgroundChr = 0;
    const CropSettings &st = g_job.settings;
    const int32_t lumAdd = nonuniform ? st.nonuniformLumStep + 8 : 0,
                  lumVAdd = nonuniform ? st.nonuniformLumStep + 4 : 0;
    const int32_t chrAdd = nonuniform ? st.nonuniformChrStep + 8 : 0;
    const int bottomOnly = st.detectBgOnBottomOnly != 0 || (in.BackgroundType & 0x04) != 0;
    if (st.resetSettings)
        firstDoc = true;
    if (firstDoc) {
        for (int s = 0; s < 2; ++s) {
            cdcAdjustBgSettings(s, st.lumDiffStep + lumAdd, st.lumVDiffStep + lumVAdd, st.blackLumDiffStep + lumAdd,
                                st.blackLumVDiffStep + lumVAdd, st.chrDiffStep + chrAdd);
            cdcSetBadPixelsSettings(s, st.badPixelMode[s], uint8_t(st.badPixelThreshold[s]));
        }
        cdcSetEdgeFillBGFactorScale(st.edgeFillFactorStep);
        cdcResetPageInProgress(side);
    }
    const bool fixedSize = fixedSizeMode(out, asked);
    const lv::cdc::CropDeskewContRequest q =
        stripRequestOf(*pNi, asked, st, side, firstDoc, nonuniform, bottomOnly, rotation);
    long badPixels = 0, requestLines = 0, dstW = 0, dstH = 0, status = 0;
    float angle = 0;
    long result = 0;
    if (carrier) {
        if (!g_job.sheetTypeSet) {
            // The model's type first, then the settings' when they give one.
            g_job.sheetTypeSet = true;
            int32_t type = 0;
            GetModelValue(pNi->Model, "M2SSHEETTYPE", &type, nullptr, sizeof type);
            sheets.sheetType(1, unsigned(type));
            if (st.carrierSheetType >= 0)
                sheets.sheetType(1, unsigned(st.carrierSheetType));
        }
        const lv::cdc::CarrierStripFlags cs = carrierFlagsOf(*pNi, asked, st);
        result = sheets.strip(lv::regionStart(pSrc, in), q, cs,
                              {&badPixels, &angle, &requestLines, &dstW, &dstH, &status});
        // The merged image comes with the rear side.
        if (result >= 0 && cs.nIsMergeMode != 0 && cs.nIsDuplex != 0 && side == 0 && sheets.isCarrierSheet() != 0) {
            status = SS_BLANKPAGE;
            dstW = dstH = 0;
        }
    } else {
        result = cdcCropDeskewCont(lv::regionStart(pSrc, in), q, {&badPixels, &angle, &requestLines, &dstW, &dstH,
                                                                  &status});
    }
    if (result < 0 || st.resetSettings)
        cdcResetPageInProgress(side);
    else
        cdcMarkPageInProgress(side);
    if (pDocInfo != nullptr) {
        pDocInfo->fSkewedAngle = -angle;
        pDocInfo->wBadPixelsCount = uint16_t(std::clamp<long>(badPixels, 0, 0xFFFF));
    }
    *plSrcRequestLines = requestLines;
    if (fixedSize) {
        LVLOG(kLog, "Out: Fixed Size Cropping mode.\n");
    } else {
        out.ImageWidth = uint32_t(std::max(0L, dstW));
        out.ImageHeight = uint32_t(std::max(0L, dstH));
    }
    LVLOG(kLog, "Out: pfSkewedAngle=%f, plSrcRequestLines=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n",
          double(-angle), int(requestLines), int(out.ImageWidth), int(out.ImageHeight));
    *pStatus = status;
    return result;
}

long getDeskewCropContImage(void *pSrc, void **pDes, NIDATA *pNi, const lv::AutoCropFlags &asked, void *pSrcRequest,
                            long *pStatus, long lSrcRequestLines)
{
    if (pNi == nullptr) {
        LVLOG(kLog, "Error!!Bad value: pNi=%p\n", (void *)pNi);
        *pStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    LVINIMAGE &in = pNi->InImage;
    LVOUTIMAGE &out = pNi->OutImage;
    if (pDes == nullptr || pSrc == nullptr) {
        LVLOG(kLog, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", pSrc, (void *)pDes);
        *pStatus = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    if (const lv::OpResult foreign = lv::refuseCallerOutput(pDes); foreign.failed()) {
        LVLOG(kLog, "Error!!Bad value: *pDes=%p is not a buffer of this library\n", *pDes);
        *pStatus = foreign.status;
        return foreign.result;
    }
    if ((in.ScanMode & 0x7F) <= 1) {
        LVLOG(kLog, "Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", in.ScanMode);
        *pStatus = SS_MODEUNSUPPORTED;
        return ERR_BADVALUE;
    }
    // The read writes into a given block at the size it was given: an
    // earlier output of this library is set aside for a block of the
    // document's size, and released once that one is handed out.
    const lv::ReplacedOutput earlier(pSrc, pDes);
    if (in.Pixel == 0 || in.Line == 0 || (in.BitsPerPixel != 8 && in.BitsPerPixel != 24 && in.BitsPerPixel != 32)) {
        *pStatus = SS_ILLEGALDATA;
        return ERR_BADVALUE;
    }
    if (pSrcRequest != nullptr && lSrcRequestLines > 0) {
        lv::cdc::dumpRows("LVCDC_", "_pSrcRequest", pSrcRequest, long(in.x) + long(in.Pixel), lSrcRequestLines, in);
    }
    if (out.OutMode == 0)
        out.OutMode = in.ScanMode & 0x7F;
    const lv::cdc::ReadLayout layout = lv::cdc::readLayout(in, out.OutMode);
    const int outCode = layout.channelOrder;
    // The side follows the image's own number here (odd: front in duplex).
    const int side = sideOf(in, in.CurPages == 0 ? 1 : in.CurPages);
    if (side < 0) {
        *pStatus = SS_ILLEGALDATA;
        return ERR_NOTSUPPORT;
    }
    const bool carrier = asked.checkCarrierSheet;
    const lv::cdc::CarrierSheetEntry sheets = lv::cdc::carrierSheetEntry();
    if (carrier && sheets.readImage == nullptr)
        return refuseEngineMissing("carrier sheet and two-side merge", pStatus);
    const bool fixedSize = fixedSizeMode(out, asked);
    const int64_t bpl = regionBytesPerLine(in);
    const long lines = std::max(0L, lSrcRequestLines);
    const uint8_t *request = lines > 0 && pSrcRequest != nullptr
                                 ? static_cast<const uint8_t *>(pSrcRequest) + (int64_t(in.x) * in.BitsPerPixel + 7) / 8
                                 : nullptr;
    long docType = 0, width = fixedSize ? long(out.ImageWidth) : 0, height = fixedSize ? long(out.ImageHeight) : 0;
    long status = SS_OK;
    lv::cdc::ReadImageRequest q;
    q.lSrcBitsPerPixel = in.BitsPerPixel;
    q.lSrcChannelSeq = lv::modeChannelOrder(lv::lowMode(in.ScanMode));
    q.lDstChannelSeq = outCode;
    q.lSrcWidth = long(in.Pixel);
    q.lSrcHeight = long(in.Line);
    q.lSrcHeightReq = lines;
    q.lSrcBytesPerLine = long(bpl);
    q.lXResolution = in.XRes;
    q.lYResolution = in.YRes;
    q.nDoFixedSizeCrop = fixedSize ? 1 : 0;
    long result = 0;
    const lv::cdc::ReadImageOutputs outs{reinterpret_cast<uint8_t **>(pDes), nullptr, &docType, &width, &height,
                                         &status};
    if (!carrier) {
        result = lv::cdc::readImageFlat(side, lv::regionStart(pSrc, in), request, q, outs);
    } else if (in.ScanType == 2 && (out.Merge2Side & 0x01) != 0 && sheets.isCarrierSheet() != 0) {
        // A two-side run: nothing for the front page, the merged image with
        // the rear.
        if (side == 0) {
            status = SS_BLANKPAGE;
            if (!fixedSize)
                width = height = 0;
        } else {
            result = sheets.readMerged({reinterpret_cast<uint8_t **>(pDes), nullptr, layout.bits, outCode,
                                        fixedSize ? 1 : 0, &width, &height, &status});
        }
    } else {
        result = sheets.readImage(lv::regionStart(pSrc, in), request, q, outs);
    }

    if (docType == 1)
        status = SS_TAIWANIDCARDFRONT;
    else if (docType == 2)
        status = SS_TAIWANIDCARDREAR;
    if (result >= 0) {
        out.ImageWidth = uint32_t(width);
        out.ImageHeight = uint32_t(height);
    } else {
        cdcResetPageInProgress(side);
    }
    LVLOG(kLog, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", int(out.ImageWidth), int(out.ImageHeight));
    if (result >= 0 && *pDes != nullptr && width > 0 && height > 0) {
        const int outBits = layout.bits;
        // A dump holds gray and colour; a 4-byte output is not dumped.
        const int mode = outBits == 8 ? 2 : outBits == 24 ? 4 : 0;
        lv::cdc::dumpImage("LVCDC_", "_pDes", *pDes, width, height, (width * outBits + 7) / 8, mode, in);
    }
    *pStatus = status;
    return result;
}

// A record no buffer could back is refused before the memory probe reads
// the source's last byte through it and before the engine sizes anything
// by it; LV_OK for a record that may go on (or none: the entry refuses it),
// with what its AutoCrop word asks in *asked.
long refuseUnboundedRecord(const NIDATA *pNi, long *pStatus, lv::AutoCropFlags *asked)
{
    if (pNi == nullptr)
        return LV_OK;
    const lv::CheckedRecord checked = lv::checkRecord(*pNi);
    if (checked.bounds.failed() && pStatus != nullptr)
        *pStatus = checked.bounds.status;
    *asked = checked.autoCrop;
    return checked.bounds.result;
}

// Runs an entry under the runner flag, with its status and its reset.
template <typename Body>
long runEntry(const char *name, long *pStatus, bool resetsJob, Body body)
{
    lv::cdc::EngineRun run;
    LVLOG(kLog, "%s In\n", name);
    long status = SS_OK;
    const long result = body(&status);
    // The whole-page and switch-background modes hold for one strip or read
    // call: a caller sets them again before each call that needs them.
    cdcSetPageMode(0);
    cdcSetSwitchBgMode(0);
    if (pStatus != nullptr)
        *pStatus = status;
    if (result < 0) {
        LVLOG(kLog, "Reset.\n");
        cdcResetCDC();
        resetCarrierSheets();
        if (resetsJob)
            resetJob();
    }
    LVLOG(kLog, "Out: msg=%d, status=%d\n", int(result), int(status));
    return result;
}

} // namespace

long INT_DeskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                        long *plSrcRequestLines)
{
    return runEntry("INT_DeskewCropCont", pStatus, true, [&](long *status) {
        // The reset call (no source, no output) reads nothing of the record.
        const bool reset = pSrc == nullptr && pDes == nullptr;
        lv::AutoCropFlags asked;
        if (const long refused = reset ? LV_OK : refuseUnboundedRecord(pNi, status, &asked); refused < 0)
            return refused;
        if (pNi != nullptr) {
            const long t = MemoryAllocationTest(pSrc, 1, lv::sourceBytes(pNi->InImage), status);
            if (t < 0)
                return t;
        }
        return deskewCropCont(pSrc, pDes, pNi, asked, pDocInfo, status, plSrcRequestLines);
    });
}

long INT_GetDeskewCropContImage(void *pSrc, void **pDes, NIDATA *pNi, void *pSrcRequest, long *pStatus,
                                long lSrcRequestLines)
{
    return runEntry("INT_GetDeskewCropContImage", pStatus, false, [&](long *status) {
        lv::AutoCropFlags asked;
        if (const long refused = refuseUnboundedRecord(pNi, status, &asked); refused < 0)
            return refused;
        return getDeskewCropContImage(pSrc, pDes, pNi, asked, pSrcRequest, status, lSrcRequestLines);
    });
}

long INT_DeskewCrop(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus)
{
    LVLOG(kLog, "DeskewCrop In\n");
    long status = SS_OK;
    if (pSrc == nullptr || pNi == nullptr) {
        if (pStatus != nullptr)
            *pStatus = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    if ((pNi->InImage.ScanMode & 0x7F) < 2) {
        if (pStatus != nullptr)
            *pStatus = SS_MODEUNSUPPORTED;
        return ERR_BADVALUE;
    }
    lv::AutoCropFlags asked;
    if (const long refused = refuseUnboundedRecord(pNi, pStatus, &asked); refused < 0)
        return refused;
    if (pNi->InImage.ScanType == 0)
        return lv::cdc::deskewCropFlatbed("INT_DeskewCrop", static_cast<const uint8_t *>(pSrc), pNi->InImage, pDes, pNi,
                                          asked, pDocInfo, pStatus);
    // Both halves run inside one take of the engine, so no other job's strip
    // comes between the analysis and its read-back.
    lv::cdc::EngineRun run;
    long result = MemoryAllocationTest(pSrc, 1, lv::sourceBytes(pNi->InImage), &status);
    long request = 0;
    if (result >= 0) {
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(0);
        result = INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, &status, &request);
    }
    if (result >= 0 && status != SS_BLANKPAGE) {
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(0);
        result = INT_GetDeskewCropContImage(pSrc, pDes, pNi, nullptr, &status, 0);
    }
    lv::orientSmallDocument("INT_DeskewCrop", pDes, pNi, asked, &result, &status);
    if (pStatus != nullptr)
        *pStatus = status;
    if (pDocInfo != nullptr)
        LVLOG(kLog, "Out: SkewedAngle=%f\n", double(pDocInfo->fSkewedAngle));
    LVLOG(kLog, "Out: msg=%d, status=%d\n", int(result), int(status));
    return result;
}
