// The whole-object analysis: an object with lines in more than one
// direction is tried at its further border angles until one of them lets
// its lines be relabelled.
#include <algorithm>

#include "analysis/formlines/analyse_objects.h"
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
#include "analysis/formlines/thickness.h"
#include "analysis/qy/projection.h"
#include "analysis/qy/seed_fill.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

using flr::kAnalysisSource;

// What an angle's analysis leads to.
enum class Next {
    // Nothing usable came of this angle; the loop goes on to the next.
    angle,
    // Ends the loop only if pixels of the object are marked by now; otherwise the next angle is
    // tried.
    settle,
    // Ends the whole analysis at once and returns the error held in Whole, 0 unless one was
    // stored.
    done
};

// State shared by the steps of one object. The lengths and profile maxima belong to the current
// angle and are replaced by analyseAngle before the later steps read them; error lasts across
// angles.
struct Whole {
    FLRAnalysis a;
    FLRObject *o;
    FLRShearScratch *scratch;
    int32_t x, y;
    uint8_t v;
    int32_t lh = 0, lv = 0, hc = 0, vc = 0, hm = 0, vm = 0;
    int32_t error = 0;

    // Fills from the seed point with the kept label, using both work buffers; true when the fill
    // reports 0.
    bool fillKept()
    {
        QYRegionBox box{};
        return QYSeedFillByValue(1, a.image, x, y, flr::kKept, &box, &a.work->s_Work0, &a.work->s_Work1) == 0;
    }
    void handler(int32_t direction)
    {
        o->iObjectType = direction;
        FLRAnalyseOneDirection(a.image, a.lines, a.params, x, y, o, v, a.store, a.work, direction, a.request);
        // When the analysis has not marked every pixel, the object's box goes through a relabel
        // from the object's label to kept.
        if (o->iNumOfMarkedPixels < o->iPixelNumber) {
            const QYRect r{o->iMinX, o->iMaxX, o->iMinY, o->iMaxY};
            FLRRelabelInRect(a.image, &r, v, flr::kKept);
        }
    }
};

