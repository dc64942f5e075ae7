// Segment building: a band cut into runs of one thickness class, the
// linker's decision, and the relabelling of the accepted lines' pixels.
#include "analysis/formlines/segment_builder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/edge_fits.h"
#include "analysis/formlines/flr_alloc.h"
#include "analysis/formlines/line_edges.h"
#include "analysis/formlines/line_ends.h"
#include "analysis/formlines/linker.h"
#include "analysis/formlines/segments.h"
#include "analysis/formlines/thickness.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

bool validDirection(int32_t direction) { return direction == flr::kHorizontal || direction == flr::kVertical; }

// The chunk that takes the next segment, growing the chain when all are full.
FLRSegmentChunk *chunkWithRoom(FLRCandidateLines *lines)
{
    FLRSegmentChunk *chunk = lines->sp_CurrentChunk ? lines->sp_CurrentChunk : &lines->s_FirstChunk;
    if (chunk->iCount < flr::kChunkRecords)
        return chunk;
    if (chunk->pNext) {
        lines->sp_CurrentChunk = chunk->pNext;
        lines->sp_CurrentChunk->iCount = 0;
        return lines->sp_CurrentChunk;
    }
    auto *fresh = static_cast<FLRSegmentChunk *>(flrAllocate(1, sizeof(FLRSegmentChunk), 1, lines->pfnOwner, 1, true));
    if (!fresh)
        return nullptr;
    FLRLinkSegmentChunk(fresh->records, flr::kChunkRecords);
    FLRLineSegment *last = &chunk->records[flr::kChunkRecords - 1];
    last->sp_NextAlong = &fresh->records[0];
    fresh->records[0].sp_PrevAlong = last;
    chunk->pNext = fresh;
    lines->sp_CurrentChunk = fresh;
    return fresh;
}

int32_t processBand(QYImage *image, FLRObject *object, FLRCandidateLines *lines, FLRParameters *params,
                    const FLRLineRequest *request, uint8_t ink, int32_t bandStart, int32_t bandEnd, int32_t direction)
{
    // A band that could not be measured is skipped: its histogram and
    // positions would be those of the previous band.
    if (FLRMeasureBandThickness(image, object, lines, params, bandStart, bandEnd, ink, direction) != 0)
        return 0;
    if (FLRAnalyseThicknessHistogram(unsigned(std::max<int16_t>(image->sXResolution, 0)), lines, params) == 0) {
        FLRClassifyPositions(object, lines, params, direction);
        FLRBuildBandSegments(image, object, lines, params, request, ink, direction);
    }
    return 0;
}

// Writes mark over the run of one position: every ink pixel of the run when
// the position met several stretches of ink, else only the object's own.
// The background between the stretches stays background: a kept line's
// mark packs to black and would paint the gap. A broken position still
// adds its whole run to the object's count; only the labels change here.
[[gnu::always_inline]] inline void relabelPosition(QYImage *image, FLRObject *object, bool horizontal, int64_t position,
                                                   int32_t first, int32_t last, bool broken, uint8_t ink, uint8_t mark)
{
    const int64_t runLimit = horizontal ? image->iHeight : image->iWidth;
    const int64_t positionLimit = horizontal ? image->iWidth : image->iHeight;
    if (position < 0 || position >= positionLimit || last < first)
        return;
    if (broken)
        object->iNumOfMarkedPixels += last - first + 1;
    const int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(last, runLimit - 1);
    const int64_t step = horizontal ? image->iBytesPerLine : 1;
    uint8_t *pixel = image->cpData + (horizontal ? position : position * image->iBytesPerLine) + from * step;
    int32_t marked = 0;
    for (int64_t r = from; r <= to; ++r, pixel += step) {
        if (broken) {
            if (*pixel != flr::kBackground)
                *pixel = mark;
        } else if (*pixel == ink) {
            *pixel = mark;
            ++marked;
        }
    }
    object->iNumOfMarkedPixels += marked;
}

