// The read-back of a side's strip: the rows below the strip are kept for
// the side's next strip, the output is built from the kept result, then
// finished in this order: a document of a fixed size looked for inside it,
// the margin the strip reserved trimmed, dark borders eroded and cut
// corners looked for, the backing level refreshed. From the build on, the
// strip's working data in the records is freed on every path.
//
// The finishing steps work on the window before a quarter or half turn the
// caller asked for (the output mask lines up with it), and the kept window
// is turned last.
#include "cropdeskew/engine/strip_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/background_refresh.h"
#include "cropdeskew/engine/border_fill.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/laminator.h"
#include "cropdeskew/engine/output_steps.h"
#include "cropdeskew/engine/readback_borders.h"
#include "cropdeskew/engine/readback_window.h"
#include "cropdeskew/engine/side_records.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace lv::cdc {

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogOut = 0x80000002;
constexpr uint32_t kLogStep = 0x80000004;

// Deepest backing at an edge that the fill reaches: 0.16 inch.
int32_t fillDepth(int32_t xres) { return int32_t(0.16 * xres + 0.5); }

using Rect = WindowRect;

// A buffer of the library's own allocator, given back on every way out.
struct InternalFree {
    void operator()(uint8_t *p) const { FreeMemoryInternal(p); }
};
using InternalBuffer = std::unique_ptr<uint8_t, InternalFree>;

// Where the output is built and finished: pixels (and the infrared output,
// when written) with their line lengths; the kept window's origin in the
// built frame (where the mask is read) and its size. The window's pixels
// sit at the top left of both buffers.
struct Canvas {
    uint8_t *pixels = nullptr;
    int64_t bytesPerLine = 0;
    int channels = 1;
    uint8_t *ir = nullptr;
    int64_t irBytesPerLine = 0;
    Rect window;
};

// Moves the rectangle r (of the current window, which sits at the top
// left) to the top left of the buffers, row by row, and makes it the
// window; the window's origin in the built frame moves by r's.
void keepRectangle(Canvas *c, const Rect &r)
{
    const auto move = [&r](uint8_t *buf, int64_t bpl, int ch) {
        if (buf == nullptr || (r.x == 0 && r.y == 0))
            return;
        for (int32_t i = 0; i < r.h; ++i)
            std::memmove(buf + int64_t(i) * bpl, buf + int64_t(r.y + i) * bpl + int64_t(r.x) * ch,
                         size_t(r.w) * size_t(ch));
    };
    move(c->pixels, c->bytesPerLine, c->channels);
    move(c->ir, c->irBytesPerLine, 1);
    c->window = {c->window.x + r.x, c->window.y + r.y, r.w, r.h};
}

// The fixed-size search inside the output, less the allowance of 0.04 inch
// that the margin keeps around a found document. Returns the search's
// result; *docType is the document type it found (0 none).
int fixedSizeSearch(CDCRecordSet &rs, int side, const SideRecord &rec, const int *order, Canvas *c, int32_t *docType)
{
    CDCInfo &info = rs.info;
    const CDCBackgroundInfo &bg = rs.bg;
    const int32_t W = c->window.w, H = c->window.h;
    const Rect area = cdcSearchArea(info.dStripValue[side], rec.xres, rec.yres, W, H);
    const bool dark = bg.nDoGetBackground[side] != 0 && bg.nIsLinePair[side] == 0 && bg.backgroundVal[side] < 65;
    int64_t got = 0, type = 0, X = 0, Y = 0, SX = 0, SY = 0;
    LVLOG(kLogStep, "LVLaminatorFixedSize\n");
    const int r = LVLaminatorFixedSize(c->pixels + int64_t(area.y) * c->bytesPerLine + int64_t(area.x) * c->channels, 8,
                                       c->channels, outputSequence(c->channels, order), area.w, area.h,
                                       info.DetectDocLong, info.DetectDocShort, info.DetectDocBorderL,
                                       info.DetectDocBorderS, int32_t(c->bytesPerLine), rec.xres, rec.yres,
                                       dark ? 1 : 0, &got, &type, &X, &Y, &SX, &SY, nullptr, info.DetectDocType);
    *docType = 0;
    if (r < 1 || got == 0)
        return r;
    *docType = int32_t(type);
    Rect found = cdcFoundInOutput(area, X, Y, SX, SY, W, H);
    info.dStripValue[side] = 0;
    if (found.w < 1 || found.h < 1)
        return r;
    if (side == 1 && info.DoCropReferFront != 0)
        cdcCentreFrontSize(rs.out.nFrontOutWidth, rs.out.nFrontOutHeight, W, H, &found);
    keepRectangle(c, found);
    rs.out.nFrontLFSSize = side == 0 && info.DoCropReferFront != 0 ? 1 : 0;
    return r;
}

