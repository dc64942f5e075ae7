// Corridors along an angle and the ink they hold: the test that a short
// line ends where another stroke crosses it.
#include "analysis/formlines/corridors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/flr_alloc.h"
#include "analysis/qy/numeric.h"
#include "primitives/numeric.h"

// Decides whether both ends of a short line run into a crossing stroke, and which label a line
// interval gets. FLRTestLineEnds finds the line's thickness and end points and gives each corridor
// a centre and an angle across the line. FLRBuildCorridor turns these into one range per column or
// row, and FLRCorridorInkExtent walks the ranges outward from the centre. A corridor needs its
// centre, direction, angle and iValid before it is built, and must be built before it is tested.
// Angles are thousandths of a degree, folded into half a turn because a line has no forward or
// backward.
int32_t FLRNormaliseAngle(int64_t angle)
{
    int64_t a = angle % 180000;
    if (a < 0)
        a += 180000;
    return static_cast<int32_t>(a);
}

// Angles from 45000 up to 135000 are measured from the vertical axis by subtracting 90000. A
// length of 100 at 60000 becomes 100 * cos(-30) = 86.6 and returns 87. From 135000 on the cosine
// is negative, which fabs undoes.
int32_t FLRProjectedLength(int32_t length, int32_t angle)
{
    int32_t a = FLRNormaliseAngle(angle);
    if (a >= 45000 && a < 135000)
        a -= 90000;
    const double projected = std::trunc(length * CosDeg(a / 1000.0) + 0.5);
    return static_cast<int32_t>(std::min(std::fabs(projected), double(INT32_MAX)));
}

// The interval may borrow length from neighbours, whose distance is taken from the interval itself
// and not from a neighbour already joined. For 50..60 with a neighbour 20..45 and iJoinReach 10,
// the distance is 5, start becomes 20 and the tested length is 41. The interval's own node in the
// list meets neither condition.
int32_t FLRLineMarkForInterval(const QYPointNode *interval, const QYPointNode *head, int32_t angle,
                               const FLRParameters *params, const FLRLineRequest *request, int32_t direction,
                               uint8_t *label)
{
    int64_t start = interval->x;
    int64_t end = interval->y;
    for (const QYPointNode *other = head; other; other = other->next) {
        if (other->y < interval->x && int64_t{interval->x} - other->y <= params->iJoinReach)
            start = other->x;
        else if (other->x > interval->y && int64_t{other->x} - interval->y <= params->iJoinReach)
            end = other->y;
    }
    // A requested length of -1 selects the default.
    const int32_t required = request->iLinePixelLength == -1 ? params->iDefaultLineLength : request->iLinePixelLength;
    // Past this test, direction serves as a bit mask on byteLinesToRemove to choose between 64 and
    // 32.
    if (end - start + 1 < FLRProjectedLength(required, angle)) {
        *label = 16;
        return -27;
    }
    *label = (request->byteLinesToRemove & direction) ? 64 : 32;
    return 0;
}

namespace {

struct Pair {
    int32_t low, high;
};

// Clips to 0..limit - 1. Centre 2 with halfWidth 5 and limit 100 gives 0..7.
Pair around(int64_t centre, int32_t halfWidth, int32_t limit)
{
    return {static_cast<int32_t>(std::max<int64_t>(centre - halfWidth, 0)),
            static_cast<int32_t>(std::min<int64_t>(centre + halfWidth, int64_t{limit} - 1))};
}

// Cross coordinates met walking count - 1 steps away from the centre.
std::vector<int64_t> walk(int64_t centre, int32_t count, int32_t step, int sign, int32_t limit)
{
    std::vector<int64_t> crosses;
    // Sideways drift is summed in 1/100000 pixel, starting at half a pixel so that a sidestep
    // falls where rounding would put it. A step of 30000 goes 50000, 80000, 110000; the last moves
    // cross by sign and leaves 10000. One subtraction per turn is enough, as step does not exceed
    // 100000.
    int64_t accumulator = 50000;
    int64_t cross = centre;
    for (int32_t k = 1; k < count; ++k) {
        accumulator += step;
        if (accumulator > 99999) {
            accumulator -= 100000;
            cross += sign;
        }
        // Leaving the image ends the walk early, so the builder must take its counts from the
        // returned size and not from count.
        if (cross < 0 || cross >= limit)
            break;
        crosses.push_back(cross);
    }
    return crosses;
}

} // namespace

