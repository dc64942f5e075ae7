// Interval lists of the line analysis: bands and gaps of a table, runs
// along a line of pixels, overlaps and empty counters.
#include "analysis/formlines/intervals.h"

#include <algorithm>

#include "analysis/formlines/candidate_lines.h"

namespace {

// Appends {start, end}; false when the store cannot grow.
bool append(QYElementStore *store, int64_t start, int64_t end)
{
    QYPointNode *node = QYElementStoreAppend(1, store, QY_STORE_GROW_BY_TEN, 0, nullptr);
    if (!node)
        return false;
    // x holds the start and y the end, both inclusive. Callers add in 64 bits, so the sum cannot
    // overflow on the way, but it must fit 32 bits here.
    node->x = static_cast<int32_t>(start);
    node->y = static_cast<int32_t>(end);
    return true;
}

// The code depends on how many nodes the store holds when the append fails: -6 below 10, -2 from
// 10 on.
int32_t appendFailure(const QYElementStore *store) { return store->iNodeNumber < 10 ? -6 : -2; }

} // namespace

// Lists the bands first, then takes the gaps as what they leave of the rectangle's extent. With
// rows 0 to 100 and bands 10-12 and 50-53, the gaps are 0-9, 13-49 and 54-100.
int32_t FLRListBandsAndGaps(const FLRObject *object, const QYRect *rect, QYElementStore *bands, QYElementStore *gaps,
                            int32_t direction)
{
    // Emptied before any check, so an early return leaves no intervals from a previous call.
    QYElementStoreReset(bands);
    QYElementStoreReset(gaps);
    int32_t n = 0;
    int32_t axis = 0;
    if (direction == flr::kHorizontal) {
        // Horizontal lines differ by row, so their bands come from the projection to the vertical
        // axis; vertical lines use the other one.
        n = object->iNumOfCandidateLines_ProjectToVerAxis;
        axis = flr::kVertical;
        if (n == 0)
            return -5;
    } else if (direction == flr::kVertical) {
        n = object->iNumOfCandidateLines_ProjectToHorAxis;
        axis = flr::kHorizontal;
        // Having no vertical lines counts as success, with both lists empty: no gap is listed for
        // the whole rectangle either.
        if (n == 0)
            return 0;
    } else {
        return -4;
    }
    int32_t from = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t start = -1;
        int32_t end = -1;
        FLRNextCandidateRun(object, from, &start, &end, axis);
        if (start < 0)
            break;
        if (!append(bands, start, end))
            return appendFailure(bands);
        // The next search starts just past this band, so the same run is not listed twice.
        from = end + 1;
    }
    if (!bands->pHead)
        return direction == flr::kHorizontal ? -5 : 0;
    const int32_t low = direction == flr::kHorizontal ? rect->iTop : rect->iLeft;
    const int32_t high = direction == flr::kHorizontal ? rect->iBottom : rect->iRight;
    if (direction == flr::kHorizontal && (bands->pHead->x > rect->iBottom || bands->pTail->y < rect->iTop))
        return -11;
    if (bands->pHead->x > low && !append(gaps, low, int64_t{bands->pHead->x} - 1))
        return appendFailure(gaps);
    for (const QYPointNode *b = bands->pHead; b && b->next; b = b->next)
        if (!append(gaps, int64_t{b->y} + 1, int64_t{b->next->x} - 1))
            return appendFailure(gaps);
    if (bands->pTail->y < high && !append(gaps, int64_t{bands->pTail->y} + 1, high))
        return appendFailure(gaps);
    return 0;
}

int32_t FLRCollectRuns(int32_t origin, const uint8_t *first, int32_t count, int32_t step, uint8_t value, int32_t type,
                       int32_t minLength, QYElementStore *store)
{
    if (type != 1 && type != 2)
        return -4;
    // Comparing with the type flips the test for type 2. The 64-bit product keeps the offset from
    // overflowing when step is a whole row.
    auto inRun = [&](int32_t k) { return (first[int64_t{k} * step] == value) == (type == 1); };
    for (int32_t k = 0; k < count;) {
        if (!inRun(k)) {
            ++k;
            continue;
        }
        const int32_t s = k;
        int32_t e = s + 1;
        while (e < count && inRun(e))
            ++e;
        if (e < count) {
            if (e - s >= minLength && !append(store, int64_t{origin} + s, int64_t{origin} + e))
                return -2;
            // Position e has already failed the test, so the scan resumes after it.
            k = e + 1;
        } else {
            if (count - s > minLength && !append(store, int64_t{origin} + s, int64_t{origin} + count - 1))
                return -2;
            break;
        }
    }
    return 0;
}

// Tests every pair and adds to out without resetting it. Sharing one position is enough: 3-7 and
// 7-9 give 7-7.
int32_t FLRIntersectIntervals(const QYElementStore *a, const QYElementStore *b, QYElementStore *out)
{
    for (const QYPointNode *x = a->pHead; x; x = x->next)
        for (const QYPointNode *y = b->pHead; y; y = y->next)
            if (y->x <= x->y && x->x <= y->y && !append(out, std::max(x->x, y->x), std::min(x->y, y->y)))
                return -2;
    return 0;
}

int32_t FLRZeroCountRuns(QYElementStore *store, int32_t origin, const QYBuffer *counters)
{
    QYElementStoreReset(store);
    if (!counters->cpBuf)
        return 0;
    // Bounded by the byte size as well, two bytes a counter: 50 counters declared in 60 bytes are
    // read as 30.
    const int32_t n = std::max(0, std::min<int32_t>(counters->iDataNumber, counters->iBufSize / 2));
    const auto *v = reinterpret_cast<const int16_t *>(counters->cpBuf);
    for (int32_t i = 0; i < n;) {
        if (v[i] != 0) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j + 1 < n && v[j + 1] == 0)
            ++j;
        // With origin 100, the counters 0, 0, 5, 0 give 100-101 and 103-103.
        if (!append(store, int64_t{origin} + i, int64_t{origin} + j))
            return -2;
        i = j + 1;
    }
    return 0;
}
