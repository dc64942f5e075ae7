// The partial-object analysis: what is left of an object after its lines
// were handled is split into sub-objects; specks follow their neighbours,
// bands, grids, thin strokes and single lines are found at the object's
// further angles, and the rest is kept.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/formlines/analyse_objects.h"
#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/corridors.h"
#include "analysis/formlines/flr_log.h"
#include "analysis/formlines/intervals.h"
#include "analysis/formlines/object_tests.h"
#include "analysis/formlines/one_direction.h"
#include "analysis/formlines/region_helpers.h"
#include "analysis/formlines/segment_builder.h"
#include "analysis/formlines/stores.h"
#include "analysis/formlines/thickness.h"
#include "analysis/qy/numeric.h"
#include "analysis/qy/seed_fill.h"
#include "analysis/qy/shear.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

using flr::kAnalysisSource;

struct Partial {
    FLRAnalysis a;
    FLRObject *parent;
    FLRObject *sub;
    FLRShearScratch *scratch;
    FLRCorridor first{}, second{};
    uint8_t newLabel;
    int32_t r16 = 0;
    int32_t sx = 0, sy = 0; // seed of the sub-object
    QYRect own{};           // the sub-object's box before it was widened
    int32_t lh = 0, lv = 0, hc = 0, vc = 0;

    int32_t fill(uint8_t value, QYRegionBox *box)
    {
        return QYSeedFillByValue(1, a.image, sx, sy, value, box, &a.work->s_Work0, &a.work->s_Work1);
    }
    QYRect subBox() const { return {sub->iMinX, sub->iMaxX, sub->iMinY, sub->iMaxY}; }
    // Fills the sub-object with a line label and counts it as relabelled.
    void settle(uint8_t value)
    {
        QYRegionBox box{};
        if (fill(value, &box) == 0)
            sub->iNumOfMarkedPixels = sub->iPixelNumber;
    }
};

// A band of parallel lines inside the sub-object (5.2, first two cases).
// Returns the error that ends the call, 0 otherwise; *relabelled tells
// whether to stop trying angles.
int32_t bandOfLines(Partial &p, int32_t direction, bool *settled)
{
    FLRObject &o = *p.sub;
    const bool horizontal = direction == flr::kHorizontal;
    const int32_t axis = horizontal ? 2 : 1;
    const int32_t angle = p.a.lines->iAngle;
    ++*p.a.subObjects;
    QYBuffer *copy = horizontal ? &o.s_ProjectToVerAxisCopy : &o.s_ProjectToHorAxisCopy;
    QYBuffer *bitmap =
        horizontal ? &o.s_BitmapOfCandidateLinePixLocation_Ver : &o.s_BitmapOfCandidateLinePixLocation_Hor;
    FLRMarkCandidateLinePositions(copy, bitmap, horizontal ? p.vc * 8 / 10 : p.hc * 9 / 10, 1, 1);
    FLRCountCandidateLines(&o, axis);
    const int32_t n = FLRConfirmRuns(p.a, &o, p.newLabel, axis, angle);
    if (n != 2 && n != 3) {
        if (n != 0) {
            if (horizontal)
                FLRLOG(kAnalysisSource, "\n[%s:%d]\n flr_s_PartialObject.iNumOfCandidateLines_ProjectToVerAxis = %d\n ",
                       n);
            else
                FLRLOG(kAnalysisSource, "\n[%s:%d]\n flr_s_PartialObject.iNumOfCandidateLines_ProjectToHorAxis = %d\n ",
                       n);
            FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return ERROR = %d\n", -4000);
        }
        return 0;
    }
    FLRCandidateGapStatistics(&o, axis);
    const QYRect box = p.subBox();
    QYShearRegion(1, p.a.image, &box, angle, &p.scratch->once, nullptr, 128);
    const QYImage &sheared = p.scratch->once.qy_s_Image;
    const QYRect all{0, sheared.iWidth - 1, 0, sheared.iHeight - 1};
    QYRect found = all;
    if (QYFindBoundingBox(&sheared, &all, &found, p.newLabel, 1) != 0)
        found = all;
    if (const int32_t listed = FLRListBandsAndGaps(&o, &found, &p.scratch->bands, &p.scratch->gaps, direction);
        listed != 0)
        return listed;
    const int32_t gap =
        horizontal ? o.iMaxGapOfCandidateLines_ProjectToVerAxis : o.iMaxGapOfCandidateLines_ProjectToHorAxis;
    int32_t error = 0;
    if (gap < p.a.r1 ||
        FLRGapStripsDiffer(&o, &sheared, &found, &p.scratch->bands, &p.scratch->gaps, p.newLabel, axis, &error) == 1)
        return 0;
    p.a.lines->sPass = 0;
    FLRProcessCandidateBands(p.a.image, &o, p.a.lines, p.a.params, p.a.request, p.newLabel, direction);
    const int32_t oneMm = p.a.image->sXResolution * 10 / 254;
    FLRSecondPass(p.a, &o, p.newLabel, horizontal ? flr::kVertical : flr::kHorizontal, gap - oneMm);
    *settled = true;
    return 0;
}

