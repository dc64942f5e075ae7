// The read-back of a side's strip: renders the kept result, then the
// borders, and refreshes the backing level.
#include "cropdeskew/engine/strip_driver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/background_refresh.h"
#include "cropdeskew/engine/border_fill.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/output_steps.h"
#include "cropdeskew/engine/readback_borders.h"
#include "cropdeskew/engine/side_records.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace lv::cdc {

namespace {

constexpr uint32_t kLogError = 0x80000001;

// Deepest backing at an edge that the fill reaches: 0.16 inch.
int32_t fillDepth(int32_t xres) { return int32_t(0.16 * xres + 0.5); }

// Dark borders and backing left at the output's edges: the erosion, then the
// backing fill for torn notches, which the erosion keeps (it drops depth
// stretches shorter than an inch along a side).
int eraseBorders(const SideRecord &rec, const CDCBackgroundInfo &bgi, const OutputTarget &out, int32_t w, int32_t h,
                 uint32_t seed)
{
    ReadBackBorders b;
    b.pMask = out.mask;
    b.nMaskStride = int32_t(out.maskBytesPerLine);
    b.nDoPadColor = bgi.nDoPadColor;
    b.nHasDetectedBgColor = bgi.nHasDetectedBgColor;
    b.nDetectedBgColor[0] = bgi.byDetectedBgColorR;
    b.nDetectedBgColor[1] = bgi.byDetectedBgColorG;
    b.nDetectedBgColor[2] = bgi.byDetectedBgColorB;
    std::copy(out.fill, out.fill + 3, b.nPadColor);
    b.nDoErodeDarkBorder = rec.erodeDarkBorder;
    // The strip's edge fills: how deep the erosion looks at each border.
    const CDCInfo &info = selectedRecords().info;
    b.dEdgeFill[0] = info.EdgeFillT;
    b.dEdgeFill[1] = info.EdgeFillL;
    b.dEdgeFill[2] = info.EdgeFillR;
    b.dEdgeFill[3] = info.EdgeFillB;
    b.nXResolution = rec.xres;
    b.nYResolution = rec.yres;
    b.nDoGetBackground = rec.bg.found ? 1 : 0;
    b.nBackgroundVal = rec.bg.lum;
    const int r = cdcReadBackBorders(b, out.pixels, out.channels, out.order, w, h, int32_t(out.bytesPerLine), nullptr);
    if (r >= 1 && rec.erodeDarkBorder != 0)
        fillBorderBacking(out, w, h, rec.bg, fillDepth(rec.xres), seed);
    return r;
}

} // namespace

