// Edge codes of sample images: three-row gradient operators, backing and
// dark marks, chrominance clusters, and the two editors that decide which
// gradients stay.
#include "cropdeskew/detection/edge_detectors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cropdeskew/detection/arg_checks.h"
#include "cropdeskew/detection/edge_rows.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

using lv::cdc::kCdcLowMemory;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;
// The codes are bit flags, so detectors can OR theirs into one map. kInfrared is kWeak and kStrong
// together (0x80 | 0x40 = 0xC0), which makes a test against it true for any gradient. kRegion and
// kChroma together give the 0x30 tested in cdcGetDocBGRegionEdgesOnly, and a code of 63 or less
// carries no gradient.
constexpr uint8_t kWeak = 0x80, kStrong = 0x40, kInfrared = 0xC0, kRegion = 0x20, kChroma = 0x10;

using lv::cdc::rnd;
using lv::cdc::validImage;
using lv::cdc::wrongParameters;

// The byte count is narrowed to unsigned to match the %u in the format, so the logged size wraps
// above 32 bits; the returned code does not depend on it.
int outOfMemory(size_t bytes)
{
    LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(bytes));
    return kCdcLowMemory;
}

// The source, and a map at least as large, both well formed.
bool validPair(const uint8_t *src, int32_t w, int32_t h, int32_t stride, const uint8_t *map, int32_t mw, int32_t mh,
               int32_t mstride)
{
    return validImage(src, w, h, stride) && validImage(map, mw, mh, mstride) && mw >= w && mh >= h;
}

// The three rows around y: P above, R itself, M below.
struct Rows {
    const uint8_t *P, *R, *M;
    // Rows are clamped at the image's top and bottom: at y = 0 P is the row itself, at y = h - 1 M
    // is. Columns are not clamped, so the caller must keep x within 1 to w - 2 for V and Hs, and
    // within 2 to w - 3 for V2 and H2.
    Rows(const uint8_t *img, int32_t stride, int32_t y, int32_t h)
        : P(img + int64_t(y > 0 ? y - 1 : 0) * stride), R(img + int64_t(y) * stride),
          M(img + int64_t(y + 1 < h ? y + 1 : y) * stride)
    {}
    // Sums the above-minus-below differences of three adjacent columns, so a clean step of 10
    // levels between the rows gives 30. Thresholds compared with it are on this threefold scale,
    // and the sign is lost only where callers take the absolute value.
    int V(int32_t x) const { return (P[x - 1] - M[x - 1]) + (P[x] - M[x]) + (P[x + 1] - M[x + 1]); }
    // The same sum with the columns spread two apart; it serves as a second opinion where the
    // compact operator gives only a middling response.
    int V2(int32_t x) const { return (P[x - 2] - M[x - 2]) + (P[x] - M[x]) + (P[x + 2] - M[x + 2]); }
    int Hs(int32_t x) const { return (P[x + 1] - P[x - 1]) + (R[x + 1] - R[x - 1]) + (M[x + 1] - M[x - 1]); }
    // Compares columns four apart instead of two, so a soft ramp that Hs sees only partly gives a
    // larger response here.
    int H2(int32_t x) const { return (P[x + 2] - P[x - 2]) + (R[x + 2] - R[x - 2]) + (M[x + 2] - M[x - 2]); }
};

// Sum of the six pixels of a border row and its inner neighbour row in
// columns x - 1 to x + 1.
int borderSix(const uint8_t *row, const uint8_t *inner, int32_t x)
{
    // The result is a sum, not a mean: callers compare it with six times a level, which avoids a
    // division and its rounding.
    return row[x - 1] + row[x] + row[x + 1] + inner[x - 1] + inner[x] + inner[x + 1];
}

// How many of the eight neighbours of (x, y) pass `test` (inner pixels).
template <typename Test>
int neighbours(const Rows &r, int32_t x, Test test)
{
    // The results of the test are added up, so it must yield 0 or 1 (or a bool). The centre pixel
    // is left out; callers test it themselves.
    return test(r.P[x - 1]) + test(r.P[x]) + test(r.P[x + 1]) + test(r.R[x - 1]) + test(r.R[x + 1]) + test(r.M[x - 1]) +
           test(r.M[x]) + test(r.M[x + 1]);
}

} // namespace

