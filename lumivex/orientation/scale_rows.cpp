// The row steps of the 300-dpi copy, with their AVX2 builds.
#include "orientation/scale_rows.h"

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void widenPairs(const uint8_t *source, const int32_t first[2], const int32_t weight[2], int32_t from, int32_t pairs,
                uint16_t *row)
{
    for (int32_t m = from; m < pairs; ++m)
        for (int32_t p = 0; p < 2; ++p)
            row[2 * m + p] = uint16_t(source[m + first[p]] * (256 - weight[p]) + source[m + first[p] + 1] * weight[p]);
}

// The weights are 16-bit, so each product is a 16 x 16 -> 32-bit multiply,
// which the compiler widens to a vector's words (with 32-bit weights it
// split every 32-bit multiply in two).
[[gnu::always_inline]] inline void blend(const uint16_t *upper, const uint16_t *lower, uint16_t weight, int32_t n,
                                         uint8_t *out)
{
    const auto keep = uint16_t(256 - weight);
    for (int32_t i = 0; i < n; ++i)
        out[i] = uint8_t((uint32_t{upper[i]} * keep + uint32_t{lower[i]} * weight + 32768) >> 16);
}

#if defined(__x86_64__) || defined(__i386__)

// Sixteen source pixels give thirty-two columns: the even columns and the
// odd ones are each a sum of two products (at most 255 * 256, so 16 bits
// hold them), then interleaved back into column order.
LV_AVX2 void avx2Widen(const uint8_t *source, const int32_t first[2], const int32_t weight[2], int32_t pairs,
                       uint16_t *row)
{
    const __m256i keep0 = _mm256_set1_epi16(int16_t(256 - weight[0])), take0 = _mm256_set1_epi16(int16_t(weight[0]));
    const __m256i keep1 = _mm256_set1_epi16(int16_t(256 - weight[1])), take1 = _mm256_set1_epi16(int16_t(weight[1]));
    const auto at = [](const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    int32_t m = 0;
    for (; m + 16 <= pairs; m += 16) {
        const uint8_t *a = source + m + first[0], *b = source + m + first[1];
        const __m256i even = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(at(a)), keep0),
                                              _mm256_mullo_epi16(_mm256_cvtepu8_epi16(at(a + 1)), take0));
        const __m256i odd = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(at(b)), keep1),
                                             _mm256_mullo_epi16(_mm256_cvtepu8_epi16(at(b + 1)), take1));
        const __m256i low = _mm256_unpacklo_epi16(even, odd), high = _mm256_unpackhi_epi16(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 2 * m), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 2 * m + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    widenPairs(source, first, weight, m, pairs, row);
}

LV_AVX2 void avx2Blend(const uint16_t *upper, const uint16_t *lower, uint16_t weight, int32_t n, uint8_t *out)
{
    blend(upper, lower, weight, n, out);
}

#endif

} // namespace

void AOPWidenDoubled(const uint8_t *source, const int32_t first[2], const int32_t weight[2], int32_t pairs,
                     uint16_t *row)
{
#if defined(__x86_64__) || defined(__i386__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        avx2Widen(source, first, weight, pairs, row);
        return;
    }
#endif
    widenPairs(source, first, weight, 0, pairs, row);
}

void AOPBlendRows(const uint16_t *upper, const uint16_t *lower, uint16_t weight, int32_t n, uint8_t *out)
{
#if defined(__x86_64__) || defined(__i386__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        avx2Blend(upper, lower, weight, n, out);
        return;
    }
#endif
    blend(upper, lower, weight, n, out);
}
