/*
 * info_records.h - what one side of a page carries from strip to strip.
 *
 *   CDCInfo            settings of the current strip, sample images, edge
 *                      planes, region of interest, document rectangle,
 *                      border positions and the per-side angle
 *   CDCInputInfo       page and side of the strip, resolutions, the lines
 *                      carried over between strips, column maps and the
 *                      calibration-line marks
 *   CDCBackgroundInfo  the measured scanner background of each side
 *   CDCOutputInfo      output geometry and mask; CDCDocInfo the document
 *
 *   cdcSetScanInfo       once per strip: the strip's settings, and the
 *                        carried-over lines turned into its top extension
 *   cdcSetBackgroundInfo when a side's page starts: its measured background
 *   cdcResetInfo         one side back to its defaults
 *   cdcDelete*Info       release what a record owns (any number of times)
 *
 * Differences from the library's own record layout, on purpose: buffers
 * are vectors (released = empty, so a record cannot leak or free twice);
 * fields kept as A/B pointer pairs there are two-element arrays here,
 * indexed by the side (0 front, 1 rear); the second copy of a line-pair
 * line is an offset into its block; the edge planes' and region's origins
 * are offsets (nEdgeOriginOffset) into their blocks. cdcSetScanInfo and
 * cdcSetBackgroundInfo take their many arguments as one settings record.
 *
 * Record sets: the engine keeps two complete sets of the five records. Set
 * 0 serves every ordinary caller; set 1 belongs to the carrier-sheet code,
 * which selects it for the length of one of its operations and selects 0
 * again before it returns; the crop step keeps set 1's points in sample
 * pixels and saves its side points there. The engine's own steps reach the selected
 * set through cdcGet*Info or lv::cdc::selectedRecords(). The library's
 * other record layout calls a record set a "state slot"; it is the same
 * thing.
 *
 *   cdcSelectRecordSet   0 or 1 (any non-zero value selects 1)
 *   cdcGet*Info          the selected set's record
 *   LVResetCDC           the selected set back to a job's start, both sides;
 *                        selects set 0 and clears both page-in-progress marks
 *
 * Results: 1; -2 wrong arguments; -9 out of memory.
 */
#ifndef LUMIVEX_CROPDESKEW_INFO_RECORDS_H
#define LUMIVEX_CROPDESKEW_INFO_RECORDS_H

#include <cstdint>
#include <vector>

namespace lv::cdc {

/* Image lines kept between strips, one after the other, and the matching
 * infrared lines when the page has them. */
struct KeptLines {
    std::vector<uint8_t> image, ir;
    int32_t lines = 0;
    int32_t bytesPerLine = 0, irBytesPerLine = 0;
    bool empty() const { return lines <= 0 || image.empty(); }
};

/* Usable columns of a strip: byte 0xFF usable, 0 bad; for each column the
 * column read in its place. Both arrays have `margin` entries before
 * column 0 and after the last column. */
struct ColumnMap {
    std::vector<uint8_t> usable;
    std::vector<int16_t> pos;
    int32_t margin = 0, width = 0;
    uint8_t *bytes() { return usable.data() + margin; }
    int16_t *positions() { return pos.data() + margin; }
    /* Every column usable and read from itself; margins 0 (positions 0 on
     * the left, width - 1 on the right). Throws std::bad_alloc. */
    void init(int32_t columns, int32_t marginColumns);
};

/* Calibration-line marks: one byte per source line (the top-extension
 * lines first), then one per column. */
struct CalibrationMarks {
    std::vector<uint8_t> block;
    int32_t lineIndex0 = 0; // offset of the first strip line's mark
    int32_t colIndex0 = 0;  // offset of column 0's mark
};

} // namespace lv::cdc

struct CDCInputInfo {
    double dSzEOPGap = 0;
    int32_t nIsPageMode = 0;
    int32_t nIsRearSide = 0;
    int32_t nIsFirstStrip = 0;
    int32_t nFirstStripPending[2] = {0, 0};
    int32_t nDoHasIRImage[2] = {0, 0};
    lv::cdc::KeptLines topImageNext[2]; // after an output: the next document's top
    lv::cdc::KeptLines topEx[2];        // extension rows above the current strip
    lv::cdc::KeptLines topExNext[2];    // extension rows the current strip keeps for the next
    int32_t nScannedHeight = 0;
    int32_t nTopImageNextUsed = 0;
    int32_t nTopExLinesUsed = 0;
    int32_t nXResolution = 0, nYResolution = 0;
    lv::cdc::CalibrationMarks calMarks; // pCalLLOI
    lv::cdc::ColumnMap poi;             // pPOI
};