// Works in two passes over the same map: gradients first, then, if asked for, kRegion marks where
// pixels differ from the backing. Both passes only OR bits in, so whatever the map held before the
// call stays, and a caller wanting a fresh result must clear it first.
int cdcGetDocEdges(const lv::ImageView &src, const lv::MutableImageView &edge, const DocEdgeSettings &settings)
{
    const uint8_t *pSrc = src.pixels;
    const int32_t nWidth = int32_t(src.width), nHeight = int32_t(src.height), nSrcStride = int32_t(src.stride);
    uint8_t *pEdge = edge.pixels;
    const int32_t nEdgeStride = int32_t(edge.stride);
    const int32_t nEdgeWidth = int32_t(edge.width), nEdgeHeight = int32_t(edge.height);
    const int nIsLinePair = settings.nIsLinePair, nDoDetectHorizontal = settings.nDoDetectHorizontal;
    const int32_t *pnSmpLineBg = settings.pnSmpLineBg, *pnSmpLineComBg = settings.pnSmpLineComBg;
    if (!validPair(pSrc, nWidth, nHeight, nSrcStride, pEdge, nEdgeWidth, nEdgeHeight, nEdgeStride))
        return wrongParameters();
    // Both switches are needed for backing marks. The two line arrays are required only for a
    // line-pair backing with marks on, and must then hold at least one entry per image column.
    const bool marks = settings.nDoGetBackground != 0 && settings.nDoUseBackgroundLum != 0;
    if (marks && nIsLinePair != 0 && (pnSmpLineBg == nullptr || pnSmpLineComBg == nullptr))
        return wrongParameters();
    const int L = settings.backgroundLumDiff, Lv = settings.backgroundLumVDiff;
    // The three limits are the floor, normal and strong levels for sums over three pixels. With L
    // = 9 they are 5 * 1.8 = 9, 10 * 1.8 = 18 and 15 * 1.8 = 27. For L of 4 or less the floor is
    // held at 0 instead of going negative.
    const int Dv = L > 4 ? rnd((L - 4) * 1.8) : 0, Nv = rnd((L + 1) * 1.8), Kv = rnd((L + 6) * 1.8);
    // The limits across the columns use their own difference and a larger factor: Lv = 9 gives 13,
    // 26 and 39.
    const int Dh = Lv > 4 ? rnd((Lv - 4) * 2.6) : 0, Nh = rnd((Lv + 1) * 2.6), Kh = rnd((Lv + 6) * 2.6);
    const int32_t w = nWidth, h = nHeight;
    // The band is at least 2 wide, which also keeps the x - 1 and x + 1 reads of the backing tests
    // inside the row.
    const int32_t b = settings.nDoDetectSideDiff != 0 || settings.nSideBand < 2 ? 2 : settings.nSideBand;
    // Main zone [b, w - b); the bands [2, b) and [w - b, w - 2) are tested
    // across rows only.
    const int32_t mainEnd = w - b;
    const lv::cdc::EdgeRowKernels &rows = lv::cdc::edgeRows();
    // The first and last rows get no gradient, since they lack a row on one side; images under
    // three rows or columns skip this pass entirely.
    for (int32_t y = 1; y + 1 < h && w >= 3; ++y) {
        const Rows r(pSrc, nSrcStride, y, h);
        uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
        auto d = [&](int32_t x) { return r.P[x] - r.M[x]; };
        // Column 0 has no left neighbour, so its own difference is weighted twice. The weights
        // again add up to three and the limit Kv fits unchanged; column w - 1 is treated the same
        // way. These outer columns are tested against the strong limit only.
        if (std::abs(d(1) + 2 * d(0)) > Kv)
            e[0] |= kStrong;
        if (std::abs(r.V(1)) > Kv)
            e[1] |= kStrong;
        if (std::abs(r.V(w - 2)) > Kv)
            e[w - 2] |= kStrong;
        if (std::abs(d(w - 2) + 2 * d(w - 1)) > Kv)
            e[w - 1] |= kStrong;
        // Columns 2 to w - 3, the horizontal rule only in the main zone.
        const int32_t lo = 2, hi = std::max(w - 2, lo);
        // The clamps keep the three ranges ordered and free of overlap on narrow images. With w =
        // 20 and b = 5 they are [2, 5), [5, 15) and [15, 18). With w = 8 and b = 5, mainEnd is 3,
        // below zoneFrom = 5, so zoneTo becomes 5, the main zone is empty and the last range is
        // [5, 6).
        const int32_t zoneFrom = std::clamp(b, lo, hi), zoneTo = std::clamp(mainEnd, zoneFrom, hi);
        const lv::cdc::GradeLimits vertical{Dv, Nv, Kv}, across{Dh, Nh, Kh};
        rows.gradedRow(r.P, r.R, r.M, e, lo, zoneFrom, vertical, across, false);
        rows.gradedRow(r.P, r.R, r.M, e, zoneFrom, zoneTo, vertical, across, nDoDetectHorizontal != 0);
        rows.gradedRow(r.P, r.R, r.M, e, zoneTo, hi, vertical, across, false);
    }
    if (!marks)
        return 1;
    if (nIsLinePair != 0) {
        // A line-pair backing alternates by row: compare pair sums with
        // both of the backing's lines.
        const int J = 2 * std::min(L + 4, 56);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *row = pSrc + int64_t(y) * nSrcStride;
            // Row 0 has no row above and pairs with row 1 instead; a one-row image pairs the row
            // with itself.
            const uint8_t *other = pSrc + int64_t(y > 0 ? y - 1 : std::min(1, h - 1)) * nSrcStride;
            uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
            for (int32_t x = 0; x < w; ++x) {
                const int s = row[x] + other[x];
                // A pixel is marked only if it is far from both lines. With L = 10, J is 28; for
                // backing values 20 and 40 the sums are compared with 40 and 80. A pair sum of 100
                // is within 28 of 80 and stays unmarked, while 130 is 90 and 50 away and is
                // marked.
                if (std::abs(s - 2 * pnSmpLineBg[x]) > J && std::abs(s - 2 * pnSmpLineComBg[x]) > J)
                    e[x] |= kRegion;
            }
        }
        return 1;
    }
    const int B = settings.backgroundVal;
    // The limit is on the scale of a six-pixel sum. With L = 10 and B = 50 it is 6 * min(40, 48) =
    // 240, meaning the mean must be more than 40 levels off the backing. The cap of 48 stops a
    // large L from switching the test off.
    const int edgeLimit = 6 * std::min(L + (B <= 91 ? 30 : 26), 48);
    const int T = std::min(L + 24, 56);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
        const uint8_t *row = pSrc + int64_t(y) * nSrcStride;
        // The outer rows lack a neighbour row on one side, so they are judged by the sum of six
        // pixels instead of by the interior rule. In a one-row image the inner row is the row
        // itself.
        if (y == 0 || y == h - 1) {
            const uint8_t *inner = pSrc + int64_t(y == 0 ? std::min(1, h - 1) : std::max(0, h - 2)) * nSrcStride;
            for (int32_t x = b; x < mainEnd; ++x)
                if (std::abs(6 * B - borderSix(row, inner, x)) > edgeLimit)
                    e[x] |= kRegion;
            continue;
        }
        const Rows r(pSrc, nSrcStride, y, h);
        rows.backingRow(r.P, r.R, r.M, e, b, mainEnd, B, T);
    }
    return 1;
}