// Treats the object as lines in one direction, found as peaks of the profile across them. No line
// sends it to the next angle, one line is followed alone, two or three get a second pass in the
// other direction, and more are only logged.
Next bandOfLines(Whole &w, int32_t direction)
{
    FLRObject &o = *w.o;
    const bool horizontal = direction == flr::kHorizontal;
    const int32_t axis = horizontal ? 2 : 1;
    o.usObjectFlags |= 2;
    o.iObjectType = horizontal ? 4 : 8;
    QYBuffer *copy = horizontal ? &o.s_ProjectToVerAxisCopy : &o.s_ProjectToHorAxisCopy;
    QYBuffer *bitmap =
        horizontal ? &o.s_BitmapOfCandidateLinePixLocation_Ver : &o.s_BitmapOfCandidateLinePixLocation_Hor;
    // The mark is 80 percent of the filtered maximum for horizontal lines and 90 percent for
    // vertical ones. Multiplying first keeps the precision: 203 gives 162.
    FLRMarkCandidateLinePositions(copy, bitmap, horizontal ? w.vc * 8 / 10 : w.hc * 9 / 10, 1, 1);
    FLRCountCandidateLines(&o, axis);
    const int32_t n = horizontal ? o.iNumOfCandidateLines_ProjectToVerAxis : o.iNumOfCandidateLines_ProjectToHorAxis;
    if (n == 0)
        return Next::angle;
    QYRect found{};
    QYRect all{};
    FLRShearObject(w.a, &o, w.a.lines->iAngle, w.v, w.scratch, &found, &all);
    // A listing failure is not a matter of the angle, so it ends the analysis and its code becomes
    // the result.
    if (const int32_t listed = FLRListBandsAndGaps(&o, &found, &w.scratch->bands, &w.scratch->gaps, direction);
        listed != 0) {
        w.error = listed;
        return Next::done;
    }
    // Empties both lists before they are handed on again. With two or three lines this has to wait
    // until FLRGapStripsDiffer has used the lists made above.
    auto clearSpans = [&] {
        QYElementStoreReset(&w.scratch->bands);
        QYElementStoreReset(&w.scratch->gaps);
        FLRClearLinesInEmptySpans(w.a.image, &o, &w.scratch->twice, &all, &w.scratch->shifts1, &w.scratch->shifts2,
                                  w.a.lines, w.a.params, w.a.request, w.v, &w.scratch->bands, &w.scratch->gaps,
                                  direction);
    };
    if (n == 2 || n == 3) {
        FLRCandidateGapStatistics(&o, axis);
        const int32_t gap =
            horizontal ? o.iMaxGapOfCandidateLines_ProjectToVerAxis : o.iMaxGapOfCandidateLines_ProjectToHorAxis;
        int32_t error = 0;
        // A gap that is too small skips the strip comparison altogether; either finding rejects
        // the angle.
        if (gap < w.a.r1 || FLRGapStripsDiffer(&o, &w.scratch->twice.qy_s_Image, &found, &w.scratch->bands,
                                               &w.scratch->gaps, w.v, axis, &error) == 1)
            return Next::angle;
        clearSpans();
        w.a.lines->sPass = 1;
        FLRProcessBandList(w.a.image, &o, w.a.lines, w.a.params, w.a.request, w.v, &w.scratch->bands, direction);
        if (o.iNumOfMarkedPixels == 0)
            return Next::angle;
        // At a resolution of 300 this is 3000 / 254 = 11 pixels; it is taken off the widest gap to
        // set the limit for the pass in the other direction.
        const int32_t oneMm = w.a.image->sXResolution * 10 / 254;
        FLRSecondPass(w.a, &o, w.v, horizontal ? flr::kVertical : flr::kHorizontal, gap - oneMm);
        return Next::settle;
    }
    if (n == 1) {
        clearSpans();
        // What the empty spans leave of the line, under and between the
        // words that stand on it, is followed as the object analysis
        // follows a single line: without the first pass's coverage rule.
        w.a.lines->sPass = 0;
        FLRProcessBandList(w.a.image, &o, w.a.lines, w.a.params, w.a.request, w.v, &w.scratch->bands, direction);
        return o.iNumOfMarkedPixels != 0 ? Next::done : Next::angle;
    }
    if (horizontal)
        FLRLOG(kAnalysisSource, "\n[%s:%d]\n flr_sp_TheWholeObj->iNumOfCandidateLines_ProjectToVerAxis = %d\n ", n);
    else
        FLRLOG(kAnalysisSource, "\n[%s:%d]\n flr_sp_TheWholeObj->iNumOfCandidateLines_ProjectToHorAxis = %d\n ", n);
    // The -4000 goes to the log only; the error in Whole is left as it was and the next angle is
    // tried.
    FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return ERROR = %d\n", -4000);
    return Next::angle;
}

