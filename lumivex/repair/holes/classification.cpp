/*
 * classification.cpp - the candidate contours of the edge band become
 * the four hole lists, in four phases: rows of equal holes along each
 * edge, the kind each row supports (squares or circles), single holes
 * (oblong, double punch or circle), and a rescoring by neighbours that
 * drops what stays below the keep threshold.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "repair/holes/punch_holes.h"

namespace lv::phr {

namespace {

// One allocation serves all phases: slot 0 is the group scratch, slots 1 to 4 keep the row found
// for each side and slot 5 takes circle results. A slot holds kListCapacity boxes, so a loop that
// fills one must stop there.
constexpr int32_t kWorkBoxes = 6 * kListCapacity; /* group, four sides, circle results */

// accept gates single holes, strong decides which fits vote on the kind of a row, bonus is the
// step of the rescoring and keep is its final cut.
struct Tuning {
    int32_t accept, strong, bonus, keep;
    ShapeWeights shape, ellipse;
};

// Thresholds scale with level, multiplied before the division by 50 so that little is lost: for
// keep, level 40 gives 40960 / 50 = 819. At level 50 accept lies below keep, so an accepted hole
// may still need neighbours. With a background above 70, a score of 614 needs four bonuses of 128,
// because 614 + 384 = 998 stays below 1024.
Tuning tuningOf(uint8_t backgroundGray, int32_t level)
{
    if (backgroundGray > 70)
        return {level * 614 / 50, level * 512 / 50, 128, level * 1024 / 50, {1382, 1638}, {1382, 1638}};
    return {level * 819 / 50, level * 716 / 50, 64, level * 1024 / 50, {1536, 5120}, {1689, 3276}};
}

// Shared state of one PHRDetectHoles call. It refers to the input, which must outlive it. Progress
// travels between the phases in the mask itself: kMaskRow marks boxes claimed by a row, kMaskHole
// boxes settled as holes. The object is built by aggregate initialisation, so the order of the
// members matters.
struct Phases {
    const ClassifyInput &in;
    HoleLists *lists;
    Tuning tune;
    PUNCHHOLE_BOX *group, *sides[4], *circles; /* sides: top, bottom, left, right */
    int32_t sideCount[4] = {0, 0, 0, 0};

    const HoleMask &mask() const { return in.mask; }
    VerifyContext verify() const { return {in.table, in.mask, in.gray, in.background}; }
    // A centre outside the mask reads as unmarked, so such a contour is still examined and no byte
    // beyond the plane is read.
    uint8_t centreMark(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= mask().stride || y >= mask().height)
            return 0;
        return mask().at(x, y);
    }
    // Bits are added with OR because the edge bits in the same bytes are still needed by later
    // fits. The box is inclusive and clipped to the mask, so a box reaching over the border is
    // marked only where it lies inside.
    void markBox(const Box &b, uint8_t bits) const
    {
        for (int32_t y = std::max(b.top, 0); y <= std::min(b.bottom, mask().height - 1); ++y)
            for (int32_t x = std::max(b.left, 0); x <= std::min(b.right, mask().stride - 1); ++x)
                mask().mask[static_cast<int64_t>(y) * mask().stride + x] |= bits;
    }

    void rowsOfList(const ContourRecord *list, int64_t count);
    void collectRow(const ContourRecord *list, int64_t count, int64_t self, bool vertical);
    int kindsOfRows();
    int singleHoles(const ContourRecord *list, int64_t count);
};

Box boxOf(const PUNCHHOLE_BOX &b) { return {b.Left, b.Top, b.Right, b.Bottom}; }
Box boxOf(const ContourRecord &c)
{
    return {static_cast<int32_t>(c.Left), static_cast<int32_t>(c.Top), static_cast<int32_t>(c.Right),
            static_cast<int32_t>(c.Bottom)};
}
PUNCHHOLE_BOX holeOf(const Box &b, int32_t score) { return {b.left, b.top, b.right, b.bottom, score}; }

