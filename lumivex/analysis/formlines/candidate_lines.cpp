// Candidate line positions: the bins of a profile that a straight line
// across the object makes tall, and the runs and gaps of those bins.
#include "analysis/formlines/candidate_lines.h"

#include <algorithm>
#include <cstring>

#include "analysis/formlines/flr_alloc.h"
#include "analysis/formlines/flr_log.h"
#include "primitives/numeric.h"

namespace {

// Turns the ink profiles of an object into a bitmap of bins where a line may lie, and measures the
// runs and gaps of that bitmap. axisMembers picks the record members of one axis, so the per-axis
// functions share one body for both directions. FLRMarkCandidateLinePositions has to fill the
// bitmap before runs are searched, counted or measured, because those functions take only bytes
// equal to 1 as part of a run. Results go back into the object's record.
struct AxisMembers {
    QYBuffer *profile;
    QYBuffer *copy;
    QYBuffer *bitmap;
    int32_t *runs;
    int32_t *strongRuns;
    int32_t *maxGap;
    int32_t *minGap;
    int32_t *length;
    // Length across the axis: what a strong run must nearly reach.
    int32_t crossLength;
};

// Fills out with pointers into the object, so writing through them changes the record itself;
// crossLength alone is a copied value. Another axis leaves out untouched and gives false, which
// the callers turn into -4.
bool axisMembers(FLRObject *object, int32_t axis, AxisMembers *out)
{
    if (axis == flr::kHorizontal) {
        *out = {&object->s_ProjectToHorAxis,
                &object->s_ProjectToHorAxisCopy,
                &object->s_BitmapOfCandidateLinePixLocation_Hor,
                &object->iNumOfCandidateLines_ProjectToHorAxis,
                &object->iNumOfStrongCandidateLines_ProjectToHorAxis,
                &object->iMaxGapOfCandidateLines_ProjectToHorAxis,
                &object->iMinGapOfCandidateLines_ProjectToHorAxis,
                &object->iLengthAlongHorAxis,
                object->iLengthAlongVerAxis};
        return true;
    }
    if (axis == flr::kVertical) {
        *out = {&object->s_ProjectToVerAxis,
                &object->s_ProjectToVerAxisCopy,
                &object->s_BitmapOfCandidateLinePixLocation_Ver,
                &object->iNumOfCandidateLines_ProjectToVerAxis,
                &object->iNumOfStrongCandidateLines_ProjectToVerAxis,
                &object->iMaxGapOfCandidateLines_ProjectToVerAxis,
                &object->iMinGapOfCandidateLines_ProjectToVerAxis,
                &object->iLengthAlongVerAxis,
                object->iLengthAlongHorAxis};
        return true;
    }
    return false;
}

// Bytes of a bitmap in use, never past its block.
int32_t bitmapLength(const QYBuffer &bitmap)
{
    if (!bitmap.cpBuf || bitmap.iDataNumber < 0)
        return 0;
    return std::min(bitmap.iDataNumber, bitmap.iBufSize);
}

// Profile bins in use, never past its block.
int32_t profileLength(const QYBuffer &profile)
{
    if (!profile.cpBuf || profile.iDataNumber < 0)
        return 0;
    // iBufSize counts bytes and iDataNumber counts bins, hence the division: a 40-byte block with
    // iDataNumber 12 yields 10 bins.
    return std::min<int32_t>(profile.iDataNumber, profile.iBufSize / int32_t{sizeof(int32_t)});
}

const int32_t *bins(const QYBuffer &profile) { return reinterpret_cast<const int32_t *>(profile.cpBuf); }

} // namespace

// Changes only the block and iBufSize; iDataNumber is left for the caller to set. A request for
// zero bytes still asks for one, so a return of 0 means cpBuf is not null.
int32_t FLREnsureBuffer(QYBuffer *buffer, uint64_t bytes)
{
    // A negative iBufSize counts as zero; cast to uint64_t without the clamp, it would look like
    // an enormous block.
    if (bytes <= uint64_t(std::max(buffer->iBufSize, 0)) && buffer->cpBuf)
        return 0;
    if (buffer->iAllocMode != 1 && buffer->iAllocMode != 2)
        return -11;
    void *block =
        flrReallocate(1, buffer->cpBuf, 1, std::max<uint64_t>(bytes, 1), buffer->pfnOwner, buffer->iAllocMode);
    if (!block)
        return -2;
    buffer->cpBuf = static_cast<uint8_t *>(block);
    buffer->iBufSize = static_cast<int32_t>(std::max<uint64_t>(bytes, 1));
    return 0;
}

