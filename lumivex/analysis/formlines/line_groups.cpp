// The group post-pass of form-line removal: barcodes are made of parallel
// bars that the analysis may have taken for short lines; where a group's
// profile shows a regular run of bars, their pixels are kept.
#include "analysis/formlines/line_groups.h"

#include <algorithm>
#include <vector>

#include "analysis/formlines/stores.h"
#include "analysis/qy/fourier.h"
#include "analysis/qy/projection.h"
#include "analysis/qy/seed_fill.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

// Gathers candidate lines into one group, projects the image along the group's angle into a
// profile, looks there for a long run of narrow, closely spaced peaks, and refills the segments
// that fall inside it. The group record carries the state between the steps: building sets its
// angle, box and segments, locating adds the profile offsets and bar interval, and restoring reads
// them all. The three steps must therefore run in that order on the same group list.
constexpr int kAngleTable = 200;

// Thousandths of a degree, 45 up to but not including 135. Projection and restoring both choose
// their axis by this test, so they must go on sharing it.
bool nearVertical(int32_t angle) { return angle >= 45000 && angle <= 134999; }

} // namespace

// Reads only the first store; an empty one gives 0 and adds no group. A failed allocation gives
// -2.
int32_t FLRBuildLineGroups(QYImage * /*image*/, FLRStoreList *stores, FLRStoreList *groups)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRBuildLineGroups);
    const auto *first = static_cast<const FLRCandidateStore *>(stores->pFirst);
    if (!first || first->iNodeNumber <= 0)
        return QYFreeOwned(1, 0, owner);
    // One group of the first store's candidates at their middle angle.
    std::vector<int32_t> angles;
    std::vector<FLRCandidatePayload> payloads;
    // Starts inverted, so the first candidate's bounds replace all four values.
    QYRect box{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    // Candidates past the table's size count neither for the angle nor for the box and segments.
    for (const FLRCandidate *c = first->pHead; c && int(angles.size()) < kAngleTable; c = c->pNext) {
        angles.push_back(c->iAngle);
        payloads.push_back(*c);
        box = {std::min(box.iLeft, c->iMinX), std::max(box.iRight, c->iMaxX), std::min(box.iTop, c->iMinY),
               std::max(box.iBottom, c->iMaxY)};
    }
    std::sort(angles.begin(), angles.end());
    FLRLineGroup *group = FLRNewLineGroup(groups);
    if (!group)
        return QYFreeOwned(1, -2, owner);
    FLRPayloadArray segments{nullptr, 0};
    // Allocated under the group list's owner, not this function's, because the group keeps the
    // array after the return.
    if (!FLRResizeRecordArray(&segments, uint32_t(payloads.size()), groups->pfnOwner, groups->iAllocMode))
        return QYFreeOwned(1, -2, owner);
    std::copy(payloads.begin(), payloads.end(), segments.sp_Records);
    // The middle of the sorted angles, the upper one for an even count: of 4 angles, index 2. A
    // few stray angles hardly move it.
    group->iAngle = angles[angles.size() / 2];
    group->sp_Segments = segments.sp_Records;
    group->iNumOfSegments = int32_t(payloads.size());
    group->s_Box = box;
    return QYFreeOwned(1, 0, owner);
}

// Adds at most one interval, spanning from the first group of at least minBars bars to the last
// such group's end. Returns 0 even when none is found, else the code from adding the record.
int32_t FLRFindBarInterval(const QYBuffer *profile, int32_t minBarWidth, int32_t maxBarWidth, int32_t maxGap,
                           int32_t minBars, FLRIntervalStore *intervals)
{
    const int32_t n = profile->cpBuf ? std::max(0, std::min<int32_t>(profile->iDataNumber, profile->iBufSize / 4)) : 0;
    const auto *v = reinterpret_cast<const int32_t *>(profile->cpBuf);
    int64_t positives = 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        if (v[i] > 0) {
            ++positives;
            sum += v[i];
        }
    if (positives == 0)
        return 0;
    // Two fifths of the mean positive entry, rounded down: entries 10, 20 and 30 give 120 / 15 =
    // 8.
    const int64_t threshold = 2 * sum / (5 * positives);
    bool inGroup = false;
    int32_t start = 0, end = 0, bars = 0;
    FLRInterval *record = nullptr;
    auto recordGroup = [&]() -> int32_t {
        // The start is set once; later calls only move the end, so a second qualifying group
        // stretches the same interval over the space between.
        if (!record) {
            int32_t result = 0;
            record = FLRAddInterval(intervals, 2, 0, &result);
            if (!record)
                return result;
            record->iStart = start;
        }
        record->iEnd = end;
        return 0;
    };
    for (int32_t i = 0; i < n;) {
        if (v[i] < threshold) {
            ++i;
            continue;
        }
        const int32_t first = i;
        while (i < n && v[i] >= threshold)
            ++i;
        const int32_t last = i - 1;
        const int32_t width = last - first + 1;
        ++i; // the entry that ended the run is passed over
        int32_t result = 0;
        // A run too wide to be a bar ends the group and does not start another.
        if (width > maxBarWidth) {
            if (inGroup && bars >= minBars)
                result = recordGroup();
            inGroup = false;
            start = end = bars = 0;
        } else if (width < minBarWidth) {
            // A run too narrow leaves end alone, so the next gap is measured across it.
            continue;
        } else if (!inGroup) {
            inGroup = true;
            start = first;
            end = last;
            bars = 1;
        } else if (first - end <= maxGap) {
            // Recording begins at the minBars-th bar and is repeated for each further one, so a
            // group reaching the profile's end needs no closing step.
            ++bars;
            end = last;
            if (bars >= minBars)
                result = recordGroup();
        } else {
            if (bars >= minBars)
                result = recordGroup();
            // Too wide a gap: this bar becomes the first of a new group.
            start = first;
            end = last;
            bars = 1;
        }
        if (result != 0)
            return result;
    }
    return 0;
}

