// One direction of lines in an object: its skew, its projections, and
// either one fill for a single stroke or the one band it holds.
#include "analysis/formlines/one_direction.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/corridors.h"
#include "analysis/formlines/object_tests.h"
#include "analysis/formlines/parameters.h"
#include "analysis/formlines/segment_builder.h"
#include "analysis/formlines/skew.h"
#include "analysis/formlines/stores.h"
#include "analysis/formlines/thickness.h"
#include "analysis/qy/fourier.h"
#include "analysis/qy/projection.h"
#include "analysis/qy/seed_fill.h"

int32_t FLRFilterProfiles(FLRObject *object, FLRWorkBuffers *work)
{
    for (int32_t axis : {flr::kHorizontal, flr::kVertical}) {
        if (const int32_t copied = FLRCopyProjection(object, axis); copied != 0)
            return copied;
        QYBuffer *copy = axis == flr::kHorizontal ? &object->s_ProjectToHorAxisCopy : &object->s_ProjectToVerAxisCopy;
        const int32_t filtered = QYFourierBandFilter(1, copy, 6, 62, &work->s_Work3, &work->s_Work2, &work->s_Work4,
                                                     &work->s_Work5, &work->s_Work6);
        if (filtered != 0)
            return filtered;
    }
    return 0;
}

int32_t FLRRecordCandidate(FLRCandidateStore *store, const FLRObject *object, int32_t angle, int32_t seedX,
                           int32_t seedY)
{
    int32_t result = 0;
    FLRCandidate *candidate = FLRAddCandidate(1, store, 2, 0, &result);
    if (!candidate)
        return result;
    candidate->iAngle = angle;
    candidate->iNumOfMarkedPixels = object->iNumOfMarkedPixels;
    candidate->iSeedX = seedX;
    candidate->iSeedY = seedY;
    candidate->iMinX = object->iMinX;
    candidate->iMaxX = object->iMaxX;
    candidate->iMinY = object->iMinY;
    candidate->iMaxY = object->iMaxY;
    return 0;
}

namespace {

// Whether a thin object is one stroke of even thickness: no position along
// it (a bin of the profile across the line's direction) holds more than a
// row over the commonest count, and, for an object level along the rows or
// columns, no three in a row hold a row over it. A rule with a small shape
// on it (a bar, a dot, a diamond thinner than a millimetre across, a flat
// stroke lying along a level rule a row thicker than it) is no such
// stroke: its band is measured as a line's, and the shape stays. A skewed
// stroke's profile along its angle is a row over wherever it steps.
bool evenStroke(const QYBuffer *along, bool level)
{
    const int32_t n = std::max(0, std::min<int32_t>(along->iDataNumber, along->iBufSize / int32_t{sizeof(int32_t)}));
    const auto *count = reinterpret_cast<const int32_t *>(along->cpBuf);
    if (n == 0 || count == nullptr)
        return true;
    std::array<int32_t, flr::kThicknessBins> often{};
    int32_t largest = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (count[i] <= 0)
            continue;
        largest = std::max(largest, count[i]);
        ++often[size_t(std::min(count[i], flr::kThicknessBins - 1))];
    }
    const int32_t commonest = int32_t(std::max_element(often.begin() + 1, often.end()) - often.begin());
    if (largest > commonest + 1)
        return false;
    for (int32_t i = 0, over = 0; level && i < n; ++i)
        if ((over = count[i] > commonest ? over + 1 : 0) >= 3)
            return false;
    return true;
}

} // namespace