// A lighter variant of cdcGetDocEdges: the gradient is the plain difference between the pixels
// above and below, with no summing over columns and no test along the row. It too only adds bits
// to the map.
int cdcGetDocEdgesV(const lv::ImageView &src, const lv::MutableImageView &edge, const DocEdgeSettings &settings)
{
    const uint8_t *pSrc = src.pixels;
    const int32_t nWidth = int32_t(src.width), nHeight = int32_t(src.height), nSrcStride = int32_t(src.stride);
    uint8_t *pEdge = edge.pixels;
    const int32_t nEdgeStride = int32_t(edge.stride);
    const int32_t nEdgeWidth = int32_t(edge.width), nEdgeHeight = int32_t(edge.height);
    const int nDoGetBackground = settings.nDoGetBackground, backgroundVal = settings.backgroundVal;
    const int backgroundLumDiff = settings.backgroundLumDiff, nIsLinePair = settings.nIsLinePair;
    if (!validPair(pSrc, nWidth, nHeight, nSrcStride, pEdge, nEdgeWidth, nEdgeHeight, nEdgeStride))
        return wrongParameters();
    LVLOG(kLogDetail, "Get the edge points of the image.\n");
    LVLOG(kLogDetail, "Edge detection on V direction.\n");
    const int L = backgroundLumDiff;
    // The floor lies below the weak threshold, so the weak one decides.
    const int weak = rnd((L + 1) * 0.9), strong = rnd((L + 6) * 0.9);
    // Unlike cdcGetDocEdges, this does not look at nDoUseBackgroundLum, and a line-pair backing
    // gets no marks at all.
    const bool marks = nIsLinePair == 0 && nDoGetBackground != 0;
    // Equivalent to max(backgroundVal + L, 40) + 38, so the two cases meet without a jump: a sum
    // of 35 gives 78, and a sum of 70 gives 108. From a sum of 217 upwards no 8-bit pixel can
    // exceed the limit, so nothing is marked.
    const int bright = backgroundVal + L <= 40 ? 78 : backgroundVal + L + 38;
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *row = pSrc + int64_t(y) * nSrcStride;
        uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
        // Only the gradient needs both neighbour rows; the brightness marks below cover the first
        // and last rows as well.
        if (y >= 1 && y + 1 < nHeight) {
            const uint8_t *P = row - nSrcStride, *M = row + nSrcStride;
            for (int32_t x = 0; x < nWidth; ++x) {
                const int d = std::abs(P[x] - M[x]);
                e[x] |= d > strong ? kStrong : d > weak ? kWeak : 0;
            }
        }
        if (marks)
            for (int32_t x = 0; x < nWidth; ++x)
                if (row[x] > bright)
                    e[x] |= kRegion;
    }
    return 1;
}

