// Template search by Fourier magnitudes and start-point alignment.
#include "orientation/shape_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kSamples = 128;
constexpr int kKeyHalf = 8;

// Eight template samples before its start and eight from it on.
void startKey(const AOShapeTemplate &shape, int32_t key[2 * kKeyHalf])
{
    for (int i = 0; i < 2 * kKeyHalf; ++i)
        key[i] = shape.ucDistanceSignature[(kSamples - kKeyHalf + i) % kSamples];
}

// Scores the 2c positions around start; distance(q) gives contour point
// q's distance on the key's scale.
template <typename Distance>
int32_t refine(int32_t n, const AOShapeTemplate &shape, int32_t start, Distance distance)
{
    if (n <= kSamples - 1)
        return start;
    const int32_t c = n / kSamples;
    int32_t key[2 * kKeyHalf];
    startKey(shape, key);
    const auto wrap = [n](int64_t q) { return int32_t(((q % n) + n) % n); };
    int32_t best = wrap(start - c);
    int64_t bestScore = -1;
    for (int32_t t = 0; t < 2 * c; ++t) {
        const int32_t p = wrap(int64_t{start} - c + t);
        int64_t score = 0;
        for (int32_t i = 0; i < 2 * kKeyHalf; ++i)
            score += std::llabs(key[i] - distance(wrap(int64_t{p} - int64_t{kKeyHalf} * c + int64_t{i} * c)));
        if (bestScore < 0 || score < bestScore) {
            bestScore = score;
            best = p;
        }
    }
    return best;
}

template <typename T>
double peakOf(const T *values, int32_t n)
{
    double peak = 0;
    for (int32_t i = 0; i < n; ++i)
        peak = std::max(peak, double(values[i]));
    return peak;
}

// The descriptor's sixteen magnitudes as words and their energy; the dot
// products with a template's wrap as 32-bit words.
struct Wanted {
    uint32_t magnitudes[16];
    uint32_t energy = 0;
};

[[gnu::always_inline]] inline Wanted wantedOf(const AOShapeTemplate &descriptor, AOBestTemplate *result)
{
    Wanted w;
    for (int k = 0; k < 16; ++k) {
        w.magnitudes[k] = uint32_t(descriptor.iFourier[k]);
        w.energy += w.magnitudes[k] * w.magnitudes[k];
    }
    result->index = -1;
    result->residual = AO_NO_RESIDUAL;
    return w;
}

// Template t's residual, taken where it is below the best so far.
[[gnu::always_inline]] inline void weighTemplate(const AOShapeTemplate *templates, int32_t t, const Wanted &w,
                                                 AOBestTemplate *result)
{
    uint32_t dot = 0;
    for (int k = 0; k < 16; ++k)
        dot += uint32_t(templates[t].iFourier[k]) * w.magnitudes[k];
    const double residual = templates[t].dFourierEnergy - double(dot) * double(dot) / double(w.energy);
    if (residual < result->residual) {
        result->residual = residual;
        result->index = t;
    }
}

// The template whose magnitudes leave the least of its energy outside
// the descriptor's direction.
[[gnu::always_inline]] inline int32_t bestByResidual(const AOShapeTemplate *templates, int32_t count,
                                                     const AOShapeTemplate &descriptor, AOBestTemplate *result)
{
    const Wanted w = wantedOf(descriptor, result);
    for (int32_t t = 0; t < count && w.energy != 0; ++t)
        weighTemplate(templates, t, w, result);
    return result->index;
}

// The same built with SSE4.1, whose 32-bit multiply takes four words at
// once (the shape path runs it for every candidate and class).
LV_SSE41 int32_t sse41BestByResidual(const AOShapeTemplate *templates, int32_t count, const AOShapeTemplate &descriptor,
                                     AOBestTemplate *result)
{
    return bestByResidual(templates, count, descriptor, result);
}

#if defined(__x86_64__) || defined(__i386__)

// A template's sixteen magnitudes times the descriptor's, eight words each.
LV_AVX2 inline __m256i products(const AOShapeTemplate &t, __m256i low, __m256i high)
{
    const auto *f = reinterpret_cast<const __m256i *>(t.iFourier);
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(f), low),
                            _mm256_mullo_epi32(_mm256_loadu_si256(f + 1), high));
}