struct CDCBackgroundInfo {
    int32_t nDoGetBackground[2] = {0, 0};
    int32_t nDoDetectSide[2] = {0, 0};
    int32_t nDoDetectHorizontal[2] = {1, 1};
    std::vector<int32_t> bgPixelComp[2]; // per source column
    int32_t nIsLinePair[2] = {0, 0};
    std::vector<int32_t> bgLine[2]; // the line twice: [0, size) and [size, 2 size)
    int32_t nBgLineSize[2] = {0, 0};
    int32_t backgroundVal[2] = {0, 0};
    int32_t backgroundLumDiff[2] = {0, 0};
    int32_t backgroundLumVDiff[2] = {0, 0};
    int32_t backgroundWBCbStep[2] = {0, 0};
    int32_t backgroundWBCrStep[2] = {0, 0};
    int32_t backgroundChrDiff[2] = {128, 128};
    int32_t nDoDetectSideDiff[2] = {0, 0};
    int32_t backgroundValL[2] = {0, 0};
    int32_t backgroundValR[2] = {0, 0};
    int32_t nDoPadColor = 0;
    int32_t nDoUseBackgroundLum = 1;
    int32_t nDoUseBackgroundChr = 1;
    int32_t doGetBackgroundRegionEdge = 0;
    uint8_t byPaddedColorR = 0, byPaddedColorG = 0, byPaddedColorB = 0;
    int32_t nHasDetectedBgColor = 0;
    uint8_t byDetectedBgColorR = 0, byDetectedBgColorG = 0, byDetectedBgColorB = 0;

    const int32_t *bgLine1(int side) const { return bgLine[side].empty() ? nullptr : bgLine[side].data(); }
    const int32_t *bgLine2(int side) const
    {
        return bgLine[side].empty() ? nullptr : bgLine[side].data() + nBgLineSize[side];
    }
};

struct CDCInfo {
    int32_t AdaptiveMode = 0;
    int32_t nDoUseIREdgeOnly = 0;
    int32_t DoCrop = 0;
    int32_t nDoCropWithinImage = 0;
    int32_t DoDeskew = 0;
    int32_t DoSwitchBackground = 0;
    int32_t DoKeepShadow = 0;
    int32_t IsNoOutput = 0;
    int32_t DoCropReferFront = 0;
    int32_t DoDeskewReferFront = 0;
    int32_t DisableDetectBadPixels = 0;
    int32_t DoFillBadPixels = 0;
    int32_t DoFillCalibrationLine = 0;
    int32_t DoErodeDarkBorder = 0;
    int32_t nStripFlags[4] = {0, 0, 0, 0}; // top, left, right, bottom
    int32_t nStripReserved = 0;
    int32_t DoSwitchBackgroundFinal = 0;