int32_t FLRMarkCandidateLinePositions(const QYBuffer *profile, QYBuffer *bitmap, int32_t threshold,
                                      int32_t marginBefore, int32_t marginAfter)
{
    if (!profile || !bitmap || marginBefore < 0 || marginAfter < 0)
        return -4;
    if (!profile->cpBuf || profile->iDataNumber < 0)
        return -11;
    const int32_t n = profileLength(*profile);
    if (n == 0)
        return -5;
    if (const int32_t grown = FLREnsureBuffer(bitmap, uint64_t(n)); grown != 0)
        return grown;
    bitmap->iDataNumber = n;
    // The whole block is cleared, not just the n bins in use, so marks of an earlier, longer
    // profile do not linger behind iDataNumber.
    std::memset(bitmap->cpBuf, 0, size_t(bitmap->iBufSize));
    const int32_t *values = bins(*profile);
    for (int32_t k = 0; k < n; ++k) {
        if (values[k] <= threshold)
            continue;
        const int32_t from = std::max(0, k - marginBefore);
        // The sum is taken in 64 bits because a large marginAfter could overflow int32_t. With n =
        // 10, k = 8, marginBefore = 1 and marginAfter = 3, bins 7 to 9 are marked.
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(n - 1, int64_t{k} + marginAfter));
        std::memset(bitmap->cpBuf + from, 1, size_t(to - from + 1));
    }
    return 0;
}

// To walk the runs, pass the previous end + 1 as from. For the bits 0 1 1 0 1, from 0 gives 1..2,
// from 3 gives 4..4 and from 5 gives -1 twice. A from inside a run reports only the rest of it.
// The return value is 0 even when no run is found, so test *start.
int32_t FLRNextCandidateRun(const FLRObject *object, int32_t from, int32_t *start, int32_t *end, int32_t axis)
{
    AxisMembers m{};
    if (!axisMembers(const_cast<FLRObject *>(object), axis, &m))
        return -4;
    const int32_t n = bitmapLength(*m.bitmap);
    const uint8_t *bits = m.bitmap->cpBuf;
    *start = *end = -1;
    int32_t i = std::max(from, 0);
    while (i < n && bits[i] != 1)
        ++i;
    if (i >= n)
        return 0;
    *start = i;
    while (i + 1 < n && bits[i + 1] == 1)
        ++i;
    *end = i;
    return 0;
}

int32_t FLRCountCandidateLines(FLRObject *object, int32_t axis)
{
    AxisMembers m{};
    if (!axisMembers(object, axis, &m))
        return -4;
    const int32_t n = bitmapLength(*m.bitmap);
    const int32_t profileBins = profileLength(*m.profile);
    // Nine tenths in integer arithmetic: a crossLength of 95 gives 855 / 10 = 85, so a strong run
    // needs a bin of at least 85.
    const int32_t strongAt = 9 * m.crossLength / 10;
    int32_t runs = 0;
    int32_t strong = 0;
    for (int32_t i = 0; i < n;) {
        if (m.bitmap->cpBuf[i] != 1) {
            ++i;
            continue;
        }
        int32_t peak = 0;
        int32_t j = i;
        // Marks beyond the end of the profile still belong to the run but add nothing to its peak.
        for (; j < n && m.bitmap->cpBuf[j] == 1; ++j)
            if (j < profileBins)
                peak = std::max(peak, bins(*m.profile)[j]);
        ++runs;
        // A run that reaches the last bin may be cut off: never strong.
        if (j < n && peak >= strongAt)
            ++strong;
        i = j;
    }
    *m.runs = runs;
    *m.strongRuns = strong;
    return 0;
}

// Bins before the first run are skipped, while the stretch after the last run counts as a gap. The
// bits 0 1 0 0 1 0 have gaps of 2 and 1, so longest is 2 and shortest 1. Without a gap both
// results are 0.
int32_t FLRCandidateGapStatistics(FLRObject *object, int32_t axis)
{
    AxisMembers m{};
    if (!axisMembers(object, axis, &m))
        return -4;
    const int32_t n = bitmapLength(*m.bitmap);
    const uint8_t *bits = m.bitmap->cpBuf;
    int32_t i = 0;
    while (i < n && bits[i] != 1)
        ++i;
    int32_t longest = 0;
    int32_t shortest = 0;
    bool anyGap = false;
    while (i < n) {
        if (bits[i] == 1) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j < n && bits[j] != 1)
            ++j;
        const int32_t gap = j - i;
        longest = std::max(longest, gap);
        // The first gap replaces the initial 0, which would otherwise win every std::min.
        shortest = anyGap ? std::min(shortest, gap) : gap;
        anyGap = true;
        i = j;
    }
    *m.maxGap = longest;
    *m.minGap = shortest;
    return 0;
}