// The margin the strip reserved around the document, trimmed; then the
// front side's final size kept for its rear side.
void trimMargin(CDCRecordSet &rs, int side, const SideRecord &rec, Canvas *c)
{
    CDCInfo &info = rs.info;
    const double m = info.dStripValue[side];
    if (m > 0) {
        const int32_t W = c->window.w, H = c->window.h;
        Rect t = cdcTrimWindow(m, rec.xres, rec.yres, W, H);
        info.dStripValue[side] = 0;
        if (side == 1 && info.DoCropReferFront != 0 && rs.out.nFrontLFSSize != 0)
            cdcCentreFrontSize(rs.out.nFrontOutWidth, rs.out.nFrontOutHeight, W, H, &t);
        keepRectangle(c, t);
    }
    const bool front = side == 0 && info.DoCropReferFront != 0;
    rs.out.nFrontOutWidth = front ? c->window.w : 0;
    rs.out.nFrontOutHeight = front ? c->window.h : 0;
}

// Dark borders and backing left at the window's edges, and cut corners:
// the erosion, then the backing fill for torn notches, which the erosion
// keeps (it drops depth stretches shorter than an inch along a side).
// *ran tells whether the erosion ran.
int finishBorders(const SideRecord &rec, CDCRecordSet &rs, int side, const OutputTarget &out, const Canvas &c,
                  uint32_t seed, int32_t *cutCorners, bool *ran)
{
    const CDCInfo &info = rs.info;
    const CDCBackgroundInfo &bgi = rs.bg;
    const Rect &win = c.window;
    ReadBackBorders b;
    if (out.mask != nullptr) {
        b.pMask = out.mask + int64_t(win.y) * out.maskBytesPerLine + win.x;
        b.nMaskStride = int32_t(out.maskBytesPerLine);
    }
    b.pIR = c.ir;
    b.nIRStride = int32_t(c.irBytesPerLine);
    b.nAdaptiveMode = info.AdaptiveMode;
    b.pnStripFlags = info.nStripFlags;
    // The strip's edge fills: how deep the erosion looks at each border.
    b.dEdgeFill[0] = info.EdgeFillT;
    b.dEdgeFill[1] = info.EdgeFillL;
    b.dEdgeFill[2] = info.EdgeFillR;
    b.dEdgeFill[3] = info.EdgeFillB;
    b.nDoPadColor = bgi.nDoPadColor;
    b.nHasDetectedBgColor = bgi.nHasDetectedBgColor;
    b.nDetectedBgColor[0] = bgi.byDetectedBgColorR;
    b.nDetectedBgColor[1] = bgi.byDetectedBgColorG;
    b.nDetectedBgColor[2] = bgi.byDetectedBgColorB;
    std::copy(out.fill, out.fill + 3, b.nPadColor);
    b.nDoErodeDarkBorder = rec.erodeDarkBorder;
    b.nXResolution = rec.xres;
    b.nYResolution = rec.yres;
    b.nDoGetBackground = bgi.nDoGetBackground[side];
    b.nBackgroundVal = bgi.backgroundVal[side];
    b.doDetectDocCutCorners = info.doDetectDocCutCorners;
    *ran = rec.erodeDarkBorder == 1 || rec.erodeDarkBorder == 2 || rec.erodeDarkBorder == 5;
    const int r =
        cdcReadBackBorders(b, c.pixels, c.channels, out.order, win.w, win.h, int32_t(c.bytesPerLine), cutCorners);
    if (r >= 1 && *ran) {
        OutputTarget window = out;
        window.pixels = c.pixels;
        window.bytesPerLine = c.bytesPerLine;
        window.mask = out.mask != nullptr ? out.mask + int64_t(win.y) * out.maskBytesPerLine + win.x : nullptr;
        fillBorderBacking(window, win.w, win.h, rec.bg, fillDepth(rec.xres), seed);
    }
    return r;
}

