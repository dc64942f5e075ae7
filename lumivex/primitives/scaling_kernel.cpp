/*
 * scaling_kernel.cpp - the four-sample bilinear blend in a portable and an
 * SSE4.1 build (see scaling_kernel.h).
 *
 * SSE4.1, 3 or 4 bytes per pixel: the four samples' first four bytes are
 * loaded as words, upper and lower interleaved as 16-bit pairs, so one
 * multiply-add per side gives a wu + c wd for every byte; two 32-bit
 * products and a shift finish it. The vertical sums are at most
 * 255 x 2048 and the total below 2^31, so signed lanes hold them. Pixels
 * whose four-byte load would reach past the row's pixel bytes take the
 * portable expression. With 1 byte per pixel, four output pixels share the
 * lanes.
 */
#include "primitives/scaling_kernel.h"

#include <cstring>

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_SCALING_SSE41 1
#endif

namespace lvprim {

namespace {

template <int C>
inline void blendPixel(const uint8_t *upper, const uint8_t *lower, uint32_t wu, uint32_t wd, uint8_t *o, int32_t offset,
                       int32_t rightOffset, uint32_t wl, uint32_t wr)
{
    const uint8_t *a = upper + offset;
    const uint8_t *b = upper + rightOffset;
    const uint8_t *c = lower + offset;
    const uint8_t *d = lower + rightOffset;
    for (int k = 0; k < C; ++k)
        o[k] = static_cast<uint8_t>(((a[k] * wu + c[k] * wd) * wl + (b[k] * wu + d[k] * wd) * wr) >> 22);
}

template <int C>
void portableSampled(const uint8_t *upper, const uint8_t *lower, uint32_t wu, uint32_t wd, uint8_t *o, int64_t ow,
                     const int32_t *offsets, const int32_t *rightOffsets, const uint32_t *left, const uint32_t *right,
                     int64_t)
{
    for (int64_t x = 0; x < ow; ++x)
        blendPixel<C>(upper, lower, wu, wd, o + x * C, offsets[x], rightOffsets[x], left[x], right[x]);
}

constexpr SampledBlends kPortable{portableSampled<1>, portableSampled<3>, portableSampled<4>};

#ifdef LV_SCALING_SSE41

LV_SSE41 inline __m128i loadWord(const uint8_t *p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}

/* 3 or 4 bytes per pixel, one pixel per vector. */
template <int C>
LV_SSE41 void sse41Sampled(const uint8_t *upper, const uint8_t *lower, uint32_t wu, uint32_t wd, uint8_t *o, int64_t ow,
                           const int32_t *offsets, const int32_t *rightOffsets, const uint32_t *left,
                           const uint32_t *right, int64_t rowBytes)
{
    const __m128i vertical = _mm_set1_epi32(static_cast<int32_t>(wd << 16 | wu));
    const __m128i zero = _mm_setzero_si128();
    for (int64_t x = 0; x < ow; ++x, o += C) {
        const int32_t offset = offsets[x], rightOffset = rightOffsets[x];
        if (rightOffset + 4 > rowBytes) {
            blendPixel<C>(upper, lower, wu, wd, o, offset, rightOffset, left[x], right[x]);
            continue;
        }
        const __m128i ac =
            _mm_unpacklo_epi8(_mm_unpacklo_epi8(loadWord(upper + offset), loadWord(lower + offset)), zero);
        const __m128i bd =
            _mm_unpacklo_epi8(_mm_unpacklo_epi8(loadWord(upper + rightOffset), loadWord(lower + rightOffset)), zero);
        const __m128i sum = _mm_add_epi32(
            _mm_mullo_epi32(_mm_madd_epi16(ac, vertical), _mm_set1_epi32(static_cast<int32_t>(left[x]))),
            _mm_mullo_epi32(_mm_madd_epi16(bd, vertical), _mm_set1_epi32(static_cast<int32_t>(right[x]))));
        const __m128i words = _mm_packs_epi32(_mm_srli_epi32(sum, 22), zero);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, zero));
        std::memcpy(o, &bytes, C);
    }
}

/* 1 byte per pixel, four output pixels per vector. */
LV_SSE41 void sse41SampledGray(const uint8_t *upper, const uint8_t *lower, uint32_t wu, uint32_t wd, uint8_t *o,
                               int64_t ow, const int32_t *offsets, const int32_t *rightOffsets, const uint32_t *left,
                               const uint32_t *right, int64_t)
{
    const __m128i vertical = _mm_set1_epi32(static_cast<int32_t>(wd << 16 | wu));
    const __m128i zero = _mm_setzero_si128();
    int64_t x = 0;
    for (; x + 4 <= ow; x += 4) {
        const int32_t *l = offsets + x, *r = rightOffsets + x;
        const __m128i ac = _mm_setr_epi16(upper[l[0]], lower[l[0]], upper[l[1]], lower[l[1]], upper[l[2]], lower[l[2]],
                                          upper[l[3]], lower[l[3]]);
        const __m128i bd = _mm_setr_epi16(upper[r[0]], lower[r[0]], upper[r[1]], lower[r[1]], upper[r[2]], lower[r[2]],
                                          upper[r[3]], lower[r[3]]);
        const __m128i wl = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left + x));
        const __m128i wr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(right + x));
        const __m128i sum = _mm_add_epi32(_mm_mullo_epi32(_mm_madd_epi16(ac, vertical), wl),
                                          _mm_mullo_epi32(_mm_madd_epi16(bd, vertical), wr));
        const __m128i words = _mm_packs_epi32(_mm_srli_epi32(sum, 22), zero);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, zero));
        std::memcpy(o + x, &bytes, 4);
    }
    for (; x < ow; ++x)
        blendPixel<1>(upper, lower, wu, wd, o + x, offsets[x], rightOffsets[x], left[x], right[x]);
}

constexpr SampledBlends kSse41{sse41SampledGray, sse41Sampled<3>, sse41Sampled<4>};

#endif

} // namespace

const SampledBlends &portableSampledBlends() { return kPortable; }

const SampledBlends *sse41SampledBlends()
{
#ifdef LV_SCALING_SSE41
    if (runsKernels(InstructionSet::Sse41))
        return &kSse41;
#endif
    return nullptr;
}

SampledBlend sampledBlendFor(int outBytes)
{
    const SampledBlends *fast = sse41SampledBlends();
    const SampledBlends &b = fast != nullptr ? *fast : kPortable;
    return outBytes == 1 ? b.one : outBytes == 3 ? b.three : b.four;
}

} // namespace lvprim
