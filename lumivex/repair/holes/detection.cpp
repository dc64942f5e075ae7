/*
 * detection.cpp - punch-hole detection on a 200 dpi working copy: edge
 * mask and background planes, candidate contours of the edge band,
 * templates, the classification, and the found boxes at the page's
 * resolution in the caller's PUNCHHOLEINFO.
 *
 *   detectWorkingHoles   preparation and classification (shared with the
 *                        removal entry)
 *   PHRDetectPunchHoles  the detection entry
 */
#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "primitives/contour_store.h"
#include "primitives/packed_pixels.h"
#include "primitives/rect_morphology.h"
#include "primitives/resize_rotate.h"
#include "repair/holes/punch_holes.h"
#include "repair/holes/working_buffer.h"

namespace lv::phr {

namespace {

// Finds punch holes on a reduced copy of the page and hands them back as boxes. detectWorkingHoles
// sizes the copy, prepareImages fills its gray image and background planes, buildEdgeMask turns
// the gray into an edge mask, and classify traces that mask into contours and sorts them into
// HoleLists. A WorkingCopy carries all of this from step to step, and the order is fixed because
// each step reads what the one before it wrote. The lists stay in working coordinates; pageScaleOf
// and toPage bring them to page pixels, and whoever receives them releases them with
// freeHoleLists.
constexpr const char *kSource = "PHRMain";
// A Sobel component stays within 4 * 255 = 1020 either way, so the squared sum is at most 2 * 1020
// * 1020 = 2080800 and always has a bin.
constexpr int32_t kHistogramBins = 2097152;

void log(int line, const char *text) { MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s\n", kSource, line, text); }

/* The planes and images of one detection, released together. */
struct WorkingCopy {
    int32_t w = 0, h = 0;
    WorkingBuffer<uint8_t> colourPlane, backgroundPlane, bridgedPlane, gray, mask, rgb;
    // Borrows the three planes above by raw pointer, so it must not be used after the WorkingCopy
    // is gone.
    PHRBackgroundInfo bg;
};

/* Planes, working gray image and backing-colour marks. */
int prepareImages(const DetectRequest &req, WorkingCopy *wc)
{
    // The cast loses nothing: detectWorkingHoles has already refused sizes whose pixel count times
    // four exceeds 32 bits.
    const uint32_t pixels = static_cast<uint32_t>(int64_t{wc->w} * wc->h);
    if (!wc->colourPlane.allocate(pixels, true) || !wc->backgroundPlane.allocate(pixels, true) ||
        !wc->bridgedPlane.allocate(pixels, true))
        return -4001;
    PHRBackgroundInfo &bg = wc->bg;
    bg.ColorMode = req.colourMode;
    // The weights add up to 32, so the shift by 5 keeps the range 0 to 255. For r=200, g=100, b=50
    // the sum is 4050 and the result 126.
    bg.BackgroundGray = static_cast<uint8_t>((19 * req.g + 10 * req.r + 3 * req.b) >> 5);
    bg.BackgroundR = req.r;
    bg.BackgroundG = req.g;
    bg.BackgroundB = req.b;
    bg.pColorPlane = wc->colourPlane.get();
    bg.pBackgroundPlane = wc->backgroundPlane.get();
    bg.pBridgedPlane = wc->bridgedPlane.get();
    const bool black = req.r == 0 && req.g == 0 && req.b == 0, white = req.r == 255 && req.g == 255 && req.b == 255;
    bg.ColorCheck = black || white ? 0 : 1;
    bg.FrameCheck = 0;
    bg.BandTop = kBandDepth;
    bg.BandBottom = wc->h - kBandDepth;
    bg.BandLeft = kBandDepth;
    bg.BandRight = wc->w - kBandDepth;
    const int32_t sw = static_cast<int32_t>(req.width), sh = static_cast<int32_t>(req.height);
    // The resampling writes every working pixel, the edge mask step every
    // mask byte: no clearing needed.
    if (!wc->gray.allocate(pixels, false) || !wc->mask.allocate(pixels, false))
        return -4001;
    // Gray pages are resampled straight into the gray image and marked there, so they never need
    // the three-byte buffer.
    if (req.colourMode == 2) {
        uint8_t *gray = wc->gray.get();
        if (ResizeNearest(req.source, sw, sh, 2, wc->w, wc->h, 2, &gray) != 0)
            return -4001;
        return PHRMarkBackgroundColor(wc->gray.get(), wc->w, wc->h, 2, bg);
    }
    if (!wc->rgb.allocate(pixels * 3u, false))
        return -4001;
    uint8_t *rgb = wc->rgb.get();
    if (ResizeNearest(req.source, sw, sh, req.colourMode, wc->w, wc->h, 4, &rgb) != 0)
        return -4001;
    if (PHRMarkBackgroundColor(rgb, wc->w, wc->h, req.colourMode, bg) != 0)
        return -4001;
    uint8_t *gray = wc->gray.get();
    // The split at 70/71 returns in buildEdgeMask and in the bridging test; the three places have
    // to agree on what counts as a dark backing.
    if (bg.BackgroundGray < 71)
        return RGBToGray(rgb, wc->w, wc->h, &gray) == 0 ? 0 : -4001;
    return PHRColorToGrayNeutral(rgb, wc->w, wc->h, &gray, bg);
}

/* The smallest magnitude with the highest count among the interior
 * pixels (0 when there are none), counted in a histogram block that need
 * not be cleared: only the bins the page can count into are, which finds
 * what a scan of the whole zeroed histogram finds. Those are the bins up to
 * the largest magnitude, or, on a page of fewer pixels than that, the
 * pixels' own bins. */
int32_t magnitudeMode(const int32_t *m, int32_t w, int32_t h, int32_t largest, int32_t *hist)
{
    // Leaves out the border, whose magnitudes are set to 0 rather than measured and would inflate
    // bin 0.
    auto forInterior = [&](auto &&visit) {
        for (int32_t y = 1; y < h - 1; ++y)
            for (int32_t x = 1; x < w - 1; ++x)
                visit(m[int64_t{y} * w + x]);
    };
    int32_t mode = 0;
    // Works through the pixels when they are fewer than the bins to clear. A 100 x 100 copy has 98
    // * 98 = 9604 interior pixels, so a largest magnitude of 50000 takes this path.
    if (int64_t{w - 2} * (h - 2) <= largest) {
        // Has to finish before the counting starts, since the block arrives with arbitrary
        // contents and several pixels share a bin.
        forInterior([&](int32_t v) { hist[v] = 0; });
        forInterior([&](int32_t v) { ++hist[v]; });
        int32_t count = 0; /* of the mode; 0 for the empty bin 0 */
        forInterior([&](int32_t v) {
            // Pixels come in page order, not value order, so a tie must be settled here: with 300
            // and 120 both counted five times, 120 wins.
            if (hist[v] > count || (hist[v] == count && v < mode)) {
                mode = v;
                count = hist[v];
            }
        });
        return mode;
    }
    std::fill_n(hist, largest + 1, 0);
    forInterior([&](int32_t v) { ++hist[v]; });
    // Bins are visited upwards and only a strictly higher count replaces the mode, which gives the
    // same smallest value on a tie as the other path.
    for (int32_t i = 1; i <= largest; ++i)
        if (hist[i] > hist[mode])
            mode = i;
    return mode;
}

/* The edge mask from the squared Sobel gradient above its
 * most frequent value, closed in the edge band. */
int buildEdgeMask(WorkingCopy *wc)
{
    const int32_t w = wc->w, h = wc->h;
    WorkingBuffer<int32_t> magnitude, histogram;
    // Four bytes a pixel, the largest block of the detection; the size check in detectWorkingHoles
    // multiplies by four and so covers it.
    if (!magnitude.allocate(static_cast<uint32_t>(int64_t{w} * h * 4), false) ||
        !histogram.allocate(kHistogramBins * 4u, false))
        return -4001;
    const uint8_t *p = wc->gray.get();
    int32_t *m = magnitude.get();
    // Only the border keeps a magnitude of 0; the rest is written below.
    std::fill_n(m, w, 0);
    std::fill_n(m + int64_t{h - 1} * w, w, 0);
    for (int32_t y = 1; y < h - 1; ++y)
        m[int64_t{y} * w] = m[int64_t{y} * w + w - 1] = 0;
    int32_t largest = 0;
    for (int32_t y = 1; y < h - 1; ++y) {
        const uint8_t *up = p + int64_t{y - 1} * w, *row = up + w, *down = row + w;
        for (int32_t x = 1; x < w - 1; ++x) {
            const int32_t gx = (up[x + 1] + 2 * row[x + 1] + down[x + 1]) - (up[x - 1] + 2 * row[x - 1] + down[x - 1]);
            const int32_t gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
            // Kept squared, so no root is needed. A straight vertical step of 18 gray levels gives
            // gx = 72, gy = 0 and v = 5184.
            const int32_t v = gx * gx + gy * gy;
            m[int64_t{y} * w + x] = v;
            largest = std::max(largest, v);
        }
    }
    const int32_t mode = magnitudeMode(m, w, h, largest, histogram.get());
    uint8_t *mask = wc->mask.get();
    const bool darkBacking = wc->bg.BackgroundGray <= 70;
    // With a mode of 0, a straight step of 18 levels (5184) is an edge and one of 17 (4624) is
    // not. On a dark backing, any pixel brighter than 70 is marked as well, which is the one way a
    // border pixel can get in.
    for (int64_t i = 0; i < int64_t{w} * h; ++i)
        mask[i] = (m[i] - mode > 5000 || (darkBacking && p[i] > 70)) ? kMaskEdge : 0;
    const int32_t bottom = h - kBandDepth, right = w - kBandDepth;
    // Dilating before eroding closes small breaks in an outline so that it can be traced as one
    // contour; the opposite order would wipe out thin lines.
    if (DilateRectByte(mask, w, h, 1, 1, kMaskEdge, nullptr, kBandDepth, bottom, kBandDepth, right) != 0 ||
        ErodeRectByte(mask, w, h, 1, 1, kMaskEdge, nullptr, kBandDepth, bottom, kBandDepth, right) != 0)
        return -4001;
    return 0;
}

/* The contours of the edge band that can be hole outlines. */
int64_t traceCandidates(WorkingCopy *wc, bool bridged, ContourStore *store)
{
    const int32_t w = wc->w, h = wc->h;
    ContourFilters f;
    // Sizes are in working pixels: at 200 dpi, 20 to 120 pixels are about 2.5 to 15 mm.
    f.points = {70, 600};
    f.outerWidth = f.outerHeight = f.innerWidth = f.innerHeight = {20, 120};
    f.inclusionRows = {0, h};
    f.inclusionColumns = {0, w};
    f.exclusionRows = {kBandDepth, h - kBandDepth};
    f.exclusionColumns = {kBandDepth, w - kBandDepth};
    // Only -4001 ends the function early. Another nonzero answer skips the bridged plane, but the
    // contours stored so far are still filtered and used.
    int64_t r = SCTraceContours(MutableImageView{wc->mask.get(), w, h, w}, 0, store, f);
    if (r == 0 && bridged)
        r = SCTraceContours(MutableImageView{wc->bridgedPlane.get(), w, h, w}, 0, store, f);
    if (r == -4001)
        return r;
    // A contour that reaches into the central rectangle is never a hole.
    for (uint8_t kind : {kContourOuter, kContourInner}) {
        ContourRecord *list = kind == kContourOuter ? store->Outer : store->Inner;
        // A reference, because the loop ends only if it sees the count that SCRemoveContour lowers
        // in the store.
        int64_t &count = kind == kContourOuter ? store->OuterCount : store->InnerCount;
        for (int64_t i = 0; i < count;) {
            const ContourRecord &c = list[i];
            const bool central =
                c.Left < w - kBandDepth && c.Right > kBandDepth && c.Top < h - kBandDepth && c.Bottom > kBandDepth;
            // After a removal the index stays put, as a different record now sits at i. The
            // reference c must not be read past this call.
            if (central || PHRIsNoiseContour(c) == 1)
                SCRemoveContour(kind, i, nullptr, store);
            else
                ++i;
        }
    }
    return 0;
}

// On failure the blocks already obtained stay in the lists, and the caller has to run
// freeHoleLists.
bool allocateLists(HoleLists *l)
{
    l->square = static_cast<PUNCHHOLE_BOX *>(AllocateMemory(nullptr, kListCapacity * sizeof(PUNCHHOLE_BOX), 0));
    l->circle = static_cast<PUNCHHOLE_BOX *>(AllocateMemory(nullptr, kListCapacity * sizeof(PUNCHHOLE_BOX), 0));
    l->ellipse = static_cast<PUNCHHOLE_BOX *>(AllocateMemory(nullptr, kListCapacity * sizeof(PUNCHHOLE_BOX), 0));
    l->pair = static_cast<PUNCHHOLE_BOXPAIR *>(AllocateMemory(nullptr, kListCapacity * sizeof(PUNCHHOLE_BOXPAIR), 0));
    return l->square != nullptr && l->circle != nullptr && l->ellipse != nullptr && l->pair != nullptr;
}

/* Candidate outlines traced and sorted into hole classes on a prepared
 * working copy. */
int classify(const DetectRequest &req, WorkingCopy *wc, bool bridged, HoleLists *lists)
{
    ContourStore store{};
    const int64_t points = int64_t{wc->w} * wc->h;
    int64_t r = SCInitContourStore(&store, points, 1024, 1024);
    if (r == 0)
        r = traceCandidates(wc, bridged, &store);
    if (r != 0) {
        SCFreeContourStore(&store);
        if (r == -4001)
            log(__LINE__, "Error! Allocate memory fail.");
        return static_cast<int>(r);
    }
    log(__LINE__, "Create buffer start.");
    PHRTemplateTable table;
    if (!allocateLists(lists) || PHRBuildTemplates(&table, wc->w) != 0) {
        log(__LINE__, "Error! Allocate memory fail.");
        SCFreeContourStore(&store);
        return -4001;
    }
    log(__LINE__, "Create buffer end.");
    log(__LINE__, "Hole detection start.");
    // Holds pointers to the store, the table and the working copy, so the first two are freed only
    // after PHRDetectHoles returns.
    const ClassifyInput in{wc->gray.get(),
                           {wc->mask.get(), wc->w, wc->h},
                           wc->bg.BackgroundGray,
                           std::clamp(req.level, 0, 100),
                           &store,
                           &table,
                           &wc->bg};
    const int result = PHRDetectHoles(in, lists);
    PHRFreeTemplates(&table);
    SCFreeContourStore(&store);
    if (result != 0) {
        log(__LINE__, "Error! Hole detection memory no enough.");
        return result;
    }
    // Same order as counts below; both are read with the same index.
    static constexpr const char *kNames[] = {"SquareHole", "CircleHole", "EllipseHole", "DoublePunchHole"};
    const int32_t counts[] = {lists->nSquare, lists->nCircle, lists->nEllipse, lists->nPair};
    for (int k = 0; k < 4; ++k)
        if (counts[k] > 0)
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Detected %d %s.\n", kSource, __LINE__, counts[k], kNames[k]);
    log(__LINE__, "Hole detection end.");
    return 0;
}

} // namespace

// The reset at the end makes a second call harmless to the old blocks: detectWorkingHoles frees
// the lists when classification fails, and its callers then free them again.
void freeHoleLists(HoleLists *l)
{
    FreeMemory(l->square);
    FreeMemory(l->circle);
    FreeMemory(l->ellipse);
    FreeMemory(l->pair);
    *l = HoleLists{};
}

// On 0 the four lists are allocated, even if empty, and belong to the caller. On any error they
// are null with zero counts. The background gray is written only once the resolution and size
// checks have passed.
int detectWorkingHoles(const DetectRequest &req, HoleLists *lists, uint8_t *backgroundGray)
{
    *lists = HoleLists{};
    if (req.dpi == 0) {
        log(__LINE__, "Error! Bad value of resolution.");
        return -4003;
    }
    // Multiplied in 64 bits and rounded down: 2550 x 3300 pixels at 300 dpi become 1700 x 2200.
    const uint64_t w64 = uint64_t{req.width} * kWorkingDpi / req.dpi,
                   h64 = uint64_t{req.height} * kWorkingDpi / req.dpi;
    log(__LINE__, "Preprocess start.");
    // The planes share one 32-bit allocator; three bytes a pixel must fit.
    if (w64 * h64 * 4 > 0xFFFFFFFFull) {
        log(__LINE__, "Error! Allocate memory fail.");
        return -4001;
    }
    WorkingCopy wc;
    wc.w = static_cast<int32_t>(w64);
    wc.h = static_cast<int32_t>(h64);
    *backgroundGray = static_cast<uint8_t>((19 * req.g + 10 * req.r + 3 * req.b) >> 5);
    // The Sobel window needs a neighbour on every side, so below three pixels there is no interior
    // at all.
    if (wc.w < 3 || wc.h < 3) {
        // Too small for a hole: nothing to trace.
        log(__LINE__, "Preprocess end");
        // Success must deliver real blocks here too, just as classify does.
        if (!allocateLists(lists)) {
            freeHoleLists(lists);
            log(__LINE__, "Error! Allocate memory fail.");
            return -4001;
        }
        return 0;
    }
    int result = prepareImages(req, &wc);
    if (result == 0)
        result = buildEdgeMask(&wc);
    // Middle grays only; for these the bridged plane is filled from the finished mask and traced
    // as a second source of contours.
    const bool bridged = wc.bg.BackgroundGray >= 71 && wc.bg.BackgroundGray <= 179;
    if (result == 0 && bridged)
        PHRBridgeBackground(wc.mask.get(), wc.w, wc.h, wc.bg);
    // Not needed past this point, so its three bytes a pixel are given back before the contour
    // store is allocated.
    wc.rgb.reset();
    if (result != 0) {
        log(__LINE__, "Error! Allocate memory fail.");
        return result;
    }
    log(__LINE__, "Preprocess end");
    result = classify(req, &wc, bridged, lists);
    if (result != 0)
        freeHoleLists(lists);
    return result;
}

PageScale pageScaleOf(uint16_t dpi, uint8_t backgroundGray)
{
    // The margin is 1.2 mm on a brighter backing and 0.5 mm on a dark one, in page pixels. At 300
    // dpi that is 14 or 5; at 100 dpi the dark case gives 1 and is raised to 3.
    int32_t margin = static_cast<int32_t>(dpi * (backgroundGray > 70 ? 1.2 : 0.5) / 25.4);
    if (margin <= 2)
        margin = 3;
    // Fixed point with 10 fraction bits: 300 dpi gives 1536, a factor of 1.5.
    return {dpi * 1024 / kWorkingDpi, margin};
}

// Scales the box and widens it by the margin on all sides. With scale 1536 and margin 14, left 100
// becomes 136 and right 160 becomes 254. Nothing is cut to the page: left 5 becomes -7.
PUNCHHOLE_RECT toPage(const PageScale &s, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    auto up = [&](int32_t v) { return static_cast<int32_t>((int64_t{s.scale} * v) >> 10); };
    return {up(left) - s.margin, up(top) - s.margin, up(right) + s.margin, up(bottom) + s.margin};
}

void logParameters(const DetectRequest &req)
{
    const struct {
        const char *name;
        long value;
    } lines[] = {{"ImageWidth", static_cast<long>(req.width)},
                 {"ImageHeight", static_cast<long>(req.height)},
                 {"Resolution", req.dpi},
                 {"SrcColorMode", req.colourMode},
                 {"BGColorR", req.r},
                 {"BGColorG", req.g},
                 {"BGColorB", req.b},
                 {"SensitiveLevel", req.level}};
    for (const auto &l : lines)
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s = %ld\n", kSource, __LINE__, l.name, l.value);
}

// On success the caller owns the four arrays in info. If the detection itself fails, info is left
// as it was; if the arrays cannot be allocated, it is all zero.
int PHRDetectPunchHoles(const DetectRequest &req, PUNCHHOLEINFO *info)
{
    log(__LINE__, "Punch Hole Detection start.");
    logParameters(req);
    if (bytesPerPixelOf(req.colourMode) == 0) {
        log(__LINE__, "Error! Bad value of source image color mode.");
        return -4003;
    }
    HoleLists lists;
    uint8_t backgroundGray = 0;
    int result = detectWorkingHoles(req, &lists, &backgroundGray);
    if (result == 0) {
        log(__LINE__, "Hole repair change start.");
        std::memset(info, 0, sizeof *info);
        // Filled aside and copied to info only when complete, so the caller never gets a partly
        // filled record.
        PUNCHHOLEINFO out{};
        out.pSquareHole = static_cast<PUNCHHOLE_RECT *>(AllocateMemory(nullptr, 6144, 0));
        out.pCircleHole = static_cast<PUNCHHOLE_RECT *>(AllocateMemory(nullptr, 6144, 0));
        out.pEllipseHole = static_cast<PUNCHHOLE_RECT *>(AllocateMemory(nullptr, 6144, 0));
        // Twice the size of the others, as each entry holds two rectangles.
        out.pDoublePunchHole = static_cast<PUNCHHOLE_PAIR *>(AllocateMemory(nullptr, 12288, 0));
        if (out.pSquareHole == nullptr || out.pCircleHole == nullptr || out.pEllipseHole == nullptr ||
            out.pDoublePunchHole == nullptr) {
            log(__LINE__, "Error! Allocate memory fail.");
            FreeMemory(out.pSquareHole);
            FreeMemory(out.pCircleHole);
            FreeMemory(out.pEllipseHole);
            FreeMemory(out.pDoublePunchHole);
            result = -4001;
        } else {
            const PageScale s = pageScaleOf(req.dpi, backgroundGray);
            auto convert = [&](const PUNCHHOLE_BOX *from, int32_t n, PUNCHHOLE_RECT *to, int32_t *count) {
                for (int32_t i = 0; i < n; ++i)
                    to[i] = toPage(s, from[i].Left, from[i].Top, from[i].Right, from[i].Bottom);
                *count = n;
            };
            convert(lists.square, lists.nSquare, out.pSquareHole, &out.nSquareHole);
            convert(lists.circle, lists.nCircle, out.pCircleHole, &out.nCircleHole);
            convert(lists.ellipse, lists.nEllipse, out.pEllipseHole, &out.nEllipseHole);
            for (int32_t i = 0; i < lists.nPair; ++i) {
                const PUNCHHOLE_BOXPAIR &p = lists.pair[i];
                out.pDoublePunchHole[i] = {toPage(s, p.First.Left, p.First.Top, p.First.Right, p.First.Bottom),
                                           toPage(s, p.Second.Left, p.Second.Top, p.Second.Right, p.Second.Bottom)};
            }
            out.nDoublePunchHole = lists.nPair;
            *info = out;
            log(__LINE__, "Hole repair change end.");
        }
    }
    freeHoleLists(&lists);
    log(__LINE__, "Punch Hole Detection End.");
    return result;
}

} // namespace lv::phr