namespace {

// Chrominance clusters: a pixel over c counts its over neighbours, with
// the pixels straight above and below together worth one.
// The rows and columns looked at, the level c, and whether pixels already
// marked are passed over.
struct ClusterPass {
    int c;
    int32_t from, to, colFrom, colTo;
    // Skipping saves work but does not change the result, because marking only sets a bit that is
    // already there and the neighbour count reads the chroma plane, not the map.
    bool skipMarked;
};

void chromaClusters(const lv::ImageView &chroma, uint8_t *edge, int32_t estride, const ClusterPass &pass)
{
    const uint8_t *chr = chroma.pixels;
    const int32_t w = int32_t(chroma.width), h = int32_t(chroma.height), stride = int32_t(chroma.stride);
    const int c = pass.c;
    const int32_t from = pass.from, to = pass.to, colFrom = pass.colFrom, colTo = pass.colTo;
    const bool skipMarked = pass.skipMarked;
    auto over = [c](uint8_t v) { return v > c ? 1 : 0; };
    for (int32_t y = from; y < to; ++y) {
        const Rows r(chr, stride, y, h);
        uint8_t *e = edge + int64_t(y) * estride;
        for (int32_t x = colFrom; x < colTo; ++x) {
            if (!over(r.R[x]) || (skipMarked && (e[x] & kChroma) != 0))
                continue;
            // Above and below share a single vote, so an isolated vertical line one pixel wide
            // scores 1, and a horizontal one scores 2; neither reaches 3. In row 0 the clamped P
            // is the row itself: the vote is already won and each side neighbour there counts
            // twice, so two adjacent pixels over the level are enough (1 + 2 = 3).
            int v = over(r.P[x]) | over(r.M[x]);
            int need = 3;
            if (x > 0)
                v += over(r.P[x - 1]) + over(r.R[x - 1]) + over(r.M[x - 1]);
            if (x + 1 < w)
                v += over(r.P[x + 1]) + over(r.R[x + 1]) + over(r.M[x + 1]);
            if (x == 0 || x + 1 == w)
                need = 2; // only one side's three neighbours exist
            // In a one-column image the count cannot pass 1 while 2 are needed, so nothing is
            // marked.
            if (v >= need)
                e[x] |= kChroma;
        }
    }
}

} // namespace

int cdcGetDocEdgesChrominance(const uint8_t *pChr, int32_t nWidth, int32_t nHeight, int32_t nSrcStride, uint8_t *pEdge,
                              int32_t nEdgeWidth, int32_t nEdgeHeight, int32_t nEdgeStride, int nChrDiff)
{
    if (!validPair(pChr, nWidth, nHeight, nSrcStride, pEdge, nEdgeWidth, nEdgeHeight, nEdgeStride))
        return wrongParameters();
    // Covers the whole image, borders included, relying on the row clamping and the column checks
    // in chromaClusters.
    chromaClusters({pChr, nWidth, nHeight, nSrcStride}, pEdge, nEdgeStride, {nChrDiff, 0, nHeight, 0, nWidth, true});
    return 1;
}

int cdcGetEdgesChrominance(const uint8_t *pChr, uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nSrcStride,
                           int32_t nEdgeStride, int nChrDiff)
{
    if (!validImage(pChr, nWidth, nHeight, nSrcStride) || !validImage(pEdge, nWidth, nHeight, nEdgeStride))
        return wrongParameters();
    // Leaves a one-pixel frame untouched, so each visited pixel has its eight neighbours. For
    // images under three rows or columns the ranges are empty and the call still returns 1.
    chromaClusters({pChr, nWidth, nHeight, nSrcStride}, pEdge, nEdgeStride,
                   {nChrDiff, 1, nHeight - 1, 1, nWidth - 1, false});
    return 1;
}

