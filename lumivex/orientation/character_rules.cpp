// The rule lists of the character recogniser, as data: one row per
// character, a gate for each reading.
#include "orientation/character_rules.h"

#include <iterator>

#include "orientation/contour_tests.h"

namespace {

// CLOSE (0x10) and FLAT (0x30) share the bit 0x10, which NONE, OPEN (1) and APEX (0x100) lack, so
// one mask accepts both. A new class value must keep out of that bit unless it should pass here
// too.
bool closeOrFlat(int32_t c) { return (c & AO_CLASS_CLOSE) != 0; }

// a < b < c < ... over the listed entries of a profile.
template <size_t N> bool rising(const int32_t *p, const int32_t (&k)[N])
{
    // Entries are compared in the order listed, not by index, so {9, 5, 0} asks for p[9] < p[5] <
    // p[0]. Equal neighbours fail.
    for (size_t i = 1; i < N; ++i)
        if (!(p[k[i - 1]] < p[k[i]]))
            return false;
    return true;
}

// Both ends and the limit itself are included: allAtMost(p.T, 1, 4, 9) reads T[1] to T[4], where 9
// passes and 10 fails.
bool allAtMost(const int32_t *p, int32_t from, int32_t to, int32_t limit)
{
    for (int32_t k = from; k <= to; ++k)
        if (p[k] > limit)
            return false;
    return true;
}

// Strict, unlike allAtMost: with limit 10 an entry of 10 fails and 11 passes. A profile with
// entries on both sides of the limit fails both helpers.
bool allAbove(const int32_t *p, int32_t from, int32_t to, int32_t limit)
{
    for (int32_t k = from; k <= to; ++k)
        if (p[k] <= limit)
            return false;
    return true;
}

using P = AOProfiles;
using O = AOOutline;

// Sans and serif template indices by character, in table order.
const AODirectRule kListA[] = {
    {0, 5, [](const P &p, const O &) { return p.cB == AO_CLASS_FLAT && p.cT == AO_CLASS_APEX; },
     [](const P &p, const O &) { return p.cB == AO_CLASS_APEX && p.cT == AO_CLASS_FLAT; }},
    {1, 6, [](const P &p, const O &) { return p.cT == AO_CLASS_APEX && p.B[5] < p.B[0]; },
     [](const P &p, const O &) { return p.cB == AO_CLASS_APEX && p.T[5] < p.T[0]; }},
    {3, 8,
     [](const P &p, const O &d) {
         // Entries are distances inward from a box edge, and their indices run clockwise: T left
         // to right, R top to bottom, B right to left, L bottom to top. So L[8] lies near the top
         // and R[8] near the bottom. The outline test comes last and is called only when the four
         // comparisons hold.
         return p.T[5] <= 9 && p.B[5] < p.B[0] && p.L[8] <= 19 && p.R[8] <= 19 && AOTestShapeFromTop(d) == 0;
     },
     [](const P &p, const O &d) {
         // A half turn carries T[k] to B[k] and R[k] to L[k], so a turned gate swaps the sides and
         // keeps the indices. The L[8] and R[8] pair maps onto itself.
         return p.B[5] <= 9 && p.T[5] < p.T[0] && p.R[8] <= 19 && p.L[8] <= 19 && AOTestShapeFromBottom(d) == 0;
     }},
    {4, 9, [](const P &p, const O &) { return p.cT == AO_CLASS_FLAT && p.L[0] < p.L[6] && rising(p.R, {1, 4, 9}); },
     [](const P &p, const O &) { return p.cB == AO_CLASS_FLAT && p.R[0] < p.R[6] && rising(p.L, {1, 4, 9}); }},
    {20, 32,
     [](const P &p, const O &) {
         // T[0] and B[10] are the two left corners, so the outline must come nearer the top and
         // bottom edges at mid-width than at its left end.
         return p.cR == AO_CLASS_OPEN && p.cL == AO_CLASS_APEX && p.T[5] < p.T[0] && p.B[5] < p.B[10];
     },
     [](const P &p, const O &) {
         // Whatever passes this row also passes the row of template 23, which has the same gates
         // without the OPEN side. The first row whose template walks takes the vote, so this
         // stricter row has to stay ahead of it.
         return p.cR == AO_CLASS_APEX && p.cL == AO_CLASS_OPEN && p.B[5] < p.B[0] && p.T[5] < p.T[10];
     }},
    {21, 33, [](const P &p, const O &) { return p.cT == AO_CLASS_FLAT && p.cB == AO_CLASS_FLAT && closeOrFlat(p.cL); },
     [](const P &p, const O &) { return p.cT == AO_CLASS_FLAT && p.cB == AO_CLASS_FLAT && closeOrFlat(p.cR); }},
    {22, 34, [](const P &p, const O &) { return p.cT == AO_CLASS_FLAT && closeOrFlat(p.cL); },
     [](const P &p, const O &) { return p.cB == AO_CLASS_FLAT && closeOrFlat(p.cR); }},
    {23, 35, [](const P &p, const O &) { return p.cL == AO_CLASS_APEX && p.T[5] < p.T[0] && p.B[5] < p.B[10]; },
     [](const P &p, const O &) { return p.cR == AO_CLASS_APEX && p.B[5] < p.B[0] && p.T[5] < p.T[10]; }},
    {24, 36, [](const P &p, const O &) { return p.L[5] > p.L[0]; },
     [](const P &p, const O &) { return p.R[5] > p.R[0]; }},
    {25, 37, [](const P &p, const O &) { return p.cR == AO_CLASS_OPEN && closeOrFlat(p.cL); },
     [](const P &p, const O &) { return closeOrFlat(p.cR) && p.cL == AO_CLASS_OPEN; }},
    {26, 38, [](const P &p, const O &) { return p.cB == AO_CLASS_FLAT && closeOrFlat(p.cL); },
     [](const P &p, const O &) { return p.cT == AO_CLASS_FLAT && closeOrFlat(p.cR); }},
    {27, 39, [](const P &p, const O &) { return p.cT == AO_CLASS_OPEN && closeOrFlat(p.cL) && closeOrFlat(p.cR); },
     [](const P &p, const O &) { return p.cB == AO_CLASS_OPEN && closeOrFlat(p.cL) && closeOrFlat(p.cR); }},
    {29, 41, [](const P &p, const O &) { return p.cT == AO_CLASS_FLAT; },
     [](const P &p, const O &) { return p.cB == AO_CLASS_FLAT; }},
    {30, 42, [](const P &p, const O &) { return rising(p.R, {1, 5, 10}) && rising(p.L, {9, 5, 0}); },
     [](const P &p, const O &) { return rising(p.L, {1, 5, 10}) && rising(p.R, {9, 5, 0}); }},
    {45, 54, [](const P &p, const O &) { return p.R[0] < p.R[6]; },
     [](const P &p, const O &) { return p.L[0] < p.L[6]; }},
    {46, 55, [](const P &p, const O &) { return closeOrFlat(p.cL) && p.R[0] > p.R[6] && p.R[0] > p.R[9]; },
     [](const P &p, const O &) { return closeOrFlat(p.cR) && p.L[0] > p.L[6] && p.L[0] > p.L[9]; }},
    {47, 56, [](const P &p, const O &) { return closeOrFlat(p.cL) && p.R[5] < p.R[0] && p.R[0] > p.R[9]; },
     [](const P &p, const O &) { return closeOrFlat(p.cR) && p.L[5] < p.L[0] && p.L[0] > p.L[9]; }},
    {48, 57, [](const P &p, const O &) { return closeOrFlat(p.cL) && closeOrFlat(p.cR) && p.B[5] <= 9; },
     [](const P &p, const O &) { return closeOrFlat(p.cL) && closeOrFlat(p.cR) && p.T[5] <= 9; }},
    {49, 58, [](const P &p, const O &) { return p.R[5] > p.R[0]; },
     [](const P &p, const O &) { return p.L[5] > p.L[0]; }},
    {50, 59, [](const P &p, const O &) { return p.B[10] > 50; },
     [](const P &p, const O &) { return p.T[10] > 50; }},
    {51, 60, [](const P &p, const O &) { return rising(p.R, {1, 5, 10}) && p.L[5] > p.L[10]; },
     [](const P &p, const O &) { return rising(p.L, {1, 5, 10}) && p.R[5] > p.R[10]; }},
};

// Rows for outlines with one hole, tried in order until one matches. The first row wants the top
// to fall away steadily from the middle to the left corner and the left side likewise from the
// middle upwards; two equal entries break the run.
const AODirectRule kListB[] = {
    {2, 7, [](const P &p, const O &) { return rising(p.T, {5, 4, 3, 2, 1, 0}) && rising(p.L, {5, 6, 7, 8, 9, 10}); },
     [](const P &p, const O &) { return rising(p.B, {5, 4, 3, 2, 1, 0}) && rising(p.R, {5, 6, 7, 8, 9, 10}); }},
    {19, 31, [](const P &p, const O &) { return rising(p.R, {9, 5, 0}) && rising(p.L, {1, 5, 10}); },
     [](const P &p, const O &) { return rising(p.L, {9, 5, 0}) && rising(p.R, {1, 5, 10}); }},
    {28, 40, [](const P &p, const O &) { return closeOrFlat(p.cL) && allAtMost(p.T, 1, 4, 9); },
     [](const P &p, const O &) { return closeOrFlat(p.cR) && allAtMost(p.B, 1, 4, 9); }},
    {43, 52,
     [](const P &p, const O &) {
         // B[0] and R[10] both describe the bottom right corner, one from below and one from the
         // right, and either being close is enough. The right side must otherwise stay more than
         // 10 away, so the range stops at R[8], short of that corner.
         return p.T[5] <= 9 && p.T[10] > 50 && (p.B[0] <= 19 || p.R[10] <= 19) && allAbove(p.R, 0, 8, 10);
     },
     [](const P &p, const O &) {
         // The corner asked for moves to the top left, which T[0] and L[10] describe.
         return p.B[5] <= 9 && p.B[10] > 50 && (p.T[0] <= 19 || p.L[10] <= 19) && allAbove(p.L, 0, 8, 10);
     }},
    {44, 53,
     [](const P &p, const O &) {
         // The right side is left untested. B[10] <= 79 looks at the left end: in a box of height
         // 99 the lowest point there must have y of at least 20.
         return p.cB == AO_CLASS_APEX && p.cT == AO_CLASS_APEX && p.cL == AO_CLASS_APEX && p.B[10] <= 79;
     },
     [](const P &p, const O &) {
         return p.cB == AO_CLASS_APEX && p.cT == AO_CLASS_APEX && p.cR == AO_CLASS_APEX && p.T[10] <= 79;
     }},
};

// Every row is tried here, with no stop at the first match, so one candidate can add several
// entries. The gates of 11, 13 and 14 are unchanged by a half turn and hold for both readings at
// once; only the template walk tells the turn.
const AOMicrRule kListM0[] = {
    {10, [](const P &p, const O &) { return p.B[5] <= 9 && p.R[0] > p.R[9]; },
     [](const P &p, const O &) { return p.T[5] <= 9 && p.L[0] > p.L[9]; }},
    {11, [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.R[2] < p.R[8] && p.L[2] < p.L[8]; },
     [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.R[2] < p.R[8] && p.L[2] < p.L[8]; }},
    {12, [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.R[8] <= 9; },
     [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.L[8] <= 9; }},
    {13, [](const P &p, const O &) { return p.R[0] > p.R[10] && p.L[0] > p.L[10]; },
     [](const P &p, const O &) { return p.R[0] > p.R[10] && p.L[0] > p.L[10]; }},
    {14, [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.R[2] > p.R[8] && p.L[2] > p.L[8]; },
     [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.R[2] > p.R[8] && p.L[2] > p.L[8]; }},
    {16, [](const P &p, const O &) { return p.T[5] <= 9 && p.R[1] < p.R[10] && p.L[0] > p.L[9]; },
     [](const P &p, const O &) { return p.B[5] <= 9 && p.L[1] < p.L[10] && p.R[0] > p.R[9]; }},
};

// The turned gate of 15 and the upright gate of 18 differ only in L[3] against L[0]. An outline
// with both above L[9] passes each of them, and the template walks must separate the two.
const AOMicrRule kListM1[] = {
    {15, [](const P &p, const O &) { return p.B[5] <= 9 && p.R[3] > p.R[9] && p.L[5] <= 9; },
     [](const P &p, const O &) { return p.T[5] <= 9 && p.L[3] > p.L[9] && p.R[5] <= 9; }},
    {18, [](const P &p, const O &) { return p.T[5] <= 9 && p.R[5] <= 9 && p.L[0] > p.L[9]; },
     [](const P &p, const O &) { return p.B[5] <= 9 && p.L[5] <= 9 && p.R[0] > p.R[9]; }},
};

// Upright wants the shape narrower at the top: R[0] 30 with R[9] 5, and L[1] 5 with L[10] 30,
// pass.
const AOMicrRule kListM2[] = {
    {17, [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.R[0] > p.R[9] && p.L[1] < p.L[10]; },
     [](const P &p, const O &) { return p.T[5] <= 9 && p.B[5] <= 9 && p.L[0] > p.L[9] && p.R[1] < p.R[10]; }},
};

} // namespace

// The lists point into constant tables, so the caller frees nothing, and the counts follow when
// rows are added.
AODirectList AODirectRulesFor(int32_t holes)
{
    if (holes == 0)
        return {kListA, int32_t(std::size(kListA))};
    if (holes == 1)
        return {kListB, int32_t(std::size(kListB))};
    // A count of 0 keeps the null pointer from being read. Candidates with two holes thus get no
    // direct vote and go on to the magnetic-ink rules.
    return {nullptr, 0};
}

// Asked only after no direct rule matched, so an outline with no hole or one hole has already been
// through its direct list.
AOMicrList AOMicrRulesFor(int32_t holes)
{
    switch (holes) {
    case 0:
        return {kListM0, int32_t(std::size(kListM0))};
    case 1:
        return {kListM1, int32_t(std::size(kListM1))};
    case 2:
        return {kListM2, int32_t(std::size(kListM2))};
    default:
        return {nullptr, 0};
    }
}