// A thin stroke whose two ends meet crossing strokes (5.2, third case).
bool thinStroke(Partial &p)
{
    FLRObject &o = *p.sub;
    const int32_t axis = p.lv < p.lh ? 1 : 2;
    if (!FLRTestLineEnds(p.a.image, &o, p.a.lines, p.a.params, p.newLabel, &p.first, &p.second, axis))
        return false;
    const FLRLineRequest &r = *p.a.request;
    const bool vertical = p.lh < p.lv;
    const int32_t wanted = r.iLinePixelLength == -1 ? -1 : FLRProjectedLength(r.iLinePixelLength, p.a.lines->iAngle);
    const bool longEnough = r.iLinePixelLength == -1 || (vertical ? p.lv : p.lh) >= wanted;
    const bool remove = (r.byteLinesToRemove & (vertical ? 2 : 1)) && longEnough;
    p.settle(remove ? flr::kLineRemoved : flr::kLineKept);
    return true;
}

// A narrow sub-object bordered along its length (5.4).
void singleLine(Partial &p)
{
    FLRObject &o = *p.sub;
    const FLRParameters &params = *p.a.params;
    const unsigned res = unsigned(std::max<int16_t>(p.a.image->sXResolution, 0));
    const QYRect box = p.subBox();
    // Removed only as a piece of the removed line. Its ends are where the
    // line runs on: the columns left and right of a horizontal piece, the
    // rows above and below a vertical one (removed ink above and below a
    // horizontal piece is what text squeezed between two rules has, and a
    // leftover of a one-pixel rule never has). Both ends must meet the
    // line, and no part of the sub-object may lie beside it: a glyph that
    // sits on the line, or crosses it, reaches past the line's rows, which
    // the widened box's last row alone would not tell.
    auto pieceOfRemovedLine = [&](int32_t type) {
        return FLRBothEdgesMarked(p.a.image, &box, type) && FLRWithinEndMarks(p.a.image, &box, &p.own, type);
    };
    auto candidate = [&](int32_t across) {
        const int32_t t2 = params.iAllSecondThicknessHigh;
        return (t2 < params.iThinLineLimit && t2 >= across) || params.iAllMainThicknessHigh + 2 >= across;
    };
    int label = -1;
    if (FLRHasEdgePeaks(res, &o.s_ProjectToHorAxis, &o.s_ProjectToVerAxis, &o, &params, 1) == 1) {
        if (candidate(p.lv) && FLRHasDenseWindow(&o.s_ProjectToVerAxis, p.r16) == 1)
            label = (p.a.request->byteLinesToRemove & 1) && pieceOfRemovedLine(1) ? 64 : 32;
    } else if (FLRHasEdgePeaks(res, &o.s_ProjectToHorAxis, &o.s_ProjectToVerAxis, &o, &params, 2) == 1) {
        if (candidate(p.lh) && FLRHasDenseWindow(&o.s_ProjectToHorAxis, p.r16) == 1)
            label = (p.a.request->byteLinesToRemove & 2) && pieceOfRemovedLine(2) ? 64 : 32;
    }
    if (label >= 0)
        p.settle(uint8_t(label));
}

