// The carrier-sheet engine's side call: crop, recognition, the crop inside
// the sheet, border finishing, output size, and the merge's store.
#include "carrier/carrier_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "carrier/border_finish.h"
#include "carrier/canvas.h"
#include "carrier/merge_state.h"
#include "carrier/recognition.h"
#include "carrier/sheet_crop.h"
#include "carrier/work_memory.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/large_pages.h"

namespace {

// Takes one scanned side through crop, sheet recognition, the crop inside the sheet, border
// finishing and output sizing; in a merge it also stores the side and lays out the joint canvas.
// LVCarrierSheet_2D checks the arguments, and handleSide runs the steps over one SideCall. The
// engine's parameters, side images and crop record set 1 outlive the call: that is how a rear
// finds the front's sheet, and how LVReadCDCSImage_2D finds the crop whose pixels it reads. The
// size call therefore comes before the read, and in a duplex merge the front comes before the
// rear, because the front clears the stores.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000003;
constexpr uint32_t kLogStep = 0x80000004;
constexpr double kDegree = 0.01745329;

// Option bits the engine reads.
enum : int64_t {
    kCrop = 0x1,
    kDeskew = 0x2,
    kSwitchBg = 0x8,
    kPageMode = 0x10,
    kNoOutput = 0x80,
    kRecognise = 0x200,
    kMerge = 0x400,
    kVertical = 0x800,
    kA5 = 0x2000,
    kSingleWithoutSheet = 0x20000,
    kFixedOrder = 0x40000,
    kSideInvert = 0x80000,
    kCropWithin = 0x800000,
    kNotTopAligned = 0x2000000,
};

// The bits handed on unchanged to the crop engine's run.
constexpr int64_t kPassedBits = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x4000 | 0x10000 |
                                0x100000 | 0x200000 | 0x8000000 | 0x10000000 | 0x40000000;

// Selects the crop engine's carrier-sheet record set until the scope ends.
struct CarrierRecordSet {
    // Bound to a scope so that each early return goes back to record set 0. Copying is deleted
    // because a second destructor would switch the set back too early.
    CarrierRecordSet() { cdcSelectRecordSet(1); }
    ~CarrierRecordSet() { cdcSelectRecordSet(0); }
    CarrierRecordSet(const CarrierRecordSet &) = delete;
    CarrierRecordSet &operator=(const CarrierRecordSet &) = delete;
};

// Adds a half and cuts the fraction, 2.5 giving 3. This rounds to the nearest for values from zero
// up, since the cut goes toward zero.
int32_t rnd(double v) { return int32_t(v + 0.5); }

int32_t luminanceOf(int64_t r, int64_t g, int64_t b)
{
    // The weights add up to 1, so white stays 255; pure red gives 76.245, hence 76.
    return std::clamp(rnd(0.299 * double(r) + 0.587 * double(g) + 0.114 * double(b)), 0, 255);
}

// Writes to set 1 by number, whichever record set is selected at the moment.
void setTerminateState(int32_t side) { lv::cdc::recordSet(1).info.nCSTerminateState = side; }

// The pass-through copy of a side no crop ran on, in the destination's
// channel order (the destination's capacity checked by the caller).
int32_t copyUnchanged(const CDCSSideImage &src, const CDCSReadTarget &t)
{
    const int spp = src.samplesPerPixel;
    // Grey stays grey whatever order is asked for. Colour gets a fourth byte for the sequences 2,
    // 4 and 5 and three bytes otherwise.
    const int dch = spp == 1 ? 1 : t.dstSeq == 2 || t.dstSeq == 4 || t.dstSeq == 5 ? 4 : 3;
    // Checked before any write: a whole row of destination pixels has to fit its line.
    if (int64_t(dch) * src.width > t.bytesPerLine)
        return -2;
    int so[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0};
    cdcGetRGBChannelSequence(spp, unsigned(src.channelSeq), so);
    cdcGetRGBChannelSequence(dch, unsigned(t.dstSeq), d);
    for (int64_t y = 0; y < src.height; ++y) {
        const uint8_t *s = src.rows[y];
        uint8_t *o = t.dst + y * t.bytesPerLine;
        for (int64_t x = 0; x < src.width; ++x, s += spp, o += dch) {
            if (dch == 1) {
                o[0] = s[0];
                continue;
            }
            for (int k = 0; k < 3; ++k)
                o[d[k]] = s[so[k]];
            // A source without a fourth channel leaves 0 in the destination's fourth byte.
            if (dch == 4)
                o[d[3]] = spp == 4 ? s[so[3]] : 0;
        }
        // Cut to the shorter of source width and destination line, so neither row is overrun.
        if (t.irDst != nullptr && src.ir != nullptr)
            std::memcpy(t.irDst + y * t.irBytesPerLine, src.ir + y * src.irBytesPerLine,
                        size_t(std::min<int64_t>(src.width, t.irBytesPerLine)));
    }
    return 1;
}

// The state of one side call, step to step.
struct SideCall {
    const CDCSSheetSettings &sheet;
    const CDCParam &param;
    const CDCSideParam &sideParam;
    const CDCSSideImage &src;
    const CDCSSideOutputs &out;
    // A reference to the engine-wide parameters, not a copy. What one side writes here is seen by
    // the next side's call and by the read.
    CDCSParameters &p = lv::cs::parameters();
    int64_t opt = 0;
    int32_t side = 0;
    bool duplex = false, merge = false, switchBg = false, pageMode = false;
    bool vertical = false, cropWithin = false;
    double sideRange = 0.06, margin = 0;
    int32_t noShadow[4] = {0, 0, 0, 0};
    int32_t CSType = 0, darkMode = 0, DoBlackBGPassCrop = 0;
    CDCSImage *image = nullptr; // the working side image
    int32_t result = 1;
    float skew = 0;
    int64_t requestLines = 0, badPixels = 0;
    int32_t cropW = 0, cropH = 0;        // the crop engine's output size
    int32_t outW = 0, outH = 0;          // the call's output size
    int64_t originX = 0, originY = 0;
    int32_t trimX = 0, trimY = 0;        // the merge's margin trimmed from this side
    // Set once finishAndSize has written the terminate state, so that LVCarrierSheet_2D does not
    // write it again.
    bool terminated = false;
    double ptnHeight = 0.835;            // inches; this call's recognition
    int32_t blackSheet = 0;
    // Where the side's next document may start (source lines): the crop
    // engine's last-image bottom pair, moved below the rest of the sheet.
    int32_t topLines[2] = {0, 0};
};

// Returns the message to log and sets the result code, or returns null and leaves the code alone
// when the arguments pass. It runs before any step that relies on these limits.
const char *checkArguments(const SideCall &c, int32_t *code)
{
    const CDCSSideImage &s = c.src;
    // The INT32_MAX limits let the later steps narrow these sizes to 32 bits without losing
    // anything.
    if (s.width < 1 || s.rows == nullptr || s.bytesPerLine < 1 || s.height < 1 || s.width > INT32_MAX ||
        s.height > INT32_MAX || s.bytesPerLine > INT32_MAX) {
        *code = -2;
        return "Error!! Wrong parameters - Bad srcImage.\n";
    }
    // Infrared pointer and line length come together or not at all.
    if ((s.irBytesPerLine > 0) != (s.ir != nullptr) || s.irBytesPerLine > INT32_MAX) {
        *code = -2;
        return "Error!! Wrong parameters - Bad pIRImage.\n";
    }
    // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
    if (s.bitsPerSample != 8 || (s.samplesPerPixel != 1 && s.samplesPerPixel != 3 && s.samplesPerPixel != 4) ||
        s.channelSeq < 0 || s.channelSeq > 5 || (s.samplesPerPixel == 3 && s.channelSeq == 5) || s.xres < 50 ||
        s.yres < 50 || s.xres > INT32_MAX || s.yres > INT32_MAX) {
        *code = -4;
        return "Error!! Wrong parameters.\n";
    }
    // A row shorter than its pixels would be read past its end.
    if (s.bytesPerLine < s.width * s.samplesPerPixel || (s.ir != nullptr && s.irBytesPerLine < s.width)) {
        *code = -2;
        return "Error!! Wrong parameters - Bad srcImage.\n";
    }
    // A merge reads the side's pixels into its store, which rules out the option for no output.
    if ((c.param.lOptions & kMerge) != 0 && (c.param.lOptions & kNoOutput) != 0) {
        *code = -4;
        return "Error!! Wrong parameters - Wrong settings.\n";
    }
    // A merge joins a front and a rear, so a one-sided job cannot ask for it.
    if ((c.param.lOptions & kMerge) != 0 && c.sheet.nIsDuplex == 0) {
        *code = -2;
        return "Error!! Wrong parameters - Wrong settings.\n";
    }
    // The unit is the divisor that turns the settings' lengths into inches, so zero has to be
    // refused here.
    if (c.param.lResolutionUnit < 1) {
        *code = -2;
        return "Error!! Wrong parameters.\n";
    }
    return nullptr;
}

// Forgets the recognised sheet, its order and its points. Background levels and rotation angles
// stay.
void clearRecognition(CDCSParameters &p)
{
    p.IsCarrierSheet = p.IsCSInvert = 0;
    p.CSLeftX = p.CSLeftY = p.CSRightX = p.CSRightY = 0;
    p.nCSMirrorOffsetX = 0;
}

// The side, and a new document's reset.
int32_t startDocument(SideCall &c)
{
    c.side = c.sideParam.nIsRearSide != 0 ? 1 : 0;
    c.duplex = c.sheet.nIsDuplex == 1;
    const double unit = double(c.param.lResolutionUnit);
    // Converted to inches with a floor of 0.06: a setting of 50 at 1000 units to the inch is 0.05
    // and becomes 0.06.
    c.sideRange = std::max(double(c.sideParam.lDetectSideRange) / unit, 0.06);
    // The flags say "no shadow", so a setting of zero gives 1. Their order is top, left, right,
    // bottom, as CDCSFinishRequest expects.
    c.noShadow[0] = c.sideParam.lShadow_Top == 0;
    c.noShadow[1] = c.sideParam.lShadow_Left == 0;
    c.noShadow[2] = c.sideParam.lShadow_Right == 0;
    c.noShadow[3] = c.sideParam.lShadow_Bottom == 0;
    // A document starts on the engine's first call, on any one-sided call, and on the front of a
    // duplex merge. Other duplex calls keep the stored recognition and images; a merge's rear
    // needs both.
    const bool newDoc =
        !lv::cs::engineStarted() || c.sheet.nIsDuplex == 0 || (c.side == 0 && c.duplex && (c.opt & kMerge) != 0);
    if (newDoc) {
        lv::cs::engineStarted() = true;
        if (c.param.nIsFirstDoc != 0) {
            LVLOG(kLogStep, "Reset CDCS function.\n");
            const int32_t r = cdcsResetCDCS();
            // The record set is selected again after the reset, because the steps that follow work
            // on set 1.
            cdcSelectRecordSet(1);
            if (r < 1)
                return r;
        }
        clearRecognition(c.p);
        cdcsResetCSImage(&lv::cs::frontImage());
        cdcsResetCSImage(&lv::cs::rearImage());
        lv::cs::mergeLayout() = CDCSMergeLayout{};
    }
    c.image = c.side == 1 ? &lv::cs::rearImage() : &lv::cs::frontImage();
    return 1;
}

// The options of this side.
void takeOptions(SideCall &c)
{
    CDCSParameters &p = c.p;
    const int64_t o = c.opt;
    c.merge = (o & kMerge) != 0;
    p.nIsMergeMode = c.merge ? 1 : 0;
    c.pageMode = (o & kPageMode) != 0;
    c.switchBg = (o & kSwitchBg) != 0;
    // Needs both crop bits and no deskew: the masked comparison fails if either bit is missing.
    c.cropWithin = (o & kDeskew) == 0 && (o & (kCropWithin | kCrop)) == (kCropWithin | kCrop);
    if (c.cropWithin && (c.param.nDetectDocType & 1) != 0) {
        LVLOG(kLogError, "Warning!! Disable DoCropWithinImage mode because of Taiwan ID card recognition.\n");
        c.cropWithin = false;
    }
    p.nIsNotTopAlignedDoc = (o & (kRecognise | kNotTopAligned)) == (kRecognise | kNotTopAligned) ? 1 : 0;
    // Types are bit sets below 64; a value outside that range counts as no type.
    c.CSType = c.sheet.CarrierSheetType >= 0 && c.sheet.CarrierSheetType < 64 ? int32_t(c.sheet.CarrierSheetType) : 0;
    // The tests run in order, so mode 3 wins over 4 and 4 over 5 when several bits are set. Bit
    // 0x1000 with none of the companions gives mode 1.
    if ((o & 0x1000) != 0)
        c.darkMode = (o & 0x9000) == 0x9000       ? 3
                     : (o & 0x401000) == 0x401000 ? 4
                     : (o & 0x20001000) == 0x20001000 ? 5
                                                      : 1;
    // Dark-border handling is dropped unless both crop and deskew are on.
    if ((o & (kCrop | kDeskew)) != (kCrop | kDeskew))
        c.darkMode = 0;
    c.vertical = c.merge && (o & kVertical) != 0;
    p.nSamplesPerPixel = c.src.samplesPerPixel;
    p.nChannelSeq = c.src.channelSeq;
    p.nBitsPerSample = 8;
    p.nResolutionX = int32_t(c.src.xres);
    p.nResolutionY = int32_t(c.src.yres);
    // Outside a merge, and on a merge's front, the angles are taken anew. A merge's rear keeps the
    // orientation and front angle settled by the front call, including changes made in
    // mergeAfterRecognition, and takes only its own rear angle.
    if (!c.merge || (c.side == 0 && c.duplex)) {
        p.lOrientationAngle = lv::cdc::cdcSnapOrientation(c.param.lOrientationAngle);
        p.nFrontRotateAngle = lv::cdc::cdcSnapOrientation(c.sheet.nFrontRotateAngle);
        p.nRearRotateAngle = lv::cdc::cdcSnapOrientation(c.sheet.nRearRotateAngle);
    } else {
        // Repeats for the rear what mergeAfterRecognition does for a front with a recognised
        // sheet: the canvas stays unturned.
        if ((o & kSingleWithoutSheet) != 0 && p.IsCarrierSheet != 0)
            p.lOrientationAngle = 0;
        p.nRearRotateAngle = lv::cdc::cdcSnapOrientation(c.sheet.nRearRotateAngle);
    }
    const double unit = double(c.param.lResolutionUnit);
    p.dEdgeFill_Top = double(c.param.lEdgeFill_Top) / unit;
    p.dEdgeFill_Left = double(c.param.lEdgeFill_Left) / unit;
    p.dEdgeFill_Right = double(c.param.lEdgeFill_Right) / unit;
    p.dEdgeFill_Bottom = double(c.param.lEdgeFill_Bottom) / unit;
    p.nFrontVerticalNoFlip = c.sheet.nFrontVerticalNoFlip != 0 ? 1 : 0;
    p.nDoSetPaddedColor = int32_t(c.param.nDoSetPaddedColor);
    p.byFillR = int32_t(c.param.byFillR & 0xFF);
    p.byFillG = int32_t(c.param.byFillG & 0xFF);
    p.byFillB = int32_t(c.param.byFillB & 0xFF);
    // Only modes 1 and 5 are passed on as erosion. Modes 3 and 4 are cuts, made later in
    // cdcsSetCSParameters.
    p.nDoErodeDarkBorder = c.darkMode == 1 || c.darkMode == 5 ? c.darkMode : 0;
    // Two inches are added around a merged side and trimmed again in storeCroppedSide. The trimmed
    // pixels stay in the buffer, and mergeSizing uses them to even out the two sides.
    c.margin = c.merge && !c.switchBg ? 2.0 : 0;
}

lv::cdc::SourceView sourceOf(const CDCSSideImage &s)
{
    // The view borrows the source's rows and infrared, so it must not outlive them. Look-ahead
    // rows keep their defaults here; LVReadCDCSImage_2D fills them in itself.
    lv::cdc::SourceView v;
    v.stripRows = s.rows;
    v.bytesPerLine = s.bytesPerLine;
    v.width = int32_t(s.width);
    v.height = int32_t(s.height);
    v.channels = s.samplesPerPixel;
    v.sequence = s.channelSeq;
    cdcGetRGBChannelSequence(s.samplesPerPixel, unsigned(s.channelSeq), v.order);
    v.ir = s.ir;
    v.irBytesPerLine = s.irBytesPerLine;
    return v;
}

// The crop engine's own crop of the side on record set 1. Returns
// whether the side goes on to recognition (else pass-through).
bool cropSide(SideCall &c)
{
    CDCParam q;
    q.nDoInternalSettings = 1;
    q.wVID = c.param.wVID;
    q.wPID = c.param.wPID;
    q.nAdaptiveMode = c.param.nAdaptiveMode;
    q.nIsFirstDoc = c.param.nIsFirstDoc;
    q.nIsBackgroundStrip = c.param.nIsBackgroundStrip;
    // Never the background-region edges (0x4000000), which keep only the
    // edges of what stands out of the backing's level: on a backing near
    // the header's printed ground the header's edges went, the ordinary
    // crop began below it and the sheet was not recognised (the whole
    // sheet came out); on one near the sleeve's level the sheet's sides and
    // bottom went. The crop inside the sheet finds a document that is not
    // top-aligned on the edge map as it finds any other.
    int64_t o = c.opt & kPassedBits;
    // The passed bits leave out 0x1000, so the crop engine hears of modes 1 and 5 only. In modes 3
    // and 4 it runs without a dark-border request.
    if (c.darkMode == 1)
        o |= 0x1000;
    else if (c.darkMode == 5)
        o |= 0x20001000;
    q.lOptions = o;
    q.lResolutionUnit = c.param.lResolutionUnit;
    // A 0.0333 inch gap in the settings' unit: 1000 units to the inch give 33.
    q.lEOPGap = rnd(double(c.param.lResolutionUnit) * 0.0333);
    q.nDoSetPaddedColor = c.param.nDoSetPaddedColor;
    q.byFillR = c.param.byFillR;
    q.byFillG = c.param.byFillG;
    q.byFillB = c.param.byFillB;
    q.lExtraCropDarkBorder = c.param.lExtraCropDarkBorder;
    q.lExtraCrop_Top = c.param.lExtraCrop_Top;
    q.lExtraCrop_Left = c.param.lExtraCrop_Left;
    q.lExtraCrop_Right = c.param.lExtraCrop_Right;
    q.lExtraCrop_Bottom = c.param.lExtraCrop_Bottom;
    q.lExtraCropCompensationDocMax = c.param.lExtraCropCompensationDocMax;
    q.lExtraCropCompensation = c.param.lExtraCropCompensation;
    // Types with bits 1 and 4 both set ask for the rough crop, and so does bit 8: types 5 and 8
    // give 1, type 4 gives 0.
    q.nDoRoughCropForCS = (c.CSType & 5) == 5 ? 1 : (c.CSType >> 3) & 1;
    q.lEdgeFill_Top = c.param.lEdgeFill_Top;
    q.lEdgeFill_Left = c.param.lEdgeFill_Left;
    q.lEdgeFill_Right = c.param.lEdgeFill_Right;
    q.lEdgeFill_Bottom = c.param.lEdgeFill_Bottom;
    q.nDetectDocType = c.param.nDetectDocType;
    q.dDetectDocLong = c.param.dDetectDocLong;
    q.dDetectDocShort = c.param.dDetectDocShort;
    q.dDetectDocBorderL = c.param.dDetectDocBorderL;
    q.dDetectDocBorderS = c.param.dDetectDocBorderS;
    const lv::cdc::StripFlags flags = lv::cdc::cdcDecodeOptions(q, c.sideParam, c.src.ir != nullptr);
    const lv::cdc::StripParams sp =
        lv::cdc::stripParamsOf(q, c.sideParam, flags, int32_t(c.src.xres), int32_t(c.src.yres));
    LVLOG(kLogStep, "LVCropDeskewCont_2D\n");
    lv::cdc::StripResult r;
    const int code = lv::cdc::LVCropDeskewCont(sourceOf(c.src), sp, &r);
    c.requestLines = r.requestLines;
    c.badPixels = r.badPixels;
    c.cropW = r.width;
    c.cropH = r.height;
    CDCInfo &info = lv::cdc::recordSet(1).info;
    c.skew = float(info.dAngleLast[c.side]);
    // Taken out of the record here, moved on by cropInsideSheet and written back by finishAndSize.
    c.topLines[0] = info.nLastImageBottomLeftPos[c.side];
    c.topLines[1] = info.nLastImageBottomPos[c.side];
    LVLOG(kLogStep, "cdcsGetCSParameters\n");
    cdcsGetCSParameters(c.side, &c.p);
    if (code == 1 && c.cropW >= 1 && c.cropH >= 1)
        return true;
    c.result = code; // a failure, or 2 and 102: the side is usable uncropped
    // This flag lasts beyond the call: handleSide hands the side on whole, and LVReadCDCSImage_2D
    // later copies the page instead of reading a crop.
    c.p.nIsPassThrough = 1;
    info.dStripValue[c.side] = 0;
    return false;
}

// A sleeve near the backing's level shows no sides: the ordinary crop
// takes its skew from the header and the document together, and a
// document turned in the sleeve turns it by as much. Along that skew the
// header's slots ran off their rows (the sheet was not recognised), or,
// read still, the sheet's lines (the header's, its pocket's end, where its
// sides meet them) were laid at the document's skew. When the header band
// alone lies at another skew (half a degree or more), type 6 reads once
// more along the band's, and a sheet recognised so keeps that skew for the
// crop inside it (which measures a document that is not top-aligned on its
// own edges); otherwise what the first reading found stays.
int32_t recogniseAlongHeader(SideCall &c, lv::cs::SampleView &v, int32_t topY, const lv::cs::RecognitionOutputs &o6,
                             CDCSParameters *found, int32_t *black, double docW, double docL)
{
    double band = 0;
    // Returning 1 here means "go on with the first reading". With the crop at 0.4 degrees, a band
    // at 0.8 is too close to read again, while one at 1.2 is read.
    if ((c.CSType & 32) == 0 || !lv::cs::typeSixSized(docW, docL) || !lv::cs::headerBandAngle(c.side, &band) ||
        std::fabs(band - v.angle) < 0.5)
        return 1;
    // The second reading writes through o6 into the same fields, so the first result is set aside
    // to be put back if needed. The top position goes back to its value before the first reading,
    // so both readings start from the same place.
    const CDCSParameters first = *found;
    const int32_t firstBlack = *black, firstTop = *v.topY;
    *v.topY = topY;
    const double crop = v.angle;
    v.angle = band;
    LVLOG(kLogStep, "cdcsCSRecognition_T6 along the header band, angle %f\n", band);
    const int32_t r = cdcsCSRecognition_T6(v, 0, c.side, int32_t(c.sheet.nIsDuplex), c.CSType, docW, docL, o6);
    // On success the band's angle stays both in the view, for the recognisers that follow, and in
    // the record, for the inner crop and the reported skew. If no sheet was found, everything from
    // the first reading is restored, the angle included. A failure is returned without restoring,
    // since it ends the call.
    if (r >= 1 && found->IsCarrierSheet != 0) {
        lv::cdc::recordSet(1).info.dAngleLast[c.side] = band;
    } else if (r >= 1) {
        *found = first;
        *black = firstBlack;
        *v.topY = firstTop;
        v.angle = crop;
    }
    return r;
}

// The header recognisers on copies of the stored results.
int32_t recognise(SideCall &c, CDCSParameters *found)
{
    *found = c.p;
    // The recognisers write through pointers into this copy. The engine's own parameters stay as
    // they were until keepRecognition chooses what to take over.
    CDCSParameters &f = *found;
    lv::cs::SampleView v = lv::cs::sideSamples(c.side, 0);
    int32_t black = 0;
    lv::cs::RecognitionOutputs outs;
    outs.IsCarrierSheet = &f.IsCarrierSheet;
    outs.IsCSInvert = &f.IsCSInvert;
    outs.CSLeftX = &f.CSLeftX;
    outs.CSLeftY = &f.CSLeftY;
    outs.CSRightX = &f.CSRightX;
    outs.CSRightY = &f.CSRightY;
    outs.CSPtnHeight = &f.CSPtnHeight;
    // The cropped size in inches: 2550 pixels at 300 dpi are 8.5.
    const double docW = double(c.cropW) / c.p.nResolutionX, docL = double(c.cropH) / c.p.nResolutionY;
    const int32_t isDuplex = int32_t(c.sheet.nIsDuplex);
    bool ranT6 = false;
    int32_t r = 1;
    // On a rear the stored code is the front's. A front read as another type skips type 6 here and
    // goes straight to its own recogniser below.
    if (f.IsCarrierSheet == 0 || f.IsCarrierSheet == 32) {
        lv::cs::RecognitionOutputs o6 = outs;
        // Only the type 6 reading reports a black sheet, so the extra output goes into a copy of
        // the pointers.
        o6.CheckIsBlackSheet = &black;
        LVLOG(kLogStep, "cdcsCSRecognition_T6\n");
        // Remembered before the reading, so that a second one along the header band can start from
        // the same top.
        const int32_t topY = *v.topY;
        r = cdcsCSRecognition_T6(v, 0, c.side, isDuplex, c.CSType, docW, docL, o6);
        ranT6 = true;
        if (r < 1)
            return r;
        if ((r = recogniseAlongHeader(c, v, topY, o6, found, &black, docW, docL)) < 1)
            return r;
    }
    // Runs for a sheet already known as 17, or when type 6 has just been tried and found nothing.
    // The later recognisers likewise follow only on what the earlier ones left open.
    if (f.IsCarrierSheet == 17 || (ranT6 && f.IsCarrierSheet == 0)) {
        LVLOG(kLogStep, "cdcsCSRecognition_T5\n");
        if ((r = cdcsCSRecognition_T5(v, 0, c.side, isDuplex, c.CSType, outs)) < 1)
            return r;
    }
    // On every backing: a black one as well, since the bar is read on the
    // sheet's columns only.
    if (f.IsCarrierSheet == 0) {
        LVLOG(kLogStep, "cdcsCSRecognition_T3T4\n");
        if ((r = cdcsCSRecognition_T3T4(v, c.side, isDuplex, c.CSType, outs)) < 1)
            return r;
    }
    // Below 3 covers a side where nothing was found as well as one already known as type 1 or 2.
    if (f.IsCarrierSheet < 3) {
        // This recogniser takes 0, 1 or 2. Larger types come down to 1 when odd and 2 when even: 5
        // gives 1, 36 gives 2.
        const int32_t typeArg = c.CSType <= 2 ? c.CSType : (c.CSType & 1) != 0 ? 1 : 2;
        LVLOG(kLogStep, "cdcsCSRecognition_T1T2\n");
        if ((r = cdcsCSRecognition_T1T2(v, 0, c.side, isDuplex, typeArg, outs)) < 1)
            return r;
    }
    // The black flag counts only if the final code is still 32; a later recogniser may have
    // settled on another one.
    c.blackSheet = f.IsCarrierSheet == 32 && black != 0 ? 1 : 0;
    c.ptnHeight = f.CSPtnHeight;
    return 1;
}

// What of the recognition the engine keeps.
void keepRecognition(SideCall &c, const CDCSParameters &f)
{
    CDCSParameters &p = c.p;
    const int32_t code = f.IsCarrierSheet;
    // Clearing the A5 option here makes cropInsideSheet ask for no A5 sheet on a black one.
    if (code == 32 && c.blackSheet != 0)
        c.opt &= ~int64_t(kA5);
    // True only if the front left a recognised sheet, since p still holds the front's values at
    // this point. The offset below has to be worked out before the points are overwritten.
    const bool rearOfSheet = c.side == 1 && c.duplex && p.IsCarrierSheet != 0;
    if (rearOfSheet && code != 0 && !(code == 32 && c.blackSheet != 0)) {
        const int32_t w = lv::cdc::recordSet(1).info.SampleWidth;
        // A point x of one side lies at w + offset - x on the other. Averaging both point pairs
        // gives the offset, with 1 added for rounding. With w 1000, front points 100 and 880 and
        // rear points 130 and 910, it is (2020 + 1 - 2000) >> 1 = 10, and 1000 + 10 - 880 gives
        // 130 again.
        p.nCSMirrorOffsetX = (f.CSLeftX + f.CSRightX + 1 + p.CSLeftX + p.CSRightX - 2 * w) >> 1;
    }
    if (c.side == 1 && c.duplex) {
        // For type bit 0x20 the rear's points are stored mirrored, so left and right change
        // places: with w 1000 and offset 10, a rear left point at 130 becomes the right point at
        // 880. In other cases the rear leaves the front's points and code as they are.
        if ((c.CSType & 0x20) != 0 && (code == 32 || code == 0)) {
            const int32_t w = lv::cdc::recordSet(1).info.SampleWidth;
            p.CSRightX = w + p.nCSMirrorOffsetX - f.CSLeftX;
            p.CSRightY = f.CSLeftY;
            p.CSLeftX = w + p.nCSMirrorOffsetX - f.CSRightX;
            p.CSLeftY = f.CSRightY;
            p.IsCarrierSheet = code;
        }
    } else {
        // The order of the sides matters only to a merge; single sides leave the stored flag
        // alone.
        if (c.merge)
            p.IsCSInvert = f.IsCSInvert;
        p.CSLeftX = f.CSLeftX;
        p.CSLeftY = f.CSLeftY;
        p.CSRightX = f.CSRightX;
        p.CSRightY = f.CSRightY;
        p.IsCarrierSheet = code;
    }
    // Without a sheet the stored pattern height stays. The current side's own value is still in
    // c.ptnHeight.
    if (p.IsCarrierSheet != 0)
        p.CSPtnHeight = f.CSPtnHeight;
}

// A merge without a recognised sheet goes on as single sides.
void mergeAfterRecognition(SideCall &c, bool fixedOrder, bool sideInvert)
{
    CDCSParameters &p = c.p;
    // With this option a merge lasts only while a sheet is recognised. Otherwise the side goes on
    // as a single image, and the later steps see that through both c.merge and nIsMergeMode.
    if ((c.opt & kSingleWithoutSheet) != 0) {
        if (p.IsCarrierSheet == 0) {
            c.merge = false;
            p.nIsMergeMode = 0;
            c.vertical = false;
        } else if (c.side == 0) {
            p.lOrientationAngle = 0;
        }
    }
    // A fixed order overrides what recognition said. It comes before the next test, which reads
    // the flag.
    if (fixedOrder && c.merge)
        p.IsCSInvert = sideInvert ? 1 : 0;
    // Done on the front call only, so the half turn is added once per document and the rear
    // inherits it: 90 becomes 270.
    if (c.merge && c.vertical && c.side == 0 && c.param.nGetRotateAngle != 0 && p.IsCSInvert == 0)
        p.lOrientationAngle = (p.lOrientationAngle + 180) % 360;
}

// The document inside the sheet, or the ordinary crop widened
// to its outer side points. Returns 0 or less to end the call.
int32_t cropInsideSheet(SideCall &c)
{
    CDCInfo &info = lv::cdc::recordSet(1).info;
    const lv::cs::CropPositions saved = lv::cs::savedCropPositions(info);
    const bool bgFound = (c.side == 0 ? c.p.nHasBgFront : c.p.nHasBgRear) != 0;
    const int32_t bgLevel = c.side == 0 ? c.p.nBgValueFront : c.p.nBgValueRear;
    if (c.p.IsCarrierSheet == 0) {
        // Without a sheet the borders can only move outward: the smaller left and the larger right
        // are taken.
        info.nBorderPos_L_X = std::min(info.nBorderPos_L_X, saved.outerLX);
        info.nBorderPos_R_X = std::max(info.nBorderPos_R_X, saved.outerRX);
        return 1;
    }
    // A background that was not found does not count as dark, whatever its stored level. A dark
    // one also rules out the A5 request below.
    const bool dark = bgFound && bgLevel < 24;
    CSCropRequest q;
    q.side = c.side;
    q.isDuplex = int32_t(c.sheet.nIsDuplex);
    q.hasIR = c.src.ir != nullptr ? 1 : 0;
    q.DoBlackBGPassCrop = c.DoBlackBGPassCrop;
    q.darkBackground = dark ? 1 : 0;
    q.sideRange = c.sideRange;
    // Uses this call's own recognition, because the shared parameter may still hold the value of
    // an earlier side.
    q.CSPtnHeight = c.ptnHeight;
    q.a5Sheet = dark ? 0 : ((c.opt & kA5) != 0 ? 1 : 0);
    q.nIsMergeMode = c.p.nIsMergeMode;
    q.IsCarrierSheet = c.p.IsCarrierSheet;
    q.blackSheet = c.blackSheet;
    q.nIsNotTopAlignedDoc = c.p.nIsNotTopAlignedDoc;
    q.CSLeftX = c.p.CSLeftX;
    q.CSLeftY = c.p.CSLeftY;
    q.CSRightX = c.p.CSRightX;
    q.CSRightY = c.p.CSRightY;
    q.nCSMirrorOffsetX = c.p.nCSMirrorOffsetX;
    // The ordinary crop's positions are handed over in the shared record, not in the request, so
    // they have to be set before the call.
    lv::cs::cropPositions() = saved;
    double extra = 0;
    LVLOG(kLogStep, "cdcsCSCropDeskew\n");
    const int32_t r = cdcsCSCropDeskew(&extra, q);
    if (r < 1)
        return r;
    // The document inside could not be measured: the side goes on as the
    // ordinary crop found it (the sheet), and answers so.
    lv::cs::sideState().docUnmeasured[c.side] = r == 2 ? 1 : 0;
    // The next document starts below what is left of this sheet.
    const int32_t shortfall = c.pageMode ? 0 : rnd(extra * double(c.src.yres));
    // A fifth of an inch is added below the sheet. At 300 dpi, with 1.5 inches of sheet left over,
    // the lines move down by 450 + 60 = 510; in page mode by the 60 alone.
    const int32_t gap = rnd(double(c.src.yres) * 0.2);
    for (int32_t &line : c.topLines)
        line += shortfall + gap;
    return 1;
}

// Border finishing, the ID-card rule and the output size.
int32_t finishAndSize(SideCall &c)
{
    CDCInfo &info = lv::cdc::recordSet(1).info;
    CDCSFinishRequest fr;
    fr.dMargin = c.margin;
    fr.nIsRearSide = c.side;
    fr.IsCarrierSheet = c.p.IsCarrierSheet;
    fr.nIsMergeMode = c.p.nIsMergeMode;
    fr.nDarkBorderMode = c.darkMode;
    fr.pnNoShadow = c.noShadow;
    fr.lSrcWidth = int32_t(c.src.width);
    fr.lSrcHeight = int32_t(c.src.height);
    int32_t request = 0;
    LVLOG(kLogStep, "cdcsSetCSParameters\n");
    cdcsSetCSParameters(fr, &request);
    // Replaces the crop engine's count, which was worked out before the borders were finished.
    c.requestLines = request;
    // Borders that crossed each other count as no size instead of a negative one.
    const double w = std::max(0.0, double(info.nBorderPos_R_X - info.nBorderPos_L_X) / c.p.nResolutionX);
    const double h = std::max(0.0, double(info.nBorderPos_B_Y - info.nBorderPos_T_Y) / c.p.nResolutionY);
    const double length = std::max(w, h);
    // A document 4.2 inches or longer is not treated as an ID card. This has to come before the
    // allowance below, which would otherwise be raised for the card type.
    if (length >= 4.2 && info.DetectDocType == 1) {
        info.DetectDocType &= ~1;
        LVLOG(kLogStep, "Disable CDCLFS_TaiwanID mode. dCroppedImageLength=%f\n", length);
    } else if (length >= 4.2 && info.DetectDocType == 3) {
        info.DetectDocType &= ~3;
        LVLOG(kLogStep, "Disable CDCLFS_TaiwanIDwBorder mode. dCroppedImageLength=%f\n", length);
    }
    double &allowance = info.dStripValue[c.side];
    if (info.DetectDocType == 1)
        allowance = std::max(allowance, 0.04);
    else if (info.DetectDocType == 3)
        allowance = std::max(allowance, 0.1);
    // Written as a negated comparison so that a NaN becomes 0 as well as a negative value.
    if (!(allowance > 0))
        allowance = 0;
    LVLOG(kLogStep, "cdcGetCSOutputImageSize\n");
    c.result = cdcGetCSOutputImageSize(c.p.nIsMergeMode, int32_t(c.src.width), int32_t(c.src.height),
                                       c.cropWithin ? 1 : 0, c.p.lOrientationAngle, &c.outW, &c.outH);
    // Set as soon as the size is worked out, so it also holds when that size is empty and the side
    // ends as a pass-through.
    setTerminateState(c.side);
    c.terminated = true;
    // Read again because the angle may have changed since cropSide, for example through a reading
    // along the header band.
    c.skew = float(info.dAngleLast[c.side]);
    info.nLastImageBottomLeftPos[c.side] = c.topLines[0];
    info.nLastImageBottomPos[c.side] = c.topLines[1];
    // An empty output turns the side into a pass-through: 0 tells handleSide to skip the store and
    // hand on the whole page.
    if (c.outW < 1 || c.outH < 1) {
        c.p.nIsPassThrough = 1;
        allowance = 0;
        return 0;
    }
    if (!c.merge) {
        const CDCOutputInfo &o = lv::cdc::recordSet(1).out;
        // Turns the crop's start point by minus the skew about the page's origin. Without skew
        // this is the start point itself, rounded.
        const double t = -double(c.skew) * kDegree;
        c.originX = int64_t(o.CropPosX_Beg * std::cos(t) - o.CropPosY_Beg * std::sin(t) + 0.5);
        c.originY = int64_t(o.CropPosX_Beg * std::sin(t) + o.CropPosY_Beg * std::cos(t) + 0.5);
    }
    return 1;
}

// The merge's store of a cropped side: one allocation of pixel rows then
// infrared rows, read from the crop engine, trimmed by the side margin.
int32_t storeCroppedSide(SideCall &c)
{
    CDCSImage &img = *c.image;
    // Gives up whatever the store held before, so a side stored twice leaves no buffer behind.
    cdcsResetCSImage(&img);
    const int32_t spp = c.p.nSamplesPerPixel;
    const int64_t bpl = int64_t(spp) * c.outW, irBpl = c.src.ir != nullptr ? int64_t(c.outW) : 0;
    const int64_t size = int64_t(c.outH) * (bpl + irBpl);
    // The allocator takes a 32-bit size and the image record a 32-bit line length, so both are
    // checked before narrowing.
    if (bpl > INT32_MAX || size > int64_t(UINT32_MAX)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(UINT32_MAX));
        return -9;
    }
    img.pbyBuffer = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, uint32_t(size), 0));
    if (img.pbyBuffer == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size));
        return -9;
    }
    lv::AdviseLargePages(img.pbyBuffer, uint64_t(size)); // a side with its margins is twice a page: spare its faults
    img.nWidth = c.outW;
    img.nHeight = c.outH;
    img.nBytesPerLine = int32_t(bpl);
    img.nIRBytesPerLine = int32_t(irBpl);
    // The infrared rows follow the last pixel row in the same allocation. Without source infrared
    // their line length is 0 and the pointer stays null.
    img.pbyImage = img.pbyBuffer;
    img.pbyIRImage = irBpl > 0 ? img.pbyBuffer + int64_t(c.outH) * bpl : nullptr;

    lv::cdc::ReadTarget t;
    t.channels = spp;
    cdcGetRGBChannelSequence(spp, unsigned(c.p.nChannelSeq), t.order);
    t.dst = img.pbyImage;
    t.dstBytesPerLine = bpl;
    t.dstWidth = c.outW;
    t.dstHeight = c.outH;
    t.irDst = img.pbyIRImage;
    t.irDstBytesPerLine = irBpl;
    // The merged canvas is eroded instead of each side.
    int32_t result = 0;
    {
        CDCInfo &info = lv::cdc::recordSet(1).info;
        const double fills[4] = {info.EdgeFillT, info.EdgeFillL, info.EdgeFillR, info.EdgeFillB};
        int erode = 0;
        {
            // The lock covers only the exchange of the erosion flag and is released before the
            // long read.
            std::lock_guard<std::mutex> hold(lv::cdc::sideRecordsLock());
            lv::cdc::SideRecord &rec = lv::cdc::sideRecord(c.side);
            erode = rec.erodeDarkBorder;
            if (erode == 1 || erode == 2 || erode == 5)
                rec.erodeDarkBorder = 0;
        }
        // When the erosion was taken away, the edge fills are off for this read too. They are
        // restored right after it, whatever its result, so later steps find the settings
        // unchanged.
        if (erode == 1 || erode == 2 || erode == 5)
            info.EdgeFillT = info.EdgeFillL = info.EdgeFillR = info.EdgeFillB = 0;
        LVLOG(kLogStep, "LVReadCDCImage_2D\n");
        result = lv::cdc::LVReadCDCImage(c.side, sourceOf(c.src), &t);
        info.EdgeFillT = fills[0];
        info.EdgeFillL = fills[1];
        info.EdgeFillR = fills[2];
        info.EdgeFillB = fills[3];
    }
    img.nDoPadDocBGColor = t.padTexture ? 1 : 0;
    img.nPadValR = t.fill[0];
    img.nPadValG = t.fill[1];
    img.nPadValB = t.fill[2];
    img.byIRPadVal = t.irFill;
    if (result < 1) {
        cdcsResetCSImage(&img);
        return result;
    }
    // The read reports the size it really delivered, which replaces the requested one. The line
    // lengths keep the allocated width.
    img.nWidth = t.width;
    img.nHeight = t.height;
    // Set only after a successful read: cdcsGetCSSize takes this flag as proof that the side can
    // be laid out.
    img.nIsReady = 1;
    if (spp == 1 || spp == 3)
        MDBG_IMG(5, img.pbyImage, img.nWidth, img.nHeight, img.nBytesPerLine, spp == 1 ? 2 : 4, c.p.nResolutionX,
                 c.p.nResolutionY, c.side == 0 ? "LVM2S_0001_pOutputSide.tif" : "LVM2S_0002_pOutputSide.tif");
    if (c.margin > 0) {
        // At 300 dpi the two inches are 600 pixels, so a side 3750 wide comes down to 2550.
        const int32_t dx = int32_t(c.p.nResolutionX * c.margin), dy = int32_t(c.p.nResolutionY * c.margin);
        // A side smaller than twice the margin keeps its size.
        if (img.nWidth > 2 * dx && img.nHeight > 2 * dy) {
            // Only the view moves inward. pbyBuffer still marks the start of the allocation, and
            // the unchanged line lengths keep the trimmed margin reachable.
            img.pbyImage += int64_t(dx) * spp + int64_t(dy) * img.nBytesPerLine;
            if (img.pbyIRImage != nullptr)
                img.pbyIRImage += dx + int64_t(dy) * img.nIRBytesPerLine;
            img.nWidth -= 2 * dx;
            img.nHeight -= 2 * dy;
            c.trimX = dx;
            c.trimY = dy;
        }
    }
    return result;
}

