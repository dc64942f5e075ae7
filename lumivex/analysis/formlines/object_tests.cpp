// Object tests of the line analysis: which border angle leads, whether
// bands are a frame or a pattern, and the shape of a narrow object's profile.
#include "analysis/formlines/object_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/qy/projection.h"

namespace {

// Number of 32-bit entries that may be read: the smaller of the stated number and what the buffer
// holds. 100 entries stated in 240 bytes give 60; a missing buffer or a negative number gives 0.
int32_t count(const QYBuffer *buffer)
{
    if (!buffer || !buffer->cpBuf)
        return 0;
    return std::max(0, std::min<int32_t>(buffer->iDataNumber, buffer->iBufSize / int32_t{sizeof(int32_t)}));
}

// Must be given a buffer, and carries no length: callers bound their reads by count, which is 0
// when there is no data.
const int32_t *values(const QYBuffer *buffer) { return reinterpret_cast<const int32_t *>(buffer->cpBuf); }

// The counterpart of count for bitmaps, which use one byte per position.
int32_t byteCount(const QYBuffer *buffer)
{
    if (!buffer || !buffer->cpBuf)
        return 0;
    return std::max(0, std::min(buffer->iDataNumber, buffer->iBufSize));
}

// Both ends belong to the run, so its width is end - start + 1.
struct Run {
    int32_t start, end;
};

// Collects the stretches of non-zero bytes from left to right: 0 1 1 0 1 gives {1,2} and {4,4}.
// Callers rely on that order when they take the gap between one run and the next.
std::vector<Run> runsOf(const QYBuffer *bitmap)
{
    std::vector<Run> runs;
    const int32_t n = byteCount(bitmap);
    for (int32_t i = 0; i < n;) {
        if (bitmap->cpBuf[i] == 0) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j + 1 < n && bitmap->cpBuf[j + 1] != 0)
            ++j;
        runs.push_back({i, j});
        i = j + 1;
    }
    return runs;
}

} // namespace

int FLRCompareFirstDescending(const void *a, const void *b)
{
    const int64_t first = *static_cast<const int32_t *>(a);
    const int64_t second = *static_cast<const int32_t *>(b);
    // Compares instead of subtracting, so values far apart cannot overflow into the wrong sign.
    return second > first ? 1 : (second < first ? -1 : 0);
}

int FLRCompareRankedAngles(const void *a, const void *b)
{
    const auto *x = static_cast<const FLRRankedAngle *>(a);
    const auto *y = static_cast<const FLRRankedAngle *>(b);
    // More occurrences win, then the smaller deviation sum. As FLRRankAngles has taken the largest
    // deviation out of that sum, a tie goes to the angle whose single outlier lies further off.
    if (x->iCount != y->iCount)
        return x->iCount > y->iCount ? -1 : 1;
    if (x->iDeviationSum != y->iDeviationSum)
        return x->iDeviationSum < y->iDeviationSum ? -1 : 1;
    if (x->iLargestDeviation != y->iLargestDeviation)
        return x->iLargestDeviation > y->iLargestDeviation ? -1 : 1;
    return 0;
}

int32_t FLRRankAngles(const double *angles, int32_t n, int32_t *ranked, int32_t *count)
{
    std::vector<FLRRankedAngle> records;
    for (int32_t i = 0; i < n; ++i) {
        // Rounding to whole thousandths makes nearly equal angles the same key: 1.2346 and 1.2351
        // both become 1235.
        const auto value = static_cast<int32_t>(std::trunc(angles[i] * 1000 + 0.5));
        auto same =
            std::find_if(records.begin(), records.end(), [&](const FLRRankedAngle &r) { return r.iValue == value; });
        // Once the table is full a new value is dropped, but repeats of a value already kept still
        // count.
        if (same != records.end())
            ++same->iCount;
        else if (records.size() < size_t(flr::kMaxAngles))
            records.push_back({value, 1, 0, 0});
    }
    // With no angles the result is the single angle 0, so ranked needs room for one value even
    // when n is 0.
    if (records.empty())
        records.push_back({0, 0, 0, 0});
    for (FLRRankedAngle &r : records) {
        for (const FLRRankedAngle &other : records) {
            if (&other == &r)
                continue;
            // Borders at right angles support the same skew, so deviations are taken modulo a
            // quarter turn and folded to 45000 at most: 89500 and 500 differ by 89000, which
            // becomes 1000.
            int32_t d = static_cast<int32_t>(std::llabs(int64_t{r.iValue} - other.iValue) % 90000);
            if (d >= 45001)
                d = 90000 - d;
            r.iDeviationSum += d;
            r.iLargestDeviation = std::max(r.iLargestDeviation, d);
        }
        // Leaves the worst partner out, so one stray border does not spoil a good angle. For 0,
        // 100 and 5000 the sums become 100, 100 and 4900; 0 then beats 100, as its largest
        // deviation is 5000 against 4900.
        r.iDeviationSum -= r.iLargestDeviation;
    }
    // The stable sort keeps angles that tie on everything in the order in which they were first
    // seen.
    std::stable_sort(records.begin(), records.end(), [](const FLRRankedAngle &x, const FLRRankedAngle &y) {
        return FLRCompareRankedAngles(&x, &y) < 0;
    });
    for (size_t i = 0; i < records.size(); ++i)
        ranked[i] = records[i].iValue;
    *count = static_cast<int32_t>(records.size());
    return 0;
}

