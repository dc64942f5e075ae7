/* projection.cpp - angular projection profiles. */
#include "projection.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "primitives/numeric.h"
#include "shear_steps.h"
#include "tracked_alloc.h"

namespace {

// The shear of one direction over n rows (columns): offsets start at m
// and fall, or start at 0 and rise, within [0, e].
struct Plan {
    // Offset of row or column 0. It equals e when the offsets fall and stays 0 when they rise.
    int32_t m = 0;
    // Largest offset, and so the number of bins a profile needs beyond the region's own width or
    // height.
    int32_t e = 0;
    // Shift per row or column in 1/100000 of a bin, truncated. It is not negative; the sign of the
    // slope lives in rising.
    int32_t step = 0;
    bool rising = false;

    // The clamp keeps o + j at or below e + width - 1 (or height - 1), the last bin the callers
    // allocate. Without it a rounding difference between step and e could write outside the
    // profile.
    int32_t offset(int32_t k) const
    {
        const int32_t shift = qyStepShift(k, step);
        const int32_t o = rising ? m + shift : m - shift;
        return o < 0 ? 0 : (o > e ? e : o); // the bins end at e
    }
};

// Near-vertical direction a in [45000, 135000): rows move by H / tan.
Plan planAcrossRows(int32_t a, int32_t rows)
{
    // A default plan gives offset 0 for every row, which is right for an exactly vertical
    // direction, where the tangent has no finite value.
    Plan p;
    if (a == QY_QUARTER_TURN)
        return p;
    // The angle is in millidegrees, hence the division. Within the expected range the tangent is
    // at least about 1 in size, so the division by t is defined and e does not exceed the row
    // count.
    const double t = TanDeg(a / 1000.0);
    const double u = rows / t;
    // Below a quarter turn the tangent is positive and the offsets fall. With 100 rows at 45000, u
    // is about 100, so m and e are 100 and each row moves by about one bin.
    if (u >= 0) {
        p.m = p.e = qyRound(u);
        p.step = static_cast<int32_t>(100000 / t);
    } else {
        // Here u is negative, so 0.5 - u rounds its size to the nearest integer: -50.3 gives 50
        // and -50.6 gives 51.
        p.e = static_cast<int32_t>(0.5 - u);
        p.step = static_cast<int32_t>(100000 / -t);
        p.rising = true;
    }
    return p;
}

// Near-horizontal direction b: columns move by W * tan.
Plan planAcrossColumns(int32_t b, int32_t columns)
{
    // For b = 0 the default plan leaves all columns at offset 0, so each row of the region has its
    // own bin.
    Plan p;
    if (b == 0)
        return p;
    // This uses the tangent itself, not its inverse, because the shift now runs along the columns.
    // In the expected range its size is at most about 1, so e does not exceed the column count.
    const double t = TanDeg(b / 1000.0);
    const double v = columns * t;
    if (v >= 0) {
        p.m = p.e = qyRound(v);
        p.step = static_cast<int32_t>(t * 100000);
    } else {
        // For directions of 135000 and above the tangent is negative: the size is rounded as in
        // planAcrossRows, and the offsets rise from 0.
        p.e = static_cast<int32_t>(0.5 - v);
        p.step = static_cast<int32_t>(-t * 100000);
        p.rising = true;
    }
    return p;
}

// Two directions a quarter turn apart, one for each plan function.
struct Directions {
    int32_t nearVertical;   // A
    int32_t nearHorizontal; // B
};

// Sorts the reduced angle and its perpendicular into the two ranges the plan functions expect.
// Reduced angles of 10000 and 100000 both give nearVertical 100000 and nearHorizontal 10000, so
// the profiles do not show which of the two was asked for.
Directions directionsOf(int32_t angle)
{
    const int32_t a = qyReduceAngle(angle);
    if (a >= QY_EIGHTH_TURN && a <= 134999)
        return {a, (a + QY_QUARTER_TURN) % QY_HALF_TURN};
    return {(a + QY_QUARTER_TURN) % QY_HALF_TURN, a};
}

// Width and height are at least 1 once rectInside has passed. The 64-bit row distance makes k *
// bytesPerLine a 64-bit product.
struct Region {
    const uint8_t *pixels; // first byte of the rectangle
    int64_t bytesPerLine;
    int32_t width, height;
};

// The pixel tests: a pixel that shares a bit with the mask, one that shares
// none, one that holds the value, one that does not. Each also marks the
// counted pixels of sixteen at once (0xFF each), where SSE2 is there.
template <bool Sharing> struct ByBits {
    // With no bits set, a pixel can share nothing: ByBits<true> then counts no pixel and
    // ByBits<false> counts every one.
    uint8_t bits;
    bool operator()(uint8_t v) const { return ((v & bits) != 0) == Sharing; }
#ifdef __SSE2__
    __m128i marks(__m128i v) const
    {
        // The comparison yields 0xFF where no bit is shared, so the sharing test has to invert it.
        // The result must agree with operator(), because one row can be counted partly by each.
        const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(bits))), _mm_setzero_si128());
        return Sharing ? _mm_xor_si128(none, _mm_set1_epi8(-1)) : none;
    }