// The side handed on unchanged.
int32_t passThrough(SideCall &c)
{
    CDCSParameters &p = c.p;
    // A page handed on whole counts as having no sheet, so a rear that follows does not build on a
    // half-finished recognition.
    clearRecognition(p);
    c.requestLines = 0;
    const auto padValues = [&](CDCSImage &img) {
        img.nDoPadDocBGColor = 0;
        // A grey side has a single pad level, so the fill colour is reduced to its luminance.
        if (p.nSamplesPerPixel == 1) {
            const int32_t y = luminanceOf(p.byFillR, p.byFillG, p.byFillB);
            img.nPadValR = img.nPadValG = img.nPadValB = y;
        } else {
            img.nPadValR = p.byFillR;
            img.nPadValG = p.byFillG;
            img.nPadValB = p.byFillB;
        }
        img.byIRPadVal = 255;
    };
    c.outW = c.outH = 0;
    // A single side is not copied here: only its size is reported, and LVReadCDCSImage_2D copies
    // the pixels later. The result stays the crop's, for example 2 or 102.
    if (!c.merge) {
        padValues(*c.image);
        c.outW = int32_t(c.src.width);
        c.outH = int32_t(c.src.height);
        c.originX = c.originY = 0;
        return c.result;
    }
    LVLOG(kLogStep, "cdcsSetCSImage_2D\n");
    // A merge needs the pixels after this call has ended, so the page is copied into the store.
    const int32_t r = cdcsSetCSImage_2D(c.image, c.src.rows, p.nSamplesPerPixel, int32_t(c.src.width),
                                        int32_t(c.src.height), int32_t(c.src.bytesPerLine), c.src.ir,
                                        int32_t(c.src.irBytesPerLine));
    if (r < 1)
        return r;
    padValues(*c.image);
    c.result = r;
    return r;
}