// Where something crosses a line (a shape the line runs through, a seal's
// ring or letters, a glyph's stem), the line's rows there are its pixels as
// much as the line's: cut out, they would leave it in two pieces. A
// position is crossed where the object's own ink lies next to the line's
// rows on both sides. The outline of what crosses runs on through the
// line's rows past such a stretch. Where it leaves the line obliquely, the
// ink lies on one side only: the stretch takes in those positions, over as
// many as an outline no flatter than half a row a position needs (twice
// the line's rows and one), so that a glyph resting on the line next to a
// stem that crosses it is not taken in. The stretch counts when the ink
// within it reaches more than a row beyond each edge, at one position or
// at two (a thin stroke across at a slant); a row is a rough edge, or a
// glyph's foot sunk into the line. A line already removed counts as no
// ink: a removed line of the other direction is no crossing to keep.
//
// Past the last ink beside the rows (a pointed tip), the two outlines
// close in on each other inside the rows, and are followed up to where
// they meet (tip below). So is the outline of what joins the line at an
// end of its band, which FLRLineOwnRows leaves without rows. Where one
// side's outline goes on past the stretch (a round flank, the line off
// the shape's middle), the shape keeps the rows on that side of its
// outline only.
//
// Returns a flag per position where the shape keeps all the line's rows.
// takenTop and takenBottom, empty on entry, take the line's rows at the
// first flank, narrowed there to those the line keeps for itself.
std::vector<uint8_t> crossingsOf(const QYImage *image, const FLRCandidateLines *lines, const int32_t *top,
                                 const int32_t *bottom, bool horizontal, uint8_t ink, std::vector<int32_t> &takenTop,
                                 std::vector<int32_t> &takenBottom)
{
    const size_t n = size_t(lines->iNumOfPositions);
    const int64_t runLimit = horizontal ? image->iHeight : image->iWidth;
    const int64_t positionLimit = horizontal ? image->iWidth : image->iHeight;
    // Ink beyond an edge, a row at a time from the edge outwards, up to cap
    // rows.
    auto beyond = [&](size_t i, int64_t from, int64_t step, int32_t cap) {
        const int64_t position = lines->iFirstPosition + int64_t(i);
        int32_t rows = 0;
        if (position < 0 || position >= positionLimit)
            return rows;
        for (int64_t r = from; rows < cap && r >= 0 && r < runLimit; r += step, ++rows)
            if ((horizontal ? image->cpData[r * image->iBytesPerLine + position]
                            : image->cpData[position * image->iBytesPerLine + r]) != ink)
                break;
        return rows;
    };
    // Ink beyond the edges of the rows lineTop..lineBottom at position i.
    auto above = [&](size_t i, int32_t lineTop, int32_t cap) { return beyond(i, int64_t{lineTop} - 1, -1, cap); };
    auto below = [&](size_t i, int32_t lineBottom, int32_t cap) { return beyond(i, int64_t{lineBottom} + 1, 1, cap); };
    std::vector<uint8_t> over(n), under(n), crossed(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (top[i] <= bottom[i]) {
            over[i] = uint8_t(above(i, top[i], 2));
            under[i] = uint8_t(below(i, bottom[i], 2));
        }
    // The reach of the search for an outline, and of the ink beside it.
    constexpr int32_t kReach = 64;
    auto side = [&](int64_t i, bool upper, int32_t lineTop, int32_t lineBottom, int32_t cap) {
        return i < 0 || i >= int64_t(n) ? 0
               : upper                  ? above(size_t(i), lineTop, cap)
                                        : below(size_t(i), lineBottom, cap);
    };
    // Whether an outline last seen beside the rows at `seen` (going on by
    // `step`) turned across the line there: it leaves them more than a row
    // sooner than the slope it came in at would take it (a square's side,
    // a stem, a disc's flank).
    auto turned = [&](int64_t seen, int64_t step, bool upper, int32_t lineTop, int32_t lineBottom) {
        const int32_t h = side(seen, upper, lineTop, lineBottom, kReach);
        return h == kReach || 2 * h - side(seen - step, upper, lineTop, lineBottom, kReach) > 1;
    };
    // Whether the shape crossing the line ends at `last` (the end of the
    // stretch, step -1 or 1 going out of it) in a flat side: a small disc's
    // outline, straight at its pixel steps like a diamond's side, ends in
    // a side across the line as long as the flat row at its top or bottom
    // (a disc is the same a quarter turn round), where a diamond's sides
    // meet in a point. The side's extent at `last` is the line's rows and
    // the ink beside them, within a row of it (a row of the line there may
    // lie beside the shape); a shape whose outline reaches beyond the
    // search is not measured.
    auto roundSide = [&](size_t last, int64_t step, int32_t lineTop, int32_t lineBottom) {
        int64_t extent = lineBottom - lineTop + 1;
        for (bool upper : {true, false})
            extent += side(int64_t(last), upper, lineTop, lineBottom, kReach);
        int64_t flat = 0;
        for (bool upper : {true, false}) {
            int32_t highest = 0;
            int64_t count = 0;
            for (int64_t p = int64_t(last); p >= 0 && p < int64_t(n); p -= step) {
                const int32_t h = side(p, upper, lineTop, lineBottom, kReach);
                if (h == kReach)
                    return false;
                if (h == 0 && !side(p, !upper, lineTop, lineBottom, 1))
                    break;
                if (h > highest)
                    highest = h, count = 0;
                count += h == highest;
            }
            flat = std::max(flat, count);
        }
        return flat > 2 && extent <= flat + 1;
    };
    // How many positions on from `last` (away from the stretch, step -1 or
    // 1) the two outlines beside the rows lineTop..lineBottom take to meet.
    // Each is taken where it was last seen beside the rows, going on inside
    // them as slowly as it can: by the ink it left there in one position.
    // A round end (a disc's, a seal's ring's, where the shape is widest)
    // steepens towards it, each step longer than the one before by more
    // than a straight side's pixel steps differ (a row): it goes on at its
    // last step grown once more. A straight side (its last two steps
    // beside the rows alike) that left more ink there than a step takes
    // (a small diamond's pixel steps are uneven) steps in by that ink
    // once, then goes on at its own steps. One that turned across the line
    // runs on no further.
    auto tip = [&](size_t last, int64_t step, int32_t lineTop, int32_t lineBottom) {
        const int32_t rows = std::max(lineBottom - lineTop + 1, 1);
        if (roundSide(last, step, lineTop, lineBottom))
            return int64_t{0};
        int64_t height = rows - 1, closing = 0;
        for (bool upper : {true, false}) {
            int64_t seen = int64_t(last), away = 0;
            while (away < 2 * rows + 2 && side(seen, upper, lineTop, lineBottom, 1) == 0)
                seen -= step, ++away;
            const int32_t h = side(seen, upper, lineTop, lineBottom, kReach);
            if (h == 0 || turned(seen, step, upper, lineTop, lineBottom))
                return int64_t{0};
            int64_t rate = h, slope = h;
            if (seen - 2 * step >= 0 && seen - 2 * step < int64_t(n)) {
                const int32_t before = side(seen - step, upper, lineTop, lineBottom, kReach);
                const int32_t lastStep = before - h;
                const int32_t stepBefore = side(seen - 2 * step, upper, lineTop, lineBottom, kReach) - before;
                if (stepBefore > 0 && lastStep - stepBefore > 1)
                    rate = slope = std::max<int64_t>(h, 2 * lastStep - stepBefore);
                else if (lastStep > 0 && lastStep == stepBefore && lastStep < h)
                    slope = lastStep;
            }
            // Past its first step inside the rows, at `rate`, it goes on at
            // `slope`.
            height += h - rate - slope * (away - 1);
            closing += slope;
        }
        // The outlines meet past height / closing positions on from `last`.
        return std::clamp<int64_t>(height / closing, 0, rows);
    };
    // Whether the outline of what crosses leaves the rows obliquely past
    // `last` (step -1 or 1): ink lies beside them on one side only there,
    // and the side that ends did not turn across the line.
    auto oblique = [&](size_t last, int64_t step) {
        const int64_t next = int64_t(last) + step;
        if (next < 0 || next >= int64_t(n) || (over[size_t(next)] != 0) == (under[size_t(next)] != 0))
            return false;
        return !turned(int64_t(last), step, over[size_t(next)] == 0, top[last], bottom[last]);
    };
    // A round flank (a disc's side near where it is widest, a rule off its
    // middle) goes on past `last` (step -1 or 1) on one side of the rows,
    // reaching more than a row beyond them there, where the other side's
    // outline, closing in (shorter at `last` than a position before, or as
    // long and shorter than two before), turned across the line. The
    // shape's outline crosses the rows between where that side's ink ends
    // and where the side that goes on keeps its ink against them: how many
    // positions past `last` that is (0: no flank), and whether that side is
    // the upper one. A flank wider than an outline no flatter than half a
    // row a position takes is no round side: it takes a position. A
    // straight side (a crossing line's, a stem's) does not close in: a
    // glyph beside it takes no rows.
    struct Flank {
        size_t positions;
        bool upper;
    };
    auto flank = [&](size_t last, int64_t step) {
        const int64_t next = int64_t(last) + step;
        if (next < 0 || next >= int64_t(n) || (over[size_t(next)] != 0) == (under[size_t(next)] != 0))
            return Flank{0, false};
        const bool upper = over[size_t(next)] != 0;
        const std::vector<uint8_t> &goes = upper ? over : under;
        const int32_t closing = side(int64_t(last), !upper, top[last], bottom[last], kReach);
        const int32_t before = side(int64_t(last) - step, !upper, top[last], bottom[last], kReach);
        const bool closesIn = closing < before ||
                              (closing == before &&
                               closing < side(int64_t(last) - 2 * step, !upper, top[last], bottom[last], kReach));
        if (goes[last] != 2 || goes[size_t(next)] != 2 || closing == 0 || !closesIn)
            return Flank{0, upper};
        const size_t outline = size_t(2 * std::max(bottom[last] - top[last] + 1, 1) + 1);
        size_t positions = 0;
        for (int64_t p = next; p >= 0 && p < int64_t(n) && goes[size_t(p)] && positions <= outline; p += step)
            ++positions;
        return Flank{positions <= outline ? positions : 1, upper};
    };
    // The rows of a flank past its first position: the outline runs
    // straight from the row beyond the rows on the closing side at `last`
    // to the row beyond them on the other side where that side's ink
    // ends, and the shape keeps the rows on its side of that outline and
    // of a position further out (the outline of a round side bulges out
    // of the straight one by up to a position). The line takes the rest.
    auto keepFlank = [&](size_t last, int64_t step, const Flank &f) {
        if (f.positions > 1 && takenTop.empty()) {
            takenTop.assign(top, top + n);
            takenBottom.assign(bottom, bottom + n);
        }
        for (size_t d = 2; d <= f.positions; ++d) {
            const size_t p = size_t(int64_t(last) + int64_t(d) * step);
            const int64_t rows = int64_t{bottom[p]} - top[p] + 1;
            if (rows <= 0)
                continue;
            // Rows counted from the closing side's edge (1, 2, ...) up to
            // `gone` lie outside the shape.
            const int64_t gone = ((int64_t(d) - 1) * (rows + 1) + int64_t(f.positions) - 1) / int64_t(f.positions) - 1;
            if (f.upper)
                takenTop[p] = std::max<int32_t>(takenTop[p], int32_t(bottom[p] - gone + 1));
            else
                takenBottom[p] = std::min<int32_t>(takenBottom[p], int32_t(top[p] + gone - 1));
        }
    };
    auto mark = [&](int64_t from, int64_t to) {
        from = std::max<int64_t>(from, 0), to = std::min<int64_t>(to, int64_t(n));
        if (from < to)
            std::fill(crossed.begin() + from, crossed.begin() + to, uint8_t{1});
    };
    // Where ink lies beside the rows on one side only at i, the position
    // past it where ink lies on the other side only, with positions bare on
    // both sides between them no more than an outline no flatter than half
    // a row a position takes to cross the rows: a thin stroke across at a
    // slant passes from one side to the other there, ink beside the rows on
    // both sides at no position. n when there is none.
    auto otherSide = [&](size_t i) {
        if ((over[i] != 0) == (under[i] != 0))
            return n;
        const size_t across = size_t(2 * std::max(bottom[i] - top[i] + 1, 1) + 1);
        size_t j = i + 1;
        while (j < n && j - i <= across && !over[j] && !under[j] && top[j] <= bottom[j])
            ++j;
        const bool switched = j < n && j - i <= across && (over[j] != 0) != (under[j] != 0) &&
                              (over[j] != 0) != (over[i] != 0);
        return switched ? j : n;
    };
    for (size_t i = 0; i < n;) {
        const size_t other = over[i] && under[i] ? i : otherSide(i);
        if (other == n) {
            ++i;
            continue;
        }
        size_t end = other + (other > i);
        while (end < n && over[end] && under[end])
            ++end;
        const int32_t rows = std::max(bottom[i] - top[i] + 1, 1);
        const size_t outline = size_t(2 * rows + 1);
        size_t from = i, to = end;
        Flank opening{0, false}, closing{0, false};
        if (oblique(i, -1))
            while (from > 0 && i - from < outline && (over[from - 1] || under[from - 1]))
                --from;
        else if ((opening = flank(i, -1)).positions > 0)
            --from;
        if (oblique(end - 1, 1))
            while (to < n && to - end < outline && (over[to] || under[to]))
                ++to;
        else if ((closing = flank(end - 1, 1)).positions > 0)
            ++to;
        // A thin stroke across at a slant reaches beyond one edge where it
        // enters the rows, and beyond the other where it leaves them.
        const auto reaches = [&](const std::vector<uint8_t> &beyond) {
            return std::find(beyond.begin() + int64_t(from), beyond.begin() + int64_t(to), uint8_t{2}) !=
                   beyond.begin() + int64_t(to);
        };
        if (reaches(over) && reaches(under)) {
            // The outlines run on inside the rows of the line next to the
            // stretch: its own edges there may take in a row of the shape.
            const size_t before = from > 0 && top[from - 1] <= bottom[from - 1] ? from - 1 : from;
            const size_t after = to < n && top[to] <= bottom[to] ? to : to - 1;
            mark(int64_t(from) - tip(from, -1, top[before], bottom[before]), int64_t(from));
            mark(int64_t(from), int64_t(to));
            mark(int64_t(to), int64_t(to) + tip(to - 1, 1, top[after], bottom[after]));
            keepFlank(i, -1, opening);
            keepFlank(end - 1, 1, closing);
        }
        i = end;
    }
    // What joins the line at an end of its band takes the line's rows
    // (FLRLineOwnRows leaves none there); its outline runs on inside the
    // rows of the line in view next to it.
    for (size_t i = 0; i + 1 < n; ++i) {
        const bool here = top[i] <= bottom[i], next = top[i + 1] <= bottom[i + 1];
        if (here && !next)
            mark(int64_t(i) + 1 - tip(i + 1, -1, top[i], bottom[i]), int64_t(i) + 1);
        else if (!here && next)
            mark(int64_t(i) + 1, int64_t(i) + 1 + tip(i, 1, top[i + 1], bottom[i + 1]));
    }
    return crossed;
}

// The rows a band's line takes at each position, and those of them the
// removal takes where a shape keeps some at a round flank (empty when
// none does); the positions of its removed segments, of the accepted
// segments that stay, those the removal goes on over, those where
// something crosses the line, and those past its ends.
struct LineRows {
    std::vector<int32_t> top, bottom, takenTop, takenBottom;
    std::vector<uint8_t> removed, stays, continued, crossed, beyond;
    bool ready() const { return !removed.empty(); }
    bool taken(int64_t i) const { return removed[size_t(i)] || continued[size_t(i)]; }
    void prepare(const QYImage *image, const FLRCandidateLines *lines, const FLRParameters *params, bool horizontal,
                 uint8_t ink)
    {
        const size_t n = size_t(lines->iNumOfPositions);
        top.resize(n);
        bottom.resize(n);
        removed.assign(n, 0);
        stays.assign(n, 0);
        continued.assign(n, 0);
        FLRLineOwnRows(lines, params->iJoinReach, top.data(), bottom.data());
        beyond.resize(n);
        FLRLineEnds(lines, top.data(), bottom.data(), params->iDefaultLineLength, beyond.data());
        takenTop.clear();
        takenBottom.clear();
        crossed = crossingsOf(image, lines, top.data(), bottom.data(), horizontal, ink, takenTop, takenBottom);
    }
};

// Whether the line's own rows at position i hold nothing but the object's
// ink and removed line: the line runs on there, under whatever stands on
// it.
bool runsOn(const QYImage *image, const FLRCandidateLines *lines, const LineRows &rows, bool horizontal, uint8_t ink,
            int64_t i)
{
    const int64_t position = lines->iFirstPosition + i;
    const int64_t runLimit = horizontal ? image->iHeight : image->iWidth;
    const int64_t positionLimit = horizontal ? image->iWidth : image->iHeight;
    const int32_t top = rows.top[size_t(i)], bottom = rows.bottom[size_t(i)];
    if (top > bottom || top < 0 || bottom >= runLimit || position < 0 || position >= positionLimit)
        return false;
    for (int64_t r = top; r <= bottom; ++r) {
        const uint8_t v = horizontal ? image->cpData[r * image->iBytesPerLine + position]
                                     : image->cpData[position * image->iBytesPerLine + r];
        if (v != ink && v != flr::kLineRemoved)
            return false;
    }
    return true;
}

// Whether a stroke as long as a line crosses the line at position i: the
// object's ink runs on across its own rows, above and below them together,
// for the default line length.
bool crossedByLine(const QYImage *image, const FLRCandidateLines *lines, const LineRows &rows, bool horizontal,
                   uint8_t ink, int64_t i, int32_t lineLength)
{
    const int64_t position = lines->iFirstPosition + i;
    const int64_t runLimit = horizontal ? image->iHeight : image->iWidth;
    auto inkAt = [&](int64_t r) {
        return r >= 0 && r < runLimit &&
               (horizontal ? image->cpData[r * image->iBytesPerLine + position]
                           : image->cpData[position * image->iBytesPerLine + r]) == ink;
    };
    int64_t length = int64_t{rows.bottom[size_t(i)]} - rows.top[size_t(i)] + 1;
    for (int64_t r = rows.top[size_t(i)] - 1; length < lineLength && inkAt(r); --r)
        ++length;
    for (int64_t r = rows.bottom[size_t(i)] + 1; length < lineLength && inkAt(r); ++r)
        ++length;
    return length >= lineLength;
}

// Second pass: a line of this direction runs between the lines the first
// pass labelled, and is taken when its segment meets them at both ends.
// Where a glyph leans on it, it is cut into pieces that each meet one of
// them only. A piece that runs on, under the glyph, to a labelled line
// past its far end meets both.
void touchAcrossGlyphs(const QYImage *image, FLRCandidateLines *lines, const FLRParameters *params, bool horizontal,
                       uint8_t ink, int32_t direction, LineRows &rows)
{
    constexpr uint16_t kStraightAndRegular = flr::kSegStraight | flr::kSegRegular;
    const int64_t n = lines->iNumOfPositions;
    for (FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next) {
        if ((s->usFlags & kStraightAndRegular) != kStraightAndRegular || (s->usFlags & flr::kSegTouchesLines))
            continue;
        if (!rows.ready())
            rows.prepare(image, lines, params, horizontal, ink);
        int64_t from = std::max<int64_t>(int64_t{s->iStart} - lines->iFirstPosition, 0);
        int64_t to = std::min<int64_t>(int64_t{s->iEnd} - lines->iFirstPosition, n - 1);
        const int64_t length = to - from;
        while (from > 0 && runsOn(image, lines, rows, horizontal, ink, from - 1))
            --from;
        while (to < n - 1 && runsOn(image, lines, rows, horizontal, ink, to + 1))
            ++to;
        if (to - from != length &&
            FLRTouchesMarkedLines(image, 0, params, int32_t(lines->iFirstPosition + from),
                                  int32_t(lines->iFirstPosition + to), rows.top.data() + from,
                                  rows.bottom.data() + from, int32_t(to - from + 1), 96, direction) == 1)
            s->usFlags |= flr::kSegTouchesLines;
    }
}

bool removes(const FLRLineSegment *s, bool requested) { return requested && (s->usFlags & flr::kSegRemove); }

// The positions of one segment, as indices of the band.
template <typename F>
void forPositions(const FLRCandidateLines *lines, const FLRLineSegment *s, F &&f)
{
    for (int64_t i = std::max<int64_t>(int64_t{s->iStart} - lines->iFirstPosition, 0);
         i <= int64_t{s->iEnd} - lines->iFirstPosition && i < lines->iNumOfPositions; ++i)
        f(i);
}

// The relabelling of the lines that stay: an accepted segment that is not
// removed takes the kept mark over its whole run.
void relabelKept(QYImage *image, FLRObject *object, const FLRCandidateLines *lines, bool requested, bool horizontal,
                 uint8_t ink)
{
    const int64_t n = lines->iNumOfPositions;
    for (const FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next)
        if ((s->usFlags & flr::kSegAccepted) && !removes(s, requested))
            forPositions(lines, s, [&](int64_t i) {
                relabelPosition(image, object, horizontal, lines->iFirstPosition + i, lines->ip_RunRows[i],
                                lines->ip_RunRows[n + i], (lines->ucp_PositionClass[i] & flr::kClassBroken) != 0, ink,
                                flr::kLineKept);
            });
}

// Where glyphs stand on a removed line, or a rule crosses it, the positions
// under them make segments the linker does not take (thicker than the
// line, or too short to be measured), and so do short pieces of the line
// between them and at its ends. From every removed piece the line goes on
// to either side as far as it runs on, under whatever stands on it; it
// stops where its rows hold something else (a gap of the line, whatever
// ink lies there, a line that stays). Where lines of the other direction
// stay, a line that crosses it keeps the crossing, and the removal goes on
// past it: a table cell whose words cover its rule has no free piece of
// its own. Nothing is relabelled yet: the first pass weighs the whole
// removal against the band before it is made.
void planRemoval(const QYImage *image, const FLRCandidateLines *lines, const FLRParameters *params, bool requested,
                 bool horizontal, uint8_t ink, bool crossingsStay, LineRows &rows)
{
    const FLRLineSegment *s = lines->sp_NormalHead;
    while (s && !removes(s, requested))
        s = s->sp_Next;
    if (!s)
        return;
    if (!rows.ready())
        rows.prepare(image, lines, params, horizontal, ink);
    for (const FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next)
        if (s->usFlags & flr::kSegAccepted)
            forPositions(lines, s,
                         [&](int64_t i) { (removes(s, requested) ? rows.removed : rows.stays)[size_t(i)] = 1; });
    auto walk = [&](int64_t from, int64_t to, int64_t step) {
        bool goingOn = false;
        for (int64_t i = from; i != to; i += step) {
            if (rows.taken(i)) {
                goingOn = true;
            } else if (goingOn && (rows.stays[size_t(i)] || rows.beyond[size_t(i)] ||
                                   !runsOn(image, lines, rows, horizontal, ink, i))) {
                goingOn = false;
            } else if (goingOn && !(crossingsStay && crossedByLine(image, lines, rows, horizontal, ink, i,
                                                                   params->iDefaultLineLength))) {
                rows.continued[size_t(i)] = 1;
            }
        }
    };
    const int64_t n = lines->iNumOfPositions;
    walk(0, n, 1);
    walk(n - 1, -1, -1);
}

// The relabelling of the removed line, when the first pass left it removed.
// It takes its own rows only: the ink that joins it at a position (a glyph
// resting on it, a serif, a stroke crossing it) is not the line's and
// stays for the rest of the analysis, and where something crosses it, its
// rows stay with what crosses (at a round flank, those on the shape's side
// of its outline). Past its ends it takes nothing: what lies there in line
// with it is not the line. A position that met several stretches of ink
// takes all of those rows: its run ends short of the line when a glyph
// bottom lies above it.
void relabelRemoved(QYImage *image, FLRObject *object, const FLRCandidateLines *lines, const LineRows &rows,
                    bool requested, bool horizontal, uint8_t ink)
{
    bool any = false;
    const int64_t n = lines->iNumOfPositions;
    const bool flanks = !rows.takenTop.empty();
    const int32_t *takenTop = flanks ? rows.takenTop.data() : rows.top.data();
    const int32_t *takenBottom = flanks ? rows.takenBottom.data() : rows.bottom.data();
    for (const FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next) {
        if (!removes(s, requested))
            continue;
        any = true;
        forPositions(lines, s, [&](int64_t i) {
            if (rows.crossed[size_t(i)] || rows.beyond[size_t(i)])
                return;
            const bool broken = (lines->ucp_PositionClass[i] & flr::kClassBroken) != 0;
            const int32_t top = takenTop[i], bottom = takenBottom[i];
            const int32_t first = broken ? top : std::max(lines->ip_RunRows[i], top);
            const int32_t last = broken ? bottom : std::min(lines->ip_RunRows[n + i], bottom);
            relabelPosition(image, object, horizontal, lines->iFirstPosition + i, first, last, broken, ink,
                            flr::kLineRemoved);
        });
    }
    for (int64_t i = 0; any && i < n; ++i)
        if (rows.continued[size_t(i)] && !rows.crossed[size_t(i)])
            relabelPosition(image, object, horizontal, lines->iFirstPosition + i, takenTop[i], takenBottom[i], false,
                            ink, flr::kLineRemoved);
}

} // namespace