// Handles an object with lines in both directions, at least two each way. A dense set is kept
// whole; otherwise the lines are confirmed and processed for the directions requested.
Next grid(Whole &w)
{
    FLRObject &o = *w.o;
    o.usObjectFlags |= 4;
    w.a.lines->sPass = 0;
    // A tenth of the filtered maximum once that exceeds r40, else the fixed r4. A maximum of 500
    // above r40 gives 50, so the marks below are 45 for the horizontal-axis profile and 40 for the
    // vertical-axis one.
    const int32_t t = w.a.r40 < w.hc ? w.hc / 10 : w.a.r4;
    const int32_t u = w.a.r40 < w.vc ? w.vc / 10 : w.a.r4;
    FLRMarkCandidateLinePositions(&o.s_ProjectToHorAxisCopy, &o.s_BitmapOfCandidateLinePixLocation_Hor, t * 9 / 10, 1,
                                  1);
    FLRMarkCandidateLinePositions(&o.s_ProjectToVerAxisCopy, &o.s_BitmapOfCandidateLinePixLocation_Ver, u * 8 / 10, 1,
                                  1);
    FLRCountCandidateLines(&o, 1);
    FLRCountCandidateLines(&o, 2);
    if (o.iNumOfCandidateLines_ProjectToHorAxis < 2 || o.iNumOfCandidateLines_ProjectToVerAxis < 2)
        return Next::settle;
    if (FLRIsDenseLineSet(&o, w.a.params)) {
        if (!w.fillKept())
            return Next::angle;
        // Counts the whole object as handled although no line was processed.
        o.iNumOfMarkedPixels = o.iPixelNumber;
        return Next::done;
    }
    // Both axes are confirmed before either direction is processed. The counts are read again
    // below, so a direction with none by then is skipped.
    FLRConfirmRuns(w.a, &o, w.v, 1, w.a.lines->iAngle);
    FLRConfirmRuns(w.a, &o, w.v, 2, w.a.lines->iAngle);
    // Bit 0 of the request asks for horizontal lines, which show as peaks on the vertical axis,
    // and bit 1 for vertical ones; 3 asks for both.
    if ((w.a.request->byteLinesToRemove & 1) && o.iNumOfCandidateLines_ProjectToVerAxis > 0)
        FLRProcessCandidateBands(w.a.image, &o, w.a.lines, w.a.params, w.a.request, w.v, flr::kHorizontal);
    if ((w.a.request->byteLinesToRemove & 2) && o.iNumOfCandidateLines_ProjectToHorAxis > 0)
        FLRProcessCandidateBands(w.a.image, &o, w.a.lines, w.a.params, w.a.request, w.v, flr::kVertical);
    return Next::settle;
}

