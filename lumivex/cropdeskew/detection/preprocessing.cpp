// One strip's column maps, sample images, edge planes and first rectangle.
#include "cropdeskew/detection/preprocessing.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "cropdeskew/detection/backing_rows.h"
#include "cropdeskew/detection/edge_detectors.h"
#include "cropdeskew/detection/edge_editors.h"
#include "cropdeskew/detection/init_positions.h"
#include "cropdeskew/detection/line_pairs.h"
#include "cropdeskew/detection/ir_threshold.h"
#include "cropdeskew/detection/resize.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/detection/zeroed_buffer.h"
#include "cropdeskew/engine/bad_pixels.h"
#include "cropdeskew/engine/calibration_line.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcException;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace lv::cdc {
namespace {

// Turns one scanned strip into 100-dpi samples, edge planes and a first document rectangle.
// cdcPreprocessing clears the previous strip's data, checks the request and runs a
// StripPreprocessing, whose steps share its members and therefore depend on their order: column
// maps come before samples, samples before edge planes, and both planes are cleaned before the
// infrared one is merged into the search. Results that outlive the call go into the info records,
// while chrominance, infrared samples and one column map die with the object. A step that returns
// anything but 1 ends the run, and finishPreprocessing then marks the side and frees memory where
// the code calls for it.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 4;
constexpr uint32_t kLogDetail = 5;
constexpr uint32_t kLogDumps = 5;
// Samples per inch in both directions. prepareSamples divides the scan resolution by a literal 100
// to get its steps, so the two must change together.
constexpr int32_t kSampleResolution = 100;
// The least backing between two sheets of a feeder, inches: rows of backing
// alone this long end a document.
constexpr double kSheetGap = 0.05;
// The frame lets a 3 x 3 or wider neighbourhood around an outer sample stay inside the plane and
// read zeros there.
constexpr int32_t kBorder = 16; // zero frame of the edge planes, in sample pixels

int32_t ceilish(double v) { return int32_t(v + 0.999999); }

// The threshold under which two samples count as equal when dust columns
// are searched: the vertical edge threshold (at most 12) plus 1 to 3 by the
// backing's brightness, at least 4.
int32_t badPixelThreshold(const CDCBackgroundInfo &bg, int side)
{
    // A vertical threshold of 20 on a measured backing of 100 gives 12 + 2 = 14. A threshold of 1
    // without a measured backing stays 1 and is lifted to 4 at the end.
    int32_t t = std::min(bg.backgroundLumVDiff[side], 12);
    if (bg.nDoGetBackground[side] != 0) {
        const int32_t v = bg.backgroundVal[side];
        t += v <= 96 ? 1 : v <= 160 ? 2 : 3;
    }
    return std::max(t, 4);
}

// Infrared edge threshold without an infrared image: the room above the
// backing once its edge difference is taken off, at least that difference.
int32_t syntheticIRThreshold(const CDCBackgroundInfo &bg, int side)
{
    // With a backing of 20 and a difference of 30, the room is 255 - 30 - 20 = 205 and is used.
    // With 100 and 100 it is only 55, so the difference itself, 100, becomes the threshold.
    const int32_t diff = bg.backgroundLumDiff[side];
    const int32_t d = 255 - diff - bg.backgroundVal[side];
    return std::clamp(d >= diff ? d : diff, 0, 255);
}

// keepMemory empties the planes but keeps their blocks for the next strip,
// which then zeroes pages already mapped instead of faulting in new ones.
void releaseDetection(CDCInfo *info, bool keepMemory = false)
{
    // A generic lambda, because the buffers differ in element type. clear() sets the size to 0 and
    // leaves the capacity, which is what lets the next strip reuse the block.
    const auto drop = [keepMemory](auto &v) { keepMemory ? v.clear() : release(v); };
    drop(info->pnSmpLineBg);
    drop(info->pnSmpLineComBg);
    drop(info->pSmpImageOrg);
    drop(info->pSmpImageLum);
    drop(info->pEdge);
    // The geometry goes to zero together with the buffers, so that no stride or height is left
    // describing a plane that is now empty.
    info->nEdgeOriginOffset = info->nEdgeStride = info->nScaleOriginPos = 0;
    info->SmpHeightExtra = info->SmpHeightMemDiff = info->SampleHeight = info->SampleWidth = 0;
    info->nEdgeMapSize = info->nIsNotFirstStrip = info->nSmpTopExLines = 0;
}

// A rectangle in sample coordinates. The same window addresses the sample images, whose rows are
// W_ apart, and the edge planes, whose rows are stride_ apart; smpAt and edgeAt apply the right
// one.
struct Window {
    int32_t top, left, width, height;
};

// One strip's preprocessing after its checks, step by step; each step
// answers 1 to go on, or the code the call ends with. The samples, edge
// planes and maps go to the info records; chr and ir hold the samples the
// records do not keep.
class StripPreprocessing {
public:
    // Only references are stored, so the request and the records must outlive the object. Members
    // are initialised in the order of their declaration, and hasIR_ indexes with side_, so side_
    // has to stay declared before it.
    StripPreprocessing(const PreprocessingRequest &req, CDCBackgroundInfo &bg, CDCInputInfo &in, CDCInfo &info,
                       int64_t *badCount)
        : req_(req), bg_(bg), in_(in), info_(info), badCount_(badCount), side_(in.nIsRearSide != 0 ? 1 : 0),
          hasIR_(in.nDoHasIRImage[side_] != 0), pageMode_(in.nIsPageMode != 0), xres_(in.nXResolution),
          yres_(in.nYResolution)
    {}