// Grows a row from one seed contour: contours of similar size on nearly the same line join it,
// PHRCompleteHoleRow judges the group, and an accepted row is stored for its side with its boxes
// marked. The seed is not tested for marks here; rowsOfList does that.
void Phases::collectRow(const ContourRecord *list, int64_t count, int64_t self, bool vertical)
{
    const PHRBackgroundInfo &bg = *in.background;
    const ContourRecord &c = list[self];
    int32_t n = 0;
    group[n++] = holeOf(boxOf(c), 0);
    for (int64_t j = 0; j < count && n < kListCapacity; ++j) {
        const ContourRecord &o = list[j];
        if (j == self ||
            (centreMark(static_cast<int32_t>(o.CentreX), static_cast<int32_t>(o.CentreY)) & (kMaskHole | kMaskRow)))
            continue;
        const bool outside = vertical ? (o.CentreX < bg.BandLeft || o.CentreX > bg.BandRight)
                                      : (o.CentreY < bg.BandTop || o.CentreY > bg.BandBottom);
        // A vertical row compares centres in x, a horizontal one in y. With a vertical seed
        // centred at x = 40 and 50 wide, centres from 16 to 64 and widths from 31 to 69 join.
        const int64_t offset = vertical ? o.CentreX - c.CentreX : o.CentreY - c.CentreY;
        if (outside && std::abs(offset) <= 24 && std::abs(o.Width - c.Width) <= 19 &&
            std::abs(o.Height - c.Height) <= 19)
            group[n++] = holeOf(boxOf(o), 0);
    }
    // The count goes in by pointer, so the lines below must use n as it stands after the call. A
    // result other than 1 leaves no marks, and the contours stay free for another row.
    if (PHRCompleteHoleRow(mask().stride, mask().height, vertical ? 1 : 0, group, &n) != 1)
        return;
    // The seed picks the side. A side holds one row: one accepted later for the same side takes
    // its place, while the marks of the earlier row remain.
    const int side = vertical ? (c.CentreX < bg.BandLeft ? 2 : 3) : (c.CentreY < bg.BandTop ? 0 : 1);
    std::copy(group, group + n, sides[side]);
    sideCount[side] = n;
    for (int32_t i = 0; i < n; ++i)
        markBox(boxOf(group[i]), kMaskRow);
}

void Phases::rowsOfList(const ContourRecord *list, int64_t count)
{
    const PHRBackgroundInfo &bg = *in.background;
    for (int64_t i = 0; i < count; ++i) {
        const ContourRecord &c = list[i];
        if (centreMark(static_cast<int32_t>(c.CentreX), static_cast<int32_t>(c.CentreY)) & (kMaskHole | kMaskRow))
            continue;
        // A contour in a corner lies beyond two band limits and seeds both directions. The mark
        // test above ran before either attempt, so a row accepted here does not stop the second.
        if (c.CentreX < bg.BandLeft || c.CentreX > bg.BandRight)
            collectRow(list, count, i, true);
        if (c.CentreY < bg.BandTop || c.CentreY > bg.BandBottom)
            collectRow(list, count, i, false);
    }
}

/* Appends with the capacity the lists have; false when full. */
bool append(PUNCHHOLE_BOX *list, int32_t *count, const PUNCHHOLE_BOX &b)
{
    if (*count >= kListCapacity)
        return false;
    list[(*count)++] = b;
    return true;
}

// Fits every box of a row as a square and as a circle, then lets the strong fits vote on one kind
// for the whole row. Returns -4001 when the list of the chosen kind is full.
int Phases::kindsOfRows()
{
    const VerifyContext v = verify();
    for (int side = 0; side < 4; ++side) {
        const int32_t n = sideCount[side];
        if (n == 0)
            continue;
        int32_t nSquares = 0, nCircles = 0, strongSquares = 0, strongCircles = 0;
        int64_t squareSum = 0, circleSum = 0;
        for (int32_t i = 0; i < n; ++i) {
            const Box b = boxOf(sides[side][i]);
            // A box already settled, such as a corner hole taken by an earlier side, is not fitted
            // again. It still counts in n, so the other boxes have to carry the vote.
            if (centreMark((b.left + b.right) >> 1, (b.top + b.bottom) >> 1) & kMaskHole)
                continue;
            const int32_t w = b.width(), h = b.height();
            if (w >= 15 && w <= 90 && h >= 15 && h <= 90) {
                const FitResult f = PHRFitSquare(b, mask(), tune.shape);
                if (f.score >= 1 && PHRVerifySquare(f.box, v) == 1) {
                    // The group scratch is free again, since accepted rows were copied to their
                    // sides. Weak fits that pass verification are stored too: they do not vote,
                    // but they are appended if their kind wins.
                    group[nSquares++] = holeOf(f.box, f.score);
                    squareSum += f.score;
                    strongSquares += f.score >= tune.strong;
                }
            }
            // Neither side may exceed twice the other: 40 x 80 passes, while 39 x 80 fails with
            // 39936 against 40960.
            if (w >= 20 && w <= 90 && h >= 20 && h <= 90 && w * 1024 >= h * 512 && h * 1024 >= w * 512) {
                const FitResult f = PHRFitCircle(b, *in.table, 30, 80, mask(), tune.shape);
                if (f.score > 0 && PHRVerifyCircle(f.box, v) == 1) {
                    circles[nCircles++] = holeOf(f.box, f.score);
                    circleSum += f.score;
                    strongCircles += f.score >= tune.strong;
                }
            }
        }
        // About seven tenths of the row must be strong. For n = 4 the bound is 2864: three strong
        // fits give 3072 and pass, two give 2048 and fail.
        const int64_t needed = int64_t{n} * 716;
        bool squares = false, round = false;
        // With equal votes the larger score sum decides, and equal sums go to squares.
        if (strongSquares == strongCircles && int64_t{strongSquares} * 1024 >= needed) {
            squares = squareSum >= circleSum;
            round = !squares;
        } else if (strongSquares > strongCircles) {
            squares = int64_t{strongSquares} * 1024 >= needed;
        } else if (strongCircles > strongSquares) {
            round = int64_t{strongCircles} * 1024 >= needed;
        }
        const PUNCHHOLE_BOX *chosen = squares ? group : circles;
        // Without a winner nothing is appended. The boxes then carry only kMaskRow, which
        // singleHoles does not test, so their contours are tried again as single holes.
        const int32_t chosenCount = squares ? nSquares : round ? nCircles : 0;
        for (int32_t i = 0; i < chosenCount; ++i) {
            if (!append(squares ? lists->square : lists->circle, squares ? &lists->nSquare : &lists->nCircle,
                        chosen[i]))
                return -4001;
            markBox(boxOf(chosen[i]), kMaskHole);
        }
    }
    return 0;
}

