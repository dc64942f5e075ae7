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

#include "cropdeskew/detection/result_codes.h"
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
    const int32_t W = c->window.w, H = c->window.h;
    const Rect area = cdcSearchArea(info.dStripValue[side], rec.xres, rec.yres, W, H);
    lv::ImageView window;
    window.pixels = c->pixels + int64_t(area.y) * c->bytesPerLine + int64_t(area.x) * c->channels;
    window.width = area.w;
    window.height = area.h;
    window.stride = int32_t(c->bytesPerLine);
    window.bitsPerPixel = 8 * c->channels;
    window.channelOrder = outputSequence(c->channels, order);
    window.xResolution = rec.xres;
    window.yResolution = rec.yres;
    lv::cdc::LaminatorRect rect;
    LVLOG(kLogStep, "LVLaminatorFixedSize\n");
    const int r = LVLaminatorFixedSize(
        window, {info.DetectDocLong, info.DetectDocShort, info.DetectDocBorderL, info.DetectDocBorderS}, nullptr,
        info.DetectDocType, &rect);
    *docType = 0;
    if (r < 1 || rect.DoGetDoc == 0)
        return r;
    *docType = int32_t(rect.DocType);
    Rect found = cdcFoundInOutput(area, rect.X, rect.Y, rect.SizeX, rect.SizeY, W, H);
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
// the other side's strip before reading this one. The sample images and
// edge planes keep their memory, empty, for the next strip (a reset gives
// it back): freed and taken again page after page, blocks of their size
// go back to the system and return as fresh pages, each faulted in.
void deleteStripData(CDCRecordSet &rs)
{
    cdcDeleteInputInfo(&rs.in);
    clearStripInfo(&rs.info);
    cdcDeleteDocInfo(&rs.doc);
    cdcDeleteOutputInfo(&rs.out);
}

// The state of one read-back, step to step.
struct ReadRun {
    ReadRun(CDCRecordSet &records, const SourceView &s, ReadTarget *t) : rs(records), src(s), view(s), target(t) {}
    CDCRecordSet &rs;
    const SourceView &src;
    SourceView view; // the strip as rendered: infrared and look-ahead only when given
    ReadTarget *target;
    int side = 0;
    SideRecord *rec = nullptr;
    // The side of the last strip call, whose settings and working data the
    // records hold, and whether that is this side.
    int lastSide = 0;
    bool ours = false;
    bool noOutput = false;
    bool irIn = false, irOut = false;
    int32_t next = 0; // rows below the strip kept for the side's next strip
    OutputTarget out;
    int32_t ww = 0, wh = 0;     // the window before its turn
    int32_t outW = 0, outH = 0; // the output
    // The rendering's steps and infrared rows: the finishing steps read the
    // mask they hold.
    OutputSteps steps;
    std::vector<const uint8_t *> irRows;
};

