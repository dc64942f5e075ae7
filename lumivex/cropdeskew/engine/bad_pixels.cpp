// Bad-pixel columns: count steady observations per column on sampled
// lines, mark the columns that stay at their background while their
// neighbours change, give each a replacement column, count the stretches.
#include "cropdeskew/engine/bad_pixels.h"
#include "cropdeskew/detection/rounding.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "frame/logger.h"

namespace lv::cdc {

int32_t nearestGoodColumn(const uint8_t *poi, int32_t width, int32_t x, int32_t maxDistance, int32_t lo, int32_t hi)
{
    lo = std::max(lo, 0);
    hi = std::min(hi, width - 1);
    for (int32_t d = 1; d < maxDistance; ++d) {
        if (x + d >= lo && x + d <= hi && poi[x + d] != 0)
            return x + d;
        if (x - d >= lo && x - d <= hi && poi[x - d] != 0)
            return x - d;
    }
    return -1;
}

} // namespace lv::cdc

namespace {

constexpr uint32_t kLogWarn = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;

using lv::cdc::rnd;
inline bool near(int a, int b, int t) { return std::abs(a - b) < t; }

struct Consts {
    int32_t J, Lz, L, H2, A1, TR, K, G, G2, start, end, R8, R008, R04, E, S02;
};

// One search, step to step: its inputs, constants and per-column counts.
struct BadPixelRun {
    BadPixelRun(const lv::cdc::BadPixelLines &l, const lv::cdc::BadPixelSearch &s, const lv::cdc::BadPixelMaps &m)
        : lines(l), search(s), maps(m)
    {}
    const lv::cdc::BadPixelLines &lines;
    const lv::cdc::BadPixelSearch &search;
    const lv::cdc::BadPixelMaps &maps;
    int32_t W = 0, H = 0, thr = 0, skipL = 0, skipR = 0;
    Consts c{};
    int order[4] = {0, 0, 0, 0};
    int nc = 1;        // channels examined
    int step = 1;      // bytes per pixel
    int32_t limit = 0; // counting goes on to the larger of the two counts a column may need
    std::vector<int32_t> T, Q, B;
    std::vector<uint8_t> countRow, runRow;

    int px(int32_t y, int32_t x, int k) const { return lines.ppLines[y][int64_t(x) * step + order[k]]; }
};

// The search's constants; false when the strip is too small to search.
bool constantsOf(BadPixelRun &r)
{
    const lv::cdc::BadPixelLines &l = r.lines;
    const lv::cdc::BadPixelSearch &s = r.search;
    Consts &c = r.c;
    const int32_t W = r.W, H = r.H;
    const double ry = l.nResolutionY, rx = l.nResolutionX;
    c.J = std::max(1, l.nResolutionY < 300 ? rnd(0.04 * ry) : rnd(0.06 * ry));
    c.Lz = s.nIsPageMode != 0 ? rnd(0.15 * ry) : rnd(0.2 * ry);
    c.L = rnd(double(c.Lz) / c.J);
    c.H2 = (c.Lz + 1) / 2;
    c.A1 = rnd(double(std::min(rnd(0.15 * H), rnd(ry))) / c.J);
    c.TR = rnd(double(std::min(rnd(0.1 * H), rnd(ry))) / c.J);
    c.K = s.nBadPixelsAdaptiveMode != 0 ? c.A1 : c.L;
    c.G = std::min(s.nMaxDistance, rnd(0.1 * rx));
    c.G2 = std::max(1, c.G / 2);
    c.start = std::max(r.skipL, c.G);
    c.end = std::min(W - r.skipR, W - c.G);
    c.R8 = rnd(0.08 * ry);
    c.R008 = std::max(1, rnd(0.008 * ry));
    c.R04 = rnd(0.04 * ry);
    c.E = rnd(double(0.8f * float(l.nResolutionY) / float(c.J)));
    c.S02 = rnd(0.2 * rx);
    const int32_t examined = W - r.skipL - r.skipR;
    return !(c.G < 1 || examined <= 2 * c.G || examined < rnd(0.8 * rx) || H < 32 || H < rnd(0.8 * ry));
}

/* The working rows: threshold line, counts (skipped columns start full:
 * never counted, never marked) and each sample's background, the mean of
 * the first 32 lines. False when memory runs out. */
bool prepareCounts(BadPixelRun &r)
{
    const int32_t W = r.W;
    const int nc = r.nc;
    try {
        r.T.assign(size_t(W), 0);
        r.Q.assign(size_t(W) * nc, 0);
        r.B.assign(size_t(W) * nc, 0);
        r.countRow.assign(size_t(W), 255);
        r.runRow.assign(size_t(W), 255);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogWarn, "Warning!! - Memory allocated. AllocatedSize=%u, skip function.\n",
              unsigned((2 * r.lines.nChannels + 1) * (W + 2)) * 4u);
        return false;
    }
    // Threshold line: a set region bit raises the columns of its eighth of
    // the width, and the columns within G of it.
    const uint8_t region = r.search.byBadPixelsSetRegionThr;
    if (region != 0) {
        const int32_t rw = (W + 7) / 8;
        const auto bit = [&](int32_t x) { return (region >> std::min(x / rw, 7)) & 1; };
        for (int32_t x = 0; x < W; ++x)
            if (bit(x) != 0 || (x >= r.c.G && bit(x - r.c.G) != 0) || (x + r.c.G < W && bit(x + r.c.G) != 0))
                r.T[size_t(x)] = r.c.TR;
    }
    for (int32_t x = 0; x < W; ++x)
        if (x < r.skipL || x >= W - r.skipR)
            for (int k = 0; k < nc; ++k)
                r.Q[size_t(x) * nc + k] = r.T[size_t(x)] + r.limit;
    for (int32_t x = 0; x < W; ++x)
        for (int k = 0; k < nc; ++k) {
            int32_t sum = 0;
            for (int32_t y = 0; y < 32; ++y)
                sum += r.px(y, x, k);
            r.B[size_t(x) * nc + k] = (sum + 16) >> 5;
        }
    return true;
}

