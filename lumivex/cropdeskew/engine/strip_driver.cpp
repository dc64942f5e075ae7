// One side's strips: detection, the kept result and its read-back.
#include "cropdeskew/engine/strip_driver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "cropdeskew/detection/background.h"
#include "cropdeskew/detection/edge_lines.h"
#include "cropdeskew/detection/edge_map.h"
#include "cropdeskew/detection/sample_image.h"
#include "cropdeskew/detection/skew_angle.h"
#include "cropdeskew/engine/bad_pixels.h"
#include "cropdeskew/engine/border_fill.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/output_geometry.h"
#include "families/cropdeskew.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lvcodes.h"

namespace lv::cdc {

namespace {

constexpr uint32_t kLogError = 0x80000001;

struct SideRecord {
    bool haveBackground = false;
    Background bg;
    bool readPending = false;
    int code = 0;
    Geometry geometry;
    int32_t stripWidth = 0, stripHeight = 0;
    int erodeDarkBorder = 0;
    int32_t xres = 0;
    // Good column read for each strip column when dust columns are to be
    // replaced in the output; empty otherwise.
    std::vector<int32_t> columns;
};

// Deepest backing at an edge that the fill reaches: 0.16 inch.
int32_t fillDepth(int32_t xres) { return int32_t(0.16 * xres + 0.5); }

// Used by the thread that holds the runner flag (cdcRun); the lock lets the
// library's initialisation and termination reset them safely meanwhile.
// Never destroyed: the library's termination may reset them from an exit
// handler after the static destructors have run.
SideRecord *const g_records = new SideRecord[2];
std::mutex g_recordsLock;

void resetSide(int side) { g_records[side] = SideRecord{}; }

int32_t sampleAngleLen(const EdgeMap &m, int32_t resolution)
{
    // The expected edge length sets the least vote count: a longer
    // document needs more agreeing pairs.
    const double docH = double(m.bottom - m.top) / resolution;
    return int32_t((docH > 6 ? 1.45 : 1.2) * (docH > 6 ? 0.9 : 0.6) * resolution);
}

// Dust columns of the strip, with the side's bad-pixel settings: returns
// the number of stretches and leaves the good column to read for each
// column in *columns. The difference under which two samples count as
// equal follows the backing: its edge threshold (at most 12) plus 1 to 3
// from its brightness.
int32_t findBadPixels(const SourceView &src, const StripParams &p, const Background &bg, int side,
                      std::vector<int32_t> *columns)
{
    const BadPixelSettings set = badPixelSettings(side);
    int32_t t = std::min(bg.lumDiff, 12);
    if (bg.found)
        t += bg.lum <= 96 ? 1 : bg.lum <= 160 ? 2 : 3;
    t = std::max(t, 4);
    std::vector<const uint8_t *> rows(static_cast<size_t>(src.height));
    for (int32_t y = 0; y < src.height; ++y)
        rows[size_t(y)] = src.row(y);
    std::vector<uint8_t> poi(static_cast<size_t>(src.width), 255);
    std::vector<int16_t> pos(static_cast<size_t>(src.width));
    for (int32_t x = 0; x < src.width; ++x)
        pos[size_t(x)] = int16_t(x);
    int32_t count = 0;
    cdcGetBadPixels_8u(set.mode != 0 || p.badPixelsAdaptive ? 1 : 0, set.threshold, &count, p.pageMode ? 1 : 0, 1, 0,
                       rows.data(), poi.data(), pos.data(), 8, src.channels, src.sequence, src.width, 0, 0, src.height,
                       int32_t(src.bytesPerLine), p.xres, p.yres, t, int32_t(p.xres));
    columns->assign(pos.begin(), pos.end());
    return std::max(count, 0);
}

} // namespace

int LVCropDeskewCont(const SourceView &src, const StripParams &p, StripResult *out)
{
    const int side = p.side != 0 ? 1 : 0;
    std::lock_guard<std::mutex> hold(g_recordsLock);
    SideRecord &rec = g_records[side];
    if (src.width < 1 || src.height < 1 || (src.strip == nullptr && src.stripRows == nullptr) || out == nullptr)
        return -2;
    if (p.xres < 50 || p.yres < 50)
        return -4;
    if (p.firstDoc && cdcIsPageInProgress(side)) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return -6;
    }
    if (rec.readPending)
        LVLOG(kLogError, "Warning!! The last strip of side %d was not read back; dropped.\n", side);
    rec.readPending = false;
    *out = StripResult{};
    try {
        SampleImage samples;
        if (!buildSampleImage(src, p.xres, p.yres, &samples))
            return -2;
        // The background is measured on the first strip of a page and kept
        // for the strips that continue it.
        if (p.firstDoc || !rec.haveBackground) {
            const Background bg = measureBackground(samples, bgSteps(side), cdcDefaultBackgroundLumDiff(0, 8, 0, 0));
            rec.haveBackground = bg.found;
            rec.bg = bg;
            if (!bg.found) {
                // No scanner backing in view: without a background there is
                // no edge to follow, and the output is the whole strip.
                rec.bg = Background{};
                rec.bg.lum = cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            }
        }
        rec.columns.clear();
        // The column map holds 16-bit column numbers: wider lines are left
        // as they are rather than read through wrapped numbers.
        if (p.detectBadPixels && src.width <= 32767)
            out->badPixels = findBadPixels(src, p, rec.bg, side, &rec.columns);
        else if (p.detectBadPixels)
            LVLOG(kLogError, "Warning!! Lines of %d pixels are too wide for bad-pixel removal.\n", int(src.width));
        EdgeMap map;
        buildEdgeMap(samples, rec.bg, &map);
        GeometryInput gin;
        gin.xres = p.xres;
        gin.yres = p.yres;
        gin.width = src.width;
        gin.height = src.height;
        gin.doCrop = p.doCrop;
        gin.doDeskew = p.doDeskew;
        gin.cropWithinImage = p.cropWithinImage;
        gin.firstStrip = p.firstDoc;
        gin.rotateAngle = p.orientation;
        double angle = 0;
        EdgeLines lines;
        if (rec.haveBackground && !map.empty()) {
            SkewRequest req;
            req.resolution = 100;
            req.seamBand = int32_t(0.05 * 100);
            req.angleLen = sampleAngleLen(map, 100);
            if (cdcGetSkewedAngle(map, req, &angle) != 1)
                angle = 0;
            gin.haveEdges = findEdgeLines(src, samples, map, rec.bg, angle, &lines);
        }
        gin.angle = angle;
        gin.top = lines.top + p.extraTop * p.yres;
        gin.bottom = lines.bottom - p.extraBottom * p.yres;
        gin.left = lines.left + p.extraLeft * p.xres;
        gin.right = lines.right - p.extraRight * p.xres;
        Geometry g;
        int code = cdcGetOutputImageSize(gin, &g);
        if (!gin.haveEdges)
            angle = 0;
        if (g.width < 1 || g.height < 1) {
            LVLOG(kLogError, "Error!! No output image.\n");
            return -102;
        }
        rec.geometry = g;
        rec.code = code;
        rec.stripWidth = src.width;
        rec.stripHeight = src.height;
        rec.erodeDarkBorder = p.doCrop && p.doDeskew ? p.erodeDarkBorder : 0;
        rec.xres = p.xres;
        rec.readPending = true;
        out->angle = g.outAngle;
        out->requestLines = p.pageMode || code != 1 ? 0 : lines.requestLines;
        out->width = g.width;
        out->height = g.height;
        return code;
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated.\n");
        resetSide(side);
        return -9;
    }
}