// Marks gradients as kWeak in rows 1 to nHeight - 2 and, on request, compares the two outermost
// columns of each side with that side's own backing level. Bits are added to the map, never
// cleared.
int cdcGetEdges(int nDoSideBackground, int nDoHorizontal, const uint8_t *pSrc, uint8_t *pEdge, int32_t nWidth,
                int32_t nHeight, int32_t nSrcStride, int32_t nEdgeStride, int nLumDiff, int nBgValL, int nBgValR)
{
    if (!validImage(pSrc, nWidth, nHeight, nSrcStride) || !validImage(pEdge, nWidth, nHeight, nEdgeStride))
        return wrongParameters();
    const int L = nLumDiff;
    // With L = 10 the floor g is 12, the deciding limit f is 22 and the side tolerance S is 22.
    // For L below 4 the floor is negative, so it rejects nothing.
    const int g = rnd(2.0 * (L - 4)), f = rnd(2.0 * (L + 1)), S = std::min(L + 12, 84);
    const int32_t w = nWidth;
    for (int32_t y = 1; y + 1 < nHeight && w >= 3; ++y) {
        const Rows r(pSrc, nSrcStride, y, nHeight);
        uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
        auto G = [&](int32_t x) {
            return nDoHorizontal != 0 ? std::max(std::abs(r.V(x)), std::abs(r.Hs(x))) : std::abs(r.V(x));
        };
        if (G(1) > f)
            e[1] |= kWeak;
        if (G(w - 2) > f)
            e[w - 2] |= kWeak;
        for (int32_t x = 2; x < w - 2; ++x) {
            const int gx = G(x);
            // The compact operator must first exceed the floor; a response between g and f then
            // needs support from a spread operator. With L = 10, G = 16 and V2 = 25 is marked, G =
            // 16 with both spread operators at 22 or less is not, and G = 12 is dropped whatever
            // V2 says.
            if (gx <= g)
                continue;
            if (gx > f || std::abs(r.V2(x)) > f || (nDoHorizontal != 0 && std::abs(r.H2(x)) > f))
                e[x] |= kWeak;
        }
        // The six pixels are the two outer columns over three rows, again compared on a sixfold
        // scale. Columns 0 and w - 1 receive only this mark here, as the gradient tests begin at
        // column 1.
        if (nDoSideBackground != 0) {
            const int left = r.P[0] + r.P[1] + r.R[0] + r.R[1] + r.M[0] + r.M[1];
            const int right = r.P[w - 2] + r.P[w - 1] + r.R[w - 2] + r.R[w - 1] + r.M[w - 2] + r.M[w - 1];
            if (std::abs(6 * nBgValL - left) > 6 * S)
                e[0] |= kRegion;
            if (std::abs(6 * nBgValR - right) > 6 * S)
                e[w - 1] |= kRegion;
        }
    }
    return 1;
}