// Ranges are stored in ascending column or row order, with iCenterIndex marking the centre. With
// centre 10 in a width of 100, a reach of 30 both ways and angle 0, the walks cover columns 1 to 9
// and 11 to 39, so iFirst is 1, iCenterIndex 9, iLastIndex 38 and iLast 39.
int32_t FLRBuildCorridor(const QYImage *image, int32_t reachBack, int32_t reachForward, FLRCorridor *corridor,
                         int32_t halfWidth)
{
    if (corridor->iValid == 0)
        return -11;
    corridor->iBuilt = 1;
    corridor->iAngle = FLRNormaliseAngle(corridor->iAngle);
    const double degrees = corridor->iAngle / 1000.0;
    const bool alongColumns = corridor->iDirection == 1;
    const double along = alongColumns ? CosDeg(degrees) : SinDeg(degrees);
    const double across = alongColumns ? SinDeg(degrees) : CosDeg(degrees);
    const int64_t back = std::llabs(static_cast<int64_t>(std::trunc(reachBack * along)));
    const int64_t forward = std::llabs(static_cast<int64_t>(std::trunc(reachForward * along)));
    const int32_t step = std::abs(static_cast<int32_t>(std::trunc(across * 100000)));
    const int32_t centre = alongColumns ? corridor->iCenterX : corridor->iCenterY;
    const int32_t cross = alongColumns ? corridor->iCenterY : corridor->iCenterX;
    const int32_t alongLimit = alongColumns ? image->iWidth : image->iHeight;
    const int32_t crossLimit = alongColumns ? image->iHeight : image->iWidth;
    // A centre off the image has no corridor (the ranges would index outside it).
    if (centre < 0 || centre >= alongLimit || cross < 0 || cross >= crossLimit)
        return -11;
    // Both counts are cut at the image border, which leaves only the cross coordinate for walk to
    // check.
    const int32_t backCount = static_cast<int32_t>(std::min<int64_t>(centre, back));
    const int32_t forwardCount = static_cast<int32_t>(
        std::max<int64_t>(int64_t{centre} + forward < alongLimit ? forward : int64_t{alongLimit} - centre - 1, 0));

    // Each walk yields at most count - 1 entries and the centre adds one, so this many pairs is
    // enough.
    const uint32_t bytes = flrBlockBytes(2 * sizeof(int32_t), uint64_t(backCount) + uint64_t(forwardCount) + 1);
    if (bytes == 0)
        return -2;
    if (corridor->iRangesBufSize < int64_t{bytes} || !corridor->ip_Ranges) {
        if (corridor->iAllocMode != 1 && corridor->iAllocMode != 2)
            return -2;
        void *block = flrReallocate(1, corridor->ip_Ranges, bytes, 1, corridor->pfnOwner, corridor->iAllocMode);
        if (!block)
            return -2;
        corridor->ip_Ranges = static_cast<int32_t *>(block);
        corridor->iRangesBufSize = static_cast<int32_t>(bytes);
    }

    // The two walks get opposite signs, so together they form one straight strip through the
    // centre.
    const int sign = alongColumns ? (corridor->iAngle <= 45000 ? 1 : -1) : (corridor->iAngle <= 90000 ? 1 : -1);
    const std::vector<int64_t> behind = walk(cross, backCount, step, -sign, crossLimit);
    const std::vector<int64_t> ahead = walk(cross, forwardCount, step, sign, crossLimit);
    auto *pairs = reinterpret_cast<Pair *>(corridor->ip_Ranges);
    int32_t index = 0;
    // walk lists positions from the centre outward; reading them backwards puts the farthest first
    // and keeps the ranges ascending.
    for (auto it = behind.rbegin(); it != behind.rend(); ++it)
        pairs[index++] = around(*it, halfWidth, crossLimit);
    corridor->iFirst = centre - static_cast<int32_t>(behind.size());
    corridor->iCenterIndex = index;
    pairs[index++] = around(cross, halfWidth, crossLimit);
    for (int64_t c : ahead)
        pairs[index++] = around(c, halfWidth, crossLimit);
    corridor->iLastIndex = index - 1;
    corridor->iLast = corridor->iFirst + corridor->iLastIndex;
    return 0;
}

