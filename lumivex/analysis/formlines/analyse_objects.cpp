// The object analysis: every 8-connected ink object of the page is filled,
// measured and classified; its lines are relabelled by the handlers and
// what remains is examined sub-object by sub-object, then kept.
#include "analysis/formlines/analyse_objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/corridors.h"
#include "analysis/formlines/empty_spans.h"
#include "analysis/formlines/flr_log.h"
#include "analysis/formlines/intervals.h"
#include "analysis/formlines/object_tests.h"
#include "analysis/formlines/one_direction.h"
#include "analysis/formlines/parameters.h"
#include "analysis/formlines/region_helpers.h"
#include "analysis/formlines/segment_builder.h"
#include "analysis/formlines/skew.h"
#include "analysis/formlines/stores.h"
#include "analysis/formlines/thickness.h"
#include "analysis/qy/projection.h"
#include "analysis/qy/seed_fill.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

using flr::kAnalysisSource;

// Outcome of one object: go on with the scan, or end it with an error.
struct Outcome {
    int32_t error = 0;
    static Outcome next() { return {}; }
    static Outcome fail(int32_t code) { return {code}; }
};

struct Driver {
    FLRAnalysis a;
    FLRObject *object;
    FLRShearScratch *scratch;
    int32_t x = 0, y = 0; // seed of the object in hand
    int32_t lh = 0, lv = 0, hc = 0, vc = 0, hm = 0, vm = 0;

    int32_t fill(uint8_t value)
    {
        QYRegionBox box{};
        return QYSeedFillByValue(1, a.image, x, y, value, &box, &a.work->s_Work0, &a.work->s_Work1);
    }
    QYRect box() const { return {object->iMinX, object->iMaxX, object->iMinY, object->iMaxY}; }
    // Keeps the object while none of its pixels has been relabelled: they
    // are the box's only ones of label 1, relabelled without a second fill.
    void keepBox()
    {
        const QYRect r = box();
        FLRRelabelInRect(a.image, &r, flr::kObject, flr::kKept);
    }
    void relabelRest()
    {
        if (object->iNumOfMarkedPixels < object->iPixelNumber) {
            const QYRect r = box();
            FLRRelabelInRect(a.image, &r, 1, flr::kKept);
        }
    }
    int32_t handler(int32_t direction)
    {
        object->iObjectType = direction;
        return FLRAnalyseOneDirection(a.image, a.lines, a.params, x, y, object, 1, a.store, a.work, direction,
                                      a.request);
    }
    int32_t whole()
    {
        return FLRAnalyseWholeObject(a.image, a.lines, a.params, x, y, object, 1, a.store, a.request, a.work);
    }
};

// A thin stroke found by its width: kept when short, else one direction.
Outcome stroke(Driver &d, int32_t direction, int32_t length)
{
    if (length < d.a.params->iMinStrokeLength) {
        d.keepBox();
        return Outcome::next();
    }
    if (const int32_t r = d.handler(direction); r != 0)
        return Outcome::fail(r);
    d.relabelRest();
    return Outcome::next();
}