void FLRPrepareSegmentStore(FLRCandidateLines *lines)
{
    FLRLinkSegmentChunk(lines->s_FirstChunk.records, flr::kChunkRecords);
    FLRResetSegmentChunks(lines);
}

int32_t FLRAddLineSegment(const QYImage *image, FLRCandidateLines *lines, const FLRParameters *params, int32_t start,
                          int32_t end, uint8_t cls, int32_t direction)
{
    if ((cls & 0xFC) == 0)
        return -4;
    FLRSegmentChunk *chunk = chunkWithRoom(lines);
    if (!chunk)
        return -2;
    FLRLineSegment *s = &chunk->records[chunk->iCount++];
    s->iInUse = 1;
    s->iEnd = end;
    s->iStart = start;
    s->ucClass = cls;
    s->usFlags = 0;
    s->iLength = end - start + 1;
    const int64_t i = int64_t{start} - lines->iFirstPosition;
    const bool inside = i >= 0 && i + s->iLength <= lines->iNumOfPositions;
    const int32_t *firstRows = inside ? lines->ip_RunRows + i : nullptr;
    const int32_t *lastRows = inside ? lines->ip_RunRows + lines->iNumOfPositions + i : nullptr;
    const uint16_t resolution = uint16_t(std::max<int16_t>(image->sXResolution, 0));
    if ((cls == 4 || cls == 8 || cls == 32) && inside) {
        FLRFitSegmentEdges(lines, s);
        FLRSegmentThicknessStatistics(lines, s);
        if (FLRIsStraightSegment(resolution, firstRows, lastRows, s->iLength) == 1)
            s->usFlags |= flr::kSegStraight;
        if (FLRIsRegularThickness(resolution, lines->iAngle, firstRows, lastRows, s->iLength) == 1)
            s->usFlags |= flr::kSegRegular;
    }
    if (lines->sPass == 2 && inside &&
        FLRTouchesMarkedLines(image, 0, params, start, end, firstRows, lastRows, s->iLength, 96, direction) == 1)
        s->usFlags |= flr::kSegTouchesLines;
    return 0;
}