// Both sides evened out within the trimmed margin, then the
// canvas laid out (104 while a side is missing).
int32_t mergeSizing(SideCall &c)
{
    CDCSParameters &p = c.p;
    // First and second mean places on the canvas. cdcsGetCSSize assigns the angles by the same
    // flag.
    CDCSImage &first = p.IsCSInvert == 1 ? lv::cs::rearImage() : lv::cs::frontImage();
    CDCSImage &second = p.IsCSInvert == 1 ? lv::cs::frontImage() : lv::cs::rearImage();
    if (!c.switchBg && first.nIsReady != 0 && second.nIsReady != 0) {
        if (!c.vertical) {
            // The shorter side grows downward into its trimmed margin, by no more than was
            // trimmed. With heights of 3300 and 3280 and a trim of 600 it gains 20 rows of real
            // image in place of pad.
            CDCSImage &shorter = first.nHeight < second.nHeight ? first : second;
            const int32_t diff = std::abs(first.nHeight - second.nHeight);
            shorter.nHeight += std::min(diff, c.trimY);
        } else {
            const bool firstNarrower = first.nWidth < second.nWidth;
            CDCSImage &narrower = firstNarrower ? first : second;
            const int32_t grow = std::min(std::abs(first.nWidth - second.nWidth), c.trimX);
            // cdcsGetCSSize normally gives the upper side a half turn. On sides not turned
            // otherwise, its left edge then lies at the canvas's right, the same edge where the
            // lower side grows.
            if (firstNarrower) {
                // The side placed first grows to the left.
                narrower.pbyImage -= int64_t(grow) * p.nSamplesPerPixel;
                if (narrower.pbyIRImage != nullptr)
                    narrower.pbyIRImage -= grow;
            }
            narrower.nWidth += grow;
        }
    }
    LVLOG(kLogStep, "cdcsGetCSSize\n");
    const int32_t r = cdcsGetCSSize(p, first, second, &lv::cs::mergeLayout(), c.vertical ? 1 : 0);
    c.outW = c.outH = 0;
    // While a side is missing the result is 104 and the reported size stays 0 x 0.
    if (r == 1) {
        c.outW = lv::cs::mergeLayout().nWidth;
        c.outH = lv::cs::mergeLayout().nHeight;
        if (c.outW < 1 || c.outH < 1)
            c.outW = c.outH = 0;
    }
    if (c.outW == 0)
        c.requestLines = 0;
    // Canvas pixels come from two pages, so no single source origin applies.
    c.originX = c.originY = 0;
    return r;
}

