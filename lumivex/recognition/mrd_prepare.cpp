// Zone image preparation: scaling to 200 dpi, a local-mean bilevel copy,
// the zone's side found from character-sized regions along the page
// edges, the turn and deskew, and the 200-row zone strip.
#include "recognition/mrd_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_regions.h"

using namespace lv::recog::mrd;

namespace {

constexpr const char *kSource = "MRDMain";
constexpr uint32_t kLog = 0x80000001;

// Returns null both for a non-positive size and for one that checkedBufferSize refuses, so callers
// have a single failure test and report it as low memory. The zero fill matters to MRDRotateImage,
// which leaves pixels outside the source untouched. cutStrip also uses it for box arrays, passing
// the box size as the height.
uint8_t *allocateImage(int64_t width, int64_t height, int64_t channels)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    std::optional<uint32_t> bytes = lv::checkedBufferSize(uint64_t(height), uint64_t(width) * uint64_t(channels));
    if (!bytes)
        return nullptr;
    return static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO));
}

// What one page edge collects: assignSides fills the region list, scoreSide the rest. The
// histograms have 100 slots because only regions of 6 to 99 pixels per axis are listed, so a size
// can index them directly.
struct Side {
    // Indices into the store's regions, which count from 1. live runs parallel to it and turns 0
    // for a region that stands too close to another.
    std::vector<int32_t> regions;
    std::vector<uint8_t> live;
    // One bin per degree from 0 to 179. The sum of the exact angles is kept beside the count so
    // that the mean within a bin recovers the fraction of a degree.
    int32_t angleCount[180] = {};
    double angleSum[180] = {};
    int32_t heights[100] = {}, widths[100] = {};
    int32_t score = 0;
};

// Opening with a 4-neighbour cross.
void openCross(std::vector<uint8_t> &img, std::vector<uint8_t> &copy, int32_t w, int32_t h)
{
    // Both passes skip the outermost rows and columns because they read all four neighbours, so an
    // image under 3 pixels on an axis has nothing to process.
    if (h < 3 || w < 3)
        return;
    // Ink with a blank neighbour goes first, then blank pixels beside the remaining ink are filled
    // again. Strokes one or two pixels wide vanish for good, while an isolated 3 x 3 block shrinks
    // to its centre and grows back to a five-pixel cross.
    for (int pass = 0; pass < 2; ++pass) {
        const uint8_t from = pass == 0 ? 255 : 0; // erosion, then dilation
        // Each pass decides from a snapshot. Reading the image being written would let one change
        // trigger the next and eat or spread across a whole stroke.
        copy = img;
        for (int32_t y = 1; y < h - 1; ++y)
            for (int32_t x = 1; x < w - 1; ++x) {
                const int64_t at = int64_t(y) * w + x;
                if (copy[size_t(at)] != from)
                    continue;
                const uint8_t other = 255 - from;
                if (copy[size_t(at - 1)] == other || copy[size_t(at + 1)] == other || copy[size_t(at - w)] == other ||
                    copy[size_t(at + w)] == other)
                    img[size_t(at)] = other;
            }
    }
}

// Both bounds are exclusive, so a centre lying exactly on the other box's edge does not count as
// inside.
bool inside(double c, int32_t lo, int32_t hi)
{
    return c > lo && c < hi;
}