int32_t FLRBuildBandSegments(QYImage *image, FLRObject *object, FLRCandidateLines *lines, FLRParameters *params,
                             const FLRLineRequest *request, uint8_t inkValue, int32_t direction)
{
    if (!validDirection(direction))
        return -4;
    const QYOwnerTag owner = QYOwnerOf(&FLRBuildBandSegments);
    const bool horizontal = direction == flr::kHorizontal;
    lines->iFirstPosition = horizontal ? object->iMinX : object->iMinY;
    lines->iLastPosition = horizontal ? object->iMaxX : object->iMaxY;
    FLRCorridor first{};
    FLRCorridor second{};
    for (FLRCorridor *c : {&first, &second}) {
        c->pfnOwner = owner;
        c->iAllocMode = 1;
    }
    FLRResetSegmentChunks(lines);

    const int32_t count = lines->ucp_PositionClass && lines->ip_RunRows
                              ? std::min(lines->iNumOfPositions, lines->iLastPosition - lines->iFirstPosition + 1)
                              : 0;
    for (int32_t c = 0; c < count;) {
        const uint8_t k = lines->ucp_PositionClass[c] & 0xFC;
        int32_t e = c;
        while (e + 1 < count && (lines->ucp_PositionClass[e + 1] & 0xFC) == k)
            ++e;
        if (k != 0)
            FLRAddLineSegment(image, lines, params, lines->iFirstPosition + c, lines->iFirstPosition + e, k, direction);
        c = e + 1;
    }

    int32_t result = FLRBuildSegmentLists(lines);
    if (result == 0)
        result = FLRSortSegmentsByLength(&lines->sp_NormalHead, &lines->sp_NormalCursor);
    if (result == 0) {
        LineRows rows;
        if (lines->sPass == 2)
            touchAcrossGlyphs(image, lines, params, horizontal, inkValue, direction, rows);
        FLRAcceptLineSegments(image, lines, params, request, direction, &first, &second);
        const bool requested = (request->byteLinesToRemove & direction) != 0;
        const bool crossingsStay = (request->byteLinesToRemove & (horizontal ? flr::kVertical : flr::kHorizontal)) == 0;
        planRemoval(image, lines, params, requested, horizontal, inkValue, crossingsStay, rows);
        FLRCheckHorizontalCoverage(lines, rows.ready() ? rows.continued.data() : nullptr);
        relabelKept(image, object, lines, requested, horizontal, inkValue);
        if (rows.ready())
            relabelRemoved(image, object, lines, rows, requested, horizontal, inkValue);
    }
    return QYFreeOwned(1, result, owner);
}