// The work of a side that passed the checks: recognition, crop, finishing
// and, in a merge, the canvas.
int32_t handleSide(SideCall &c)
{
    if (const int32_t r = startDocument(c); r < 1)
        return r;
    // Cleared before the crop, so that an answer of 2 can only come from this call.
    lv::cs::sideState().docUnmeasured[c.side] = 0;
    takeOptions(c);
    const bool fixedOrder = c.merge && (c.opt & kFixedOrder) != 0;
    const bool sideInvert = fixedOrder && (c.opt & kSideInvert) != 0;
    LVLOG(kLogStep, "cdcCheckSeries\n");
    int32_t series = 0;
    cdcCheckSeries(c.param.wVID, c.param.wPID, &series);
    LVLOG(kLogStep, "cdcCheckModelCS\n");
    double gapMin = 0, gapMax = 0;
    // CSType is handed over by address, so this has to come after takeOptions has set it and
    // before cropSide reads it.
    cdcCheckModelCS(int(c.param.nDoInternalSettings), c.param.wVID, c.param.wPID, series, &c.CSType, &gapMin, &gapMax,
                    &c.DoBlackBGPassCrop);
    bool cropped = false;
    if (c.switchBg || (c.opt & (kCrop | kDeskew)) != 0)
        cropped = cropSide(c);
    else
        c.p.nIsPassThrough = 1;
    if (cropped) {
        if ((c.opt & kRecognise) != 0) {
            // Recognition works on a separate record. If it fails, the call ends with the shared
            // parameters as they were before it.
            CDCSParameters found;
            if (const int32_t r = recognise(c, &found); r < 1)
                return r;
            keepRecognition(c, found);
        }
        // Comes after the recognition is kept, since it asks whether there is a sheet, and before
        // finishing, since it can still end the merge.
        mergeAfterRecognition(c, fixedOrder, sideInvert);
        if (const int32_t r = cropInsideSheet(c); r < 1)
            return r;
        const int32_t sized = finishAndSize(c);
        // Three ways on from here: a merge stores the side and goes on to the canvas, a single
        // side is finished, and an empty size falls through to the pass-through.
        if (sized == 1 && c.merge) {
            if (const int32_t r = storeCroppedSide(c); r < 1)
                return r;
        } else if (sized == 1) {
            return c.result == 1 && lv::cs::sideState().docUnmeasured[c.side] != 0 ? 2 : c.result;
        }
    }
    // Reached when no crop was asked for, when the crop gave nothing usable, or when finishing
    // left an empty size.
    if (c.p.nIsPassThrough != 0) {
        // Kept so that a single side still answers with the crop's own result after being handed
        // on whole.
        const int32_t kept = c.result;
        if (const int32_t r = passThrough(c); r < 1)
            return r;
        if (!c.merge)
            return kept;
    }
    return mergeSizing(c);
}

