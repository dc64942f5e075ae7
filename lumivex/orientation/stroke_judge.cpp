// Orientation decision for one view of a character from where its strokes
// lie: a roof stroke joined on both sides, the balance of falling strokes
// between the upper and lower bands, and a pair of legs that spread apart.
#include <algorithm>
#include <cstdlib>

#include "orientation/stroke.h"

namespace {

// Decides how a character view is turned by testing its strokes against a series of rules.
// JudgeStrokeView gathers sizes, counts and longest strokes into one read-only ViewFacts, then
// walks the rising strokes until one has a head joined right, above and left. That stroke goes to
// the three-way or the crossed rule, which narrow the case down by zone counts and longest
// strokes. If no such head exists, pairRule looks for two legs that spread apart. An Outcome can
// be undecided and still carry an angle.
struct Outcome {
    bool decided;
    int32_t angle;
};

// Filled by position in JudgeStrokeView, so the order of the members must match the initializer
// there. hr and hc are half the rows and columns, h8 an eighth of the rows, w4 a quarter of the
// columns and P10 a tenth of the longer side. C4 and C8 count the rising and falling strokes of
// both bend groups.
struct ViewFacts {
    const AOStroke *strokes;
    const AOWord &w;
    int32_t W, H, hr, hc, h8, w4, P10, C4, C8;
    const AOStroke &L, &L1, &L2;