// The checks that leave the side as it is. Returns 1 or the failing code.
int checkCall(ReadRun &r)
{
    const SourceView &src = r.src;
    ReadTarget *target = r.target;
    if (target == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    const auto validChannels = [](int32_t c) { return c == 1 || c == 3 || c == 4; };
    if (!validChannels(src.channels) || !validChannels(target->channels)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcNotSupported;
    }
    if (!r.noOutput && target->pDes == nullptr && target->dst == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // The geometry was made for the strip its call saw.
    if (src.width != r.rec->stripWidth || src.height != r.rec->stripHeight) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    return kCdcDone;
}

// The view of the strip as rendered, and the target's results reset to
// the padding and nothing found.
void prepareView(ReadRun &r)
{
    const SourceView &src = r.src;
    ReadTarget *target = r.target;
    r.irIn = src.hasIR();
    if (!r.irIn) {
        r.view.ir = r.view.irLookAhead = nullptr;
        r.view.irBytesPerLine = 0;
    }
    r.irOut = target->irDst != nullptr && target->irDstBytesPerLine >= 1;
    if (!r.irOut)
        LVLOG(kLogError, "Warning!! Wrong parameters. Disable ouput IR image.\n");
    r.next = src.lookAhead != nullptr || src.lookAheadRows != nullptr ? std::max(src.lookAheadLines, 0) : 0;
    if (r.next > src.width / 2) {
        LVLOG(kLogError, "Warning!!Set the maximum srcBottomHeight to 0.5*srcWidth.\n");
        r.next = src.width / 2;
    }
    r.view.lookAheadLines = r.next;
    if (r.next == 0) {
        r.view.lookAhead = r.view.irLookAhead = nullptr;
        r.view.lookAheadRows = nullptr;
    }
    r.out.channels = target->channels;
    std::memcpy(r.out.order, target->order, sizeof r.out.order);
    initialPadColour(r.rs.bg, r.side, r.rec->fill, r.out.channels == 1, r.out.fill);
    std::memcpy(target->fill, r.out.fill, sizeof target->fill);
    target->irFill = 255;
    target->padTexture = false;
    target->docType = 0;
    target->haveCutCorners = 0;
    target->irWritten = false;
}

// The checks of the window against the strip and the target; a failure
// marks the side. Returns 1 or the failing code.
int checkWindow(ReadRun &r)
{
    ReadTarget *target = r.target;
    if (r.irIn != (r.rs.in.nDoHasIRImage[r.side] != 0)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (r.src.channels == 1 && target->channels != 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcNotSupported;
    }
    const Geometry &g = r.rec->geometry;
    r.ww = g.endX - g.begX;
    r.wh = g.endY - g.begY;
    if (r.ww < 1 || r.wh < 1) {
        LVLOG(kLogError, "Error!! No output image.\n");
        return kCdcNoOutput;
    }
    // Four-byte pixels are not turned.
    if (!r.noOutput && g.quadrant != 0 && target->channels == 4) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcNotSupported;
    }
    const bool turned = g.quadrant == 90 || g.quadrant == 270;
    r.outW = turned ? r.wh : r.ww;
    r.outH = turned ? r.ww : r.wh;
    if (!r.noOutput && target->dst != nullptr &&
        (r.outW > target->dstWidth || r.outH > target->dstHeight ||
         target->dstBytesPerLine < int64_t(r.outW) * target->channels)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (r.irOut && r.irIn && target->irDstBytesPerLine < r.outW) {
        LVLOG(kLogError, "Warning!! Wrong parameters. Disable ouput IR image.\n");
        r.irOut = false;
    }
    r.irOut = r.irOut && r.irIn && !r.noOutput;
    return kCdcDone;
}

/* The rows below the strip become the side's next top; the rows kept above
 * this strip are read where the window reaches above it. Returns 1 or the
 * failing code (the records' side is then the last strip's again). */
int keepRowsBelow(ReadRun &r)
{
    const SourceView &src = r.src;
    CDCInputInfo &in = r.rs.in;
    const int side = r.side, next = r.next;
    in.nIsRearSide = side;
    const int64_t srcBpl = src.bytesPerLine > 0 ? src.bytesPerLine : int64_t(src.width) * src.channels;
    try {
        std::vector<const uint8_t *> nextRows(static_cast<size_t>(next), nullptr);
        for (int32_t y = 0; y < next; ++y)
            nextRows[size_t(y)] = src.row(src.height + y);
        // Only a row's pixels are read: rows given below a strip cut from a
        // wider image may end there.
        if (const int k = setTopImageNext(&in, next > 0 ? nextRows.data() : nullptr, next, int32_t(srcBpl),
                                          src.width * src.channels, r.irIn && next > 0 ? src.irLookAhead : nullptr,
                                          r.irIn ? int32_t(src.irBytesPerLine) : 0);
            k != kCdcDone) {
            in.nIsRearSide = r.lastSide;
            return k;
        }
    } catch (const std::bad_alloc &) {
        in.nIsRearSide = r.lastSide;
        return kCdcLowMemory;
    }
    const KeptLines &kept = in.topEx[side];
    if (!kept.empty() && kept.bytesPerLine == srcBpl) {
        r.view.above = kept.image.data();
        r.view.aboveLines = kept.lines;
    }
    if (next > 0) {
        // The rows given below the strip become the next strip's top: the
        // bottom positions count from after them.
        CDCInfo &info = r.rs.info;
        info.nLastImageBottomLeftPos[side] -= next;
        info.nLastImageBottomPos[side] -= next;
        LVLOG(kLogOut, "Out: pInfo->nLastImageBottomLeftPos=%d\n", int(info.nLastImageBottomLeftPos[side]));
        LVLOG(kLogOut, "Out: pInfo->nLastImageBottomPos=%d\n", int(info.nLastImageBottomPos[side]));
    }
    return kCdcDone;
}

/* Where the window is built before its turn: in the caller's buffer when it
 * needs no turn, else in a working buffer; the infrared output likewise,
 * cleared to its padding. Throws std::bad_alloc when memory runs out. */
Canvas canvasFor(ReadRun &r, InternalBuffer *work, InternalBuffer *irWork)
{
    ReadTarget *target = r.target;
    const Geometry &g = r.rec->geometry;
    const int32_t ww = r.ww, wh = r.wh;
    const int ch = target->channels;
    const std::optional<uint32_t> size = lv::checkedBufferSize(uint64_t(wh), uint64_t(ww) * uint64_t(ch));
    const std::optional<uint32_t> irSize = lv::checkedBufferSize(uint64_t(wh), uint64_t(ww));
    if (!size || !irSize)
        throw std::bad_alloc();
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
        work->reset(static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, *size, 0)));
        if (!*work)
            throw std::bad_alloc();
        c.pixels = work->get();
        c.bytesPerLine = int64_t(ww) * ch;
    }
    if (r.irOut) {
        if (g.quadrant == 0) {
            c.ir = target->irDst;
            c.irBytesPerLine = target->irDstBytesPerLine;
        } else {
            irWork->reset(static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, *irSize, 0)));
            if (!*irWork)
                throw std::bad_alloc();
            c.ir = irWork->get();
            c.irBytesPerLine = ww;
        }
        // The builder writes the infrared samples inside the document; the
        // rest is infrared padding.
        for (int32_t y = 0; y < wh; ++y)
            std::memset(c.ir + int64_t(y) * c.irBytesPerLine, target->irFill, size_t(ww));
    }
    return c;
}