// A band of lines in one direction: horizontal lines (axis 2) or vertical
// lines (axis 1).
// Returns true when the object is done (no rest handling).
bool bandOfLines(Driver &d, int32_t direction, Outcome *outcome)
{
    FLRObject &o = *d.object;
    const bool horizontal = direction == flr::kHorizontal;
    const int32_t axis = horizontal ? 2 : 1;
    const int32_t angle = d.a.lines->iAngle;
    o.usObjectFlags |= 2;
    o.iObjectType = horizontal ? 4 : 8;
    QYBuffer *copy = horizontal ? &o.s_ProjectToVerAxisCopy : &o.s_ProjectToHorAxisCopy;
    QYBuffer *bitmap =
        horizontal ? &o.s_BitmapOfCandidateLinePixLocation_Ver : &o.s_BitmapOfCandidateLinePixLocation_Hor;
    const int32_t threshold = horizontal ? d.vc * 8 / 10 : d.hc * 9 / 10;
    FLRMarkCandidateLinePositions(copy, bitmap, threshold, 1, 1);
    FLRCountCandidateLines(&o, axis);
    const int32_t n = FLRConfirmRuns(d.a, &o, 1, axis, angle);
    if (n == 0) {
        if (const int32_t r = d.whole(); r != 0)
            *outcome = Outcome::fail(r);
        d.relabelRest();
        return true;
    }
    QYRect found{};
    QYRect all{};
    if (const int32_t sheared = FLRShearObject(d.a, &o, angle, 1, d.scratch, &found, &all);
        sheared != 0 && horizontal) {
        *outcome = Outcome::fail(sheared);
        return true;
    }
    if (const int32_t listed = FLRListBandsAndGaps(&o, &found, &d.scratch->bands, &d.scratch->gaps, direction);
        listed != 0) {
        *outcome = Outcome::fail(listed);
        return true;
    }
    auto clearSpans = [&] {
        QYElementStoreReset(&d.scratch->bands);
        QYElementStoreReset(&d.scratch->gaps);
        return FLRClearLinesInEmptySpans(d.a.image, &o, &d.scratch->twice, &all, &d.scratch->shifts1,
                                         &d.scratch->shifts2, d.a.lines, d.a.params, d.a.request, 1, &d.scratch->bands,
                                         &d.scratch->gaps, direction);
    };
    if (n == 2 || n == 3) {
        FLRCandidateGapStatistics(&o, axis);
        const int32_t gap =
            horizontal ? o.iMaxGapOfCandidateLines_ProjectToVerAxis : o.iMaxGapOfCandidateLines_ProjectToHorAxis;
        int32_t error = 0;
        if (gap < d.a.params->iMinLineSpacing ||
            FLRGapStripsDiffer(&o, &d.scratch->twice.qy_s_Image, &found, &d.scratch->bands, &d.scratch->gaps, 1, axis,
                               &error) == 1) {
            d.relabelRest();
            return true;
        }
        clearSpans();
        d.a.lines->sPass = 1;
        FLRProcessBandList(d.a.image, &o, d.a.lines, d.a.params, d.a.request, 1, &d.scratch->bands, direction);
        if (o.iNumOfMarkedPixels != 0) {
            const int32_t oneMm = d.a.image->sXResolution * 10 / 254;
            FLRSecondPass(d.a, &o, 1, horizontal ? flr::kVertical : flr::kHorizontal, gap - oneMm);
        } else if (const int32_t r = d.whole(); r != 0) {
            *outcome = Outcome::fail(r);
            return true;
        }
        return false;
    }
    if (n == 1) {
        if (d.a.request->byteLinesToRemove & (horizontal ? 1 : 2)) {
            clearSpans();
            // What the empty spans leave of the line, under and between the
            // words that stand on it, is followed as the bands of two or
            // three lines are; as the object's one line it needs no share
            // of the object's width (the first pass's coverage rule), the
            // words on it may cover most of it.
            d.a.lines->sPass = 0;
            FLRProcessBandList(d.a.image, &o, d.a.lines, d.a.params, d.a.request, 1, &d.scratch->bands, direction);
            const bool shortAndThin =
                horizontal ? d.lh < d.a.params->iMaxSegmentLength && d.lv < d.a.params->iMaxSegmentThickness
                           : d.lh < d.a.params->iMaxSegmentThickness && d.lv < d.a.params->iMaxSegmentLength;
            if (d.a.store && shortAndThin) {
                if (const int32_t r = FLRRecordCandidate(d.a.store, &o, angle, d.x, d.y); r != 0) {
                    *outcome = Outcome::fail(r);
                    return true;
                }
            }
            d.relabelRest();
        } else {
            const int32_t kept = d.fill(flr::kKept);
            if (kept != 0 && horizontal)
                *outcome = Outcome::fail(kept);
        }
        return true;
    }
    if (horizontal) {
        FLRLOG(kAnalysisSource, "\n[%s:%d]\n flr_s_Object.iNumOfCandidateLines_ProjectToVerAxis  = %d\n ", n);
        FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return ERROR = %d\n", -4000);
    } else {
        FLRLOG(kAnalysisSource, "\n[%s:%d]\n flr_s_Object.iNumOfCandidateLines_ProjectToHorAxis = %d\n ", n);
        FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return ERROR = %d\n", -4000);
        *outcome = Outcome::fail(-4000);
    }
    return true;
}