    int Z(int r, int c, uint8_t cls) const { return w.zoneCount[r][c][StrokeClassIndex(cls)]; }
    int Etop(uint8_t cls) const { return w.edgeCount[0][StrokeClassIndex(cls)]; }
    // Upper left and upper middle zones; Zbot8 takes the lower middle and lower right ones.
    // zoneRule and crossedHeadClosing compare the two sums.
    int Ztop8() const { return Z(0, 0, 8) + Z(0, 1, 8); }
    int Zbot8() const { return Z(2, 1, 8) + Z(2, 2, 8); }
};

// Row and column of the first, last and middle points; a stroke of 7 points uses indexes 0, 6 and
// 3.
struct Ends {
    int32_t x0, y0, xl, yl, xm, ym;
};

Ends endsOf(const AOStroke &s)
{
    const int32_t n = std::clamp(s.count, 1, kStrokePointCapacity);
    const int32_t m = std::min(s.count < 0 ? 0 : s.count / 2, kStrokePointCapacity - 1);
    return {s.list_x[0], s.list_y[0], s.list_x[n - 1], s.list_y[n - 1], s.list_x[m], s.list_y[m]};
}

// The clamp means that L, L1 and L2 refer to some record of the array even when the word's index
// is out of range.
const AOStroke &strokeAt(const AOStroke *strokes, int32_t at)
{
    return strokes[std::clamp(at, 0, kStrokeArrayCapacity - 1)];
}

// True when at least three of the four straight directions right (0x01), above (0x04), left (0x10)
// and below (0x40) are linked.
bool junction(uint8_t b)
{
    return (b & 0x15) == 0x15 || (b & 0x54) == 0x54 || (b & 0x51) == 0x51 || (b & 0x45) == 0x45;
}

int listCount(int32_t count) { return std::clamp(count, 0, kStrokeListCapacity); }

// The class 8 stroke (list1, then list3) with the most points; null if none.
const AOStroke *mostPointsFalling(const ViewFacts &v, bool (*keep)(const ViewFacts &, const AOStroke &))
{
    const AOStroke *best = nullptr;
    for (const auto &[list, count] : {std::pair{v.w.list1, v.w.count1}, std::pair{v.w.list3, v.w.count3}})
        for (int i = 0; i < listCount(count); ++i) {
            const AOStroke &s = strokeAt(v.strokes, list[i]);
            // A strict comparison, so the earlier stroke wins a tie and list1 goes before list3.
            if (keep(v, s) && (best == nullptr || s.count > best->count))
                best = &s;
        }
    return best;
}

bool anyStroke(const ViewFacts &, const AOStroke &) { return true; }
bool upperHalf(const ViewFacts &v, const AOStroke &s) { return endsOf(s).x0 < v.hr; }
bool lowerHalf(const ViewFacts &v, const AOStroke &s) { return endsOf(s).x0 >= v.hr; }

// The first test of zoneRuleClosing and crossedHeadClosing: the
// stroke starts above the end of the biggest falling stroke or left of it.
bool beforeBiggestFalling(const ViewFacts &v, const Ends &s)
{
    const AOStroke *m8 = mostPointsFalling(v, anyStroke);
    if (m8 == nullptr)
        return false;
    const Ends m = endsOf(*m8);
    // The left-of test uses the middle column of s, not its first one.
    return s.x0 <= m.xl || s.ym <= m.y0;
}

// True unless the top row of zones has class 2 strokes at both sides and a class 1 stroke between
// them.
bool upperBandsMissing(const ViewFacts &v) { return v.Z(0, 0, 2) == 0 || v.Z(0, 1, 1) == 0 || v.Z(0, 2, 2) == 0; }

// Passes the given outcome through, changing at most the angle and not whether it is decided. The
// angle becomes 270 when the longest stroke is horizontal, starts in the lower half close to the
// row of s, and spans about three quarters of the width: for W 48 a length of 35 passes and 34
// does not.
Outcome fallback(const ViewFacts &v, const Ends &s, Outcome in)
{
    const Ends l = endsOf(v.L);
    if (v.L.ori == 1 && l.x0 > v.hr && 4 * v.L.length >= 3 * v.W - 5 && std::abs(l.x0 - s.x0) < v.h8)
        in.angle = 270;
    return in;
}

Outcome zoneRuleClosing(const ViewFacts &v, const Ends &s, bool bendOne)
{
    if (beforeBiggestFalling(v, s))
        return {true, 0};
    // For bend 1 the longest strokes are not consulted.
    if (bendOne)
        return {true, 90};
    const Ends l = endsOf(v.L), l1 = endsOf(v.L1);
    // A long vertical in the right half together with a horizontal of at least about half the
    // width near the middle row. With H 48 the vertical needs a length of 37.
    if (v.L.ori == 2 && l.y0 > v.hc && 5 * v.L.length > 4 * v.H - 8 && 2 * v.L1.length >= v.W - 1 &&
        std::abs(v.hr - l1.x0) < v.h8)
        return {true, 180};
    if (v.L.ori == 1 && 5 * v.L.length > 4 * v.W - 8 && std::abs(v.H - l.x0 - 2) < (v.H >> 2))
        return {true, 180};
    return {true, 90};
}

Outcome zoneRule(const ViewFacts &v, const Ends &s, bool bendOne)
{
    const Ends l = endsOf(v.L);
    // More falling strokes in the upper zones than in the lower ones; this branch returns in all
    // cases.
    if (v.Zbot8() < v.Ztop8()) {
        if (v.L.ori == 1)
            return {true, 5 * v.L.length >= 4 * v.W - 8 && v.Z(0, 0, 8) >= 2 && v.Z(0, 1, 2) > 0 ? 0 : 90};
        if (v.L.ori == 2 && v.L.length > v.hr && l.xl < s.x0) {
            if (bendOne)
                return {true, 180};
            // The ratio of the shorter to the longer side in thousandths, tested for being nearer
            // to 500 or to 1000. A 30 x 40 view gives 750, and the tie goes to 180; 36 x 40 gives
            // 900 and 90.
            const int64_t r = 1000 * int64_t{std::min(v.W, v.H)} / std::max(1, std::max(v.W, v.H));
            return {true, std::llabs(500 - r) <= std::llabs(1000 - r) ? 180 : 90};
        }
        return {true, 90};
    }
    if (v.C4 < 3 || v.C8 < 2) {
        if (v.C8 > 0 && v.L.ori == 1 && s.yl > v.hc) {
            // 180 needs a class 2 stroke in all six zones of the top and bottom rows and a longest
            // stroke of about four fifths of the width; one missing condition gives 0.
            const bool lower = 5 * v.L.length < 4 * v.W - 8 || v.Z(0, 0, 2) == 0 || v.Z(0, 1, 2) == 0 ||
                               v.Z(0, 2, 2) == 0 || v.Z(2, 0, 2) == 0 || v.Z(2, 1, 2) == 0 || v.Z(2, 2, 2) == 0;
            return {true, lower ? 0 : 180};
        }
        return zoneRuleClosing(v, s, bendOne);
    }
    if (v.L.ori == 1)
        return {true, 3 * v.L.length < 2 * v.W - 4 || upperBandsMissing(v) ? 0 : 180};
    return zoneRuleClosing(v, s, bendOne);
}

// threeWayHeadRule's first test: the halves compared when both diagonal classes reach the top.
Outcome threeWayHeadHalves(const ViewFacts &v, const AOStroke &s, bool bendOne)
{
    const AOStroke *u4 = nullptr, *u8 = nullptr, *d8 = nullptr;
    if (bendOne) {
        // Takes the first upper stroke found, with list2 before list0; the other group picks by
        // point count instead.
        for (const auto &[list, count] : {std::pair{v.w.list2, v.w.count2}, std::pair{v.w.list0, v.w.count0}}) {
            for (int i = 0; i < listCount(count) && u4 == nullptr; ++i)
                if (upperHalf(v, strokeAt(v.strokes, list[i])))
                    u4 = &strokeAt(v.strokes, list[i]);
            if (u4 != nullptr)
                break;
        }
        for (const auto &[list, count] : {std::pair{v.w.list1, v.w.count1}, std::pair{v.w.list3, v.w.count3}})
            for (int i = 0; i < listCount(count); ++i) {
                // Each stroke overwrites the earlier one of its half, so the last one found stays.
                const AOStroke &t = strokeAt(v.strokes, list[i]);
                (upperHalf(v, t) ? u8 : d8) = &t;
            }
    } else {
        for (const auto &[list, count] : {std::pair{v.w.list0, v.w.count0}, std::pair{v.w.list2, v.w.count2}})
            for (int i = 0; i < listCount(count); ++i) {
                const AOStroke &t = strokeAt(v.strokes, list[i]);
                if (upperHalf(v, t) && (u4 == nullptr || t.count > u4->count))
                    u4 = &t;
            }
        u8 = mostPointsFalling(v, upperHalf);
        d8 = mostPointsFalling(v, lowerHalf);
    }
    const Ends e = endsOf(s);
    // All three strokes must exist, and the lower falling stroke plus s must have at least as many
    // points as the upper pair: 20 + 15 against 18 + 16 goes on to zoneRule. Otherwise the result
    // is undecided.
    if (u4 == nullptr || u8 == nullptr || d8 == nullptr || d8->count + s.count < u8->count + u4->count)
        return fallback(v, e, {false, 0});
    return zoneRule(v, e, bendOne);
}

// A rising stroke whose head is joined exactly to its right, above and
// to its left (a roof joined on both sides). `bendOne`: the stroke is one
// of the rising strokes of bend 1 (the word's list0), else one of the
// others (list2); some tests weigh the two groups differently.
Outcome threeWayHeadRule(const ViewFacts &v, const AOStroke &s, bool bendOne)
{
    const Ends e = endsOf(s);
    // Of the four classes, just class 2 reaches the top edge, the middle zones at both sides have
    // none of it, and the longest vertical covers roughly 0.6 of the height.
    const bool ptop = v.Etop(1) == 0 && v.Etop(2) > 0 && v.Etop(4) == 0 && v.Etop(8) == 0 && v.Z(1, 0, 2) == 0 &&
                      v.Z(1, 2, 2) == 0 && 10 * v.L2.length >= 6 * v.H - 11;
    if (v.Etop(4) > 0 && v.Etop(8) > 0) {
        // With a single rising stroke or at most one falling one there are no halves to compare,
        // so control drops to the C8 test below.
        if (!(v.C4 == 1 || v.C8 <= 1))
            return threeWayHeadHalves(v, s, bendOne);
    } else if (ptop) {
        const Ends l = endsOf(v.L), l1 = endsOf(v.L1);
        if (bendOne)
            return {true, v.L.ori == 1 && 5 * v.L.length >= 4 * v.W - 8 && 2 * l.x0 > v.H ? 0 : 180};
        // The longest vertical nearly fills the height, and a nearly full-width horizontal starts
        // level with s, whose head is near the right edge.
        const bool side = v.L.ori == 2 && 5 * v.L.length > 4 * v.H - 8 && 5 * v.L1.length > 4 * (v.W - 2) &&
                          std::abs(l1.x0 - e.x0) < v.h8 && std::abs((v.W - 2) - e.y0) < v.w4;
        return {true, side ? 270 : 180};
    }
    // zoneRule weighs falling strokes, so without any the answer is 0, or 270 if fallback finds
    // its horizontal stroke.
    if (v.C8 < 1)
        return fallback(v, e, {true, 0});
    return zoneRule(v, e, bendOne);
}

Outcome crossedHeadClosing(const ViewFacts &v, const Ends &e, bool bendOne)
{
    // The order of these tests sets their priority: the zone balance comes first, then the biggest
    // falling stroke, and the longest strokes last. Every path is decided.
    if (v.Ztop8() > v.Zbot8())
        return {true, 90};
    if (beforeBiggestFalling(v, e))
        return {true, 0};
    const Ends l = endsOf(v.L), l1 = endsOf(v.L1);
    if (bendOne) {
        const bool down = v.L.ori == 2 && l.y0 > v.hc && 5 * v.L.length > 4 * v.H - 8 && 2 * v.L1.length >= v.W - 1 &&
                          std::abs(v.hr - l1.x0) < v.h8;
        return {true, down ? 180 : 90};
    }
    const bool up = v.L.ori == 2 && l.y0 < v.hc && 5 * v.L.length > 2 * v.H - 4 && std::abs(v.W - e.y0) < v.w4;
    return {true, up ? 0 : 90};
}

// A rising stroke whose head is joined to its right, above, to its left
// and further (below too: a crossing); `bendOne` as for threeWayHeadRule.
Outcome crossedHeadRule(const ViewFacts &v, const AOStroke &s, bool bendOne)
{
    const Ends e = endsOf(s), l = endsOf(v.L);
    if (v.C8 < 1)
        return {true, 0};
    if (v.C4 > 2) {
        // Many falling strokes and a longest horizontal: the half in which s starts chooses
        // between the two sideways angles.
        if (v.C8 > 5 && v.L.ori == 1)
            return {true, e.x0 >= v.hr ? 270 : 90};
        if (v.C4 >= 6 && v.C8 >= 3 && v.L.ori == 2)
            return {true, e.x0 < v.hr ? 0 : 180};
        if ((v.C4 < 6 || v.C8 < 3) && v.C8 == 1)
            return crossedHeadClosing(v, e, bendOne);
        if (v.L.ori == 1 && bendOne)
            return {true, 3 * v.L.length < 2 * v.W - 4 || upperBandsMissing(v) ? 0 : 180};
        if (v.L.ori == 1) {
            const int32_t w2 = v.W - 2;
            if (3 * v.L.length >= 2 * w2 && !upperBandsMissing(v))
                return {true, 180};
            // Reached when the longest horizontal is short or the upper bands are incomplete. 180
            // still follows if that stroke lies below the middle, is longer than two thirds of w2,
            // and s starts near the right edge. For W 48 that means a length of at least 31 and a
            // start column of at least 35 on the right side.
            if (l.x0 <= v.hr || 3 * v.L.length <= 2 * w2 || std::abs(w2 - e.y0) >= v.w4) {
                const bool keep =
                    5 * v.L.length <= 4 * w2 || 5 * v.L2.length <= 4 * v.H - 8 || e.y0 <= std::abs(v.W - e.y0);
                return {true, keep ? 0 : 90};
            }
            return {true, 180};
        }
    }
    // Also reached with more than two rising strokes when the longest stroke is not horizontal.
    return crossedHeadClosing(v, e, bendOne);
}

struct Pair {
    const AOStroke *a = nullptr, *b = nullptr;
};

// Tries rising strokes against falling ones and keeps the pair whose ends are furthest apart
// compared with its heads. Heads at columns 24 and 26 with tails at 10 and 40 give d0 = 2, d1 = 30
// and a spread of 28. Both pointers stay null if no pair qualifies.
Pair bestPair(const ViewFacts &v)
{
    Pair best;
    int64_t bestSpread = 0;
    const int aRounds = std::max(listCount(v.w.count0), listCount(v.w.count2));
    const int bRounds = std::max(listCount(v.w.count1), listCount(v.w.count3));
    auto consider = [&](const AOStroke &a, const AOStroke &b) {
        const Ends ea = endsOf(a), eb = endsOf(b);
        const int64_t d0 = std::abs(ea.y0 - eb.y0), d1 = std::abs(ea.yl - eb.yl);
        int64_t spread = d1 - d0;
        // The spread must exceed the difference of the crosswise row distances, or it counts as
        // none.
        if (spread <= std::abs(ea.x0 - eb.xl) - std::abs(ea.xl - eb.x0))
            spread = 0;
        const int64_t rowsSpan = std::max(a.maxX, b.maxX) - std::min(a.minX, b.minX);
        const int64_t colsSpan = std::max(a.maxY, b.maxY) - std::min(a.minY, b.minY);
        // The row offsets at the heads and tails, weighted by the column gaps, must stay under
        // half the area of the common box; this drops legs that are not level with each other.
        const bool qualifies =
            10 * (d1 * std::abs(ea.xl - eb.xl) + d0 * std::abs(ea.x0 - eb.x0)) < 5 * rowsSpan * colsSpan;
        // bestSpread starts at 0, so a pair that does not widen is not chosen, and the earlier
        // pair wins a tie.
        if (qualifies && spread > bestSpread)
            bestSpread = spread, best = {&a, &b};
    };
    for (int i = 0; i < aRounds; ++i) {
        const AOStroke *as[2] = {nullptr, nullptr};
        if (i < listCount(v.w.count0))
            as[0] = &strokeAt(v.strokes, v.w.list0[i]);
        // Strokes of list2 and list3 need more than P10 points, while those of list0 and list1 are
        // taken at any length. For a 48-pixel side P10 is 4, so 5 points are enough.
        if (i < listCount(v.w.count2) && strokeAt(v.strokes, v.w.list2[i]).count > v.P10)
            as[1] = &strokeAt(v.strokes, v.w.list2[i]);
        for (const AOStroke *a : as) {
            if (a == nullptr)
                continue;
            for (int j = 0; j < bRounds; ++j) {
                if (j < listCount(v.w.count1))
                    consider(*a, strokeAt(v.strokes, v.w.list1[j]));
                if (j < listCount(v.w.count3) && strokeAt(v.strokes, v.w.list3[j]).count > v.P10)
                    consider(*a, strokeAt(v.strokes, v.w.list3[j]));
            }
        }
    }
    return best;
}

// Angle the links of the legs point to; the checks that follow decide.
int32_t pairAngle(const ViewFacts &v, const AOStroke &a, const AOStroke &b, int32_t angle)
{
    const Ends ea = endsOf(a), eb = endsOf(b);
    const bool bareHeads = a.headLinks == 0 && b.headLinks == 0;
    if (bareHeads) {
        // The left-hand leg's end is linked to the right and the other's to the left, as with a
        // bar between the ends.
        if ((a.tailLinks & 0x01) && (b.tailLinks & 0x10))
            return 180;
        if (ea.x0 < v.hr && eb.x0 < v.hr)
            return 180;
    }
    if (!(a.tailLinks & 0x04)) {
        if (bareHeads && (b.tailLinks & 0x04)) {
            // Either b's end has no link to the right or the longest horizontal is at most a third
            // of the width; the lower right zone then chooses between 90 and 0.
            if (!(b.tailLinks & 0x01) || v.L1.length <= v.W / 3)
                return v.Z(2, 2, 1) == 0 || v.Z(2, 2, 8) == 0 ? 90 : 0;
            return 0;
        }
        return angle;
    }
    if (bareHeads)
        return ea.xl < endsOf(v.L2).xm ? 180 : 270;
    return angle;
}

Outcome pairRule(const ViewFacts &v)
{
    // A lone pair of bend 1 strokes is left undecided, as is a view that lacks one of the two
    // classes.
    if ((v.w.count0 == 1 && v.w.count1 == 1 && v.w.count2 == 0 && v.w.count3 == 0) || v.C8 < 1 || v.C4 < 1)
        return {false, 0};
    const Pair p = bestPair(v);
    if (p.a == nullptr)
        return {false, 0};
    const AOStroke &a = *p.a, &b = *p.b;
    const Ends ea = endsOf(a), eb = endsOf(b), l1 = endsOf(v.L1), l2 = endsOf(v.L2);
    if (std::abs(ea.yl - eb.yl) <= std::abs(ea.y0 - eb.y0))
        return {false, 0};
    // Also returned with the undecided outcomes below, so the caller can see an angle other than 0
    // beside a false result.
    const int32_t angle = pairAngle(v, a, b, 0);
    // A horizontal with more than half as many points as a is treated as a possible crossbar. The
    // pair is given up if the bar starts below a's head by less than half the height with its
    // middle left of b's, or if the legs' ends are closer than 0.6 of the bar's points.
    if (v.L1.ori == 1 && v.L1.count > a.count / 2) {
        if (ea.x0 < l1.x0 && l1.ym < eb.ym && l1.x0 - ea.x0 < v.hr)
            return {false, angle};
        if (10 * (eb.yl - ea.yl) < 6 * v.L1.count)
            return {false, angle};
    }
    if (v.L2.ori == 2 && a.headLinks == 0 && a.tailLinks == 0x04 && l2.y0 < v.hc && eb.xl > l2.xm)
        return {false, angle};
    if (a.bowOffset < -1.0 || (b.tailLinks & 0x44) == 0x44)
        return {false, angle};
    // Decided when b has no more points than a, or when a starts no lower than the middle row.
    return {b.count <= a.count || ea.x0 <= v.hr, angle};
}

} // namespace