// Tries each contour not yet inside a settled hole as oblong, double punch and circle, and stores
// the best kind if it passes verification.
int Phases::singleHoles(const ContourRecord *list, int64_t count)
{
    const VerifyContext v = verify();
    for (int64_t i = 0; i < count; ++i) {
        const ContourRecord &c = list[i];
        if (centreMark(static_cast<int32_t>(c.CentreX), static_cast<int32_t>(c.CentreY)) & kMaskHole)
            continue;
        const Box b = boxOf(c);
        const int32_t w = b.width(), h = b.height();
        FitResult ellipse, circle;
        PairFit pair;
        if (w >= 30 && w <= 120 && h >= 30 && h <= 120)
            ellipse = PHRFitEllipse(b, *in.table, mask(), tune.ellipse);
        if (w >= 30 && w <= 130 && h >= 30 && h <= 130)
            pair = PHRFitDoublePunch(b, *in.table, mask(), tune.shape);
        if (w >= 30 && w <= 90 && h >= 30 && h <= 90 && w * 1024 >= h * 512 && h * 1024 >= w * 512)
            circle = PHRFitCircle(b, *in.table, 40, 80, mask(), tune.shape);
        // s > 0 still demands a positive score when a low level brings tune.accept down to 0.
        auto tried = [&](int32_t s, int32_t o1, int32_t o2) { return s > 0 && s >= tune.accept && s >= o1 && s >= o2; };
        // Ties go to the oblong hole first, then the double punch. If the best kind fails
        // verification, another is considered only when its score is equal; a lower one is never
        // used instead.
        if (tried(ellipse.score, pair.score, circle.score) && PHRVerifyEllipse(ellipse.box, v) == 1) {
            if (lists->nEllipse < kListCapacity)
                lists->ellipse[lists->nEllipse++] = holeOf(ellipse.box, ellipse.score);
            markBox(ellipse.box, kMaskHole);
        } else if (tried(pair.score, ellipse.score, circle.score) &&
                   PHRVerifyDoublePunch(pair.first, pair.second, v) == 1) {
            if (lists->nPair < kListCapacity)
                lists->pair[lists->nPair++] = {
                    {pair.first.left, pair.first.top, pair.first.right, pair.first.bottom},
                    {pair.second.left, pair.second.top, pair.second.right, pair.second.bottom},
                    pair.score};
            // The two boxes are marked separately rather than their span, so the corners outside
            // both stay open to other contours.
            markBox(pair.first, kMaskHole);
            markBox(pair.second, kMaskHole);
        } else if (tried(circle.score, ellipse.score, pair.score) && PHRVerifyCircle(circle.box, v) == 1) {
            if (lists->nCircle < kListCapacity)
                lists->circle[lists->nCircle++] = holeOf(circle.box, circle.score);
            markBox(circle.box, kMaskHole);
        }
        // A list that has just reached its capacity already ends the phase with -4001, unlike
        // append, which fails only on the entry beyond it.
        if (lists->nEllipse >= kListCapacity || lists->nPair >= kListCapacity || lists->nCircle >= kListCapacity)
            return -4001;
    }
    return 0;
}