// A grid of lines in both directions. False when a dense set of
// lines could not be kept (the scan then goes on with the next pixel).
bool grid(Driver &d)
{
    FLRObject &o = *d.object;
    o.usObjectFlags |= 4;
    o.iObjectType = 16;
    d.a.lines->sPass = 0;
    const int32_t t = d.a.r40 < d.hc ? d.hc / 10 : d.a.r4;
    const int32_t u = d.a.r40 < d.vc ? d.vc / 10 : d.a.r4;
    FLRMarkCandidateLinePositions(&o.s_ProjectToHorAxisCopy, &o.s_BitmapOfCandidateLinePixLocation_Hor, t * 9 / 10, 1,
                                  1);
    FLRMarkCandidateLinePositions(&o.s_ProjectToVerAxisCopy, &o.s_BitmapOfCandidateLinePixLocation_Ver, u * 8 / 10, 1,
                                  1);
    FLRCountCandidateLines(&o, 2);
    FLRCountCandidateLines(&o, 1);
    if (o.iNumOfCandidateLines_ProjectToHorAxis < 2 || o.iNumOfCandidateLines_ProjectToVerAxis < 2)
        return true;
    if (FLRIsDenseLineSet(&o, d.a.params)) {
        if (d.fill(flr::kKept) != 0)
            return false;
        o.iNumOfMarkedPixels = o.iPixelNumber;
        return true;
    }
    const int32_t angle = d.a.lines->iAngle;
    FLRConfirmRuns(d.a, &o, 1, 1, angle);
    FLRConfirmRuns(d.a, &o, 1, 2, angle);
    if (o.iNumOfCandidateLines_ProjectToVerAxis > 0)
        FLRProcessCandidateBands(d.a.image, &o, d.a.lines, d.a.params, d.a.request, 1, flr::kHorizontal);
    if (o.iNumOfCandidateLines_ProjectToHorAxis > 0)
        FLRProcessCandidateBands(d.a.image, &o, d.a.lines, d.a.params, d.a.request, 1, flr::kVertical);
    return true;
}

// The rest of the object, once its lines are handled.
Outcome rest(Driver &d)
{
    FLRObject &o = *d.object;
    if (o.iNumOfMarkedPixels >= o.iPixelNumber)
        return Outcome::next();
    const QYRect r = d.box();
    if (d.a.lines->sPass != 1) {
        const int32_t result = FLRAnalysePartialObject(d.a.image, d.a.lines, d.a.params, d.a.request, &r, 1, 2, 2, &o,
                                                       1, d.a.subObjects, d.a.work);
        if (result != 0)
            return Outcome::fail(result);
        if (o.iNumOfMarkedPixels >= o.iPixelNumber)
            return Outcome::next();
    }
    FLRRelabelInRect(d.a.image, &r, 15, flr::kKept);
    return Outcome::next();
}

