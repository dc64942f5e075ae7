// Segment linking: a line grows from a straight, evenly thick seed segment
// over neighbours of its class and thickness, and is accepted by its length.
#include "analysis/formlines/linker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/formlines/segments.h"

namespace {

using flr::kSegAccepted;
using flr::kSegDone;
using flr::kSegOtherDirection;
using flr::kSegRegular;
using flr::kSegRemove;
using flr::kSegShortKept;

// Tells whether a walk along the band may go on to s; a null link and a segment not in use both
// end it.
bool inUse(const FLRLineSegment *s) { return s && s->iInUse == 1; }

int32_t angleDifference(const FLRLineSegment *s)
{
    // Angles are in 1/1000 degree, so edges at 91200 and 89900 differ by 1300, which is 1.3
    // degrees. The 64-bit subtraction cannot overflow.
    return static_cast<int32_t>(std::llabs(int64_t{s->iUpperAngle} - s->iLowerAngle) % 360000);
}

int32_t meanAngle(const FLRLineSegment *s)
{
    return static_cast<int32_t>((int64_t{s->iUpperAngle} + s->iLowerAngle) / 2);
}

// The two lowest bits of the class are left out of the comparison: 0x11 and 0x13 match, 0x11 and
// 0x14 do not.
bool sameClass(const FLRLineSegment *a, const FLRLineSegment *b) { return (a->ucClass & 0xFC) == (b->ucClass & 0xFC); }

bool likeThickness(const FLRLineSegment *a, const FLRLineSegment *b, int32_t tolerance)
{
    // The comparison is strict: a tolerance of 3 lets thicknesses differ by 2 at most, and a
    // tolerance of 0 matches nothing.
    auto near = [tolerance](int32_t x, int32_t y) { return std::abs(x - y) < tolerance; };
    return near(a->iThicknessHigh, b->iThicknessHigh) && near(a->iThicknessLow, b->iThicknessLow) &&
           near(a->iThicknessMean, b->iThicknessMean);
}

// Every thickness of a is below b's plus the tolerance.
bool notThickerThan(const FLRLineSegment *a, const FLRLineSegment *b, int32_t tolerance)
{
    // One-sided, unlike likeThickness: for a mean of 6 in b and a tolerance of 2, a mean of 7 in a
    // passes and 8 fails, while a much thinner a passes too.
    return a->iThicknessHigh < b->iThicknessHigh + tolerance && a->iThicknessLow < b->iThicknessLow + tolerance &&
           a->iThicknessMean < b->iThicknessMean + tolerance;
}

bool evenEdges(const FLRLineSegment *s, int32_t minScore)
{
    // Both edges must score well on their own, and the thickness may vary by no more than 3
    // between its low and high value.
    return s->iUpperScore >= minScore && s->iLowerScore >= minScore && s->iThicknessHigh <= s->iThicknessLow + 3;
}

// What one call of FLRAcceptLineSegments shares among its helpers. lmin and ldef belong to the
// segment at hand, so lengthsOf must run for it before decision or settleLine reads them.
struct Context {
    const QYImage *image;
    FLRCandidateLines *lines;
    const FLRParameters *p;
    bool requested;
    int32_t direction;
    FLRCorridor *first;
    FLRCorridor *second;
    int32_t lmin = -1;
    int32_t ldef = 0;