// Four templates at a time with AVX2: each one's sixteen products in two
// eight-word multiplies, the four dot products summed across (32-bit words
// wrap the same in any order), then their four residuals in one pass of
// the same double operations as above; the least is taken in template
// order, so the first of equals stays.
LV_AVX2 int32_t avx2BestByResidual(const AOShapeTemplate *templates, int32_t count, const AOShapeTemplate &descriptor,
                                   AOBestTemplate *result)
{
    const Wanted w = wantedOf(descriptor, result);
    if (w.energy == 0)
        return -1;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w.magnitudes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w.magnitudes + 8));
    const __m256d energyD = _mm256_set1_pd(double(w.energy)), wrap = _mm256_set1_pd(4294967296.0);
    int32_t t = 0;
    for (; t + 4 <= count; t += 4) {
        const __m256i pairs =
            _mm256_hadd_epi32(_mm256_hadd_epi32(products(templates[t], low, high), products(templates[t + 1], low, high)),
                              _mm256_hadd_epi32(products(templates[t + 2], low, high), products(templates[t + 3], low, high)));
        const __m128i dots = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        // The unsigned dot products as doubles: a word read as negative is 2^32 more.
        const __m256d signedDots = _mm256_cvtepi32_pd(dots);
        const __m256d dotsD = _mm256_add_pd(
            signedDots, _mm256_and_pd(wrap, _mm256_cmp_pd(signedDots, _mm256_setzero_pd(), _CMP_LT_OQ)));
        const __m256d energies =
            _mm256_setr_pd(templates[t].dFourierEnergy, templates[t + 1].dFourierEnergy,
                           templates[t + 2].dFourierEnergy, templates[t + 3].dFourierEnergy);
        alignas(32) double residuals[4];
        _mm256_store_pd(residuals, _mm256_sub_pd(energies, _mm256_div_pd(_mm256_mul_pd(dotsD, dotsD), energyD)));
        for (int32_t k = 0; k < 4; ++k)
            if (residuals[k] < result->residual) {
                result->residual = residuals[k];
                result->index = t + k;
            }
    }
    for (; t < count; ++t)
        weighTemplate(templates, t, w, result);
    return result->index;
}

#endif

} // namespace

int32_t AOBestTemplateByResidual(const AOShapeTemplate *templates, int32_t count, const AOShapeTemplate &descriptor,
                                 AOBestTemplate *result)
{
#if defined(__x86_64__) || defined(__i386__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return avx2BestByResidual(templates, count, descriptor, result);
#endif
    if (lvprim::runsKernels(lvprim::InstructionSet::Sse41))
        return sse41BestByResidual(templates, count, descriptor, result);
    return bestByResidual(templates, count, descriptor, result);
}

int32_t AONearestTemplates(const AOShapeTemplate *templates, int32_t count, const AOShapeTemplate &descriptor,
                           AONearestPair *list, int32_t K, int32_t *listCount)
{
    int32_t used = 0;
    for (int32_t t = 0; t < count && K > 0; ++t) {
        uint32_t distance = 0;
        for (int k = 0; k < 16; ++k)
            distance += uint32_t(std::abs(templates[t].iFourier[k] - descriptor.iFourier[k]));
        int32_t at = used;
        while (at > 0 && list[at - 1].distance > distance)
            --at;
        if (at >= K)
            continue;
        for (int32_t j = std::min(used, K - 1); j > at; --j)
            list[j] = list[j - 1];
        list[at] = {t, distance};
        used = std::min(used + 1, K);
    }
    *listCount = used;
    return used > 0 ? list[0].index : -1;
}

int32_t AOAlignDistanceSignature(const AOShapeTemplate &shape, const AOShapeTemplate &descriptor)
{
    // The descriptor twice over: each shift reads one straight run, a loop
    // the compiler can widen.
    uint8_t twice[2 * kSamples];
    std::memcpy(twice, descriptor.ucDistanceSignature, kSamples);
    std::memcpy(twice + kSamples, descriptor.ucDistanceSignature, kSamples);
    int32_t best = 0;
    uint32_t bestSum = 0;
    for (int32_t s = 0; s < kSamples; ++s) {
        uint32_t sum = 0;
        for (int32_t j = 0; j < kSamples; ++j)
            sum += uint32_t(shape.ucDistanceSignature[j]) * twice[j + s];
        if (sum > bestSum) {
            bestSum = sum;
            best = s;
        }
    }
    return best;
}

int32_t AORefineStartPoint(const QYSignal &distances, const AOShapeTemplate &shape, int32_t start)
{
    const auto *d = reinterpret_cast<const double *>(distances.cpBuf);
    const int32_t n = distances.iDataNumber;
    const double peak = peakOf(d, n);
    const double factor = peak > 0 ? 128.0 / peak : 0.0;
    return refine(n, shape, start, [&](int32_t q) { return int64_t(d[q] * factor); });
}

int32_t AORefineStartPointInt(const QYIntSignal &distances, const AOShapeTemplate &shape, int32_t start)
{
    const auto *d = reinterpret_cast<const int32_t *>(distances.cpBuf);
    const int32_t n = distances.iDataNumber;
    const double peak = peakOf(d, n);
    const double factor = peak > 0 ? 128.0 / peak : 0.0;
    return refine(n, shape, start, [&](int32_t q) { return int64_t(d[q] * factor); });
}
