// The corridor walk's search for its next stop, with its vector builds.
#include "orientation/corridor_scan.h"

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

bool stops(int32_t x, int32_t y, const AOCorridorWindow &w)
{
    const bool inPoint = w.pointLowX < x && x < w.pointHighX && w.pointLowY < y && y < w.pointHighY;
    const bool outSegment = x < w.segmentLowX || x > w.segmentHighX || y < w.segmentLowY || y > w.segmentHighY;
    return inPoint || outSegment;
}

int32_t portableStop(const int32_t *x, const int32_t *y, int32_t from, int32_t to, const AOCorridorWindow &w)
{
    for (int32_t i = from; i < to; ++i)
        if (stops(x[i], y[i], w))
            return i;
    return to;
}

#if defined(__x86_64__) || defined(__i386__)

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
        const __m256i outSegment =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(sLX, vx), _mm256_cmpgt_epi32(vx, sHX)),
                            _mm256_or_si256(_mm256_cmpgt_epi32(sLY, vy), _mm256_cmpgt_epi32(vy, sHY)));
        const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(inPoint, outSegment)));
        if (bits != 0)
            return i + __builtin_ctz(unsigned(bits));
    }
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