    int32_t run()
    {
        using Step = int32_t (StripPreprocessing::*)();
        // The order is a dependency chain, each step reading members set by earlier ones. For
        // instance, takeKeptLines sets used_, which sizes the marks and the samples, and
        // prepareEdgePlanes sets win_, which both edge steps need.
        for (Step step : {&StripPreprocessing::prepareCompensation, &StripPreprocessing::takeKeptLines,
                          &StripPreprocessing::prepareColumnMaps, &StripPreprocessing::findColumns,
                          &StripPreprocessing::prepareSamples, &StripPreprocessing::sampleVisible,
                          &StripPreprocessing::sampleInfrared, &StripPreprocessing::prepareEdgePlanes,
                          &StripPreprocessing::visibleEdges, &StripPreprocessing::infraredEdges}) {
            const int32_t r = (this->*step)();
            if (r != 1)
                return r;
        }
        // Both cleaning steps blank the visible and the infrared plane separately, so they have to
        // run before the merge; otherwise an edge removed from one plane could come back from the
        // other.
        clearLastBottom();
        skipContinuedRows();
        if (doIR_) {
            LVLOG(kLogStep, "cdcMergeIREdges\n");
            // The rectangle search is handed the visible plane alone, so infrared edges can count
            // there only if they are merged first. The merge also covers the D_ rows below the
            // scan area, which the search leaves out.
            const int32_t r = cdcMergeIREdges(irEdge_, edge_, W_, H_ + D_, stride_);
            if (r != 1)
                return r;
        }
        return firstRectangle();
    }

private:
    int32_t prepareCompensation();
    int32_t takeKeptLines();
    int32_t prepareColumnMaps();
    void remeasureLinePairs() const;
    void findCalibrationBand();
    void findDustColumns();
    int32_t findColumns();
    int32_t prepareSamples();
    int32_t sampleVisible();
    int32_t sampleInfrared();
    int32_t prepareEdgePlanes();
    int32_t visibleEdges();
    int32_t infraredEdges();
    void clearLastBottom();
    void skipContinuedRows();
    int32_t firstRectangle();

    // Valid only once prepareEdgePlanes has set win_; before that the window is empty at 0, 0. The
    // plane passed to edgeAt must be the origin behind the zero frame, not the start of the block.
    const uint8_t *smpAt(const uint8_t *img) const { return img + size_t(win_.top) * W_ + win_.left; }
    uint8_t *edgeAt(uint8_t *plane) const { return plane + int64_t(win_.top) * stride_ + win_.left; }

    const PreprocessingRequest &req_;
    CDCBackgroundInfo &bg_;
    CDCInputInfo &in_;
    CDCInfo &info_;
    int64_t *badCount_;
    const int side_;
    const bool hasIR_, pageMode_;
    const int32_t xres_, yres_;

    int32_t margin_ = 0;
    // Storage behind comp_ when the side has no usable compensation line; otherwise it stays empty
    // and comp_ points into the background record.
    std::vector<int32_t> zeroComp_;
    const int32_t *comp_ = nullptr;
    int32_t used_ = 0;
    // Borrowed pointers into the kept lines of the input record, null when none are used. The
    // record's kept lines must not be reallocated during the run.
    const uint8_t *exImage_ = nullptr, *exIR_ = nullptr;
    // Receives the calibration band's columns first and the dust columns afterwards. poiNow_
    // points into it, so the map must not be initialised again once findColumns is done.
    ColumnMap bgPoi_;
    bool linePair_ = false, columnSearch_ = false;
    const uint16_t *poiNow_ = nullptr;
    float sx_ = 1, sy_ = 1;
    // Sample geometry: W_ columns; H_ rows for the kept lines and the strip down to the scan
    // area's bottom; D_ rows after the scan area, in page mode only; X_ further zero rows. In the
    // buffers they lie in the order H_, D_, X_.
    int32_t W_ = 0, H_ = 0, T_ = 0, origin_ = 0, topOffset_ = 0, D_ = 0, X_ = 0;
    bool doChroma_ = false, doIR_ = false;
    std::vector<uint8_t> chr_, ir_;
    uint8_t *org_ = nullptr, *lum_ = nullptr, *chrImg_ = nullptr, *irImg_ = nullptr;
    int32_t *lineBg_ = nullptr, *lineComBg_ = nullptr;
    int32_t stride_ = 0;
    uint8_t *edge_ = nullptr, *irEdge_ = nullptr;
    Window win_{0, 0, 0, 0};
};

// 4. Per-column compensation of the backing: the side's line, or zeros.
int32_t StripPreprocessing::prepareCompensation()
{
    // One inch in pixels, but never under 8. It is the room on either side of the column marks and
    // column maps.
    margin_ = std::max(8, rnd(xres_));
    // The side's line is taken only if it has a value for every column of this strip, since a
    // shorter one would be read past its end. The zeros used instead leave the samples
    // uncompensated.
    if (bg_.bgPixelComp[side_].size() >= size_t(req_.nWidth)) {
        comp_ = bg_.bgPixelComp[side_].data();
        return 1;
    }
    if (!allocateZeroed(zeroComp_, size_t(req_.nWidth) + 2 * size_t(margin_)))
        return kCdcLowMemory;
    comp_ = zeroComp_.data();
    return 1;
}

// 5. The lines kept from the previous strip, as many as the last angle
// needs; only lines laid out like the strip's are usable.
int32_t StripPreprocessing::takeKeptLines()
{
    const KeptLines &ex = in_.topEx[side_];
    // Reset first, so that a strip without usable lines does not inherit the count of the strip
    // before.
    in_.nTopExLinesUsed = 0;
    if (!ex.empty() && ex.bytesPerLine == req_.nBytesPerLine)
        in_.nTopExLinesUsed = topExLinesUsed(ex.lines, info_.dAngleLast[side_]);
    used_ = in_.nTopExLinesUsed;
    exImage_ = used_ > 0 ? ex.image.data() + size_t(ex.lines - used_) * size_t(req_.nBytesPerLine) : nullptr;
    exIR_ = used_ > 0 && hasIR_ && ex.irBytesPerLine == req_.nIRBytesPerLine && !ex.ir.empty()
                ? ex.ir.data() + size_t(ex.lines - used_) * size_t(req_.nIRBytesPerLine)
                : nullptr;
    return 1;
}

// 6. Calibration marks and the two column maps.
int32_t StripPreprocessing::prepareColumnMaps()
{
    const int32_t nWidth = req_.nWidth;
    // Room for line marks: the larger of the width and 20 inches of lines, plus the strip's own
    // lines. For 2550 pixels and 3600 lines at 300 dpi this is 6000 + 3600 = 9600.
    const int32_t L = std::max(nWidth, rnd(20.0 * yres_)) + req_.nLines;
    CalibrationMarks &marks = in_.calMarks;
    const size_t markBytes = size_t(used_) + size_t(L) + size_t(margin_) + size_t(nWidth) + size_t(margin_);
    if (!allocateZeroed(marks.block, markBytes))
        return kCdcLowMemory;
    marks.lineIndex0 = used_;
    marks.colIndex0 = used_ + L + margin_;
    try {
        // The maps report a lack of memory by an exception, unlike allocateZeroed. It is turned
        // into a code here so that it reaches finishPreprocessing, which releases the buffers and
        // marks the side.
        in_.poi.init(nWidth, margin_);
        bgPoi_.init(nWidth, margin_);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              unsigned(3 * (size_t(nWidth) + 2 * size_t(margin_))));
        return kCdcLowMemory;
    }
    return 1;
}

