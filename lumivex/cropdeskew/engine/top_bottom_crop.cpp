/*
 * top_bottom_crop.cpp - the top/bottom sweeps, their corner traces and the
 * bottom corner rule of the carrier-sheet code.
 */
#include "cropdeskew/engine/top_bottom_crop.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/shadow_profile.h"
#include "cropdeskew/engine/sweep_track.h"
#include "frame/logger.h"

namespace {

// Finds the top or bottom line of a document in an edge map by moving a skewed line inward row by
// row until the recent rows hold enough edge columns. The hit row's point goes into CDCInfo, its
// shadow is measured, and the ends of the edge found there may push the left and right lines
// outward. The found and shadow arrays share one index: 0 top, 1 left, 2 right, 3 bottom. The
// bottom sweep compares its result with the top point in CDCInfo, so the top has to be settled
// first. cdcDetectBottomCorner instead rescans a band around a bottom line that is already known
// and adjusts the side lines alone.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;

using lv::cdc::rnd;

/* Bounds-checked reads of the edge map. */
struct EdgeView {
    // The mask chooses which bits of a map byte count as an edge. A position outside the map reads
    // as no edge, which lets the traces step over the border without checks of their own.
    const uint8_t *edge;
    ptrdiff_t stride;
    int32_t w, h, mask;
    bool at(int32_t x, int32_t y) const
    {
        return x >= 0 && x < w && y >= 0 && y < h && (edge[y * stride + x] & mask) != 0;
    }
};

/* Skew offsets per column, relative to the column `centre`. */
bool columnOffsets(std::vector<int32_t> &off, int32_t w, int32_t centre, double tan, int32_t bits)
{
    const int64_t t = rnd(tan * double(1 << bits));
    for (int32_t c = 0; c < w; ++c)
        off[size_t(c)] = int32_t(((int64_t(1) << (bits - 1)) + int64_t(c - centre) * t) >> bits);
    return true;
}

/* The newest-first history of the row window: scores and raw counts. */
class RowWindow {
public:
    explicit RowWindow(int32_t size) : score_(size_t(size), 0), raw_(size_t(size), 0) {}
    void clear()
    {
        std::fill(score_.begin(), score_.end(), 0);
        std::fill(raw_.begin(), raw_.end(), 0);
    }
    void push(int32_t score, int32_t raw)
    {
        head_ = (head_ + 1) % int32_t(score_.size());
        score_[size_t(head_)] = score;
        raw_[size_t(head_)] = raw;
    }
    /* age 1 is the newest row. */
    int32_t score(int32_t age) const { return score_[index(age)]; }
    int32_t raw(int32_t age) const { return raw_[index(age)]; }
    int32_t scoreSum(int32_t n) const
    {
        int32_t s = 0;
        for (int32_t i = 1; i <= n; ++i)
            s += score(i);
        return s;
    }
    int32_t rawSum(int32_t n) const
    {
        int32_t s = 0;
        for (int32_t i = 1; i <= n; ++i)
            s += raw(i);
        return s;
    }

private:
    size_t index(int32_t age) const
    {
        // The remainder can be negative, so n is added before the second one: with 8 entries,
        // head_ 1 and age 4, -2 becomes 6.
        const int32_t n = int32_t(score_.size());
        return size_t(((head_ - (age - 1)) % n + n) % n);
    }
    std::vector<int32_t> score_, raw_;
    int32_t head_ = 0;
};

/* How many rows back the strong rows of the window began (see the window
 * trigger of the sweep). */
int32_t strongRowAge(const RowWindow &win, int32_t windowRows, int32_t rowThreshold)
{
    for (int32_t i = 2 * windowRows; i >= 2; --i) {
        if (win.raw(i) > rowThreshold)
            return i;
    }
    if (win.raw(1) > rowThreshold)
        return 1;
    int32_t best = -1, bestAge = 1;
    for (int32_t i = 2; i <= windowRows; ++i) {
        if (win.raw(i) > best) {
            best = win.raw(i);
            bestAge = i;
        }
    }
    return win.raw(1) >= best ? 1 : bestAge;
}

// A column and edge row from which a corner is traced; col and row mean nothing while set is
// false.
struct Seed {
    bool set = false;
    int32_t col = 0, row = 0;
};

/* One row of the sweep: what the line at row a met. */
struct RowScan {
    int32_t count = 0, midCount = 0, profileSum = 0, move = 0;
    std::vector<int32_t> listed;
    Seed left, right;
    lv::cdc::SweepTrack track{1, 0};
};

// Holds references to the parameters, map and offsets, so it must not outlive them. The ranges
// skip0 to skip1 and mid0 to mid1 are half open, and an empty one switches its rule off.
struct Sweep {
    const TopBottomCropParams &p;
    const EdgeView &e;
    const std::vector<int32_t> &off;
    bool bottom;
    int32_t skip0, skip1, mid0, mid1;

