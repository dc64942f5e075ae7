// Steps shared by the object analysis and the whole-object analysis.
#include "analysis/formlines/analysis_steps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/corridors.h"
#include "analysis/formlines/region_helpers.h"
#include "analysis/formlines/segment_builder.h"
#include "analysis/formlines/thickness.h"
#include "analysis/qy/numeric.h"
#include "analysis/qy/shear.h"
#include "analysis/qy/tracked_alloc.h"

void FLRInitShearScratch(FLRShearScratch *scratch, QYOwnerTag owner)
{
    std::memset(static_cast<void *>(scratch), 0, sizeof *scratch);
    QYElementStoreInit(&scratch->bands, owner, 1);
    QYElementStoreInit(&scratch->gaps, owner, 1);
    QYSetBitmapOwner(&scratch->once, owner, 1);
    QYSetBitmapOwner(&scratch->twice, owner, 1);
    QYSetBufferOwner(&scratch->shifts1, owner, 1);
    QYSetBufferOwner(&scratch->shifts2, owner, 1);
    QYSetBufferOwner(&scratch->spare, owner, 1);
}

void FLRSetLengths(FLRAnalysis *analysis, int32_t resolution)
{
    analysis->r1 = static_cast<int32_t>(resolution / 25.4) + 1;
    analysis->r10 = static_cast<int32_t>(10 * resolution / 25.4 + 0.5);
    analysis->r4 = static_cast<int32_t>(4 * resolution / 25.4 + 0.5);
    analysis->r40 = 10 * analysis->r4;
}

int32_t FLRProfileMax(const QYBuffer *profile)
{
    int32_t status = 0;
    const int32_t value = QYBufferMax(profile, &status);
    return status == 0 ? value : 0;
}

namespace {

struct FittedLine {
    double a = 0, b = 0, c = 0;
    int64_t score = -1;
};

// Edge points of a side of the object's box, fitted in mode.
FittedLine fitSide(const FLRAnalysis &analysis, const FLRObject *object, uint8_t label, int32_t side, int32_t mode)
{
    QYPoint points[16];
    int32_t count = 0;
    FittedLine line;
    FLRSampleBorderPoints(analysis.image->cpData, analysis.image->iWidth, analysis.image->iHeight,
                          analysis.image->sXResolution, object->iMinX, object->iMaxX, object->iMinY, object->iMaxY,
                          label, 16, points, 0, &count, side);
    if (QYFitLine(points, count, &line.a, &line.b, &line.c, mode, &line.score) != 0)
        line.score = -1;
    return line;
}

// Whether two fitted lines stay closer than limit at both ends of a range.
bool closeAtEnds(const FittedLine &p, const FittedLine &q, bool solveForY, double from, double to, int32_t limit)
{
    const double pd = solveForY ? p.b : p.a;
    const double qd = solveForY ? q.b : q.a;
    if (pd == 0 || qd == 0)
        return false;
    for (double t : {from, to}) {
        const double pv = -((solveForY ? p.a : p.b) * t + p.c) / pd;
        const double qv = -((solveForY ? q.a : q.b) * t + q.c) / qd;
        if (!(std::fabs(pv - qv) < limit))
            return false;
    }
    return true;
}

} // namespace

int32_t FLRSlantedStroke(const FLRAnalysis &analysis, const FLRObject *object, uint8_t label, int32_t hm, int32_t vm)
{
    const int32_t s = analysis.params->iMaxStrokeWidth;
    if (hm < s) {
        const FittedLine top = fitSide(analysis, object, label, 2, 2);
        if (top.score <= 79)
            return 0;
        const FittedLine bottom = fitSide(analysis, object, label, 1, 2);
        return bottom.score > 79 && closeAtEnds(top, bottom, true, object->iMinX, object->iMaxX, s) ? 1 : 0;
    }
    if (vm < s) {
        const FittedLine right = fitSide(analysis, object, label, 8, 1);
        if (right.score <= 79)
            return 0;
        const FittedLine left = fitSide(analysis, object, label, 4, 1);
        return left.score > 79 && closeAtEnds(right, left, false, object->iMinY, object->iMaxY, s) ? 2 : 0;
    }
    return 0;
}