// 7. A line-pair backing is measured again on the strip's scan area; a
// failed measurement keeps the page's line.
void StripPreprocessing::remeasureLinePairs() const
{
    LVLOG(kLogStep, "cdcCompensateLinePairBackground\n");
    const int32_t size = bg_.nBgLineSize[side_];
    // The result goes into the second half of the side's line buffer, so although this method is
    // const it changes the background record through the reference. The width is the smaller of
    // line and strip, which keeps both within bounds. At 300 dpi the 0.08 inch argument is 24
    // lines.
    const int32_t r = cdcCompensateLinePairsBg(bg_.bgLine1(side_), bg_.bgLine[side_].data() + size,
                                               {req_.ppSrcLines + req_.nScanAreaTop, req_.nBitsPerChannel,
                                                req_.nChannels, req_.nChannelSeq, std::min(size, req_.nWidth),
                                                std::max(0, req_.nScanAreaBottom - req_.nScanAreaTop),
                                                req_.nBytesPerLine, xres_, yres_},
                                               rnd(0.08 * yres_), std::max(11, bg_.backgroundLumVDiff[side_] + 4));
    // 103 is positive but counts as a failure here, like every code below 1. Neither ends the run.
    if (r == 103 || r < 1)
        LVLOG(kLogError, "Do calibration failed!! But still continue following.\n");
}

// 8. The backing's bright calibration band, searched at the strip's top
// lines, then at its last lines.
void StripPreprocessing::findCalibrationBand()
{
    // The line marks are passed from the start of the block, not from lineIndex0, because the
    // search also gets the kept lines and their marks come first. The column marks begin behind
    // the margin.
    uint8_t *lineMarks = in_.calMarks.block.data();
    uint8_t *colMarks = lineMarks + in_.calMarks.colIndex0;
    // Mode 1 is tried before mode 0, and the second search is skipped once the first has found
    // something. The outcome lies in bgPoi_ and the marks; the return value is not used, so a
    // failed search does not end the run.
    for (int mode : {1, 0}) {
        int32_t found = 0;
        cdcDetectBGCalibrationLine(mode, info_.DoFillCalibrationLine,
                                   {exImage_, req_.ppSrcLines, req_.nBitsPerChannel, req_.nChannels, req_.nChannelSeq,
                                    req_.nWidth, req_.nLines, used_, req_.nBytesPerLine, xres_, yres_},
                                   {bgPoi_.bytes(), bgPoi_.positions(), lineMarks, colMarks}, bg_.backgroundVal[side_],
                                   bg_.backgroundLumDiff[side_], &found);
        if (found != 0)
            break;
    }
}

// 9. Dust columns of the scan area.
void StripPreprocessing::findDustColumns()
{
    LVLOG(kLogStep, "cdcGetBadPixels_8u\n");
    int32_t count = 0;
    // The findings go to in_.poi, apart from the band's columns in bgPoi_; findColumns joins the
    // two afterwards. The side range arrives in inches and is converted to pixels.
    cdcGetBadPixels_8u(
        {req_.ppSrcLines + req_.nScanAreaTop, req_.nBitsPerChannel, req_.nChannels, req_.nChannelSeq, req_.nWidth,
         std::max(0, req_.nScanAreaBottom - req_.nScanAreaTop), req_.nBytesPerLine, xres_, yres_},
        {req_.nBadPixelsAdaptiveMode, req_.byBadPixelsSetRegionThr, pageMode_ ? 1 : 0, bg_.nDoDetectSideDiff[side_],
         rnd(xres_ * req_.dDetectSideRange), req_.nPadLeft, req_.nPadRight, badPixelThreshold(bg_, side_), rnd(xres_)},
        {in_.poi.bytes(), in_.poi.positions(), &count});
    // A negative count is reported as 0. When the search does not run, the caller's counter keeps
    // whatever value it had, so the caller has to initialise it.
    if (badCount_ != nullptr)
        *badCount_ = std::max(count, 0);
}

// 7-10. The column searches, then samples read good columns in place of
// bad ones.
int32_t StripPreprocessing::findColumns()
{
    // A backing counts as a line pair only if its first line exists as well as the flag. Measuring
    // it again additionally needs the second line. Both column searches are skipped for such a
    // backing.
    linePair_ = bg_.nIsLinePair[side_] != 0 && bg_.bgLine1(side_) != nullptr;
    if (linePair_ && bg_.bgLine2(side_) != nullptr)
        remeasureLinePairs();
    // 32767 is the largest signed 16-bit value, while cdcPreprocessing admits widths up to 65535.
    // Wider lines are still processed, with the column maps left as init made them.
    columnSearch_ = req_.nWidth <= 32767;
    if (!columnSearch_)
        LVLOG(kLogError, "Warning!! Lines of %d pixels are too wide for the column searches.\n", int(req_.nWidth));
    // The band search is meant for a dark backing, so it needs a measured value below 64, and it
    // runs only where horizontal edges are wanted.
    if (columnSearch_ && !linePair_ && bg_.backgroundVal[side_] < 64 && bg_.nDoGetBackground[side_] != 0 &&
        bg_.nDoDetectHorizontal[side_] != 0)
        findCalibrationBand();
    if (columnSearch_ && !linePair_ && info_.DisableDetectBadPixels == 0)
        findDustColumns();
    // A flag byte of 0 marks a column to be replaced, and its position names the column to read
    // instead. Dust columns are copied into bgPoi_ only where it has no replacement yet, so the
    // band's choice wins if both searches marked a column. in_.poi itself keeps the dust findings
    // alone.
    for (int32_t x = 0; x < req_.nWidth; ++x)
        if (in_.poi.bytes()[x] == 0 && bgPoi_.bytes()[x] != 0) {
            bgPoi_.bytes()[x] = 0;
            bgPoi_.positions()[x] = in_.poi.positions()[x];
        }
    // The samplers take unsigned 16-bit positions, which is why strips of up to 65535 pixels can
    // still be sampled without the searches.
    poiNow_ = reinterpret_cast<const uint16_t *>(bgPoi_.positions());
    return 1;
}

