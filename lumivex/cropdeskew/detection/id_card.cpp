/*
 * Finds one card of known size on a scan and tells its front from its rear by the layout of the
 * print. The entry point derives the expected sizes, then the search builds 100-dpi planes, an
 * edge map with column and row profiles, and a mask of the print. The front is tried first, the
 * rear only if that finds no card; both run the same loop over two opposite reading directions. In
 * each direction, bands of mask rows are summed into lines of votes and slid against weighted
 * templates; a match is then outlined with the edge profiles. Rectangles stay in 100-dpi pixels
 * until the entry point scales them to the scan.
 */
#include "cropdeskew/detection/id_card.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "cropdeskew/detection/border_cut.h"
#include "cropdeskew/detection/edge_detectors.h"
#include "cropdeskew/detection/edge_editors.h"
#include "cropdeskew/detection/fixed_size.h"
#include "cropdeskew/detection/resize.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace {
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;
constexpr uint32_t kLogDump = 5;
} // namespace

namespace lv::cdc::idcard {

namespace {

struct Run {
    double from, to; // inches along the card's long side
    // A negative weight earns score where the votes are negative, so the blank gaps between print
    // count as evidence as well as the print.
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

// The enumerator's value is the row number, so the table must keep the order P1, P2, P3, A, B of
// the enumeration.
const TemplateRule &rule(Template t) { return kTemplates[static_cast<int>(t)]; }

} // namespace

// Turns the fixed card size of pattern 1 into pixels for the scan's orientation. In landscape this
// gives cardX 314, cardY 189 and allowances of 32 + 4 = 36, or 42 with expand. On failure only
// result is meaningful; the other members stay zero.
CardGeometry cardGeometry(bool landscape, bool expand)
{
    CardGeometry g{};
    double along = 0, across = 0, borderL = 0, borderS = 0;
    g.result = cdcGetLFSDocSize(1, nullptr, &along, &across, &borderL, &borderS, 0, 0, 0, 0);
    if (g.result != 1)
        return g;
    g.xSize = landscape ? along : across;
    g.ySize = landscape ? across : along;
    g.xBorder = landscape ? borderL : borderS;
    g.yBorder = landscape ? borderS : borderL;
    const int32_t d = kPlaneResolution;
    const int32_t extra = expand ? 10 : 4;
    g.cardX = rnd(d * g.xSize);
    g.cardY = rnd(d * g.ySize);
    g.allowX = rnd(d * g.xBorder) + extra;
    g.allowY = rnd(d * g.yBorder) + extra;
    g.planeMargin = ((rnd(d * (g.xBorder + g.yBorder)) + 15) & ~7) + 4;
    return g;
}

// In landscape without expand, widths from 310 to 405 and heights from 185 to 280 pass. A zero
// allowance would lift the upper limit of its direction.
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

// Number of neighbouring plane rows summed into one vote line: 4 at 100 dpi, and at least 1 at low
// resolutions so that a band is never empty.
int32_t voteBand(int32_t d) { return std::max(1, rnd(0.04 * d)); }

// Spreads a template into one weight per pixel along the card. For P1 at 100 dpi, pixels 10 to 33
// get -1 and 34 to 57 get 4; pixels outside the runs stay 0 and have no say. Runs are cut at
// length, and a negative length gives an empty result.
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

// Band times the sum of absolute weights is the score when every vote has full strength and the
// right sign. P2 at 100 dpi weighs 48 x 4 + 48 + 62 = 302, so its threshold is 0.55 x 4 x 302,
// rounded to 664.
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
    // The two bounds keep shift + i inside the votes. With 314 weights, 380 votes and shift 80,
    // the sum stops before weight 300; with shift -36 it starts at weight 36. The threshold is not
    // lowered for a template that hangs over the end.
    const int64_t last = std::min<int64_t>(int64_t(weights.size()), int64_t(count) - shift);
    int64_t s = 0;
    for (int64_t i = first; i < last; ++i)
        s += int64_t(weights[size_t(i)]) * votes[shift + i];
    return s;
}

// Counts strong edges (0x40) as they are, but chroma edges (0x10) with a reach of two pixels along
// the edge: a mark in row 10 counts for its column in rows 8 to 12. A broken edge line thus scores
// like a solid one where its gaps are at most four pixels.
int32_t countEdgeProfiles(const uint8_t *edge, int32_t w, int32_t h, int32_t stride, int32_t *colStrong,
                          int32_t *rowStrong, int32_t *colChroma, int32_t *rowChroma)
{
    if (edge == nullptr || colStrong == nullptr || rowStrong == nullptr || colChroma == nullptr ||
        rowChroma == nullptr || w < 1 || h < 1 || stride < w)
        return kCdcBadValue;
    // The column counts are built up over all rows and must start at zero; the row counts are
    // assigned once per row and need no clearing.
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
    // Rows 0 and 1 are loaded ahead, because the loop adds row y + 2 and drops row y - 3. At y = 0
    // the window then holds rows 0 to 2; chromaRow ignores rows outside the plane.
    chromaRow(0, 1);
    chromaRow(1, 1);
    for (int32_t y = 0; y < h; ++y) {
        chromaRow(y + 2, 1);
        chromaRow(y - 3, -1);
        const uint8_t *row = edge + ptrdiff_t(y) * stride;
        int32_t strong = 0;
        int32_t chromaCols = 0;
        int32_t near = 0; // 0x10 pixels of columns x-2 .. x+2 in this row
        // The same sliding window in the row's direction: columns 0 and 1 are preloaded, then each
        // step adds x + 2 and removes x - 3, so the cost does not depend on the reach.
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
    // Signed byte steps; turning the reading direction means a negative step and a different
    // origin, with no pixels copied.
    ptrdiff_t along, across;
    int32_t length, extentAcross;
};

ScanCase scanCase(int which, const uint8_t *plane, int32_t w, int32_t h, int32_t stride)
{
    // Cases 0 and 2 are the same landscape reading turned by 180 degrees, as 1 and 3 are for
    // portrait. The stages can therefore treat every card as upright; no case mirrors the image.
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
    // A band that starts at row -1 with height 4 reads rows 0 to 2, and each vote begins at -1 for
    // the row outside. The fill has to precede the call below, which receives these starting
    // values.
    const int32_t lo = std::max(first, 0);
    const int32_t hi = std::min(first + band, c.extentAcross);
    std::fill(votes.begin(), votes.end(), -(band - std::max(0, hi - lo)));
    // A band entirely outside the plane is no error: its votes are all -band, and the plane is not
    // read.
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
        // A value at or below the run level discards the noted position too, so an isolated strong
        // line followed by a gap is not taken for the card.
        if (profile[k] <= runThreshold) {
            run = 0;
            seen = -1;
            continue;
        }
        ++run;
        if (seen < 0 && profile[k] > seenThreshold)
            seen = k;
        // The result is where the profile first rose above the higher level, not where the run
        // became long enough. With minRun 8, nine values in a row must exceed the run level, all
        // within limit.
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
    // At 100 dpi stage A starts 12 rows inside the far side and needs rnd(0.4 x 12) / 2 = 2
    // matching bands. Stage B starts 18 rows inside and needs rnd(0.65 x 12) / 2 = 4. Both advance
    // by 2 rows.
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
        // Band rows are counted from the near side, so the far side is extentAcross - 1 and a
        // growing k moves inward. The allowance widens the search because the card need not touch
        // the scan's edge.
        const int32_t r = c.extentAcross - 1 - off - k;
        const int32_t rc = voteLine(votes, c, r, band, bit);
        if (rc != 1)
            return rc;
        // One fitting shift is enough for a band; the break keeps a band that fits at several
        // shifts from being counted more than once. The matching bands need not be adjacent.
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
    // Too few matches is a normal outcome: passed stays false while the return value 1 says that
    // no call failed.
    return 1;
}

void logRectangle(const CardFound &f)
{
    LVLOG(kLogDetail, "Out: nIsIDCard=%d\n", f.nIsIDCard);
    LVLOG(kLogDetail, "Out: X=%d\n", f.X);
    LVLOG(kLogDetail, "Out: Y=%d\n", f.Y);
    LVLOG(kLogDetail, "Out: SizeX=%d\n", f.SizeX);
    LVLOG(kLogDetail, "Out: SizeY=%d\n", f.SizeY);
}

/* Checks shared by both sides; on success the outputs hold "no card". */
int32_t checkArguments(const CardPlanes &p, const CardCheck &c, CardFound *found)
{
    const int32_t w = p.nWidth, h = p.nHeight, d = p.nResolution;
    // A stride shorter than a row would make rows overlap: refused too.
    const bool missing = p.pPatternImage == nullptr || p.pEdgeImage == nullptr || found == nullptr ||
                         p.pnColStrongEdges == nullptr || p.pnRowStrongEdges == nullptr ||
                         p.pnColChromaEdges == nullptr || p.pnRowChromaEdges == nullptr;
    if (missing || w < 1 || h < 1 || p.nStride < w) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        LVLOG(kLogDetail, "MSGOut: %d\n", -2);
        return kCdcBadValue;
    }
    *found = CardFound{0, 0, 0, w, h};
    // Card sides under 0.8 inch (80 pixels at 100 dpi) are refused, as are resolutions below 50
    // and negative allowances. The outputs already say "no card" by then.
    const int32_t minCard = rnd(0.8f * float(d));
    if (d < 50 || c.nCardX < minCard || c.nCardY < minCard || c.nAllowX < 0 || c.nAllowY < 0) {
        LVLOG(kLogError, "Error!! Not support.\n");
        LVLOG(kLogDetail, "MSGOut: %d\n", -4);
        return kCdcNotSupported;
    }
    return 1;
}

/* The strong-edge profile along the line of a scan case (reversed for the
 * cases that count from the far end). */
std::vector<int32_t> lineProfile(int which, const int32_t *colStrong, const int32_t *rowStrong, int32_t w, int32_t h)
{
    const bool columns = which == 0 || which == 2;
    const int32_t n = columns ? w : h;
    const int32_t *src = columns ? colStrong : rowStrong;
    std::vector<int32_t> e(static_cast<size_t>(n));
    // Must agree with the directions of scanCase: entry j is the column or row at line position j,
    // so cases 2 and 3 read the profile backwards.
    for (int32_t j = 0; j < n; ++j)
        e[size_t(j)] = which < 2 ? src[j] : src[n - 1 - j];
    return e;
}

// Positions off the line read as 0 and so cannot pass for an edge line; callers may probe beyond
// either end.
int32_t at(const std::vector<int32_t> &v, int64_t i) { return i >= 0 && i < int64_t(v.size()) ? v[size_t(i)] : 0; }

/* The line position where the line's mark starts: first j with
 * V[j] <= -half and V[j + 1 .. j + ahead] >= half; -1 when none. */
int32_t firstRise(const std::vector<int32_t> &v, int32_t half, int ahead)
{
    const int32_t n = int32_t(v.size());
    // Returns the last position before the mark, not its first pixel. With half 2, the votes -4,
    // -3, 3, 4 give the index of the -3. Values between -half and half are neither blank nor mark.
    for (int32_t j = 0; j + ahead < n; ++j) {
        if (v[size_t(j)] > -half)
            continue;
        bool rise = true;
        for (int a = 1; a <= ahead && rise; ++a)
            rise = v[size_t(j + a)] >= half;
        if (rise)
            return j;
    }
    return -1;
}

/* The last place where the mark ends, walking back from the line's end:
 * j from n - 1 down to 3 with V[j] <= -half and V[j - 1], V[j - 2] >= half. */
int32_t lastFall(const std::vector<int32_t> &v, int32_t half)
{
    // The mirror of firstRise with two marked positions required: for votes 4, 3, -2 the index of
    // the -2 is returned, the first position beyond the mark. The bound j >= 3 keeps both
    // look-backs inside the line.
    for (int32_t j = int32_t(v.size()) - 1; j >= 3; --j)
        if (v[size_t(j)] <= -half && v[size_t(j - 1)] >= half && v[size_t(j - 2)] >= half)
            return j;
    return -1;
}

/* The front's three stages on one scan case: the red print's layout in
 * three bands across the card, each narrowing where the card starts and
 * ends along the line. */
struct FrontLine {
    // Positions in the scan case's own direction; for cases 2 and 3 they count from the far end of
    // the plane and are converted when the card is outlined.
    int32_t start = 0, end = 0;
};

struct FrontCase {
    // The references are borrowed, so a FrontCase must not outlive the scan case, the profile or
    // the votes. The votes are scratch space that each new band overwrites.
    const ScanCase &c;
    const std::vector<int32_t> &e; // strong edges along the line
    int32_t d, band, half, cardLong, allowAlong, allowAcross, border, margin;
    uint8_t bit;
    std::vector<int32_t> &votes;
};

int32_t frontStages(bool &passed, FrontLine &line, const FrontCase &f)
{
    // Each stage relies on the one before: stage 1 gives the first guess of start, end and the
    // band offset b0, stage 2 corrects the start, stage 3 the end. A stage without a match returns
    // 1 with passed still false.
    passed = false;
    const int32_t n = f.c.length;
    const int32_t d = f.d, m = f.margin, B = f.border, L = f.cardLong;
    const int32_t edgeCount = rnd(1.4 * d);

    // Stage 1: the title band, 0.24 inch inside the card's long side.
    std::vector<int32_t> weights = templateWeights(Template::P1, L, d);
    int64_t threshold = templateThreshold(Template::P1, L, d);
    int64_t sum = 0, sumB = 0, sumS = 0;
    int32_t b0 = 0;
    bool any = false;
    for (int32_t b = 0; b < f.allowAcross; ++b) {
        const int32_t rc = voteLine(f.votes, f.c, rnd(0.24 * d) + b, f.band, f.bit);
        if (rc != 1)
            return rc;
        for (int32_t s = -f.allowAlong; s < f.allowAlong; ++s) {
            const int64_t score = templateScore(weights, f.votes.data(), n, s);
            // The threshold rises to each accepted score, so a later match counts only if it is at
            // least as good as the last accepted one.
            if (score < threshold)
                continue;
            any = true;
            sum += score;
            sumB += b * score;
            sumS += s * score;
            // Mean of the accepted shifts, weighted by score and rounded. Shift 4 scoring 1000 and
            // then shift 6 scoring 3000 give (22000 + 2000) / 4000 = 6.
            line.start = int32_t((sumS + sum / 2) / sum);
            // The first marked run of P1 begins 0.34 inch into the card, so a clear rise in the
            // votes places the start more directly than the mean. At 100 dpi a rise at 50 gives
            // start 19; it is used only if the start falls within the border B.
            const int32_t j = firstRise(f.votes, f.half, 1);
            if (j >= 0 && j - rnd(0.31 * d) < B)
                line.start = j - rnd(0.31 * d);
            line.end = line.start + L;
            // The band offset is averaged in the same way and becomes the reference from which
            // stages 2 and 3 measure their distances across the card.
            b0 = int32_t((sumB + sum / 2) / sum);
            threshold = score;
        }
    }
    if (!any)
        return 1;

    // Stage 2: the band 0.4 inch inside, whose print begins near the card's
    // start; an edge line there wins over the print.
    weights = templateWeights(Template::P2, L, d);
    threshold = templateThreshold(Template::P2, L, d);
    any = false;
    // With margin 4 at 100 dpi, stage 2 tries bands and shifts from 8 below to 7 above the
    // expected place; the threshold goes back to the template's own and does not carry over from
    // stage 1.
    const int32_t reach2 = rnd(0.04 * d) + m;
    const int32_t nearStart = rnd(0.16 * d);
    for (int32_t k = -reach2; k < reach2; ++k) {
        const int32_t rc = voteLine(f.votes, f.c, b0 + rnd(0.4 * d) + k, f.band, f.bit);
        if (rc != 1)
            return rc;
        // The upper bound reads line.start anew on every step, and the body may change line.start.
        // The window's end therefore moves during the loop, while its beginning is fixed per band.
        for (int32_t s = line.start - (m + rnd(0.04 * d)); s < line.start + m + rnd(0.04 * d); ++s) {
            const int64_t score = templateScore(weights, f.votes.data(), n, s);
            if (score < threshold)
                continue;
            const int32_t j = firstRise(f.votes, f.half, 2);
            const bool found = j >= 0;
            // The print's rise suggests a start 0.05 inch before it. Without a rise the old start
            // stands in and near is false, so an edge line alone can then confirm the match.
            const int32_t c = found ? j - rnd(0.05 * d) : line.start;
            const int32_t limit = found ? j + rnd(0.06 * d) : line.start + B;
            const bool near = found && std::abs(line.start - c) < nearStart;
            int32_t p = -1;
            // Walks outward from just inside the print, so the edge line closest to the print is
            // taken rather than one nearer the scan's border.
            for (int32_t q = limit; q >= 0; --q)
                if (at(f.e, q) > edgeCount) {
                    p = q;
                    break;
                }
            const bool edgeLine = p >= 0 && std::abs(line.start - p) < nearStart;
            // If both hints lie near the old start and within the border, the inner one wins:
            // start 20, c = 25, p = 22 and B = 32 give 25. Otherwise an edge line within the
            // border is preferred, then the print. If neither fits, the start is kept but the
            // match still counts.
            if (edgeLine) {
                if (near && p < B && c < B)
                    line.start = std::max(c, p);
                else if (p < B)
                    line.start = p;
                else if (near)
                    line.start = c;
            } else if (near) {
                line.start = c;
            } else {
                // A good score without a nearby edge line or print start proves nothing about
                // position, so it neither passes the stage nor raises the threshold.
                continue;
            }
            any = true;
            threshold = score;
        }
    }
    if (!any)
        return 1;

    // Stage 3: the band 1.8 inch inside, whose print ends near the card's
    // end.
    weights = templateWeights(Template::P3, L, d);
    threshold = templateThreshold(Template::P3, L, d);
    any = false;
    // Stage 3 lies farthest from the title band, and a slight error in b0 or the start weighs more
    // there. It searches wider: at 100 dpi with margin 4, 20 rows to either side and 16 shifts.
    const int32_t reach3 = rnd(0.16 * d) + m;
    const int32_t shift3 = m + rnd(0.12 * d);
    const int32_t nearEnd = rnd(0.2 * d);
    // The end is expected in the last border's width of the line, from q onwards. With n = 380 and
    // B = 32 this is position 348.
    const int32_t q = n - B;
    for (int32_t k = -reach3; k < reach3; ++k) {
        const int32_t rc = voteLine(f.votes, f.c, b0 + rnd(1.8 * d) + k, f.band, f.bit);
        if (rc != 1)
            return rc;
        for (int32_t s = line.start - shift3; s < line.start + shift3; ++s) {
            const int64_t score = templateScore(weights, f.votes.data(), n, s);
            if (score < threshold)
                continue;
            const int32_t j = lastFall(f.votes, f.half);
            const bool found = j >= 0;
            // line.end is still stage 1's start plus the card length; stage 2 moved only the
            // start. The print's fall puts the end 0.08 inch beyond it, and the edge line is
            // sought from just inside the print towards the line's end.
            const int32_t c = found ? j + rnd(0.08 * d) : line.end;
            const int32_t limit = found ? j - rnd(0.06 * d) : line.end - B;
            const bool near = found && std::abs(line.end - c) < nearEnd;
            int32_t p = -1;
            for (int32_t r = std::max(limit, 0); r < n; ++r)
                if (at(f.e, r) > edgeCount) {
                    p = r;
                    break;
                }
            const bool edgeLine = p >= 0 && std::abs(line.end - p) < nearEnd;
            // With q = 348, an old end of 340, c = 353 and p = 350, the inner hint 350 is taken. A
            // hint before q gives way to one at or after q. If both lie before q, the print
            // decides when it is near, else the end follows from this shift plus the card length.
            if (edgeLine) {
                if (near && c >= q)
                    line.end = p >= q ? std::min(c, p) : c;
                else if (p >= q)
                    line.end = p;
                else
                    line.end = near ? c : s + L;
            } else if (near) {
                line.end = c;
            } else {
                continue;
            }
            any = true;
            threshold = score;
        }
    }
    passed = any;
    return 1;
}

/* The card's edges across the line from the chroma profile k (refined on
 * the strong profile e): the near edge walking in from 0, the far edge
 * from the end; -1 when either is missing. */
bool crossEdges(const int32_t *k, const int32_t *e, int32_t n, int32_t limit, int32_t d, int32_t &nearEdge,
                int32_t &farEdge)
{
    // At 100 dpi a profile value of 40 keeps a run going and 70 marks an edge; runs must reach 16,
    // or 30 if the mark is not met. For the far edge, values from 10 to 39 are weak, and run plus
    // weak must reach 24 with fewer than 12 weak.
    const int32_t low = rnd(0.4 * d), seenLevel = rnd(0.7 * d), minRun = rnd(0.16 * d), longRun = rnd(0.3 * d);
    const int32_t floor = rnd(0.1 * d), weakRun = rnd(0.24 * d), maxWeak = rnd(0.12 * d);
    auto walk = [&](bool fromEnd) {
        int32_t run = 0, weak = 0, seen = -1, best = -1, bestValue = 0;
        for (int32_t i = 0; i < limit && i < n; ++i) {
            const int32_t pos = fromEnd ? n - 1 - i : i;
            const int32_t v = k[pos];
            if (v < low) {
                // Near the far side a fading stretch counts as weak instead
                // of ending the run, unless it fades out entirely.
                if (fromEnd && v >= floor) {
                    ++weak;
                    if (seen >= 0 && run + weak >= weakRun && weak < maxWeak)
                        return seen;
                    continue;
                }
                run = weak = bestValue = 0;
                seen = best = -1;
                continue;
            }
            ++run;
            if (seen < 0 && v >= seenLevel)
                seen = pos;
            if (v > bestValue) {
                bestValue = v;
                best = pos;
            }
            if (seen >= 0 && run >= minRun)
                return seen;
            if (fromEnd && seen >= 0 && run + weak >= weakRun && weak < maxWeak)
                return seen;
            // Reached only while no value has come up to seenLevel, since a seen edge returns
            // after minRun. A long moderate run is then accepted, and its strongest position
            // serves as the edge.
            if (run >= longRun)
                return best;
        }
        return int32_t(-1);
    };
    nearEdge = walk(false);
    farEdge = walk(true);
    // Both edges are required and must not have crossed; the same position for both is still
    // allowed.
    if (nearEdge < 0 || farEdge < 0 || farEdge < nearEdge)
        return false;
    // A strong edge line just inside each edge is the card's border.
    const int32_t reach = rnd(0.06 * d), strong = rnd(1.8 * d);
    // The walk goes from the inside outwards and stops before the edge itself, so the innermost
    // strong line within 0.06 inch wins and the outline can only shrink. The level of 1.8 inch of
    // strong pixels keeps short print lines out.
    for (int32_t p = std::min(nearEdge + reach, n - 1); p > nearEdge; --p)
        if (e[p] > strong) {
            nearEdge = p;
            break;
        }
    for (int32_t p = std::max(farEdge - reach, 0); p < farEdge; ++p)
        if (e[p] > strong) {
            farEdge = p;
            break;
        }
    return true;
}

/* The card along and across the line of the scan cases, at the planes'
 * resolution d. */
struct CardAxes {
    int32_t d = 0;
    bool landscape = false;
    int32_t cardLong = 0, allowAlong = 0, allowAcross = 0;
};

/* The search both sides run: the arguments checked, then the scan cases of
 * the card's orientation in turn until one matches the side's print
 * (matches(axes, which, case, votes, matched)), from which outline(axes,
 * which, case, found) places the card (or leaves "no card"). Every failure
 * leaves "no card". */
template <typename Matches, typename Outline>
int32_t checkSide(const CardPlanes &planes, const CardCheck &check, CardFound *found, Matches matches, Outline outline)
{
    LVLOG(kLogDetail, "In\n");
    const int32_t checked = checkArguments(planes, check, found);
    if (checked != 1)
        return checked;
    const int32_t nWidth = planes.nWidth, nHeight = planes.nHeight;
    CardAxes a;
    a.d = planes.nResolution;
    a.landscape = check.nIsLandscape != 0;
    // In landscape the card's long side runs along X, so cardLong and allowAlong come from the X
    // values and allowAcross from Y; portrait swaps them.
    a.cardLong = a.landscape ? check.nCardX : check.nCardY;
    a.allowAlong = a.landscape ? check.nAllowX : check.nAllowY;
    a.allowAcross = a.landscape ? check.nAllowY : check.nAllowX;
    int32_t result = 1;
    try {
        // Both cases of an orientation have the same line length, so one vote buffer serves them.
        // voteLine counts on at least that many entries.
        std::vector<int32_t> votes(size_t(a.landscape ? nWidth : nHeight));
        static constexpr int kLandscapeCases[2] = {0, 2}, kPortraitCases[2] = {1, 3};
        for (int which : a.landscape ? kLandscapeCases : kPortraitCases) {
            const ScanCase c = scanCase(which, planes.pPatternImage, nWidth, nHeight, planes.nStride);
            bool matched = false;
            result = matches(a, which, c, votes, matched);
            // A failed call ends the search at once instead of trying the opposite direction, and
            // its code is what the caller gets.
            if (result != 1)
                break;
            if (matched) {
                // This case alone decides from here on.
                outline(a, which, c, found);
                // The loop stops even if outline left "no card": a matched print whose edges
                // cannot be found is not tried again from the other direction.
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated.\n");
        result = kCdcLowMemory;
    }
    // Resets the outputs after a failure, so that a half-finished result never goes out with an
    // error code.
    if (result != 1)
        *found = CardFound{0, 0, 0, nWidth, nHeight};
    logRectangle(*found);
    LVLOG(kLogDetail, "MSGOut: %d\n", result);
    return result;
}

} // namespace

int32_t cdcCheckTaiwanIDCardFront(const CardPlanes &planes, const CardCheck &check, CardFound *found)
{
    // Shared by both callbacks below: matches fills it, outline reads it. This works because
    // checkSide calls outline directly after the matches call that succeeded.
    FrontLine line; // the layout the matching case found, for its outline
    const auto matches = [&](const CardAxes &a, int which, const ScanCase &c, std::vector<int32_t> &votes,
                             bool &passed) {
        const int32_t d = a.d, band = voteBand(d);
        const std::vector<int32_t> e =
            lineProfile(which, planes.pnColStrongEdges, planes.pnRowStrongEdges, planes.nWidth, planes.nHeight);
        // The fifth value, half the band, is the level for a clear mark or blank: 2 for a band of
        // 4. It is kept at 1 or more, as with 0 a neutral vote would count as both.
        const FrontCase f{c,
                          e,
                          d,
                          band,
                          band > 1 ? band / 2 : 1,
                          a.cardLong,
                          a.allowAlong,
                          a.allowAcross,
                          rnd(d * (a.landscape ? check.dBorderX : check.dBorderY)),
                          check.nMargin,
                          check.byFrontBit,
                          votes};
        // Cleared for each case, so positions from a direction that failed partway do not leak
        // into the next.
        line = FrontLine{};
        return frontStages(passed, line, f);
    };
    const auto outline = [&](const CardAxes &a, int which, const ScanCase &c, CardFound *card) {
        LVLOG(kLogDetail, "Front layout in case %d: start=%d, end=%d\n", which, line.start, line.end);
        const int32_t d = a.d, nWidth = planes.nWidth, nHeight = planes.nHeight;
        // Turns line positions into plane positions; in a reversed case the card's end becomes its
        // start. With length 380, start 20 and end 334, lineStart is 45 and lineSize 315, so the
        // last pixel is 359 = 379 - 20.
        int32_t lineStart = which < 2 ? line.start : c.length - 1 - line.end;
        int32_t lineSize = line.end + 1 - line.start;
        // Search depth for the edges across the line. With an allowance of 36 at 100 dpi it is 52;
        // at least 0.3 inch is granted, as longRun needs that many positions.
        const int32_t limit = std::max(a.allowAcross + rnd(0.16 * d), rnd(0.3 * d));
        int32_t nearEdge = 0, farEdge = 0;
        const bool across =
            a.landscape
                ? crossEdges(planes.pnRowChromaEdges, planes.pnRowStrongEdges, nHeight, limit, d, nearEdge, farEdge)
                : crossEdges(planes.pnColChromaEdges, planes.pnColStrongEdges, nWidth, limit, d, nearEdge, farEdge);
        // Without both cross edges the outputs keep "no card", although the print matched.
        if (!across)
            return;
        // The line's ends settle on a strong edge line close by.
        const int32_t *strong = a.landscape ? planes.pnColStrongEdges : planes.pnRowStrongEdges;
        const int32_t n = c.length, t = rnd(1.2 * d), w = rnd(0.04 * d);
        // Searches from 0.04 inch inside to 0.04 inch outside, so the innermost strong line is
        // chosen. The size changes by the opposite amount to keep the far end in place: start 45
        // with size 315 and a line at 43 becomes size 317, still ending at 359.
        for (int32_t p = lineStart + w; p >= lineStart - w; --p)
            if (p >= 0 && p < n && strong[p] > t) {
                lineSize += lineStart - p;
                lineStart = p;
                break;
            }
        const int32_t lineEnd = lineStart + lineSize - 1;
        // Again from the inside outwards, but around the first position after the card. The line
        // found is itself excluded: the card then ends at p - 1.
        for (int32_t p = lineEnd + 1 - w; p <= lineEnd + 1 + w; ++p)
            if (p >= 0 && p < n && strong[p] > t) {
                lineSize = p - lineStart;
                break;
            }
        card->nIsIDCard = 1;
        if (a.landscape) {
            card->X = lineStart;
            card->SizeX = lineSize;
            card->Y = nearEdge;
            card->SizeY = farEdge - nearEdge + 1;
        } else {
            card->Y = lineStart;
            card->SizeY = lineSize;
            card->X = nearEdge;
            card->SizeX = farEdge - nearEdge + 1;
        }
    };
    return checkSide(planes, check, found, matches, outline);
}

int32_t cdcCheckTaiwanIDCardRear(const CardPlanes &planes, const CardCheck &check, CardFound *found)
{
    const auto matches = [&](const CardAxes &a, int, const ScanCase &c, std::vector<int32_t> &votes, bool &matched) {
        // Stage B runs only after stage A has passed, and the case matches only with both. Each
        // looks for its own template at its own distance from the far side.
        bool passA = false, passB = false;
        int32_t result =
            rearStage(passA, c, Template::A, a.d, a.cardLong, a.allowAlong, a.allowAcross, check.byRearBit, votes);
        if (result == 1 && passA)
            result =
                rearStage(passB, c, Template::B, a.d, a.cardLong, a.allowAlong, a.allowAcross, check.byRearBit, votes);
        matched = passA && passB;
        return result;
    };
    // The outline comes from the chroma profiles alone.
    const auto outline = [&](const CardAxes &a, int, const ScanCase &, CardFound *card) {
        const int32_t d = a.d, nWidth = planes.nWidth, nHeight = planes.nHeight;
        const int32_t nAllowX = check.nAllowX, nAllowY = check.nAllowY;
        const int32_t pad = rnd(0.08 * d);
        const int32_t longSeen = rnd(1.2 * d), longRun = rnd(0.8 * d);
        const int32_t acrossSeen = rnd(0.9 * d), acrossRun = rnd(0.5 * d);
        // The levels swap with the orientation. In landscape at 100 dpi a column must exceed 120
        // to be seen and 80 to keep the run, a row 90 and 50; in portrait it is the reverse.
        const int32_t xSeen = a.landscape ? longSeen : acrossSeen, xRun = a.landscape ? longRun : acrossRun;
        const int32_t ySeen = a.landscape ? acrossSeen : longSeen, yRun = a.landscape ? acrossRun : longRun;
        // Each side is searched for its allowance plus 0.08 inch from the scan's border, and the
        // run must be longer than that same 0.08 inch.
        const int32_t nearX = profileEdge(planes.pnColChromaEdges, nWidth, nAllowX + pad, false, xSeen, xRun, pad);
        const int32_t farX = profileEdge(planes.pnColChromaEdges, nWidth, nAllowX + pad, true, xSeen, xRun, pad);
        const int32_t nearY = profileEdge(planes.pnRowChromaEdges, nHeight, nAllowY + pad, false, ySeen, yRun, pad);
        const int32_t farY = profileEdge(planes.pnRowChromaEdges, nHeight, nAllowY + pad, true, ySeen, yRun, pad);
        // All four edges must be found and lie in the right order; otherwise the card stays "no
        // card". Both ends are inclusive, hence the + 1 in the sizes.
        if (nearX >= 0 && farX > nearX && nearY >= 0 && farY > nearY)
            *card = CardFound{1, nearX, nearY, farX - nearX + 1, farY - nearY + 1};
    };
    return checkSide(planes, check, found, matches, outline);
}

namespace {

/* The 100-dpi working planes of one search, each with a zeroed margin of
 * `margin` pixels on every side so that the masks and the edge map read as
 * zero outside the image. */
struct Planes {
    int32_t w = 0, h = 0, margin = 0;
    int64_t stride = 0;
    // The rgb plane takes three bytes per pixel with the same margin in pixels, so its row step is
    // three times stride.
    std::vector<uint8_t> rgb, lum, chr, edge, ptn, ptnSrc;
    std::vector<int32_t> colStrong, rowStrong, colChroma, rowChroma;

    int64_t bytes() const { return stride * (int64_t(h) + 2 * margin); }
    // Address of image pixel (0, 0) behind the margin. It is valid only once the plane has been
    // allocated, and a later resize of that plane would leave it dangling.
    uint8_t *at(std::vector<uint8_t> &v, int bytesPerPixel = 1)
    {
        return v.data() + (int64_t(margin) * stride + margin) * bytesPerPixel;
    }
};

/* Each byte of the image area becomes `bit` where it lacked it, else 0. */
void invertBit(uint8_t *plane, int32_t w, int32_t h, int64_t stride, uint8_t bit)
{
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *row = plane + y * stride;
        // Besides flipping the bit this drops all other bits of the byte, so the plane afterwards
        // holds nothing but the given mark.
        for (int32_t x = 0; x < w; ++x)
            row[x] = (row[x] & bit) != 0 ? 0 : bit;
    }
}

/* The rear's mask: green-dominant or dark neutral print, kept only where
 * it lies in (or next to) dark print that does not touch the scan's
 * border, which is the scanner's backing. */
int32_t rearMask(Planes &p)
{
    const int32_t w = p.w, h = p.h, s = int32_t(p.stride), s3 = int32_t(3 * p.stride);
    uint8_t *rgb = p.at(p.rgb, 3), *ptn = p.at(p.ptn), *src = p.at(p.ptnSrc);
    // Starts from marks in src and inverts them next, so that the unmarked pixels become the
    // candidates for dark print.
    int32_t r = cdcGetRGBChEdges({rgb, w, h, s3, 24}, src, s, {0, 0x40, 60, 0, 56});
    if (r != 1)
        return r;
    invertBit(src, w, h, p.stride, 0x40);
    // The steps build on each other in ptn and stop at the first failure with its code in r.
    // Border removal must come before the further marks and the dilation, which could join print
    // to the backing at the border. Dilating by 10 but eroding by 7 leaves a slightly widened
    // zone, so print next to dark print is kept too.
    if ((r = cdcErodeMask(src, ptn, w, h, s, s, 0x40, 1)) != 1 ||
        (r = cdcRemoveImageBorder(ptn, ptn, w, h, s, s, 0x40, 0)) != 1 ||
        (r = cdcGetRGBChEdges({rgb, w, h, s3, 24}, ptn, s, {2, 0x40, 36, 0, 0})) != 1 ||
        (r = cdcDilateMask(ptn, ptn, w, h, s, s, 0x40, 10)) != 1 ||
        (r = cdcErodeMask(ptn, ptn, w, h, s, s, 0x40, 7)) != 1)
        return r;
    MDBG_IMG(kLogDump, ptn, w, h, long(s), 2, 100, 100, "LVCDC_LFS_Blk.tif");
    if ((r = cdcGetRGBChEdges({rgb, w, h, s3, 24}, src, s, {2, 0x40, 36, 0, 0})) != 1)
        return r;
    // Uses ptn as a stencil: print outside the dark zones is cleared from src, the plane that the
    // rear check reads.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if ((ptn[y * p.stride + x] & 0x40) == 0)
                src[y * p.stride + x] = 0;
    // Dilation and erosion by the same amount close gaps between strokes without widening the
    // print as a whole, so the templates see solid bands.
    if ((r = cdcDilateMask(src, src, w, h, s, s, 0x40, 7)) != 1 ||
        (r = cdcErodeMask(src, src, w, h, s, s, 0x40, 7)) != 1)
        return r;
    MDBG_IMG(kLogDump, src, w, h, long(s), 2, 100, 100, "LVCDC_LFS_BlkOut.tif");
    return 1;
}

// The planes' scale: scan pixels per 100-dpi pixel.
float stepOf(int resolution) { return float(resolution) / 100.0f; }

/* Planes, edge map, profiles and both checks; *docType 1 or 2 with the
 * rectangle in 100-dpi pixels, 0 when no card. The planes are w100 x h100. */
int32_t searchCard(const lv::ImageView &scan, const CardGeometry &g, bool landscape, int32_t w100, int32_t h100,
                   int32_t *docType, int32_t rect[4])
{
    const uint8_t *image = scan.pixels;
    const int channels = scan.bitsPerPixel / 8, sequence = scan.channelOrder;
    const int32_t width = int32_t(scan.width), height = int32_t(scan.height), bpl = int32_t(scan.stride);
    const float fx = stepOf(scan.xResolution), fy = stepOf(scan.yResolution);
    Planes p;
    p.w = w100;
    p.h = h100;
    p.margin = g.planeMargin;
    p.stride = int64_t(w100) + 2 * g.planeMargin;
    try {
        // Filling with zeros also creates the blank margin that the operators read beyond the
        // image, so it is needed although the image area is overwritten later.
        p.rgb.assign(size_t(3 * p.bytes()), 0);
        p.lum.assign(size_t(p.bytes()), 0);
        p.chr.assign(size_t(p.bytes()), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(5 * p.bytes()));
        return kCdcLowMemory;
    }
    LVLOG(kLogDetail, "pScaledImageRGB=%p\n", static_cast<void *>(p.rgb.data()));
    LVLOG(kLogDetail, "pScaledImageLum=%p\n", static_cast<void *>(p.lum.data()));
    LVLOG(kLogDetail, "pScaledImageChr=%p\n", static_cast<void *>(p.chr.data()));
    int refValue = 0;
    // Only a background reference that is actually available and below 64 counts as dark; it
    // lowers the last argument of the chroma edge call from 9 to 6.
    const bool darkReference = cdcGetBgRefValue(&refValue) != 0 && refValue < 64;
    const int32_t s = int32_t(p.stride);
    uint8_t *rgb = p.at(p.rgb, 3), *lum = p.at(p.lum), *chr = p.at(p.chr);
    int32_t r = cdcResizeRGB({image, width, height, bpl, 8 * channels, sequence}, 8, {nullptr, fx, fy, 100},
                             {rgb, w100, h100, 3 * s});
    if (r == 1)
        r = cdcResizeFromTwoInputs({.pStrip = image,
                                    .nChannels = channels,
                                    .nChannelSeq = sequence,
                                    .nSrcWidth = width,
                                    .nStripLines = height,
                                    .nExtBytesPerLine = bpl},
                                   {.nDoChroma = 1,
                                    .fStepX = fx,
                                    .fStepY = fy,
                                    .pDst = lum,
                                    .pDstComp = lum,
                                    .pDstChr = chr,
                                    .nDstWidth = w100,
                                    .nDstHeight = h100,
                                    .nDstBytesPerLine = s,
                                    .nSampleResolution = 100});
    if (r != 1)
        return r;
    MDBG_IMG(kLogDump, rgb, w100, h100, long(3 * s), 4, 100, 100, "LVCDC_LFS_ScaledImageRGB.tif");
    MDBG_IMG(kLogDump, lum, w100, h100, long(s), 2, 100, 100, "LVCDC_LFS_ScaledImageLum.tif");
    MDBG_IMG(kLogDump, chr, w100, h100, long(s), 2, 100, 100, "LVCDC_LFS_ScaledImageChr.tif");

    try {
        p.edge.assign(size_t(p.bytes()), 0);
        p.ptn.assign(size_t(p.bytes()), 0);
        p.ptnSrc.assign(size_t(p.bytes()), 0);
        p.colStrong.assign(size_t(w100), 0);
        p.colChroma.assign(size_t(w100), 0);
        p.rowStrong.assign(size_t(h100), 0);
        p.rowChroma.assign(size_t(h100), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(3 * p.bytes()));
        return kCdcLowMemory;
    }
    LVLOG(kLogDetail, "pEdgeImage=%p\n", static_cast<void *>(p.edge.data()));
    LVLOG(kLogDetail, "pPtnSrcImage=%p\n", static_cast<void *>(p.ptnSrc.data()));
    LVLOG(kLogDetail, "pPtnImage=%p\n", static_cast<void *>(p.ptn.data()));
    uint8_t *edge = p.at(p.edge), *ptn = p.at(p.ptn), *src = p.at(p.ptnSrc);
    // Luminance and chroma edges go into the same plane, and the profiles are counted only after
    // both, because they need the strong bit as well as the chroma bit.
    r = cdcGetDocEdges({lum, w100, h100, s}, {edge, w100, h100, s},
                       {.nDoDetectHorizontal = 1, .backgroundLumDiff = 12, .backgroundLumVDiff = 12});
    if (r == 1)
        r = cdcGetDocEdgesChrominance(chr, w100, h100, s, edge, w100, h100, s, darkReference ? 6 : 9);
    if (r != 1)
        return r;
    MDBG_IMG(kLogDump, edge, w100, h100, long(s), 2, 100, 100, "LVCDC_LFS_edge.tif");
    r = countEdgeProfiles(edge, w100, h100, s, p.colStrong.data(), p.rowStrong.data(), p.colChroma.data(),
                          p.rowChroma.data());
    if (r != 1)
        return r;

    // The front: red print.
    if ((r = cdcGetRGBChEdges({rgb, w100, h100, 3 * s, 24}, ptn, s, {1, 0x10, 80, 0, 0})) != 1 ||
        (r = cdcDilateMask(ptn, ptn, w100, h100, s, s, 0x10, 5)) != 1 ||
        (r = cdcErodeMask(ptn, ptn, w100, h100, s, s, 0x10, 4)) != 1)
        return r;
    MDBG_IMG(kLogDump, ptn, w100, h100, long(s), 2, 100, 100, "LVCDC_LFS_Red.tif");
    int32_t isCard = 0;
    // The two bits must match the masks: the red mask is built with 0x10 and read through
    // byFrontBit, the rear mask with 0x40 through byRearBit. The border sizes are passed in
    // inches, the card and allowances in plane pixels.
    const CardCheck card{landscape ? 1 : 0, g.xSize, g.ySize,  g.xBorder, g.yBorder, 0x40, 0x10, 4,
                         g.cardX,           g.cardY, g.allowX, g.allowY};
    // Runs either checker on the same edges and profiles; only the mask differs. The flag and
    // rectangle are copied back after every call, so the rear check replaces what the front check
    // left.
    auto check = [&](auto checker, const uint8_t *mask) {
        const CardPlanes planes{w100,
                                h100,
                                s,
                                100,
                                mask,
                                edge,
                                p.colStrong.data(),
                                p.rowStrong.data(),
                                p.colChroma.data(),
                                p.rowChroma.data()};
        CardFound found{isCard, rect[0], rect[1], rect[2], rect[3]};
        const int32_t r = checker(planes, card, &found);
        isCard = found.nIsIDCard;
        rect[0] = found.X;
        rect[1] = found.Y;
        rect[2] = found.SizeX;
        rect[3] = found.SizeY;
        return r;
    };
    if ((r = check(cdcCheckTaiwanIDCardFront, ptn)) != 1)
        return r;
    // A front match ends the search, so the rear mask is not even built.
    if (isCard != 0) {
        *docType = 1;
        return 1;
    }
    // The rear: dark and green print.
    std::fill(p.ptn.begin(), p.ptn.end(), uint8_t(0));
    // Both planes are cleared over their full size, margin included, because ptn still holds the
    // front's red marks. Filling does not reallocate, so the pointers taken above remain valid.
    std::fill(p.ptnSrc.begin(), p.ptnSrc.end(), uint8_t(0));
    if ((r = rearMask(p)) != 1 || (r = check(cdcCheckTaiwanIDCardRear, src)) != 1)
        return r;
    *docType = isCard != 0 ? 2 : 0;
    return 1;
}

} // namespace

// Refusals set result and fall through to one common exit instead of returning, so the outputs are
// written and logged on every path. A return of 1 with DoGetDoc 0 means the search ran without
// finding a card; DocType is 1 for the front and 2 for the rear.
int32_t cdcTaiwanIDCard(const lv::ImageView &image, int nDoExpand, int32_t *DoGetDoc, int32_t *DocType, int32_t *X,
                        int32_t *Y, int32_t *SizeX, int32_t *SizeY)
{
    const uint8_t *pImage = image.pixels;
    const int nChannels = image.bitsPerPixel / 8, nChannelSeq = image.channelOrder;
    const int32_t nWidth = int32_t(image.width), nHeight = int32_t(image.height);
    const int32_t nBytesPerLine = int32_t(image.stride);
    const int32_t nResolutionX = image.xResolution, nResolutionY = image.yResolution;
    LVLOG(kLogDetail, "In\n");
    int32_t result = 1;
    int32_t docType = 0;
    int32_t rect[4] = {0, 0, nWidth, nHeight};
    if (nChannelSeq < 1 || nChannelSeq > 5 || (nChannels != 3 && nChannels != 4)) {
        LVLOG(kLogError, "Warning!! Wrong parameters.\n");
        result = 106;
    } else if (pImage == nullptr || nWidth < 1 || nHeight < 1 || nBytesPerLine < 1 || DoGetDoc == nullptr ||
               X == nullptr || Y == nullptr || SizeX == nullptr || SizeY == nullptr ||
               int64_t(nBytesPerLine) < int64_t(nWidth) * nChannels) {
        // Rows shorter than their pixels would be read past: refused too.
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        result = kCdcBadValue;
    } else if (nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Not support.\n");
        result = kCdcNotSupported;
    } else {
        // A square scan counts as landscape. The orientation is taken from the pixel counts, not
        // from the physical size.
        const bool landscape = nWidth >= nHeight;
        const CardGeometry g = cardGeometry(landscape, nDoExpand != 0);
        const float fx = stepOf(nResolutionX), fy = stepOf(nResolutionY);
        int32_t w100 = 0, h100 = 0;
        result = g.result;
        if (result == 1)
            result = cdcGetResizeInfo(nWidth, nHeight, nHeight, 0, &w100, &h100, fx, fy, nullptr, nullptr);
        // Checked before any plane is allocated, so scans of an unsuitable size cost little and
        // come back with 106.
        if (result == 1 && !scanFitsCard(g, w100, h100)) {
            LVLOG(kLogDetail, "Out: image size does not fit the card, W=%d, H=%d\n", w100, h100);
            result = 106;
        }
        if (result == 1)
            result = searchCard(image, g, landscape, w100, h100, &docType, rect);
        if (result == 1 && docType != 0) {
            // From the planes' pixels to the scan's.
            rect[0] = rnd(float(rect[0]) * fx);
            // Position and size are scaled separately, each axis by its own factor: at 300 dpi an
            // X of 20 becomes 60 and a width of 314 becomes 942.
            rect[2] = rnd(float(rect[2]) * fx);
            rect[1] = rnd(float(rect[1]) * fy);
            rect[3] = rnd(float(rect[3]) * fy);
            if (nDoExpand != 0) {
                // Adds 0.1 inch on every side: at 300 dpi X goes from 60 to 30 and the width from
                // 942 to 1002. The rectangle is not cut to the scan here, so X or Y can be
                // negative and the caller must allow for that.
                const int32_t ex = rnd(0.1 * nResolutionX), ey = rnd(0.1 * nResolutionY);
                rect[0] -= ex;
                rect[2] += 2 * ex;
                rect[1] -= ey;
                rect[3] += 2 * ey;
            }
        }
    }
    // Any failure, or no card, reports the whole scan, so a caller that ignores the return value
    // still gets a usable rectangle.
    if (result != 1 || docType == 0) {
        docType = 0;
        rect[0] = rect[1] = 0;
        rect[2] = nWidth;
        rect[3] = nHeight;
    }
    // Each pointer is tested again because the path that refuses null arguments also ends here.
    // DocType is optional: a null there is not refused above.
    if (DoGetDoc != nullptr)
        *DoGetDoc = docType != 0 ? 1 : 0;
    if (DocType != nullptr)
        *DocType = docType;
    if (X != nullptr)
        *X = rect[0];
    if (Y != nullptr)
        *Y = rect[1];
    if (SizeX != nullptr)
        *SizeX = rect[2];
    if (SizeY != nullptr)
        *SizeY = rect[3];
    LVLOG(kLogDetail, "Out: DoGetDoc=%d\n", docType != 0 ? 1 : 0);
    LVLOG(kLogDetail, "Out: DocType=%d\n", docType);
    LVLOG(kLogDetail, "Out: X=%d\n", rect[0]);
    LVLOG(kLogDetail, "Out: Y=%d\n", rect[1]);
    LVLOG(kLogDetail, "Out: SizeX=%d\n", rect[2]);
    LVLOG(kLogDetail, "Out: SizeY=%d\n", rect[3]);
    LVLOG(kLogDetail, "MSGOut: %d\n", result);
    return result;
}