int32_t FLRConfirmRuns(const FLRAnalysis &analysis, FLRObject *object, uint8_t label, int32_t axis, int32_t angle)
{
    const bool hor = axis == 1;
    int32_t &count =
        hor ? object->iNumOfCandidateLines_ProjectToHorAxis : object->iNumOfCandidateLines_ProjectToVerAxis;
    QYBuffer *bitmap =
        hor ? &object->s_BitmapOfCandidateLinePixLocation_Hor : &object->s_BitmapOfCandidateLinePixLocation_Ver;
    const QYBuffer *offsets = hor ? &object->s_HorAxisOffsets : &object->s_VerAxisOffsets;
    const int32_t runs = count;
    int32_t from = 0;
    for (int32_t k = 0; k < runs; ++k) {
        int32_t interval[2] = {-1, -1};
        FLRNextCandidateRun(object, from, &interval[0], &interval[1], axis);
        if (interval[0] < 0)
            break;
        from = interval[1] + 1;
        // Axis 1 bins are columns: walk the rows (flag 1); axis 2 the columns.
        if (!FLRHasLongInkStretches(analysis.image, object, interval, angle, label, 0, offsets, hor ? 1 : 2,
                                    analysis.params)) {
            FLRClearCandidateRun(bitmap, interval[0], interval[1], 0);
            --count;
        }
    }
    return count;
}

int32_t FLRShearObject(const FLRAnalysis &analysis, const FLRObject *object, int32_t angle, uint8_t label,
                       FLRShearScratch *scratch, QYRect *found, QYRect *whole)
{
    const QYRect box{object->iMinX, object->iMaxX, object->iMinY, object->iMaxY};
    int32_t result = QYShearRegion(1, analysis.image, &box, angle, &scratch->once, &scratch->shifts1, 128);
    if (result != 0)
        return result;
    const QYImage &once = scratch->once.qy_s_Image;
    const QYRect all{0, once.iWidth - 1, 0, once.iHeight - 1};
    result = QYShearRegion(1, &once, &all, angle + 90000, &scratch->twice, &scratch->shifts2, 128);
    if (result != 0)
        return result;
    const QYImage &twice = scratch->twice.qy_s_Image;
    *whole = {0, twice.iWidth - 1, 0, twice.iHeight - 1};
    if (QYFindBoundingBox(&twice, whole, found, label, 1) != 0)
        *found = *whole;
    return 0;
}

void FLRSecondPass(const FLRAnalysis &analysis, FLRObject *object, uint8_t label, int32_t direction, int32_t threshold)
{
    // Lines of direction 2 peak in the profile onto the horizontal axis.
    const bool vertical = direction == 2;
    QYBuffer *profile = vertical ? &object->s_ProjectToHorAxis : &object->s_ProjectToVerAxis;
    QYBuffer *bitmap =
        vertical ? &object->s_BitmapOfCandidateLinePixLocation_Hor : &object->s_BitmapOfCandidateLinePixLocation_Ver;
    const int32_t axis = vertical ? 1 : 2;
    if (FLRMarkCandidateLinePositions(profile, bitmap, threshold, 1, 1) != 0)
        return;
    FLRCountCandidateLines(object, axis);
    analysis.lines->sPass = 2;
    const int32_t runs =
        vertical ? object->iNumOfCandidateLines_ProjectToHorAxis : object->iNumOfCandidateLines_ProjectToVerAxis;
    int32_t from = 0;
    for (int32_t k = 0; k < runs; ++k) {
        int32_t start = -1;
        int32_t end = -1;
        FLRNextCandidateRun(object, from, &start, &end, axis);
        if (start < 0)
            break;
        from = end + 1;
        if (FLRMeasureBandThickness(analysis.image, object, analysis.lines, analysis.params, start, end, label,
                                    direction) != 0)
            continue;
        if (FLRAnalyseThicknessHistogram(unsigned(analysis.image->sXResolution), analysis.lines, analysis.params) ==
            0) {
            FLRClassifyPositions(object, analysis.lines, analysis.params, direction);
            FLRBuildBandSegments(analysis.image, object, analysis.lines, analysis.params, analysis.request, label,
                                 direction);
        }
    }
}