#endif
};

template <bool Holding> struct ByValue {
    uint8_t value;
    bool operator()(uint8_t v) const { return (v == value) == Holding; }
#ifdef __SSE2__
    __m128i marks(__m128i v) const
    {
        // Equality gives 0xFF directly; the other variant flips all bits to mark the pixels that
        // differ.
        const __m128i same = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(value)));
        return Holding ? same : _mm_xor_si128(same, _mm_set1_epi8(-1));
    }
#endif
};

// The counted pixels of row[from .. to - 1].
template <typename Test> int32_t countOf(const uint8_t *row, int32_t from, int32_t to, const Test &test)
{
    // An empty span returns 0, since no loop or tail step runs when from equals to.
    int32_t count = 0, j = from;
#ifdef __SSE2__
    // Each marked byte as 1, summed across the lanes; the last pixels (and
    // a short span) with the sixteen that end at `to`, those before `j`
    // left out, when the row holds them.
    __m128i sums = _mm_setzero_si128();
    // Marks are 0xFF, so they are cut down to 1 before summing; otherwise each counted pixel would
    // add 255.
    const __m128i ones = _mm_set1_epi8(1);
    for (; j + 16 <= to; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + j));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(test.marks(v), ones), _mm_setzero_si128()));
    }
    // The tail load starts at to - 16, which may lie before `from` but must not lie before the
    // row; spans ending below 16 go to the scalar loop instead.
    if (j < to && to >= 16) {
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Keeps only the last to - j lanes. For a span from 10 to 30, the main loop stops at j =
        // 26, the load covers 14 to 29, and lanes above 11 are pixels 26 to 29.
        const __m128i tail = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(char(15 - (to - j))));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + to - 16));
        sums = _mm_add_epi64(sums,
                             _mm_sad_epu8(_mm_and_si128(_mm_and_si128(test.marks(v), tail), ones), _mm_setzero_si128()));
        j = to;
    }
    // The sum of absolute differences leaves one subtotal in each 64-bit half, so both halves are
    // added.
    count = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#endif
    for (; j < to; ++j)
        count += test(row[j]) ? 1 : 0;
    return count;
}

// Each row adds its counted pixels to consecutive bins: sixteen at a time
// where SSE2 is there, else counted without a branch, and with the sizes
// held apart from the bins the stores could alias, so the adds run in
// vector lanes.
template <typename Test> void projectRows(const Region &r, const Plan &p, int32_t *profile, int32_t *offsets, Test test)
{
    // Pixel j of row k goes to bin j + offset(k). The profile must arrive cleared, with width + e
    // elements, and offsets needs one element per row.
    const int32_t width = r.width, height = r.height;
    for (int32_t k = 0; k < height; ++k) {
        const int32_t o = p.offset(k);
        offsets[k] = o;
        const uint8_t *row = r.pixels + k * r.bytesPerLine;
        int32_t *bins = profile + o;
        int32_t j = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(1);
        for (; j + 16 <= width; j += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + j));
            const __m128i marks = test.marks(v);
            // Blocks without a counted pixel would add only zeros, so the four loads and stores
            // are skipped.
            if (_mm_movemask_epi8(marks) == 0)
                continue;
            const __m128i one = _mm_and_si128(marks, ones);
            // Widens the sixteen 0/1 bytes to 32-bit lanes in pixel order, so quarters[q] lines up
            // with bins j + 4q to j + 4q + 3.
            const __m128i low = _mm_unpacklo_epi8(one, zero), high = _mm_unpackhi_epi8(one, zero);
            const __m128i quarters[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                         _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
            for (int q = 0; q < 4; ++q) {
                // The row's offset can be any integer, so the bins need unaligned access.
                auto *at = reinterpret_cast<__m128i *>(bins + j + 4 * q);
                _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), quarters[q]));
            }
        }