// The window rendered into the canvas with the output steps of the strip.
void renderOutput(ReadRun &r, const Canvas &c)
{
    OutputTarget &out = r.out;
    const SourceView &view = r.view;
    const Geometry &g = r.rec->geometry;
    const int side = r.side;
    out.pixels = c.pixels;
    out.bytesPerLine = c.bytesPerLine;
    if (!r.rec->columns.empty())
        out.columns = r.rec->columns.data();
    chooseOutputSteps(r.rs.bg, r.rs.in, r.rs.info, side, view, g, r.rec->xres, r.rec->erodeDarkBorder, &out, &r.steps);
    if (r.irOut) {
        if (out.irRows == nullptr) {
            r.irRows.resize(size_t(view.rows()));
            for (int32_t y = 0; y < view.rows(); ++y)
                r.irRows[size_t(y)] = y < view.height ? view.ir + y * view.irBytesPerLine
                                      : view.irLookAhead != nullptr
                                          ? view.irLookAhead + (y - view.height) * view.irBytesPerLine
                                          : nullptr;
            out.irRows = r.irRows.data();
        }
        out.irPixels = c.ir;
        out.irBytesPerLine = c.irBytesPerLine;
    }
    // A pad redone with the document's colour is the pad the reader sees.
    if (finishOutputSteps(view, g, out, renderWindow(view, g, out), r.rs.info, side, r.rec->xres, r.rec->yres, r.steps,
                          &r.rs.bg, r.target->fill))
        r.target->padTexture = true;
    r.target->irWritten = r.irOut;
}

/* The output built and finished: rendered, a fixed-size document looked
 * for, the margin trimmed, borders eroded, and the window turned.
 * *delivered receives the output's rectangle. Returns the result so far;
 * throws std::bad_alloc when memory runs out. */