int LVCropDeskewInfo(const SourceView &src, const StripParams &p, StripResult *out, int32_t *originX, int32_t *originY)
{
    const int code = LVCropDeskewCont(src, p, out);
    const int side = p.side != 0 ? 1 : 0;
    std::lock_guard<std::mutex> hold(g_recordsLock);
    SideRecord &rec = g_records[side];
    if (code >= 0 && rec.readPending) {
        // Origin: the window's top-left corner turned back into the strip.
        const Rotation rot(rec.geometry.outAngle);
        *originX = int32_t(rot.stripX(rec.geometry.begX, rec.geometry.begY) + 0.5);
        *originY = int32_t(rot.stripY(rec.geometry.begX, rec.geometry.begY) + 0.5);
    } else {
        *originX = *originY = 0;
    }
    rec.readPending = false;
    return code;
}

int LVReadCDCImage(int side, const SourceView &src, ReadTarget *target)
{
    side = side != 0 ? 1 : 0;
    std::lock_guard<std::mutex> hold(g_recordsLock);
    SideRecord &rec = g_records[side];
    if (!rec.readPending) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return -6;
    }
    rec.readPending = false;
    if (src.width != rec.stripWidth || src.height != rec.stripHeight || target == nullptr || target->pDes == nullptr)
        return -2;
    const Geometry &g = rec.geometry;
    const int32_t ww = g.endX - g.begX, wh = g.endY - g.begY;
    const int64_t bpl = int64_t(ww) * target->channels;
    const std::optional<uint32_t> size = lv::checkedBufferSize(uint64_t(wh), uint64_t(bpl));
    if (!size || ww < 1 || wh < 1)
        return -9;
    OutputTarget out;
    out.channels = target->channels;
    std::memcpy(out.order, target->order, sizeof out.order);
    std::memcpy(out.fill, target->fill, sizeof out.fill);
    out.bytesPerLine = bpl;
    if (!rec.columns.empty())
        out.columns = rec.columns.data();
    if (g.quadrant == 0) {
        auto *buf = static_cast<uint8_t *>(AllocateMemory(*target->pDes, *size, 0));
        if (buf == nullptr)
            return -9;
        *target->pDes = buf;
        out.pixels = buf;
        renderWindow(src, g, out);
        if (rec.erodeDarkBorder != 0)
            fillBorderBacking(out, ww, wh, rec.bg, fillDepth(rec.xres), uint32_t(g.begY));
        target->width = ww;
        target->height = wh;
        return 1;
    }
    // A quarter or half turn: render, then turn into the caller's buffer.
    if (target->channels == 4)
        return -4;
    auto *work = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, *size, 0));
    if (work == nullptr)
        return -9;
    out.pixels = work;
    renderWindow(src, g, out);
    if (rec.erodeDarkBorder != 0)
        fillBorderBacking(out, ww, wh, rec.bg, fillDepth(rec.xres), uint32_t(g.begY));
    const long angle = g.quadrant == 90 ? LV_ANGLE_270 : g.quadrant == 180 ? LV_ANGLE_180 : LV_ANGLE_90;
    long outBpl = 0, outW = 0, outH = 0;
    const long r = RotateImage(work, target->pDes, target->channels * 8, ww, wh, bpl, &outBpl, &outW, &outH, angle);
    FreeMemoryInternal(work);
    if (r != 0)
        return -9;
    target->width = int32_t(outW);
    target->height = int32_t(outH);
    return 1;
}

} // namespace lv::cdc

void cdcResetCDC()
{
    {
        std::lock_guard<std::mutex> hold(lv::cdc::g_recordsLock);
        lv::cdc::resetSide(0);
        lv::cdc::resetSide(1);
    }
    cdcSetBadPixelsSettings(0, 0, 0);
    cdcSetBadPixelsSettings(1, 0, 0);
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    cdcAdjustBgSettings(0, 0, 0, 0, 0, 0);
    cdcAdjustBgSettings(1, 0, 0, 0, 0, 0);
    cdcResetPageInProgress(0);
    cdcResetPageInProgress(1);
}