/* Phase 4: similar aligned holes raise each other, overlapping twins
 * lower each other, and what stays below the keep threshold goes. */
bool similar(const Box &a, const Box &b)
{
    return std::abs(a.width() - b.width()) <= 19 && std::abs(a.height() - b.height()) <= 19;
}

// Both centres must lie beyond the same band limit and within 24 pixels of one line. Left of the
// band, x centres of 30 and 50 are aligned whatever their distance in y.
bool aligned(const Box &a, const Box &b, const PHRBackgroundInfo &bg)
{
    const int32_t ax = (a.left + a.right) >> 1, ay = (a.top + a.bottom) >> 1;
    const int32_t bx = (b.left + b.right) >> 1, by = (b.top + b.bottom) >> 1;
    const bool sameSide = (ax < bg.BandLeft && bx < bg.BandLeft) || (ax > bg.BandRight && bx > bg.BandRight);
    const bool sameEnd = (ay < bg.BandTop && by < bg.BandTop) || (ay > bg.BandBottom && by > bg.BandBottom);
    return (sameSide && std::abs(ax - bx) <= 24) || (sameEnd && std::abs(ay - by) <= 24);
}

// Boxes count as overlapping when they nearly share two opposite edges and an edge of j falls
// within i along the other axis, as for rows 100 to 140 and 120 to 160. The test is not symmetric:
// a strictly smaller j inside i is found, but not with the roles exchanged, and identical boxes
// give false.
bool overlapping(const Box &i, const Box &j)
{
    const bool stacked = std::abs(i.left - j.left) <= 9 && std::abs(i.right - j.right) <= 9 &&
                         ((i.top < j.top && j.top <= i.bottom) || (i.top <= j.bottom && j.bottom < i.bottom));
    const bool sideBySide = std::abs(i.top - j.top) <= 9 && std::abs(i.bottom - j.bottom) <= 9 &&
                            ((i.left < j.left && j.left <= i.right) || (i.left <= j.right && j.right < i.right));
    return stacked || sideBySide;
}

Box spanOf(const PUNCHHOLE_BOXPAIR &p)
{
    return {std::min(p.First.Left, p.Second.Left), std::min(p.First.Top, p.Second.Top),
            std::max(p.First.Right, p.Second.Right), std::max(p.First.Bottom, p.Second.Bottom)};
}

/* One kind's view for the rescoring: its box and its score. */
struct Scored {
    Box box;
    // Points into the hole list, so changes reach the entry directly. removeWeak moves entries,
    // after which these pointers no longer match their boxes.
    int32_t *score;
};

// Adds one bonus per similar aligned neighbour until the score reaches keep: 900 with bonus 64 and
// keep 1024 becomes 964, then 1028, and stops. The neighbour's own score plays no part. self
// excludes the hole itself and is null when the others are of another kind.
void raise(Scored &h, const Scored *others, int32_t count, const Scored *self, const Tuning &t,
           const PHRBackgroundInfo &bg)
{
    for (int32_t j = 0; j < count && *h.score < t.keep; ++j)
        if (&others[j] != self && similar(h.box, others[j].box) && aligned(h.box, others[j].box, bg))
            *h.score += t.bonus;
}

// Fills a gap with the last entry and looks at the same index again, since the moved entry is
// still unchecked. The order of the list is not kept.
template <typename Entry>
void removeWeak(Entry *list, int32_t *count, int32_t keep, int32_t (*scoreOf)(const Entry &))
{
    for (int32_t i = 0; i < *count;) {
        if (scoreOf(list[i]) < keep)
            list[i] = list[--*count];
        else
            ++i;
    }
}

