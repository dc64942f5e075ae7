/*
 * compound_tests.cpp - double punches (two overlapping circles of one
 * diameter) and oblong holes (two half circles joined by straight
 * sides): score, fit and verification, with the conventions of the
 * square and circle tests.
 */
#include <algorithm>
#include <cstdlib>

#include "repair/holes/punch_holes.h"

namespace lv::phr {

namespace {

// Used while searching for positions, so that outline and interior shares weigh the same; the
// caller's weights enter only in the final score.
constexpr ShapeWeights kPlainWeights{1024, 1024};

// Share of set outline pixels minus share of set interior pixels, each times its weight. With
// weights of 1024, 150 of 200 outline and 10 of 100 interior pixels give 768 - 102 = 666. An empty
// part contributes 0, and a crowded interior can make the result negative.
int32_t shareScore(ShapeWeights w, int64_t outlineSet, int64_t outlineSize, int64_t interiorSet, int64_t interiorSize)
{
    const int64_t outline = outlineSize > 0 ? w.outline * outlineSet / outlineSize : 0;
    const int64_t interior = interiorSize > 0 ? w.interior * interiorSet / interiorSize : 0;
    return static_cast<int32_t>(outline - interior);
}

uint8_t *pixelAt(const HoleMask &m, int32_t x, int32_t y) { return m.mask + static_cast<int64_t>(y) * m.stride + x; }

// Sets or clears bits at the template's offsets from (x, y), leaving the other bits of each byte
// alone. Nothing is clipped, so the caller must place the whole template inside the mask.
void markList(const HoleMask &m, const PHRTemplateList &list, int32_t x, int32_t y, uint8_t bits, bool set)
{
    uint8_t *base = pixelAt(m, x, y);
    for (int32_t i = 0; i < list.count; ++i)
        base[list.offsets[i]] = set ? base[list.offsets[i]] | bits : base[list.offsets[i]] & ~bits;
}

// The candidate widened by 5 pixels on each side and cut to the mask, with inclusive edges.
// Positions searched within it therefore stay inside the planes.
Box window5(const Box &c, const HoleMask &m)
{
    return {std::max(c.left - 5, 0), std::max(c.top - 5, 0), std::min(c.right + 5, m.stride - 1),
            std::min(c.bottom + 5, m.height - 1)};
}

struct BestCircle {
    int32_t x = 0, y = 0, score = 0;
};

} // namespace

// Scores two circles of diameter d, given by the top left corners of their boxes, as one shape.
// Temporary marks in the mask show where the circles meet, so that shared pixels leave the totals
// instead of distorting the shares.
int32_t PHRDoublePunchScore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d, const PHRTemplateTable &t,
                            const HoleMask &m, ShapeWeights w)
{
    const PHRTemplateList &ring = t.get(d, kRingFull);
    const PHRTemplateList &disk = t.get(d - 6, kDiskFull);
    markList(m, ring, x1, y1, kMaskFirst, true);
    // The interior disk is 6 smaller than the ring and set in by 3, which keeps it centred: d = 50
    // gives a disk of 44.
    markList(m, disk, x2 + 3, y2 + 3, kMaskSecond, true);
    const uint8_t *r1 = pixelAt(m, x1, y1), *r2 = pixelAt(m, x2, y2);
    int64_t total = 2 * int64_t{ring.count}, counted = 0;
    for (int32_t i = 0; i < ring.count; ++i) {
        const uint8_t a = r1[ring.offsets[i]], b = r2[ring.offsets[i]];
        // An arc of the first ring inside the second disk is no outline of the joined shape, so it
        // leaves the total. Below, pixels of the second ring that fall on the first ring are
        // dropped, so they count once.
        if (a & kMaskSecond)
            --total;
        else
            counted += a & kMaskEdge;
        if (b & kMaskFirst)
            --total;
        else
            counted += b & kMaskEdge;
    }
    int32_t score = 0;
    // At least half of the remaining outline must be set. Rings of 180 pixels with 40 dropped
    // leave 320, so 160 set pixels just pass; with fewer the score stays 0.
    if (counted * 1024 >= total * 512) {
        const uint8_t *i1 = pixelAt(m, x1 + 3, y1 + 3), *i2 = pixelAt(m, x2 + 3, y2 + 3);
        int64_t interiorTotal = 2 * int64_t{disk.count}, interior = 0;
        // The overlap is skipped in the first disk and counted in the second, so it enters the
        // interior share once.
        for (int32_t i = 0; i < disk.count; ++i) {
            const uint8_t a = i1[disk.offsets[i]];
            if (a & kMaskSecond)
                --interiorTotal;
            else
                interior += a & kMaskEdge;
            interior += i2[disk.offsets[i]] & kMaskEdge;
        }
        score = shareScore(w, counted, total, interior, interiorTotal);
    }
    // Both marks must go on every path, including a score of 0, or they would remove pixels from
    // the next position scored on this mask.
    markList(m, ring, x1, y1, kMaskFirst, false);
    markList(m, disk, x2 + 3, y2 + 3, kMaskSecond, false);
    return score;
}