int buildOutput(ReadRun &r, Rect *delivered)
{
    ReadTarget *target = r.target;
    const Geometry &g = r.rec->geometry;
    if (const int checked =
            checkOutputBuild(r.rs.info, r.side, r.view, g, r.rs.in.nDoHasIRImage[r.side] != 0,
                             target->dst != nullptr ? target->dstBytesPerLine : int64_t(r.ww) * target->channels);
        checked != kCdcDone)
        return checked;
    InternalBuffer work, irWork;
    Canvas c = canvasFor(r, &work, &irWork);
    renderOutput(r, c);
    int result = kCdcDone;
    const CDCInfo &info = r.rs.info;
    if (info.DetectDocType != 0 || (info.DetectDocLong > 0 && info.DetectDocShort > 0))
        result = fixedSizeSearch(r.rs, r.side, *r.rec, r.out.order, &c, &target->docType);
    if (result >= 1) {
        trimMargin(r.rs, r.side, *r.rec, &c);
        bool eroded = false;
        const int k = finishBorders(*r.rec, r.rs, r.side, r.out, c, uint32_t(g.begY), &target->haveCutCorners, &eroded);
        if (k < 1 || eroded)
            result = k;
    }
    *delivered = c.window;
    if (result >= 1 && g.quadrant != 0) {
        int32_t w = 0, h = 0;
        if (!turnInto(c.pixels, c.channels * 8, c.window, c.bytesPerLine, g.quadrant, target->dst,
                      target->dstBytesPerLine, target->pDes, &w, &h) ||
            (c.ir != nullptr && !turnInto(c.ir, 8, c.window, c.irBytesPerLine, g.quadrant, target->irDst,
                                          target->irDstBytesPerLine, nullptr, &w, &h)))
            throw std::bad_alloc();
        *delivered = {0, 0, w, h};
    }
    return result;
}

void logReadResult(const ReadTarget &t)
{
    LVLOG(kLogOut, "Out: Do OutImage Pad document background color plDoPadDocBGColor[0]=%d\n", t.padTexture ? 1 : 0);
    LVLOG(kLogOut, "Out: OutImage Pad color plDstImagePadVal-[0]=%d, [1]=%d, [2]=%d\n", t.fill[0], t.fill[1],
          t.fill[2]);
    LVLOG(kLogOut, "Out: OutImage Pad IR color pbyIRDstImagePadVal-%d\n", t.irFill);
    LVLOG(kLogOut, "DetectedDocType=%d\n", int(t.docType));
    LVLOG(kLogOut, "DstWidth=%d\n", int(t.width));
    LVLOG(kLogOut, "nDstHeight=%d\n", int(t.height));
    LVLOG(kLogOut, "nHaveCutCorners=%d\n", int(t.haveCutCorners));
}

} // namespace

int LVReadCDCImage(int side, const SourceView &src, ReadTarget *target)
{
    std::lock_guard<std::mutex> hold(sideRecordsLock());
    ReadRun r(selectedRecords(), src, target);
    CDCRecordSet &rs = r.rs;
    side = side < 0 ? (rs.in.nIsRearSide != 0 ? 1 : 0) : (side != 0 ? 1 : 0);
    r.side = side;
    r.rec = &sideRecord(side);
    if (!r.rec->readPending) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return kCdcWrongProcedure;
    }
    r.rec->readPending = false;
    r.lastSide = rs.in.nIsRearSide != 0 ? 1 : 0;
    r.ours = r.lastSide == side;
    r.noOutput = rs.info.IsNoOutput != 0;
    if (const int k = checkCall(r); k != kCdcDone)
        return k;
    prepareView(r);
    // From here a failure marks the side.
    int checked = checkWindow(r);
    if (checked == kCdcDone)
        checked = keepRowsBelow(r);
    if (checked != kCdcDone) {
        rs.info.nSideFailed[side] = 1;
        return checked;
    }

    int result = kCdcDone;
    Rect delivered{0, 0, r.outW, r.outH};
    try {
        if (r.noOutput)
            LVLOG(kLogStep, "Set with no output image buffer.\n");
        else
            result = buildOutput(r, &delivered);
        // The backing level from the band above a continued document.
        if (result == kCdcDone && src.height >= 1 && r.ours)
            result = refreshBackingLevel(src, rs.in, rs.info, side, &rs.bg);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated.\n");
        result = kCdcLowMemory;
    }
    if (r.ours)
        deleteStripData(rs);
    rs.in.nIsRearSide = r.lastSide;
    if (result < 1)
        rs.info.nSideFailed[side] = 1;
    // The strip's news holds for its output too: nothing but the whole
    // strip, a document that runs on into the next strip, or two
    // documents in one output. The carrier sheet's strips keep their own.
    if (result == kCdcDone && cdcGetSelectedRecordSet() == 0 &&
        (r.rec->code == kCdcTooSmall || r.rec->code == kCdcRunsOn || r.rec->code == kCdcSeveralDocuments))
        result = r.rec->code;
    target->width = result >= 1 ? delivered.w : 0;
    target->height = result >= 1 ? delivered.h : 0;
    logReadResult(*target);
    return result;
}

} // namespace lv::cdc