// Three steps depend on their order: gradients are written as kInfrared, dark backing as kRegion,
// and then the clean-up uses the dark marks to decide which gradients survive. Running the
// clean-up before the marks exist would erase the gradients.
int cdcGetDocIREdges(const lv::ImageView &src, const lv::MutableImageView &edge, const IREdgeRule &rule)
{
    const uint8_t *pSrc = src.pixels;
    const int32_t nWidth = int32_t(src.width), nHeight = int32_t(src.height), nSrcStride = int32_t(src.stride);
    uint8_t *pEdge = edge.pixels;
    const int32_t nEdgeStride = int32_t(edge.stride);
    const int32_t nEdgeWidth = int32_t(edge.width), nEdgeHeight = int32_t(edge.height);
    const int nDefaultBorder = rule.nDefaultBorder, nBorder = rule.nBorder, nClearDistance = rule.nClearDistance;
    const uint8_t nIRThreshold = rule.nIRThreshold;
    if (!validPair(pSrc, nWidth, nHeight, nSrcStride, pEdge, nEdgeWidth, nEdgeHeight, nEdgeStride))
        return wrongParameters();
    LVLOG(kLogDetail, "Get the edge points of the image besides of the border parts.\n");
    const int T = nIRThreshold;
    const int32_t w = nWidth, h = nHeight;
    const int32_t b = nDefaultBorder != 0 || nBorder < 2 ? 2 : nBorder;
    const int32_t mainEnd = w - b;
    // Only differences that involve a pixel darker than the threshold count.
    auto gd = [T](int u, int v) { return u < T || v < T ? u - v : 0; };
    LVLOG(kLogDetail, "Edge detection.\n");
    for (int32_t y = 1; y + 1 < h && w >= 3; ++y) {
        const Rows r(pSrc, nSrcStride, y, h);
        uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
        // Each column passes the darkness gate on its own. With T = 60, a pair of 50 and 80
        // contributes -30, while 70 and 100 contribute 0, so steps between two bright areas do not
        // form an edge.
        auto Gv = [&](int32_t x) {
            return gd(r.P[x - 1], r.M[x - 1]) + gd(r.P[x], r.M[x]) + gd(r.P[x + 1], r.M[x + 1]);
        };
        auto Gh = [&](int32_t x) {
            return gd(r.P[x + 1], r.P[x - 1]) + gd(r.R[x + 1], r.R[x - 1]) + gd(r.M[x + 1], r.M[x - 1]);
        };
        if (std::abs(2 * (r.P[0] - r.M[0]) + gd(r.P[1], r.M[1])) > 77)
            e[0] |= kInfrared;
        if (std::abs((r.P[0] - r.M[0]) + gd(r.P[1], r.M[1]) + gd(r.P[2], r.M[2])) > 77)
            e[1] |= kInfrared;
        if (std::abs(Gv(w - 2)) > 77)
            e[w - 2] |= kInfrared;
        if (std::abs(gd(r.P[w - 2], r.M[w - 2]) + 2 * gd(r.P[w - 1], r.M[w - 1])) > 77)
            e[w - 1] |= kInfrared;
        for (int32_t x = 2; x < w - 2; ++x) {
            const bool inMain = x >= b && x < mainEnd;
            // Three gated differences of 26 sum to 78 and pass; three of 25 give 75 and do not.
            // Outside the main zone only the difference across rows counts.
            if (std::abs(Gv(x)) > 77 || (inMain && std::abs(Gh(x)) > 77))
                e[x] |= kInfrared;
        }
    }
    LVLOG(kLogDetail, "Find the edge points of the borders of the image.\n");
    auto dark = [T](int v) { return v < T; };
    for (int32_t y = 0; y < h && w >= 3; ++y) {
        uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
        const uint8_t *row = pSrc + int64_t(y) * nSrcStride;
        if (y == 0 || y == h - 1) {
            const uint8_t *inner = pSrc + int64_t(y == 0 ? std::min(1, h - 1) : std::max(0, h - 2)) * nSrcStride;
            for (int32_t x = b; x < mainEnd; ++x)
                if (borderSix(row, inner, x) < 6 * T)
                    e[x] |= kRegion;
            continue;
        }
        const Rows r(pSrc, nSrcStride, y, h);
        for (int32_t x = b; x < mainEnd; ++x)
            if (dark(row[x]) && neighbours(r, x, dark) > 3)
                e[x] |= kRegion;
    }
    // Clean-up: an infrared gradient stays only where dark backing lies
    // next to it both across and along the rows, k pixels away.
    const int32_t k = std::max(0, nClearDistance);
    // The copy has a zero margin of k on each side, so looking k pixels past the image reads
    // "unmarked" instead of leaving the buffer. The sizes are 64-bit to keep the product from
    // overflowing 32 bits.
    const int64_t tw = int64_t(w) + 2 * k, th = int64_t(h) + 2 * k;
    std::vector<uint8_t> copy;
    try {
        copy.assign(size_t(tw * th), 0);
    } catch (const std::bad_alloc &) {
        // The gradients and dark marks are already in the map at this point; only the clean-up has
        // not been done.
        return outOfMemory(size_t(tw * th));
    }
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&copy[size_t((y + k) * tw + k)], pEdge + int64_t(y) * nEdgeStride, size_t(w));
    // Reads the copy rather than the map, because the loop below clears codes as it goes and later
    // pixels must still see the marks as they were.
    auto marked = [&](int64_t x, int64_t y) { return (copy[size_t((y + k) * tw + x + k)] & kRegion) != 0; };
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *e = pEdge + int64_t(y) * nEdgeStride;
        for (int32_t x = 0; x < w; ++x)
            if ((e[x] & kInfrared) != 0 &&
                ((!marked(x, y - k) && !marked(x, y + k)) || (!marked(x - k, y) && !marked(x + k, y))))
                e[x] = 0;
    }
    return 1;
}

// The infrared map acts as a mask as well as a source: where its code is 0 the visible code is
// erased. Where it holds only a dark mark, the visible code is kept unchanged. Both maps share one
// size and stride.
int cdcMergeIREdges(const uint8_t *pIREdge, uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride)
{
    if (!validImage(pIREdge, nWidth, nHeight, nStride) || !validImage(pEdge, nWidth, nHeight, nStride))
        return wrongParameters();
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *ir = pIREdge + int64_t(y) * nStride;
        uint8_t *e = pEdge + int64_t(y) * nStride;
        // Only the infrared gradients join the visible codes: an infrared
        // dark mark (backing) would read as "differs from the background"
        // there and make the whole backing a document.
        for (int32_t x = 0; x < nWidth; ++x)
            e[x] = ir[x] != 0 ? uint8_t(e[x] | (ir[x] & kInfrared)) : 0;
    }
    return 1;
}

