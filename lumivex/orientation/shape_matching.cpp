// The shape path: per candidate its descriptors, then per script group the
// template search, the start placement and the two confirming checks.
#include "orientation/shape_matching.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "analysis/qy/fourier.h"
#include "analysis/qy/signals.h"
#include "analysis/qy/tracked_alloc.h"
#include "orientation/angle_signature.h"
#include "orientation/aspect_check.h"
#include "orientation/shape_folding.h"
#include "orientation/shape_search.h"
#include "orientation/signal_records.h"

namespace {

// Turns contour candidates into orientation evidence. Each candidate is described once as a
// 128-sample distance signature and 16 Fourier magnitudes, and the script groups then try that one
// description against their own templates. A recognition needs a small residual, a near template,
// a start point that agrees with the text line and two confirming checks. It ends up in the
// group's list or directly in the angle counters, depending on the run's threshold. One work
// record serves the whole call, so a candidate's description is valid only until the next one is
// described.
constexpr int32_t kSamples = 128;
constexpr int32_t kOrder = 7;
constexpr int32_t kNearest = 3;
constexpr int32_t kLatinGroup = 3;

// The working records of one call, all in pool 0 under the routine's tag.
struct Work {
    explicit Work(QYOwnerTag owner)
    {
        const double one = 1.0, low = 0.0, high = 128.0;
        AOInitSignal(&distance, nullptr, 0, 0, &one, &low, &high, 5, owner, QY_ALLOC_TRACKED);
        AOInitSignal(&resampled, nullptr, 0, kSamples, &one, &low, &high, 5, owner, QY_ALLOC_TRACKED);
        AOInitBuffer(&magnitudes, nullptr, 0, 0, owner, QY_ALLOC_TRACKED);
    }
    AOShapeTemplate descriptor{};
    QYCentroid centroid{};
    QYSignal distance{}, resampled{};
    QYBuffer magnitudes{};
    double spectrum[2 * kSamples], scratch[2 * kSamples];
};

// Centroid, distance signal, 128-sample signature and 16 magnitudes.
bool describe(const AOPComponent &c, Work &w)
{
    // The record still holds the previous candidate's centroid, so it is cleared and its scale set
    // again before each use.
    w.centroid = {};
    w.centroid.iScale = 128;
    if (QYGetCentroid(c.points, c.count, &w.centroid) != 0 ||
        QYCentroidDistances(QY_POOL_ORIENTATION, c.points, c.count, &w.centroid, &w.distance) != 0)
        return false;
    w.resampled.iNormMode = 5;
    w.resampled.iDataNumber = kSamples;
    if (QYResampleSignal(QY_POOL_ORIENTATION, &w.resampled, &w.distance, QY_NORM_PEAK) != 0)
        return false;
    const auto *signature = reinterpret_cast<const double *>(w.resampled.cpBuf);
    // Fractions are dropped here, so a sample of 99.8 is stored as 99.
    for (int32_t i = 0; i < kSamples; ++i)
        w.descriptor.ucDistanceSignature[i] = uint8_t(signature[i]);
    // Every candidate's transform has 128 points: its tables are made once.
    QYFourierTables tables{};
    if (!QYCachedFourierTables(kOrder, &tables))
        return false;
    QYFastFourierTransformWithTables(signature, w.spectrum, kOrder, QY_INPUT_REAL, tables.cosine, tables.forwardSine,
                                     w.scratch);
    // This record only borrows the array inside the work record. Its count is 256 because each of
    // the 128 points takes two doubles.
    QYBuffer spectrum{};
    spectrum.cpBuf = reinterpret_cast<uint8_t *>(w.spectrum);
    spectrum.iBufSize = int32_t(sizeof w.spectrum);
    spectrum.iDataNumber = 2 * kSamples;
    if (QYNormalizedMagnitudes(QY_POOL_ORIENTATION, &spectrum, &w.magnitudes, 10000.0) != 0)
        return false;
    const auto *magnitudes = reinterpret_cast<const double *>(w.magnitudes.cpBuf);
    for (int k = 0; k < 16; ++k)
        w.descriptor.iFourier[k] = int32_t(magnitudes[k]);
    return true;
}

// Clockwise turn of point p about the centre, in degrees, measured from
// straight above (startAbove 1) or straight below (0); NaN on the centre.
double turnOf(const QYPoint &p, double cx, double cy, uint8_t startAbove)
{
    // With y growing downwards, a point level with the centre on its right has dy 0 and m 90: the
    // turn is 90 measured from above and 360 - 90 = 270 from below.
    const double dx = p.x - cx, dy = p.y - cy, r = std::sqrt(dx * dx + dy * dy);
    if (r == 0)
        return std::nan("");
    const double toDegrees = 180.0 / std::numbers::pi;
    if (startAbove == 1) {
        // Rounding can push the quotient just past 1, where acos would give NaN, the value
        // reserved for a point on the centre.
        const double m = std::acos(std::fmin(1.0, std::fmax(-1.0, -dy / r))) * toDegrees;
        return p.x < cx ? 360 - m : m;
    }
    const double m = std::acos(std::fmin(1.0, std::fmax(-1.0, dy / r))) * toDegrees;
    return p.x > cx ? 360 - m : m;
}

struct Placement {
    int32_t point;
    double turn;
};

// The placed start point, moved to a neighbour when the line's axis asks.
bool place(const AOPComponent &c, const Work &w, const AOShapeTemplate &t, double lineAngle, int32_t group,
           Placement *out)
{
    const int32_t n = c.count;
    const int32_t s = AOAlignDistanceSignature(t, w.descriptor);
    // Scales the shift from 128 samples to n contour points: shift 64 on 300 points gives 150. The
    // product is formed in 64 bits, and as the shift is at most 127 the result stays below n.
    const auto s0 = int32_t(int64_t{s} * n / kSamples);
    const int32_t l0 = AORefineStartPoint(w.distance, t, s0);
    // The contour is closed, so the neighbours wrap: with 300 points, point 0 is followed by tries
    // at 299 and 1.
    const int32_t tried[3] = {l0, l0 == 0 ? n - 1 : l0 - 1, l0 == n - 1 ? 0 : l0 + 1};
    for (const int32_t l : tried) {
        const double m = turnOf(c.points[l], w.centroid.dX, w.centroid.dY, t.ucStartAbove);
        // Without a line direction there is nothing to compare with, so the refined point alone
        // decides and the neighbours are not tried.
        if (lineAngle == -1) {
            *out = {l, m};
            return !std::isnan(m);
        }
        if (!std::isnan(m) && !AOShapeOffAxis(m, lineAngle, group)) {
            *out = {l, m};
            return true;
        }
    }
    return false;
}

// End stops the whole call, not just the current candidate; Next goes on with the following group.
enum class Step {
    Next,
    End
};

bool collecting(const AOShapeMatchRun &run) { return run.threshold == AOP_EARLY_STOP; }

// Collecting mode's list limit: 20, the lists' capacity, at the usual
// threshold; never more than the capacity.
int32_t listLimit(const AOShapeMatchRun &run)
{
    const int32_t limit = run.threshold <= 314 ? AO_GROUP_RESULTS : run.threshold / 15;
    return std::min(limit, AO_GROUP_RESULTS);
}

// Whether the group's list already holds the character within an eighth
// turn of the angle.
bool holds(const AOShapeGroup &g, int32_t code, int32_t angle)
{
    for (int32_t j = 0; j < std::clamp(g.iNumOfFound, 0, AO_GROUP_RESULTS); ++j) {
        // Measures the shorter way round the circle: 350 and 10 differ by 340, hence by 20, and
        // count as the same turn.
        const int32_t d = std::abs(g.iFoundAngle[j] - angle) % 360;
        if (g.iFoundCode[j] == code && std::min(d, 360 - d) <= 45)
            return true;
    }
    return false;
}

// A character read again at the same turn is not listed again: a template
// that takes a look-alike of another face for its character reads it on
// every line, and one character read many times is one piece of evidence.
void record(const AOShapeMatchRun &run, AOShapeGroup &g, const AOShapeTemplate &t, int32_t angle)
{
    if (collecting(run)) {
        if (g.iNumOfFound < 0 || g.iNumOfFound >= AO_GROUP_RESULTS || holds(g, t.iCharCode, angle))
            return;
        g.iFoundAngle[g.iNumOfFound] = angle;
        g.iFoundCode[g.iNumOfFound] = t.iCharCode;
        std::memcpy(g.szFoundLabel[g.iNumOfFound], t.szLabel, sizeof t.szLabel);
        ++g.iNumOfFound;
    } else if (run.threshold == AOP_NO_EARLY_STOP) {
        // Repeated readings are not filtered in this mode, so each one adds its votes. The angle
        // is used as an index and must lie in 0..359.
        run.votes[angle] += AO_SHAPE_VOTE;
    }
}

// One candidate against one group: at most one recognition.
Step matchGroup(const AOShapeMatchRun &run, const AOPShapeGroup &candidate, Work &w, int32_t group)
{
    AOShapeGroup &g = run.groups[group];
    // Candidates with 11 or more holes share the last class.
    const int32_t h = std::min(candidate.holes, AO_HOLE_CLASSES - 1);
    const AOShapeTemplate *templates = g.spTemplates[h];
    const int32_t count = g.iNumOfTemplates[h];
    if (templates == nullptr || count < 1)
        return Step::Next;
    if (collecting(run) && g.iNumOfFound >= listLimit(run))
        return Step::End;
    AOBestTemplate best{};
    // The index is tested first because it is -1 when no template was chosen. The residual winner
    // only opens the gate; the template recorded below may be a different one.
    if (AOBestTemplateByResidual(templates, count, w.descriptor, &best) < 0 ||
        !(best.residual < templates[best.index].dResidualLimit))
        return Step::Next;
    AONearestPair pairs[kNearest];
    int32_t used = 0;
    AONearestTemplates(templates, count, w.descriptor, pairs, kNearest, &used);
    const AOPComponent &c = *candidate.component;
    // Pairs come nearest first, and the first to pass every check is recorded. The distance limit
    // is tested before the costlier placement.
    for (int32_t i = 0; i < used; ++i) {
        const AOShapeTemplate &t = templates[pairs[i].index];
        Placement at{};
        if (pairs[i].distance >= t.uiL1Limit || !place(c, w, t, run.lineAngle, group, &at))
            continue;
        double centre[2] = {w.centroid.dX, w.centroid.dY};
        if (AOCheckAngleSignature(c.points, c.count, &w.centroid, at.point, t) != 1 ||
            AOCheckAspectRatio(c.points, c.count, centre, at.point, t) != 1)
            continue;
        record(run, g, t, AOShapeOrientation(at.turn, run.lineAngle));
        break;
    }
    // Reports a list that this recognition has just filled, so no further group is tried.
    return collecting(run) && g.iNumOfFound >= listLimit(run) ? Step::End : Step::Next;
}

} // namespace