// Turns the kept window (pixels, or the infrared output) by the quadrant
// into the caller's buffer, or into *pDes when no buffer was given.
// Returns false when memory runs out.
bool turnInto(uint8_t *work, int bits, const Rect &win, int64_t bpl, int32_t quadrant, uint8_t *dst, int64_t dstBpl,
              uint8_t **pDes, int32_t *w, int32_t *h)
{
    const long angle = quadrant == 90 ? LV_ANGLE_270 : quadrant == 180 ? LV_ANGLE_180 : LV_ANGLE_90;
    long turnedBpl = 0, turnedW = 0, turnedH = 0;
    uint8_t *turned = nullptr;
    uint8_t **into = dst != nullptr ? &turned : pDes;
    const long r = RotateImage(work, into, bits, win.w, win.h, long(bpl), &turnedBpl, &turnedW, &turnedH, angle);
    if (r == 0 && dst != nullptr)
        for (long y = 0; y < turnedH; ++y)
            std::memcpy(dst + y * dstBpl, turned + y * turnedBpl, size_t(turnedW * bits / 8));
    if (turned != nullptr)
        FreeMemory(turned);
    *w = int32_t(turnedW);
    *h = int32_t(turnedH);
    return r == 0;
}

// The strip's working data in the records, once its read is done. Only
// while the records still hold this side's strip: a duplex caller may run
// the other side's strip before reading this one.
void deleteStripData(CDCRecordSet &rs)
{
    cdcDeleteInputInfo(&rs.in);
    cdcDeleteCDCInfo(&rs.info);
    cdcDeleteDocInfo(&rs.doc);
    cdcDeleteOutputInfo(&rs.out);
}

} // namespace