namespace {

// The widest and the narrowest run of an axis's positions where a profile
// reaches a threshold, how many there are (in the axis's bitmap), and the
// highest value of the profile within the runs no wider than `narrow`.
struct CandidateRuns {
    int32_t count = 0, narrowest = INT32_MAX, widest = 0, narrowPeak = 0;
};

CandidateRuns candidateRuns(FLRObject *o, int32_t axis, const QYBuffer *profile, int32_t threshold,
                            int32_t narrow = 0)
{
    CandidateRuns runs;
    QYBuffer *bitmap =
        axis == 1 ? &o->s_BitmapOfCandidateLinePixLocation_Hor : &o->s_BitmapOfCandidateLinePixLocation_Ver;
    if (FLRMarkCandidateLinePositions(profile, bitmap, threshold, 1, 1) != 0)
        return runs;
    const auto *value = reinterpret_cast<const int32_t *>(profile->cpBuf);
    for (int32_t from = 0;;) {
        int32_t start = -1;
        int32_t end = -1;
        FLRNextCandidateRun(o, from, &start, &end, axis);
        if (start < 0)
            return runs;
        ++runs.count;
        runs.narrowest = std::min(runs.narrowest, end - start + 1);
        runs.widest = std::max(runs.widest, end - start + 1);
        if (end - start + 1 <= narrow)
            for (int32_t k = start; k <= end && k < profile->iDataNumber; ++k)
                runs.narrowPeak = std::max(runs.narrowPeak, value[k]);
        from = end + 1;
    }
}

} // namespace

// A long line joined to a shape 10 mm or more across it (a filled box, a
// bullet, a logo, a stamp, a seal's ring) is no band by its extent, and
// holds no grid. The line's profile peaks in one run as thin as a line,
// longer than every row of the shape; across it the shape makes the
// object's tallest stretch, and at half its height no run of the profile
// as narrow as a stroke is as long as a line and three quarters of the
// object, as a crossing line, a glyph's stem or a table's rule would be (a
// ring's sides are narrow too, but reach across a part of its middle
// only). The line is then taken as a band of one line, and the shape stays
// as the rest of the object.
int32_t FLRLineJoinedToShape(const FLRAnalysis &analysis, FLRObject *object, const FLRObjectExtents &e)
{
    const FLRParameters &p = *analysis.params;
    auto joined = [&](bool horizontal) {
        const int32_t lineAxis = horizontal ? 2 : 1, acrossAxis = horizontal ? 1 : 2;
        const QYBuffer *raw = horizontal ? &object->s_ProjectToVerAxis : &object->s_ProjectToHorAxis;
        const QYBuffer *across = horizontal ? &object->s_ProjectToHorAxis : &object->s_ProjectToVerAxis;
        const CandidateRuns line = candidateRuns(object, lineAxis, raw, (horizontal ? e.vm : e.hm) * 8 / 10);
        if (line.count != 1 || line.widest > p.iMaxSegmentThickness)
            return false;
        const int32_t extent = horizontal ? e.lv : e.lh;
        if (candidateRuns(object, acrossAxis, across, (horizontal ? e.hm : e.vm) / 2, p.iMaxStrokeWidth).narrowPeak >=
            std::max(p.iDefaultLineLength, extent * 3 / 4))
            return false;
        // The band's own threshold on the filtered profile finds the line
        // alone too.
        return horizontal ? candidateRuns(object, 2, &object->s_ProjectToVerAxisCopy, e.vc * 8 / 10).count == 1
                          : candidateRuns(object, 1, &object->s_ProjectToHorAxisCopy, e.hc * 9 / 10).count == 1;
    };
    if (p.iDefaultLineLength < e.lh && e.lv >= analysis.r10 && joined(true))
        return flr::kHorizontal;
    if (p.iDefaultLineLength < e.lv && e.lh >= analysis.r10 && joined(false))
        return flr::kVertical;
    return 0;
}

namespace {

// The first and last ink of label along a row (rows) or a column of the
// image, within lo..hi; false when it holds none.
bool inkSpan(const QYImage *image, bool rows, int32_t at, int32_t lo, int32_t hi, uint8_t label, int32_t *first,
             int32_t *last)
{
    *first = -1;
    for (int32_t k = lo; k <= hi; ++k) {
        const uint8_t v = rows ? image->cpData[int64_t{at} * image->iBytesPerLine + k]
                               : image->cpData[int64_t{k} * image->iBytesPerLine + at];
        if (v != label)
            continue;
        if (*first < 0)
            *first = k;
        *last = k;
    }
    return *first >= 0;
}

} // namespace