// Character-sized regions to the side they stand along; small
// specks leave the bilevel image.
void assignSides(const MRDRegionStore &store, std::vector<uint8_t> &bilevel, int32_t w, int32_t h, Side *sides)
{
    // Region numbers run from 1 to count inclusive.
    for (int32_t k = 1; k <= store.count; ++k) {
        const MRDRegion &r = store.regions[k];
        const bool sized = r.width >= 6 && r.width <= 99 && r.height >= 6 && r.height <= 99;
        if (sized) {
            // Sides are 0 top, 1 left, 2 bottom and 3 right. An upright character is taller than
            // wide, so tall boxes vote for top or bottom and wide ones for left or right; square
            // boxes and those outside the 200-pixel bands join no side.
            int side = -1;
            if (r.height > r.width) {
                const int32_t c = (r.top + r.bottom) >> 1;
                // Top is tested before bottom, which decides pages whose bands overlap: with h =
                // 300, a centre at row 150 lies in both bands and goes to side 0. The left and
                // right test below works the same way.
                side = (c > 0 && c < 200) ? 0 : (c > h - 200 && c < h) ? 2 : -1;
            } else if (r.width > r.height) {
                const int32_t c = (r.left + r.right) >> 1;
                side = (c > 0 && c < 200) ? 1 : (c > w - 200 && c < w) ? 3 : -1;
            }
            if (side >= 0) {
                sides[side].regions.push_back(k);
                sides[side].live.push_back(1);
            }
        } else if (r.pixelCount < 25) {
            // The bounding box can also contain pixels of other regions, so the label is compared
            // before a pixel is cleared. A region of character size is kept however few pixels it
            // has.
            for (int32_t y = r.top; y <= r.bottom; ++y)
                for (int32_t x = r.left; x <= r.right; ++x)
                    if (store.labels[int64_t(y) * store.width + x] == r.label)
                        bilevel[size_t(int64_t(y) * w + x)] = 0;
        }
    }
}

struct Geometry {
    double cx, cy;
    int32_t left, right, top, bottom, width, height;
};

Geometry geometry(const MRDRegion &r)
{
    return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0, r.left, r.right, r.top, r.bottom, r.width, r.height};
}

// Two boxes share a row band when the centre of either lies inside the other; merely touching rows
// is not enough. Rows 10-20 and 19-29 have centres 15 and 24, so they do not overlap here.
bool rowsOverlap(const Geometry &a, const Geometry &b)
{
    return inside(a.cy, b.top, b.bottom) || inside(b.cy, a.top, a.bottom);
}

bool columnsOverlap(const Geometry &a, const Geometry &b)
{
    return inside(a.cx, b.left, b.right) || inside(b.cx, a.left, a.right);
}

// One side's line count and character size.
void scoreSide(const MRDRegionStore &store, int sideIndex, Side &side)
{
    // For the left and right sides the text runs along columns, so the roles of the row and column
    // tests are exchanged throughout this function.
    const bool across = sideIndex == 0 || sideIndex == 2; // lines run along rows
    const size_t n = side.regions.size();
    std::vector<Geometry> g(n);
    for (size_t i = 0; i < n; ++i)
        g[i] = geometry(store.regions[side.regions[i]]);
    // This pass runs over all pairs before any scoring and ignores live, so the outcome does not
    // depend on region order: a region already dropped still drops its other close neighbours.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            double gap;
            if (across) {
                if (!rowsOverlap(g[i], g[j]))
                    continue;
                gap = g[j].cx > g[i].cx ? g[j].left + 1 - g[i].right : g[i].left + 1 - g[j].right;
            } else {
                if (!columnsOverlap(g[i], g[j]))
                    continue;
                gap = g[j].cy > g[i].cy ? g[j].top + 1 - g[i].bottom : g[i].top + 1 - g[j].bottom;
            }
            // Bounds are inclusive, so a right edge at 10 and a left edge at 13 give a gap of 4,
            // two blank columns, and both stay. One blank column or fewer, or overlapping boxes,
            // drops both.
            if (gap < 4)
                side.live[i] = side.live[j] = 0;
        }
    for (size_t i = 0; i < n; ++i) {
        if (!side.live[i])
            continue;
        for (size_t j = i + 1; j < n; ++j) {
            if (!side.live[j])
                continue;
            // The limits are reciprocal, so swapping the two regions changes nothing. Widths 10
            // and 12 give 0.83 and pass; 10 and 13 give 0.77 and fail. The divisors are at least
            // 6, by the size test in assignSides.
            const double rw = double(g[i].width) / g[j].width, rh = double(g[i].height) / g[j].height;
            if (!(rw > 0.8 && rw < 1.25 && rh > 0.8 && rh < 1.25))
                continue;
            const bool sameLine = across ? rowsOverlap(g[i], g[j]) : columnsOverlap(g[i], g[j]);
            const bool cross = across ? columnsOverlap(g[i], g[j]) : rowsOverlap(g[i], g[j]);
            if (sameLine) {
                // The small addend keeps the quotient finite when both centres share a column.
                // Negative slopes are then moved up by 180, so a line tilted by -1 degree is
                // recorded as 179.
                double angle = std::atan((g[i].cy - g[j].cy) / ((g[i].cx - g[j].cx) + 0.00001)) * 180.0 / M_PI;
                if (angle < 0)
                    angle += 180;
                // A tiny negative angle can round to exactly 180 once 180 is added; the clamp
                // keeps it in the last bin.
                const int32_t bin = std::clamp(int32_t(angle), 0, 179);
                ++side.angleCount[bin];
                side.angleSum[bin] += angle;
                // Pairs on one line and pairs stacked across neighbouring lines both raise the
                // score, but only the former say anything about the skew.
                ++side.score;
            } else if (cross) {
                ++side.score;
            }
        }
        ++side.heights[g[i].height];
        ++side.widths[g[i].width];
    }
}

