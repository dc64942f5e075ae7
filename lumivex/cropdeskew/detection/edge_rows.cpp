// The document edge detector's row loops, portable and AVX2 (see
// edge_rows.h). One body per loop, inlined into both builds: the AVX2 one
// differs only in the instructions the compiler may use.
#include "cropdeskew/detection/edge_rows.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "primitives/processor_kernels.h"

namespace lv::cdc {

namespace {

// Each code has its own bit, so codes ORed into one byte by several passes stay apart. Weak is
// numerically larger than strong: test the bits, do not compare the values.
constexpr uint8_t kWeak = 0x80, kStrong = 0x40, kRegion = 0x20;

// Forced inlining puts the shared body inside each caller, where it is built with that caller's
// instruction set.
#define LV_ROW_BODY [[gnu::always_inline]] inline

LV_ROW_BODY int magnitude(int v) { return v < 0 ? -v : v; }

// With limits floor 10, weak 20, strong 40: g = 15 with g2 = 25 gives weak, g = 15 with g2 = 15
// gives 0, and g = 45 gives strong. The floor is tested on g alone, so g = 8 yields 0 however
// large g2 is.
LV_ROW_BODY uint8_t grade(int g, int g2, GradeLimits t)
{
    const int a = magnitude(g), a2 = magnitude(g2);
    const uint8_t weak = a > t.weak || a2 > t.weak ? kWeak : 0;
    const uint8_t code = a > t.strong ? kStrong : weak;
    return a > t.floor ? code : 0;
}

template <bool Horizontal>
LV_ROW_BODY void gradedBody(const uint8_t *__restrict P, const uint8_t *__restrict R, const uint8_t *__restrict M,
                            uint8_t *__restrict e, int32_t from, int32_t to, GradeLimits v, GradeLimits h)
{
    for (int32_t x = from; x < to; ++x) {
        // The centre difference d0 is shared by the narrow sum and its wide twin. The __restrict
        // qualifiers promise that e overlaps none of the rows, as e is written while they are
        // still being read.
        const int d0 = P[x] - M[x];
        const int g = (P[x - 1] - M[x - 1]) + d0 + (P[x + 1] - M[x + 1]);
        const int g2 = (P[x - 2] - M[x - 2]) + d0 + (P[x + 2] - M[x + 2]);
        uint8_t code = grade(g, g2, v);
        if constexpr (Horizontal) {
            const int hs = (P[x + 1] - P[x - 1]) + (R[x + 1] - R[x - 1]) + (M[x + 1] - M[x - 1]);
            const int h2 = (P[x + 2] - P[x - 2]) + (R[x + 2] - R[x - 2]) + (M[x + 2] - M[x - 2]);
            const uint8_t across = grade(hs, h2, h);
            code = code != 0 ? code : across;
        }
        e[x] |= code;
    }
}

LV_ROW_BODY void gradedRowBody(const uint8_t *P, const uint8_t *R, const uint8_t *M, uint8_t *e, int32_t from,
                               int32_t to, GradeLimits v, GradeLimits h, bool horizontal)
{
    if (horizontal)
        gradedBody<true>(P, R, M, e, from, to, v, h);
    else
        gradedBody<false>(P, R, M, e, from, to, v, h);
}

LV_ROW_BODY void backingRowBody(const uint8_t *__restrict P, const uint8_t *__restrict R, const uint8_t *__restrict M,
                                uint8_t *__restrict e, int32_t from, int32_t to, int backing, int limit)
{
    for (int32_t x = from; x < to; ++x) {
        // Returns 1 or 0 so that the neighbours can be counted by adding. The comparison is
        // strict: with backing 200 and limit 30, a value of 170 is not far but 169 is.
        const auto far = [backing, limit](int value) { return magnitude(backing - value) > limit ? 1 : 0; };
        const int n = far(P[x - 1]) + far(P[x]) + far(P[x + 1]) + far(R[x - 1]) + far(R[x + 1]) + far(M[x - 1]) +
                      far(M[x]) + far(M[x + 1]);
        e[x] |= far(R[x]) != 0 && n >= 4 ? kRegion : 0;
    }
}

void gradedRowPortable(const uint8_t *P, const uint8_t *R, const uint8_t *M, uint8_t *e, int32_t from, int32_t to,
                       GradeLimits v, GradeLimits h, bool horizontal)
{
    gradedRowBody(P, R, M, e, from, to, v, h, horizontal);
}

void backingRowPortable(const uint8_t *P, const uint8_t *R, const uint8_t *M, uint8_t *e, int32_t from, int32_t to,
                        int backing, int limit)
{
    backingRowBody(P, R, M, e, from, to, backing, limit);
}

constexpr EdgeRowKernels kPortable{gradedRowPortable, backingRowPortable};

#if defined(__x86_64__)

// Sixteen columns from x of a row, as 16-bit lanes.
LV_AVX2 inline __m256i widened(const uint8_t *row, int32_t x)
{
    // The load needs no alignment. Zero extension to 16 bits keeps the later differences and
    // three-row sums (at most 3 x 255 = 765) from overflowing.
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)));
}