// 11-12. Sample geometry and buffers.
int32_t StripPreprocessing::prepareSamples()
{
    // Source pixels per sample: 300 dpi gives 3.0, 200 dpi gives 2.0. The two directions may
    // differ.
    sx_ = float(xres_) / 100.0f;
    sy_ = float(yres_) / 100.0f;
    // The kept lines count as part of the source height, both for the part down to the scan area's
    // bottom and for the whole strip, so sample row 0 belongs to the first kept line used.
    const int32_t r = cdcGetResizeInfo(req_.nWidth, req_.nScanAreaBottom + used_, req_.nLines + used_, used_, &W_, &H_,
                                       sx_, sy_, &T_, &origin_);
    if (r < 1)
        return r;
    // Rounded up so that a row lying partly above the scan area is left out: 100 lines at a step
    // of 3 are 33.3 rows, so the window starts at row 34.
    topOffset_ = pageMode_ && req_.nScanAreaTop >= 1 ? ceilish(req_.nScanAreaTop / double(sy_)) : 0;
    D_ = pageMode_ && T_ > H_ ? T_ - H_ : 0;
    // Half the width in spare rows, 425 for 850 columns. The sampling steps do not fill them; they
    // stay zero, and their number is published as SmpHeightExtra.
    X_ = W_ >> 1;
    const size_t sampleBytes = size_t(W_) * size_t(H_ + X_ + D_);

    // When infrared edges alone decide, visibleEdges returns before it would look at chrominance,
    // so neither the samples nor their buffer are made. One-channel input has no chrominance to
    // sample.
    const bool useChroma = bg_.nDoUseBackgroundChr != 0 && !(hasIR_ && info_.nDoUseIREdgeOnly != 0);
    doChroma_ = useChroma && req_.nChannels != 1;
    // Also true without an infrared image if the black backing is not uniform; sampleInfrared then
    // derives a substitute from the visible samples. Test doIR_ for the infrared plane's use and
    // hasIR_ for a real image.
    doIR_ = hasIR_ || req_.nNonuniformBlackBG != 0;
    if (linePair_ && bg_.bgLine2(side_) != nullptr &&
        (!allocateZeroed(info_.pnSmpLineBg, size_t(W_)) || !allocateZeroed(info_.pnSmpLineComBg, size_t(W_))))
        return kCdcLowMemory;
    if (!allocateZeroed(info_.pSmpImageOrg, sampleBytes) || !allocateZeroed(info_.pSmpImageLum, sampleBytes) ||
        (doChroma_ && !allocateZeroed(chr_, sampleBytes)) || (doIR_ && !allocateZeroed(ir_, sampleBytes)))
        return kCdcLowMemory;
    // Plain pointers into the vectors filled above, so none of these vectors may be resized for
    // the rest of the run. Null stands for a plane or line that is not wanted.
    org_ = info_.pSmpImageOrg.data();
    lum_ = info_.pSmpImageLum.data();
    chrImg_ = doChroma_ ? chr_.data() : nullptr;
    irImg_ = doIR_ ? ir_.data() : nullptr;
    lineBg_ = info_.pnSmpLineBg.empty() ? nullptr : info_.pnSmpLineBg.data();
    lineComBg_ = info_.pnSmpLineComBg.empty() ? nullptr : info_.pnSmpLineComBg.data();
    return 1;
}