// Grows from the centre both ways until the first range without ink, so a single empty range ends
// the stroke. The centre range counts as covered without being tested. With centre index 9 and ink
// in ranges 6 to 8 and 10 to 12, the extent compared with iMinStrokeLength is 7.
int32_t FLRCorridorInkExtent(const QYImage *image, const FLRParameters *params, const FLRCorridor *corridor,
                             int32_t mask)
{
    if (!corridor->ip_Ranges || corridor->iBuilt != 1)
        return 0;
    const bool alongColumns = corridor->iDirection == 1;
    const auto *pairs = reinterpret_cast<const Pair *>(corridor->ip_Ranges);
    auto hasInk = [&](int32_t index) {
        const int64_t line = int64_t{corridor->iFirst} + index;
        for (int64_t c = pairs[index].low; c <= pairs[index].high; ++c) {
            const int64_t x = alongColumns ? line : c;
            const int64_t y = alongColumns ? c : line;
            if (x < 0 || y < 0 || x >= image->iWidth || y >= image->iHeight)
                continue;
            // mask may combine several labels; sharing one bit with it is enough.
            if (image->cpData[y * image->iBytesPerLine + x] & mask)
                return true;
        }
        return false;
    };
    int32_t lowest = corridor->iCenterIndex;
    int32_t highest = corridor->iCenterIndex;
    for (int32_t i = corridor->iCenterIndex - 1; i >= 0 && hasInk(i); --i)
        lowest = i;
    for (int32_t i = corridor->iCenterIndex + 1; i <= corridor->iLastIndex && hasInk(i); ++i)
        highest = i;
    return highest - lowest + 1 >= params->iMinStrokeLength ? 1 : 0;
}

int32_t FLRBothCorridorsHaveInk(const QYImage *image, const FLRParameters *params, int32_t halfWidth,
                                FLRCorridor *first, FLRCorridor *second, int32_t mask)
{
    FLRBuildCorridor(image, params->iDefaultLineLength, params->iDefaultLineLength, first, halfWidth);
    // The second corridor is built only when the first holds enough ink, so after a 0 do not rely
    // on its ranges.
    if (!FLRCorridorInkExtent(image, params, first, mask))
        return 0;
    FLRBuildCorridor(image, params->iDefaultLineLength, params->iDefaultLineLength, second, halfWidth);
    return FLRCorridorInkExtent(image, params, second, mask);
}

namespace {

// Middle of the first run of label along a column (or row) between lo and
// hi: the first row when the run reaches hi, 0 when there is none.
int32_t runMiddleAlong(const QYImage *image, bool column, int32_t at, int32_t lo, int32_t hi, uint8_t label)
{
    auto pixel = [&](int64_t k) {
        return column ? image->cpData[k * image->iBytesPerLine + at]
                      : image->cpData[int64_t{at} * image->iBytesPerLine + k];
    };
    const int32_t limit = column ? image->iHeight : image->iWidth;
    lo = std::max(lo, 0);
    hi = std::min(hi, limit - 1);
    for (int32_t k = lo; k <= hi; ++k) {
        if (pixel(k) != label)
            continue;
        int32_t end = k;
        while (end + 1 <= hi && pixel(end + 1) == label)
            ++end;
        // A run 10..16 with hi at 40 gives 13.
        return end >= hi ? k : (k + end) / 2;
    }
    return 0;
}

} // namespace