int32_t FLRClearCandidateRun(QYBuffer *bitmap, int32_t iStartIndex, int32_t iEndIndex, uint8_t value)
{
    if (!bitmap)
        return -4;
    // Both ends are inclusive, and iEndIndex is held against the bins in use as well as the block,
    // since either may be the smaller.
    if (iEndIndex < iStartIndex || !bitmap->cpBuf || iStartIndex < 0 || iEndIndex >= bitmap->iDataNumber ||
        iEndIndex >= bitmap->iBufSize) {
        FLRLOG(flr::kAnalysisSource,
               "\n[%s:%d]\n qy_sp_BitmapOfCandidateLinePixLocation->qy_s_Buf.cpBuf = %p\n iStartIndex = %d\n, "
               "iEndIndex = %d\n qy_sp_BitmapOfCandidateLinePixLocation->qy_s_Buf.iDataNumber = %d\n ",
               static_cast<void *>(bitmap->cpBuf), iStartIndex, iEndIndex, bitmap->iDataNumber);
        return -11;
    }
    // A value other than 1 removes the run from the scans above, which compare with 1 exactly.
    std::memset(bitmap->cpBuf + iStartIndex, value, size_t(iEndIndex - iStartIndex + 1));
    return 0;
}

// Copies the full block rather than just the bins in use, then the bin count. FLRTestLineEnds
// takes its peak and its marks from this copy.
int32_t FLRCopyProjection(FLRObject *object, int32_t axis)
{
    AxisMembers m{};
    if (!axisMembers(object, axis, &m))
        return -4;
    const int32_t size = std::max(m.profile->iBufSize, 0);
    if (size > 0) {
        if (m.copy->iBufSize < size || !m.copy->cpBuf) {
            // The copy is always grown in the form-line pool.
            void *block = flrReallocate(1, m.copy->cpBuf, 1, uint64_t(size), m.copy->pfnOwner, 1);
            if (!block)
                return -2;
            m.copy->cpBuf = static_cast<uint8_t *>(block);
            m.copy->iBufSize = size;
        }
        if (m.profile->cpBuf)
            std::memcpy(m.copy->cpBuf, m.profile->cpBuf, size_t(size));
    }
    m.copy->iDataNumber = m.profile->iDataNumber;
    return 0;
}

int32_t FLRLengthAlongAxis(FLRObject *object, int32_t axis, int32_t angle)
{
    AxisMembers m{};
    if (!axisMembers(object, axis, &m))
        return -4;
    // Folding leaves the angle to the nearest axis, 0 to 45000: 88000 becomes 2000, and -2000
    // becomes 88000 and then 2000. The cosine therefore stays above 0.7 and the division below
    // cannot meet zero.
    int32_t folded = angle % 90000;
    if (folded < 0)
        folded += 90000;
    if (folded > 45000)
        folded = 90000 - folded;
    const double factor = CosDeg(folded / 1000.0);

    const int32_t n = profileLength(*m.profile);
    const int32_t *values = bins(*m.profile);
    int32_t i = 0;
    while (i < n && values[i] == 0)
        ++i;
    // A profile without a filled bin falls back to the stored length, so calling again in that
    // state divides the earlier result once more.
    double span = *m.length;
    if (i < n) {
        // Only the first filled stretch is measured. The bins 0 3 0 5 0 0 7 give 3: two filled
        // bins and the hole between them. The double gap ends the count before the 7.
        int32_t count = 0;
        while (i < n) {
            if (values[i] != 0) {
                ++count;
                ++i;
            } else if (i + 1 < n && values[i + 1] != 0) {
                // A single empty bin inside a line is a hole of the stroke.
                count += 2;
                i += 2;
            } else {
                break;
            }
        }
        span = count;
    }
    *m.length = static_cast<int32_t>(span / factor + 0.5);
    return *m.length;
}