// 13. Luminance (as scanned and compensated) and chrominance samples; in
// page mode the lines after the scan area go below them.
int32_t StripPreprocessing::sampleVisible()
{
    LVLOG(kLogStep, "cdcResizeFromTwoInputs_2D\n");
    const int32_t *line1 = bg_.bgLine1(side_), *line2 = bg_.bgLine2(side_);
    const int32_t cbStep = bg_.backgroundWBCbStep[side_], crStep = bg_.backgroundWBCrStep[side_];
    int32_t r = cdcResizeFromTwoInputs_2D({.pExtImage = exImage_,
                                           .ppStripLines = req_.ppSrcLines,
                                           .pPOINow = poiNow_,
                                           .nBitsPerChannel = req_.nBitsPerChannel,
                                           .nChannels = req_.nChannels,
                                           .nChannelSeq = req_.nChannelSeq,
                                           .nSrcWidth = req_.nWidth,
                                           .nExtLines = used_,
                                           .nStripLines = req_.nScanAreaBottom,
                                           .nExtBytesPerLine = req_.nBytesPerLine},
                                          {.nDoChroma = doChroma_ ? 1 : 0,
                                           .fStepX = sx_,
                                           .fStepY = sy_,
                                           .pDst = org_,
                                           .pDstComp = lum_,
                                           .pDstChr = chrImg_,
                                           .nDstWidth = W_,
                                           .nDstHeight = H_,
                                           .nDstBytesPerLine = W_,
                                           .nSampleResolution = kSampleResolution,
                                           .pnPixelComp = comp_,
                                           .nIsLinePair = linePair_ ? 1 : 0,
                                           .pnLineBgIn = line1,
                                           .pnLineBgOut = lineBg_,
                                           .pnLineBg2In = line2,
                                           .pnLineBg2Out = lineComBg_,
                                           .nCbOffset = cbStep,
                                           .nCrOffset = crStep});
    // Starts at the first line after the scan area and writes from row H_ on, without kept lines.
    // The output pointers for the backing's sampled lines are left at their defaults, so this call
    // does not ask for those lines again.
    if (r > 0 && D_ > 0)
        r = cdcResizeFromTwoInputs_2D({.ppStripLines = req_.ppSrcLines + req_.nScanAreaBottom,
                                       .pPOINow = poiNow_,
                                       .nBitsPerChannel = req_.nBitsPerChannel,
                                       .nChannels = req_.nChannels,
                                       .nChannelSeq = req_.nChannelSeq,
                                       .nSrcWidth = req_.nWidth,
                                       .nStripLines = req_.nLines - req_.nScanAreaBottom,
                                       .nExtBytesPerLine = req_.nBytesPerLine},
                                      {.nDoChroma = doChroma_ ? 1 : 0,
                                       .fStepX = sx_,
                                       .fStepY = sy_,
                                       .pDst = org_ + size_t(H_) * W_,
                                       .pDstComp = lum_ + size_t(H_) * W_,
                                       .pDstChr = chrImg_ != nullptr ? chrImg_ + size_t(H_) * W_ : nullptr,
                                       .nDstWidth = W_,
                                       .nDstHeight = D_,
                                       .nDstBytesPerLine = W_,
                                       .nSampleResolution = kSampleResolution,
                                       .pnPixelComp = comp_,
                                       .nIsLinePair = linePair_ ? 1 : 0,
                                       .pnLineBgIn = line1,
                                       .pnLineBg2In = line2,
                                       .nCbOffset = cbStep,
                                       .nCrOffset = crStep});
    // Any positive code becomes 1, because run() would take another positive value for the end of
    // the call.
    return r <= 0 ? r : 1;
}

// 14. Infrared samples, or a stand-in on a black backing that is not
// uniform.
int32_t StripPreprocessing::sampleInfrared()
{
    int32_t r = 1;
    const int32_t irBpl = req_.nIRBytesPerLine;
    if (hasIR_) {
        LVLOG(kLogStep, "cdcResizeFromTwoInputs from IR image\n");
        // The column map, steps and sizes are those of the visible samples, so a sample at the
        // same row and column shows the same spot in both images. That is what allows the two edge
        // planes to be merged later.
        r = cdcResizeFromTwoInputs({.pExtImage = exIR_,
                                    .pStrip = req_.pIRImage,
                                    .pPOINow = poiNow_,
                                    .nBitsPerChannel = req_.nBitsPerChannel,
                                    .nSrcWidth = req_.nWidth,
                                    .nExtLines = used_,
                                    .nStripLines = req_.nScanAreaBottom,
                                    .nExtBytesPerLine = irBpl},
                                   {.fStepX = sx_,
                                    .fStepY = sy_,
                                    .pDst = irImg_,
                                    .nDstWidth = W_,
                                    .nDstHeight = H_,
                                    .nDstBytesPerLine = W_,
                                    .nSampleResolution = kSampleResolution});
        // The infrared image is one contiguous block rather than a table of lines, so the start is
        // found by multiplying; the 64-bit cast keeps that product from overflowing.
        if (r > 0 && D_ > 0)
            r = cdcResizeFromTwoInputs({.pStrip = req_.pIRImage + int64_t(req_.nScanAreaBottom) * irBpl,
                                        .pPOINow = poiNow_,
                                        .nBitsPerChannel = req_.nBitsPerChannel,
                                        .nSrcWidth = req_.nWidth,
                                        .nStripLines = req_.nLines - req_.nScanAreaBottom,
                                        .nExtBytesPerLine = irBpl},
                                       {.fStepX = sx_,
                                        .fStepY = sy_,
                                        .pDst = irImg_ + size_t(H_) * W_,
                                        .nDstWidth = W_,
                                        .nDstHeight = D_,
                                        .nDstBytesPerLine = W_,
                                        .nSampleResolution = kSampleResolution});
    } else if (doIR_) {
        LVLOG(kLogStep, "cdcConvertImageIntoIRImage for nonuniform black BG\n");
        // Works from lum_ and, if present, chrImg_, so sampleVisible must have run before. One
        // call covers the rows of the scan area and those below it.
        r = cdcConvertImageIntoIRImage(chrImg_ != nullptr ? 1 : 0, lum_, chrImg_, irImg_, req_.nBitsPerChannel, W_, H_,
                                       H_ + D_, W_, kSampleResolution,
                                       uint8_t(std::clamp(bg_.backgroundChrDiff[side_], 0, 255)));
    }
    return r <= 0 ? r : 1;
}