// The rows show the thickness of a horizontal line and the columns that of a vertical one, so the
// profile copy of the opposite axis is read. The object's bitmap for that axis is overwritten, and
// earlier candidate marks in it are lost. A 0 can mean that an end has no crossing stroke or that
// no line was located.
int32_t FLRTestLineEnds(const QYImage *image, FLRObject *object, FLRCandidateLines *lines, const FLRParameters *params,
                        uint8_t label, FLRCorridor *first, FLRCorridor *second, int32_t direction)
{
    const bool horizontal = direction == flr::kHorizontal;
    QYBuffer *copy = horizontal ? &object->s_ProjectToVerAxisCopy : &object->s_ProjectToHorAxisCopy;
    QYBuffer *bitmap =
        horizontal ? &object->s_BitmapOfCandidateLinePixLocation_Ver : &object->s_BitmapOfCandidateLinePixLocation_Hor;
    int32_t status = 0;
    const int32_t peak = QYBufferMax(copy, &status);
    // Bins above nine tenths of the peak form the body of the line, widened by one bin on each
    // side. A peak of 200 sets the threshold to 180.
    if (status != 0 || FLRMarkCandidateLinePositions(copy, bitmap, int32_t(int64_t{peak} * 9 / 10), 1, 1) != 0)
        return 0;
    int32_t start = -1;
    int32_t end = -1;
    FLRNextCandidateRun(object, 0, &start, &end, horizontal ? flr::kVertical : flr::kHorizontal);
    if (start < 0)
        return 0;
    // The run includes the two margin bins, so unless one was clipped the thickness is end - start
    // - 1. A run 4..9 stands for 4 rows and gives h = 2.
    const int32_t h = (end - 1 - start) / 2;
    const int32_t angle = FLRNormaliseAngle(lines->iAngle);
    if (horizontal) {
        // Each centre moves inward by half the line's thickness, or stays on the object's edge
        // when that would leave the image.
        int32_t x1 = object->iMinX + h;
        if (x1 >= image->iWidth)
            x1 = object->iMinX;
        int32_t x2 = object->iMaxX - h;
        if (x2 < 0)
            x2 = object->iMaxX;
        first->iCenterX = x1;
        first->iCenterY = runMiddleAlong(image, true, x1, object->iMinY, object->iMaxY, label);
        second->iCenterX = x2;
        second->iCenterY = runMiddleAlong(image, true, x2, object->iMinY, object->iMaxY, label);
    } else {
        int32_t y1 = object->iMinY + h;
        if (y1 >= image->iHeight)
            y1 = object->iMinY;
        int32_t y2 = object->iMaxY - h;
        if (y2 < 0)
            y2 = object->iMaxY;
        first->iCenterY = y1;
        first->iCenterX = runMiddleAlong(image, false, y1, object->iMinX, object->iMaxX, label);
        second->iCenterY = y2;
        second->iCenterX = runMiddleAlong(image, false, y2, object->iMinX, object->iMaxX, label);
    }
    for (FLRCorridor *c : {first, second}) {
        c->iDirection = horizontal ? flr::kVertical : flr::kHorizontal;
        c->iValid = 1;
        c->iBuilt = 1;
        // The corridor is turned a right angle away from the line: a line at 1000 gets 91000 and
        // one at 178000 gets 88000. An angle outside these bands leaves iAngle as the caller set
        // it.
        if (horizontal && angle <= 45000)
            c->iAngle = angle + 90000;
        else if (horizontal && angle >= 135001)
            c->iAngle = angle - 90000;
        else if (!horizontal && angle >= 45000 && angle <= 90000)
            c->iAngle = angle + 90000;
        else if (!horizontal && angle >= 90001 && angle <= 145000)
            c->iAngle = angle - 90000;
    }
    // The half width is the whole marked run, margins included: a run 4..9 gives 6, so ranges are
    // up to 13 positions wide.
    return FLRBothCorridorsHaveInk(image, params, end - start + 1, first, second, kFLRCorridorInk);
}