int32_t FLRGapStripsDiffer(FLRObject *object, const QYImage *image, const QYRect *rect, const QYElementStore *bands,
                           const QYElementStore *gaps, uint8_t mask, int32_t direction, int32_t *error)
{
    // Failure returns 0, the same as "no difference"; only the error code tells them apart, and it
    // is lost when error is null.
    auto fail = [error](int32_t code) {
        if (error)
            *error = code;
        return 0;
    };
    // Nodes hold a start in x and an end in y. The gap counts if one band ends at or before it and
    // another starts at or after it, whichever comes first in the list; margins outside the bands
    // are thereby left out.
    auto between = [bands](const QYPointNode *gap) {
        for (const QYPointNode *a = bands->pHead; a; a = a->next)
            for (const QYPointNode *b = a->next; b; b = b->next)
                if ((a->y <= gap->x && b->x >= gap->y) || (a->x >= gap->y && b->y <= gap->x))
                    return true;
        return false;
    };
    const QYPointNode *widest = nullptr;
    // On equal width the earlier gap stays.
    for (const QYPointNode *gap = gaps->pHead; gap; gap = gap->next)
        if ((!widest || gap->y - gap->x > widest->y - widest->x) && between(gap))
            widest = gap;
    if (!widest)
        return fail(-11);
    // Cuts the gap into fifths and takes the second and the fourth: a gap from 100 to 200 gives
    // strips 120 to 140 and 160 to 180. The fifths next to the bands are left out, so their edges
    // do not count as content.
    const int64_t b = widest->x;
    const int64_t c = widest->y;
    const int32_t strips[2][2] = {{int32_t((c + 4 * b) / 5), int32_t((3 * b + 2 * c) / 5)},
                                  {int32_t((3 * c + 2 * b) / 5), int32_t((b + 4 * c) / 5)}};
    // The projections are written into the object's own part profiles and offsets, which replaces
    // what these held.
    QYBuffer *profiles[2] = {&object->s_PartProfile1, &object->s_PartProfile2};
    QYBuffer *offsets[2] = {&object->s_PartOffsets1, &object->s_PartOffsets2};
    for (int k = 0; k < 2; ++k) {
        QYRect strip = *rect;
        int32_t result = 0;
        if (direction == flr::kVertical) {
            strip.iLeft = strips[k][0];
            strip.iRight = strips[k][1];
            result = QYProjectAlongAngle(1, image, &strip, 0, mask, 1, nullptr, nullptr, profiles[k], offsets[k], 2);
        } else {
            strip.iTop = strips[k][0];
            strip.iBottom = strips[k][1];
            result = QYProjectAlongAngle(1, image, &strip, 0, mask, 1, profiles[k], offsets[k], nullptr, nullptr, 1);
        }
        if (result != 0)
            return fail(result);
    }
    const int32_t n = count(profiles[0]);
    // The strips are compared bin by bin, which needs profiles of equal length.
    if (n != count(profiles[1]))
        return fail(-4);
    if (error)
        *error = 0;
    const int32_t *p = values(profiles[0]);
    const int32_t *q = values(profiles[1]);
    int32_t zerosP = 0, zerosQ = 0, maxP = 0, maxQ = 0;
    for (int32_t i = 0; i < n; ++i) {
        zerosP += p[i] == 0;
        zerosQ += q[i] == 0;
        maxP = std::max(maxP, p[i]);
        maxQ = std::max(maxQ, q[i]);
    }
    // If fewer than half the bins of either strip are empty, the gap counts as holding content and
    // the bins need not be compared.
    if (2 * zerosP < n || 2 * zerosQ < n)
        return 1;
    const int64_t larger = std::max(maxP, maxQ);
    // Two empty strips do not differ (every bin would be "half of 0" apart).
    if (larger == 0)
        return 0;
    int64_t differing = 0;
    // A bin differs when the strips are at least half the larger peak apart: with a peak of 20, by
    // 10 or more. Over a quarter of the bins must do so, so of 40 bins 11 are enough and 10 are
    // not.
    for (int32_t i = 0; i < n; ++i)
        differing += 2 * std::llabs(int64_t{p[i]} - q[i]) >= larger;
    return 4 * differing > n ? 1 : 0;
}