#endif
        // Takes the last width % 16 pixels, or the whole row without SSE2.
        for (; j < width; ++j)
            bins[j] += test(row[j]) ? 1 : 0;
    }
}

// Columns of one offset lie side by side (the offsets move by at most a
// step per column): each row adds the count of each such span to one bin.
// The spans are found once, a batch at a time.
template <typename Test>
void projectColumns(const Region &r, const Plan &p, int32_t *profile, int32_t *offsets, Test test)
{
    // Pixel j of row k goes to bin k + offsets[j]. The offsets must be complete before the spans
    // are looked for, as these are found by comparing neighbours.
    const int32_t width = r.width, height = r.height;
    for (int32_t j = 0; j < width; ++j)
        offsets[j] = p.offset(j);
    constexpr int32_t kBatch = 256;
    // Holds one past the last column of each span; offsets 0, 0, 0, 1, 1 give ends 3 and 5.
    int32_t ends[kBatch];
    for (int32_t first = 0; first < width;) {
        int32_t spans = 0;
        // A batch stops after kBatch spans, which bounds the stack array whatever the width. A
        // wider region passes over its rows again for each further batch.
        for (int32_t j = first; j < width && spans < kBatch; ++spans) {
            const int32_t o = offsets[j];
            do
                ++j;
            while (j < width && offsets[j] == o);
            ends[spans] = j;
        }
        for (int32_t k = 0; k < height; ++k) {
            const uint8_t *row = r.pixels + k * r.bytesPerLine;
            for (int32_t s = 0, j = first; s < spans; ++s) {
                // All columns of a span share one offset, so the last one's serves for the span.
                profile[k + offsets[ends[s] - 1]] += countOf(row, j, ends[s], test);
                j = ends[s];
            }
        }
        // The next batch starts where the last span ended. Each batch holds at least one span of
        // at least one column, so the loop advances.
        first = ends[spans - 1];
    }
}

// Sizes a record to count int32 and clears its whole capacity.
int32_t prepareRecord(int32_t pool, QYBuffer &record, int32_t count)
{
    // Set before the allocation, so after a failure the record still carries the requested count
    // beside a null cpBuf.
    record.iDataNumber = count;
    const std::optional<uint32_t> bytes = QYCheckedSize(count, 4);
    // A negative capacity is ruled out before the cast, which would turn it into a huge unsigned
    // size and pass as large enough.
    if (!bytes || record.cpBuf == nullptr || record.iBufSize < 0 || uint32_t(record.iBufSize) < *bytes) {
        record.cpBuf = bytes ? static_cast<uint8_t *>(QY_ALLOC(pool, record.cpBuf, *bytes, 0, record.pfnOwner))
                             : nullptr;
        if (record.cpBuf == nullptr)
            return QY_LOWMEMORY;
        record.iBufSize = static_cast<int32_t>(*bytes);
    }
    // Clearing is needed because the projections add to the bins. It covers the capacity, not just
    // count elements, so a reused large record leaves no old values behind.
    std::memset(record.cpBuf, 0, size_t(record.iBufSize));
    return QY_SUCCESS;
}

// Both edges are inclusive, so iRight may be at most width - 1. Passing also guarantees a width
// and height of at least 1.
bool rectInside(const QYRect &rect, int64_t width, int64_t height)
{
    return rect.iLeft >= 0 && rect.iTop >= 0 && rect.iLeft <= rect.iRight && rect.iTop <= rect.iBottom &&
           rect.iRight < width && rect.iBottom < height;
}

int32_t *ints(uint8_t *block) { return reinterpret_cast<int32_t *>(block); }

} // namespace