// The borders of an object whose line is shorter than a shape on it along
// a side (a seal, a disc the rule crosses near its edge) take their angles
// from the shape's outline, or miss the line's own by a little. When a line
// runs from end to end of the object and the first border angle would
// drift a pixel or more off it along its length, the line's angle is the
// object's, the border angles after it.
void preferLineBetweenEnds(Driver &d)
{
    FLRObject &o = *d.object;
    int32_t line = 0;
    if (!FLRLineBetweenEnds(d.a, &o, 1, &line))
        return;
    // A pixel over the line's length, in thousandths of a degree.
    const int32_t length = std::max(o.iMaxX - o.iMinX, o.iMaxY - o.iMinY);
    const int32_t pixel = int32_t(57296 / std::max(length, 1));
    const int32_t apart = std::abs(FLRNormaliseAngle(o.ia_Angles[0]) - line);
    if (o.iNumOfAngles > 0 && std::min(apart, 180000 - apart) < pixel)
        return;
    const int32_t kept = std::min(o.iNumOfAngles, flr::kMaxAngles - 1);
    std::memmove(o.ia_Angles + 1, o.ia_Angles, size_t(kept) * sizeof o.ia_Angles[0]);
    o.ia_Angles[0] = line;
    o.iNumOfAngles = kept + 1;
}

// An object of at least a stroke's width both ways: its angles, its
// projections, then its band of lines, grid or rest.
Outcome largeObject(Driver &d)
{
    FLRObject &o = *d.object;
    const FLRParameters &p = *d.a.params;
    o.iNumOfMarkedPixels = 0;
    double angles[flr::kMaxAngles] = {};
    int32_t count = 0;
    const QYImage &image = *d.a.image;
    if (const int32_t r = FLRMeasureBorderAngles(image.cpData, image.iWidth, image.iHeight,
                                                 uint16_t(image.sXResolution), &o, 1, angles, sizeof angles, &count);
        r != 0)
        return Outcome::fail(r);
    FLRRankAngles(angles, count, o.ia_Angles, &o.iNumOfAngles);
    preferLineBetweenEnds(d);
    const int32_t angle = FLRNormaliseAngle(o.ia_Angles[0]);
    o.ia_Angles[0] = angle;
    d.a.lines->iAngle = angle;
    d.a.lines->sPass = 0;
    const QYRect r = d.box();
    if (QYProjectAlongAngle(1, d.a.image, &r, angle, 1, 1, &o.s_ProjectToHorAxis, &o.s_HorAxisOffsets,
                            &o.s_ProjectToVerAxis, &o.s_VerAxisOffsets, 3) != 0)
        return Outcome::next(); // the object keeps label 1
    d.lh = FLRLengthAlongAxis(&o, 1, angle);
    d.lv = FLRLengthAlongAxis(&o, 2, angle);
    if (p.iThicknessMargin + o.iThickness < std::min(d.lh, d.lv)) {
        o.iObjectType = 32;
        if (const int32_t w = d.whole(); w != 0)
            return Outcome::fail(w);
        d.relabelRest();
        return Outcome::next();
    }
    FLRResetRunningThickness(d.a.params);
    if (const int32_t f = FLRFilterProfiles(&o, d.a.work); f != 0)
        return Outcome::fail(f);
    d.hc = FLRProfileMax(&o.s_ProjectToHorAxisCopy);
    d.vc = FLRProfileMax(&o.s_ProjectToVerAxisCopy);
    d.hm = FLRProfileMax(&o.s_ProjectToHorAxis);
    d.vm = FLRProfileMax(&o.s_ProjectToVerAxis);
    FLRSetBandEdgeFlags(d.a.image, &o);

    if (const int32_t slanted = FLRSlantedStroke(d.a, &o, 1, d.hm, d.vm); slanted != 0) {
        if (const int32_t h = d.handler(slanted); h != 0)
            return Outcome::fail(h);
        d.relabelRest();
        return Outcome::next();
    }
    const int32_t s = p.iMaxStrokeWidth;
    if (d.lh < s || d.lv < s) {
        const Outcome o2 = d.lh < s ? stroke(d, flr::kVertical, d.lv) : stroke(d, flr::kHorizontal, d.lh);
        return o2.error != 0 ? o2 : rest(d);
    }
    Outcome outcome;
    if (p.iDefaultLineLength < d.lh && d.lv < d.a.r10) {
        if (bandOfLines(d, flr::kHorizontal, &outcome))
            return outcome;
    } else if (d.lh < d.a.r10 && p.iDefaultLineLength < d.lv) {
        if (bandOfLines(d, flr::kVertical, &outcome))
            return outcome;
    } else if (const int32_t direction = FLRLineJoinedToShape(d.a, &o, {d.lh, d.lv, d.hc, d.vc, d.hm, d.vm});
               direction != 0) {
        if (bandOfLines(d, direction, &outcome))
            return outcome;
    } else if ((d.vc >= d.a.r10 && d.hc >= d.a.r4) || (d.vc >= d.a.r4 && d.hc >= d.a.r10)) {
        if (!grid(d))
            return Outcome::next();
    }
    return rest(d);
}