// The sub-object's candidate angles in turn; 0 or the error ending the call.
int32_t tryAngles(Partial &p)
{
    FLRObject &o = *p.sub;
    const FLRParameters &params = *p.a.params;
    for (int32_t i = 0; i < o.iNumOfAngles; ++i) {
        const int32_t angle = FLRNormaliseAngle(o.ia_Angles[i]);
        p.a.lines->iAngle = angle;
        p.a.lines->sPass = 0;
        const QYRect box = p.subBox();
        int32_t r = FLRProjectPartialObject(p.a.image, &box, angle, p.newLabel, &o.s_ProjectToHorAxis,
                                            &o.s_HorAxisOffsets, &p.a.work->s_Work7, &o.s_ProjectToVerAxis,
                                            &o.s_VerAxisOffsets, &p.a.work->s_Work8, 3);
        if (r != 0)
            return r;
        p.lh = FLRLengthAlongAxis(&o, 1, angle);
        p.lv = FLRLengthAlongAxis(&o, 2, angle);
        if ((r = FLRFilterProfiles(&o, p.a.work)) != 0)
            return r;
        p.hc = FLRProfileMax(&o.s_ProjectToHorAxisCopy);
        p.vc = FLRProfileMax(&o.s_ProjectToVerAxisCopy);
        FLRSetBandEdgeFlags(p.a.image, &o);
        if (!(p.parent->usObjectFlags & 2)) {
            bool settled = false;
            if (params.iDefaultLineLength < p.lh && p.a.r4 < p.lv && p.lv < p.a.r10 && p.lv < p.lh) {
                if ((r = bandOfLines(p, flr::kHorizontal, &settled)) != 0)
                    return r;
                if (settled && o.iNumOfMarkedPixels != 0)
                    return 0;
                continue;
            }
            if (p.lh < p.a.r10 && p.a.r4 < p.lh && params.iDefaultLineLength < p.lv && p.lh < p.lv) {
                if ((r = bandOfLines(p, flr::kVertical, &settled)) != 0)
                    return r;
                if (settled && o.iNumOfMarkedPixels != 0)
                    return 0;
                continue;
            }
            if (((p.lh < p.a.r1 && p.a.r4 < p.lv) || (p.lv < p.a.r1 && p.a.r4 < p.lh)) && thinStroke(p))
                return 0;
        }
        if ((p.vc >= p.a.r10 && p.hc >= p.a.r4) || (p.vc >= p.a.r4 && p.hc >= p.a.r10)) {
            *p.a.subObjects += 2;
            const int32_t t = p.a.r40 < p.hc ? p.hc / 10 : p.a.r4;
            const int32_t u = p.a.r40 < p.vc ? p.vc / 10 : p.a.r4;
            FLRMarkCandidateLinePositions(&o.s_ProjectToHorAxisCopy, &o.s_BitmapOfCandidateLinePixLocation_Hor,
                                          t * 9 / 10, 1, 1);
            FLRMarkCandidateLinePositions(&o.s_ProjectToVerAxisCopy, &o.s_BitmapOfCandidateLinePixLocation_Ver,
                                          u * 8 / 10, 1, 1);
            FLRCountCandidateLines(&o, 1);
            FLRCountCandidateLines(&o, 2);
            if (o.iNumOfCandidateLines_ProjectToVerAxis > 0)
                FLRProcessCandidateBands(p.a.image, &o, p.a.lines, p.a.params, p.a.request, p.newLabel,
                                         flr::kHorizontal);
            if (o.iNumOfCandidateLines_ProjectToHorAxis > 0)
                FLRProcessCandidateBands(p.a.image, &o, p.a.lines, p.a.params, p.a.request, p.newLabel, flr::kVertical);
            if (o.iNumOfMarkedPixels != 0)
                return 0;
            continue;
        }
        *p.a.subObjects += 2;
        singleLine(p);
        if (o.iNumOfMarkedPixels != 0)
            return 0;
    }
    return 0;
}

} // namespace