// For each diameter, finds the best circle near the start of the candidate, then the best partner
// overlapping it, and scores the two together. Diameters run downwards and only a higher score
// replaces the best, so the larger diameter wins a tie.
PairFit PHRFitDoublePunch(const Box &c, const PHRTemplateTable &t, const HoleMask &m, ShapeWeights w)
{
    constexpr CircleLimits kLimits{256, 512};
    const Box win = window5(c, m);
    const int32_t ww = win.width(), wh = win.height();
    const bool tall = wh > ww;
    PairFit best;
    // A 60 x 100 window tries diameters 60 down to 45. For 60 x 140 the lower bound of 65 exceeds
    // 60, so the loop does not run and the default result is returned.
    const int32_t high = std::min(std::min(ww, wh) + 5, 60), low = std::max((std::max(ww, wh) >> 1) - 5, 40);
    for (int32_t d = high; d >= low; --d) {
        if (d > ww || d > wh)
            continue;
        // The first circle lies near the candidate's start.
        const int32_t lastRow = tall ? std::min(c.top + d + 5, m.height - 1) : win.bottom;
        // In a window that is not tall the start is the left end. With c.left = 100 and d = 50,
        // lastCol is 155, so away from the mask border x runs from 95 to 106.
        const int32_t lastCol = tall ? win.right : std::min(c.left + d + 5, m.stride - 1);
        BestCircle first;
        for (int32_t y = win.top; y + d - 1 <= lastRow; ++y)
            for (int32_t x = win.left; x + d - 1 <= lastCol; ++x) {
                const int32_t s = PHRCircleScore(x, y, d, t, m, kLimits, kPlainWeights);
                if (s > first.score)
                    first = {x, y, s};
            }
        // Without a first circle of at least a quarter of full score there is nothing to pair, and
        // the second search is skipped.
        if (first.score < 256)
            continue;
        BestCircle second;
        // Equal diameters make the distance between corners the distance between centres. It must
        // be at least 10 and below d - 1: for d = 50 an offset of 45 gives 2025 and passes, 49
        // gives 2401 and is refused. The row limits of the loop below only save work.
        const int64_t far = int64_t{d - 1} * (d - 1);
        for (int32_t y = std::max(win.top, first.y - d); y + d - 1 <= win.bottom && y <= first.y + d; ++y)
            for (int32_t x = win.left; x + d - 1 <= win.right; ++x) {
                const int64_t dx = x - first.x, dy = y - first.y, q = dx * dx + dy * dy;
                if (q <= 99 || q >= far)
                    continue;
                const int32_t s = PHRCircleScore(x, y, d, t, m, kLimits, kPlainWeights);
                if (s > second.score)
                    second = {x, y, s};
            }
        if (second.score < 256)
            continue;
        const int32_t s = PHRDoublePunchScore(first.x, first.y, second.x, second.y, d, t, m, w);
        if (s > best.score)
            best = {{first.x, first.y, first.x + d - 1, first.y + d - 1},
                    {second.x, second.y, second.x + d - 1, second.y + d - 1},
                    s};
    }
    return best;
}

