// Bar groups: short segments of the analysis that lie side by side at one
// angle, as the bars of a barcode do.
#include "analysis/formlines/barcode_lines.h"

#include <algorithm>
#include <vector>

#include "analysis/formlines/flr_log.h"
#include "analysis/formlines/stores.h"
#include "analysis/qy/numeric.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

// Segment 1 projected along its normal onto the line of segment 2, and the
// two extents compared along one axis.
bool projectionOverlaps(QYPoint a1, QYPoint b1, QYPoint a2, QYPoint b2, int32_t axis)
{
    // Perpendicular to segment 1: for a direction (dx, dy) this is (-dy, dx).
    const QYPoint normal{a1.y - b1.y, b1.x - a1.x};
    double pa[2] = {0, 0};
    double pb[2] = {0, 0};
    QYIntersectLines(a1, normal, a2, b2, pa);
    QYIntersectLines(b1, normal, a2, b2, pb);
    const int i = axis == 1 ? 0 : 1;
    const double g = std::min(pa[i], pb[i]);
    const double h = std::max(pa[i], pb[i]);
    const double b = std::min(axis == 1 ? a2.x : a2.y, axis == 1 ? b2.x : b2.y);
    const double c = std::max(axis == 1 ? a2.x : a2.y, axis == 1 ? b2.x : b2.y);
    // Strict on both sides, so extents that merely touch at an end do not count as overlapping.
    if (!(g < c && h > b))
        return false;
    // Neither length may fall below 80 % of the other: 100 against 80 passes, 100 against 79 does
    // not. An extent of zero length on this axis fails here too.
    if (!((h - g) * 0.8 <= c - b && h - g >= (c - b) * 0.8))
        return false;
    // Reaching past one end (or ending with it); one inside the other is no pair.
    double f = 0;
    if (g <= b && h <= c)
        f = (h - b) * 1.25;
    else if (g >= b && h >= c)
        f = (c - g) * 1.25;
    // f is 1.25 times the shared stretch, so that stretch must cover 80 % of both lengths. With
    // segment 2 at 0..100, a projection at -10..90 shares 90 and f = 112.5 passes; at -25..75 it
    // shares 75 and f = 93.75 fails. A projection at 5..95 lies strictly inside, leaves f at 0 and
    // fails.
    return c - b <= f && h - g <= f;
}

// Grouping state of the record with the same index. The array comes from zero-filled memory, not
// from constructors, so all zeros must keep meaning "in no group".
struct Entry {
    int32_t inGroup = 0;
    FLRCandidateStore *group = nullptr;
    Entry *link = nullptr;
};

// End points of a candidate's box as its angle orients the segment.
void endPoints(const FLRCandidate &c, int32_t angle, QYPoint *a, QYPoint *b)
{
    // Angles are in thousandths of a degree. The caller passes the first record's angle for both
    // records of a pair, so both boxes are read along the same diagonal.
    if (angle >= 45000 && angle <= 89999) {
        *a = {c.iMinX, c.iMinY};
        *b = {c.iMaxX, c.iMaxY};
    } else {
        *a = {c.iMinX, c.iMaxY};
        *b = {c.iMaxX, c.iMinY};
    }
}

int32_t appendCopy(FLRCandidateStore *group, const FLRCandidate &c)
{
    int32_t result = 0;
    FLRCandidate *copy = FLRAddCandidateToNode(group, 2, 0, &result);
    if (!copy)
        return result;
    // Assigning through the payload base copies only that part; what FLRCandidate declares beyond
    // it stays as the add set it up in the group.
    static_cast<FLRCandidatePayload &>(*copy) = c;
    return 0;
}

} // namespace

int32_t FLRSegmentsOverlap(QYPoint a1, QYPoint b1, QYPoint a2, QYPoint b2, int32_t type, int32_t kind, int32_t *result)
{
    if (result)
        *result = 0;
    if (type < 1 || type > 2 || kind < 1 || kind > 2) {
        if (result)
            *result = -11;
        return 0;
    }
    // The test must hold both ways round: kind picks the axis on segment 2's line, type the one on
    // segment 1's.
    return projectionOverlaps(a1, b1, a2, b2, kind) && projectionOverlaps(a2, b2, a1, b1, type) ? 1 : 0;
}

