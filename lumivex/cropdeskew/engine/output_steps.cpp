// The read-back's optional output steps, chosen from the info records.
#include "cropdeskew/engine/output_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "cropdeskew/engine/background_refresh.h"
#include "cropdeskew/engine/carrier_entry.h"
#include "cropdeskew/engine/map_extension.h"
#include "frame/logger.h"

namespace lv::cdc {

namespace {
constexpr uint32_t kLogWarn = 0x80000001;
} // namespace

void initialPadColour(const CDCBackgroundInfo &bg, int side, const uint8_t callerColour[3], bool grayOutput,
                      uint8_t pad[3])
{
    if (bg.nDoPadColor == 0 && bg.nDoGetBackground[side] != 0) {
        const uint8_t level = uint8_t(std::clamp(bg.backgroundVal[side], 0, 255));
        pad[0] = pad[1] = pad[2] = level;
        return;
    }
    if (grayOutput) {
        const int gray = int(0.299 * callerColour[0] + 0.587 * callerColour[1] + 0.114 * callerColour[2] + 0.5);
        pad[0] = pad[1] = pad[2] = uint8_t(std::min(gray, 255));
        return;
    }
    std::copy(callerColour, callerColour + 3, pad);
}

void chooseOutputSteps(const CDCBackgroundInfo &bg, const CDCInputInfo &in, CDCInfo &info, int side,
                       const SourceView &src, const Geometry &g, int32_t xres, int erodeMode, OutputTarget *out,
                       OutputSteps *steps)
{
    // The records hold the last strip's data; they describe this strip only
    // when it was this side's (no other strip came between).
    const bool ours = in.nIsRearSide == side;
    const int32_t w = g.endX - g.begX, h = g.endY - g.begY;

    // Dust columns are read from their substitutes only when the strip
    // fills them, and not for an upright document that fills the strip
    // (within half an inch), whose columns a straight copy keeps.
    if (out->columns != nullptr) {
        const double angle = info.dAngleLast[side];
        const double margin = info.dStripValue[side];
        const int32_t my = margin > 0 ? int32_t(in.nYResolution * margin + 0.5) : 0;
        const int32_t docHeight = g.endY - g.begY - 2 * my;
        const bool upright = std::fabs(angle) < 0.5 &&
                             (docHeight < 1 || std::abs(src.height - docHeight) < int32_t(in.nYResolution * 0.5 + 0.5));
        if (!ours || info.DoFillBadPixels == 0 || upright)
            out->columns = nullptr;
    }

    const CalibrationMarks &marks = in.calMarks;
    if (ours && info.DoFillCalibrationLine != 0 && !marks.block.empty() &&
        size_t(marks.lineIndex0) + size_t(src.height) <= marks.block.size() &&
        size_t(marks.colIndex0) + size_t(src.width) <= marks.block.size()) {
        out->lineMarks = marks.block.data() + marks.lineIndex0;
        out->colMarks = marks.block.data() + marks.colIndex0;
    }

    steps->padMode = bg.nDoPadColor;
    if (info.doDetectDocCutCorners != 0 || bg.nDoPadColor == 2) {
        // Without memory for it the output goes on without a mask.
        try {
            steps->mask.assign(size_t(w) * size_t(h), 0);
        } catch (const std::bad_alloc &) {
            LVLOG(kLogWarn, "Warning!! - CDCOut.pbyOutMaskROI Memory allocated failed. AllocatedSize=%u\n",
                  unsigned(size_t(w) * size_t(h)));
        }
    }
    if (!steps->mask.empty()) {
        out->mask = steps->mask.data();
        out->maskBytesPerLine = w;
        out->darkBacking = bg.nDoGetBackground[side] != 0 && bg.backgroundVal[side] <= 64;
        out->backingLum = bg.backgroundVal[side];
        out->backingLumDiff = bg.backgroundLumDiff[side];
        if (src.hasIR()) {
            try {
                steps->irRows.resize(size_t(std::max(src.rows(), 0)));
                for (int32_t y = 0; y < src.rows(); ++y)
                    steps->irRows[size_t(y)] = y < src.height ? src.ir + y * src.irBytesPerLine
                                               : src.irLookAhead != nullptr
                                                   ? src.irLookAhead + (y - src.height) * src.irBytesPerLine
                                                   : nullptr;
                out->irRows = steps->irRows.data();
            } catch (const std::bad_alloc &) {
                // The mask goes without the infrared rule.
            }
        }
    }

    steps->switching = info.DoSwitchBackground != 0;
    if (steps->switching) {
        BackingRule &b = steps->backing;
        const double sx = info.fSmpScaleX > 0 ? info.fSmpScaleX : 1.0, sy = info.fSmpScaleY > 0 ? info.fSmpScaleY : 1.0;
        uint8_t *roi = info.roiOrigin();
        const bool byRoi = ours && info.DoSwitchBackgroundFinal != 0 && roi != nullptr && info.nROIStride > 0;
        const bool byLinePair = ours && bg.nIsLinePair[side] != 0 && bg.bgLine1(side) != nullptr &&
                                info.edgeOrigin() != nullptr && info.SampleWidth >= 1 && info.SampleHeight >= 1 &&
                                info.nEdgeStride >= info.SampleWidth;
        // Rows of the next strip in the window are classified by maps that
        // reach over them.
        extendDetectionMaps(bg, in, info, side, src, byRoi, byLinePair);
        if (byRoi) {
            // The map's rows past the samples are zero (backing); never read
            // beyond its block.
            const size_t after = info.pROI.size() - size_t(info.nEdgeOriginOffset);
            b.roi = roi;
            b.roiStride = info.nROIStride;
            b.roiRows = int32_t(std::min<size_t>(size_t(std::max(0, info.SampleHeight + info.SmpHeightMemDiff)),
                                                 after / size_t(info.nROIStride)));
            b.roiColumns = std::min(info.SampleWidth, info.nROIStride);
            b.roiScaleX = int32_t(4096 / sx);
            b.roiScaleY = int32_t(4096 / sy);
            b.roiTop = std::max(in.nTopExLinesUsed, 0);
        }
        uint8_t *edge = info.edgeOrigin();
        // Behind a carrier sheet the backing's line pair says nothing of
        // the document. Only the sheet's own record set asks: a sheet
        // recognised in an earlier job does not steer an ordinary strip.
        const CarrierSheetEntry sheets = carrierSheetEntry();
        const bool sheet = cdcGetSelectedRecordSet() != 0 && sheets.isCarrierSheet != nullptr &&
                           sheets.isCarrierSheet() != 0;
        if (ours && !sheet && bg.nIsLinePair[side] != 0 && bg.bgLine1(side) != nullptr && edge != nullptr) {
            b.line1 = bg.bgLine1(side);
            b.line2 = bg.bgLine2(side);
            b.lineSize = bg.nBgLineSize[side];
            b.edge = edge;
            b.edgeStride = info.nEdgeStride;
            b.sampleWidth = info.SampleWidth;
            b.sampleRows = info.SampleHeight;
            b.scaleOriginPos = info.nScaleOriginPos;
            b.edgeScaleX = int32_t(2048 / sx + 0.5);
            b.edgeScaleY = int32_t(2048 / sy + 0.5);
            b.lumDiff = bg.backgroundLumDiff[side];
        }
        setScanSteps(xres, &b);
        // The rectangle is the document's, between its edge lines at its own
        // angle (a crop without deskew keeps the skew in the output), not
        // the window's with its margins; a side without an edge takes the
        // window.
        if (ours && info.nSideFailed[side] == 0) {
            const int32_t top[2] = {info.nBorderPos_T_X, info.nBorderPos_T_Y};
            const int32_t left[2] = {info.nBorderPos_L_X, info.nBorderPos_L_Y};
            const int32_t right[2] = {info.nBorderPos_R_X, info.nBorderPos_R_Y};
            const int32_t bottom[2] = {info.nBorderPos_B_X, info.nBorderPos_B_Y};
            setDocumentRectangle(info.dAngleLast[side], top, left, right, bottom, &b);
        } else {
            setDocumentRectangle(g, &b);
        }
        out->backing = &b;
    }
    const bool eroded = erodeMode == 1 || erodeMode == 2 || erodeMode == 5;
    steps->repad = steps->padMode == 2 && (steps->switching || !eroded);
}

int checkOutputBuild(CDCInfo &info, int side, const SourceView &src, const Geometry &g, bool sideHasIR,
                     int64_t dstBytesPerLine)
{
    const auto fail = [&](const char *message, int code) {
        LVLOG(kLogWarn, "%s\n", message);
        info.nSideFailed[side] = 1;
        return code;
    };
    if (info.IsNoOutput != 0)
        return fail("Error!! No output image.", -102);
    if (src.width < 1)
        return fail("Error!! Wrong parameters.", -2);
    if (g.width < 1 || g.height < 1 || g.endX <= g.begX || g.endY <= g.begY)
        return fail("Error!! No output image.", -7);
    if (dstBytesPerLine < 1)
        return fail("Error!! Bad output image.", -2);
    if ((src.ir != nullptr) != (src.irBytesPerLine >= 1))
        return fail("Error!! Bad IR image.", -2);
    if (src.hasIR() != sideHasIR)
        return fail("Error!! Wrong parameters.", -2);
    return 1;
}

bool finishOutputSteps(const SourceView &src, const Geometry &g, const OutputTarget &out, bool padded, CDCInfo &info,
                       int side, int32_t xres, int32_t yres, const OutputSteps &steps, CDCBackgroundInfo *bg,
                       uint8_t finalPad[3])
{
    // The output is rendered: whatever failed before, the side's next strip
    // goes on from it.
    info.nSideFailed[side] = 0;
    if (!steps.repad || (steps.switching && out.mask == nullptr))
        return false;
    // The noise continues the skew step's rule: a generator seeded with the
    // strip's first document row.
    uint8_t colour[3] = {0, 0, 0};
    if (!repadWithDocumentColour(src, g, out, steps.switching, padded, xres, yres, uint32_t(info.nDocPos_Top), colour))
        return false;
    bg->nHasDetectedBgColor = 1;
    bg->byDetectedBgColorR = colour[0];
    bg->byDetectedBgColorG = colour[1];
    bg->byDetectedBgColorB = colour[2];
    if (out.channels == 1) {
        const int gray = int(0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2] + 0.5);
        finalPad[0] = finalPad[1] = finalPad[2] = uint8_t(std::min(gray, 255));
    } else {
        std::copy(colour, colour + 3, finalPad);
    }
    return true;
}

int refreshBackingLevel(const SourceView &src, const CDCInputInfo &in, const CDCInfo &info, int side,
                        CDCBackgroundInfo *bg)
{
    // Only a strip with rows of its own, whose records are still its side's.
    if (src.height < 1 || in.nIsRearSide != side)
        return 1;
    std::vector<const uint8_t *> rows(size_t(src.height));
    for (int32_t y = 0; y < src.height; ++y)
        rows[size_t(y)] = src.row(y);
    return cdcBgCompensation(bg, &in, &info, rows.data(), 8, src.channels, src.sequence, src.width, src.height,
                             int32_t(src.bytesPerLine));
}

} // namespace lv::cdc