// Drops gradients that have too few region or chroma marks in a straight run beside them, leaving
// the marks themselves alone. Source and destination may be the same map; the destination must
// hold the source's width and height, as its own size is not consulted.
int cdcGetDocBGRegionEdgesOnly(const lv::ImageView &src, const lv::MutableImageView &dst, const RegionReach &reach)
{
    const uint8_t *pSrc = src.pixels;
    const int32_t nWidth = int32_t(src.width), nHeight = int32_t(src.height), nSrcStride = int32_t(src.stride);
    uint8_t *pDst = dst.pixels;
    const int32_t nDstStride = int32_t(dst.stride);
    const int nRangeX = reach.nRangeX, nInnerX = reach.nInnerX, nRangeY = reach.nRangeY, nInnerY = reach.nInnerY;
    const double dRatioX = reach.dRatioX, dRatioY = reach.dRatioY;
    if (!validImage(pSrc, nWidth, nHeight, nSrcStride) || !validImage(pDst, nWidth, nHeight, nDstStride) ||
        nRangeX < 0 || nRangeY < 0)
        return wrongParameters();
    // These are the numbers of marked pixels a run must contain: a range of 10 with ratio 0.5 asks
    // for 5 among the 11 pixels looked at. If both are below 1 the filter is off and the map is
    // only copied; if just one is, its runs always satisfy the test and all gradients stay.
    const int nX = rnd(nRangeX * dRatioX), nY = rnd(nRangeY * dRatioY);
    if (nX < 1 && nY < 1) {
        if (pDst != pSrc)
            for (int32_t y = 0; y < nHeight; ++y)
                std::memmove(pDst + int64_t(y) * nDstStride, pSrc + int64_t(y) * nSrcStride, size_t(nWidth));
        return 1;
    }
    // A zero-bordered copy, so that runs past the map read "unmarked" and
    // the result may be written over the source.
    const int64_t mx = int64_t(nRangeX) + 1, my = int64_t(nRangeY) + 1;
    // The margin is one wider than the longest run, which reaches nRangeX or nRangeY pixels from
    // its start.
    const int64_t tw = nWidth + 2 * mx, th = nHeight + 2 * my;
    std::vector<uint8_t> copy;
    try {
        copy.assign(size_t(tw * th), 0);
    } catch (const std::bad_alloc &) {
        return outOfMemory(size_t(tw * th));
    }
    for (int32_t y = 0; y < nHeight; ++y)
        std::memcpy(&copy[size_t((y + my) * tw + mx)], pSrc + int64_t(y) * nSrcStride, size_t(nWidth));
    // Marked pixels along a run of range + 1 pixels from p in steps of
    // `step`; 0 unless one of the first `inner` pixels is marked.
    auto run = [&](const uint8_t *p, int64_t step, int range, int inner) {
        int count = 0;
        // An inner length below 1 waives the nearness condition. Otherwise, with range 5 and inner
        // 2, the run 0 1 1 1 0 0 counts 3, but 0 0 1 1 1 1 returns 0 because its marks begin too
        // far away.
        bool near = inner < 1;
        for (int i = 0; i <= range; ++i) {
            const bool m = (p[i * step] & 0x30) != 0;
            count += m;
            if (m && i < inner)
                near = true;
        }
        return near ? count : 0;
    };
    for (int32_t y = 0; y < nHeight; ++y) {
        uint8_t *d = pDst + int64_t(y) * nDstStride;
        const uint8_t *c = &copy[size_t((y + my) * tw + mx)];
        for (int32_t x = 0; x < nWidth; ++x) {
            d[x] = c[x];
            if (c[x] <= 63)
                continue;
            // One sufficient run in any of the four directions keeps the gradient. Each run
            // includes the pixel itself, so its own mark counts too.
            const bool keep = run(c + x, -1, nRangeX, nInnerX) >= nX || run(c + x, 1, nRangeX, nInnerX) >= nX ||
                              run(c + x, -tw, nRangeY, nInnerY) >= nY || run(c + x, tw, nRangeY, nInnerY) >= nY;
            if (!keep)
                d[x] = uint8_t(c[x] & 0x3F);
        }
    }
    return 1;
}