// Whether sample p of column x in line y counts as not a streak, on the
// line's edges where only the inner neighbours exist.
bool edgeRule(const BadPixelRun &r, int32_t y, int32_t x, int k, int p, int b)
{
    if (std::abs(b - p) >= 48)
        return true;
    const bool left = x < r.c.start;
    const int32_t g = left ? x + r.c.G : x - r.c.G, g2 = left ? x + r.c.G2 : x - r.c.G2;
    return near(p, r.px(y, g, k), r.thr) && near(p, r.px(y, g2, k), r.thr);
}

// One gray sample's observation.
void observeGray(BadPixelRun &r, int32_t y, int32_t x, int32_t weight)
{
    const Consts &c = r.c;
    const int32_t thr = r.thr;
    int32_t &q = r.Q[size_t(x)];
    if (q >= r.T[size_t(x)] + r.limit)
        return;
    const int p = r.px(y, x, 0), b = r.B[size_t(x)];
    if (b >= 64 && p < 64)
        return;
    bool counts;
    if (x >= c.start && x < c.end) {
        // Either side's two neighbours both matching clears the column
        // (matching only at G on the left is not enough to condemn it: that
        // is the column G2 beside a streak).
        counts = (std::abs(b - p) >= 48 && (p > b || p >= 64)) ||
                 (near(p, r.px(y, x - c.G, 0), thr) && near(p, r.px(y, x - c.G2, 0), thr)) ||
                 (near(p, r.px(y, x + c.G, 0), thr) && near(p, r.px(y, x + c.G2, 0), thr));
    } else {
        counts = edgeRule(r, y, x, 0, p, b);
    }
    if (counts)
        q += weight;
}

// One colour pixel's observations, channel by channel.
void observeColour(BadPixelRun &r, int32_t y, int32_t x, int32_t weight)
{
    const Consts &c = r.c;
    const int32_t thr = r.thr;
    const int R = r.px(y, x, 0), Gc = r.px(y, x, 1), Bc = r.px(y, x, 2);
    const int lumY = (77 * R + 150 * Gc + 29 * Bc + 128) >> 8;
    const int32_t *bg = &r.B[size_t(x) * 3];
    if (!(bg[0] < 64 && bg[1] < 64 && bg[2] < 64) && lumY < 64)
        return;
    for (int k = 0; k < 3; ++k) {
        int32_t &q = r.Q[size_t(x) * 3 + k];
        if (q >= r.T[size_t(x)] + r.limit)
            continue;
        const int p = r.px(y, x, k), b = bg[k];
        bool counts;
        if (x >= c.start && x < c.end) {
            counts = (std::abs(b - p) >= 48 && (lumY >= 64 || p > b)) ||
                     ((near(p, r.px(y, x - c.G, k), thr) || near(p, r.px(y, x + c.G, k), thr)) &&
                      (near(p, r.px(y, x - c.G2, k), thr) || near(p, r.px(y, x + c.G2, k), thr)));
        } else {
            counts = edgeRule(r, y, x, k, p, b);
        }
        if (counts)
            q += weight;
    }
}