// 15-16. Geometry of the samples, the edge planes, and the region of
// interest.
int32_t StripPreprocessing::prepareEdgePlanes()
{
    MDBG_IMG(kLogDumps, org_, W_, H_ + D_, W_, 2, 100, 100, "LVCDC_ScaledImage_Org.tif");
    MDBG_IMG(kLogDumps, lum_, W_, H_ + D_, W_, 2, 100, 100, "LVCDC_ScaledImage_Lum.tif");
    if (chrImg_ != nullptr)
        MDBG_IMG(kLogDumps, chrImg_, W_, H_ + D_, W_, 2, 100, 100, "LVCDC_ScaledImage_Chr.tif");
    if (irImg_ != nullptr)
        MDBG_IMG(kLogDumps, irImg_, W_, H_ + D_, W_, 2, 100, 100, "LVCDC_ScaledImage_IR.tif");
    info_.fSmpScaleX = sx_;
    info_.fSmpScaleY = sy_;
    info_.SampleWidth = W_;
    info_.SampleHeight = H_;
    info_.SmpHeightMemDiff = D_;
    info_.SmpHeightExtra = X_;
    info_.nScaleOriginPos = origin_;
    info_.SampleResolution = kSampleResolution;
    info_.nSmpStride = W_;
    // Padding is rounded up to whole samples, so one that is only partly padding is left out as
    // well: 10 pixels at a step of 3 become 4 samples.
    info_.nSmpPadLeft = ceilish(req_.nPadLeft / double(sx_));
    info_.nSmpPadRight = ceilish(req_.nPadRight / double(sx_));
    info_.nSmpTopExLines = rnd(used_ / double(sy_));
    info_.nIsNotFirstStrip = in_.nIsFirstStrip == 0 ? 1 : 0;
    info_.nEdgeStride = W_ + 2 * kBorder;
    // Offset of sample 0, 0 behind 16 frame rows and 16 frame columns. For 850 columns the stride
    // is 882 and the offset 883 * 16 = 14128, which is the same as 16 * 882 + 16.
    info_.nEdgeOriginOffset = (W_ + 2 * kBorder + 1) * kBorder;
    // Worked out in 64 bits and limited to half the 32-bit range, because the block allocated
    // below holds two such planes. 850 columns with 1100 + 425 rows give 1557 * 882 = 1373274
    // bytes per plane.
    const int64_t mapSize = int64_t(H_ + 2 * kBorder + X_ + D_) * info_.nEdgeStride;
    if (mapSize > INT32_MAX / 2)
        return kCdcNotSupported;
    info_.nEdgeMapSize = int32_t(mapSize);
    // One block for the visible and the infrared plane, allocated at double size even when there
    // is no infrared work. Later steps therefore test doIR_ rather than the pointer.
    if (!allocateZeroed(info_.pEdge, size_t(2 * mapSize)))
        return kCdcLowMemory;
    stride_ = info_.nEdgeStride;
    edge_ = info_.edgeOrigin();
    irEdge_ = info_.irEdgeOrigin();

    // The window every edge step sees: below the rows above the scan area,
    // between the padded columns.
    win_ = Window{topOffset_, info_.nSmpPadLeft, W_ - info_.nSmpPadLeft - info_.nSmpPadRight, H_ - topOffset_};

    if (info_.DoSwitchBackgroundFinal != 0 || pageMode_) {
        if (!allocateZeroed(info_.pROI, size_t(mapSize)))
            return kCdcLowMemory;
        info_.nROIStride = stride_;
        // The mask has the layout of an edge plane: 0xFF inside the window, zero in the frame, the
        // padding and all rows from H_ on. Padding that uses up the whole width leaves no window,
        // and then nothing is set.
        uint8_t *roi = info_.roiOrigin();
        for (int32_t y = win_.top; y < H_ && win_.width > 0; ++y)
            std::fill_n(roi + int64_t(y) * stride_ + win_.left, win_.width, uint8_t(0xFF));
    }
    return 1;
}

// 17. Visible edges.
int32_t StripPreprocessing::visibleEdges()
{
    // The visible plane stays all zero in this case, and the infrared merge is what brings edges
    // into it.
    if (hasIR_ && info_.nDoUseIREdgeOnly != 0)
        return 1;
    const int s = side_;
    // The detectors count columns from the window's left side, so the per-column lines have to be
    // advanced by the same amount as the samples.
    const int32_t *bgLine = lineBg_ != nullptr ? lineBg_ + win_.left : nullptr;
    const int32_t *comLine = lineComBg_ != nullptr ? lineComBg_ + win_.left : nullptr;
    int32_t r;
    // The detector for both directions runs if horizontal edges are wanted or the backing's
    // luminance is to be used; otherwise the vertical one is enough. The side band is in samples,
    // so half an inch is 50.
    if (bg_.nDoDetectHorizontal[s] != 0 || bg_.nDoUseBackgroundLum != 0) {
        LVLOG(kLogStep, "cdcGetDocEdges\n");
        r = cdcGetDocEdges({smpAt(lum_), win_.width, win_.height, W_},
                           {edgeAt(edge_), win_.width, win_.height, stride_},
                           {.nDoUseBackgroundLum = bg_.nDoUseBackgroundLum,
                            .nDoDetectHorizontal = bg_.nDoDetectHorizontal[s],
                            .nDoDetectSideDiff = bg_.nDoDetectSideDiff[s],
                            .nSideBand = rnd(100.0 * req_.dDetectSideRange),
                            .nDoGetBackground = bg_.nDoGetBackground[s],
                            .backgroundVal = bg_.backgroundVal[s],
                            .backgroundLumDiff = bg_.backgroundLumDiff[s],
                            .backgroundLumVDiff = bg_.backgroundLumVDiff[s],
                            .backgroundValL = bg_.backgroundValL[s],
                            .backgroundValR = bg_.backgroundValR[s],
                            .nIsLinePair = linePair_ ? 1 : 0,
                            .pnSmpLineBg = bgLine,
                            .pnSmpLineComBg = comLine});
    } else {
        LVLOG(kLogStep, "cdcGetDocEdgesV\n");
        r = cdcGetDocEdgesV({smpAt(lum_), win_.width, win_.height, W_},
                            {edgeAt(edge_), win_.width, win_.height, stride_},
                            {.nDoGetBackground = bg_.nDoGetBackground[s],
                             .backgroundVal = bg_.backgroundVal[s],
                             .backgroundLumDiff = bg_.backgroundLumDiff[s],
                             .nIsLinePair = linePair_ ? 1 : 0});
    }
    // Reads and writes the same plane, so it has to follow the luminance detector. It precedes the
    // chrominance edges, which are therefore not subject to it.
    if (r == 1 && bg_.doGetBackgroundRegionEdge != 0)
        r = cdcGetDocBGRegionEdgesOnly({edgeAt(edge_), win_.width, win_.height, stride_},
                                       {edgeAt(edge_), win_.width, win_.height, stride_}, {50, 8, 50, 8, 0.7, 0.7});
    if (r == 1 && chrImg_ != nullptr) {
        LVLOG(kLogStep, "cdcGetDocEdgesChrominance\n");
        r = cdcGetDocEdgesChrominance(smpAt(chrImg_), win_.width, win_.height, W_, edgeAt(edge_), win_.width,
                                      win_.height, stride_, bg_.backgroundChrDiff[s]);
    }
    // Unlike in the sampling steps, the code is passed on as it is, so a positive value other than
    // 1 also ends the run.
    return r;
}

