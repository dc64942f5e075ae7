// The corridor walk's search for its next stop, with its vector builds.
#include "orientation/corridor_scan.h"

#include <algorithm>
#include <cstdlib>

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// A stop is either progress or failure: the point has entered the open point window, or it has
// left the closed segment window. A point on a point window's edge has not entered, while one on a
// segment window's edge has not left. Both can hold at once, so AOCheckContourCorridor tests the
// point window again and lets an entry win.
bool stops(int32_t x, int32_t y, const AOCorridorWindow &w)
{
    const bool inPoint = w.pointLowX < x && x < w.pointHighX && w.pointLowY < y && y < w.pointHighY;
    const bool outSegment = x < w.segmentLowX || x > w.segmentHighX || y < w.segmentLowY || y > w.segmentHighY;
    return inPoint || outSegment;
}

// Returns the first stopping index in [from, to), or to itself when there is none or the range is
// empty; the walk reads to as "carry on from the outline's first point".
int32_t portableStop(const int32_t *x, const int32_t *y, int32_t from, int32_t to, const AOCorridorWindow &w)
{
    for (int32_t i = from; i < to; ++i)
        if (stops(x[i], y[i], w))
            return i;
    return to;
}

// Compared with a strict less-than, so a squared distance of 200 (offsets 14 and 2) is accepted
// and 201 is not.
constexpr int64_t kStartReach = 201;

// On an outline of unit steps a point m further on is at most m nearer:
// those that cannot come within 14 are passed over.
int32_t portableStart(const int32_t *x, const int32_t *y, int32_t count, bool unitSteps, int32_t cx, int32_t cy)
{
    int32_t start = -1;
    int64_t best = kStartReach;
    for (int32_t i = 0; i < count;) {
        const int64_t dx = x[i] - cx, dy = y[i] - cy, d = dx * dx + dy * dy;
        // Strict, so of equally near points the earliest index stays.
        if (d < best) {
            best = d;
            start = i;
        }
        const int64_t far = std::max(std::llabs(dx), std::llabs(dy)) - 14;
        // The step stays even, so only even points are measured. With dx = 39 and dy = 0, far is
        // 25 and the step 26: the point 25 on could be within 14, but its index is odd. At far of
        // 2 or less the plain step of 2 applies, since the rounded value could be 0 and stall the
        // loop. The cap at count still ends the loop.
        i += unitSteps && far > 2 ? int32_t(std::min<int64_t>((far + 1) & ~int64_t{1}, count)) : 2;
    }
    return start;
}

#if defined(__x86_64__) || defined(__i386__)

// Every even point: each lane keeps its least distance and the first
// index that had it; the lanes then give the least, the first of equals.
// Offsets beyond 15 are taken as 15, which is past the reach anyway, so
// the squares stay in 32 bits.
LV_AVX2 int32_t avx2Start(const int32_t *x, const int32_t *y, int32_t count, int32_t cx, int32_t cy)
{
    const __m256i centreX = _mm256_set1_epi32(cx), centreY = _mm256_set1_epi32(cy), far = _mm256_set1_epi32(15);
    // Odd points are put out of reach.
    const __m256i odd = _mm256_setr_epi32(0, 1 << 30, 0, 1 << 30, 0, 1 << 30, 0, 1 << 30);
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i best = _mm256_set1_epi32(int32_t(kStartReach)), bestAt = _mm256_set1_epi32(-1);
    __m256i at = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, at = _mm256_add_epi32(at, eight)) {
        // The minimum is unsigned because the absolute value of the lowest 32-bit integer keeps
        // its sign bit; a signed minimum would take it as the smallest offset.
        const __m256i dx = _mm256_min_epu32(_mm256_abs_epi32(_mm256_sub_epi32(
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i)), centreX)),
                                            far);
        const __m256i dy = _mm256_min_epu32(_mm256_abs_epi32(_mm256_sub_epi32(
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i)), centreY)),
                                            far);
        // The clamped sum is at most 450, so setting bit 30 lifts each odd lane far above the
        // reach without overflow.
        const __m256i d = _mm256_or_si256(_mm256_add_epi32(_mm256_mullo_epi32(dx, dx), _mm256_mullo_epi32(dy, dy)), odd);
        const __m256i nearer = _mm256_cmpgt_epi32(best, d);
        best = _mm256_blendv_epi8(best, d, nearer);
        bestAt = _mm256_blendv_epi8(bestAt, at, nearer);
    }
    alignas(32) int32_t lanes[8], lanesAt[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), best);
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanesAt), bestAt);
    int64_t least = kStartReach;
    int32_t start = -1;
    // An index of -1 marks a lane that accepted nothing. Equal distances go to the lower index: if
    // lane 0 holds index 8 and lane 2 holds index 2, both at 50, the result is 2, as in the
    // portable scan.
    for (int32_t k = 0; k < 8; ++k)
        if (lanesAt[k] >= 0 && (lanes[k] < least || (lanes[k] == least && lanesAt[k] < start))) {
            least = lanes[k];
            start = lanesAt[k];
        }
    // The tail is measured unclamped in 64 bits; its indices follow all earlier ones, so the
    // strict test keeps the first of equals.
    for (; i < count; i += 2) { // i is even here
        const int64_t dx = x[i] - cx, dy = y[i] - cy, d = dx * dx + dy * dy;
        if (d < least) {
            least = d;
            start = i;
        }
    }
    return start;
}