Outcome analyseObject(Driver &d)
{
    FLRObject &o = *d.object;
    const FLRParameters &p = *d.a.params;
    FLRResetObject(&o);
    QYRegionBox box{};
    if (const int32_t r =
            QYSeedFillByValue(1, d.a.image, d.x, d.y, flr::kObject, &box, &d.a.work->s_Work0, &d.a.work->s_Work1);
        r != 0)
        return Outcome::fail(r);
    std::memcpy(&o, &box, sizeof box);
    o.iThickness = std::min(o.iWidth, o.iHeight);
    if (o.iWidth < p.iMinObjectWidth && o.iHeight < p.iMinObjectHeight) {
        d.keepBox();
        return Outcome::next();
    }
    if (o.iWidth < p.iMaxStrokeWidth)
        return stroke(d, flr::kVertical, o.iHeight);
    if (o.iHeight < p.iMaxStrokeWidth)
        return stroke(d, flr::kHorizontal, o.iWidth);
    return largeObject(d);
}

} // namespace

int32_t FLRAnalyseObjects(QYImage *image, FLRParameters *params, const FLRLineRequest *request,
                          FLRCandidateStore *store)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRAnalyseObjects);
    auto object = FLRObject{};
    FLRInitObject(&object, owner, 1);
    FLRWorkBuffers work{};
    FLRInitWorkBuffers(&work, owner, 1);
    // The candidate-lines record holds 100 segments: keep it off the stack.
    auto *lines =
        static_cast<FLRCandidateLines *>(QY_ALLOC(1, nullptr, sizeof(FLRCandidateLines), QY_ZERO_FILL, owner));
    auto *scratch = static_cast<FLRShearScratch *>(QY_ALLOC(1, nullptr, sizeof(FLRShearScratch), QY_ZERO_FILL, owner));
    if (!lines || !scratch) {
        FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return ERROR = %d\n", -2);
        return QYFreeOwned(1, -2, owner);
    }
    FLRSetCandidateLinesOwner(lines, owner, 1);
    FLRPrepareSegmentStore(lines);
    FLRInitShearScratch(scratch, owner);
    int32_t subObjects = 0;
    Driver d{{image, params, request, lines, &work, store, 0, 0, 0, 0, &subObjects}, &object, scratch};
    FLRSetLengths(&d.a, image->sXResolution);

    for (int32_t y = 0; y < image->iHeight; ++y) {
        const uint8_t *row = image->cpData + int64_t{y} * image->iWidth;
        for (int32_t x = 0; x < image->iWidth; ++x) {
            // The next unexamined ink pixel, as it stands after the objects
            // before it: most of a page is background.
            const auto *ink = static_cast<const uint8_t *>(std::memchr(row + x, flr::kInk, size_t(image->iWidth - x)));
            if (ink == nullptr)
                break;
            x = int32_t(ink - row);
            d.x = x;
            d.y = y;
            const Outcome outcome = analyseObject(d);
            if (outcome.error != 0) {
                FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return ERROR = %d\n", outcome.error);
                return QYFreeOwned(1, outcome.error, owner);
            }
        }
    }
    FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return QY_SUCCESS!\n");
    return QYFreeOwned(1, 0, owner);
}