int32_t FLRAnalysePartialObject(QYImage *image, FLRCandidateLines *lines, FLRParameters *params,
                                const FLRLineRequest *request, const QYRect *rect, uint8_t label, uint8_t newLabel,
                                int32_t /*unused*/, FLRObject *parent, int32_t depth, int32_t *counter,
                                FLRWorkBuffers *work)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRAnalysePartialObject);
    // Only the outermost call releases: the nested one shares the owner.
    auto finish = [&](int32_t result) {
        if (result != 0)
            FLRLOG(kAnalysisSource, "\n[%s:%d]\n Return ERROR = %d\n", result);
        return depth == 1 || result != 0 ? QYFreeOwned(1, result, owner) : result;
    };
    auto *sub = static_cast<FLRObject *>(QY_ALLOC(1, nullptr, sizeof(FLRObject), QY_ZERO_FILL, owner));
    auto *scratch = static_cast<FLRShearScratch *>(QY_ALLOC(1, nullptr, sizeof(FLRShearScratch), QY_ZERO_FILL, owner));
    if (!sub || !scratch)
        return finish(-2);
    FLRInitObject(sub, owner, 1);
    FLRInitShearScratch(scratch, owner);
    FLRLOG(kAnalysisSource, "\n[%s:%d]\n");
    Partial p{
        {image, params, request, lines, work, nullptr, 0, 0, 0, 0, counter}, parent, sub, scratch, {}, {}, newLabel};
    for (FLRCorridor *c : {&p.first, &p.second}) {
        c->pfnOwner = owner;
        c->iAllocMode = 1;
    }
    const int32_t res = image->sXResolution;
    FLRSetLengths(&p.a, res);
    p.r16 = static_cast<int32_t>(1.6 * res / 25.4) + 1;

    const int32_t top = std::max(rect->iTop, 0), bottom = std::min(rect->iBottom, image->iHeight - 1);
    const int32_t left = std::max(rect->iLeft, 0), right = std::min(rect->iRight, image->iWidth - 1);
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) {
            // The next pixel of the label in this row, as it stands after the
            // sub-objects before it.
            const uint8_t *row = image->cpData + int64_t{y} * image->iBytesPerLine;
            const auto *next = static_cast<const uint8_t *>(std::memchr(row + x, label, size_t(right - x + 1)));
            if (next == nullptr)
                break;
            x = int32_t(next - row);
            if (*counter >= params->iMaxSubObjects)
                return finish(0);
            FLRResetObject(sub);
            p.sx = x;
            p.sy = y;
            QYRegionBox box{};
            if (const int32_t r = p.fill(newLabel, &box); r != 0)
                return finish(r);
            std::memcpy(sub, &box, sizeof box);
            FLRLOG(kAnalysisSource, "\n[%s:%d]\n ");
            if (sub->iWidth < p.a.r1 && sub->iHeight < p.a.r1) {
                ++*counter;
                const int32_t centre[2] = {(sub->iMinX + sub->iMaxX) / 2, (sub->iMinY + sub->iMaxY) / 2};
                // Ink near the speck is whatever stays black: kept ink,
                // kept lines (a glyph stroke may have been taken for one)
                // and the ink of this object still to be examined (labels
                // below the speck's own). So the serif or descender tail
                // that a removed line cut off a glyph stays with the glyph.
                // A speck that stays is kept at once: the small glyphs of
                // a word in a small type are specks each, and the last of
                // them has only the others near it.
                const uint8_t near = uint8_t(flr::kKept | flr::kLineKept | (newLabel - 1));
                if (FLRRingHasInk(image, centre, params->iSpeckSearchMm, 1, near, 1) != 0) {
                    QYRegionBox kept{};
                    if (const int32_t r = p.fill(flr::kKept, &kept); r != 0)
                        return finish(r);
                    continue;
                }
                const QYRect speck = p.subBox();
                const int32_t dominant = FLRDominantNeighbourLabel(image, &speck, newLabel, 112);
                QYRegionBox again{};
                if (const int32_t r = p.fill(uint8_t(dominant == 128 ? 16 : dominant), &again); r != 0)
                    return finish(r);
                parent->iNumOfMarkedPixels += sub->iPixelNumber;
                if (parent->iNumOfMarkedPixels >= parent->iPixelNumber)
                    return finish(0);
                continue;
            }
            p.own = p.subBox();
            sub->iMinX = std::max(sub->iMinX - 1, 0);
            sub->iMinY = std::max(sub->iMinY - 1, 0);
            sub->iMaxX = std::min(sub->iMaxX + 1, image->iWidth - 1);
            sub->iMaxY = std::min(sub->iMaxY + 1, image->iHeight - 1);
            sub->iWidth = sub->iMaxX - sub->iMinX + 1;
            sub->iHeight = sub->iMaxY - sub->iMinY + 1;
            sub->iNumOfMarkedPixels = 0;
            sub->iNumOfAngles = std::clamp(parent->iNumOfAngles - depth, 0, flr::kMaxAngles - depth);
            for (int32_t i = 0; i < sub->iNumOfAngles; ++i)
                sub->ia_Angles[i] = parent->ia_Angles[i + depth];
            if (const int32_t r = tryAngles(p); r != 0)
                return finish(r);

            int32_t w = sub->iNumOfMarkedPixels;
            const QYRect widened = p.subBox();
            if (w == 0) {
                FLRRelabelInRect(image, &widened, newLabel, flr::kKept);
            } else if (depth == 1) {
                if (w < sub->iPixelNumber && parent->iNumOfAngles > 2) {
                    if (const int32_t r = FLRAnalysePartialObject(image, lines, params, request, &p.own, newLabel, 4, 2,
                                                                  parent, 2, counter, work);
                        r != 0)
                        return finish(r);
                } else {
                    if (w < sub->iPixelNumber) {
                        FLRRelabelInRect(image, &widened, flr::kSubObject1, flr::kKept);
                        w = sub->iPixelNumber;
                    }
                    parent->iNumOfMarkedPixels += w;
                    if (parent->iNumOfMarkedPixels >= parent->iPixelNumber)
                        return finish(0);
                }
            }
        }
    return finish(0);
}
