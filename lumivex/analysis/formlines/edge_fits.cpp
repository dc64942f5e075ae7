// Edge fits of a segment: up to four sets of 24 points spread along it,
// fitted with the least-squares line of the QY library.
#include "analysis/formlines/edge_fits.h"

#include <array>
#include <cstddef>
#include <vector>

#include "analysis/qy/numeric.h"

namespace {

// Fits straight lines to the upper and lower edges of a segment and reports their angle and a
// score of straightness. layoutOf spreads up to four interleaved sets of sample positions over the
// segment for both public functions. FLRFitSegmentEdges reads the rows through Edge and skips
// positions of other classes, while FLRIsStraightSegment takes plain row arrays. Segments shorter
// than 28 positions have no sets and are fitted on their inner points.
constexpr int kSetPoints = 24;
constexpr uint8_t kFitClasses = 0x3C;

struct Layout {
    int32_t seg;
    int32_t sets;
    int32_t step;
    int32_t offset(int32_t j) const { return 2 + j * step; }
};

// A length of 200 gives seg 8, four sets and step 2, so the sets start at 2, 4, 6 and 8. A length
// of 52 gives seg 2 and two sets starting at 2 and 3.
Layout layoutOf(int32_t length)
{
    Layout l{(length - 4) / 24, 0, 1};
    if (l.seg >= 1) {
        l.sets = l.seg <= 3 ? l.seg : 4;
        l.step = l.seg <= 3 ? 1 : l.seg / 4;
    }
    return l;
}

struct Fit {
    int64_t score = 0;
    double angle = 0;
};

Fit fitRows(const std::vector<QYPoint> &points)
{
    Fit f;
    double a = 0, b = 0, c = 0;
    // A failed fit returns a fresh Fit and not f, whose score may already have been written;
    // callers see it as score 0.
    if (points.size() < 2 || QYFitLine(points.data(), int32_t(points.size()), &a, &b, &c, QY_FIT_Y_ON_X, &f.score) != 0)
        return Fit{};
    QYLineAngle(&f.angle, a, b);
    return f;
}

// One edge of a segment: the first (upper) or last (lower) run rows.
struct Edge {
    const FLRCandidateLines *lines;
    int64_t base; // array index of the segment's first position
    bool upper;
    bool usable(int64_t k) const
    {
        const int64_t i = base + k;
        return i >= 0 && i < lines->iNumOfPositions && (lines->ucp_PositionClass[i] & kFitClasses);
    }
    // ip_RunRows holds the upper rows of all positions, then the lower ones. Bounds are not
    // checked here, so usable must accept k first.
    int32_t row(int64_t k) const
    {
        const int64_t i = base + k;
        return upper ? lines->ip_RunRows[i] : lines->ip_RunRows[lines->iNumOfPositions + i];
    }
};

Fit fitEdge(const Edge &edge, int32_t length)
{
    const Layout l = layoutOf(length);
    if (l.seg == 0) {
        std::vector<QYPoint> points;
        for (int32_t k = 2; k <= length - 3; ++k)
            if (edge.usable(k))
                points.push_back({k, edge.row(k)});
        return fitRows(points);
    }
    const int64_t n = (length - 4) / l.seg;
    std::vector<Fit> fits;
    for (int32_t j = 0; j < l.sets; ++j) {
        std::vector<QYPoint> points;
        for (int64_t i = 0; i < kSetPoints; ++i) {
            // Spreads 24 indexes over 0..n - 1, with 11 rounding the division by 23. At length 99,
            // seg is 3 and n is 31: i = 2 gives 71 / 23 = 3 and i = 23 gives 30.
            const int64_t k = l.offset(j) + l.seg * ((11 + i * (n - 1)) / 23);
            if (k < length && edge.usable(k))
                points.push_back({int32_t(k), edge.row(k)});
        }
        fits.push_back(fitRows(points));
    }
    if (fits.size() == 1)
        return fits[0];
    if (fits.size() == 2)
        return fits[1];
    // With three or four sets the highest score wins, and the earlier set on a tie.
    std::size_t best = 0;
    for (std::size_t j = 1; j < fits.size(); ++j)
        if (fits[j].score > fits[best].score)
            best = j;
    return fits[best];
}

int64_t scoreOf(const int32_t *rows, const std::vector<int32_t> &ks)
{
    std::vector<QYPoint> points;
    for (int32_t k : ks)
        points.push_back({k, rows[k]});
    return fitRows(points).score;
}

} // namespace

int32_t FLRFitSegmentEdges(const FLRCandidateLines *lines, FLRLineSegment *segment)
{
    const int32_t length = segment->iLength;
    if (length < 8) {
        segment->iUpperAngle = segment->iLowerAngle = kFLRNoEdgeAngle;
        segment->iUpperScore = segment->iLowerScore = 0;
        return 0;
    }
    // iStart is an absolute position, while the arrays begin at iFirstPosition.
    const int64_t base = int64_t{segment->iStart} - lines->iFirstPosition;
    const Fit upper = fitEdge({lines, base, true}, length);
    const Fit lower = fitEdge({lines, base, false}, length);
    segment->iUpperScore = static_cast<int32_t>(upper.score);
    segment->iUpperAngle = static_cast<int32_t>(upper.angle * 1000);
    segment->iLowerScore = static_cast<int32_t>(lower.score);
    segment->iLowerAngle = static_cast<int32_t>(lower.angle * 1000);
    return 0;
}

int32_t FLRIsStraightSegment(uint16_t resolution, const int32_t *firstRows, const int32_t *lastRows, int32_t length)
{
    // Resolution 300 gives 600 / 25.4 = 23.6, so fewer than 23 positions are not judged straight.
    if (length < static_cast<int32_t>((2.0 * resolution) / 25.4))
        return 0;
    const Layout l = layoutOf(length);
    if (l.seg == 0) {
        std::vector<int32_t> ks;
        for (int32_t k = 2; k <= length - 3; ++k)
            ks.push_back(k);
        if (scoreOf(firstRows, ks) <= 79)
            return 0;
        return scoreOf(lastRows, ks) > 79 ? 1 : 0;
    }
    int64_t sum = 0;
    for (int32_t j = 0; j < l.sets; ++j) {
        std::vector<int32_t> ks;
        for (int32_t i = 0; i < kSetPoints; ++i) {
            const int64_t k = l.offset(j) + int64_t{i} * l.seg;
            if (k < length)
                ks.push_back(int32_t(k));
        }
        const int64_t score = scoreOf(firstRows, ks);
        if (score <= 79)
            return 0;
        sum += score;
    }
    // Besides beating 79 one by one, the sets must average 85: scores of 80, 84, 88 and 90 sum to
    // 342 against 340 and pass.
    return sum >= 85 * int64_t{l.sets} ? 1 : 0;
}