int32_t FLRProcessCandidateBands(QYImage *image, FLRObject *object, FLRCandidateLines *lines, FLRParameters *params,
                                 const FLRLineRequest *request, uint8_t inkValue, int32_t direction)
{
    if (!validDirection(direction))
        return -4;
    // Horizontal lines peak in the profile onto the vertical axis.
    const int32_t axis = direction == flr::kHorizontal ? flr::kVertical : flr::kHorizontal;
    const int32_t n = axis == flr::kVertical ? object->iNumOfCandidateLines_ProjectToVerAxis
                                             : object->iNumOfCandidateLines_ProjectToHorAxis;
    int32_t from = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t start = -1;
        int32_t end = -1;
        FLRNextCandidateRun(object, from, &start, &end, axis);
        if (start < 0)
            break;
        from = end + 1;
        processBand(image, object, lines, params, request, inkValue, start, end, direction);
    }
    return 0;
}

int32_t FLRProcessBandList(QYImage *image, FLRObject *object, FLRCandidateLines *lines, FLRParameters *params,
                           const FLRLineRequest *request, uint8_t inkValue, const QYElementStore *bands,
                           int32_t direction)
{
    if (!validDirection(direction))
        return -4;
    int32_t k = 0;
    for (const QYPointNode *band = bands->pHead; band && k < bands->iNodeNumber; band = band->next, ++k)
        processBand(image, object, lines, params, request, inkValue, band->x, band->y, direction);
    return 0;
}