// Projects the object along angle k, measures it, and picks the first treatment whose test fits.
// The order matters: slanted strokes come first, then single strokes, bands of lines and last the
// grid.
Next analyseAngle(Whole &w, int32_t k)
{
    FLRObject &o = *w.o;
    const FLRParameters &p = *w.a.params;
    // Stored back in the object and in lines, where the band and grid steps read it.
    const int32_t angle = FLRNormaliseAngle(o.ia_Angles[k]);
    o.ia_Angles[k] = angle;
    w.a.lines->iAngle = angle;
    w.a.lines->sPass = 0;
    const QYRect r{o.iMinX, o.iMaxX, o.iMinY, o.iMaxY};
    if (QYProjectAlongAngle(1, w.a.image, &r, angle, w.v, 1, &o.s_ProjectToHorAxis, &o.s_HorAxisOffsets,
                            &o.s_ProjectToVerAxis, &o.s_VerAxisOffsets, 3) != 0)
        return Next::angle;
    w.lh = FLRLengthAlongAxis(&o, 1, angle);
    w.lv = FLRLengthAlongAxis(&o, 2, angle);
    // The object must not look thicker at this angle than at the best one so far, give or take the
    // margin. With thickness 12 and margin 4, an extent of 17 is refused, while 10 is accepted and
    // lowers the next limit to 14.
    const int32_t limit = o.iThickness + p.iThicknessMargin;
    if (o.iObjectType == 1 || o.iObjectType == 2) {
        const int32_t across = o.iObjectType == 1 ? w.lv : w.lh;
        if (limit < across)
            return Next::angle;
        o.iThickness = std::min(o.iThickness, across);
    } else if (o.iObjectType == 32) {
        // Here one slim direction is enough; the angle is refused only when both extents are over
        // the limit.
        if (limit < w.lv && limit < w.lh)
            return Next::angle;
        o.iThickness = std::min({o.iThickness, w.lv, w.lh});
    }
    // Has to come before the maxima of the copies are read; those of the plain profiles are taken
    // as well, for the stroke and shape tests.
    FLRFilterProfiles(&o, w.a.work);
    w.hc = FLRProfileMax(&o.s_ProjectToHorAxisCopy);
    w.vc = FLRProfileMax(&o.s_ProjectToVerAxisCopy);
    w.hm = FLRProfileMax(&o.s_ProjectToHorAxis);
    w.vm = FLRProfileMax(&o.s_ProjectToVerAxis);
    // Depends on the offsets just projected, so it is redone for every angle.
    FLRSetBandEdgeFlags(w.a.image, &o);

    if (const int32_t slanted = FLRSlantedStroke(w.a, &o, w.v, w.hm, w.vm); slanted != 0) {
        w.handler(slanted);
        return Next::angle;
    }
    const int32_t s = p.iMaxStrokeWidth;
    if (w.lh < s || w.lv < s) {
        // The stroke runs along the direction that is not narrow; when both are narrow it is taken
        // as vertical and judged by lv.
        const int32_t direction = w.lh < s ? flr::kVertical : flr::kHorizontal;
        const int32_t length = w.lh < s ? w.lv : w.lh;
        if (length < p.iMinStrokeLength) {
            if (!w.fillKept())
                return Next::angle;
        } else {
            w.handler(direction);
        }
        return Next::settle;
    }
    // Long one way and shallow the other: a bundle of parallel lines.
    if (p.iDefaultLineLength < w.lh && w.lv < w.a.r10)
        return bandOfLines(w, flr::kHorizontal);
    if (w.lh < w.a.r10 && p.iDefaultLineLength < w.lv)
        return bandOfLines(w, flr::kVertical);
    if (const int32_t direction = FLRLineJoinedToShape(w.a, &o, {w.lh, w.lv, w.hc, w.vc, w.hm, w.vm}); direction != 0)
        return bandOfLines(w, direction);
    // A grid needs a strong peak on one axis and at least a weaker one on the other.
    if (o.iObjectType == 32 && ((w.vc >= w.a.r10 && w.hc >= w.a.r4) || (w.vc >= w.a.r4 && w.hc >= w.a.r10)))
        return grid(w);
    return Next::settle;
}

} // namespace

// Tries the angles after the first until one settles or finishes the object. Every return passes
// its result code and the owner tag to QYFreeOwned, so the scratch needs no release of its own.
int32_t FLRAnalyseWholeObject(QYImage *image, FLRCandidateLines *lines, FLRParameters *params, int32_t seedX,
                              int32_t seedY, FLRObject *whole, uint8_t label, FLRCandidateStore *store,
                              const FLRLineRequest *request, FLRWorkBuffers *work)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRAnalyseWholeObject);
    FLRResetRunningThickness(params);
    // The loop starts at index 1, so a single angle leaves nothing to try.
    if (whole->iNumOfAngles < 2)
        return QYFreeOwned(1, 0, owner);
    auto *scratch = static_cast<FLRShearScratch *>(QY_ALLOC(1, nullptr, sizeof(FLRShearScratch), QY_ZERO_FILL, owner));
    if (!scratch)
        return QYFreeOwned(1, -2, owner);
    FLRInitShearScratch(scratch, owner);
    Whole w{{image, params, request, lines, work, store, 0, 0, 0, 0, nullptr}, whole, scratch, seedX, seedY, label};
    // The lengths in w.a start at 0 and are compared at each angle, so they must be set before the
    // loop.
    FLRSetLengths(&w.a, image->sXResolution);
    for (int32_t k = 1; k < std::min(whole->iNumOfAngles, flr::kMaxAngles); ++k) {
        const Next next = analyseAngle(w, k);
        if (next == Next::done)
            return QYFreeOwned(1, w.error, owner);
        if (next == Next::settle && whole->iNumOfMarkedPixels != 0)
            break;
    }
    // Reached after a settled angle and also when no angle helped, so 0 does not mean that lines
    // were found.
    return QYFreeOwned(1, 0, owner);
}