int LVReadCDCImage(int side, const SourceView &src, ReadTarget *target)
{
    std::lock_guard<std::mutex> hold(sideRecordsLock());
    side = side < 0 ? (selectedRecords().in.nIsRearSide != 0 ? 1 : 0) : (side != 0 ? 1 : 0);
    SideRecord &rec = sideRecord(side);
    if (!rec.readPending) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return -6;
    }
    rec.readPending = false;
    if (src.width != rec.stripWidth || src.height != rec.stripHeight || target == nullptr ||
        (target->pDes == nullptr && target->dst == nullptr))
        return -2;
    // The look-ahead rows stay as the next strip's top; the rows kept above
    // this strip are read where the window reaches above it.
    CDCInputInfo &in = selectedRecords().in;
    in.nIsRearSide = side;
    const int64_t srcBpl = src.bytesPerLine > 0 ? src.bytesPerLine : int64_t(src.width) * src.channels;
    const int32_t next = src.lookAhead != nullptr || src.lookAheadRows != nullptr ? std::max(src.lookAheadLines, 0) : 0;
    try {
        std::vector<const uint8_t *> nextRows(static_cast<size_t>(next), nullptr);
        for (int32_t y = 0; y < next; ++y)
            nextRows[size_t(y)] = src.row(src.height + y);
        if (const int r = cdcSetTopImageNext(&in, next > 0 ? nextRows.data() : nullptr, next, int32_t(srcBpl),
                                             src.hasIR() ? src.irLookAhead : nullptr,
                                             src.hasIR() ? int32_t(src.irBytesPerLine) : 0);
            r != 1)
            return r;
    } catch (const std::bad_alloc &) {
        return -9;
    }
    SourceView view = src;
    const KeptLines &kept = in.topEx[side];
    if (!kept.empty() && kept.bytesPerLine == srcBpl) {
        view.above = kept.image.data();
        view.aboveLines = kept.lines;
    }
    if (next > 0) {
        selectedRecords().info.nLastImageBottomLeftPos[side] -= next;
        selectedRecords().info.nLastImageBottomPos[side] -= next;
    }
    const Geometry &g = rec.geometry;
    const int32_t ww = g.endX - g.begX, wh = g.endY - g.begY;
    const int64_t bpl = int64_t(ww) * target->channels;
    const std::optional<uint32_t> size = lv::checkedBufferSize(uint64_t(wh), uint64_t(bpl));
    if (!size || ww < 1 || wh < 1)
        return -9;
    const bool turned = g.quadrant == 90 || g.quadrant == 270;
    const int32_t outW = turned ? wh : ww, outH = turned ? ww : wh;
    if (target->dst != nullptr && (outW > target->dstWidth || outH > target->dstHeight ||
                                   target->dstBytesPerLine < int64_t(outW) * target->channels)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    OutputTarget out;
    out.channels = target->channels;
    std::memcpy(out.order, target->order, sizeof out.order);
    initialPadColour(selectedRecords().bg, side, rec.fill, out.channels == 1, out.fill);
    std::memcpy(target->fill, out.fill, sizeof target->fill);
    target->padTexture = false;
    target->docType = 0;
    out.bytesPerLine = bpl;
    if (!rec.columns.empty())
        out.columns = rec.columns.data();
    OutputSteps steps;
    chooseOutputSteps(selectedRecords().bg, selectedRecords().in, selectedRecords().info, side, src, g, rec.xres, rec.erodeDarkBorder, &out, &steps);
    // The optional steps after rendering (re-padding), then the borders.
    // A pad redone with the document's colour is the pad the reader sees.
    const auto build = [&] {
        if (finishOutputSteps(view, g, out, renderWindow(view, g, out), selectedRecords().info, rec.xres, rec.yres, steps,
                              &selectedRecords().bg)) {
            target->padTexture = true;
            target->fill[0] = selectedRecords().bg.byDetectedBgColorR;
            target->fill[1] = selectedRecords().bg.byDetectedBgColorG;
            target->fill[2] = selectedRecords().bg.byDetectedBgColorB;
        }
        const int erased = eraseBorders(rec, selectedRecords().bg, out, ww, wh, uint32_t(g.begY));
        return erased == 1 ? refreshBackingLevel(src, selectedRecords().in, selectedRecords().info, side, &selectedRecords().bg) : erased;
    };
    if (g.quadrant == 0) {
        uint8_t *buf = target->dst;
        if (buf != nullptr) {
            out.bytesPerLine = target->dstBytesPerLine;
        } else {
            buf = static_cast<uint8_t *>(AllocateMemory(*target->pDes, *size, 0));
            if (buf == nullptr)
                return -9;
            *target->pDes = buf;
        }
        out.pixels = buf;
        const int erased = build();
        if (erased < 1)
            return erased;
        target->width = ww;
        target->height = wh;
        return erased;
    }
    // A quarter or half turn: render, then turn into the caller's buffer.
    if (target->channels == 4)
        return -4;
    auto *work = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, *size, 0));
    if (work == nullptr)
        return -9;
    out.pixels = work;
    const int erased = build();
    if (erased < 1) {
        FreeMemoryInternal(work);
        return erased;
    }
    const long angle = g.quadrant == 90 ? LV_ANGLE_270 : g.quadrant == 180 ? LV_ANGLE_180 : LV_ANGLE_90;
    long turnedBpl = 0, turnedW = 0, turnedH = 0;
    uint8_t *turnedImage = nullptr;
    uint8_t **into = target->dst != nullptr ? &turnedImage : target->pDes;
    long r = RotateImage(work, into, target->channels * 8, ww, wh, bpl, &turnedBpl, &turnedW, &turnedH, angle);
    FreeMemoryInternal(work);
    if (r == 0 && target->dst != nullptr) {
        for (long y = 0; y < turnedH; ++y)
            std::memcpy(target->dst + y * target->dstBytesPerLine, turnedImage + y * turnedBpl,
                        size_t(turnedW * target->channels));
    }
    if (turnedImage != nullptr)
        FreeMemory(turnedImage);
    if (r != 0)
        return -9;
    target->width = int32_t(turnedW);
    target->height = int32_t(turnedH);
    return erased;
}

} // namespace lv::cdc