    float fSmpScaleX = 1.0f, fSmpScaleY = 1.0f;
    std::vector<int32_t> pnSmpLineBg, pnSmpLineComBg;
    std::vector<uint8_t> pSmpImageOrg, pSmpImageLum;
    std::vector<uint8_t> pEdge; // two planes: visible, then infrared
    int32_t SampleWidth = 0, SampleHeight = 0;
    int32_t nSmpPadLeft = 0, nSmpPadRight = 0;
    int32_t SmpHeightMemDiff = 0, SmpHeightExtra = 0, nScaleOriginPos = 0;
    int32_t SampleResolution = 0;
    int32_t nSmpStride = 0;
    int32_t nEdgeStride = 0;
    int32_t nEdgeOriginOffset = 0;
    int32_t nEdgeMapSize = 0;
    std::vector<uint8_t> pROI;
    int32_t nROIStride = 0;
    int32_t nIsNotFirstStrip = 0;
    int32_t nSmpTopExLines = 0;
    int32_t nFrontRequestHeightLast = 0;
    int32_t nCropState = 0;
    int32_t nCSTerminateState = 0;
    int32_t nCropState2 = 0;
    double dAngleLast[2] = {0, 0};
    int32_t nLastImageBottomLeftPos[2] = {0, 0};
    int32_t nLastImageBottomPos[2] = {0, 0};
    int32_t nBorderPos_T_X = 0, nBorderPos_L_X = 0, nBorderPos_R_X = 0, nBorderPos_B_X = 0;
    int32_t nBorderPos_T_Y = 0, nBorderPos_L_Y = 0, nBorderPos_R_Y = 0, nBorderPos_B_Y = 0;
    int32_t nFrontBorderPos[8] = {};
    // Record set 1 only: where the left and right points stood after the
    // side crops, before the bottom crop and after it (sample pixels).
    int32_t nSideCropPos_L_X = 0, nSideCropPos_R_X = 0;
    int32_t nTopCropPos_L_X = 0, nTopCropPos_R_X = 0, nTopCropPos_L_Y = 0, nTopCropPos_R_Y = 0;
    int32_t nBottomCropPos_L_X = 0, nBottomCropPos_R_X = 0, nBottomCropPos_L_Y = 0, nBottomCropPos_R_Y = 0;
    int32_t nDocPos_Top = -1, nDocPos_Left = -1, nDocPos_Right = -1, nDocPos_Bottom = -1;
    double dCropHeightAdjust = 0;
    double dFrontCropHeightAdjust = 0;
    double ExtraCropT = 0, ExtraCropL = 0, ExtraCropR = 0, ExtraCropB = 0;
    double ShadowT = 0, ShadowL = 0, ShadowR = 0, ShadowB = 0;
    double EdgeFillT = 0, EdgeFillL = 0, EdgeFillR = 0, EdgeFillB = 0;
    double dExtraCropCompensationDocMax = 0;
    double dExtraCropCompensation = 0;
    int32_t DetectDocType = 0;
    double dStripValue[2] = {0, 0};
    double DetectDocLong = 0, DetectDocShort = 0, DetectDocBorderL = 0, DetectDocBorderS = 0;
    int32_t doDetectDocCutCorners = 0;
    int32_t nSideFailed[2] = {0, 0};
    // By side: the last strip's document ran on past the strip's end, so
    // the next strip's first rows continue it.
    int32_t nDocRunsOn[2] = {0, 0};
    // This strip: its bottom edge was found (not taken from the rough box),
    // and the sample rows at its top that continue the last strip's
    // document (0 for none).
    int32_t nBottomEdgeFound = 0;
    int32_t nContinuedRows = 0;
    // Sample columns at each side of the strip's edge search that get
    // vertical edges only: the strip's side range at the samples' 100 dpi.
    // The look-ahead rows of the read-back are searched the same way.
    int32_t nSideBand = 0;

    // Sample pixel (0, 0) of the visible and of the infrared plane, and of
    // the region of interest; null while the planes do not exist.
    uint8_t *edgeOrigin() { return pEdge.empty() ? nullptr : pEdge.data() + nEdgeOriginOffset; }
    uint8_t *irEdgeOrigin() { return pEdge.empty() ? nullptr : pEdge.data() + nEdgeMapSize + nEdgeOriginOffset; }
    uint8_t *roiOrigin() { return pROI.empty() ? nullptr : pROI.data() + nEdgeOriginOffset; }
};

struct CDCOutputInfo {
    int32_t nOutRotation = 0;
    int32_t nShareFrontRot180 = 0, nCSShareFrontRot180 = 0;
    int32_t OutWidth = 0;
    int32_t nShareFrontWidth = 0, nCSShareFrontWidth = 0;
    int32_t OutHeight = 0;
    int32_t nShareFrontHeight = 0, nCSShareFrontHeight = 0;
    double dOutAngle[2] = {0, 0};
    int32_t CropPosY_Beg = 0, CropPosY_End = 0, CropPosX_Beg = 0, CropPosX_End = 0;
    std::vector<uint8_t> pbyOutMaskROI;
    int32_t nOutMaskROIWidth = 0;
    int32_t nFrontLFSSize = 0, nFrontOutWidth = 0, nFrontOutHeight = 0;
};

struct CDCDocInfo {
    int32_t nDocWidth = 0, nDocHeight = 0;
    double dDocAngle = 0;
    int32_t nDocLeft = 0, nDocTop = 0;
};

