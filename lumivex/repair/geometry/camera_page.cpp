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
#include "frame/logger.h"
#include "orientation/pipeline.h"
#include "primitives/scaling.h"
#include "work_block.h"

namespace {

constexpr const char *kSource = "CropDeskewForCamera";
constexpr double kRadians = 0.017453292519943295;

#define CAMLOG(fmt, ...) MDBG(0x80000001, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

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
    int32_t width = 0, height = 0, minX = 0, minY = 0;
};

Rotated rotatedSize(int32_t w, int32_t h, double theta)
{
    const double cs = std::cos(theta * kRadians), sn = std::sin(theta * kRadians);
    int32_t xs[4] = {0, int32_t((w - 1) * cs), int32_t((h - 1) * sn), int32_t((w - 1) * cs + (h - 1) * sn)};
    int32_t ys[4] = {0, int32_t(-(w - 1) * sn), int32_t((h - 1) * cs), int32_t((h - 1) * cs - (w - 1) * sn)};
    CDFCMinToFront(xs);
    CDFCMinToFront(ys);
    const int32_t maxX = std::max({xs[1], xs[2], xs[3]}), maxY = std::max({ys[1], ys[2], ys[3]});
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
            if (v == 255) {
                ++c.rowPage[size_t(y)];
                ++c.colPage[size_t(x)];
            }
        }
    int32_t M = 0;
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
    for (int32_t k = from; step > 0 ? k <= to : k >= to; k += step) {
        if (k < 0 || k >= n || counts[size_t(k)] <= threshold)
            continue;
        found = k;
        const bool room = step < 0 ? k >= 10 : k < n - 11;
        bool quiet = room;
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
    const int32_t t = g >= 128 ? g - 20 : g + 20;
    const int32_t TH = t > 128 ? (t + 128) >> 1 : 128;
    CAMLOG("TH=%d \n", TH);
    for (int64_t p = 0; p < int64_t(w) * h; ++p)
        mask[p] = (g > 128 ? gray[p] > TH : gray[p] <= TH) ? 255 : 0;
}

} // namespace

long CropDeskewForCameraFindArea(const uint8_t *src, int32_t width, int32_t height, uint16_t resolution, uint8_t **des,
                                 int32_t *outWidth, int32_t *outHeight, NIDATA *ni)
{
    CAMLOG("%s in: \n", "CropDeskewForCameraFindArea");
    if (width <= 0 || height <= 0) {
        CAMLOG("%s out(W or H value Error!): \n", "CropDeskewForCameraFindArea");
        return -4003;
    }
    const int bits = ni->InImage.BitsPerPixel;
    // Tested before the orientation step reads the source as bytes.
    if (bits != 8 && bits != 24) {
        CAMLOG("%s out(Input mode is not support!): \n", "CropDeskewForCameraFindArea");
        return -4002;
    }
    const bool colour = bits == 24;
    double orientation = 0;
    AOPRequest request{};
    request.source = AOPSource{src, width, height, colour ? AOP_FORMAT_RGB : AOP_FORMAT_GRAY, width / 8};
    request.resolution = resolution;
    request.mode = 1;
    request.inclusion = AOPRect{0, 0, width - 1, height - 1};
    int32_t r0 = AOP_Main(request, &orientation);
    CAMLOG("AODegree=%d \n", int(orientation));
    if (r0 != 0)
        return r0;
    int32_t r = std::min(width, height) / 300;
    r = r < 1 ? 1 : r > 20 ? 10 : r;
    const int32_t w = width / r, h = height / r;
    CAMLOG("ScaleRatio=%d \n i50dpiW=%d\n i50dpiH=%d\n", r, w, h);
    const uint64_t n = uint64_t(w) * uint64_t(h);
    lvgeo::WorkBlock<uint8_t> gray(n, true), mask(n, true);
    if (!gray || !mask)
        return -4001;
    uint8_t *g = gray.get();
    if (colour) {
        lvgeo::WorkBlock<uint8_t> small(n * 3, true);
        if (!small)
            return -4001;
        uint8_t *s = small.get();
        r0 = LVScaling(src, width, height, width * 3, 4, &s, w, h, w * 3, 4, 24, 3);
        if (r0 != 0)
            return r0;
        for (uint64_t p = 0; p < n; ++p)
            g[p] = s[p * 3]; // weights (1, 0, 0): the first channel
    } else {
        r0 = LVScaling(src, width, height, width, 2, &g, w, h, w, 2, 8, 3);
        if (r0 != 0)
            return r0;
    }
    pageMask(g, w, h, mask.get());
    gray.reset();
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
        NIDATA maskRecord = *ni;
        maskRecord.InImage.ScanMode = 2;
        maskRecord.OutImage.OutMode = 2;
        CDFCDeskewOnly(CDFCRotation{mask.get(), w, h, 0, 0, c.size.width, theta * kRadians, c.size.height, rot.get(), 1,
                                    c.size.minX, c.size.minY},
                       &maskRecord);
        measure(rot.get(), c);
        if (m == 0)
            zero = c;
        const int32_t score = c.percentage[2] + c.percentage[3];
        const int32_t spread = std::abs(c.percentage[1] - c.percentage[2]);
        if (score > bestScore || (score == bestScore && score > 0 && spread < bestSpread && c.percentage[3] != 0)) {
            bestScore = score;
            bestM = m;
            bestSpread = spread;
            best = c;
        }
    }
    const bool useBest = bestScore > 0;
    const Candidate &chosen = useBest ? best : zero;
    const double theta = wrapped(orientation + (useBest ? bestM : 0));
    const bool search = ni->OutImage.AutoCrop != 0 || ni->OutImage.Rotate == 0;
    const Bounds b = pageBounds(chosen, search);
    const int64_t ow = int64_t(r) * (b.right - b.left), oh = int64_t(r) * (b.lower - b.upper);
    const int64_t shiftX = int64_t(r) * (b.left + chosen.size.minX), shiftY = int64_t(r) * (b.upper + chosen.size.minY);
    CAMLOG("UpperBound=%d\n LowerBound=%d\n LeftBound=%d\n RightBound=%d\n *dwpDesW=%d\n *dwpDesH=%d\n shift_x=%d\n "
           "shift_y=%d\n",
           b.upper, b.lower, b.left, b.right, int(ow), int(oh), int(shiftX), int(shiftY));
    if (ow <= 0 || oh <= 0)
        return -4001;
    *outWidth = int32_t(ow);
    *outHeight = int32_t(oh);
    const int bytes = colour ? 3 : 1;
    if (*des != nullptr) {
        FreeMemory(*des);
        *des = nullptr;
    }
    lvgeo::WorkBlock<uint8_t> out(uint64_t(ow) * uint64_t(oh) * bytes, false);
    if (!out) {
        CAMLOG("%s out(Low memory!): \n", "CropDeskewForCameraFindArea");
        return -4001;
    }
    std::memset(out.get(), 255, size_t(ow * oh * bytes));
    ni->OutImage.OutMode = colour ? 4 : ni->InImage.ScanMode;
    CDFCDeskewOnly(CDFCRotation{src, width, height, 0, 0, int32_t(ow), theta * kRadians, int32_t(oh), out.get(),
                                colour ? 3 : 1, int32_t(shiftX), int32_t(shiftY)},
                   ni);
    ni->OutImage.ImageWidth = uint32_t(ow);
    ni->OutImage.ImageHeight = uint32_t(oh);
    *des = out.release();
    CAMLOG("%s out(Success): \n", "CropDeskewForCameraFindArea");
    return 0;
}