// half selects top, bottom, left or right as 1 to 4. For top and left, (x, y) is the top left
// corner of the full d x d box; for bottom and right it is the bottom right corner, so the inset
// of the interior disk changes sign. Fewer than half the ring pixels set gives 0.
int32_t PHRHalfRingScore(int32_t x, int32_t y, int32_t d, const PHRTemplateTable &t, int half, const HoleMask &m,
                         ShapeWeights w)
{
    if (half < 1 || half > 4)
        return 0;
    static constexpr TemplateKind kRing[] = {kRingTop, kRingBottom, kRingLeft, kRingRight};
    static constexpr TemplateKind kDisk[] = {kDiskTop, kDiskBottom, kDiskLeft, kDiskRight};
    const int32_t inward = half == 1 || half == 3 ? 3 : -3;
    const PHRTemplateList &ring = t.get(d, kRing[half - 1]);
    const PHRTemplateList &disk = t.get(d - 6, kDisk[half - 1]);
    const int32_t rs = countSet(m, ring, x, y);
    if (ring.count == 0 || int64_t{rs} * 1024 < int64_t{ring.count} * 512)
        return 0;
    return shareScore(w, rs, ring.count, countSet(m, disk, x + inward, y + inward), disk.count);
}

// Scores a box as two half circles, whose diameter is the shorter side, joined by straight sides
// along the longer one. Cheap tests come first: a quarter of the two rings, then half of the whole
// outline, and only then the interior is counted.
int32_t PHREllipseScore(const Box &b, const PHRTemplateTable &t, const HoleMask &m, ShapeWeights w)
{
    const int32_t W = b.width(), H = b.height();
    const bool lying = W >= H;
    const int32_t D = lying ? H : W;
    const PHRTemplateList &ringA = t.get(D, lying ? kRingLeft : kRingTop);
    const PHRTemplateList &ringB = t.get(D, lying ? kRingRight : kRingBottom);
    const int64_t ringSet = countSet(m, ringA, b.left, b.top) + countSet(m, ringB, b.right, b.bottom);
    const int64_t ringSize = int64_t{ringA.count} + ringB.count;
    if (ringSize == 0 || ringSet * 1024 < ringSize * 256)
        return 0;

    // Straight sides: any set pixel near each side line counts its column (row).
    const int32_t v = (D + 1) >> 1;
    const int32_t from = (lying ? b.left : b.top) + v, to = (lying ? b.right : b.bottom) - v;
    // For an odd square box, such as 41 x 41, to - from + 1 is -1; the clamp keeps that out of the
    // totals. The loops over k then do not run.
    const int32_t n = std::max(to - from + 1, 0);
    const int32_t nearLow = lying ? b.top : b.left, nearHigh = lying ? b.bottom : b.right;
    const int32_t limit = (lying ? m.height : m.stride) - 1;
    int64_t sides = 0;
    for (int32_t k = from; k <= to; ++k) {
        bool low = false, high = false;
        // Looks from 2 pixels outside the side line to 3 inside it, so a slightly bent or shifted
        // edge still counts. Clamping keeps the probe within the mask.
        for (int32_t j = -2; j <= 3; ++j) {
            const int32_t a = std::clamp(nearLow + j, 0, limit), z = std::clamp(nearHigh - j, 0, limit);
            low = low || ((lying ? m.at(k, a) : m.at(a, k)) & kMaskEdge);
            high = high || ((lying ? m.at(k, z) : m.at(z, k)) & kMaskEdge);
        }
        sides += low + high;
    }
    // A position along the sides adds 6 to the total and 3 for each side found, so complete sides
    // reach their full share: with n = 60, 120 hits give 360 of 360.
    const int64_t total = ringSize + 6 * int64_t{n}, set = ringSet + 3 * sides;
    if (set * 1024 < total * 512)
        return 0;

    const PHRTemplateList &diskA = t.get(D - 6, lying ? kDiskLeft : kDiskTop);
    const PHRTemplateList &diskB = t.get(D - 6, lying ? kDiskRight : kDiskBottom);
    int64_t interior = countSet(m, diskA, b.left + 3, b.top + 3) + countSet(m, diskB, b.right - 3, b.bottom - 3);
    for (int32_t k = from; k <= to; ++k)
        for (int32_t j = (lying ? b.top : b.left) + 3; j <= (lying ? b.bottom : b.right) - 3; ++j)
            interior += (lying ? m.at(k, j) : m.at(j, k)) & kMaskEdge;
    // The strip between the half disks is D - 6 wide after the inset of 3 on both sides: D = 40
    // and n = 60 add 34 * 60 = 2040 pixels.
    const int64_t interiorSize = int64_t{diskA.count} + diskB.count + int64_t{D - 6} * n;
    return shareScore(w, set, total, interior, interiorSize);
}