LV_AVX2 int32_t avx2Stop(const int32_t *x, const int32_t *y, int32_t from, int32_t to, const AOCorridorWindow &w)
{
    const __m256i pLX = _mm256_set1_epi32(w.pointLowX), pHX = _mm256_set1_epi32(w.pointHighX);
    const __m256i pLY = _mm256_set1_epi32(w.pointLowY), pHY = _mm256_set1_epi32(w.pointHighY);
    const __m256i sLX = _mm256_set1_epi32(w.segmentLowX), sHX = _mm256_set1_epi32(w.segmentHighX);
    const __m256i sLY = _mm256_set1_epi32(w.segmentLowY), sHY = _mm256_set1_epi32(w.segmentHighY);
    int32_t i = from;
    for (; i + 8 <= to; i += 8) {
        const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i));
        const __m256i inPoint =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(vx, pLX), _mm256_cmpgt_epi32(pHX, vx)),
                             _mm256_and_si256(_mm256_cmpgt_epi32(vy, pLY), _mm256_cmpgt_epi32(pHY, vy)));
        // Only a greater-than comparison is used, so the closed window is tested by its
        // complement: low above the value, or the value above high.
        const __m256i outSegment =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(sLX, vx), _mm256_cmpgt_epi32(vx, sHX)),
                            _mm256_or_si256(_mm256_cmpgt_epi32(sLY, vy), _mm256_cmpgt_epi32(vy, sHY)));
        // One bit per lane, lane 0 lowest, so the trailing zeros give the first stop: bits
        // 00101000 yield i + 3.
        const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(inPoint, outSegment)));
        if (bits != 0)
            return i + __builtin_ctz(unsigned(bits));
    }
    // Fewer than eight points remain; finishing them singly avoids loading past to.
    return portableStop(x, y, i, to, w);
}

#endif

} // namespace

int32_t AOCorridorStop(const int32_t *x, const int32_t *y, int32_t from, int32_t to, const AOCorridorWindow &w)
{
#if defined(__x86_64__) || defined(__i386__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return avx2Stop(x, y, from, to, w);
#endif
    return portableStop(x, y, from, to, w);
}

// Returns an even index, or -1 when no even point is in reach. The vector path needs no unitSteps,
// as it measures every even point; the flag only lets the portable path skip, and must be true of
// the outline or a nearer point may be missed.
int32_t AOCorridorStart(const int32_t *x, const int32_t *y, int32_t count, bool unitSteps, int32_t cx, int32_t cy)
{
#if defined(__x86_64__) || defined(__i386__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return avx2Start(x, y, count, cx, cy);
#endif
    return portableStart(x, y, count, unitSteps, cx, cy);
}