int32_t FLRAnalyseOneDirection(QYImage *image, FLRCandidateLines *lines, FLRParameters *params, int32_t seedX,
                               int32_t seedY, FLRObject *object, uint8_t inkValue, FLRCandidateStore *store,
                               FLRWorkBuffers *work, int32_t direction, const FLRLineRequest *request)
{
    const uint8_t wantedBit = direction == flr::kHorizontal ? flr::kRemoveHorizontal : flr::kRemoveVertical;
    const uint8_t mark = (request->byteLinesToRemove & wantedBit) ? flr::kLineRemoved : flr::kLineKept;
    object->iNumOfMarkedPixels = 0;
    const uint16_t resolution = uint16_t(image->sXResolution > 0 ? image->sXResolution : 0);
    double angles[flr::kMaxAngles] = {};
    int32_t found = 0;
    FLRMeasureBorderAngles(image->cpData, image->iWidth, image->iHeight, resolution, object, inkValue, angles,
                           sizeof angles, &found);
    FLRRankAngles(angles, found, object->ia_Angles, &object->iNumOfAngles);
    const int32_t angle = FLRNormaliseAngle(object->ia_Angles[0]);
    object->ia_Angles[0] = angle;
    lines->iAngle = angle;
    const int32_t wanted = request->iLinePixelLength == -1 ? params->iDefaultLineLength : request->iLinePixelLength;
    const int32_t minimum = FLRProjectedLength(wanted, angle);
    lines->sPass = 0;

    const QYRect box{object->iMinX, object->iMaxX, object->iMinY, object->iMaxY};
    const int32_t projected =
        QYProjectAlongAngle(1, image, &box, angle, inkValue, 1, &object->s_ProjectToHorAxis, &object->s_HorAxisOffsets,
                            &object->s_ProjectToVerAxis, &object->s_VerAxisOffsets, 3);
    if (projected != 0)
        return projected;
    FLRLengthAlongAxis(object, flr::kHorizontal, angle);
    FLRLengthAlongAxis(object, flr::kVertical, angle);
    if (direction != flr::kHorizontal && direction != flr::kVertical)
        return -4;
    const bool horizontal = direction == flr::kHorizontal;
    const int32_t across = horizontal ? object->iLengthAlongVerAxis : object->iLengthAlongHorAxis;
    const int32_t along = horizontal ? object->iLengthAlongHorAxis : object->iLengthAlongVerAxis;

    const QYBuffer *profileAlong = horizontal ? &object->s_ProjectToHorAxis : &object->s_ProjectToVerAxis;
    if (across < params->iMaxThinExtent && evenStroke(profileAlong, angle % 90000 == 0)) {
        const uint8_t label = minimum >= along ? flr::kKept : mark;
        QYRegionBox region{};
        const int32_t filled =
            QYSeedFillByValue(1, image, seedX, seedY, label, &region, &work->s_Work0, &work->s_Work1);
        if (filled != 0)
            return filled;
        object->iNumOfMarkedPixels = region.iPixelNumber;
    } else {
        const int32_t eightMm = static_cast<int32_t>(resolution * 8 / 25.4 + 0.5);
        std::memset(object->da_Values, 0, sizeof object->da_Values);
        FLRResetRunningThickness(params);
        if (const int32_t filtered = FLRFilterProfiles(object, work); filtered != 0)
            return filtered;
        FLRSetBandEdgeFlags(image, object);
        const int32_t axis = horizontal ? flr::kVertical : flr::kHorizontal;
        QYBuffer *copy = horizontal ? &object->s_ProjectToVerAxisCopy : &object->s_ProjectToHorAxisCopy;
        QYBuffer *bitmap = horizontal ? &object->s_BitmapOfCandidateLinePixLocation_Ver
                                      : &object->s_BitmapOfCandidateLinePixLocation_Hor;
        FLRMarkCandidateLinePositions(copy, bitmap, eightMm, 1, 1);
        FLRCountCandidateLines(object, axis);
        const int32_t count =
            horizontal ? object->iNumOfCandidateLines_ProjectToVerAxis : object->iNumOfCandidateLines_ProjectToHorAxis;
        if (count != 1)
            return 0;
        lines->sPass = 1;
        FLRProcessCandidateBands(image, object, lines, params, request, inkValue, direction);
    }

    if (store && along < params->iMaxSegmentLength && across < params->iMaxSegmentThickness)
        return FLRRecordCandidate(store, object, angle, seedX, seedY);
    return 0;
}