// Finds the size whose three-bin window holds the most entries, so heights 20, 21, 21, 22 give 21.
// The strict comparison keeps the smallest centre on a tie: a lone entry at 20 gives 19, whose
// window reaches it first. An empty histogram gives 0.
int32_t histogramMode(const int32_t *h)
{
    int32_t best = 0, bestSum = 0;
    for (int32_t i = 1; i <= 98; ++i) {
        const int32_t sum = h[i - 1] + h[i] + h[i + 1];
        if (sum > bestSum) {
            bestSum = sum;
            best = i;
        }
    }
    return best;
}

// The image turned so that `side` becomes the bottom edge.
void reorient(const uint8_t *src, uint8_t *dst, int32_t w, int32_t h, int side)
{
    const int64_t n = int64_t(w) * h;
    for (int64_t i = 0; i < n; ++i) {
        // Side 0 is a half turn, side 1 a quarter turn counter-clockwise, side 3 a quarter turn
        // clockwise, and side 2 a plain copy. For sides 1 and 3 the output is h wide and w high,
        // so the caller must swap its dimensions. Source and destination must be different
        // buffers.
        switch (side) {
        case 0: dst[i] = src[n - 1 - i]; break;
        case 1: { // output H wide: row j, column r is input row r, column W - 1 - j
            const int64_t j = i / h, r = i % h;
            dst[i] = src[r * w + (w - 1 - j)];
            break;
        }
        case 3: { // row c, column k is input row H - 1 - k, column c
            const int64_t c = i / h, k = i % h;
            dst[i] = src[(h - 1 - k) * w + c];
            break;
        }
        default: dst[i] = src[i]; break;
        }
    }
}

// Frees its buffer on every early return of cutStrip; release() hands the pointer on and leaves
// nothing for the destructor to free.
struct Owned {
    uint8_t *p = nullptr;
    ~Owned() { FreeMemory(p); }
    uint8_t *release()
    {
        uint8_t *r = p;
        p = nullptr;
        return r;
    }
};

// Ties the store's buffers to the scope, so that each return in findZoneSide releases them.
struct RegionStore {
    MRDRegionStore s{};
    ~RegionStore() { MRDFreeRegionStore(&s); }
};

// What the gray page and its bilevel copy tell of the zone: its side, the
// character size and the skew.
struct Orientation {
    int side = 0;
    // Degrees above -90 and up to 90, measured for the page after reorient has turned it;
    // MRDRotateImage takes it as it stands.
    double angle = 0;
    int32_t charWidth = 0, charHeight = 0;
};