    // Counts the edges on the line, lists the columns with an edge just outward of it, and finds
    // the first and last long runs of edge columns as corner seeds. Rows have to be passed in
    // sweep order, one step apart, for the track to reuse its earlier looks.
    void scanRow(int32_t a, RowScan &s) const
    {
        s.count = s.midCount = s.profileSum = s.move = 0;
        s.listed.clear();
        s.left = s.right = Seed{};
        int32_t run = 0, runCol = 0, runRow = 0;
        bool longRun = false;
        s.track.moveTo(a);
        for (int32_t c = 0; c < e.w; ++c) {
            // The skipped stripe's edges never count for the row, but the
            // corner runs see them: a run that ends in the stripe ends
            // there, not at the stripe's far side.
            const bool counted = c < skip0 || c >= skip1;
            const int32_t r = a + off[size_t(c)];
            int32_t n = p.nEdgeDepth;
            if (!bottom) {
                // Columns whose row lies off the image are passed over without ending a run, so a
                // run continues on the far side of them.
                if (r >= e.h)
                    continue;
                // Cuts the window at the image's first row: with a depth of 8, row 3 leaves n = 4,
                // rows 3 to 0. A negative row gives n below 1 and is passed over. The bottom case
                // mirrors this at the last row.
                if (r < p.nEdgeDepth)
                    n = r + 1;
            } else {
                if (r < 0)
                    continue;
                if (r > e.h - p.nEdgeDepth)
                    n = e.h - r;
            }
            if (n < 1)
                continue;
            const bool onLine = e.at(c, r);
            if (onLine && counted) {
                ++s.count;
                if (c >= mid0 && c < mid1)
                    ++s.midCount;
            }
            const auto column = [&](int32_t y) { return e.at(c, y); };
            // Asked for skipped columns too: the track needs each column at every step its row is
            // inside the image, or a passed edge would be missed.
            const int32_t outRow = s.track.outward(c, r, n, onLine, column);
            const bool outside = outRow != lv::cdc::SweepTrack::kNone;
            if (outside && counted)
                s.listed.push_back(c);
            bool inside = false;
            int32_t inRow = r;
            if (p.nDoDetectCorner != 0) {
                inRow = s.track.inward(c, r, n, e.h, column);
                inside = inRow != lv::cdc::SweepTrack::kNone;
                // An edge on the line itself counts both outward and inward, so such columns add
                // 2. With nCornerRun 10 a run of them becomes long at its sixth column, while a
                // run with edges on one side only needs eleven.
                const int32_t add = (outside ? 1 : 0) + (inside ? 1 : 0);
                if (add == 0) {
                    if (longRun)
                        s.right = Seed{true, c, r};
                    run = 0;
                    longRun = false;
                } else {
                    if (run == 0) {
                        runCol = c;
                        runRow = outside ? outRow : inRow;
                    }
                    run += add;
                    if (run > p.nCornerRun) {
                        longRun = true;
                        // The left seed is the start of the first long run and is not replaced by
                        // later ones.
                        if (!s.left.set)
                            s.left = Seed{true, runCol, runRow};
                        if (outside)
                            s.right = Seed{true, c, outRow};
                    }
                }
            }
            // The examined pixels reach the image border where the document crosses it.
            const bool nearBorder = bottom ? e.h - (r + n) < p.nProfileNear : r + 1 - n < p.nProfileNear;
            // Where the window's outermost row comes within nProfileNear of the image border, the
            // border profile adds its weight to the score. The move of n - 1 rows later shifts the
            // line out to the end of that window; the last such column sets it.
            if (counted && nearBorder && outside && p.pnBorderProfile[c] > 0) {
                s.profileSum += p.pnBorderProfile[c];
                s.move = n - 1;
            }
        }
    }
};

/* Follows the found edge from a seed sideways (dir -1 left, +1 right) and
 * gives the column just past its last edge column; *row the edge's row.
 * The vertical look bridges steps of the edge, but the trace stays within
 * nWindowRows of the line through the seed: step by step it would
 * otherwise climb the side edge of a turned document to its far end and
 * on along whatever touches it there, and the side line, moved out to such
 * a corner, lies past the document. */
int32_t traceCorner(const TopBottomCropParams &p, const EdgeView &e, const std::vector<int32_t> &off, Seed seed,
                    int32_t dir, int32_t *row)
{
    int32_t col = seed.col, cornerRow = seed.row;
    int32_t drift = 0; // rows the trace has stepped off the seed's line
    int32_t budget = p.nCornerGap;
    for (int32_t c = seed.col + dir; c >= 0 && c < e.w; c += dir) {
        // The row expected at c if the edge follows the skew from the last accepted column.
        const int32_t y = cornerRow + off[size_t(c)] - off[size_t(col)];
        bool cont = e.at(c, y);
        int32_t newRow = y;
        const bool roomBeyond = dir < 0 ? c > 0 : c < e.w - 1;
        // Looks up to nCornerGap - 1 columns ahead, one row either way, so a short break does not
        // count as a miss. The trace still advances by one column and keeps the expected row.
        if (!cont && p.nCornerGap > 1 && roomBeyond) {
            for (int32_t k = 1; k < p.nCornerGap && !cont; ++k) {
                const int32_t x = c + dir * k;
                if (x < 0 || x >= e.w)
                    break;
                cont = e.at(x, y) || (y < e.h - 1 && e.at(x, y + 1)) || (y > 0 && e.at(x, y - 1));
            }
        }
        if (!cont && p.nWindowRows > 2) {
            for (int32_t k = 2; k < p.nWindowRows && !cont; ++k) {
                // The limit applies to the total drift, not to this step: with nWindowRows 6 and a
                // drift of 3, a step of 2 down is allowed, a step of 3 down is not, and a step of
                // 3 up brings the drift back to 0.
                if (std::abs(drift + k) < p.nWindowRows && e.at(c, y + k)) {
                    cont = true;
                    newRow = y + k;
                } else if (std::abs(drift - k) < p.nWindowRows && e.at(c, y - k)) {
                    cont = true;
                    newRow = y - k;
                }
            }
        }
        if (cont) {
            col = c;
            drift += newRow - y;
            cornerRow = newRow;
            // Only misses in a row use up the budget: with nCornerGap 3 the third one in
            // succession ends the trace.
            budget = p.nCornerGap;
        } else if (--budget <= 0) {
            break;
        }
    }
    *row = cornerRow;
    // One past the last edge column, so it can be -1 or the map's width. The row handed back
    // belongs to the column before it.
    return col + dir;
}

/* The corner rule of one side (1 left, 2 right) at a traced corner.
 * Returns 1 or a failing corner shadow measurement's result. */
int32_t applyCorner(const TopBottomCropParams &p, CDCInfo *info, bool bottom, int32_t side, int32_t cornerCol,
                    int32_t cornerRow, int32_t *found, int32_t *shadow, std::vector<int32_t> &rowOffsets)
{
    const bool right = side == 2;
    const double tan = p.dTan;
    const int32_t m = p.nDoDetectHorizontal != 0 ? rnd(p.nCornerMargin * p.dCos) : 0;
    int32_t &px = right ? info->nBorderPos_R_X : info->nBorderPos_L_X;
    int32_t &py = right ? info->nBorderPos_R_Y : info->nBorderPos_L_Y;
    // The side line's column at the corner's row. With the line at column 100, row 500 and a
    // tangent of 0.02, row 100 gives 100 + 8 = 108.
    const int32_t lineX = px - rnd((cornerRow - py) * tan);
    const bool wasFound = found[side] != 0;
    // A line already found only moves outward, and only for a corner beyond the margin m; a corner
    // inside it leaves the line and its shadow untouched.
    const bool outside = right ? lineX + m < cornerCol : cornerCol < lineX - m;
    if (!outside && wasFound)
        return 1;
    if (wasFound || p.nDoDetectHorizontal != 0) {
        // Projects the corner back to the line's reference row, which stays as it was. In the
        // example above a left corner at column 95 gives 95 - 8 = 87, and the line then passes
        // through 95 at row 100.
        px = cornerCol - rnd((py - cornerRow) * tan);
    } else {
        px = cornerCol;
        py = cornerRow;
    }
    // Distance between the old line and the corner shifted by the old shadow. It decides whether
    // that shadow can stay: it is dropped for a new line, a distance of nCornerShadowInside or
    // more, or one from nCornerShadowMin up to nCornerShadowMax.
    const int32_t d = std::abs(right ? cornerCol - shadow[side] - lineX : cornerCol + shadow[side] - lineX);
    if (d >= p.nCornerShadowInside || !wasFound || (p.nCornerShadowMin <= d && d < p.nCornerShadowMax)) {
        shadow[side] = 0;
        if (p.nDoDetectHorizontal != 0 && p.nKeepShadow == 0) {
            const int32_t H = info->SampleHeight;
            const int32_t s2 = 2 * int32_t(std::fabs(info->fSmpScaleY + 0.5));
            const int32_t first = p.nShadowOutsideTB + p.nShadowInsideTB;
            std::vector<int32_t> rows;
            rows.reserve(size_t(std::max(p.nEdgeDepth, 0)));
            // Picks nEdgeDepth rows on the document side of the corner, clear of the shadow zone
            // of the top or bottom line. With a corner at row 40 on top, first 12 and s2 2, these
            // are rows 52, 54, 56 and so on. The bounds check has to come before the write, as
            // rowOffsets is indexed by image row.
            for (int32_t k = 0; k < p.nEdgeDepth; ++k) {
                const int32_t y = bottom ? cornerRow - first - k * s2 : cornerRow + first + k * s2;
                if (y < 0 || y >= H)
                    break;
                rows.push_back(y);
                rowOffsets[size_t(y)] = rnd((y - cornerRow) * tan) - cornerCol;
            }
            // If the image ends before all rows fit, no measurement is made and the shadow stays
            // 0.
            if (int32_t(rows.size()) == p.nEdgeDepth) {
                const ShadowWalkLR walk{p.nShadowWindow,        p.nEdgeDepth,    p.nCornerShadowInside,
                                        p.nCornerShadowOutside, p.nShadowMinRun, p.nShadowMinLen,
                                        p.nShadowRiseSum,       p.nShadowStep,   p.nShadowStrongStep};
                int32_t s = 0;
                const int32_t r = cdcDetectShadowLR(right ? -1 : 1, 1, &s,
                                                    {info->pSmpImageLum.data(), info->SampleWidth, H, info->nSmpStride},
                                                    int32_t(rows.size()), 0, rows.data(), rowOffsets.data(), walk);
                // On failure the side line has already moved, but found[side] keeps its earlier
                // value.
                if (r < 1)
                    return r;
                // Shadows are stored as negative widths here, and short ones are ignored: with
                // nCornerShadowMin 3, -5 is kept and -2 leaves 0.
                if (r == 1 && s <= -p.nCornerShadowMin)
                    shadow[side] = s;
            }
        }
    }
    found[side] = 1;
    return 1;
}

// A whole-page strip after the first: whether a top edge crosses the 0.8
// inch above the strip (it must be passed before a new one counts).
bool edgeCrossesAbove(const TopBottomCropParams &p, const EdgeView &e, const std::vector<int32_t> &off, int32_t R)
{
    const int32_t W = e.w, H = e.h;
    const int32_t above = int32_t(float(R) * 0.8f);
    std::vector<int32_t> recent(size_t(p.nEdgeDepth), 0);
    for (int32_t a = -above, i = 0; a < 0; ++a, ++i) {
        int32_t count = 0;
        for (int32_t c = 0; c < W; ++c) {
            const int32_t r = a + off[size_t(c)];
            if (r >= p.nEdgeDepth && r < H && e.at(c, r))
                ++count;
        }
        recent[size_t(i % p.nEdgeDepth)] = count;
        int32_t sum = 0;
        for (int32_t v : recent)
            sum += v;
        if (sum > p.nRowThreshold)
            return true;
    }
    return false;
}

// Rows of the sweep (inclusive): top from above the strip down to the end
// row, bottom from below the strip (the end-of-page gap) up to the low row.
void sweepRows(bool bottom, const TopBottomCropParams &p, const CDCInfo &info, int32_t *first, int32_t *last)
{
    const int32_t R = info.SampleResolution, H = info.SampleHeight;
    const int32_t d8 = int32_t(R * 0.800000011920929);
    // A rough box over 4 inches tall is trusted to limit the search; otherwise the strip's own
    // height does. At 200 dpi with H 2000 and a box from 100 to 1500, the top sweep ends at row
    // 1339 and the bottom sweep at row 261.
    const bool tall = int32_t(float(R) * 4.0f) < info.nDocPos_Bottom - info.nDocPos_Top;
    if (!bottom) {
        int32_t end = tall ? std::min(info.nDocPos_Bottom - d8, H - d8) : H - d8;
        // Where the strip is too short for the 0.8 inch limits, the sweep covers nearly the whole
        // height instead.
        if (end < d8)
            end = H - 1;
        *first = -p.nAboveRows;
        *last = end - 1;
    } else {
        int32_t low = tall ? std::max(d8 + info.nDocPos_Top, d8) : d8;
        if (low > H - d8)
            low = 1;
        *first = int32_t((p.dSzEOPGap + p.dBottomGuard) * R) + H;
        *last = low + 1;
    }
}

// No line found: the rough document box's top or bottom (the carried-over
// rows' end when the box starts inside them).
void roughLine(bool bottom, CDCInfo *info)
{
    // Only the point is filled in. The caller has set found to 0, which is how a rough line is
    // told from a detected one.
    if (!bottom) {
        info->nBorderPos_T_X = (info->nDocPos_Left + info->nDocPos_Right) / 2;
        info->nBorderPos_T_Y = info->nIsNotFirstStrip != 0 && info->nSmpTopExLines > info->nDocPos_Top
                                   ? info->nSmpTopExLines
                                   : info->nDocPos_Top;
    } else {
        info->nBorderPos_B_X = (info->nDocPos_Left + info->nDocPos_Right) / 2;
        info->nBorderPos_B_Y = info->nDocPos_Bottom;
    }
}

// Returns 1 both for a detected line and for the rough fallback, so the found entry has to be
// checked as well. Bad arguments and failed measurements return their own codes.
int32_t croppingTopBottom(bool bottom, const TopBottomCropParams &p, CDCInfo *info, int32_t *found, int32_t *shadow)
{
    const int32_t idx = bottom ? 3 : 0;
    // Cleared before the arguments are checked, so a refused call does not leave an earlier
    // strip's result behind.
    if (found != nullptr)
        found[idx] = 0;
    if (shadow != nullptr)
        shadow[idx] = 0;
    const int32_t W = info != nullptr ? info->SampleWidth : 0, H = info != nullptr ? info->SampleHeight : 0;
    const uint8_t *edge = info != nullptr ? info->edgeOrigin() : nullptr;
    if (p.nEdgeDepth < 1 || p.nShadowWindow < 1 || p.nWindowRows < 1 || info == nullptr || found == nullptr ||
        shadow == nullptr || edge == nullptr || W < 1 || H < 1 || info->nEdgeStride < W ||
        p.pnBorderProfile == nullptr || p.nFixedBits < 1 || p.nFixedBits > 24) {
        LVLOG(kLogError, "Error!! - Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    const int32_t R = info->SampleResolution;
    const int32_t w1 = int32_t(float(R) + 0.5f);
    // A band one inch wide around the middle, or the full width on a narrower image: W 1700 at 200
    // dpi gives columns 750 to 949.
    int32_t mid0 = (W - w1) >> 1, mid1 = mid0 + w1;
    if (W < mid1 || mid0 < 0) {
        mid0 = 0;
        mid1 = W;
    }
    if (bottom)
        mid0 = mid1 = 0; // the bottom sweep gives the middle inch no extra weight

    // Large enough for both sums taken below, nEdgeDepth scores and 2 * nWindowRows raw counts; a
    // smaller ring would count rows twice.
    const int32_t winSize = std::max(2 * p.nWindowRows, p.nEdgeDepth);
    const uint64_t words =
        uint64_t(H) + uint64_t(W) + uint64_t(std::max(p.nMemExtra, 0)) + uint64_t(p.nEdgeDepth) + uint64_t(winSize);
    std::vector<int32_t> off, rowOffsets;
    RowScan scan;
    try {
        if (words * 4 > UINT32_MAX)
            throw std::bad_alloc();
        off.resize(size_t(W));
        rowOffsets.assign(size_t(H), 0);
        scan.listed.reserve(size_t(W));
        scan.track = lv::cdc::SweepTrack(bottom ? -1 : 1, W);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              uint32_t(std::min<uint64_t>(words * 4, UINT32_MAX)));
        return lv::cdc::kCdcLowMemory;
    }
    RowWindow win(winSize);
    columnOffsets(off, W, W / 2, p.dTan, p.nFixedBits);
    const EdgeView e{edge, info->nEdgeStride, W, H, p.nEdgeMask};
    const int32_t b = p.nFixedBits;
    const int32_t midWeight = rnd(0.4 * double(1 << b));

    bool ready = true;
    if (!bottom && p.nIsPageContinuation != 0) {
        // An edge still crossing from the previous strip suppresses hits until it has been passed.
        ready = !edgeCrossesAbove(p, e, off, R);
        win.clear();
    }

    int32_t skip0 = 0, skip1 = 0;
    if (p.nIsDarkBg != 0) {
        skip0 = std::max(0, W / 2 - p.nMidSkip);
        skip1 = std::min(W, W / 2 + p.nMidSkip);
    }
    const Sweep sweep{p, e, off, bottom, skip0, skip1, mid0, mid1};

    int32_t first = 0, last = 0; // inclusive
    sweepRows(bottom, p, *info, &first, &last);
    const int32_t dir = bottom ? -1 : 1;
    const int32_t threshold = p.nThreshold;
    int32_t result = 1;
    bool hit = false;
    int32_t a = first;
    for (; bottom ? a >= last : a <= last; a += dir) {
        sweep.scanRow(a, scan);
        // Edges in the middle inch count 1.4 times: with 16 fixed bits, 50 edges of which 20 are
        // in the middle score 50 + 8 = 58. For the bottom midCount is 0 and the score equals the
        // count.
        const int32_t score = scan.count + ((scan.midCount * midWeight + (1 << (b - 1))) >> b);
        win.push(score, scan.count);
        const int32_t scoreSum = scan.profileSum + win.scoreSum(p.nEdgeDepth);
        const int32_t windowSum = win.rawSum(2 * p.nWindowRows);
        if (!ready) {
            // The old edge is passed once the score falls to nRowThreshold. The window is emptied
            // so its rows cannot trigger the next hit, and this row is skipped too.
            if (scoreSum <= p.nRowThreshold) {
                win.clear();
                ready = true;
            }
            continue;
        }
        // Two triggers: a strong score over the last nEdgeDepth rows, or a weaker edge spread over
        // 2 * nWindowRows rows of raw counts.
        if (scoreSum <= threshold && windowSum <= p.nWindowThreshold)
            continue;
        hit = true;
        // The window trigger can fire on a row with no listed column; the middle column then
        // stands in, since the steps below need at least one.
        if (scan.listed.empty())
            scan.listed.push_back(W / 2);
        if (scoreSum > threshold && p.nDoKeepShadow == 0) {
            // The measurement's run and length thresholds come in the order
            // each search has always passed them.
            const ShadowWalkTB walk{p.nShadowWindow,
                                    p.nEdgeDepth,
                                    p.nShadowInsideTB,
                                    p.nShadowOutsideTB,
                                    bottom ? p.nShadowMinRun : p.nShadowMinLen,
                                    bottom ? p.nShadowMaxRun : p.nShadowMinRun,
                                    bottom ? p.nShadowMinLen : p.nShadowMaxRun,
                                    p.nShadowSlowRiseSum,
                                    p.nShadowRiseSum,
                                    p.nShadowStep,
                                    p.nShadowStrongStep,
                                    p.nShadowFlat};
            result =
                cdcDetectShadowTB(bottom ? -1 : 1, &shadow[idx], {info->pSmpImageLum.data(), W, H, info->nSmpStride},
                                  int32_t(scan.listed.size()), a, scan.listed.data(), off.data(), walk);
            if (result < 1)
                return result;
        }
        // Columns are listed in ascending order, so this is their median. The top then prefers the
        // listed column nearest the middle.
        int32_t x = scan.listed[scan.listed.size() / 2];
        if (!bottom) {
            for (int32_t c : scan.listed) {
                if (std::abs(c - W / 2) < std::abs(x - W / 2))
                    x = c;
            }
        }
        // The line's row offset at x, as a is the row at the middle column: 200 columns to the
        // right at a tangent of 0.01 adds 2 rows.
        const int32_t skew = int32_t(0.5 - (W / 2 - x) * p.dTan);
        // The window trigger fires later than the edge began, so the line goes back to the strong
        // row; the score trigger needs no such step.
        const int32_t age = scoreSum > threshold ? 0 : strongRowAge(win, p.nWindowRows, p.nRowThreshold);
        if (!bottom) {
            info->nBorderPos_T_X = x;
            // Moves the line outward from the hit row and keeps it inside the image: a 120,
            // nEdgeBack 3, move 0, skew 2 and age 4 give row 115. The bottom adds the same
            // amounts, with the skew's sign unchanged.
            info->nBorderPos_T_Y = std::max(0, a - p.nEdgeBack - scan.move + skew - age);
        } else {
            info->nBorderPos_B_X = x;
            info->nBorderPos_B_Y = std::min(H - 1, a + p.nEdgeBack + scan.move + skew + age);
        }
        found[idx] = 1;
        break;
    }

    if (hit && bottom) {
        // A bottom this close to the top is a line inside the document.
        const int64_t dx = info->nBorderPos_B_X - info->nBorderPos_T_X;
        const int64_t dy = info->nBorderPos_B_Y - info->nBorderPos_T_Y;
        // At 200 dpi the limit is 160 rows: a bottom point 30 columns and 150 rows from the top
        // point gives 23400 against 25600 and is rejected.
        const int64_t limit = int64_t(R * 0.8);
        if (dx * dx + dy * dy <= limit * limit)
            hit = false;
    }
    if (!hit) {
        found[idx] = 0;
        shadow[idx] = 0;
        roughLine(bottom, info);
        return 1;
    }
    if (p.nDoDetectCorner == 0)
        return result;

    // Corners: trace the found edge to its ends.
    const bool trace = p.nDoDetectHorizontal == 0 || (p.nDoDetectSideDiff == 0 && p.nDoDetectSide != 0);
    // The side number is also the index into found and shadow, and picks the trace direction.
    for (int32_t side : {1, 2}) {
        const Seed seed = side == 1 ? scan.left : scan.right;
        if (!seed.set)
            continue;
        int32_t col = seed.col, row = seed.row;
        if (trace)
            col = traceCorner(p, e, off, seed, side == 1 ? -1 : 1, &row);
        const int32_t r = applyCorner(p, info, bottom, side, col, row, found, shadow, rowOffsets);
        if (r < 1)
            return r;
    }
    return result;
}

int32_t croppingEntry(bool bottom, const TopBottomCropParams &p, CDCInfo *info, int32_t *found, int32_t *shadow)
{
    const int32_t result = croppingTopBottom(bottom, p, info, found, shadow);
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}

} // namespace

// Both arrays need entries 0 to 2 here, since the corner step may update the left and right lines
// along with the top.
int32_t cdcCroppingTop(const TopBottomCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow)
{
    LVLOG(kLogStep, "In\n");
    return croppingEntry(false, p, pInfo, pnFound, pnShadow);
}

// Reads the top point from pInfo to reject a line too close to it, so that point must be set
// before the call. The arrays need entries 0 to 3.
int32_t cdcCroppingBottom(const TopBottomCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow)
{
    LVLOG(kLogStep, "In\n");
    return croppingEntry(true, p, pInfo, pnFound, pnShadow);
}

// Walks the known bottom line, looks for edges in a band around it and takes the ends of the long
// runs as corners. The bottom point must be set, and so must the side lines' rows, which are kept
// as reference. Unlike the sweep's corner rule it uses no margin and leaves shadows alone.
int32_t cdcDetectBottomCorner(int32_t nEdgeMask, CDCInfo *pInfo, int32_t *pnFound, const lv::cdc::EdgePlane &edge,
                              double dTan, int32_t nFixedBits, int32_t nBandHalf, int32_t nMinRun)
{
    const uint8_t *pEdge = edge.pEdge;
    const int32_t nWidth = edge.nWidth, nHeight = edge.nHeight, nStride = edge.nStride;
    LVLOG(kLogStep, "In\n");
    if (pInfo == nullptr || pnFound == nullptr || pEdge == nullptr || nWidth < 1 || nHeight < 1 || nStride < nWidth ||
        nFixedBits < 1 || nFixedBits > 24) {
        LVLOG(kLogError, "Error!! - Wrong parameters.\n");
        LVLOG(kLogStep, "MsgOut: %d\n", -2);
        return lv::cdc::kCdcBadValue;
    }
    std::vector<int32_t> shift;
    try {
        shift.resize(size_t(nWidth));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", uint32_t(nWidth) * 4u);
        LVLOG(kLogStep, "MsgOut: %d\n", -9);
        return lv::cdc::kCdcLowMemory;
    }
    // Centred on the bottom point's own column, because nBorderPos_B_Y is the line's row there.
    columnOffsets(shift, nWidth, pInfo->nBorderPos_B_X, dTan, nFixedBits);
    const EdgeView e{pEdge, nStride, nWidth, nHeight, nEdgeMask};
    Seed left, right;
    int32_t run = 0, runCol = 0, runRow = 0;
    for (int32_t c = 0; c < nWidth; ++c) {
        const int32_t r = pInfo->nBorderPos_B_Y + shift[size_t(c)];
        int32_t edgeRow = -1;
        // The topmost edge in the band wins; with r 100 and nBandHalf 4 the rows are 96 to 103.
        for (int32_t y = std::max(0, r - nBandHalf); y < std::min(nHeight, r + nBandHalf); ++y) {
            if (e.at(c, y)) {
                edgeRow = y;
                break;
            }
        }
        if (edgeRow >= 0) {
            if (run == 0) {
                runCol = c;
                runRow = edgeRow;
            }
            ++run;
            // A run counts from its nMinRun + 1st column on; the first such run gives the left
            // corner and the last one the right.
            if (run > nMinRun) {
                if (!left.set)
                    left = Seed{true, runCol, runRow};
                right = Seed{true, c, edgeRow};
            }
        } else {
            if (run > nMinRun)
                right = Seed{true, c, r};
            run = 0;
        }
    }
    if (left.set) {
        const int32_t lineX = pInfo->nBorderPos_L_X - rnd((left.row - pInfo->nBorderPos_L_Y) * dTan);
        // An existing line moves only outward, while a missing one is set from the corner wherever
        // it lies.
        if (left.col < lineX || pnFound[1] == 0) {
            pInfo->nBorderPos_L_X = left.col - rnd((pInfo->nBorderPos_L_Y - left.row) * dTan);
            pnFound[1] = 1;
        }
    }
    if (right.set) {
        const int32_t lineX = pInfo->nBorderPos_R_X - rnd((right.row - pInfo->nBorderPos_R_Y) * dTan);
        if (right.col > lineX || pnFound[2] == 0) {
            pInfo->nBorderPos_R_X = right.col - rnd((pInfo->nBorderPos_R_Y - right.row) * dTan);
            pnFound[2] = 1;
        }
    }
    LVLOG(kLogStep, "MsgOut: %d\n", 1);
    return 1;
}