void FLRRunGapStatistics(const QYBuffer *bitmap, FLRRunStatistics *runs, FLRRunStatistics *gaps)
{
    const int32_t n = byteCount(bitmap);
    const std::vector<Run> found = runsOf(bitmap);
    *runs = {n + 1, 0, 0};
    *gaps = {n + 1, 0, 0};
    auto take = [](FLRRunStatistics *r, int32_t width) {
        if (width < r->iMin)
            r->iMin = width;
        else if (width > r->iMax)
            r->iMax = width;
    };
    // A bitmap without runs is one single gap over its whole length.
    if (found.empty()) {
        *gaps = {n, n, n};
        *runs = {0, 0, 0};
        return;
    }
    const int32_t leading = found.front().start;
    const int32_t trailing = n - 1 - found.back().end;
    int64_t runSum = 0;
    int64_t innerGaps = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        const int32_t width = found[i].end - found[i].start + 1;
        take(runs, width);
        runSum += width;
        if (i > 0) {
            const int32_t gap = found[i].start - found[i - 1].end - 1;
            take(gaps, gap);
            innerGaps += gap;
        }
    }
    const int64_t k = int64_t(found.size());
    // Adding half the divisor rounds to the nearest whole: widths summing to 10 over 4 runs give
    // (10 + 2) / 4 = 3.
    runs->iMean = static_cast<int32_t>((runSum + k / 2) / k);
    // From three runs on the outer margins do not count: inner gaps of 4 and 7 give (11 + 1) / 2 =
    // 6.
    if (k > 2) {
        gaps->iMean = static_cast<int32_t>((innerGaps + (k - 1) / 2) / (k - 1));
    } else if (k == 2) {
        take(gaps, leading);
        take(gaps, trailing);
        gaps->iMean = static_cast<int32_t>(leading + innerGaps + trailing);
    } else {
        // One run has no gap between runs: the mean of the two outer gaps.
        gaps->iMean = (leading + trailing + 1) / 2;
    }
}

int32_t FLRIsDenseLineSet(const FLRObject *object, const FLRParameters *params)
{
    // Works on the projection to the shorter axis, where lines that run along the longer side show
    // up as peaks.
    const bool useHor = object->iLengthAlongHorAxis < object->iLengthAlongVerAxis;
    const int32_t strong = useHor ? object->iNumOfStrongCandidateLines_ProjectToHorAxis
                                  : object->iNumOfStrongCandidateLines_ProjectToVerAxis;
    const int32_t candidates =
        useHor ? object->iNumOfCandidateLines_ProjectToHorAxis : object->iNumOfCandidateLines_ProjectToVerAxis;
    const QYBuffer *bitmap =
        useHor ? &object->s_BitmapOfCandidateLinePixLocation_Hor : &object->s_BitmapOfCandidateLinePixLocation_Ver;
    const QYBuffer *profile = useHor ? &object->s_ProjectToHorAxis : &object->s_ProjectToVerAxis;
    const int64_t shortExtent = useHor ? object->iLengthAlongHorAxis : object->iLengthAlongVerAxis;
    const int64_t longExtent = useHor ? object->iLengthAlongVerAxis : object->iLengthAlongHorAxis;
    // Needs a strong line and tolerates up to four weaker candidates: with 3 strong ones, 7
    // candidates pass and 8 do not.
    if (strong <= 0 || int64_t{strong} + 4 < candidates)
        return 0;
    // The widest run itself: the statistics record keeps 0 as its maximum
    // when the widths only shrink, which would reject every such set.
    const std::vector<Run> found = runsOf(bitmap);
    int64_t widest = 0;
    for (const Run &r : found)
        widest = std::max<int64_t>(widest, r.end - r.start + 1);
    // The object may be at most 12 times as wide as its widest run; with no runs at all any
    // positive extent fails here.
    if (shortExtent > 12 * widest)
        return 0;
    const int32_t bins = std::min(byteCount(bitmap), count(profile));
    std::vector<int32_t> strongPositions;
    // Keeps candidate positions whose profile covers at least nine tenths of the longer side: 180
    // or more for a length of 200.
    for (int32_t i = 0; i < bins; ++i)
        if (bitmap->cpBuf[i] != 0 && 10 * int64_t{values(profile)[i]} >= 9 * longExtent)
            strongPositions.push_back(i);
    if (strongPositions.empty())
        return 0;
    int64_t largest = 0;
    // One strong line has no strong partner to measure to, so the largest step between
    // neighbouring runs of any strength is used.
    if (strong == 1) {
        for (size_t i = 1; i < found.size(); ++i)
            largest = std::max<int64_t>(largest, found[i].start - found[i - 1].end);
        return largest < params->iMinSideLength ? 1 : 0;
    }
    // Finds the start of the run around a position, so that the distance to a line is measured to
    // its near edge.
    auto runStartOf = [&](int32_t position) {
        for (const Run &r : found)
            if (position >= r.start && position <= r.end)
                return r.start;
        return position;
    };
    // Strong positions 10 to 12 and 40 to 42 give 40 - 12 = 28. Steps inside one run come out at 0
    // or below and do not raise the maximum.
    for (size_t i = 1; i < strongPositions.size(); ++i)
        largest = std::max<int64_t>(largest, runStartOf(strongPositions[i]) - strongPositions[i - 1]);
    // The second condition also rejects a set whose strong positions all lie in one run: largest
    // is then 0, and no positive extent is below 0.
    return largest < params->iMinSideLength && shortExtent < 10 * largest ? 1 : 0;
}