// P - M and P + R + M of sixteen columns from x.
LV_AVX2 inline __m256i downward(const uint8_t *P, const uint8_t *M, int32_t x)
{
    return _mm256_sub_epi16(widened(P, x), widened(M, x));
}
LV_AVX2 inline __m256i column(const uint8_t *P, const uint8_t *R, const uint8_t *M, int32_t x)
{
    return _mm256_add_epi16(_mm256_add_epi16(widened(P, x), widened(R, x)), widened(M, x));
}

// A limit for 16-bit lanes: the gradients lie within +-765, so any limit
// beyond the lanes' range decides alike once brought into it.
inline int16_t laneLimit(int limit) { return int16_t(std::clamp(limit, -32768, 32767)); }

// The codes of sixteen gradient pairs (see grade).
LV_AVX2 inline __m256i gradeLanes(__m256i g, __m256i g2, __m256i floor, __m256i weak, __m256i strong)
{
    const __m256i a = _mm256_abs_epi16(g), a2 = _mm256_abs_epi16(g2);
    const __m256i isWeak = _mm256_or_si256(_mm256_cmpgt_epi16(a, weak), _mm256_cmpgt_epi16(a2, weak));
    const __m256i isStrong = _mm256_cmpgt_epi16(a, strong);
    // The andnot drops the weak code wherever the strong one applies, so a lane never carries both
    // bits, just as in grade.
    const __m256i code =
        _mm256_or_si256(_mm256_and_si256(isStrong, _mm256_set1_epi16(kStrong)),
                        _mm256_andnot_si256(isStrong, _mm256_and_si256(isWeak, _mm256_set1_epi16(kWeak))));
    return _mm256_and_si256(_mm256_cmpgt_epi16(a, floor), code);
}

// The gradient rule written out on 16-bit lanes, sixteen columns a step;
// the columns after the last whole step go through the portable body.
LV_AVX2 void gradedRowAvx2(const uint8_t *P, const uint8_t *R, const uint8_t *M, uint8_t *e, int32_t from, int32_t to,
                           GradeLimits v, GradeLimits h, bool horizontal)
{
    const __m256i vFloor = _mm256_set1_epi16(laneLimit(v.floor)), vWeak = _mm256_set1_epi16(laneLimit(v.weak));
    const __m256i vStrong = _mm256_set1_epi16(laneLimit(v.strong)), hFloor = _mm256_set1_epi16(laneLimit(h.floor));
    const __m256i hWeak = _mm256_set1_epi16(laneLimit(h.weak)), hStrong = _mm256_set1_epi16(laneLimit(h.strong));
    int32_t x = from;
    // The widest load starts at x + 2 and ends at x + 17, which is at most to + 1 while x + 16 <=
    // to. This is the last column the header requires to be readable.
    for (; x + 16 <= to; x += 16) {
        const __m256i d0 = downward(P, M, x);
        const __m256i g = _mm256_add_epi16(_mm256_add_epi16(downward(P, M, x - 1), d0), downward(P, M, x + 1));
        const __m256i g2 = _mm256_add_epi16(_mm256_add_epi16(downward(P, M, x - 2), d0), downward(P, M, x + 2));
        __m256i code = gradeLanes(g, g2, vFloor, vWeak, vStrong);
        if (horizontal) {
            const __m256i hs = _mm256_sub_epi16(column(P, R, M, x + 1), column(P, R, M, x - 1));
            const __m256i h2 = _mm256_sub_epi16(column(P, R, M, x + 2), column(P, R, M, x - 2));
            // Lanes whose vertical code is 0 become all ones, so the horizontal code enters there
            // alone and cannot mix with a vertical one.
            const __m256i none = _mm256_cmpeq_epi16(code, _mm256_setzero_si256());
            code = _mm256_or_si256(code, _mm256_and_si256(none, gradeLanes(hs, h2, hFloor, hWeak, hStrong)));
        }
        // Packing works in each 128-bit half separately, leaving codes 0-7, their copy, codes
        // 8-15, their copy; 0xD8 brings the two wanted quarters together in the low half. Unsigned
        // saturation matters: a signed pack would turn 0x80 into 0x7F.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(code, code), 0xD8);
        auto *out = reinterpret_cast<__m128i *>(e + x);
        // Exactly columns x to x + 15 are read, ORed and written back, so marks of earlier passes
        // survive and nothing at or beyond to is touched.
        _mm_storeu_si128(out, _mm_or_si128(_mm_loadu_si128(out), _mm256_castsi256_si128(bytes)));
    }
    // Takes the remaining columns, or the whole range when it is shorter than sixteen. Both paths
    // must follow the same rule, or codes would change at the last step's boundary.
    gradedRowBody(P, R, M, e, x, to, v, h, horizontal);
}

LV_AVX2 void backingRowAvx2(const uint8_t *P, const uint8_t *R, const uint8_t *M, uint8_t *e, int32_t from, int32_t to,
                            int backing, int limit)
{
    backingRowBody(P, R, M, e, from, to, backing, limit);
}

constexpr EdgeRowKernels kAvx2{gradedRowAvx2, backingRowAvx2};

#endif

} // namespace

const EdgeRowKernels &portableEdgeRows() { return kPortable; }

const EdgeRowKernels *avx2EdgeRows()
{
#if defined(__x86_64__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return &kAvx2;
#endif
    return nullptr;
}

const EdgeRowKernels &edgeRows()
{
    const EdgeRowKernels *avx2 = avx2EdgeRows();
    return avx2 != nullptr ? *avx2 : kPortable;
}

} // namespace lv::cdc