int32_t findZoneSide(const std::vector<uint8_t> &gray, std::vector<uint8_t> &bilevel, int32_t w, int32_t h,
                     bool threeLines, Orientation *o)
{
    int32_t rc = MRDLocalMeanBinarize(gray.data(), bilevel.data(), w, h);
    if (rc != 0) {
        MDBG(kLog, "", "", "[%s:%d] MRD BW preprocess fail.\n", kSource, __LINE__);
        return rc;
    }
    // Only the 200-pixel bands along the edges can hold the zone, so the interior is blanked
    // before labelling: at h = 1000, rows 200 to 799 between the side bands. A three-line page
    // keeps its interior. The blanking stays in the bilevel image that cutStrip later receives.
    if (!threeLines && h > 400 && w > 400)
        for (int32_t y = 200; y <= h - 201; ++y)
            std::memset(bilevel.data() + int64_t(y) * w + 200, 0, size_t(w - 400));
    std::vector<uint8_t> copy;
    openCross(bilevel, copy, w, h);
    RegionStore store;
    rc = MRDCreateRegionStore(&store.s, w, h);
    if (rc != 0) {
        MDBG(kLog, "", "", "[%s:%d] MRD Flood fill create buffer fail.\n", kSource, __LINE__);
        return rc;
    }
    MRDLabelRegions(&store.s, bilevel.data(), w, h, 255);
    if (store.s.count == 0) {
        MDBG(kLog, "", "", "[%s:%d] MRD Flood fill detect object fail.\n", kSource, __LINE__);
        return ERR_NOTSUPPORT;
    }
    auto sides = std::make_unique<Side[]>(4);
    assignSides(store.s, bilevel, w, h, sides.get());
    // Starting below zero makes side 0 the choice when no side scores at all, and the strict
    // comparison gives a tie to the lower side number.
    int32_t best = -1;
    for (int s = 0; s < 4; ++s) {
        scoreSide(store.s, s, sides[size_t(s)]);
        if (sides[size_t(s)].score > best) {
            best = sides[size_t(s)].score;
            o->side = s;
        }
    }
    const Side &chosen = sides[size_t(o->side)];
    o->charWidth = histogramMode(chosen.widths);
    o->charHeight = histogramMode(chosen.heights);
    // The fullest one-degree bin wins, the lowest one on a tie, and its mean is the skew: angles
    // 1.2, 1.4 and 1.9 in bin 1 give 1.5. Without any pair on a common line the angle stays 0.
    int32_t bin = -1;
    for (int32_t b = 0; b < 180; ++b)
        if (chosen.angleCount[b] > 0 && (bin < 0 || chosen.angleCount[b] > chosen.angleCount[bin]))
            bin = b;
    o->angle = bin >= 0 ? chosen.angleSum[bin] / chosen.angleCount[bin] : 0.0;
    // These boxes were measured before the quarter turn, so a line running down the page reads
    // about 90 degrees and a character's width and height are exchanged. A measured 88 becomes 178
    // and, after the step below, -2.
    if (o->side == 1 || o->side == 3) {
        o->angle += 90;
        std::swap(o->charWidth, o->charHeight);
    }
    // Picks the short way round: 179.2 becomes -0.8 instead of nearly a half turn.
    if (o->angle > 90)
        o->angle -= 180;
    return 0;
}