// Oblong holes and double punches support each other as well as their own kind; circles and
// squares are raised only by their own. Raising precedes the penalties, and both must end before
// removeWeak reorders the list they point into.
void rescore(HoleLists *l, const Tuning &t, const PHRBackgroundInfo &bg)
{
    std::vector<Scored> ellipses, pairs, circles, squares;
    for (int32_t i = 0; i < l->nEllipse; ++i)
        ellipses.push_back({boxOf(l->ellipse[i]), &l->ellipse[i].Score});
    for (int32_t i = 0; i < l->nPair; ++i)
        pairs.push_back({spanOf(l->pair[i]), &l->pair[i].Score});
    for (int32_t i = 0; i < l->nCircle; ++i)
        circles.push_back({boxOf(l->circle[i]), &l->circle[i].Score});
    for (int32_t i = 0; i < l->nSquare; ++i)
        squares.push_back({boxOf(l->square[i]), &l->square[i].Score});
    const int32_t ne = l->nEllipse, np = l->nPair, nc = l->nCircle, ns = l->nSquare;
    for (Scored &e : ellipses) {
        raise(e, ellipses.data(), ne, &e, t, bg);
        raise(e, pairs.data(), np, nullptr, t, bg);
    }
    for (Scored &p : pairs) {
        raise(p, pairs.data(), np, &p, t, bg);
        raise(p, ellipses.data(), ne, nullptr, t, bg);
    }
    // Each pair is visited once, so both twins lose 2 * bonus. A score lifted just to 1028 with
    // bonus 64 falls to 900 and is dropped at keep 1024.
    for (int32_t i = 0; i < ne; ++i)
        for (int32_t j = i + 1; j < ne; ++j) {
            const Box &a = ellipses[i].box, &b = ellipses[j].box;
            if (std::abs(a.width() - b.width()) <= 9 && std::abs(a.height() - b.height()) <= 9 && overlapping(a, b)) {
                *ellipses[i].score -= 2 * t.bonus;
                *ellipses[j].score -= 2 * t.bonus;
            }
        }
    removeWeak<PUNCHHOLE_BOX>(l->ellipse, &l->nEllipse, t.keep, [](const PUNCHHOLE_BOX &b) { return b.Score; });
    removeWeak<PUNCHHOLE_BOXPAIR>(l->pair, &l->nPair, t.keep, [](const PUNCHHOLE_BOXPAIR &b) { return b.Score; });

    for (Scored &c : circles)
        raise(c, circles.data(), nc, &c, t, bg);
    // Both orders of a pair are visited. Partly overlapping circles match in each order and lose 4
    // * bonus apiece; a circle strictly nested in another matches in one order, which costs both 2
    // * bonus.
    for (int32_t i = 0; i < nc; ++i)
        for (int32_t j = 0; j < nc; ++j) {
            const Box &a = circles[i].box, &b = circles[j].box;
            if (i != j && similar(a, b) && aligned(a, b, bg) && overlapping(a, b)) {
                *circles[i].score -= 2 * t.bonus;
                *circles[j].score -= 2 * t.bonus;
            }
        }
    removeWeak<PUNCHHOLE_BOX>(l->circle, &l->nCircle, t.keep, [](const PUNCHHOLE_BOX &b) { return b.Score; });

    for (Scored &s : squares)
        raise(s, squares.data(), ns, &s, t, bg);
    removeWeak<PUNCHHOLE_BOX>(l->square, &l->nSquare, t.keep, [](const PUNCHHOLE_BOX &b) { return b.Score; });
}

} // namespace

// Runs the phases in order and returns 0, or -4001 when memory or list space runs out. The row and
// hole marks stay in the caller's mask, where they would make a second run skip the same contours.
int PHRDetectHoles(const ClassifyInput &in, HoleLists *lists)
{
    // Cleared before the allocation, so a failure there leaves empty lists.
    lists->nSquare = lists->nCircle = lists->nEllipse = lists->nPair = 0;
    auto *work = static_cast<PUNCHHOLE_BOX *>(
        AllocateMemory(nullptr, static_cast<uint32_t>(kWorkBoxes * sizeof(PUNCHHOLE_BOX)), LV_ALLOC_ZERO));
    if (work == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Error! Allocate memory fail.\n", "PHRHoleDetect", __LINE__);
        return -4001;
    }
    Phases p{in, lists, tuningOf(in.backgroundGray, in.level), work, {}, work + 5 * kListCapacity};
    for (int s = 0; s < 4; ++s)
        p.sides[s] = work + (1 + s) * kListCapacity;
    const ContourStore &store = *in.contours;
    // Inner contours go first, here and for single holes. The marks they leave keep an outer
    // contour centred in the same box from being taken again.
    p.rowsOfList(store.Inner, store.InnerCount);
    p.rowsOfList(store.Outer, store.OuterCount);
    int result = p.kindsOfRows();
    if (result == 0)
        result = p.singleHoles(store.Inner, store.InnerCount);
    if (result == 0)
        result = p.singleHoles(store.Outer, store.OuterCount);
    // After an error the lists keep what was appended so far, without the rescoring.
    if (result == 0)
        rescore(lists, p.tune, *in.background);
    FreeMemory(work);
    return result;
}

} // namespace lv::phr
