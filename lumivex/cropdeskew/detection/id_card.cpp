#include "cropdeskew/detection/id_card.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "cropdeskew/detection/border_cut.h"
#include "cropdeskew/detection/rounding.h"
#include "frame/logger.h"

namespace {
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;
} // namespace

namespace lv::cdc::idcard {

namespace {

struct Run {
    double from, to; // inches along the card's long side
    int32_t weight;
};

struct TemplateRule {
    Run runs[5];
    int nRuns;
    double thresholdFactor; // of band x sum of the absolute weights
};

// The red print of the front (P1-P3) and the dark print of the rear (A, B).
constexpr TemplateRule kTemplates[] = {
    {{{0.1, 0.34, -1}, {0.34, 0.58, 4}, {0.58, 1.06, -1}, {1.06, 1.4, 1}, {1.4, 2.02, -1}}, 5, 0.75},
    {{{0.1, 0.58, 4}, {0.58, 1.06, -1}, {1.4, 2.02, -1}}, 3, 0.55},
    {{{0.2, 2.2, -1}, {2.2, 2.9, 2}}, 2, 0.55},
    {{{0.1, 0.26, -1}, {0.26, 1.87, 2}, {1.87, 2.06, -4}, {2.06, 2.8, 2}}, 4, 0.7},
    {{{0.1, 0.26, -1}, {0.26, 1.87, 2}, {1.87, 2.8, -4}}, 3, 0.7},
};

const TemplateRule &rule(Template t) { return kTemplates[static_cast<int>(t)]; }

} // namespace

CardGeometry cardGeometry(bool landscape, bool expand)
{
    CardGeometry g{};
    g.xSize = landscape ? kCardLong : kCardShort;
    g.ySize = landscape ? kCardShort : kCardLong;
    g.xBorder = g.yBorder = kCardBorder;
    const int32_t d = kPlaneResolution;
    const int32_t extra = expand ? 10 : 4;
    g.cardX = rnd(d * g.xSize);
    g.cardY = rnd(d * g.ySize);
    g.allowX = rnd(d * g.xBorder) + extra;
    g.allowY = rnd(d * g.yBorder) + extra;
    g.planeMargin = ((rnd(d * (g.xBorder + g.yBorder)) + 15) & ~7) + 4;
    return g;
}

bool scanFitsCard(const CardGeometry &g, int32_t w100, int32_t h100)
{
    if (w100 < g.cardX - 4 || h100 < g.cardY - 4)
        return false;
    if (g.allowX > 0 && w100 >= g.cardX + 20 + 2 * g.allowX)
        return false;
    if (g.allowY > 0 && h100 >= g.cardY + 20 + 2 * g.allowY)
        return false;
    return true;
}

int32_t voteBand(int32_t d) { return std::max(1, rnd(0.04 * d)); }

std::vector<int32_t> templateWeights(Template t, int32_t length, int32_t d)
{
    std::vector<int32_t> w(size_t(std::max(0, length)), 0);
    const TemplateRule &r = rule(t);
    for (int i = 0; i < r.nRuns; ++i) {
        const int32_t from = std::max(0, rnd(r.runs[i].from * d));
        const int32_t to = std::min(length, rnd(r.runs[i].to * d));
        for (int32_t p = from; p < to; ++p)
            w[size_t(p)] = r.runs[i].weight;
    }
    return w;
}

int32_t templateThreshold(Template t, int32_t length, int32_t d)
{
    int64_t sum = 0;
    for (int32_t v : templateWeights(t, length, d))
        sum += std::abs(v);
    return rnd(rule(t).thresholdFactor * voteBand(d) * double(sum));
}

int64_t templateScore(const std::vector<int32_t> &weights, const int32_t *votes, int32_t count, int32_t shift)
{
    // Only the part of the template that lies on the line contributes.
    const int64_t first = std::max<int64_t>(0, -int64_t(shift));
    const int64_t last = std::min<int64_t>(int64_t(weights.size()), int64_t(count) - shift);
    int64_t s = 0;
    for (int64_t i = first; i < last; ++i)
        s += int64_t(weights[size_t(i)]) * votes[shift + i];
    return s;
}

int32_t countEdgeProfiles(const uint8_t *edge, int32_t w, int32_t h, int32_t stride, int32_t *colStrong,
                          int32_t *rowStrong, int32_t *colChroma, int32_t *rowChroma)
{
    if (edge == nullptr || colStrong == nullptr || rowStrong == nullptr || colChroma == nullptr ||
        rowChroma == nullptr || w < 1 || h < 1 || stride < w)
        return -2;
    std::fill(colStrong, colStrong + w, 0);
    std::fill(colChroma, colChroma + w, 0);
    std::vector<int32_t> window(size_t(w), 0); // 0x10 pixels of rows y-2 .. y+2 per column
    auto chromaRow = [&](int32_t y, int32_t delta) {
        if (y < 0 || y >= h)
            return;
        const uint8_t *row = edge + ptrdiff_t(y) * stride;
        for (int32_t x = 0; x < w; ++x)
            window[size_t(x)] += (row[x] & 0x10) != 0 ? delta : 0;
    };
    chromaRow(0, 1);
    chromaRow(1, 1);
    for (int32_t y = 0; y < h; ++y) {
        chromaRow(y + 2, 1);
        chromaRow(y - 3, -1);
        const uint8_t *row = edge + ptrdiff_t(y) * stride;
        int32_t strong = 0;
        int32_t chromaCols = 0;
        int32_t near = 0; // 0x10 pixels of columns x-2 .. x+2 in this row
        for (int32_t x = 0; x < std::min(w, 2); ++x)
            near += (row[x] & 0x10) != 0;
        for (int32_t x = 0; x < w; ++x) {
            if (x + 2 < w)
                near += (row[x + 2] & 0x10) != 0;
            if (x - 3 >= 0)
                near -= (row[x - 3] & 0x10) != 0;
            chromaCols += near > 0;
            const bool isStrong = (row[x] & 0x40) != 0;
            strong += isStrong;
            colStrong[x] += isStrong;
            colChroma[x] += window[size_t(x)] > 0;
        }
        rowStrong[y] = strong;
        rowChroma[y] = chromaCols;
    }
    return 1;
}

} // namespace lv::cdc::idcard