int32_t FLRLineBetweenEnds(const FLRAnalysis &analysis, const FLRObject *object, uint8_t label, int32_t *angle)
{
    const FLRParameters &p = *analysis.params;
    // A line down the page ends in the object's first and last rows, one
    // across it in its first and last columns.
    const bool vertical = object->iMaxY - object->iMinY > object->iMaxX - object->iMinX;
    const int32_t along = vertical ? object->iMaxY - object->iMinY : object->iMaxX - object->iMinX;
    if (along < p.iDefaultLineLength)
        return 0;
    const int32_t at[2] = {vertical ? object->iMinY : object->iMinX, vertical ? object->iMaxY : object->iMaxX};
    const int32_t lo = vertical ? object->iMinX : object->iMinY, hi = vertical ? object->iMaxX : object->iMaxY;
    int32_t first[2] = {}, last[2] = {};
    for (int e = 0; e < 2; ++e)
        if (!inkSpan(analysis.image, vertical, at[e], lo, hi, label, &first[e], &last[e]) ||
            last[e] - first[e] + 1 > p.iMaxStrokeWidth)
            return 0;
    // How many positions from an end on the object's ink is the line's
    // own: a run no wider than the end's by more than a pixel. A shape over
    // the line's end widens from its outline (a diamond's tip, a disc's
    // round end), and its tip may lie a pixel aside from the line.
    auto own = [&](int e, int32_t upTo) {
        const int32_t step = e == 0 ? 1 : -1;
        int32_t k = 1, f = 0, l = 0;
        while (k <= upTo && inkSpan(analysis.image, vertical, at[e] + step * k, lo, hi, label, &f, &l) &&
               l - f <= last[e] - first[e] + 1)
            ++k;
        return k;
    };
    const bool lineEnds[2] = {own(0, p.iMaxStrokeWidth) > p.iMaxStrokeWidth,
                              own(1, p.iMaxStrokeWidth) > p.iMaxStrokeWidth};
    // From the middle of one end to the middle of the other, or where a
    // shape stands over one end, to the line's last position of its own
    // from the other; through the object's ink all the way (within a
    // pixel), as a line runs.
    int32_t ends[2] = {at[0], at[1]};
    if (lineEnds[0] != lineEnds[1]) {
        const int e = lineEnds[0] ? 1 : 0;
        // The last position of the line's own stretch as wide as its end:
        // where the shape's outline joins it, it is a pixel wider.
        const int32_t width = last[1 - e] - first[1 - e];
        for (int32_t reach = own(1 - e, along) - 1;; --reach) {
            if (reach < p.iDefaultLineLength)
                return 0;
            ends[e] = e == 1 ? at[0] + reach : at[1] - reach;
            inkSpan(analysis.image, vertical, ends[e], lo, hi, label, &first[e], &last[e]);
            if (last[e] - first[e] <= width)
                break;
        }
    } else if (!lineEnds[0]) {
        return 0;
    }
    const double slope = double(first[1] + last[1] - first[0] - last[0]) / 2 / double(ends[1] - ends[0]);
    const double from = double(first[0] + last[0]) / 2 - slope * double(ends[0] - at[0]);
    const double across = slope * along;
    int32_t missed = 0;
    for (int32_t k = 0; k <= along && missed <= along / 50; ++k) {
        const int64_t middle = std::llround(from + across * k / along);
        bool ink = false;
        for (int64_t c = std::max<int64_t>(middle - 1, lo); c <= std::min<int64_t>(middle + 1, hi) && !ink; ++c)
            ink = (vertical ? analysis.image->cpData[int64_t{at[0] + k} * analysis.image->iBytesPerLine + c]
                            : analysis.image->cpData[c * analysis.image->iBytesPerLine + at[0] + k]) == label;
        missed += !ink;
    }
    if (missed > along / 50)
        return 0;
    const double degrees = (vertical ? std::atan2(double(along), across) : std::atan2(across, double(along))) *
                           57.29577951308232;
    *angle = FLRNormaliseAngle(int64_t(std::llround(degrees * 1000)));
    return 1;
}