// 18. Infrared edges.
int32_t StripPreprocessing::infraredEdges()
{
    if (!doIR_)
        return 1;
    int32_t threshold = kFixedIRThreshold;
    if (hasIR_) {
        int32_t found = 0;
        // The threshold is sought over all sampled rows, including those below the scan area,
        // although edges are then looked for in the window only.
        const int32_t r = cdcGetIRThreshold({irImg_, W_, H_ + D_, W_, 8, 0, kSampleResolution, kSampleResolution}, 8,
                                            &found, &threshold);
        if (r < 1)
            return r;
        // A search that succeeds without finding a threshold is no failure; the fixed value is put
        // back in case the call wrote to the variable.
        if (found == 0)
            threshold = kFixedIRThreshold;
        LVLOG(kLogDetail, "IR Edge threshold: nDoHasIRImage=%d, nDoGetIRThreshold=%d, nIREdgeThreshold=%d.\n", 1, found,
              threshold);
    } else {
        threshold = syntheticIRThreshold(bg_, side_);
        LVLOG(kLogDetail, "Non-IR image Edge threshold: nDoHasIRImage=%d, nIREdgeThreshold=%d.\n", 0, threshold);
    }
    LVLOG(kLogStep, "cdcGetDocIREdges\n");
    return cdcGetDocIREdges({smpAt(irImg_), win_.width, win_.height, W_},
                            {edgeAt(irEdge_), win_.width, win_.height, stride_}, {1, 0, 1, uint8_t(threshold)});
}

// 19. A continuing strip: the previous document's bottom edge, seen again
// in the kept lines, is no edge of this one.
void StripPreprocessing::clearLastBottom()
{
    if (in_.nIsFirstStrip != 0)
        return;
    const int32_t t0 = info_.nSmpTopExLines;
    const double s = sy_;
    const double angle = info_.dAngleLast[side_];
    // The last document's positions are in source lines, so they are divided by the step and then
    // shifted by base. For a continuing strip the base is the number of kept rows: with 20 such
    // rows and a step of 3, a stored position of -30 gives row 10.
    int32_t base = 0;
    double allowance = pageMode_ ? 0.15 : 0.33;
    if (!pageMode_ && used_ >= 1) {
        base = t0;
    } else if (pageMode_) {
        // In page mode the base is 0.6 inch, or 60 rows, above the end of the kept rows, and a
        // document tilted by less than 1 gets no allowance at all.
        base = t0 - rnd(0.6 * kSampleResolution);
        if (std::fabs(angle) < 1)
            allowance = 0;
    } else {
        // Outside page mode and without kept lines, nothing of the previous document's end is in
        // view, so there is no edge to remove.
        return;
    }
    const int32_t bottomLeft = rnd(info_.nLastImageBottomLeftPos[side_] / s) + base;
    const int32_t bottom = rnd(info_.nLastImageBottomPos[side_] / s) + base;
    LVLOG(kLogStep, "cdcRemoveLastEdgeBottom\n");
    cdcRemoveLastEdgeBottom(edge_, W_, H_, stride_, kSampleResolution, bottomLeft, angle, allowance, bottom);
    if (doIR_)
        cdcRemoveLastEdgeBottom(irEdge_, W_, H_, stride_, kSampleResolution, bottomLeft, angle, allowance, bottom);
}

// A strip after one whose document ran on past its end: its first rows
// continue that document down to the backing between the sheets, and no
// edge of theirs belongs to this strip's document. The lines kept from the
// last strip's end, above the strip, show whether anything runs on into
// it. Without backing below, the whole strip continues the document, and
// its rows stay for the crop to find that part.
void StripPreprocessing::skipContinuedRows()
{
    // Cleared before any early return, so that a strip with nothing to skip does not keep the
    // previous strip's number.
    info_.nContinuedRows = 0;
    const int32_t t0 = info_.nSmpTopExLines;
    if (pageMode_ || in_.nIsFirstStrip != 0 || info_.nDocRunsOn[side_] == 0 || t0 < 1)
        return;
    // Built from the info record, so the samples and their geometry must already be published
    // there; prepareEdgePlanes has done this by now.
    const BackingRows rows(info_, bg_, side_);
    const int32_t gap = rnd(kSheetGap * kSampleResolution);
    // The last kept row, t0 - 1, must show something other than backing, or no sheet reaches into
    // this strip. The search for the gap begins at the strip's first row and asks for 5 rows, 0.05
    // inch at 100 per inch. A negative end means that nothing is skipped.
    int32_t end = rows.known() && !rows.backing(t0 - 1) ? rows.firstRun(t0, gap) : -1;
    if (end < 0)
        return;
    // The edge of the paper's end lies in the backing's first rows: half of
    // the backing between the sheets goes with the document above.
    int32_t backing = 0;
    while (rows.backing(end + backing))
        ++backing;
    // At most gap rows of backing are added: a run of 8 rows moves the end by 4, a run of 30 by 5
    // rather than 15.
    end += std::min(backing / 2, gap);
    info_.nContinuedRows = end;
    LVLOG(kLogStep, "Continued document's rows: %d\n", end);
    // Clears from row 0, so the edges in the kept rows go too. Only the W_ columns are filled,
    // since the frame is zero already.
    for (uint8_t *plane : {edge_, doIR_ ? irEdge_ : nullptr})
        if (plane != nullptr)
            for (int32_t y = 0; y < end && y < H_; ++y)
                std::fill_n(plane + int64_t(y) * stride_, W_, uint8_t(0));
}