// The zone's strip cut from the turned images.
int32_t cutStrip(std::vector<uint8_t> &bilevel, std::vector<uint8_t> &gray, int32_t w, int32_t h,
                 const Orientation &o, MRDWORKDATA *work, bool threeLines, MRDPrepared *out)
{
    MDBG(kLog, "", "", "[%s:%d] MRD method Rotate Image.\n", kSource, __LINE__);
    Owned rotatedBilevel, rotatedGray, bStrip, gStrip;
    int32_t rw = 0, rh = 0;
    int32_t rc = MRDRotateImage(bilevel.data(), &rotatedBilevel.p, w, h, &rw, &rh, o.angle);
    if (rc != 0) {
        MDBG(kLog, "", "", "[%s:%d] MRD Rotate src image fail is %d.\n", kSource, __LINE__, rc);
        return rc;
    }
    // Interpolation leaves in-between values along the edges of strokes. Thresholding again
    // restores an image of only 0 and 255: a pixel halfway between ink and blank is 127 and
    // becomes blank.
    for (int64_t i = 0; i < int64_t(rw) * rh; ++i)
        rotatedBilevel.p[i] = rotatedBilevel.p[i] >= 129 ? 255 : 0;
    // The same size and angle yield the same rw and rh, so one pixel position means the same place
    // in both turned images.
    rc = MRDRotateImage(gray.data(), &rotatedGray.p, w, h, &rw, &rh, o.angle);
    if (rc != 0) {
        MDBG(kLog, "", "", "[%s:%d] MRD Rotate gray image fail is %d.\n", kSource, __LINE__, rc);
        return rc;
    }
    if (rh < kStripRows)
        return ERR_NOTSUPPORT; // no full strip
    bStrip.p = allocateImage(rw, kStripRows, 1);
    gStrip.p = allocateImage(rw, kStripRows, 1);
    if (bStrip.p == nullptr || gStrip.p == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    // The zone lies along the bottom edge by now, so the last 200 rows are taken: from row 800
    // when rh is 1000.
    const int64_t from = int64_t(rh - kStripRows) * rw, bytes = int64_t(rw) * kStripRows;
    std::memcpy(bStrip.p, rotatedBilevel.p + from, size_t(bytes));
    std::memcpy(gStrip.p, rotatedGray.p + from, size_t(bytes));
    MDBG(kLog, "", "", "[%s:%d] MRD method Find goal seat.\n", kSource, __LINE__);
    // Each line gets room for one box per strip column. The arrays belong to work from here on,
    // and a failure below leaves their release to MRDPreprocessImage.
    for (MRDLine &line : work->lines) {
        line.boxes = reinterpret_cast<MRDCharBox *>(allocateImage(rw, sizeof(MRDCharBox), 1));
        line.boxCount = 0;
        line.first = line.last = -1;
        if (line.boxes == nullptr) {
            MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
            return ERR_LOWMEMORY;
        }
    }
    MRDBlockRequest block;
    block.bilevel = bStrip.p;
    block.gray = gStrip.p;
    block.width = rw;
    block.height = kStripRows;
    block.charWidth = o.charWidth;
    block.charHeight = o.charHeight;
    block.threeLines = threeLines;
    rc = MRDBlockPreprocess(block, work, out->lines);
    if (rc != 0) {
        MDBG(kLog, "", "", "[%s:%d] MRD Block image fail is %d.\n", kSource, __LINE__, rc);
        return rc;
    }
    // The line boxes come back in strip rows and are moved to rows of the turned page: with rh =
    // 1100, a top of 40 becomes 940. Columns need no shift because the strip has the page's full
    // width.
    for (int i = 0; i < (threeLines ? 3 : 2); ++i) {
        out->lines[i].top += rh - kStripRows;
        out->lines[i].bottom += rh - kStripRows;
    }
    // Ownership moves only after the last step that can fail, so `out` holds no image pointers on
    // any error return. The turned bilevel page is not handed out and is freed on leaving.
    out->bilevelStrip = bStrip.release();
    out->grayStrip = gStrip.release();
    out->stripWidth = rw;
    out->stripHeight = kStripRows;
    out->rotatedGray = rotatedGray.release();
    out->rotatedWidth = rw;
    out->rotatedHeight = rh;
    return 0;
}

int32_t preprocess(const uint8_t *image, int32_t w, int32_t h, int32_t mode, MRDWORKDATA *work, bool threeLines,
                   MRDPrepared *out)
{
    if (mode != 2 && mode != 4) {
        MDBG(kLog, "", "", "[%s:%d] MRD Not support image mode.\n", kSource, __LINE__);
        return ERR_NOTSUPPORT;
    }
    // The size is checked for three bytes per pixel even in gray mode, so both modes accept the
    // same page dimensions.
    if (image == nullptr || w <= 0 || h <= 0 || !lv::checkedBufferSize(uint64_t(h), uint64_t(w) * 3))
        return ERR_NOTSUPPORT;
    std::vector<uint8_t> gray, bilevel;
    try {
        gray.resize(size_t(int64_t(w) * h));
        bilevel.resize(gray.size());
    } catch (const std::bad_alloc &) {
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    // The weights add up to 1, so the result stays within a byte, and the fraction is cut off:
    // bytes 101, 200, 50 give 10.1 + 120 + 15 = 145.1, stored as 145.
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = mode == 2 ? image[i]
                            : uint8_t(0.1 * image[3 * i] + 0.6 * image[3 * i + 1] + 0.3 * image[3 * i + 2]);
    Orientation o;
    int32_t rc = findZoneSide(gray, bilevel, w, h, threeLines, &o);
    if (rc != 0)
        return rc;
    // reorient cannot work in place, hence a second pair of buffers. The bilevel page turned here
    // already lacks the specks and the interior that findZoneSide removed.
    std::vector<uint8_t> turnedBilevel(gray.size()), turnedGray(gray.size());
    reorient(bilevel.data(), turnedBilevel.data(), w, h, o.side);
    reorient(gray.data(), turnedGray.data(), w, h, o.side);
    const bool sideways = o.side == 1 || o.side == 3;
    return cutStrip(turnedBilevel, turnedGray, sideways ? h : w, sideways ? w : h, o, work, threeLines, out);
}

} // namespace

int32_t MRDScaleImage(const uint8_t *source, int32_t width, int32_t height, int32_t resolution, int32_t mode,
                      uint8_t **scaled, int32_t *scaledWidth, int32_t *scaledHeight)
{
    if (mode != 2 && mode != 4)
        return ERR_NOTSUPPORT;
    // Two pixels per axis are the minimum because each output pixel blends a 2 x 2 block of the
    // source.
    if (source == nullptr || width < 2 || height < 2 || resolution <= 0)
        return ERR_NOTSUPPORT;
    // At 300 dpi the factor is 2/3, so a width of 2480 gives 1653.3 and is cut to 1653.
    const double factor = 200.0 / resolution;
    const double nw = width * factor, nh = height * factor;
    // Tables divide by the new size - 1: a result of one pixel is refused.
    if (nw < 2 || nh < 2 || nw > INT32_MAX || nh > INT32_MAX)
        return ERR_NOTSUPPORT;
    const int32_t newW = int32_t(nw), newH = int32_t(nh), channels = int32_t(lv::modePixelBytes(uint32_t(mode)));
    std::vector<double> xs, ys;
    uint8_t *out = nullptr;
    try {
        xs.resize(size_t(newW));
        ys.resize(size_t(newH));
        out = allocateImage(newW, newH, channels);
    } catch (const std::bad_alloc &) {
        out = nullptr;
    }
    if (out == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    // The first and last pixels of both images coincide, so positions run from 0 to width - 1
    // exactly. Columns and rows are computed once here and reused for every pixel.
    for (int32_t i = 0; i < newW; ++i)
        xs[size_t(i)] = double(i) * (width - 1) / (newW - 1);
    for (int32_t k = 0; k < newH; ++k)
        ys[size_t(k)] = double(k) * (height - 1) / (newH - 1);
    const int64_t stride = int64_t(width) * channels;
    for (int32_t k = 0; k < newH; ++k) {
        const double y = ys[size_t(k)];
        // On the last row y equals height - 1. Holding y0 at height - 2 makes fy 1 there, which
        // selects that row without reading beyond the image; x0 does the same for the last column.
        const int32_t y0 = std::min(int32_t(y), height - 2);
        const double fy = y - y0;
        for (int32_t i = 0; i < newW; ++i) {
            const double x = xs[size_t(i)];
            const int32_t x0 = std::min(int32_t(x), width - 2);
            const double fx = x - x0;
            const uint8_t *p = source + y0 * stride + int64_t(x0) * channels;
            for (int32_t c = 0; c < channels; ++c) {
                const double v = (1 - fx) * (1 - fy) * p[c] + fx * (1 - fy) * p[c + channels] +
                                 (1 - fx) * fy * p[c + stride] + fx * fy * p[c + stride + channels];
                out[(int64_t(k) * newW + i) * channels + c] = uint8_t(std::clamp(int32_t(v), 0, 255));
            }
        }
    }
    MDBG(kLog, "", "", "[%s:%d] MRD scale image finish.\n", kSource, __LINE__);
    *scaled = out;
    *scaledWidth = newW;
    *scaledHeight = newH;
    return 0;
}

int32_t MRDLocalMeanBinarize(const uint8_t *gray, uint8_t *bilevel, int32_t w, int32_t h)
{
    // The window sums of the integral image, kept as column sums over the
    // window's rows and a prefix along the row: the same integer sums in
    // two rows of memory instead of a page-sized table. 64-bit sums: a
    // large bright page overflows 32 bits.
    std::vector<int64_t> columns, prefix;
    try {
        columns.assign(size_t(w), 0);
        prefix.assign(size_t(w) + 1, 0);
    } catch (const std::bad_alloc &) {
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    int32_t low = 0, high = 0; // the rows summed in `columns`
    for (int32_t y = 0; y < h; ++y) {
        // The window covers rows y - 50 to y + 49 and is cut at the page edges. The mean divides
        // by the clipped area, 2500 pixels in the top left corner of a large page and 10000 in its
        // middle.
        const int32_t y0 = std::max(y - 50, 0), y1 = std::min(y + 50, h);
        // Both marks only move forward, so each row is added once and subtracted at most once, and
        // the cost per pixel does not grow with the window.
        for (; high < y1; ++high)
            for (int32_t x = 0; x < w; ++x)
                columns[size_t(x)] += gray[int64_t(high) * w + x];
        for (; low < y0; ++low)
            for (int32_t x = 0; x < w; ++x)
                columns[size_t(x)] -= gray[int64_t(low) * w + x];
        // prefix[x] is the window's sum over the columns before x, so a difference of two entries
        // gives any column range. Entry 0 stays 0.
        for (int32_t x = 0; x < w; ++x)
            prefix[size_t(x) + 1] = prefix[size_t(x)] + columns[size_t(x)];
        for (int32_t x = 0; x < w; ++x) {
            const int32_t x0 = std::max(x - 50, 0), x1 = std::min(x + 50, w);
            const int64_t sum = prefix[size_t(x1)] - prefix[size_t(x0)];
            const double mean = double(sum) / (double(y1 - y0) * (x1 - x0));
            // Dark pixels become 255, and the comparison is strict: with a mean of 200, a gray of
            // 174 is ink and 175 is not.
            bilevel[int64_t(y) * w + x] = gray[int64_t(y) * w + x] < mean - 25.0 ? 255 : 0;
        }
    }
    return 0;
}

int32_t MRDRotateImage(const uint8_t *source, uint8_t **rotated, int32_t w, int32_t h, int32_t *newWidth,
                       int32_t *newHeight, double degrees)
{
    // The source is sampled along a direction tilted by `degrees`, so text that slopes by that
    // angle comes out level.
    const double t = (360 - degrees) * 0.01745329252, c = std::cos(t), s = std::sin(t);
    const int32_t xs[4] = {1, w, 1, w}, ys[4] = {1, 1, h, h};
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    // The turned corners give the bounding box, so the output is large enough for the tilted page,
    // apart from the truncation to whole pixels.
    for (int i = 0; i < 4; ++i) {
        const int32_t x = int32_t(xs[i] * c - ys[i] * s), y = int32_t(xs[i] * s + ys[i] * c);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const int32_t nw = maxX - minX + 1, nh = maxY - minY + 1;
    uint8_t *out = allocateImage(nw, nh, 1);
    if (out == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate %d bytes memory fail!\n", kSource, __LINE__, nw * nh);
        return ERR_LOWMEMORY;
    }
    *rotated = out;
    const int32_t cx = (nw - 1) / 2, cy = (nh - 1) / 2;
    // Whole-pixel offsets that bring the centre of the output onto the centre of the source.
    const int32_t ox = int32_t(-cx * c - cy * s + (w - 1) / 2), oy = int32_t(cx * s - cy * c + (h - 1) / 2);
    // Works backwards from each output pixel to its source position, which leaves no holes.
    // Positions outside the source keep the 0 of the fresh buffer: blank in a bilevel image, black
    // in a gray one.
    for (int32_t i = 0; i < nh; ++i)
        for (int32_t k = 0; k < nw; ++k) {
            const double x = k * c + i * s + ox, y = i * c - k * s + oy;
            if (x < 0 || x >= w || y < 0 || y >= h)
                continue;
            const int32_t x0 = int32_t(x), y0 = int32_t(y);
            // At the last column or row the neighbour is the pixel itself, so the blend stays
            // inside the source.
            const int32_t x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
            const double fx = x - x0, fy = y - y0;
            const double v = (1 - fx) * (1 - fy) * source[int64_t(y0) * w + x0] +
                             fx * (1 - fy) * source[int64_t(y0) * w + x1] +
                             (1 - fx) * fy * source[int64_t(y1) * w + x0] + fx * fy * source[int64_t(y1) * w + x1];
            out[int64_t(i) * nw + k] = uint8_t(v);
        }
    *newWidth = nw;
    *newHeight = nh;
    MDBG(kLog, "", "", "[%s:%d] MRD rotate image finish.\n", kSource, __LINE__);
    return 0;
}

int32_t MRDPreprocessImage(const uint8_t *image, int32_t width, int32_t height, int32_t mode, MRDWORKDATA *work,
                           bool threeLines, MRDPrepared *out)
{
    MDBG(kLog, "", "", "[%s:%d] MRD preprocess image start.\n", kSource, __LINE__);
    *out = MRDPrepared{};
    // `out` is overwritten without freeing what it held, so a caller that reuses it must release
    // its images first. The box pointers in work must be initialised too, since an early failure
    // such as a wrong mode already passes them to FreeMemory.
    const int32_t rc = preprocess(image, width, height, mode, work, threeLines, out);
    if (rc != 0) {
        // cutStrip may have stopped with some or all box arrays allocated, so every line is
        // released and emptied.
        for (MRDLine &line : work->lines) {
            FreeMemory(line.boxes);
            line.boxes = nullptr;
            line.boxCount = 0;
            line.first = line.last = -1;
        }
        *out = MRDPrepared{};
        MDBG(kLog, "", "", "[%s:%d] MRD preprocess image fail.\n", kSource, __LINE__);
    }
    MDBG(kLog, "", "", "[%s:%d] MRD preprocess image end.\n", kSource, __LINE__);
    return rc;
}

int32_t MRDNormalizeCharContrast(uint8_t *gray, int32_t w, int32_t h, const MRDWORKDATA *work)
{
    std::vector<uint8_t> copy;
    try {
        // Results go to the copy while all statistics come from the untouched gray image. Where
        // two boxes' windows overlap, the later one therefore does not measure stretched values;
        // its own result replaces the earlier one there. Pixels outside all windows keep their
        // gray.
        copy.assign(gray, gray + int64_t(w) * h);
    } catch (const std::bad_alloc &) {
        return ERR_LOWMEMORY;
    }
    for (int l = 0; l < 2; ++l) {
        const MRDLine &line = work->lines[l];
        for (const MRDCharBox *slot : line.table) {
            if (slot == nullptr)
                continue;
            const MRDCharBox &b = *slot;
            // The window is as wide as the box is high, centred on its column: centre 100 and
            // height 30 give columns 85 to 115, cut at the image edges. The gray image must use
            // the same coordinates as the boxes.
            const int32_t x0 = std::max(int32_t(b.centreColumn - 0.5 * b.height), 0);
            const int32_t x1 = std::min(int32_t(b.centreColumn + 0.5 * b.height), w - 1);
            const int32_t y0 = std::max(b.top, 0), y1 = std::min(b.bottom, h - 1);
            int64_t hist[256] = {}, sum = 0, n = 0;
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    ++hist[gray[int64_t(y) * w + x]];
                    sum += gray[int64_t(y) * w + x];
                    ++n;
                }
            // A window wholly outside the image has no pixels and would make the mean divide by
            // zero.
            if (n == 0)
                continue;
            const int32_t mean = int32_t(sum / n);
            // The mean splits the histogram, and the most frequent value on each side stands for
            // the dark and the bright level. A tie keeps the value nearest the mean.
            int32_t dark = mean, bright = mean;
            for (int32_t v = mean; v >= 0; --v)
                if (hist[v] > hist[dark])
                    dark = v;
            for (int32_t v = mean; v <= 255; ++v)
                if (hist[v] > hist[bright])
                    bright = v;
            // Also keeps the divisor below from being zero, for example when the whole window has
            // one gray value.
            if (bright == dark)
                continue; // nothing to stretch
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    // Maps dark to 0 and bright to 255. With dark 60 and bright 180, a gray of 90
                    // becomes 30 * 255 / 120 = 63, while 40 gives -42 and is clamped to 0.
                    const int32_t v = (gray[int64_t(y) * w + x] - dark) * 255 / (bright - dark);
                    copy[size_t(int64_t(y) * w + x)] = uint8_t(std::clamp(v, 0, 255));
                }
        }
    }
    std::memcpy(gray, copy.data(), copy.size());
    return 0;
}