int LVReadCDCImage(int side, const SourceView &src, ReadTarget *target)
{
    std::lock_guard<std::mutex> hold(sideRecordsLock());
    CDCRecordSet &rs = selectedRecords();
    side = side < 0 ? (rs.in.nIsRearSide != 0 ? 1 : 0) : (side != 0 ? 1 : 0);
    SideRecord &rec = sideRecord(side);
    if (!rec.readPending) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return -6;
    }
    rec.readPending = false;
    // The records hold the settings and working data of the last strip
    // call; whether that was this side's.
    const int lastSide = rs.in.nIsRearSide != 0 ? 1 : 0;
    const bool ours = lastSide == side;
    const bool noOutput = rs.info.IsNoOutput != 0;
    if (target == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    const auto validChannels = [](int32_t c) { return c == 1 || c == 3 || c == 4; };
    if (!validChannels(src.channels) || !validChannels(target->channels)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -4;
    }
    if (!noOutput && target->pDes == nullptr && target->dst == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    // The geometry was made for the strip its call saw.
    if (src.width != rec.stripWidth || src.height != rec.stripHeight) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    SourceView view = src;
    const bool irIn = src.hasIR();
    if (!irIn) {
        view.ir = view.irLookAhead = nullptr;
        view.irBytesPerLine = 0;
    }
    bool irOut = target->irDst != nullptr && target->irDstBytesPerLine >= 1;
    if (!irOut)
        LVLOG(kLogError, "Warning!! Wrong parameters. Disable ouput IR image.\n");
    int32_t next = src.lookAhead != nullptr || src.lookAheadRows != nullptr ? std::max(src.lookAheadLines, 0) : 0;
    if (next > src.width / 2) {
        LVLOG(kLogError, "Warning!!Set the maximum srcBottomHeight to 0.5*srcWidth.\n");
        next = src.width / 2;
    }
    view.lookAheadLines = next;
    if (next == 0) {
        view.lookAhead = view.irLookAhead = nullptr;
        view.lookAheadRows = nullptr;
    }
    OutputTarget out;
    out.channels = target->channels;
    std::memcpy(out.order, target->order, sizeof out.order);
    initialPadColour(rs.bg, side, rec.fill, out.channels == 1, out.fill);
    std::memcpy(target->fill, out.fill, sizeof target->fill);
    target->irFill = 255;
    target->padTexture = false;
    target->docType = 0;
    target->haveCutCorners = 0;
    target->irWritten = false;

    // From here a failure marks the side.
    const auto sideFails = [&](int code) {
        rs.info.nSideFailed[side] = 1;
        return code;
    };
    if (irIn != (rs.in.nDoHasIRImage[side] != 0)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return sideFails(-2);
    }
    if (src.channels == 1 && target->channels != 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return sideFails(-4);
    }
    const Geometry &g = rec.geometry;
    const int32_t ww = g.endX - g.begX, wh = g.endY - g.begY;
    if (ww < 1 || wh < 1) {
        LVLOG(kLogError, "Error!! No output image.\n");
        return sideFails(-102);
    }
    // Four-byte pixels are not turned.
    if (!noOutput && g.quadrant != 0 && target->channels == 4) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return sideFails(-4);
    }
    const bool turned = g.quadrant == 90 || g.quadrant == 270;
    const int32_t outW = turned ? wh : ww, outH = turned ? ww : wh;
    if (!noOutput && target->dst != nullptr &&
        (outW > target->dstWidth || outH > target->dstHeight ||
         target->dstBytesPerLine < int64_t(outW) * target->channels)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return sideFails(-2);
    }
    if (irOut && irIn && target->irDstBytesPerLine < outW) {
        LVLOG(kLogError, "Warning!! Wrong parameters. Disable ouput IR image.\n");
        irOut = false;
    }
    irOut = irOut && irIn && !noOutput;

    // The rows below the strip become the side's next top; the rows kept
    // above this strip are read where the window reaches above it.
    CDCInputInfo &in = rs.in;
    in.nIsRearSide = side;
    const int64_t srcBpl = src.bytesPerLine > 0 ? src.bytesPerLine : int64_t(src.width) * src.channels;
    try {
        std::vector<const uint8_t *> nextRows(static_cast<size_t>(next), nullptr);
        for (int32_t y = 0; y < next; ++y)
            nextRows[size_t(y)] = src.row(src.height + y);
        // Only a row's pixels are read: rows given below a strip cut from a
        // wider image may end there.
        if (const int r = setTopImageNext(&in, next > 0 ? nextRows.data() : nullptr, next, int32_t(srcBpl),
                                          src.width * src.channels, irIn && next > 0 ? src.irLookAhead : nullptr,
                                          irIn ? int32_t(src.irBytesPerLine) : 0);
            r != 1) {
            in.nIsRearSide = lastSide;
            return sideFails(r);
        }
    } catch (const std::bad_alloc &) {
        in.nIsRearSide = lastSide;
        return sideFails(-9);
    }
    const KeptLines &kept = in.topEx[side];
    if (!kept.empty() && kept.bytesPerLine == srcBpl) {
        view.above = kept.image.data();
        view.aboveLines = kept.lines;
    }
    if (next > 0) {
        // The rows given below the strip become the next strip's top: the
        // bottom positions count from after them.
        rs.info.nLastImageBottomLeftPos[side] -= next;
        rs.info.nLastImageBottomPos[side] -= next;
        LVLOG(kLogOut, "Out: pInfo->nLastImageBottomLeftPos=%d\n", int(rs.info.nLastImageBottomLeftPos[side]));
        LVLOG(kLogOut, "Out: pInfo->nLastImageBottomPos=%d\n", int(rs.info.nLastImageBottomPos[side]));
    }

    int result = 1;
    Rect delivered{0, 0, outW, outH};
    try {
        if (noOutput) {
            LVLOG(kLogStep, "Set with no output image buffer.\n");
        } else if (const int checked = checkOutputBuild(rs.info, side, view, g, rs.in.nDoHasIRImage[side] != 0,
                                                        target->dst != nullptr ? target->dstBytesPerLine
                                                                               : int64_t(ww) * target->channels);
                   checked != 1) {
            result = checked;
        } else {
            // The window before its turn: in the caller's buffer when it
            // needs no turn, else in a working buffer.
            const int ch = target->channels;
            const std::optional<uint32_t> size = lv::checkedBufferSize(uint64_t(wh), uint64_t(ww) * uint64_t(ch));
            const std::optional<uint32_t> irSize = lv::checkedBufferSize(uint64_t(wh), uint64_t(ww));
            if (!size || !irSize)
                throw std::bad_alloc();
            InternalBuffer work, irWork;
            Canvas c;
            c.channels = ch;
            c.window = {0, 0, ww, wh};
            if (g.quadrant == 0 && target->dst != nullptr) {
                c.pixels = target->dst;
                c.bytesPerLine = target->dstBytesPerLine;
            } else if (g.quadrant == 0) {
                c.pixels = static_cast<uint8_t *>(AllocateMemory(*target->pDes, *size, 0));
                if (c.pixels == nullptr)
                    throw std::bad_alloc();
                *target->pDes = c.pixels;
                c.bytesPerLine = int64_t(ww) * ch;
            } else {
                work.reset(static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, *size, 0)));
                if (!work)
                    throw std::bad_alloc();
                c.pixels = work.get();
                c.bytesPerLine = int64_t(ww) * ch;
            }
            if (irOut) {
                if (g.quadrant == 0) {
                    c.ir = target->irDst;
                    c.irBytesPerLine = target->irDstBytesPerLine;
                } else {
                    irWork.reset(static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, *irSize, 0)));
                    if (!irWork)
                        throw std::bad_alloc();
                    c.ir = irWork.get();
                    c.irBytesPerLine = ww;
                }
                // The builder writes the infrared samples inside the
                // document; the rest is infrared padding.
                for (int32_t y = 0; y < wh; ++y)
                    std::memset(c.ir + int64_t(y) * c.irBytesPerLine, target->irFill, size_t(ww));
            }
            out.pixels = c.pixels;
            out.bytesPerLine = c.bytesPerLine;
            if (!rec.columns.empty())
                out.columns = rec.columns.data();
            OutputSteps steps;
            chooseOutputSteps(rs.bg, in, rs.info, side, view, g, rec.xres, rec.erodeDarkBorder, &out, &steps);
            std::vector<const uint8_t *> irRows;
            if (irOut) {
                if (out.irRows == nullptr) {
                    irRows.resize(size_t(view.rows()));
                    for (int32_t y = 0; y < view.rows(); ++y)
                        irRows[size_t(y)] = y < view.height ? view.ir + y * view.irBytesPerLine
                                            : view.irLookAhead != nullptr
                                                ? view.irLookAhead + (y - view.height) * view.irBytesPerLine
                                                : nullptr;
                    out.irRows = irRows.data();
                }
                out.irPixels = c.ir;
                out.irBytesPerLine = c.irBytesPerLine;
            }
            // A pad redone with the document's colour is the pad the reader
            // sees.
            if (finishOutputSteps(view, g, out, renderWindow(view, g, out), rs.info, side, rec.xres, rec.yres, steps,
                                  &rs.bg, target->fill))
                target->padTexture = true;
            target->irWritten = irOut;

            const CDCInfo &info = rs.info;
            if (info.DetectDocType != 0 || (info.DetectDocLong > 0 && info.DetectDocShort > 0))
                result = fixedSizeSearch(rs, side, rec, out.order, &c, &target->docType);
            if (result >= 1) {
                trimMargin(rs, side, rec, &c);
                bool eroded = false;
                const int r = finishBorders(rec, rs, side, out, c, uint32_t(g.begY), &target->haveCutCorners, &eroded);
                if (r < 1 || eroded)
                    result = r;
            }
            delivered = c.window;
            if (result >= 1 && g.quadrant != 0) {
                int32_t w = 0, h = 0;
                if (!turnInto(c.pixels, ch * 8, c.window, c.bytesPerLine, g.quadrant, target->dst,
                              target->dstBytesPerLine, target->pDes, &w, &h) ||
                    (c.ir != nullptr && !turnInto(c.ir, 8, c.window, c.irBytesPerLine, g.quadrant, target->irDst,
                                                  target->irDstBytesPerLine, nullptr, &w, &h)))
                    throw std::bad_alloc();
                delivered = {0, 0, w, h};
            }
        }
        // The backing level from the band above a continued document.
        if (result == 1 && src.height >= 1 && ours)
            result = refreshBackingLevel(src, in, rs.info, side, &rs.bg);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated.\n");
        result = -9;
    }
    if (ours)
        deleteStripData(rs);
    in.nIsRearSide = lastSide;
    if (result < 1)
        rs.info.nSideFailed[side] = 1;
    target->width = result >= 1 ? delivered.w : 0;
    target->height = result >= 1 ? delivered.h : 0;
    LVLOG(kLogOut, "Out: Do OutImage Pad document background color plDoPadDocBGColor[0]=%d\n",
          target->padTexture ? 1 : 0);
    LVLOG(kLogOut, "Out: OutImage Pad color plDstImagePadVal-[0]=%d, [1]=%d, [2]=%d\n", target->fill[0],
          target->fill[1], target->fill[2]);
    LVLOG(kLogOut, "Out: OutImage Pad IR color pbyIRDstImagePadVal-%d\n", target->irFill);
    LVLOG(kLogOut, "DetectedDocType=%d\n", int(target->docType));
    LVLOG(kLogOut, "DstWidth=%d\n", int(target->width));
    LVLOG(kLogOut, "nDstHeight=%d\n", int(target->height));
    LVLOG(kLogOut, "nHaveCutCorners=%d\n", int(target->haveCutCorners));
    return result;
}

} // namespace lv::cdc