void writeOutputs(const SideCall &c, bool ready)
{
    const CDCSSideOutputs &o = c.out;
    if (o.ready != nullptr)
        *o.ready = ready ? 1 : 0;
    // Page mode asks for no further source lines, whatever the crop worked out.
    if (o.requestLines != nullptr)
        *o.requestLines = c.pageMode ? 0 : c.requestLines;
    if (o.originX != nullptr)
        *o.originX = c.originX;
    if (o.originY != nullptr)
        *o.originY = c.originY;
    if (o.width != nullptr)
        *o.width = c.outW;
    if (o.height != nullptr)
        *o.height = c.outH;
    if (o.badPixels != nullptr)
        *o.badPixels = c.badPixels;
}

} // namespace

int32_t LVCarrierSheet_2D(const CDCSSheetSettings *pSheet, const CDCParam *pParam, const CDCSideParam *pSide,
                          const CDCSSideImage &src, const CDCSSideOutputs &out)
{
    LVLOG(kLogEntry, "In\n");
    CarrierRecordSet slot;
    if (out.skewAngle != nullptr)
        *out.skewAngle = 0;
    if (pParam == nullptr || pSheet == nullptr || out.width == nullptr || pSide == nullptr || out.height == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Bad CDCInfo or bad output.\n");
        for (int64_t *o : {out.ready, out.requestLines, out.originX, out.originY, out.width, out.height})
            if (o != nullptr)
                *o = 0;
        setTerminateState(0);
        LVLOG(kLogEntry, "MSGOut: %d\n", -2);
        return -2;
    }
    SideCall c{*pSheet, *pParam, *pSide, src, out};
    c.opt = pParam->lOptions;
    // The flag is part of the shared parameters, so a pass-through of the previous side has to be
    // cleared before this one starts.
    c.p.nIsPassThrough = 0;
    int32_t code = 0;
    if (const char *msg = checkArguments(c, &code); msg != nullptr) {
        LVLOG(kLogError, "%s", msg);
        // A fresh SideCall carries only its defaults, so the outputs report zeros for a refused
        // side.
        writeOutputs(SideCall{*pSheet, *pParam, *pSide, src, out}, false);
        setTerminateState(0);
        LVLOG(kLogEntry, "MSGOut: %d\n", code);
        return code;
    }
    // Set here as well as in takeOptions, because handleSide can return before reaching it and
    // writeOutputs depends on the flag.
    c.pageMode = (c.opt & kPageMode) != 0;
    int32_t result = handleSide(c);
    if (!c.terminated)
        setTerminateState(c.side);
    if (out.skewAngle != nullptr)
        *out.skewAngle = c.skew;
    bool ready = c.outW >= 1 && c.outH >= 1;
    // A merge's front has no canvas yet, which is expected: its 104 is passed on instead of
    // becoming -102. For other sides a positive result without a size turns into -102, provided
    // the ready output was given.
    const bool frontAwaitingRear = c.merge && c.side == 0 && c.sheet.nIsDuplex == 1;
    if (out.ready != nullptr && !ready && !frontAwaitingRear && result > 0) {
        LVLOG(kLogError, "Error!! No output image.\n");
        result = -102;
    }
    writeOutputs(c, ready);
    LVLOG(kLogEntry, "MSGOut: %d\n", result);
    return result;
}