// Returns whether the view was decided; *angle is written in either case and starts as 0. strokes
// must have kStrokeArrayCapacity readable records, because clamped indexes can reach the last one.
bool JudgeStrokeView(const AOStroke *strokes, const AOWord *word, int32_t /*count*/, int32_t cols, int32_t rows,
                     int32_t /*view*/, int32_t *angle)
{
    *angle = 0;
    const ViewFacts v{strokes,
                      *word,
                      cols,
                      rows,
                      rows >> 1,
                      cols >> 1,
                      rows >> 3,
                      cols >> 2,
                      std::max(cols, rows) / 10,
                      word->count0 + word->count2,
                      word->count1 + word->count3,
                      strokeAt(strokes, word->longestAll),
                      strokeAt(strokes, word->longest1),
                      strokeAt(strokes, word->longest2)};
    Outcome out{false, 0};
    bool decidedByRule = false;
    if (v.C4 > 0) {
        bool sawJunction = false;
        const AOStroke *last = nullptr;
        // list0 comes first, so bend 1 strokes have priority, and the list index tells the rules
        // which group s belongs to.
        const std::pair<const int32_t *, int32_t> lists[2] = {{word->list0, word->count0}, {word->list2, word->count2}};
        for (int list = 0; list < 2 && !decidedByRule; ++list)
            for (int i = 0; i < listCount(lists[list].second) && !decidedByRule; ++i) {
                const AOStroke &s = strokeAt(strokes, lists[list].first[i]);
                last = &s;
                sawJunction = sawJunction || junction(s.headLinks) || junction(s.tailLinks);
                // An exact 0x15 means no further link; extra bits beside those three make it a
                // crossed head. The first match ends both loops.
                if (s.headLinks == 0x15)
                    out = threeWayHeadRule(v, s, list == 0), decidedByRule = true;
                else if ((s.headLinks & 0x15) == 0x15)
                    out = crossedHeadRule(v, s, list == 0), decidedByRule = true;
            }
        // Here last is the final stroke visited. A junction without a usable head blocks pairRule,
        // unless that stroke's head is linked right, left and below.
        if (!decidedByRule && sawJunction && last != nullptr && (last->headLinks & 0x51) != 0x51)
            return false;
    }
    // Also runs when there are no rising strokes, in which case pairRule returns undecided.
    if (!decidedByRule)
        out = pairRule(v);
    *angle = out.angle;
    return out.decided;
}