int32_t FLRLocateGroupBars(QYImage *image, FLRStoreList *groups)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRLocateGroupBars);
    QYBuffer profile{};
    QYBuffer work[5]{};
    QYSetBufferOwner(&profile, owner, 1);
    for (QYBuffer &w : work)
        QYSetBufferOwner(&w, owner, 1);
    const int32_t res = image->sXResolution;
    for (auto *g = static_cast<FLRLineGroup *>(groups->pFirst); g; g = g->pNext) {
        const bool vertical = nearVertical(g->iAngle);
        // The profile is indexed by row for near-vertical angles, with an offset per column;
        // otherwise by column, with an offset per row. The offsets stay in the group for
        // FLRRestoreBarPixels.
        const int32_t result = vertical ? QYProjectAlongAngle(1, image, &g->s_Box, g->iAngle, 0x70, 1, nullptr, nullptr,
                                                              &profile, &g->s_ProfileOffsets, 2)
                                        : QYProjectAlongAngle(1, image, &g->s_Box, g->iAngle, 0x70, 1, &profile,
                                                              &g->s_ProfileOffsets, nullptr, nullptr, 1);
        if (result != 0)
            return QYFreeOwned(1, result, owner);
        QYFourierBandFilter(1, &profile, 6, 62, &work[0], &work[1], &work[2], &work[3], &work[4]);
        // At a resolution of 300, bars are 1 to 17 entries wide, at most 17 apart, and 20 are
        // needed.
        FLRFindBarInterval(&profile, res / 254, res * 15 / 254, res * 15 / 254, 20, &g->s_BarIntervals);
    }
    return QYFreeOwned(1, 0, owner);
}

int32_t FLRRestoreBarPixels(QYImage *image, FLRStoreList *groups)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRRestoreBarPixels);
    QYBuffer lists[2]{};
    for (QYBuffer &l : lists)
        QYSetBufferOwner(&l, owner, 1);
    for (auto *g = static_cast<FLRLineGroup *>(groups->pFirst); g; g = g->pNext) {
        if (!g->s_BarIntervals.pHead || g->iNumOfSegments <= 0 || !g->sp_Segments)
            continue;
        const bool vertical = nearVertical(g->iAngle);
        const QYBuffer &offsets = g->s_ProfileOffsets;
        const int32_t count = offsets.cpBuf ? std::min<int32_t>(offsets.iDataNumber, offsets.iBufSize / 4) : 0;
        auto offsetAt = [&](int64_t i) {
            // An index outside the offsets counts as no shift.
            return i >= 0 && i < count ? reinterpret_cast<const int32_t *>(offsets.cpBuf)[i] : 0;
        };
        for (int32_t k = 0; k < g->iNumOfSegments; ++k) {
            const FLRCandidatePayload &s = g->sp_Segments[k];
            if (s.iNumOfMarkedPixels == 0)
                continue;
            const int64_t dx = int64_t{s.iSeedX} - g->s_Box.iLeft;
            const int64_t dy = int64_t{s.iSeedY} - g->s_Box.iTop;
            // Maps the seed to its profile entry as the projection did: with dx 40, dy 10 and a
            // row offset of 3, a group that is not near vertical gives 43.
            const int64_t position = vertical ? dy + offsetAt(dx) : dx + offsetAt(dy);
            for (const FLRInterval *i = g->s_BarIntervals.pHead; i; i = i->pNext) {
                // Two entries of slack at either end: an interval of 45 to 120 takes positions 43
                // to 122.
                if (position < int64_t{i->iStart} - 2 || position > int64_t{i->iEnd} + 2)
                    continue;
                QYRegionBox box{};
                QYSeedFillByMask(1, image, s.iSeedX, s.iSeedY, 0x70, 1, &box, &lists[0], &lists[1]);
                // Starts from the same seed with the 1 passed last to the fill before, so the two
                // must keep their order.
                QYSeedFillByMask(1, image, s.iSeedX, s.iSeedY, 1, 16, &box, &lists[0], &lists[1]);
            }
        }
    }
    return QYFreeOwned(1, 0, owner);
}