    uint16_t decision(int64_t extent) const
    {
        // A direction that was not requested is settled before any length counts. Otherwise the
        // extent must exceed lmin: with lmin 300, 301 is removed and 300 is kept as short. An lmin
        // of -1 (no length requested) lets every real extent through to removal.
        if (!requested)
            return kSegOtherDirection;
        return lmin < extent ? kSegRemove : kSegShortKept;
    }
    void lengthsOf(const FLRLineSegment *s)
    {
        // Both lengths are projected at the segment's own mean angle, so they are comparable with
        // extents measured along the band.
        const int32_t mean = meanAngle(s);
        lmin = requestLength == -1 ? -1 : FLRProjectedLength(requestLength, mean);
        ldef = FLRProjectedLength(p->iDefaultLineLength, mean);
    }
    int32_t requestLength = -1;
};

// The gap between two neighbours along the band, a before b.
int64_t gapBetween(const FLRLineSegment *before, const FLRLineSegment *after)
{
    // Counts the free positions between the two: an end at 10 and a start at 14 leave 3 (11, 12
    // and 13). Overlapping neighbours give a negative gap, which passes any limit that is not
    // negative.
    return int64_t{after->iStart} - 1 - before->iEnd;
}

// Whether neighbour n goes on along the course of seed s's line, which
// reaches position bound: the rows of n's near end lie within a row of
// those of the line's end, and as many more as the seed's slope climbs
// over the gap between them. A stroke that goes on past what crosses the
// line a few rows aside (a seal's letter in line with a rule that ends at
// it) is no piece of the line, however like it.
bool onCourse(const FLRCandidateLines *lines, const FLRLineSegment *s, const FLRLineSegment *n, int64_t bound,
              bool backwards)
{
    // Without both edge angles there is no slope to judge by, so the neighbour gets the benefit of
    // the doubt; the same goes below for positions outside the band.
    if (s->iUpperAngle == kFLRNoEdgeAngle || s->iLowerAngle == kFLRNoEdgeAngle)
        return true;
    const int64_t count = lines->iNumOfPositions;
    const int64_t a = bound - lines->iFirstPosition, b = int64_t{backwards ? n->iEnd : n->iStart} - lines->iFirstPosition;
    if (a < 0 || a >= count || b < 0 || b >= count)
        return true;
    const double slope = std::fabs(std::tan(meanAngle(s) / 1000.0 * 3.14159265358979323846 / 180.0));
    // For a mean angle of 1000 (1 degree) the slope is about 0.0175, so over 100 positions about
    // 2.7 rows are allowed: a shift of 2 passes, 3 fails.
    const double allowed = 1 + slope * double(std::llabs(b - a));
    // ip_RunRows holds the first row of every position, followed by the last row of every
    // position, hence the offset by count. Both borders must stay on course, not just one.
    const int32_t *first = lines->ip_RunRows, *last = lines->ip_RunRows + count;
    return std::abs(first[b] - first[a]) <= allowed && std::abs(last[b] - last[a]) <= allowed;
}

// Looks for like neighbours of a short seed on one side; returns the chain
// bound found (or the seed's own) and whether an accepted line is met.
struct Search {
    int64_t bound;
    bool touches = false;
};

Search searchNeighbours(const Context &c, const FLRLineSegment *s, bool backwards)
{
    // This search only reads: it sets no flags and no link states, so chainSegment can still
    // reject the seed without having to undo anything.
    const FLRParameters &p = *c.p;
    Search found{backwards ? s->iStart : s->iEnd};
    const FLRLineSegment *last = s;
    const FLRLineSegment *n = backwards ? s->sp_PrevAlong : s->sp_NextAlong;
    while (inUse(n)) {
        const int64_t gap = backwards ? gapBetween(n, last) : gapBetween(last, n);
        const bool reaches =
            backwards ? found.bound < int64_t{n->iEnd} + p.iJoinReach : n->iStart < found.bound + p.iJoinReach;
        // The gap is measured from the segment visited last, the reach from the last one that
        // matched. Unlike segments can thus be stepped over, but they do not carry the chain any
        // further.
        if (gap > p.iMaxJoinGap || !reaches)
            break;
        if (sameClass(n, s) && likeThickness(n, s, p.iPositionTolerance) &&
            onCourse(c.lines, s, n, found.bound, backwards)) {
            const bool accepted = (n->usFlags & kSegAccepted) != 0;
            // A piece accepted earlier need not pass the angle test again, and meeting one is
            // reported through touches.
            if (accepted || angleDifference(n) < p.iAngleToleranceWide) {
                found.touches = found.touches || accepted;
                found.bound = backwards ? n->iStart : n->iEnd;
            }
        }
        last = n;
        n = backwards ? n->sp_PrevAlong : n->sp_NextAlong;
    }
    return found;
}

// Grows the line of seed s to one side; returns the new chain bound.
int64_t growLine(const Context &c, FLRLineSegment *s, bool backwards)
{
    const FLRParameters &p = *c.p;
    int64_t bound = backwards ? s->iStart : s->iEnd;
    FLRLineSegment *n = backwards ? s->sp_PrevAlong : s->sp_NextAlong;
    // With no usable neighbour within the join gap the line ends at the seed itself, and no link
    // state is written.
    if (!inUse(n))
        return bound;
    if ((backwards ? gapBetween(n, s) : gapBetween(s, n)) > p.iMaxJoinGap)
        return bound;
    // Going forwards, a segment already dealt with ends the line, here and again in the loop.
    // Going backwards it is marked kLinkOther and walked past without moving the bound.
    if (!backwards && (n->usFlags & kSegDone))
        return bound;
    int passedShort = 0;
    int64_t shortBound = 0;
    bool first = true;
    while (true) {
        const bool done = (n->usFlags & kSegDone) != 0;
        if (!backwards && done && !first)
            return bound;
        first = false;
        // kLinkOther keeps markLine from flagging this segment, though the walk passes over it.
        if (done || !sameClass(n, s)) {
            n->iLinkState = flr::kLinkOther;
        } else if (!evenEdges(n, p.iMinScorePercent) || !(n->usFlags & kSegRegular) ||
                   !notThickerThan(n, s, p.iPositionTolerance) || !onCourse(c.lines, s, n, bound, backwards)) {
            // Unlike the seed, or off its course: passed over without a
            // mark.
        } else {
            const bool reaches = backwards ? bound < int64_t{n->iEnd} + p.iJoinReach : n->iStart < bound + p.iJoinReach;
            // One short, tilted piece may serve as a stepping stone. With bound 100, a reach of 20
            // and such a piece ending at 115, a segment starting at 130 misses 120 but is below
            // 135, so it still joins. Two such pieces in succession give no bridge.
            const bool reachesShort = passedShort == 1 && (backwards ? shortBound < int64_t{n->iEnd} + p.iJoinReach
                                                                     : n->iStart < shortBound + p.iJoinReach);
            if (!reaches && !reachesShort)
                return bound;
            // Too short and too tilted to be taken as part of the line: its far end is only
            // remembered, and bound stays until a later piece is accepted.
            if (n->iLength < p.iMinStrokeLength && angleDifference(n) >= p.iAngleTolerance) {
                ++passedShort;
                shortBound = backwards ? n->iStart : n->iEnd;
            } else {
                // Compares with the seed's high thickness: for a ratio of 15 and a high thickness
                // of 4 the limit is 60, so a mean of 5 is thin and 6 is not.
                auto thin = [&](const FLRLineSegment *x) {
                    return int64_t{10} * x->iThicknessMean < int64_t{p.iSpanRatioX10} * s->iThicknessHigh;
                };
                const FLRLineSegment *beyond = backwards ? n->sp_PrevAlong : n->sp_NextAlong;
                // A piece that is not thin is still taken if the segment beyond it is in use and
                // not thin either. When it is refused, bound stays put and the stepping stone is
                // forgotten.
                if (thin(n) || (inUse(beyond) && !thin(beyond))) {
                    bound = backwards ? n->iStart : n->iEnd;
                    n->iLinkState = flr::kLinkPart;
                    // Marking the piece done keeps the main loop from using it as a seed of its
                    // own; it gets its verdict from settleLine through markLine.
                    n->usFlags |= kSegDone;
                    passedShort = 0;
                } else {
                    passedShort = 0;
                }
            }
        }
        FLRLineSegment *next = backwards ? n->sp_PrevAlong : n->sp_NextAlong;
        if (!inUse(next) || (backwards ? gapBetween(next, n) : gapBetween(n, next)) > p.iMaxJoinGap) {
            // The first segment past the line becomes the stop mark for markLine, which would
            // otherwise run on into pieces of another line.
            if (next)
                next->iLinkState = flr::kLinkBeyond;
            return bound;
        }
        n = next;
    }
}

// Adds bit to every segment of the seed's line on both sides.
void markLine(FLRLineSegment *s, uint16_t bit)
{
    // Relies on the link states growLine has just written: kLinkPart receives the bit, kLinkBeyond
    // ends the walk, and other states are stepped over. The seed itself is not touched, so
    // settleLine sets its flags separately.
    for (FLRLineSegment *n = s->sp_PrevAlong; n && n->iLinkState != flr::kLinkBeyond; n = n->sp_PrevAlong)
        if (n->iLinkState == flr::kLinkPart)
            n->usFlags |= bit;
    for (FLRLineSegment *n = s->sp_NextAlong; n && n->iLinkState != flr::kLinkBeyond; n = n->sp_NextAlong)
        if (n->iLinkState == flr::kLinkPart)
            n->usFlags |= bit;
}

void settleLine(const Context &c, FLRLineSegment *s, int64_t extent)
{
    // A short seed that was only tentative is judged by the grown extent. With lmin 300 and ldef
    // 200, an extent of 300 is removed, 250 is kept as short, and 199 just loses the tentative
    // bit. With lmin -1 the default length alone decides.
    if (s->usFlags & flr::kSegTentative) {
        if (extent >= std::max(c.lmin, c.ldef)) {
            s->usFlags = kSegRemove;
            markLine(s, kSegRemove);
        } else if (extent >= c.ldef) {
            s->usFlags = kSegShortKept;
            markLine(s, kSegShortKept);
        } else {
            s->usFlags &= static_cast<uint16_t>(~flr::kSegTentative);
        }
    } else if (s->usFlags & flr::kSegTentativeOther) {
        if (extent >= c.lmin) {
            s->usFlags = kSegOtherDirection;
            markLine(s, kSegOtherDirection);
        }
    } else if (s->usFlags & kSegRemove) {
        // A long seed already had its verdict from its own length; growth only spreads it to the
        // pieces joined since.
        markLine(s, kSegRemove);
    } else if (s->usFlags & kSegOtherDirection) {
        markLine(s, kSegOtherDirection);
    } else if (s->usFlags & kSegShortKept) {
        // A long seed that was too short by itself may have reached the requested length with its
        // joined pieces; the verdict then changes from kept to remove for the whole line.
        if (extent < c.lmin) {
            markLine(s, kSegShortKept);
        } else {
            s->usFlags = static_cast<uint16_t>((s->usFlags & ~kSegShortKept) | kSegRemove);
            markLine(s, kSegRemove);
        }
    }
}

void chainSegment(Context &c, FLRLineSegment *s)
{
    const FLRParameters &p = *c.p;
    c.lengthsOf(s);
    // Set before any test, so a seed rejected below is not tried again and growLine treats it as
    // dealt with.
    s->usFlags |= kSegDone;
    // A segment longer than the default length can stand as a line by itself and needs even edges
    // and regularity only. A shorter one must also be straight and show enough like neighbours
    // before it may grow.
    const bool isLong = s->iLength > c.ldef;
    if (isLong) {
        if (!evenEdges(s, p.iMinScorePercent))
            return;
    } else {
        const bool straightAndEven = (s->usFlags & flr::kSegStraight) && (s->usFlags & kSegRegular) &&
                                     angleDifference(s) < p.iAngleToleranceWide && evenEdges(s, p.iMinScorePercent);
        if (!straightAndEven)
            return;
        const Search back = searchNeighbours(c, s, true);
        const Search ahead = searchNeighbours(c, s, false);
        const int64_t extent = ahead.bound - back.bound + 1;
        // The chain must be long both absolutely and for its thickness: with a ratio of 50 and a
        // mean thickness of 4, an extent of 20 fails and 21 passes this part.
        if (extent <= p.iMinStrokeLength || 10 * extent <= int64_t{p.iLengthRatioX10} * s->iThicknessMean)
            return;
        // A short seed next to an accepted line takes its verdict at once, from the extent found.
        // It does not grow, so its neighbours stay open for seeds of their own.
        if (back.touches || ahead.touches) {
            s->usFlags |= c.decision(extent);
            return;
        }
    }
    if (!(s->usFlags & kSegRegular))
        return;
    if (isLong) {
        const uint16_t bit = c.decision(s->iLength);
        s->usFlags |= bit;
        // markLine flags kLinkPart only, so a seed left at kLinkSeed is not flagged again when
        // another line is marked.
        s->iLinkState = bit == kSegRemove ? flr::kLinkSeed : flr::kLinkPart;
    } else {
        // Too short to decide yet: the tentative bit records which of the two rules settleLine has
        // to apply once the line is grown.
        s->usFlags |= c.requested ? flr::kSegTentative : flr::kSegTentativeOther;
        s->iLinkState = flr::kLinkPart;
    }
    const int64_t start = growLine(c, s, true);
    const int64_t end = growLine(c, s, false);
    // Both bounds are inclusive positions, hence the 1.
    settleLine(c, s, end - start + 1);
}

// Middle of the run of a position (image coordinate).
int32_t runMiddle(const FLRCandidateLines *lines, int32_t position)
{
    // Positions count along the image, the run table from the band's first position. Outside the
    // band the result is 0; the halving rounds down, so rows 10 and 13 give 11.
    const int64_t i = int64_t{position} - lines->iFirstPosition;
    if (i < 0 || i >= lines->iNumOfPositions)
        return 0;
    return (lines->ip_RunRows[i] + lines->ip_RunRows[lines->iNumOfPositions + i]) / 2;
}

void centre(FLRCorridor *corridor, int32_t x, int32_t y)
{
    corridor->iCenterX = x;
    corridor->iCenterY = y;
}

bool usableNeighbour(const FLRParameters &p, const FLRLineSegment *s, const FLRLineSegment *n, bool before)
{
    if (!inUse(n))
        return false;
    const bool reaches =
        before ? s->iStart < int64_t{n->iEnd} + p.iJoinReach : n->iStart < int64_t{s->iEnd} + p.iJoinReach;
    // A neighbour already marked for removal is trusted whatever its angle; any other has to be
    // nearly straight.
    return reaches && ((n->usFlags & kSegRemove) || angleDifference(n) < p.iAngleToleranceWide);
}

// Judges a single segment without growing it: first by a like neighbour on either side, and only
// if neither side has a usable one by strokes crossing at its two ends.
void crossingSegment(Context &c, FLRLineSegment *s)
{
    const FLRParameters &p = *c.p;
    c.lengthsOf(s);
    s->usFlags |= kSegDone;
    const uint16_t needed = flr::kSegStraight | kSegRegular | flr::kSegTouchesLines;
    if ((s->usFlags & needed) != needed || angleDifference(s) >= p.iAngleToleranceWide)
        return;
    const FLRLineSegment *before = s->sp_PrevAlong;
    const FLRLineSegment *after = s->sp_NextAlong;
    const bool prevUsable = usableNeighbour(p, s, before, true);
    const bool nextUsable = usableNeighbour(p, s, after, false);
    // The segment itself must meet the higher edge score here, and may be thinner than the
    // neighbour but not noticeably thicker.
    auto likeNeighbour = [&](const FLRLineSegment *n) {
        return evenEdges(s, p.iMinScorePercentHigh) && notThickerThan(s, n, p.iPositionTolerance);
    };
    if (prevUsable && likeNeighbour(before))
        s->usFlags |= c.decision(s->iLength);
    if (!(s->usFlags & kSegRemove) && nextUsable && likeNeighbour(after))
        s->usFlags |= c.decision(s->iLength);
    // A usable neighbour rules out the corridor test even if it was not alike; the segment then
    // stays without a verdict.
    if (prevUsable || nextUsable)
        return;

    const int32_t angle = FLRNormaliseAngle(c.lines->iAngle);
    int32_t across = angle;
    // The corridor centres move in from the ends by half the thickness: a segment from 100 to 160
    // with a mean of 6 is probed at 103 and 157.
    const int32_t half = s->iThicknessMean / 2;
    const int32_t a = s->iStart + half;
    const int32_t b = s->iEnd - half;
    if (c.direction == flr::kHorizontal) {
        // Turns the band's angle by a quarter so that the corridors run across it: 2000 becomes
        // 92000 and 178000 becomes 88000. An angle that is already steep is used as it is.
        if (angle <= 45000)
            across = angle + 90000;
        else if (angle >= 135001)
            across = angle - 90000;
        centre(c.first, a, runMiddle(c.lines, s->iStart));
        centre(c.second, b, runMiddle(c.lines, s->iEnd));
    } else {
        if (angle >= 45000 && angle <= 89999)
            across = angle + 90000;
        else if (angle >= 90000 && angle <= 144999)
            across = angle - 90000;
        centre(c.first, runMiddle(c.lines, s->iStart), a);
        centre(c.second, runMiddle(c.lines, s->iEnd), b);
    }
    for (FLRCorridor *corridor : {c.first, c.second}) {
        corridor->iAngle = across;
        corridor->iValid = 1;
        corridor->iBuilt = 1;
        corridor->iDirection = c.direction == flr::kHorizontal ? flr::kVertical : flr::kHorizontal;
    }
    // Ink at one end is not enough: a piece between two strokes must meet both of them.
    if (FLRBothCorridorsHaveInk(c.image, c.p, s->iThicknessMean, c.first, c.second, kFLRCorridorInk) == 1)
        s->usFlags |= c.decision(s->iLength);
}

} // namespace

int32_t FLRAcceptLineSegments(const QYImage *image, FLRCandidateLines *lines, const FLRParameters *params,
                              const FLRLineRequest *request, int32_t direction, FLRCorridor *first, FLRCorridor *second)
{
    // The direction is a bit in the request's mask. It does not stop the search: lines of a
    // direction not requested are still found, but marked as such.
    Context c{image, lines, params, (request->byteLinesToRemove & direction) != 0, direction, first, second};
    c.requestLength = request->iLinePixelLength;
    // The cursor lives in lines: the walk starts where the caller has set it and leaves it null,
    // so another pass needs it set again. Longest first matters, as long seeds claim their pieces
    // before those can become seeds.
    for (; lines->sp_NormalCursor; lines->sp_NormalCursor = lines->sp_NormalCursor->sp_Next) {
        FLRLineSegment *s = lines->sp_NormalCursor;
        if (s->usFlags & kSegDone)
            continue;
        if (lines->sPass == 2)
            crossingSegment(c, s);
        else
            chainSegment(c, s);
    }
    return 0;
}