int32_t FLRHasEdgePeaks(unsigned resolution, const QYBuffer *profileA, const QYBuffer *profileB,
                        const FLRObject *object, const FLRParameters *params, int32_t type)
{
    // The tolerance grows with the resolution and is rounded: 300 gives (3000 + 127) / 254 = 12.
    const int64_t tolerance = (10 * int64_t{resolution} + 127) / 254;
    const QYBuffer *profile = nullptr;
    int64_t length = 0;
    // The type picks the profile, and the object must be narrow across it, at most half the
    // default line length. Any other type, or a wider object, gives 0.
    if (type == 1 && 2 * int64_t{object->iLengthAlongHorAxis} <= params->iDefaultLineLength) {
        profile = profileA;
        length = object->iLengthAlongVerAxis;
    } else if (type == 2 && 2 * int64_t{object->iLengthAlongVerAxis} <= params->iDefaultLineLength) {
        profile = profileB;
        length = object->iLengthAlongHorAxis;
    } else {
        return 0;
    }
    const int32_t n = count(profile);
    if (n == 0)
        return 0;
    const int32_t *v = values(profile);
    // Highest value among the first eight non-zero bins met from one side, or -1 if there are
    // none. Empty bins do not use up the eight, so a blank margin does no harm.
    auto peak = [&](int32_t from, int32_t to, int32_t stepBy) {
        int32_t best = -1;
        int met = 0;
        for (int32_t i = from; stepBy > 0 ? i <= to : i >= to; i += stepBy) {
            if (v[i] == 0)
                continue;
            if (v[i] > best)
                best = v[i];
            if (++met == 8)
                break;
        }
        return best;
    };
    // Each side searches its own half, so one peak cannot serve for both: with 10 bins these are 0
    // to 5 and 9 down to 6.
    const int32_t first = peak(0, n / 2, 1);
    const int32_t second = peak(n - 1, n / 2 + 1, -1);
    if (first < 0 || second < 0)
        return 0;
    // Both borders must run nearly the full length: for a length of 400 and a tolerance of 12 each
    // peak has to exceed 388.
    return first > length - tolerance && second > length - tolerance ? 1 : 0;
}

int32_t FLRHasDenseWindow(const QYBuffer *profile, int32_t window)
{
    const int32_t n = count(profile);
    // A window as wide as the profile holds all of it. This comes before the test for an empty
    // window, so an empty profile with window 0 also gives 1.
    if (window >= n)
        return 1;
    if (window <= 0)
        return 0;
    const int32_t *v = values(profile);
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i)
        total += v[i];
    // The window must hold 95 percent of the total, rounded: 96 of 101. An all-zero profile has a
    // target of 0, which the first full window meets.
    const auto target = static_cast<int64_t>(std::trunc(0.95 * double(total) + 0.5));
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += v[i];
        // Running sum: the value that drops out of the window is subtracted, so each step costs
        // the same whatever the window's width.
        if (i >= window)
            sum -= v[i - window];
        // Only complete windows are judged, the first one at index window - 1.
        if (i >= window - 1 && sum >= target)
            return 1;
    }
    return 0;
}
