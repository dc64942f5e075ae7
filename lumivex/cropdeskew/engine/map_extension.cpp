// The detection maps carried over the look-ahead rows for switching.
#include "cropdeskew/engine/map_extension.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <new>
#include <vector>

#include "cropdeskew/detection/edge_detectors.h"
#include "cropdeskew/detection/resize.h"
#include "cropdeskew/detection/zeroed_buffer.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/roi_borders.h"
#include "frame/logger.h"

namespace lv::cdc {

namespace {

constexpr uint32_t kLogWarn = 0x80000001;
constexpr uint32_t kLogStep = 4;
constexpr uint32_t kLogDumps = 5;
constexpr uint8_t kIRThreshold = 176; // infrared edges of a side that has an infrared image

// Gives every failure the same warning and the same 0, so by the return value a caller can't tell
// it from having nothing to add.
int32_t cannot()
{
    LVLOG(kLogWarn, "Warning!! - Can't get the line pairs background info of bottom image.\n");
    return 0;
}

} // namespace

// Returns the number of sample rows added. With useLinePair alone the samples and edges are
// extended and the ROI is left as it is. The blocks are measured before the first write into them.
int32_t extendDetectionMaps(const CDCBackgroundInfo &bg, const CDCInputInfo &in, CDCInfo &info, int side,
                            const SourceView &src, bool useRoi, bool useLinePair)
{
    // Look-ahead rows count only if one of the two pointers supplies them, and a negative count is
    // taken as none.
    const int32_t next = src.lookAhead != nullptr || src.lookAheadRows != nullptr ? std::max(src.lookAheadLines, 0) : 0;
    if ((!useRoi && !useLinePair) || next < 1)
        return 0;
    // H keeps the strip's old height to the end, also after SampleHeight is raised, and so marks
    // the first new row throughout.
    const int32_t W = info.SampleWidth, H = info.SampleHeight, R = info.SampleResolution;
    const int32_t smpStride = info.nSmpStride, stride = info.nEdgeStride;
    uint8_t *const edge = info.edgeOrigin();
    // The edge stride must leave at least 32 columns beyond the samples for the frame around them.
    if (src.width < 1 || W < 1 || H < 1 || R < 1 || smpStride < W || stride < W + 32 || edge == nullptr)
        return cannot();

    // 1. Sample rows the look-ahead rows make, within the room kept below.
    int32_t dw = 0, dh = 0;
    const int32_t sized =
        cdcGetResizeInfo(src.width, next, next, 0, &dw, &dh, info.fSmpScaleX, info.fSmpScaleY, nullptr, nullptr);
    // A bad-output code with no rows only means that the look-ahead is too short for one sample
    // row; it passes here and returns 0 below without a warning.
    if (sized < 1 && !(sized == kCdcBadOutput && dh < 1))
        return cannot();
    // With room for 8 rows and a look-ahead that makes 12, 8 are added.
    const int32_t rows = std::min(info.SmpHeightExtra, dh);
    if (rows < 1)
        return 0;
    // The blocks must hold the new rows, and the edge planes their frame
    // of 16 below them.
    const size_t smpNeeded = size_t(H + rows) * size_t(smpStride);
    // Counted in 64 bits from the start of the block: an offset of 2128, H = 100, 8 new rows and a
    // stride of 132 need 2128 + 124 * 132 = 18496 bytes.
    const int64_t planeNeeded = int64_t(info.nEdgeOriginOffset) + int64_t(H + rows + 16) * stride;
    if (info.pSmpImageOrg.size() < smpNeeded || info.pSmpImageLum.size() < smpNeeded ||
        planeNeeded > info.nEdgeMapSize || (useRoi && info.pROI.size() < size_t(planeNeeded)))
        return cannot();

    // 2. The side's background and the model's black-backing switch.
    const bool hasIR = in.nDoHasIRImage[side] != 0;
    int32_t nonuniform = 0;
    cdcDefaultBackgroundColor(0, 0, 0, 0, 0, 0, nullptr, nullptr, &nonuniform);
    const bool linePair = bg.nIsLinePair[side] != 0 && bg.bgLine1(side) != nullptr;
    // The line pair may be valid while its sample-width lines are too short. The resize below then
    // still gets it, but the edge detectors are told there is none, so they don't read past these
    // arrays.
    const bool lineSamples =
        linePair && info.pnSmpLineBg.size() >= size_t(W) && info.pnSmpLineComBg.size() >= size_t(W);
    const int32_t bgVal = bg.backgroundVal[side], lumDiff = bg.backgroundLumDiff[side];

    // 3. Luminance samples of the look-ahead rows, below the strip's.
    std::vector<const uint8_t *> nextRows;
    // Running out of memory is turned into the ordinary failure instead of an exception leaving
    // the function.
    try {
        nextRows.resize(size_t(next));
    } catch (const std::bad_alloc &) {
        return cannot();
    }
    // Look-ahead rows are numbered on from the strip: after 64 strip rows, 4 of them are rows 64
    // to 67.
    for (int32_t y = 0; y < next; ++y)
        nextRows[size_t(y)] = src.row(src.height + y);
    const ColumnMap &poi = in.poi;
    // The column map is used only if it was made for this width and has a margin of at least 16;
    // the pointer skips the margin to stand on column 0. Otherwise the resizers get null.
    const uint16_t *columns = poi.width == src.width && poi.margin >= 16 && !poi.pos.empty()
                                  ? reinterpret_cast<const uint16_t *>(poi.pos.data() + poi.margin)
                                  : nullptr;
    // Needs one value for each source column; a shorter table is left out.
    const int32_t *comp = bg.bgPixelComp[side].size() >= size_t(src.width) ? bg.bgPixelComp[side].data() : nullptr;
    uint8_t *const org = info.pSmpImageOrg.data() + size_t(H) * size_t(smpStride);
    uint8_t *const lum = info.pSmpImageLum.data() + size_t(H) * size_t(smpStride);
    // The strip's own scales are used so that the new samples continue its grid. Of the two
    // outputs, lum is the one the detectors and the ROI fill below work on.
    if (cdcResizeFromTwoInputs_2D({.ppStripLines = nextRows.data(),
                                   .pPOINow = columns,
                                   .nChannels = src.channels,
                                   .nChannelSeq = src.sequence,
                                   .nSrcWidth = src.width,
                                   .nStripLines = next,
                                   .nExtBytesPerLine = int32_t(src.bytesPerLine)},
                                  {.fStepX = info.fSmpScaleX,
                                   .fStepY = info.fSmpScaleY,
                                   .pDst = org,
                                   .pDstComp = lum,
                                   .nDstWidth = W,
                                   .nDstHeight = rows,
                                   .nDstBytesPerLine = smpStride,
                                   .nSampleResolution = R,
                                   .pnPixelComp = comp,
                                   .nIsLinePair = linePair ? 1 : 0,
                                   .nCbOffset = bg.backgroundWBCbStep[side],
                                   .nCrOffset = bg.backgroundWBCrStep[side]}) < 1)
        return cannot();

    // 4. Edge rows, between the padded columns.
    const int32_t left = info.nSmpPadLeft, width = W - info.nSmpPadLeft - info.nSmpPadRight;
    // Padding that uses up the whole width leaves nothing to search: W = 100 with 40 and 60 padded
    // gives a width of 0.
    if (left < 0 || width < 1)
        return cannot();
    // Edge rows start at row H and after the left padding. The luminance passed to the detectors
    // is shifted by the same left, so both planes stay aligned.
    uint8_t *const edgeRows = edge + int64_t(H) * stride + left;
    // Skipped only when the side has an infrared image and is set to use its edges alone; the
    // merge further down still runs then.
    if (!(hasIR && info.nDoUseIREdgeOnly != 0)) {
        int r = 0;
        if (bg.nDoDetectHorizontal[side] == 0 && bg.nDoUseBackgroundLum == 0)
            r = cdcGetDocEdgesV({lum + left, width, rows, smpStride}, {edgeRows, width, rows, stride},
                                {.nDoGetBackground = bg.nDoGetBackground[side],
                                 .backgroundVal = bgVal,
                                 .backgroundLumDiff = lumDiff,
                                 .nIsLinePair = lineSamples ? 1 : 0});
        else
            r = cdcGetDocEdges({lum + left, width, rows, smpStride}, {edgeRows, width, rows, stride},
                               {.nDoUseBackgroundLum = bg.nDoUseBackgroundLum,
                                .nDoDetectHorizontal = bg.nDoDetectHorizontal[side],
                                .nDoDetectSideDiff = bg.nDoDetectSideDiff[side],
                                .nSideBand = info.nSideBand,
                                .nDoGetBackground = bg.nDoGetBackground[side],
                                .backgroundVal = bgVal,
                                .backgroundLumDiff = lumDiff,
                                .backgroundLumVDiff = bg.backgroundLumVDiff[side],
                                .backgroundValL = bg.backgroundValL[side],
                                .backgroundValR = bg.backgroundValR[side],
                                .nIsLinePair = lineSamples ? 1 : 0,
                                .pnSmpLineBg = lineSamples ? info.pnSmpLineBg.data() + left : nullptr,
                                .pnSmpLineComBg = lineSamples ? info.pnSmpLineComBg.data() + left : nullptr});
        // Works in place, with the edge rows as both source and destination. The window sizes
        // follow the resolution: R = 100 gives 50 and 8 samples.
        if (r == 1 && bg.doGetBackgroundRegionEdge != 0)
            r = cdcGetDocBGRegionEdgesOnly({edgeRows, width, rows, stride}, {edgeRows, width, rows, stride},
                                           {int(R * 0.5), int(R * 0.08), int(R * 0.5), int(R * 0.08), 0.7, 0.7});
        if (r != 1)
            return cannot();
    }
    if (hasIR || nonuniform != 0) {
        // Infrared samples of the look-ahead rows, or the inverted luminance
        // standing in for them on a black backing.
        std::vector<uint8_t> scaledIR;
        if (!allocateZeroed(scaledIR, size_t(rows) * size_t(smpStride)))
            return cannot();
        int r = 0;
        if (hasIR) {
            // A side with an infrared image needs infrared look-ahead rows too; there is no
            // falling back to the luminance.
            if (src.irLookAhead == nullptr || src.irBytesPerLine < src.width)
                return cannot();
            // Takes the same column map and scales as the luminance, so that infrared and
            // luminance edges fall on the same samples when merged.
            r = cdcResizeFromTwoInputs({.pStrip = src.irLookAhead,
                                        .pPOINow = columns,
                                        .nSrcWidth = src.width,
                                        .nStripLines = next,
                                        .nExtBytesPerLine = int32_t(src.irBytesPerLine)},
                                       {.fStepX = info.fSmpScaleX,
                                        .fStepY = info.fSmpScaleY,
                                        .pDst = scaledIR.data(),
                                        .nDstWidth = W,
                                        .nDstHeight = rows,
                                        .nDstBytesPerLine = smpStride,
                                        .nSampleResolution = R});
        } else {
            LVLOG(kLogStep, "cdcConvertImageIntoIRImage for nonuniform black BG\n");
            r = cdcConvertImageIntoIRImage(0, lum, nullptr, scaledIR.data(), 8, W, rows, rows, smpStride, R, 0);
        }
        const uint8_t threshold = hasIR ? kIRThreshold : uint8_t(std::clamp(bgVal + lumDiff, 0, 255));
        uint8_t *const irEdge = info.irEdgeOrigin();
        // Each step runs only if the one before returned 1, so a single test at the end catches a
        // failure in any of them.
        if (r == 1)
            r = cdcGetDocIREdges({scaledIR.data() + left, width, rows, smpStride},
                                 {irEdge + int64_t(H) * stride + left, width, rows, stride},
                                 {bg.nDoDetectSideDiff[side], 0, int(R * 0.01 + 0.5), threshold});
        if (r == 1)
            r = cdcMergeIREdges(irEdge + int64_t(H) * stride + left, edgeRows, width, rows, stride);
        if (r != 1)
            return cannot();
    }

    // 5. The samples now reach over the new rows.
    info.SampleHeight = H + rows;
    info.SmpHeightMemDiff = 0;
    // The rows used come off the spare room, so height plus room stays the same and a further call
    // can't run past the block.
    info.SmpHeightExtra -= rows;
    MDBG_IMG(kLogDumps, edge, W, info.SampleHeight, stride, 2, R, R, "LVCDC_edge_w_Bottom.tif");
    if (hasIR)
        MDBG_IMG(kLogDumps, info.irEdgeOrigin(), W, info.SampleHeight, stride, 2, R, R, "LVCDC_edge_IR_w_Bottom.tif");
    if (useRoi) {
        // The new rows start as document between the padded columns, as the
        // strip's rows did; the backing then grows into them from the
        // strip's backing through edge-free pixels.
        uint8_t *const roi = info.roiOrigin();
        const int32_t roiStride = info.nROIStride;
        for (int32_t y = H; y < H + rows; ++y) {
            uint8_t *line = roi + int64_t(y) * roiStride;
            std::fill(line, line + W, uint8_t(0));
            std::fill(line + left, line + left + width, uint8_t(0xFF));
        }
        // The fill gets the whole map and not just the new rows, because the backing has to grow
        // down from the strip's part.
        if (cdcFillROIBorders({240, 0, edge, stride, roi, roiStride, W, info.SampleHeight, R}, hasIR ? 0.0 : 0.02,
                              {info.pSmpImageLum.data(), smpStride, hasIR ? 0 : 1, bgVal + 6, 0, 0, 0, 0}) < 1) {
            // Without the grown backing the new rows count as backing, as
            // they did before.
            for (int32_t y = H; y < H + rows; ++y)
                std::fill_n(roi + int64_t(y) * roiStride, W, uint8_t(0));
            return cannot();
        }
    }
    return rows;
}

} // namespace lv::cdc
