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

} // namespace

void cdcGetBadPixels_8u(int nBadPixelsAdaptiveMode, uint8_t byBadPixelsSetRegionThr, int32_t *pnBadPixelsCount,
                        int nIsPageMode, int nDoDetectSideDiff, int32_t nSidePad, const uint8_t *const *ppLines,
                        uint8_t *pbyPOI, int16_t *pnPOIPos, int nBitsPerChannel, int nChannels, int nChannelSeq,
                        int32_t nWidth, int32_t nSkipLeft, int32_t nSkipRight, int32_t nHeight, int32_t nBytesPerLine,
                        int32_t nResolutionX, int32_t nResolutionY, int32_t nDiffThreshold, int32_t nMaxDistance)
{
    LVLOG(kLogDetail, "In\n");
    if (pnBadPixelsCount != nullptr)
        *pnBadPixelsCount = 0;
    const int32_t W = nWidth, H = nHeight, thr = nDiffThreshold;
    const int32_t skipL = std::max(nSkipLeft, 0), skipR = std::max(nSkipRight, 0);
    if (pbyPOI == nullptr || ppLines == nullptr || pnPOIPos == nullptr || W < 1 || H < 1 || nBytesPerLine < 1 ||
        thr < 1 || W <= skipL + skipR || nBitsPerChannel != 8 || nResolutionX < 1 || nResolutionY < 1)
        return;
    Consts c{};
    const double ry = nResolutionY, rx = nResolutionX;
    c.J = std::max(1, nResolutionY < 300 ? rnd(0.04 * ry) : rnd(0.06 * ry));
    c.Lz = nIsPageMode != 0 ? rnd(0.15 * ry) : rnd(0.2 * ry);
    c.L = rnd(double(c.Lz) / c.J);
    c.H2 = (c.Lz + 1) / 2;
    c.A1 = rnd(double(std::min(rnd(0.15 * H), rnd(ry))) / c.J);
    c.TR = rnd(double(std::min(rnd(0.1 * H), rnd(ry))) / c.J);
    c.K = nBadPixelsAdaptiveMode != 0 ? c.A1 : c.L;
    c.G = std::min(nMaxDistance, rnd(0.1 * rx));
    c.G2 = std::max(1, c.G / 2);
    c.start = std::max(skipL, c.G);
    c.end = std::min(W - skipR, W - c.G);
    c.R8 = rnd(0.08 * ry);
    c.R008 = std::max(1, rnd(0.008 * ry));
    c.R04 = rnd(0.04 * ry);
    c.E = rnd(double(0.8f * float(nResolutionY) / float(c.J)));
    c.S02 = rnd(0.2 * rx);
    const int32_t examined = W - skipL - skipR;
    if (c.G < 1 || examined <= 2 * c.G || examined < rnd(0.8 * rx) || H < 32 || H < rnd(0.8 * ry))
        return;
    int order[4] = {0, 0, 0, 0};
    if (cdcGetRGBChannelSequence(nChannels, unsigned(nChannelSeq), order) < 1)
        return;
    const int nc = nChannels == 1 ? 1 : 3; // channels examined
    const int step = nChannels;
    // Counting goes on to the larger of the two counts a column may need.
    const int32_t limit = std::max(c.K, c.L);
    std::vector<int32_t> T, Q, B;
    std::vector<uint8_t> countRow, runRow;
    try {
        T.assign(size_t(W), 0);
        Q.assign(size_t(W) * nc, 0);
        B.assign(size_t(W) * nc, 0);
        countRow.assign(size_t(W), 255);
        runRow.assign(size_t(W), 255);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogWarn, "Warning!! - Memory allocated. AllocatedSize=%u, skip function.\n",
              unsigned((2 * nChannels + 1) * (W + 2)) * 4u);
        return;
    }
    const auto px = [&](int32_t y, int32_t x, int k) -> int { return ppLines[y][int64_t(x) * step + order[k]]; };

    // Threshold line: a set region bit raises the columns of its eighth of
    // the width, and the columns within G of it.
    if (byBadPixelsSetRegionThr != 0) {
        const int32_t r = (W + 7) / 8;
        const auto bit = [&](int32_t x) { return (byBadPixelsSetRegionThr >> std::min(x / r, 7)) & 1; };
        for (int32_t x = 0; x < W; ++x)
            if (bit(x) != 0 || (x >= c.G && bit(x - c.G) != 0) || (x + c.G < W && bit(x + c.G) != 0))
                T[size_t(x)] = c.TR;
    }
    // Skipped columns start full: never counted, never marked.
    for (int32_t x = 0; x < W; ++x)
        if (x < skipL || x >= W - skipR)
            for (int k = 0; k < nc; ++k)
                Q[size_t(x) * nc + k] = T[size_t(x)] + limit;

    // Background of each sample: mean of the first 32 lines.
    for (int32_t x = 0; x < W; ++x)
        for (int k = 0; k < nc; ++k) {
            int32_t sum = 0;
            for (int32_t y = 0; y < 32; ++y)
                sum += px(y, x, k);
            B[size_t(x) * nc + k] = (sum + 16) >> 5;
        }

    // Count the observations that say a column is not a streak.
    for (int32_t y = 0; y < H; y += c.J) {
        const int32_t weight = (y < c.H2 || y >= H - c.H2) ? 2 : 1;
        for (int32_t x = skipL; x < W - skipR; ++x) {
            const bool inner = x >= c.start && x < c.end;
            const bool left = x < c.start;
            const auto edgeRule = [&](int k, int p, int b) {
                if (std::abs(b - p) >= 48)
                    return true;
                const int32_t g = left ? x + c.G : x - c.G, g2 = left ? x + c.G2 : x - c.G2;
                return near(p, px(y, g, k), thr) && near(p, px(y, g2, k), thr);
            };
            if (nc == 1) {
                int32_t &q = Q[size_t(x)];
                if (q >= T[size_t(x)] + limit)
                    continue;
                const int p = px(y, x, 0), b = B[size_t(x)];
                if (b >= 64 && p < 64)
                    continue;
                bool counts;
                if (inner) {
                    // Either side's two neighbours both matching clears the
                    // column (matching only at G on the left is not enough
                    // to condemn it: that is the column G2 beside a streak).
                    counts = (std::abs(b - p) >= 48 && (p > b || p >= 64)) ||
                             (near(p, px(y, x - c.G, 0), thr) && near(p, px(y, x - c.G2, 0), thr)) ||
                             (near(p, px(y, x + c.G, 0), thr) && near(p, px(y, x + c.G2, 0), thr));
                } else {
                    counts = edgeRule(0, p, b);
                }
                if (counts)
                    q += weight;
                continue;
            }
            const int R = px(y, x, 0), Gc = px(y, x, 1), Bc = px(y, x, 2);
            const int lumY = (77 * R + 150 * Gc + 29 * Bc + 128) >> 8;
            const int32_t *bg = &B[size_t(x) * 3];
            if (!(bg[0] < 64 && bg[1] < 64 && bg[2] < 64) && lumY < 64)
                continue;
            for (int k = 0; k < 3; ++k) {
                int32_t &q = Q[size_t(x) * 3 + k];
                if (q >= T[size_t(x)] + limit)
                    continue;
                const int p = px(y, x, k), b = bg[k];
                bool counts;
                if (inner) {
                    counts = (std::abs(b - p) >= 48 && (lumY >= 64 || p > b)) ||
                             ((near(p, px(y, x - c.G, k), thr) || near(p, px(y, x + c.G, k), thr)) &&
                              (near(p, px(y, x - c.G2, k), thr) || near(p, px(y, x + c.G2, k), thr)));
                } else {
                    counts = edgeRule(k, p, b);
                }
                if (counts)
                    q += weight;
            }
        }
    }

    // Mark: too few observations, or (adaptive) a steady run at the top and
    // bottom in which the column almost never matches its neighbours.
    const int32_t ltop = c.R8 < H ? c.R8 : H - 1;
    for (int32_t x = 0; x < W; ++x)
        for (int k = 0; k < nc && countRow[size_t(x)] != 0; ++k) {
            const int32_t q = Q[size_t(x) * nc + k], t = T[size_t(x)];
            if (q < t + c.L) {
                countRow[size_t(x)] = 0;
                continue;
            }
            if (nBadPixelsAdaptiveMode == 0 || q >= t + c.A1 || x < c.start || x >= c.end)
                continue;
            int32_t run = 0, m = 0;
            const auto observe = [&](int32_t y) {
                ++run;
                const int s = px(y, x, k);
                if (near(s, px(y, x + c.G, k), thr) || near(s, px(y, x - c.G, k), thr))
                    ++m;
            };
            for (int32_t y = 0; y < ltop && near(px(y, x, k), px(y + 1, x, k), thr); ++y)
                observe(y);
            for (int32_t y = H - 1; y >= std::max(1, H - c.R8) && near(px(y, x, k), px(y - 1, x, k), thr); --y)
                observe(y);
            if (m < c.R008 && run >= c.R04)
                countRow[size_t(x)] = 0;
        }
    for (int32_t x = 0; x < W; ++x)
        if (x < skipL || x >= W - skipR)
            countRow[size_t(x)] = 255;

    // Whether column a differs from column b in at least E sampled lines.
    const auto differsOften = [&](int32_t a, int32_t b) {
        int32_t n[3] = {0, 0, 0};
        for (int32_t y = 0; y < H; y += c.J)
            for (int k = 0; k < nc; ++k)
                if (!near(px(y, a, k), px(y, b, k), thr) && ++n[k] >= c.E)
                    return true;
        return false;
    };
    // Bad columns, each run grown by at most one column on either side.
    for (int32_t x = 0; x < W; ++x) {
        const uint8_t prev = x > 0 ? pbyPOI[x - 1] : 0;
        if (countRow[size_t(x)] == 0) {
            runRow[size_t(x)] = 0;
            pbyPOI[x] = 0;
            if (x >= c.start && (prev & 0x7F) != 0 && x - 1 - c.G >= 0 && differsOften(x - 1, x - 1 - c.G)) {
                runRow[size_t(x - 1)] = 0;
                pbyPOI[x - 1] = 0;
            }
        } else if (x >= c.start && x < c.end - c.G && prev == 0 && differsOften(x, x + c.G)) {
            pbyPOI[x] = 128;
        }
        if (prev == 128)
            pbyPOI[x - 1] = 0;
    }
    if (W > 0 && pbyPOI[W - 1] == 128)
        pbyPOI[W - 1] = 0;

    // Replacement columns.
    const int32_t md = nMaxDistance;
    for (int32_t x = std::min(md - 1, W - 1); x >= 0; --x) {
        if (pbyPOI[x] != 0)
            continue;
        const int32_t g = lv::cdc::nearestGoodColumn(pbyPOI, W, x, md, skipL, W - 1);
        if (g >= 0)
            pnPOIPos[x] = int16_t(g);
        else if (x + 1 < W)
            pnPOIPos[x] = pnPOIPos[x + 1];
    }
    for (int32_t x = std::max(md, 0); x < W - md; ++x) {
        if (pbyPOI[x] != 0)
            continue;
        const int32_t g = lv::cdc::nearestGoodColumn(pbyPOI, W, x, md, skipL, W - skipR - 1);
        pnPOIPos[x] = g >= 0 ? int16_t(g) : pnPOIPos[x - 1];
    }
    if (md >= 1 && md < W && pbyPOI[md - 1] == 0 && pbyPOI[md] == 0)
        pnPOIPos[md - 1] = pnPOIPos[md];
    for (int32_t x = std::max(W - md, 0); x < W; ++x) {
        if (pbyPOI[x] != 0)
            continue;
        const int32_t g = lv::cdc::nearestGoodColumn(pbyPOI, W, x, md, 0, W - skipR - 1);
        if (g >= 0)
            pnPOIPos[x] = int16_t(g);
        else if (x > 0)
            pnPOIPos[x] = pnPOIPos[x - 1];
    }

    if (pnBadPixelsCount != nullptr) {
        int32_t stretches = 0;
        if (c.S02 < W - c.S02)
            for (int32_t x = c.S02; x <= W - c.S02 - 1; ++x)
                if (runRow[size_t(x)] == 0 && (x == c.S02 || runRow[size_t(x - 1)] != 0))
                    ++stretches;
        *pnBadPixelsCount = stretches;
        LVLOG(kLogDetail, "pnBadPixelsCount[0]=%d\n", stretches);
    }
    if (nDoDetectSideDiff == 0 && nSidePad > 0) {
        const auto pad = [&](int32_t from, int32_t to) {
            for (int32_t x = std::max(from, 0); x < std::min(to, W); ++x) {
                pbyPOI[x] = 255;
                pnPOIPos[x] = int16_t(x);
            }
        };
        pad(skipL, skipL + nSidePad);
        pad(W - nSidePad - skipR, W - skipR);
    }
    LVLOG(kLogDetail, "Out\n");
}