int cdcGetBlackBackgroundEdge(const lv::ImageView &image, const uint8_t *pROI, int32_t nROIStride, uint8_t *pEdge,
                              int32_t nEdgeStride, const BlackEdgeRule &rule)
{
    const uint8_t byROIIn = rule.byROIIn, byROIOut = rule.byROIOut;
    const int nDefaultBorder = rule.nDefaultBorder, nBorder = rule.nBorder;
    const int backgroundVal = rule.backgroundVal, nLumDiff = rule.nLumDiff;
    const uint8_t byBit = rule.byBit;
    const uint8_t *pLumImage = image.pixels;
    const int32_t nWidth = int32_t(image.width), nHeight = int32_t(image.height), nLumStride = int32_t(image.stride);
    const int B = backgroundVal;
    // A backing brighter than 69 is not treated as black: the call succeeds before the other
    // arguments are checked and leaves the map as it was.
    if (B > 69)
        return 1;
    const int b = nDefaultBorder != 0 || nBorder < 2 ? 2 : nBorder;
    // Two rows are needed for the inner neighbour of the top and bottom rows, and a width of 2 * b
    // keeps the left and right bands from overlapping.
    if (!validImage(pLumImage, nWidth, nHeight, nLumStride) || !validImage(pEdge, nWidth, nHeight, nEdgeStride) ||
        nHeight < 2 || nWidth < 2 * b)
        return wrongParameters();
    const int n = B <= 23 ? 24 : 16;
    // A region map whose stride is narrower than the image is treated as absent, and the whole
    // image then counts as inside.
    const bool haveROI = pROI != nullptr && nROIStride >= nWidth;
    // Without a region map every row reads one row that is inside the
    // image and outside it in the margins.
    std::vector<uint8_t> maskRow;
    if (!haveROI) {
        try {
            maskRow.assign(size_t(nWidth) + 2 * size_t(n), byROIOut);
        } catch (const std::bad_alloc &) {
            return outOfMemory(size_t(nWidth) + 2 * size_t(n));
        }
        std::fill(maskRow.begin() + n, maskRow.begin() + n + nWidth, byROIIn);
    }
    auto region = [&](int32_t x, int32_t y) {
        return haveROI ? pROI[ptrdiff_t(y) * nROIStride + x] : maskRow[size_t(x + n)];
    };
    auto lum = [&](int32_t x, int32_t y) { return int(pLumImage[ptrdiff_t(y) * nLumStride + x]); };
    // With nLumDiff = 10 and B = 20, n is 24, so U is 6 * 34 = 204 and T is 30. With B = 40, n is
    // 16, giving U = 156 and T = 22, so the darker backing gets the wider tolerance.
    const int U = 6 * std::min(nLumDiff + n, 48);
    const int T = std::min(nLumDiff + n - 4, 56);
    auto far = [&](int v) { return std::abs(B - v) > T; };
    LVLOG(kLogDetail, "Find the edge points of the borders of the image.\n");

    // Top and bottom rows: the row and its inner neighbour, three columns.
    LVLOG(kLogDetail, "Top side\n");
    for (int32_t edgeRow : {int32_t(0), nHeight - 1}) {
        const int32_t inner = edgeRow == 0 ? 1 : nHeight - 2;
        if (edgeRow == nHeight - 1)
            LVLOG(kLogDetail, "Bottom side\n");
        // The first and last b columns of these two rows are not tested here, nor by the main
        // loop, which covers only the rows between.
        for (int32_t x = b; x < nWidth - b; ++x) {
            // Only byROIOut excludes a pixel; any other value in a supplied region map counts as
            // inside.
            if (region(x, edgeRow) == byROIOut)
                continue;
            int sum = 0;
            for (int32_t k = x - 1; k <= x + 1; ++k)
                sum += lum(k, edgeRow) + lum(k, inner);
            if (std::abs(6 * B - sum) > U)
                pEdge[ptrdiff_t(edgeRow) * nEdgeStride + x] |= byBit;
        }
    }
    LVLOG(kLogDetail, "Main side\n");
    for (int32_t y = 1; y < nHeight - 1; ++y) {
        uint8_t *e = pEdge + ptrdiff_t(y) * nEdgeStride;
        for (int32_t x = 0; x < nWidth; ++x) {
            if (region(x, y) == byROIOut)
                continue;
            if (x < b || x >= nWidth - b) {
                // The outer bands: three rows, the column and its inner neighbour.
                const int32_t x2 = x < b ? x + 1 : x - 1;
                int sum = 0;
                for (int32_t r = y - 1; r <= y + 1; ++r)
                    sum += lum(x, r) + lum(x2, r);
                if (std::abs(6 * B - sum) > U)
                    e[x] |= byBit;
            } else if ((e[x] & byBit) == 0 && far(lum(x, y))) {
                int neighbours = 0;
                // Neighbours are judged by luma alone, even when they lie outside the region.
                // Since b is at least 2, the three-by-three window stays within the image.
                for (int32_t r = y - 1; r <= y + 1; ++r)
                    for (int32_t c = x - 1; c <= x + 1; ++c)
                        neighbours += (r != y || c != x) && far(lum(c, r)) ? 1 : 0;
                if (neighbours >= 4)
                    e[x] |= byBit;
            }
        }
    }
    return 1;
}