namespace {

struct HalfBest {
    Box box{0, 0, -1, -1};
    int32_t score = 0;
    int32_t d = 0;
};

/* The best half circle of one end over every diameter and position whose
 * d x d box lies inside the region. */
void searchHalf(const Box &region, int32_t dHigh, int32_t dLow, int half, const PHRTemplateTable &t, const HoleMask &m,
                HalfBest *best)
{
    // Bottom and right templates are placed by the bottom right corner, while the search runs over
    // top left corners, so the anchor moves by d - 1.
    const bool anchoredLow = half == 2 || half == 4;
    for (int32_t d = dHigh; d >= dLow; --d)
        for (int32_t y = region.top; y + d - 1 <= region.bottom; ++y)
            for (int32_t x = region.left; x + d - 1 <= region.right; ++x) {
                const int32_t ax = anchoredLow ? x + d - 1 : x, ay = anchoredLow ? y + d - 1 : y;
                const int32_t s = PHRHalfRingScore(ax, ay, d, t, half, m, kPlainWeights);
                if (s > best->score)
                    *best = {{x, y, x + d - 1, y + d - 1}, s, d};
            }
}

} // namespace

// Finds the better of the two end half circles, which fixes the diameter and the position across
// the hole, then slides the opposite end to find the length.
FitResult PHRFitEllipse(const Box &c, const PHRTemplateTable &t, const HoleMask &m, ShapeWeights w)
{
    const Box win = window5(c, m);
    const int32_t ww = win.width(), wh = win.height();
    const bool upright = ww < wh;
    const int32_t side = upright ? c.width() : c.height(), across = upright ? ww : wh;
    // A candidate 50 wide and 110 high, away from the border, searches diameters 55 down to 45.
    // When the window is narrower than the lower bound, no diameter fits and the default result is
    // returned.
    const int32_t dHigh = std::min({side + 5, 60, across}), dLow = std::max(side - 5, 40);
    FitResult best;
    if (across < dLow)
        return best;
    HalfBest start, end;
    if (upright) {
        // Each end is searched only in the square of the window's short side at that end. An equal
        // score later favours the start.
        searchHalf({win.left, win.top, win.right, win.top + ww - 1}, dHigh, dLow, 1, t, m, &start);
        searchHalf({win.left, win.bottom - ww + 1, win.right, win.bottom}, dHigh, dLow, 2, t, m, &end);
    } else {
        searchHalf({win.left, win.top, win.left + wh - 1, win.bottom}, dHigh, dLow, 3, t, m, &start);
        searchHalf({win.right - wh + 1, win.top, win.right, win.bottom}, dHigh, dLow, 4, t, m, &end);
    }
    if (start.score >= end.score && start.score >= 1) {
        // The found start stays; the free end is searched.
        const Box &f = start.box;
        // The hole must be at least 10 pixels longer than its diameter, which also keeps
        // PHREllipseScore on the same orientation. With c.bottom = 200 and f.bottom = 160, the end
        // runs from win.bottom up to 195; the longest box wins a tie.
        const int32_t stop = upright ? std::max(c.bottom - 5, f.bottom + 10) : std::max(c.right - 5, f.right + 10);
        for (int32_t e = upright ? win.bottom : win.right; e >= stop; --e) {
            const Box box = upright ? Box{f.left, f.top, f.right, e} : Box{f.left, f.top, e, f.bottom};
            const int32_t s = PHREllipseScore(box, t, m, w);
            if (s > best.score)
                best = {box, s};
        }
    } else if (end.score >= 1) {
        const Box &f = end.box;
        const int32_t stop = upright ? std::min(c.top + 5, f.top - 10) : std::min(c.left + 5, f.left - 10);
        for (int32_t s0 = upright ? win.top : win.left; s0 <= stop; ++s0) {
            const Box box = upright ? Box{f.left, s0, f.right, f.bottom} : Box{s0, f.top, f.right, f.bottom};
            const int32_t s = PHREllipseScore(box, t, m, w);
            if (s > best.score)
                best = {box, s};
        }
    }
    return best;
}