namespace {

using namespace lv::cdc;
using namespace lv::cdc::idcard;

/* One of the four scan cases: position j along the card's long side and band
 * row r counted inward from one long side of the scan address the pixel
 * origin + j x along + r x across. */
struct ScanCase {
    const uint8_t *origin;
    ptrdiff_t along, across;
    int32_t length, extentAcross;
};

ScanCase scanCase(int which, const uint8_t *plane, int32_t w, int32_t h, int32_t stride)
{
    switch (which) {
    case 0: // columns, band rows from the top down
        return {plane, 1, stride, w, h};
    case 2: // columns from the right, band rows from the bottom up
        return {plane + ptrdiff_t(h - 1) * stride + (w - 1), -1, -ptrdiff_t(stride), w, h};
    case 1: // rows, band rows from the right edge leftward
        return {plane + (w - 1), stride, -1, h, w};
    default: // rows from the bottom, band rows from the left edge rightward
        return {plane + ptrdiff_t(h - 1) * stride, -ptrdiff_t(stride), 1, h, w};
    }
}

/* Votes of band rows first .. first+band-1; rows outside the plane carry no
 * mark (-1 each), as the plane's zeroed margin would. */
int32_t voteLine(std::vector<int32_t> &votes, const ScanCase &c, int32_t first, int32_t band, uint8_t bit)
{
    const int32_t lo = std::max(first, 0);
    const int32_t hi = std::min(first + band, c.extentAcross);
    std::fill(votes.begin(), votes.end(), -(band - std::max(0, hi - lo)));
    if (hi <= lo)
        return 1;
    return cdcGetDataLine(votes.data(), c.length, c.origin, lo, c.length, hi - lo, int32_t(c.along), int32_t(c.across),
                          bit);
}

/* First position of a run of profile values above runThreshold, walking
 * from `from` by `step` for `limit` positions, that is above seenThreshold,
 * once the run is longer than minRun; -1 when none. */
int32_t profileEdge(const int32_t *profile, int32_t length, int32_t limit, bool fromEnd, int32_t seenThreshold,
                    int32_t runThreshold, int32_t minRun)
{
    int32_t run = 0;
    int32_t seen = -1;
    for (int32_t i = 0; i < limit && i < length; ++i) {
        const int32_t k = fromEnd ? length - 1 - i : i;
        if (profile[k] <= runThreshold) {
            run = 0;
            seen = -1;
            continue;
        }
        ++run;
        if (seen < 0 && profile[k] > seenThreshold)
            seen = k;
        if (seen >= 0 && run > minRun)
            return seen;
    }
    return -1;
}

/* Stage A or B of one scan case: enough bands near the far long side match
 * the template somewhere within the allowance. */
int32_t rearStage(bool &passed, const ScanCase &c, Template t, int32_t d, int32_t cardLong, int32_t allowAlong,
                  int32_t allowAcross, uint8_t bit, std::vector<int32_t> &votes)
{
    const bool isA = t == Template::A;
    const int32_t unit = rnd(0.12 * d);
    const int32_t off = isA ? unit : rnd(0.18 * d);
    const int32_t range = isA ? unit : rnd(0.28 * d);
    const int32_t step = std::max(1, rnd(0.02 * d));
    const int32_t needed = rnd((isA ? 0.4 : 0.65) * unit) / step;
    const int32_t band = voteBand(d);
    const std::vector<int32_t> weights = templateWeights(t, cardLong, d);
    const int32_t threshold = templateThreshold(t, cardLong, d);
    int32_t counted = 0;
    passed = false;
    for (int32_t k = 0; k < range + allowAcross; k += step) {
        const int32_t r = c.extentAcross - 1 - off - k;
        const int32_t rc = voteLine(votes, c, r, band, bit);
        if (rc != 1)
            return rc;
        for (int32_t s = -allowAlong; s < allowAlong + unit; ++s) {
            if (templateScore(weights, votes.data(), c.length, s) >= threshold) {
                ++counted;
                break;
            }
        }
        if (counted >= needed) {
            passed = true;
            return 1;
        }
    }
    return 1;
}

void logRectangle(int32_t isCard, int32_t x, int32_t y, int32_t sx, int32_t sy)
{
    LVLOG(kLogDetail, "Out: nIsIDCard=%d\n", isCard);
    LVLOG(kLogDetail, "Out: X=%d\n", x);
    LVLOG(kLogDetail, "Out: Y=%d\n", y);
    LVLOG(kLogDetail, "Out: SizeX=%d\n", sx);
    LVLOG(kLogDetail, "Out: SizeY=%d\n", sy);
}

} // namespace