bool AOShapeOffAxis(double m, double lineAngle, int32_t group)
{
    // With line angle 0 and m 90, half is 90 and quarter is 0: group 3 rejects the point, while
    // the other groups also accept quarter turns.
    const auto t = std::llabs(int64_t(lineAngle + m));
    const int64_t half = t % 180, quarter = t % 90;
    const bool offLine = half >= 13 && half <= 167;
    return group == kLatinGroup ? offLine : offLine && quarter >= 13 && quarter <= 77;
}

int32_t AOShapeOrientation(double m, double lineAngle)
{
    // Rounds to whole degrees and wraps, so 359.6 becomes 0.
    if (lineAngle == -1)
        return int32_t(int64_t(m + 0.5) % 360);
    const int64_t A = int64_t(m + lineAngle + 720) % 360;
    const int64_t q = A >= 45 && A <= 134 ? 1 : A >= 135 && A <= 224 ? 2 : A >= 225 && A <= 314 ? 3 : 0;
    return int32_t(int64_t(double(q * 90) + 360 - lineAngle + 0.5) % 360);
}

int32_t AOMatchShapeTemplates(const AOShapeMatchRun &run)
{
    const QYOwnerTag self = QYOwnerOf(&AOMatchShapeTemplates);
    if (run.groups == nullptr || run.candidates == nullptr || run.votes == nullptr)
        return 0;
    Work w(self);
    for (int32_t i = 0; i < run.count; ++i) {
        const AOPShapeGroup &candidate = run.candidates[i];
        const AOPComponent *c = candidate.component;
        // The describing step stands last, so candidates rejected by the cheaper tests never pay
        // for it.
        if (c == nullptr || candidate.holes > run.maxHoles || c->count < run.minPoints || !describe(*c, w))
            continue;
        for (int32_t g = 0; g < AO_SHAPE_GROUPS; ++g)
            if (matchGroup(run, candidate, w, g) == Step::End)
                return QYFreeOwned(QY_POOL_ORIENTATION, 0, self);
    }
    return QYFreeOwned(QY_POOL_ORIENTATION, 0, self);
}

void AOClassifyGroups(const AOPGroupRun &run)
{
    // The initialiser is positional and must follow the field order of AOShapeMatchRun; swapped
    // integers would still compile.
    const AOShapeMatchRun match{run.scripts,   run.groups,          run.count, AO_SHAPE_MAX_HOLES,
                                run.direction, AO_SHAPE_MIN_POINTS, run.votes, run.limit};
    AOMatchShapeTemplates(match);
    // Collecting leaves the counters untouched, so folding has to follow matching. In direct mode
    // the votes are already in place.
    if (run.limit == AOP_EARLY_STOP)
        AOFoldRecognitions(run.scripts, run.votes);
}