// Gathers counts over the interiors of both circles and lets acceptInterior decide. The disks are
// set in by 6 to stay off the outline, and the first box's width serves both, as the circles share
// one diameter. Gray, colour and background planes are indexed with the mask's stride.
int PHRVerifyDoublePunch(const Box &first, const Box &second, const VerifyContext &c)
{
    const PHRTemplateList &disk = c.table->get(first.width() - 12, kDiskFull);
    const HoleMask &m = c.mask;
    markList(m, disk, first.left + 6, first.top + 6, kMaskFirst, true);
    InteriorCounts n;
    const int32_t stride = m.stride;
    for (int32_t i = 0; i < disk.count; ++i) {
        const int32_t x = first.left + 6 + disk.points[i].x, y = first.top + 6 + disk.points[i].y;
        const int64_t at = static_cast<int64_t>(y) * stride + x;
        const int v = c.gray[at];
        ++n.area;
        // The column test keeps the last pixel of a row from being compared with the start of the
        // next, and the row test stops at the last line. One pixel can add 2: gray 200 beside 140
        // and above 130 exceeds 50 both ways.
        n.strong += x + 1 < stride && std::abs(v - c.gray[at + 1]) > 50;
        n.strong += y + 1 < m.height && std::abs(v - c.gray[at + stride]) > 50;
        n.coloured += c.background->pColorPlane[at] == 255;
        n.background += c.background->pBackgroundPlane[at] == 255;
    }
    for (int32_t i = 0; i < disk.count; ++i) {
        const int32_t x = second.left + 6 + disk.points[i].x, y = second.top + 6 + disk.points[i].y;
        if (m.at(x, y) & kMaskFirst)
            continue; // shared with the first disk: counted once
        countInteriorPixel(c, x, y, &n);
    }
    // The mark is removed before the verdict, so the mask leaves here without it whether the pair
    // is accepted or not.
    markList(m, disk, first.left + 6, first.top + 6, kMaskFirst, false);
    const Box span{std::min(first.left, second.left), std::min(first.top, second.top),
                   std::max(first.right, second.right), std::max(first.bottom, second.bottom)};
    return acceptInterior(n, c, &span);
}

// Counts two half disks and the strip between them, choosing the orientation by the same width >=
// height rule as PHREllipseScore. All parts are set in by 6, so for D = 40 the strip is 28 pixels
// across.
int PHRVerifyEllipse(const Box &b, const VerifyContext &c)
{
    const bool lying = b.width() >= b.height();
    const int32_t D = lying ? b.height() : b.width();
    const int32_t u = (D + 1) >> 1;
    const PHRTemplateList &diskA = c.table->get(D - 12, lying ? kDiskLeft : kDiskTop);
    const PHRTemplateList &diskB = c.table->get(D - 12, lying ? kDiskRight : kDiskBottom);
    InteriorCounts n;
    for (int32_t i = 0; i < diskA.count; ++i)
        countInteriorPixel(c, b.left + 6 + diskA.points[i].x, b.top + 6 + diskA.points[i].y, &n);
    // The second half disk is anchored at the bottom right corner, so its inset is subtracted.
    for (int32_t i = 0; i < diskB.count; ++i)
        countInteriorPixel(c, b.right - 6 + diskB.points[i].x, b.bottom - 6 + diskB.points[i].y, &n);
    const int32_t from = (lying ? b.left : b.top) + u, to = (lying ? b.right : b.bottom) - u;
    const int32_t acrossStart = (lying ? b.top : b.left) + 6;
    for (int32_t k = from; k <= to; ++k)
        for (int32_t j = acrossStart; j < acrossStart + D - 12; ++j)
            countInteriorPixel(c, lying ? k : j, lying ? j : k, &n);
    return acceptInterior(n, c, &b);
}

} // namespace lv::phr