int32_t QYProjectAlongAngle(int32_t pool, const QYImage *image, const QYRect *rect, int32_t angle, int32_t mask,
                            int32_t type, QYBuffer *horProfile, QYBuffer *horRowOffsets, QYBuffer *verProfile,
                            QYBuffer *verColumnOffsets, int32_t flags)
{
    const bool hor = (flags & QY_PROJECT_HOR_AXIS) != 0, ver = (flags & QY_PROJECT_VER_AXIS) != 0;
    // With neither axis requested the call succeeds before any pointer is looked at, so even a
    // null image is accepted.
    if (!hor && !ver)
        return QY_SUCCESS;
    if (image == nullptr || rect == nullptr || image->cpData == nullptr ||
        !rectInside(*rect, image->iWidth, image->iHeight) ||
        (hor && (horProfile == nullptr || horRowOffsets == nullptr)) ||
        (ver && (verProfile == nullptr || verColumnOffsets == nullptr)))
        return QY_PARAERROR;
    // Rows are iWidth bytes apart, one byte per pixel; iBytesPerLine plays no part.
    const Region region{image->cpData + int64_t{rect->iTop} * image->iWidth + rect->iLeft, image->iWidth,
                        rect->iRight - rect->iLeft + 1, rect->iBottom - rect->iTop + 1};
    const Directions d = directionsOf(angle);
    const auto bits = static_cast<uint8_t>(mask);
    // Picks the pixel test once, outside the pixel loops. With any other type neither projection
    // runs, so the offsets as well as the profile stay zero.
    auto run = [&](auto project, const Plan &plan, QYBuffer &profile, QYBuffer &offsets) {
        if (type == 1)
            project(region, plan, ints(profile.cpBuf), ints(offsets.cpBuf), ByBits<true>{bits});
        else if (type == 2)
            project(region, plan, ints(profile.cpBuf), ints(offsets.cpBuf), ByBits<false>{bits});
    };
    if (hor) {
        // The plan comes first because its e sizes the profile: a region 200 wide and 100 high at
        // 45000 needs about 300 bins.
        const Plan plan = planAcrossRows(d.nearVertical, region.height);
        if (prepareRecord(pool, *horRowOffsets, region.height) != QY_SUCCESS ||
            prepareRecord(pool, *horProfile, region.width + plan.e) != QY_SUCCESS)
            return QY_LOWMEMORY;
        // The wrapping lambda is needed because projectRows is a template and cannot be passed by
        // name before run has chosen the test type.
        run([](auto &&...a) { projectRows(a...); }, plan, *horProfile, *horRowOffsets);
    }
    // A failure in this half leaves the horizontal-axis records already filled.
    if (ver) {
        const Plan plan = planAcrossColumns(d.nearHorizontal, region.width);
        if (prepareRecord(pool, *verColumnOffsets, region.width) != QY_SUCCESS ||
            prepareRecord(pool, *verProfile, region.height + plan.e) != QY_SUCCESS)
            return QY_LOWMEMORY;
        run([](auto &&...a) { projectColumns(a...); }, plan, *verProfile, *verColumnOffsets);
    }
    return QY_SUCCESS;
}