// Count the observations that say a column is not a streak.
void countObservations(BadPixelRun &r)
{
    const int32_t H = r.H;
    for (int32_t y = 0; y < H; y += r.c.J) {
        const int32_t weight = (y < r.c.H2 || y >= H - r.c.H2) ? 2 : 1;
        for (int32_t x = r.skipL; x < r.W - r.skipR; ++x) {
            if (r.nc == 1)
                observeGray(r, y, x, weight);
            else
                observeColour(r, y, x, weight);
        }
    }
}

// Mark: too few observations, or (adaptive) a steady run at the top and
// bottom in which the column almost never matches its neighbours.
void markFewObservations(BadPixelRun &r)
{
    const Consts &c = r.c;
    const int32_t W = r.W, H = r.H, thr = r.thr;
    const int nc = r.nc;
    const int32_t ltop = c.R8 < H ? c.R8 : H - 1;
    for (int32_t x = 0; x < W; ++x)
        for (int k = 0; k < nc && r.countRow[size_t(x)] != 0; ++k) {
            const int32_t q = r.Q[size_t(x) * nc + k], t = r.T[size_t(x)];
            if (q < t + c.L) {
                r.countRow[size_t(x)] = 0;
                continue;
            }
            if (r.search.nBadPixelsAdaptiveMode == 0 || q >= t + c.A1 || x < c.start || x >= c.end)
                continue;
            int32_t run = 0, m = 0;
            const auto observe = [&](int32_t y) {
                ++run;
                const int s = r.px(y, x, k);
                if (near(s, r.px(y, x + c.G, k), thr) || near(s, r.px(y, x - c.G, k), thr))
                    ++m;
            };
            for (int32_t y = 0; y < ltop && near(r.px(y, x, k), r.px(y + 1, x, k), thr); ++y)
                observe(y);
            for (int32_t y = H - 1; y >= std::max(1, H - c.R8) && near(r.px(y, x, k), r.px(y - 1, x, k), thr); --y)
                observe(y);
            if (m < c.R008 && run >= c.R04)
                r.countRow[size_t(x)] = 0;
        }
    for (int32_t x = 0; x < W; ++x)
        if (x < r.skipL || x >= W - r.skipR)
            r.countRow[size_t(x)] = 255;
}

// Bad columns into the map, each run grown by at most one column on either
// side.
void markBadColumns(BadPixelRun &r)
{
    const Consts &c = r.c;
    const int32_t W = r.W, H = r.H, thr = r.thr;
    uint8_t *poi = r.maps.pbyPOI;
    // Whether column a differs from column b in at least E sampled lines.
    const auto differsOften = [&](int32_t a, int32_t b) {
        int32_t n[3] = {0, 0, 0};
        for (int32_t y = 0; y < H; y += c.J)
            for (int k = 0; k < r.nc; ++k)
                if (!near(r.px(y, a, k), r.px(y, b, k), thr) && ++n[k] >= c.E)
                    return true;
        return false;
    };
    for (int32_t x = 0; x < W; ++x) {
        const uint8_t prev = x > 0 ? poi[x - 1] : 0;
        if (r.countRow[size_t(x)] == 0) {
            r.runRow[size_t(x)] = 0;
            poi[x] = 0;
            if (x >= c.start && (prev & 0x7F) != 0 && x - 1 - c.G >= 0 && differsOften(x - 1, x - 1 - c.G)) {
                r.runRow[size_t(x - 1)] = 0;
                poi[x - 1] = 0;
            }
        } else if (x >= c.start && x < c.end - c.G && prev == 0 && differsOften(x, x + c.G)) {
            poi[x] = 128;
        }
        if (prev == 128)
            poi[x - 1] = 0;
    }
    if (W > 0 && poi[W - 1] == 128)
        poi[W - 1] = 0;
}