// 21-23. The first rectangle, at least 0.8 inch each way.
int32_t StripPreprocessing::firstRectangle()
{
    LVLOG(kLogStep, "cdcFindInitPositions\n");
    DocPos pos;
    const int32_t result = cdcFindInitPositions(edge_, stride_, W_, H_, kSampleResolution, &pos);
    // 102 and a lack of memory still store a rectangle, and the code is returned afterwards; other
    // codes leave the previous rectangle in the record.
    if (result != 1 && result != 102 && result != kCdcLowMemory)
        return result;
    info_.nDocPos_Top = pos.top;
    info_.nDocPos_Left = pos.left;
    info_.nDocPos_Right = pos.right;
    info_.nDocPos_Bottom = pos.bottom;
    // Less than 0.8 inch is less than 80 samples. A rectangle from row 100 to 170 is too low, so
    // it is opened to rows 1 to H_ - 1. Height and width are judged separately, so a good width
    // survives a bad height.
    if (float(pos.bottom - pos.top) / float(kSampleResolution) < 0.8f) {
        info_.nDocPos_Top = 1;
        info_.nDocPos_Bottom = H_ - 1;
    }
    if (float(pos.right - pos.left) / float(kSampleResolution) < 0.8f) {
        info_.nDocPos_Left = 1;
        info_.nDocPos_Right = W_ - 1;
    }
    MDBG_IMG(kLogDumps, edge_, W_, H_ + D_, stride_, 2, 100, 100, "LVCDC_edge.tif");
    if (doIR_)
        MDBG_IMG(kLogDumps, irEdge_, W_, H_ + D_, stride_, 2, 100, 100, "LVCDC_edge_IR.tif");
    return result;
}

// The side's outcome: a failure marks the side; a memory failure or an
// exception releases what was made.
int32_t finishPreprocessing(CDCInfo *info, int side, int32_t code)
{
    // 102 is an accepted outcome beside 1 and does not mark the side.
    if (code != 1 && code != 102)
        info->nSideFailed[side] = 1;
    // Here the blocks are really freed, not just emptied, and the sample sizes logged below are
    // then 0. After any other failure the buffers stay in the record until the next call.
    if (code == kCdcLowMemory || code == kCdcException)
        releaseDetection(info);
    LVLOG(kLogDetail, "Out: SampleWidth=%d\n", info->SampleWidth);
    LVLOG(kLogDetail, "Out: SampleHeight=%d\n", info->SampleHeight);
    LVLOG(kLogDetail, "Out: SmpHeightMemDiff=%d\n", info->SmpHeightMemDiff);
    LVLOG(kLogDetail, "Out: SmpHeightExtra=%d\n", info->SmpHeightExtra);
    LVLOG(kLogDetail, "Out: nScaleOriginPos=%d\n", info->nScaleOriginPos);
    LVLOG(kLogDetail, "Out: SampleResolution=%d\n", info->SampleResolution);
    LVLOG(kLogDetail, "Out: Info->nDocPos_Top=%d\n", info->nDocPos_Top);
    LVLOG(kLogDetail, "Out: Info->nDocPos_Left=%d\n", info->nDocPos_Left);
    LVLOG(kLogDetail, "Out: Info->nDocPos_Right=%d\n", info->nDocPos_Right);
    LVLOG(kLogDetail, "Out: Info->nDocPos_Bottom=%d\n", info->nDocPos_Bottom);
    LVLOG(kLogStep, "MSGOut: %d\n", code);
    return code;
}

} // namespace
} // namespace lv::cdc

using namespace lv::cdc;

// Returns 1 or 102 when a rectangle was set, 2 for an area too small to hold a document, and
// otherwise the code of the check or step that stopped it. pnBadPixelsCount may be null; the three
// records may not.
int32_t cdcPreprocessing(int64_t *pnBadPixelsCount, CDCBackgroundInfo *pBg, CDCInputInfo *pIn, CDCInfo *pInfo,
                         const PreprocessingRequest &req)
{
    if (pBg == nullptr || pIn == nullptr || pInfo == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // 1. The side and its switches.
    const int side = pIn->nIsRearSide != 0 ? 1 : 0;
    const bool hasIR = pIn->nDoHasIRImage[side] != 0;
    const int32_t xres = pIn->nXResolution, yres = pIn->nYResolution;
    LVLOG(kLogStep, "In\n");

    // 2. The previous strip's detection data go.
    pIn->calMarks = CalibrationMarks{};
    // This happens ahead of the checks, so even a rejected call leaves no samples or edge planes
    // of an earlier strip behind. The marks and the map are replaced by empty ones, while the
    // planes keep their blocks.
    pIn->poi = ColumnMap{};
    releaseDetection(pInfo, true);
    pInfo->fSmpScaleX = pInfo->fSmpScaleY = 1.0f;

    // 3. Checks; none marks the side failed.
    if (xres < 1 || yres < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // The resolutions are known to be positive here, as the test below divides by them. At 300
    // dpi, 240 pixels are just enough. A bottom above the top gives a negative height and is
    // caught by the same test, as is a missing line table, which also returns 2.
    const int32_t areaHeight = req.nScanAreaBottom - req.nScanAreaTop;
    if (req.ppSrcLines == nullptr || float(req.nWidth) / float(xres) < 0.8f || float(areaHeight) / float(yres) < 0.8f) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    // Column positions are handed to the samplers as 16-bit values, so a line may not have more
    // than 65535 pixels.
    if (req.nWidth > 65535 || areaHeight > 65535 || req.nBitsPerChannel != 8 ||
        (req.nChannels != 1 && req.nChannels != 3 && req.nChannels != 4)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcNotSupported;
    }
    // The row length is compared in 64 bits so that width times channels cannot overflow. These
    // checks also establish what the steps take for granted: the scan area lies within the strip's
    // lines, and an announced infrared image exists with rows long enough.
    if (req.nScanAreaTop < 0 || req.nScanAreaBottom > req.nLines ||
        int64_t(req.nBytesPerLine) < int64_t(req.nWidth) * req.nChannels || req.nPadLeft < 0 || req.nPadRight < 0 ||
        (hasIR && (req.nIRBytesPerLine < req.nWidth || req.pIRImage == nullptr))) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    StripPreprocessing strip(req, *pBg, *pIn, *pInfo, pnBadPixelsCount);
    const int32_t code = strip.run();
    return finishPreprocessing(pInfo, side, code);
}