int32_t LVCarrierSheet(const CDCSSheetSettings *pSheet, const CDCParam *pParam, const CDCSideParam *pSide,
                       const uint8_t *pSrc, CDCSSideImage src, const CDCSSideOutputs &out)
{
    if (src.height < 1 || pSrc == nullptr || src.bytesPerLine < 1 || src.height > INT32_MAX) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    // Computed in 64 bits and compared with the allocator's 32-bit limit before it is narrowed.
    const uint64_t size = uint64_t(src.height) * sizeof(const uint8_t *);
    auto **rows = size <= UINT32_MAX
                      ? static_cast<const uint8_t **>(AllocateMemoryInternal(nullptr, uint32_t(size), 0))
                      : nullptr;
    if (rows == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(std::min<uint64_t>(size, UINT32_MAX)));
        return -9;
    }
    // Turns one contiguous image into the row table the 2D call works on.
    for (int64_t y = 0; y < src.height; ++y)
        rows[y] = pSrc + y * src.bytesPerLine;
    src.rows = rows;
    // The table lives for this call only and is freed whatever the result. src is a copy, so the
    // caller's rows field is not touched.
    const int32_t r = LVCarrierSheet_2D(pSheet, pParam, pSide, src, out);
    FreeMemoryInternal(static_cast<void *>(rows));
    return r;
}

