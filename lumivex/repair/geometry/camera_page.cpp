/*
 * camera_page.cpp - CropDeskewForCameraFindArea: a photographed page
 * turned upright by the orientation pipeline, its angle refined on a
 * page mask by the profile of dark rows, its bounds found on the page
 * counts of the best rotation, and the source rotated once into the output.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera_crop.h"
#include "frame/auto_crop.h"
#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "orientation/pipeline.h"
#include "primitives/histogram.h"
#include "primitives/scaling.h"
#include "work_block.h"

namespace {

constexpr const char *kSource = "CropDeskewForCamera";
constexpr double kRadians = 0.017453292519943295;

#define CAMLOG(fmt, ...) MDBG(0x80000001, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Corrects by one turn only, which is enough for an orientation in 0 to 360 moved by at most ten
// degrees: 363 gives 3, -4 gives 356.
double wrapped(double degrees)
{
    if (degrees >= 360.0)
        return degrees - 360.0;
    if (degrees < 0.0)
        return degrees + 360.0;
    return degrees;
}

// The size and offsets of a w x h image rotated by theta (W' and H' without + 1).
struct Rotated {
    // minX and minY are the smallest rotated corner coordinates; handed to CDFCDeskewOnly as
    // offsets they bring that corner to target position 0, 0.
    int32_t width = 0, height = 0, minX = 0, minY = 0;
};

Rotated rotatedSize(int32_t w, int32_t h, double theta)
{
    const double cs = std::cos(theta * kRadians), sn = std::sin(theta * kRadians);
    // The corners go through the opposite turn to the one CDFCDeskewOnly uses to find a source
    // pixel, so both agree on where the image lands.
    int32_t xs[4] = {0, int32_t((w - 1) * cs), int32_t((h - 1) * sn), int32_t((w - 1) * cs + (h - 1) * sn)};
    int32_t ys[4] = {0, int32_t(-(w - 1) * sn), int32_t((h - 1) * cs), int32_t((h - 1) * cs - (w - 1) * sn)};
    CDFCMinToFront(xs);
    CDFCMinToFront(ys);
    const int32_t maxX = std::max({xs[1], xs[2], xs[3]}), maxY = std::max({ys[1], ys[2], ys[3]});
    // Differences of coordinates, so one less than the pixel count: 100 x 50 at 90 degrees gives
    // 49 x 99 with minX 0 and minY -99.
    return Rotated{maxX - xs[0], maxY - ys[0], xs[0], ys[0]};
}

// One candidate's counts and the figures that judge it.
struct Candidate {
    Rotated size;
    std::vector<int32_t> rowPage, colPage;
    int32_t rowMax = 0, colMax = 0;
    int32_t percentage[5] = {};
};

void measure(const uint8_t *rot, Candidate &c)
{
    const int32_t W = c.size.width, H = c.size.height;
    std::vector<int32_t> rowDark(size_t(std::max(H, 0)), 0);
    c.rowPage.assign(size_t(std::max(H, 0)), 0);
    c.colPage.assign(size_t(std::max(W, 0)), 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t v = rot[int64_t(y) * W + x];
            rowDark[size_t(y)] += v <= 128 ? 1 : 0;
            // Interpolated edge pixels are split: up to 128 counts as dark, exactly 255 as page,
            // and 129 to 254 as neither.
            if (v == 255) {
                ++c.rowPage[size_t(y)];
                ++c.colPage[size_t(x)];
            }
        }
    int32_t M = 0;
    // The reference maxima come from the middle half of the image, so rows near the top and
    // bottom, which are mostly empty corners after a turn, do not set them.
    for (int32_t y = (H >> 2) + 1; y < 3 * (H >> 2); ++y) {
        M = std::max(M, rowDark[size_t(y)]);
        c.rowMax = std::max(c.rowMax, c.rowPage[size_t(y)]);
    }
    for (int32_t x = (W >> 2) + 1; x < 3 * (W >> 2); ++x)
        c.colMax = std::max(c.colMax, c.colPage[size_t(x)]);
    if (H <= 0)
        return; // no rows: every percentage stays 0
    int32_t classes[5] = {};
    for (int32_t y = 0; y < H; ++y) {
        const int32_t d = rowDark[size_t(y)];
        // Rows fall into classes by quarters of M: for M = 400 the limits are 300, 200, 100 and
        // above 0, and class 4 is a row without dark pixels. Rows outside the middle can exceed M
        // and land in class 0.
        const int k = d >= 3 * (M / 4) ? 0 : d >= M / 2 ? 1 : d >= M / 4 ? 2 : d > 0 ? 3 : 4;
        ++classes[k];
    }
    for (int k = 0; k < 5; ++k)
        c.percentage[k] = classes[k] * 100 / H;
}

// One bound: from `from` towards `to`, the last count above the threshold
// before nine quiet lines; `fallback` when none.
int32_t bound(const std::vector<int32_t> &counts, int32_t from, int32_t to, int32_t threshold, int32_t fallback)
{
    const int32_t n = int32_t(counts.size()), step = to >= from ? 1 : -1;
    int32_t found = fallback;
    // Each line above the threshold moves the bound outwards until nine lines below it follow, so
    // a gap of up to eight lines inside the page is crossed.
    for (int32_t k = from; step > 0 ? k <= to : k >= to; k += step) {
        if (k < 0 || k >= n || counts[size_t(k)] <= threshold)
            continue;
        found = k;
        // Too near the end nine lines cannot be looked at; the scan then runs on to the edge.
        const bool room = step < 0 ? k >= 10 : k < n - 11;
        bool quiet = room;
        // Strictly below, while the test above skips counts up to the threshold: a line equal to
        // it breaks the quiet run. With a threshold of 0 nothing is quiet, and the outermost line
        // with any page wins.
        for (int32_t q = 1; q <= 9 && quiet; ++q)
            quiet = counts[size_t(k + step * q)] < threshold;
        if (quiet)
            break;
    }
    return found;
}

struct Bounds {
    int32_t upper, lower, left, right;
};

Bounds pageBounds(const Candidate &c, bool search)
{
    const int32_t W = c.size.width, H = c.size.height;
    if (!search)
        return {0, H - 1, 0, W - 1};
    const int32_t tR = int32_t(0.1 * c.rowMax), tC = int32_t(0.1 * c.colMax);
    // The scans start at 3/8 and 5/8 and go outwards. The opposite edge serves as the mark for
    // nothing found, and the tests that follow turn it into the near edge.
    Bounds b{bound(c.rowPage, 3 * (H / 8), 0, tR, H - 1), bound(c.rowPage, 5 * (H / 8), H - 1, tR, 0),
             bound(c.colPage, 3 * (W / 8), 0, tC, W - 1), bound(c.colPage, 5 * (W / 8), W - 1, tC, 0)};
    if (b.upper == H - 1)
        b.upper = 0;
    if (b.lower == 0)
        b.lower = H - 1;
    if (b.right == 0)
        b.right = W - 1;
    if (b.left == W - 1)
        b.left = 0;
    // Bounds that cross or meet would give an empty crop, so the axis falls back to its full
    // length.
    if (b.upper >= b.lower)
        b.upper = 0, b.lower = H - 1;
    if (b.left >= b.right)
        b.left = 0, b.right = W - 1;
    return b;
}

// The page mask from one global threshold around the centre's level.
void pageMask(const uint8_t *gray, int32_t w, int32_t h, uint8_t *mask)
{
    int32_t hist[256] = {}, best = 0, g = 0;
    for (int32_t y = 3 * (h / 8); y < 5 * (h / 8); ++y)
        for (int32_t x = 3 * (w / 8); x < 5 * (w / 8); ++x) {
            const uint8_t v = gray[int64_t(y) * w + x];
            if (++hist[v] > best) {
                best = hist[v];
                g = v;
            }
        }
    // The threshold lies between the page level and 128, but not under 128: g = 220 gives t = 200
    // and TH = 164, g = 140 gives t = 120 and TH = 128.
    const int32_t t = g >= 128 ? g - 20 : g + 20;
    const int32_t TH = t > 128 ? (t + 128) >> 1 : 128;
    CAMLOG("TH=%d \n", TH);
    // The side of the threshold depends on the page: a bright page is what lies above it, a page
    // at 128 or darker what lies at or below it.
    for (int64_t p = 0; p < int64_t(w) * h; ++p)
        mask[p] = (g > 128 ? gray[p] > TH : gray[p] <= TH) ? 255 : 0;
}

// What both variants share: the checks, the source's bytes a pixel, the
// orientation angle and the gray working image at 1/r of the source.
struct Front {
    lvgeo::WorkBlock<uint8_t> gray;
    int32_t r = 1, w = 0, h = 0;
    double orientation = 0;
    int bytes = 1; // 1 gray, 3 colour
    bool colour = false;
};

long prepareFront(const uint8_t *src, int32_t width, int32_t height, uint16_t resolution, const NIDATA &ni,
                  int32_t divisor, const char *name, Front &f)
{
    CAMLOG("%s in: \n", name);
    if (width <= 0 || height <= 0) {
        CAMLOG("%s out(W or H value Error!): \n", name);
        return -4003;
    }
    // Gray or three-byte colour, as the mode's row of the one table and the
    // record's depth both say: tested before the orientation step reads the
    // source, which the rotation later reads at the same depth.
    const uint32_t bits = ni.InImage.BitsPerPixel;
    if ((bits != 8 && bits != 24) || lv::modeBitsPerPixel(lv::lowMode(ni.InImage.ScanMode)) != bits) {
        CAMLOG("%s out(Input mode is not support!): \n", name);
        return -4002;
    }
    f.bytes = int(lv::modePixelBytes(lv::lowMode(ni.InImage.ScanMode)));
    f.colour = f.bytes == 3;
    AOPRequest request{};
    request.source = AOPSource{src, width, height, f.colour ? AOP_FORMAT_RGB : AOP_FORMAT_GRAY, width / 8};
    request.resolution = resolution;
    request.mode = 1;
    request.inclusion = AOPRect{0, 0, width - 1, height - 1};
    long r0 = AOP_Main(request, &f.orientation);
    CAMLOG("AODegree=%d \n", int(f.orientation));
    if (r0 != 0)
        return r0;
    // The divisor is the shorter side aimed at: 2480 pixels give r = 8 for 300 and r = 4 for 600.
    // Above 20 the factor drops to 10, which keeps more detail.
    f.r = std::min(width, height) / divisor;
    f.r = f.r < 1 ? 1 : f.r > 20 ? 10 : f.r;
    f.w = width / f.r;
    f.h = height / f.r;
    CAMLOG("ScaleRatio=%d \n i50dpiW=%d\n i50dpiH=%d\n", f.r, f.w, f.h);
    const uint64_t n = uint64_t(f.w) * uint64_t(f.h);
    if (!f.gray.allocate(n, true))
        return -4001;
    uint8_t *g = f.gray.get();
    if (!f.colour)
        return LVScaling(src, width, height, width, 2, &g, f.w, f.h, f.w, 2, 8, 3);
    lvgeo::WorkBlock<uint8_t> small(n * 3, true);
    if (!small)
        return -4001;
    uint8_t *s = small.get();
    r0 = LVScaling(src, width, height, width * 3, 4, &s, f.w, f.h, f.w * 3, 4, 24, 3);
    if (r0 != 0)
        return r0;
    for (uint64_t p = 0; p < n; ++p)
        g[p] = s[p * 3]; // weights (1, 0, 0): the first channel
    return 0;
}

} // namespace

long CropDeskewForCameraFindArea(const uint8_t *src, int32_t width, int32_t height, uint16_t resolution, uint8_t **des,
                                 int32_t *outWidth, int32_t *outHeight, NIDATA *ni)
{
    Front f;
    long r0 = prepareFront(src, width, height, resolution, *ni, 300, "CropDeskewForCameraFindArea", f);
    if (r0 != 0)
        return r0;
    const int32_t r = f.r, w = f.w, h = f.h;
    const double orientation = f.orientation;
    const bool colour = f.colour;
    lvgeo::WorkBlock<uint8_t> mask(uint64_t(w) * uint64_t(h), true);
    if (!mask)
        return -4001;
    const uint8_t *g = f.gray.get();
    pageMask(g, w, h, mask.get());
    // Only the mask is needed from here on; the memory goes back before the rotations ask for
    // theirs, and g must not be read after this.
    f.gray.reset();
    // The candidates: 21 angles one degree apart around the orientation.
    Candidate zero, best;
    int32_t bestScore = 0, bestM = 0, bestSpread = 0;
    for (int m = -10; m <= 10; ++m) {
        const double theta = wrapped(orientation + m);
        Candidate c;
        c.size = rotatedSize(w, h, theta);
        lvgeo::WorkBlock<uint8_t> rot(uint64_t(std::max(c.size.width, 1)) * uint64_t(std::max(c.size.height, 1)), true);
        if (!rot)
            return -4001;
        // A copy takes the mask's modes, so the caller's record keeps its own. The real ScanMode
        // could also switch CDFCDeskewOnly to colour sampling, which a one-byte mask must not get.
        NIDATA maskRecord = *ni;
        maskRecord.InImage.ScanMode = 2;
        maskRecord.OutImage.OutMode = 2;
        CDFCDeskewOnly(CDFCRotation{mask.get(), w, h, 0, 0, c.size.width, theta * kRadians, c.size.height, rot.get(), 1,
                                    c.size.minX, c.size.minY},
                       &maskRecord);
        measure(rot.get(), c);
        if (m == 0)
            zero = c;
        // The score is the percentage of rows with some dark pixels but fewer than half of the
        // maximum; 12 in class 2 and 30 in class 3 score 42.
        const int32_t score = c.percentage[2] + c.percentage[3];
        const int32_t spread = std::abs(c.percentage[1] - c.percentage[2]);
        // On equal scores the smaller difference between classes 1 and 2 wins, provided class 3 is
        // not empty; if that ties as well, the candidate tried earlier stays.
        if (score > bestScore || (score == bestScore && score > 0 && spread < bestSpread && c.percentage[3] != 0)) {
            bestScore = score;
            bestM = m;
            bestSpread = spread;
            best = c;
        }
    }
    // If no candidate scored above 0, the orientation angle is used unrefined, with the counts
    // kept from m = 0.
    const bool useBest = bestScore > 0;
    const Candidate &chosen = useBest ? best : zero;
    const double theta = wrapped(orientation + (useBest ? bestM : 0));
    const bool search = lv::autoCropAsked(*ni).any || ni->OutImage.Rotate == 0;
    const Bounds b = pageBounds(chosen, search);
    const int64_t ow = int64_t(r) * (b.right - b.left), oh = int64_t(r) * (b.lower - b.upper);
    // The bound is counted from the rotated image's corner, so minX is added to get back to
    // rotated source coordinates: r = 8, left = 12, minX = -30 give -144.
    const int64_t shiftX = int64_t(r) * (b.left + chosen.size.minX), shiftY = int64_t(r) * (b.upper + chosen.size.minY);
    CAMLOG("UpperBound=%d\n LowerBound=%d\n LeftBound=%d\n RightBound=%d\n *dwpDesW=%d\n *dwpDesH=%d\n shift_x=%d\n "
           "shift_y=%d\n",
           b.upper, b.lower, b.left, b.right, int(ow), int(oh), int(shiftX), int(shiftY));
    if (ow <= 0 || oh <= 0)
        return -4001;
    *outWidth = int32_t(ow);
    *outHeight = int32_t(oh);
    const int bytes = f.bytes;
    // The caller's old buffer goes only after the checks; from here a failure leaves *des null.
    if (*des != nullptr) {
        FreeMemory(*des);
        *des = nullptr;
    }
    lvgeo::WorkBlock<uint8_t> out(uint64_t(ow) * uint64_t(oh) * bytes, false);
    if (!out) {
        CAMLOG("%s out(Low memory!): \n", "CropDeskewForCameraFindArea");
        return -4001;
    }
    // CDFCDeskewOnly skips positions outside the source, so this fill is what makes them white.
    std::memset(out.get(), 255, size_t(ow * oh * bytes));
    // Must be set before the rotation, which takes the output pixel layout from it.
    ni->OutImage.OutMode = colour ? 4 : ni->InImage.ScanMode;
    CDFCDeskewOnly(CDFCRotation{src, width, height, 0, 0, int32_t(ow), theta * kRadians, int32_t(oh), out.get(),
                                bytes, int32_t(shiftX), int32_t(shiftY)},
                   ni);
    ni->OutImage.ImageWidth = uint32_t(ow);
    ni->OutImage.ImageHeight = uint32_t(oh);
    *des = out.release();
    CAMLOG("%s out(Success): \n", "CropDeskewForCameraFindArea");
    return 0;
}

namespace {

// Global level of the working image: the first clear peak from 250 down.
void globalLevel(const uint8_t *gray, uint64_t n, int32_t &level, int32_t &count)
{
    int32_t hist[256] = {};
    for (uint64_t p = 0; p < n; ++p)
        ++hist[gray[p]];
    SmoothHistogram5(hist);
    SmoothHistogram5(hist);
    // What boxThreshold gets when no peak is found: unless it finds a peak of its own, a level
    // this low leads it to its fixed threshold of 60.
    level = -20;
    count = 0;
    for (int c = 250; c >= 5; --c) {
        // A peak needs more than 200 pixels and must stand above three bins on each side; starting
        // at 250 and ending at 5 keeps them inside the table.
        bool peak = hist[c] > 200;
        for (int k = 1; k <= 3 && peak; ++k)
            peak = hist[c] > hist[c - k] && hist[c] > hist[c + k];
        if (peak) {
            level = c - 20;
            count = hist[c];
            return;
        }
    }
}

// One side of the coarse box along one axis from the page counts.
struct Span {
    int32_t low, high;
};

Span coarseSpan(const std::vector<int32_t> &counts, int32_t n, int32_t farLimit)
{
    auto quiet = [&](int64_t k) { return k < 0 || k >= n || counts[size_t(k)] < 10; };
    int32_t peak = 0, best = 0;
    for (int32_t k = n / 4 + 1; k < 3 * (n / 4); ++k)
        if (counts[size_t(k)] > best) {
            best = counts[size_t(k)];
            peak = k;
        }
    // A fullest line with quiet lines on both sides is taken for a stray mark, and an axis without
    // counts ends up here too. The search then starts from the middle.
    if (quiet(peak - 1) && quiet(peak + 1))
        peak = n / 2;
    Span s{0, n - 1};
    for (int32_t k = peak; k < n - 4; ++k) {
        bool gap = true;
        for (int q = 0; q <= 4 && gap; ++q)
            gap = quiet(k + q);
        if (gap) {
            // The side lies six lines beyond the start of the first run of five quiet lines, to
            // leave some margin: a gap at 400 gives 406. Close to the end the edge itself is used,
            // so the result stays in range.
            if (k != 0)
                s.high = k < farLimit ? k + 6 : n - 1;
            break;
        }
    }
    if (peak > 3)
        for (int32_t k = peak; k >= 4; --k) {
            bool gap = true;
            for (int q = 0; q <= 4 && gap; ++q)
                gap = quiet(k - q);
            if (gap) {
                s.low = k >= 7 ? k - 6 : 0;
                break;
            }
        }
    return s;
}

// Box threshold from the histogram peak of the box centre.
int32_t boxThreshold(const uint8_t *gray, int32_t w, int32_t h, const Span &cols, const Span &rows, int32_t Lg,
                     int32_t Cg)
{
    const int32_t bw = cols.high - cols.low + 1, bh = rows.high - rows.low + 1;
    int32_t y0 = rows.low + 3 * (bh / 8), y1 = rows.low + 5 * (bh / 8);
    int32_t x0 = cols.low + 3 * (bw / 8), x1 = cols.low + 5 * (bw / 8);
    // Without a box on either axis nearly the whole image is counted instead of its middle, less a
    // border of about ten pixels.
    if (rows.low == 0 && cols.low == 0 && cols.high == w - 1 && rows.high == h - 1) {
        y0 = 10, y1 = h - 11, x0 = 10, x1 = w - 11;
    }
    int32_t hist[256] = {}, most = 0;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x)
            most = std::max(most, ++hist[gray[int64_t(y) * w + x]]);
    const int32_t quarter = most / 4;
    SmoothHistogram5(hist);
    SmoothHistogram5(hist);
    int32_t M = Lg, P = Cg;
    for (int c = 255; c >= 5; --c) {
        bool top = hist[c] > quarter;
        // From 251 up only the darker side is compared, which also keeps c + k inside the 256
        // bins.
        for (int k = 1; k <= 3 && top; ++k)
            top = hist[c] >= hist[c - k] && (c >= 251 || hist[c] >= hist[c + k]);
        if (top) {
            M = c;
            P = hist[c];
            break;
        }
    }
    int32_t foot = 0;
    // The foot is the first level going down from the peak where three bins in a row have fallen
    // to a quarter of the peak or less.
    for (int f = std::min(M, 255); f >= 5 && M >= 5; --f)
        if (hist[f] < P / 4 && hist[f - 1] <= P / 4 && hist[f - 2] <= P / 4) {
            foot = f;
            break;
        }
    // A bright peak at 200 gives 140, a dark one up to 60 gives 60; in between the foot decides,
    // so a peak at 100 with its foot at 80 gives 50.
    return M >= 129 ? M - 60 : M <= 60 ? 60 : foot - 30;
}

// Rotated size with + 1 and the rotation's offsets.
Rotated rotatedBoxSize(int32_t bw, int32_t bh, double theta)
{
    const double cs = std::cos(theta * kRadians), sn = std::sin(theta * kRadians);
    int32_t xs[4] = {0, int32_t((bw - 1) * cs), int32_t((bh - 1) * sn), int32_t((bh - 1) * sn + (bw - 1) * cs)};
    int32_t ys[4] = {0, int32_t(-(bw - 1) * sn), int32_t((bh - 1) * cs), int32_t((bh - 1) * cs - (bw - 1) * sn)};
    CDFCMinToFront(xs);
    CDFCMinToFront(ys);
    // Counts both end pixels: 100 x 50 at 90 degrees gives 50 x 100, where rotatedSize gives 49 x
    // 99.
    return Rotated{std::max({xs[1], xs[2], xs[3]}) - xs[0] + 1, std::max({ys[1], ys[2], ys[3]}) - ys[0] + 1, xs[0],
                   ys[0]};
}

void rotateMask(const uint8_t *mask, int32_t bw, int32_t bh, const Rotated &size, double theta, uint8_t *out,
                const NIDATA &ni)
{
    NIDATA record = ni;
    record.InImage.ScanMode = 2;
    record.OutImage.OutMode = 2;
    CDFCDeskewOnly(
        CDFCRotation{mask, bw, bh, 0, 0, size.width, theta * kRadians, size.height, out, 1, size.minX, size.minY},
        &record);
}

// The judgement of one candidate: how thin the band around its darkest row is.
struct BandState {
    // One object serves all candidates: the first five band widths only grow, and the peak row
    // stays when a candidate has no dark row in its middle.
    int32_t peakRow = 0;
    int32_t bandWidth[6] = {};
};

int32_t candidateLimit(const uint8_t *rot, const Rotated &size, BandState &st, bool &exception)
{
    const int32_t W = size.width, H = size.height;
    std::vector<int32_t> dark(size_t(H), 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            dark[size_t(y)] += rot[int64_t(y) * W + x] <= 128 ? 1 : 0;
    int32_t D = 0;
    for (int32_t y = 3 * (H / 8) + 1; y < 5 * (H / 8); ++y)
        if (dark[size_t(y)] > D) {
            D = dark[size_t(y)];
            st.peakRow = y;
        }
    bool running[5] = {};
    int32_t run[5] = {};
    for (int32_t y = 3 * (H / 8); y < H - 3 * (H / 8); ++y)
        for (int k = 0; k < 5; ++k) {
            // Five levels fall from the peak in eighths: D = 80 gives limits 70, 60, 50, 40 and
            // 30, and each level keeps the length of its current run.
            if (dark[size_t(y)] > D - (k + 1) * (D / 8)) {
                running[k] = true;
                ++run[k];
            } else if (running[k]) {
                // A run counts when it ends, at the latest at row 5 * (H / 8); one ending later is
                // dropped.
                if (y <= 5 * (H / 8) && run[k] > st.bandWidth[k])
                    st.bandWidth[k] = run[k];
                running[k] = false;
                run[k] = 0;
            }
        }
    for (int k = 1; k <= 4; ++k)
        if (st.bandWidth[k] > 10 && st.bandWidth[k] < 9 * (H / 8) &&
            std::abs(st.bandWidth[k] - st.bandWidth[k - 1]) <= 9) {
            st.bandWidth[5] = st.bandWidth[k];
            break;
        }
    // A peak row carried from a larger candidate is not measured here.
    int32_t w5 = 0, w6 = 0, w7 = 0;
    if (st.peakRow < H) {
        const int32_t p = dark[size_t(st.peakRow)], half = p / 2;
        auto walk = [&](int32_t from, int32_t to, int32_t step) {
            for (int32_t y = from; step < 0 ? y >= to : y <= to; y += step) {
                if (dark[size_t(y)] < half)
                    break;
                ++w5;
                w6 += dark[size_t(y)] >= half + 40 ? 1 : 0;
                w7 += dark[size_t(y)] >= half + 80 ? 1 : 0;
            }
        };
        // The peak row itself is counted by the upward walk, which stops at row 1; the downward
        // one starts a row later.
        if (st.peakRow > 0)
            walk(st.peakRow, 1, -1);
        walk(st.peakRow + 1, H - 1, 1);
    }
    const int32_t *b = st.bandWidth;
    // Four equal widths of at most 9 rows are a band with steep sides, as lowering the limit does
    // not widen it. D >= 1 leaves out images without a dark row in the middle.
    exception = D >= 1 && b[0] <= 9 && b[0] == b[1] && b[1] == b[2] && b[2] == b[3];
    if (exception)
        return 0;
    // As w5 >= w6 >= w7 the sum is twice w5 - w7: 12, 9 and 7 give 2 + 3 + 5 = 10. A band with
    // steep sides gives a small value.
    return std::abs(w6 - w7) + std::abs(w5 - w6) + std::abs(w5 - w7);
}

// Page bounds on the rotated box: the first line past a run of nine quiet ones.
int32_t firstBound(const std::vector<int32_t> &counts, int32_t from, int32_t to, int32_t threshold, int32_t fallback)
{
    // Unlike bound, a line without nine quiet ones after it is not remembered; if none qualifies
    // the caller's fallback is returned.
    const int32_t n = int32_t(counts.size()), step = to >= from ? 1 : -1;
    for (int32_t k = from; step > 0 ? k <= to : k >= to; k += step) {
        if (k < 0 || k >= n || counts[size_t(k)] <= threshold)
            continue;
        if (step < 0 ? k < 10 : k >= n - 11)
            continue;
        bool quiet = true;
        for (int32_t q = 1; q <= 9 && quiet; ++q)
            quiet = counts[size_t(k + step * q)] < threshold;
        if (quiet)
            return k;
    }
    return fallback;
}

} // namespace

long CropDeskewForCameraFindArea2(const uint8_t *src, int32_t width, int32_t height, uint16_t resolution, uint8_t **des,
                                  int32_t *outWidth, int32_t *outHeight, NIDATA *ni)
{
    Front f;
    long r0 = prepareFront(src, width, height, resolution, *ni, 600, "CropDeskewForCameraFindArea2", f);
    if (r0 != 0)
        return r0;
    // A negative orientation counts as 0 here, which the first search does not do.
    const double orientation = f.orientation < 0 ? 0.0 : f.orientation;
    const int32_t r = f.r, w = f.w, h = f.h;
    const uint8_t *gray = f.gray.get();
    int32_t Lg = 0, Cg = 0;
    globalLevel(gray, uint64_t(w) * h, Lg, Cg);
    // The coarse box of the page on a fixed threshold.
    std::vector<int32_t> rowPage(size_t(h), 0), colPage(size_t(w), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (gray[int64_t(y) * w + x] >= 90) {
                ++rowPage[size_t(y)];
                ++colPage[size_t(x)];
            }
    Span rows = coarseSpan(rowPage, h, h - 8), cols = coarseSpan(colPage, w, w - 7);
    // A span this short is too small to be taken for the page, so that axis uses its full length;
    // the other axis is judged by itself.
    if (cols.high - cols.low < 100)
        cols = {0, w - 1};
    if (rows.high - rows.low < 100)
        rows = {0, h - 1};
    const int32_t T = boxThreshold(gray, w, h, cols, rows, Lg, Cg);
    const int32_t bw = cols.high - cols.low + 1, bh = rows.high - rows.low + 1;
    lvgeo::WorkBlock<uint8_t> box(uint64_t(bw) * uint64_t(bh), true);
    if (!box)
        return -4001;
    for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x)
            box[int64_t(y) * bw + x] = gray[int64_t(rows.low + y) * w + cols.low + x] > T ? 255 : 0;
    f.gray.reset();
    // 49 candidates 0.2 degree apart around the orientation.
    BandState state;
    double bestD = 0;
    int32_t bestLimit = 1000000;
    double step = 0;
    for (int k = 0; k <= 48; ++k) {
        // Offsets alternate and grow: 0, 0.2, -0.2, 0.4, -0.4 and so on to 4.8 and -4.8.
        if (k % 2 == 1)
            step += 0.2;
        double d = k == 0 ? 0.0 : (k % 2 == 1 ? step : -step);
        if (std::fabs(d) < 1e-10)
            d = 0;
        const double theta = wrapped(orientation + d);
        const Rotated size = rotatedBoxSize(bw, bh, theta);
        lvgeo::WorkBlock<uint8_t> rot(uint64_t(size.width) * uint64_t(size.height), true);
        if (!rot)
            return -4001;
        rotateMask(box.get(), bw, bh, size, theta, rot.get(), *ni);
        bool exception = false;
        const int32_t limit = candidateLimit(rot.get(), size, state, exception);
        if (exception)
            bestLimit = 0;
        // The offsets grow in size, so on equal limits the earlier, smaller turn stays.
        if (limit < bestLimit || (limit == bestLimit && std::fabs(d) < std::fabs(bestD))) {
            bestLimit = limit;
            bestD = d;
        }
    }
    // The box rotated by the chosen angle, its page counts and bounds.
    const double theta = wrapped(orientation + bestD);
    const double cs = std::cos(theta * kRadians), sn = std::sin(theta * kRadians);
    // The box's smallest rotated corner in coordinates of the whole working image, not of the box.
    // The final rotation works on the full source and needs the box's place in it.
    int32_t X0 = INT32_MAX, Y0 = INT32_MAX;
    for (int32_t x : {cols.low, cols.high})
        for (int32_t y : {rows.low, rows.high}) {
            X0 = std::min(X0, int32_t(x * cs + y * sn));
            Y0 = std::min(Y0, int32_t(-x * sn + y * cs));
        }
    const Rotated size = rotatedBoxSize(bw, bh, theta);
    const int32_t W = size.width, H = size.height;
    lvgeo::WorkBlock<uint8_t> rot(uint64_t(W) * uint64_t(H), true);
    if (!rot)
        return -4001;
    rotateMask(box.get(), bw, bh, size, theta, rot.get(), *ni);
    std::vector<int32_t> rp(size_t(H), 0), cp(size_t(W), 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (rot[int64_t(y) * W + x] == 255) {
                ++rp[size_t(y)];
                ++cp[size_t(x)];
            }
    int32_t rowMax = 0, colMax = 0;
    for (int32_t y = (H / 4) + 1; y < 3 * (H / 4); ++y)
        rowMax = std::max(rowMax, rp[size_t(y)]);
    for (int32_t x = (W / 4) + 1; x < 3 * (W / 4); ++x)
        colMax = std::max(colMax, cp[size_t(x)]);
    int32_t upper = 0, lower = H - 1, left = 0, right = W - 1;
    if (lv::autoCropAsked(*ni).any || ni->OutImage.Rotate == 0) {
        const int32_t tR = int32_t(0.06 * rowMax), tC = int32_t(0.06 * colMax);
        upper = firstBound(rp, 3 * (H / 8), 0, tR, 0);
        lower = firstBound(rp, 5 * (H / 8), H - 1, tR, H - 1);
        left = firstBound(cp, 3 * (W / 8), 0, tC, 0);
        right = firstBound(cp, 5 * (W / 8), W - 1, tC, W - 1);
        if (upper == H - 1)
            upper = 0;
        if (lower == 0)
            lower = H - 1;
        if (left == W - 1)
            left = 0;
        if (right == 0)
            right = W - 1;
        if (lower <= upper)
            upper = 0, lower = H - 1;
        if (right <= left)
            left = 0, right = W - 1;
    }
    int64_t ow = int64_t(r) * (right + 1 - left), oh = int64_t(r) * (lower + 1 - upper);
    const int64_t shiftX = int64_t(r) * (left + X0), shiftY = int64_t(r) * (upper + Y0);
    // Almost no turn and a size within 10 pixels of the source: the source size is taken, so
    // working in steps of r does not cost a few columns; 2472 of 2480 becomes 2480.
    if (std::fabs(bestD) < 0.1 && std::llabs(ow - width) < 10 && std::llabs(oh - height) < 10)
        ow = width, oh = height;
    CAMLOG("UpperBound=%d\n LowerBound=%d\n LeftBound=%d\n RightBound=%d\n *dwpDesW=%d\n *dwpDesH=%d\n shift_x=%d\n "
           "shift_y=%d\n",
           upper, lower, left, right, int(ow), int(oh), int(shiftX), int(shiftY));
    *outWidth = int32_t(ow);
    *outHeight = int32_t(oh);
    // The source rotated onto black, its dark margins trimmed into the output.
    const int bytes = f.bytes;
    ni->OutImage.OutMode = f.colour ? 4 : ni->InImage.ScanMode;
    const uint64_t outBytes = uint64_t(ow) * uint64_t(oh) * bytes;
    lvgeo::WorkBlock<uint8_t> rotated(outBytes, true);
    if (!rotated)
        return -4001;
    if (*des != nullptr) {
        FreeMemory(*des);
        *des = nullptr;
    }
    // Large enough for the whole rotation, so CDFCFillEdge can write its result here without
    // allocating.
    lvgeo::WorkBlock<uint8_t> out(outBytes, false);
    if (!out)
        return -4001;
    // The trimmed page fills only the front of the buffer; whatever is left behind it stays 255.
    std::memset(out.get(), 255, outBytes);
    CDFCDeskewOnly(CDFCRotation{src, width, height, 0, 0, int32_t(ow), theta * kRadians, int32_t(oh), rotated.get(),
                                bytes, int32_t(shiftX), int32_t(shiftY)},
                   ni);
    ni->OutImage.ImageWidth = uint32_t(ow);
    ni->OutImage.ImageHeight = uint32_t(oh);
    ni->InImage.Line = uint32_t(oh);
    ni->InImage.Pixel = uint32_t(ow);
    ni->InImage.BytesPerLine = uint32_t(ow * bytes);
    uint8_t *trimmed = out.get();
    // On failure out is freed by its block and *des stays null, as the caller's old buffer is
    // already gone.
    r0 = CDFCFillEdge(rotated.get(), int32_t(ow), int32_t(oh), resolution, &trimmed, outWidth, outHeight, ni);
    if (r0 != 0)
        return r0;
    ni->OutImage.ImageWidth = uint32_t(*outWidth);
    ni->OutImage.ImageHeight = uint32_t(*outHeight);
    ni->OutImage.OutMode = ni->InImage.ScanMode;
    *des = out.release();
    CAMLOG("%s out(Success): \n", "CropDeskewForCameraFindArea2");
    return 0;
}