/* The caller's settings of one strip (lengths in inches). */
struct CDCScanSettings {
    int32_t nIsRearSide = 0;
    int32_t AdaptiveMode = 0, nDoUseIREdgeOnly = 0, DoCrop = 0, nDoCropWithinImage = 0, DoDeskew = 0;
    double dSzEOPGap = 0, dExtraCropDarkBorder = 0;
    double ExtraCropT = 0, ExtraCropB = 0, ExtraCropL = 0, ExtraCropR = 0;
    double dExtraCropCompensationDocMax = 0, dExtraCropCompensation = 0;
    int32_t DoSwitchBackground = 0, DoKeepShadow = 0, IsPageMode = 0, nHasIRImage = 0;
    int32_t DoUseBackgroundLum = 1, DoUseBackgroundChr = 1, doGetBackgroundRegionEdge = 0;
    int32_t doDetectDocCutCorners = 0, IsNoOutput = 0, DoCropReferFront = 0, DoDeskewReferFront = 0;
    int32_t DisableDetectBadPixels = 1, DoFillBadPixels = 0, DoFillCalibrationLine = 0, DoErodeDarkBorder = 0;
    int32_t stripFlags[4] = {0, 0, 0, 0};
    int32_t Width = 0, WidthStep = 0, nXResolution = 0, nYResolution = 0, IRWidthStep = 0;
    double ShadowT = 0, ShadowB = 0, ShadowL = 0, ShadowR = 0;
    double EdgeFillT = 0, EdgeFillB = 0, EdgeFillL = 0, EdgeFillR = 0;
    int32_t DetectDocType = 0;
    double DetectDocLong = 0, DetectDocShort = 0, DetectDocBorderL = 0, DetectDocBorderS = 0;
};

/* A side's measured background. pBgCompLine (nWidth values) and pBgLine
 * (LineSize values) may be null. */
struct CDCBackgroundSettings {
    int32_t nIsRearSide = 0;
    int32_t DoDetectSide = 0, DoDetectHorizontal = 1, nDoGetBackground = 0;
    const int32_t *pBgCompLine = nullptr;
    int32_t nWidth = 0;
    int32_t IsLinePair = 0;
    const int32_t *pBgLine = nullptr;
    int32_t LineSize = 0;
    int32_t BackgroundVal = 0, BackgroundLumDiff = 0, BackgroundLumVDiff = 0;
    int32_t backgroundWBCbStep = 0, backgroundWBCrStep = 0, BackgroundChrDiff = 128;
    int32_t BackgroundValL = 0, BackgroundValR = 0;
    int32_t DoPadColor = 0;
    uint8_t PaddedColorR = 0, PaddedColorG = 0, PaddedColorB = 0;
};

int32_t cdcSetScanInfo(const CDCScanSettings &s, CDCBackgroundInfo *pBg, CDCInputInfo *pIn, CDCInfo *pInfo);
int32_t cdcSetBackgroundInfo(const CDCBackgroundSettings &s, CDCBackgroundInfo *pBg, CDCInputInfo *pIn);
void cdcSetPaddingInfo(CDCBackgroundInfo *pBg, int32_t DoPadColor, uint8_t PaddedColorR, uint8_t PaddedColorG,
                       uint8_t PaddedColorB);
void cdcResetInfo(int32_t nIsRearSide, CDCBackgroundInfo *pBg, CDCInputInfo *pIn, CDCInfo *pInfo, CDCDocInfo *pDocInfo,
                  CDCOutputInfo *pOut);
void cdcDeleteCDCInfo(CDCInfo *pInfo);
void cdcDeleteInputInfo(CDCInputInfo *pIn);
void cdcDeleteOutputInfo(CDCOutputInfo *pOut);
void cdcDeleteDocInfo(CDCDocInfo *pDocInfo);

/* One complete set of the five working records. */
struct CDCRecordSet {
    CDCBackgroundInfo bg;
    CDCInputInfo in;
    CDCInfo info;
    CDCDocInfo doc;
    CDCOutputInfo out;
};

void cdcSelectRecordSet(int set);
int cdcGetSelectedRecordSet();
CDCBackgroundInfo *cdcGetBackgroundInfo();
CDCInputInfo *cdcGetInputInfo();
CDCInfo *cdcGetCDCInfo();
CDCDocInfo *cdcGetDocInfo();
CDCOutputInfo *cdcGetOutputInfo();
/* Always 1. */
int32_t LVResetCDC();

namespace lv::cdc {

/* The selected record set (the pointers cdcGet*Info return), and a set by
 * its number (0 or 1). Used by the thread that owns the engine. */
CDCRecordSet &selectedRecords();
CDCRecordSet &recordSet(int set);
// Frees both sets (the library's unload).
void releaseRecordSets();

/* As cdcDeleteCDCInfo, except that the sample images, edge planes and
 * region keep their memory (empty) for the next strip to refill. */
void clearStripInfo(CDCInfo *pInfo);

/* Empties a vector and gives its memory back. */
template <typename T>
void release(std::vector<T> &v)
{
    std::vector<T>().swap(v);
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_INFO_RECORDS_H */