int32_t LVReadCDCSImage_2D(const CDCSSideImage &src, CDCSReadTarget *pTarget)
{
    LVLOG(kLogEntry, "In\n");
    CarrierRecordSet slot;
    const CDCSParameters &p = lv::cs::parameters();
    int32_t result = 1;
    CDCSReadTarget local;
    // Without a target the defaults stand in, so the branches below need no null checks.
    CDCSReadTarget &t = pTarget != nullptr ? *pTarget : local;
    const int spp = src.samplesPerPixel;
    // In merge mode the sides lie in the store and leave through the canvas functions, so there is
    // no strip to read here.
    if (p.nIsMergeMode == 1) {
        LVLOG(kLogError, "Error!! Wrong calling sequence.\n");
        result = -6;
    } else if (src.bitsPerSample != 8 || (spp != 1 && spp != 3 && spp != 4) || src.channelSeq < 0 ||
               src.channelSeq > 5 || (spp == 3 && src.channelSeq == 5) || t.dstSeq < 0 || t.dstSeq > 5) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        result = -4;
    } else if ((t.bytesPerLine < 1 || t.dst == nullptr) && lv::cdc::recordSet(1).info.IsNoOutput == 0) {
        // Nothing to write, and the crop built its output for a buffer.
        LVLOG(kLogError, "Warning!! No output image buffer.\n");
    } else if (p.nIsPassThrough == 1) {
        t.doPadDocBGColor = 0;
        if (spp == 1) {
            t.padR = t.padG = t.padB = luminanceOf(p.byFillR, p.byFillG, p.byFillB);
        } else {
            t.padR = p.byFillR;
            t.padG = p.byFillG;
            t.padB = p.byFillB;
        }
        t.irPad = 255;
        // Both planes have to hold the full source height before a row is copied.
        const bool fits = src.height >= 1 && t.capacity >= t.bytesPerLine * src.height &&
                          (t.irDst == nullptr || t.irCapacity >= t.irBytesPerLine * src.height);
        if (!fits || src.width > INT32_MAX || src.height > INT32_MAX || t.bytesPerLine > INT32_MAX) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            result = -2;
        } else {
            LVLOG(kLogStep, "cdcResetCDCPage_2D\n");
            lv::cdc::PageResetLayout layout{8,
                                            spp,
                                            src.channelSeq,
                                            t.dstSeq,
                                            int32_t(src.width),
                                            int32_t(src.height),
                                            int32_t(src.bytesPerLine),
                                            int32_t(t.bytesPerLine)};
            lv::cdc::PageResetInfrared ir{src.ir, t.irDst, int32_t(src.irBytesPerLine), int32_t(t.irBytesPerLine)};
            // A side the crop never ran on has no strip waiting: it is
            // copied all the same.
            result = cdcResetCDCPage_2D(src.rows, t.dst, layout, ir);
            if (result == -6)
                result = copyUnchanged(src, t);
        }
    } else {
        // Without a destination (the crop was told to build no output) the
        // read still keeps the further rows, reports the size and ends the
        // strip.
        lv::cdc::ReadTarget rt;
        // The sequences 2, 4 and 5 ask for four-byte pixels even from a grey source; otherwise
        // grey stays at one byte and colour at three.
        rt.channels = t.dstSeq == 2 || t.dstSeq == 4 || t.dstSeq == 5 ? 4 : spp == 1 ? 1 : 3;
        cdcGetRGBChannelSequence(rt.channels, unsigned(t.dstSeq), rt.order);
        if (t.dst != nullptr && t.bytesPerLine >= 1) {
            rt.dst = t.dst;
            rt.dstBytesPerLine = t.bytesPerLine;
            // The room is derived from the buffer: a line of 1000 bytes holds 333 three-byte
            // pixels, and the capacity divided by the line gives the rows.
            rt.dstWidth = int32_t(std::min<int64_t>(t.bytesPerLine / rt.channels, INT32_MAX));
            rt.dstHeight = int32_t(std::min<int64_t>(t.capacity / t.bytesPerLine, INT32_MAX));
        }
        rt.irDst = t.irDst;
        rt.irDstBytesPerLine = t.irBytesPerLine;
        lv::cdc::SourceView v = sourceOf(src);
        v.lookAheadRows = t.requestRows;
        // A line count without rows to go with it is taken as zero.
        v.lookAheadLines = t.requestRows != nullptr ? int32_t(std::clamp<int64_t>(t.requestLines, 0, INT32_MAX)) : 0;
        v.irLookAhead = t.irRequest;
        LVLOG(kLogStep, "LVReadCDCImage_2D\n");
        // No side is named in this call; lastStripSide then tells which side's flag applies.
        result = lv::cdc::LVReadCDCImage(-1, v, &rt);
        // A side whose document could not be measured hands out the sheet.
        if (result == 1 && lv::cs::sideState().docUnmeasured[lv::cdc::lastStripSide()] != 0)
            result = 2;
        // The target's pad values and sizes are filled in only on success, so a failed read leaves
        // them as the caller set them.
        if (result >= 1) {
            t.doPadDocBGColor = rt.padTexture ? 1 : 0;
            t.padR = rt.fill[0];
            t.padG = rt.fill[1];
            t.padB = rt.fill[2];
            t.irPad = rt.irFill;
            t.docType = rt.docType;
            t.width = rt.width;
            t.height = rt.height;
            t.cutCorners = rt.haveCutCorners != 0 ? 1 : 0;
        }
    }
    LVLOG(kLogEntry, "MSGOut: %d\n", result);
    return result;
}