int32_t FLRBarcodeLinesMatching(const FLRCandidateStore *candidates, FLRStoreList *groups)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRBarcodeLinesMatching);
    FLRLOG(flr::kAnalysisSource, "\n[%s:%d] FLRBarcodeLinesMatching-->IN \n ");
    std::vector<const FLRCandidate *> records;
    // Reads at most 151 records, one past the limit, which is enough to tell that there are too
    // many. The pair loop is quadratic: 150 records already make 11175 pairs. Beyond the limit the
    // result is 0 and groups is left untouched.
    for (const FLRCandidate *c = candidates->pHead; c && int(records.size()) <= 150; c = c->pNext)
        records.push_back(c);
    if (records.size() > 150)
        return 0;
    auto *entries = static_cast<Entry *>(
        QY_ALLOC_SPARE(1, nullptr, uint32_t(std::max<size_t>(records.size(), 1) * sizeof(Entry)), QY_ZERO_FILL, owner));
    if (!entries)
        return QYFreeOwned(1, -2, owner);
    std::vector<FLRCandidateStore *> freeNodes;
    auto newGroup = [&](FLRCandidateStore **group) -> int32_t {
        if (!freeNodes.empty()) {
            // A reused node is emptied and linked at the end again.
            *group = freeNodes.back();
            freeNodes.pop_back();
            FLRResetCandidateStore(*group);
            if (groups->pLast)
                static_cast<FLRCandidateStore *>(groups->pLast)->pNextStore = *group;
            else
                groups->pFirst = *group;
            groups->pLast = *group;
            return 0;
        }
        if (const int32_t r = FLRAppendStoreNode(groups); r != 0)
            return r;
        *group = static_cast<FLRCandidateStore *>(groups->pLast);
        return 0;
    };
    const size_t n = records.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            Entry &ei = entries[i];
            Entry &ej = entries[j];
            // Besides saving the test, this keeps the merge below from seeing one group as both
            // keep and gone, which would append it to itself and unlink it.
            if (ei.inGroup && ej.inGroup && ei.group == ej.group)
                continue;
            const int32_t angle = records[i]->iAngle;
            const bool steep = angle >= 45000 && angle <= 89999;
            QYPoint a1, b1, a2, b2;
            endPoints(*records[i], angle, &a1, &b1);
            endPoints(*records[j], angle, &a2, &b2);
            if (!FLRSegmentsOverlap(a1, b1, a2, b2, steep ? 2 : 1, steep ? 2 : 1, nullptr))
                continue;
            int32_t r = 0;
            // Groups grow transitively, so two members need not overlap each other. If 0 pairs
            // with 2 and 1 with 3, two groups exist until 2 pairs with 3 and joins them.
            if (ei.inGroup && ej.inGroup) {
                FLRCandidateStore *keep = ei.group->iNodeNumber >= ej.group->iNodeNumber ? ei.group : ej.group;
                FLRCandidateStore *gone = keep == ei.group ? ej.group : ei.group;
                if ((r = FLRAppendCandidates(keep, gone)) != 0)
                    return QYFreeOwned(1, r, owner);
                if (FLRUnlinkStore(groups, gone) != 0)
                    return QYFreeOwned(1, -4000, owner);
                // Only an unlinked node may go here, since newGroup links it again. Entries must
                // stop pointing to it before that reuse, or they would seem to belong to the new
                // group.
                freeNodes.push_back(gone);
                // Every member of the merged group follows it.
                for (size_t k = 0; k < n; ++k)
                    if (entries[k].inGroup && entries[k].group == gone)
                        entries[k].group = keep;
            } else if (ei.inGroup || ej.inGroup) {
                Entry &member = ei.inGroup ? ei : ej;
                Entry &joining = ei.inGroup ? ej : ei;
                if ((r = appendCopy(member.group, *records[ei.inGroup ? j : i])) != 0)
                    return QYFreeOwned(1, r, owner);
                joining = {1, member.group, &member};
            } else {
                FLRCandidateStore *group = nullptr;
                // Stops at the first failure with its code in r; a group already appended stays in
                // the list.
                if ((r = newGroup(&group)) != 0 || (r = appendCopy(group, *records[i])) != 0 ||
                    (r = appendCopy(group, *records[j])) != 0)
                    return QYFreeOwned(1, r, owner);
                ei = {1, group, nullptr};
                ej = {1, group, &ei};
            }
        }
    FLRLOG(flr::kAnalysisSource, "\n[%s:%d] FLRBarcodeLinesMatching-->OUT \n ");
    return QYFreeOwned(1, 0, owner);
}