int32_t cdcCheckTaiwanIDCardRear(int nIsLandscape, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                 int32_t nResolution, const uint8_t *pPatternImage, double /*dSizeX*/,
                                 double /*dSizeY*/, double /*dBorderX*/, double /*dBorderY*/, const uint8_t *pEdgeImage,
                                 const int32_t *pnColStrongEdges, const int32_t *pnRowStrongEdges,
                                 const int32_t *pnColChromaEdges, const int32_t *pnRowChromaEdges, uint8_t byRearBit,
                                 uint8_t /*byFrontBit*/, int32_t /*nMargin*/, int32_t nCardX, int32_t nCardY,
                                 int32_t nAllowX, int32_t nAllowY, int32_t *nIsIDCard, int32_t *X, int32_t *Y,
                                 int32_t *SizeX, int32_t *SizeY)
{
    LVLOG(kLogDetail, "In\n");
    // A stride shorter than a row would make rows overlap: refused too.
    if (pPatternImage == nullptr || pEdgeImage == nullptr || pnColStrongEdges == nullptr ||
        pnRowStrongEdges == nullptr || pnColChromaEdges == nullptr || pnRowChromaEdges == nullptr ||
        nIsIDCard == nullptr || X == nullptr || Y == nullptr || SizeX == nullptr || SizeY == nullptr || nWidth < 1 ||
        nHeight < 1 || nStride < nWidth) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        LVLOG(kLogDetail, "MSGOut: %d\n", -2);
        return -2;
    }
    *nIsIDCard = 0;
    *X = 0;
    *Y = 0;
    *SizeX = nWidth;
    *SizeY = nHeight;
    const int32_t d = nResolution;
    const int32_t minCard = rnd(0.8f * float(d));
    if (d < 50 || nCardX < minCard || nCardY < minCard || nAllowX < 0 || nAllowY < 0) {
        LVLOG(kLogError, "Error!! Not support.\n");
        LVLOG(kLogDetail, "MSGOut: %d\n", -4);
        return -4;
    }
    const bool landscape = nIsLandscape != 0;
    const int32_t cardLong = landscape ? nCardX : nCardY;
    const int32_t allowAlong = landscape ? nAllowX : nAllowY;
    const int32_t allowAcross = landscape ? nAllowY : nAllowX;
    int32_t result = 1;
    try {
        std::vector<int32_t> votes(size_t(landscape ? nWidth : nHeight));
        bool matched = false;
        static constexpr int kLandscapeCases[2] = {0, 2}, kPortraitCases[2] = {1, 3};
        for (int which : landscape ? kLandscapeCases : kPortraitCases) {
            const ScanCase c = scanCase(which, pPatternImage, nWidth, nHeight, nStride);
            bool passA = false, passB = false;
            result = rearStage(passA, c, Template::A, d, cardLong, allowAlong, allowAcross, byRearBit, votes);
            if (result == 1 && passA)
                result = rearStage(passB, c, Template::B, d, cardLong, allowAlong, allowAcross, byRearBit, votes);
            if (result != 1)
                break;
            if (passA && passB) {
                matched = true;
                break;
            }
        }
        if (result == 1 && matched) {
            // The outline comes from the chroma profiles alone.
            const int32_t pad = rnd(0.08 * d);
            const int32_t longSeen = rnd(1.2 * d), longRun = rnd(0.8 * d);
            const int32_t acrossSeen = rnd(0.9 * d), acrossRun = rnd(0.5 * d);
            const int32_t xSeen = landscape ? longSeen : acrossSeen, xRun = landscape ? longRun : acrossRun;
            const int32_t ySeen = landscape ? acrossSeen : longSeen, yRun = landscape ? acrossRun : longRun;
            const int32_t nearX = profileEdge(pnColChromaEdges, nWidth, nAllowX + pad, false, xSeen, xRun, pad);
            const int32_t farX = profileEdge(pnColChromaEdges, nWidth, nAllowX + pad, true, xSeen, xRun, pad);
            const int32_t nearY = profileEdge(pnRowChromaEdges, nHeight, nAllowY + pad, false, ySeen, yRun, pad);
            const int32_t farY = profileEdge(pnRowChromaEdges, nHeight, nAllowY + pad, true, ySeen, yRun, pad);
            if (nearX >= 0 && farX > nearX && nearY >= 0 && farY > nearY) {
                *nIsIDCard = 1;
                *X = nearX;
                *Y = nearY;
                *SizeX = farX - nearX + 1;
                *SizeY = farY - nearY + 1;
            }
        }
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated.\n");
        result = -9;
    }
    logRectangle(*nIsIDCard, *X, *Y, *SizeX, *SizeY);
    LVLOG(kLogDetail, "MSGOut: %d\n", result);
    return result;
}