// Replacement columns: the line's start, its middle, its end.
void replacementColumns(const BadPixelRun &r)
{
    const int32_t W = r.W, skipL = r.skipL, skipR = r.skipR;
    const uint8_t *poi = r.maps.pbyPOI;
    int16_t *pos = r.maps.pnPOIPos;
    const int32_t md = r.search.nMaxDistance;
    for (int32_t x = std::min(md - 1, W - 1); x >= 0; --x) {
        if (poi[x] != 0)
            continue;
        const int32_t g = lv::cdc::nearestGoodColumn(poi, W, x, md, skipL, W - 1);
        if (g >= 0)
            pos[x] = int16_t(g);
        else if (x + 1 < W)
            pos[x] = pos[x + 1];
    }
    for (int32_t x = std::max(md, 0); x < W - md; ++x) {
        if (poi[x] != 0)
            continue;
        const int32_t g = lv::cdc::nearestGoodColumn(poi, W, x, md, skipL, W - skipR - 1);
        pos[x] = g >= 0 ? int16_t(g) : pos[x - 1];
    }
    if (md >= 1 && md < W && poi[md - 1] == 0 && poi[md] == 0)
        pos[md - 1] = pos[md];
    for (int32_t x = std::max(W - md, 0); x < W; ++x) {
        if (poi[x] != 0)
            continue;
        const int32_t g = lv::cdc::nearestGoodColumn(poi, W, x, md, 0, W - skipR - 1);
        if (g >= 0)
            pos[x] = int16_t(g);
        else if (x > 0)
            pos[x] = pos[x - 1];
    }
}

// The bad stretches away from the line's ends; then the side padding left
// good when the side difference is not detected.
void countAndPad(const BadPixelRun &r)
{
    const int32_t W = r.W, S02 = r.c.S02;
    if (r.maps.pnBadPixelsCount != nullptr) {
        int32_t stretches = 0;
        if (S02 < W - S02)
            for (int32_t x = S02; x <= W - S02 - 1; ++x)
                if (r.runRow[size_t(x)] == 0 && (x == S02 || r.runRow[size_t(x - 1)] != 0))
                    ++stretches;
        *r.maps.pnBadPixelsCount = stretches;
        LVLOG(kLogDetail, "pnBadPixelsCount[0]=%d\n", stretches);
    }
    const int32_t sidePad = r.search.nSidePad;
    if (r.search.nDoDetectSideDiff == 0 && sidePad > 0) {
        const auto pad = [&](int32_t from, int32_t to) {
            for (int32_t x = std::max(from, 0); x < std::min(to, W); ++x) {
                r.maps.pbyPOI[x] = 255;
                r.maps.pnPOIPos[x] = int16_t(x);
            }
        };
        pad(r.skipL, r.skipL + sidePad);
        pad(W - sidePad - r.skipR, W - r.skipR);
    }
}

} // namespace

void cdcGetBadPixels_8u(const lv::cdc::BadPixelLines &lines, const lv::cdc::BadPixelSearch &search,
                        const lv::cdc::BadPixelMaps &maps)
{
    LVLOG(kLogDetail, "In\n");
    if (maps.pnBadPixelsCount != nullptr)
        *maps.pnBadPixelsCount = 0;
    BadPixelRun r(lines, search, maps);
    r.W = lines.nWidth;
    r.H = lines.nHeight;
    r.thr = search.nDiffThreshold;
    r.skipL = std::max(search.nSkipLeft, 0);
    r.skipR = std::max(search.nSkipRight, 0);
    if (maps.pbyPOI == nullptr || lines.ppLines == nullptr || maps.pnPOIPos == nullptr || r.W < 1 || r.H < 1 ||
        lines.nBytesPerLine < 1 || r.thr < 1 || r.W <= r.skipL + r.skipR || lines.nBitsPerChannel != 8 ||
        lines.nResolutionX < 1 || lines.nResolutionY < 1)
        return;
    if (!constantsOf(r))
        return;
    if (cdcGetRGBChannelSequence(lines.nChannels, unsigned(lines.nChannelSeq), r.order) < 1)
        return;
    r.nc = lines.nChannels == 1 ? 1 : 3;
    r.step = lines.nChannels;
    r.limit = std::max(r.c.K, r.c.L);
    if (!prepareCounts(r))
        return;
    countObservations(r);
    markFewObservations(r);
    markBadColumns(r);
    replacementColumns(r);
    countAndPad(r);
    LVLOG(kLogDetail, "Out\n");
}