int32_t LVReadCDCSImage(const uint8_t *pSrc, const uint8_t *pSrcReq, CDCSSideImage src, CDCSReadTarget *pTarget)
{
    if (src.height < 1 || pSrc == nullptr || src.bytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    CDCSReadTarget none;
    CDCSReadTarget &t = pTarget != nullptr ? *pTarget : none;
    const int64_t reqLines = t.requestLines;
    // Requested lines count only when both the rows and their number are given. With just one of
    // them the read goes on without any, after a warning.
    const bool withReq = reqLines >= 1 && pSrcReq != nullptr;
    if (!withReq && (reqLines >= 1 || pSrcReq != nullptr))
        LVLOG(kLogError, "Warning!! Wrong bottom image, set null image.\n");
    const lv::cs::RowArray rows(pSrc, long(src.height), long(src.bytesPerLine));
    const lv::cs::RowArray reqRows(withReq ? pSrcReq : nullptr, long(reqLines), long(src.bytesPerLine));
    if (rows.rows() == nullptr || (withReq && reqRows.rows() == nullptr)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              rows.rows() == nullptr ? rows.bytes() : reqRows.bytes());
        return -9;
    }
    src.rows = rows.rows();
    // The arrays die with this call: the caller's target keeps its own.
    const uint8_t *const *callerRows = t.requestRows;
    t.requestRows = reqRows.rows();
    t.requestLines = withReq ? reqLines : 0;
    const int32_t r = LVReadCDCSImage_2D(src, pTarget != nullptr ? &t : nullptr);
    t.requestRows = callerRows;
    t.requestLines = reqLines;
    return r;
}