namespace {

// Prepares one output of the Ex variant: its block, cleared.
int32_t prepareOutput(int32_t pool, const QYProjectionOutput &out, int32_t count, QYOwnerTag owner,
                      QYOwnerTag scratchOwner, int32_t *&elements)
{
    // The element count is reported before any size check, so a caller that gets QY_TOOSMALL can
    // read how many int32 it has to provide.
    if (out.capacity == nullptr || out.count == nullptr || out.buffer == nullptr)
        return QY_PARAERROR;
    *out.count = count;
    const std::optional<uint32_t> bytes = QYCheckedSize(count, 4);
    if (!bytes)
        return QY_LOWMEMORY;
    uint8_t *block = nullptr;
    switch (out.mode) {
    case 1: {
        auto **caller = static_cast<uint8_t **>(out.buffer);
        // A block that is large enough is reused. Otherwise it is replaced under the caller's
        // owner tag, not the scratch tag, so the release at the end of the call does not take it
        // away.
        if (*out.capacity < 0 || uint32_t(*out.capacity) < *bytes || *caller == nullptr) {
            *caller = static_cast<uint8_t *>(QY_ALLOC(pool, *caller, *bytes, 0, owner));
            if (*caller == nullptr)
                return QY_LOWMEMORY;
            *out.capacity = static_cast<int32_t>(*bytes);
        }
        block = *caller;
        break;
    }
    case 2:
    case 4:
        // A fixed block is not replaced; if it is too small nothing is written to it.
        if (*out.capacity < 0 || uint32_t(*out.capacity) < *bytes)
            return QY_TOOSMALL;
        block = static_cast<uint8_t *>(out.buffer);
        break;
    case 8:
        // The scratch block is filed under the routine's own tag. Its address is not stored in
        // out.buffer, so the caller gets only the count and the capacity.
        block = static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, *bytes, 0, scratchOwner));
        if (block == nullptr)
            return QY_LOWMEMORY;
        *out.capacity = static_cast<int32_t>(*bytes);
        break;
    default: return QY_PARAERROR;
    }
    // Clears the full capacity, so a mode 1, 2 or 4 block loses any contents beyond count elements
    // too.
    std::memset(block, 0, size_t(*out.capacity));
    elements = ints(block);
    return QY_SUCCESS;
}

} // namespace

int32_t QYProjectAlongAngleEx(int32_t pool, const uint8_t *pixels, int32_t bytesPerLine, int32_t height,
                              const QYRect *rect, int32_t angle, uint8_t value, int32_t type,
                              const QYProjectionOutput outputs[4], int32_t flags, QYOwnerTag owner)
{
    // The routine's address is the tag for its mode 8 blocks. The returns above the first
    // prepareOutput need no release; every later one goes through QYFreeOwned.
    const QYOwnerTag self = QYOwnerOf(&QYProjectAlongAngleEx);
    const bool hor = (flags & QY_PROJECT_HOR_AXIS) != 0, ver = (flags & QY_PROJECT_VER_AXIS) != 0;
    if (!hor && !ver)
        return QY_SUCCESS;
    // The rectangle is checked against bytesPerLine, which serves as the map's width.
    if (pixels == nullptr || rect == nullptr || outputs == nullptr || !rectInside(*rect, bytesPerLine, height))
        return QY_PARAERROR;
    const Region region{pixels + int64_t{rect->iTop} * bytesPerLine + rect->iLeft, bytesPerLine,
                        rect->iRight - rect->iLeft + 1, rect->iBottom - rect->iTop + 1};
    const Directions d = directionsOf(angle);
    auto run = [&](auto project, const Plan &plan, int32_t *profile, int32_t *offsets) {
        if (type == 1)
            project(region, plan, profile, offsets, ByValue<true>{value});
        else if (type == 2)
            project(region, plan, profile, offsets, ByValue<false>{value});
    };
    int32_t *profile = nullptr, *offsets = nullptr;
    int32_t result = QY_SUCCESS;
    if (hor) {
        const Plan plan = planAcrossRows(d.nearVertical, region.height);
        // Offsets are prepared before the profile, and both before run, since the projection
        // writes them together.
        result = prepareOutput(pool, outputs[1], region.height, owner, self, offsets);
        if (result == QY_SUCCESS)
            result = prepareOutput(pool, outputs[0], region.width + plan.e, owner, self, profile);
        if (result != QY_SUCCESS)
            return QYFreeOwned(pool, result, self);
        run([](auto &&...a) { projectRows(a...); }, plan, profile, offsets);
    }
    if (ver) {
        const Plan plan = planAcrossColumns(d.nearHorizontal, region.width);
        result = prepareOutput(pool, outputs[3], region.width, owner, self, offsets);
        if (result == QY_SUCCESS)
            result = prepareOutput(pool, outputs[2], region.height + plan.e, owner, self, profile);
        // Scratch blocks of both axes are released here, while horizontal-axis results in the
        // caller's own blocks remain.
        if (result != QY_SUCCESS)
            return QYFreeOwned(pool, result, self);
        run([](auto &&...a) { projectColumns(a...); }, plan, profile, offsets);
    }
    // Scratch blocks are held until both axes are done and then go in one call.
    return QYFreeOwned(pool, QY_SUCCESS, self);
}
