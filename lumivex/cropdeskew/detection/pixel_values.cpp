// Luminance, Cb and Cr of every pixel of a colour row (see pixel_values.h).
//
// The AVX2 loop spreads eight pixels over two 128-bit lanes, four each,
// shuffles every pixel's R and G into one 32-bit lane as 16-bit halves and
// its B into another, and gets each value with two 16-bit multiply-adds:
// the sums and shifts of the formulas, so the same values.
#include "cropdeskew/detection/pixel_values.h"

#include "primitives/pixel_pairs.h"
#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_CDC_VALUES_AVX2 1
#endif

namespace lv::cdc {

namespace {

// Pixels [from, width) one at a time.
void portableValues(const uint8_t *row, int32_t from, int32_t width, int channels, const int order[3], uint8_t *lum,
                    int16_t *cb, int16_t *cr)
{
    for (int32_t x = from; x < width; ++x) {
        const uint8_t *p = row + int64_t(x) * channels;
        const int r = p[order[0]], g = p[order[1]], b = p[order[2]];
        lum[x] = uint8_t((306 * r + 601 * g + 116 * b) >> 10);
        if (cb != nullptr) {
            cb[x] = int16_t((-172 * r - 338 * g + 510 * b) >> 10);
            cr[x] = int16_t((512 * r - 429 * g - 82 * b) >> 10);
        }
    }
}

#ifdef LV_CDC_VALUES_AVX2

// Eight pixels from a 32-byte load (3-byte pixels use its first 24); the
// pixels whose load would pass the row's end are left for the portable
// loop. Returns the first pixel not done.
LV_AVX2 int32_t avx2Values(const uint8_t *row, int32_t width, int channels, const int order[3], uint8_t *lum,
                           int16_t *cb, int16_t *cr)
{
    const lvprim::PairShuffles pairs(channels, order[0], order[1], order[2], 0, 0);
    const __m256i pickRG = _mm256_load_si256(reinterpret_cast<const __m256i *>(pairs.rg));
    const __m256i pickB = _mm256_load_si256(reinterpret_cast<const __m256i *>(pairs.b));
    // Four pixels per lane: bytes 0..11 and 12..23 of a 3-byte load.
    const __m256i spread =
        channels == 3 ? _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6) : _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lumRG = _mm256_set1_epi32(lvprim::weightPair(306, 601)),
                  lumB = _mm256_set1_epi32(lvprim::weightPair(116, 0));
    const __m256i cbRG = _mm256_set1_epi32(lvprim::weightPair(-172, -338)),
                  cbB = _mm256_set1_epi32(lvprim::weightPair(510, 0));
    const __m256i crRG = _mm256_set1_epi32(lvprim::weightPair(512, -429)),
                  crB = _mm256_set1_epi32(lvprim::weightPair(-82, 0));
    const int64_t bytes = int64_t(width) * channels;
    int32_t x = 0;
    for (; int64_t(x) * channels + 32 <= bytes; x += 8) {
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + int64_t(x) * channels)), spread);
        const __m256i rg = _mm256_shuffle_epi8(v, pickRG), b = _mm256_shuffle_epi8(v, pickB);
        const __m256i l =
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, lumRG), _mm256_madd_epi16(b, lumB)), 10);
        if (cb == nullptr) {
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(l, l), 0xD8);
            const __m128i low = _mm256_castsi256_si128(words);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(lum + x), _mm_packus_epi16(low, low));
            continue;
        }
        const __m256i c1 =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, cbRG), _mm256_madd_epi16(b, cbB)), 10);
        const __m256i c2 =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, crRG), _mm256_madd_epi16(b, crB)), 10);
        // Lanes of (l, c1) words: l 0..3, c1 0..3 | l 4..7, c1 4..7; the
        // 64-bit reorder makes them l 0..7 | c1 0..7.
        const __m256i lc = _mm256_permute4x64_epi64(_mm256_packs_epi32(l, c1), 0xD8);
        const __m256i cc = _mm256_permute4x64_epi64(_mm256_packs_epi32(c2, c2), 0xD8);
        const __m128i lumWords = _mm256_castsi256_si128(lc);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(lum + x), _mm_packus_epi16(lumWords, lumWords));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cb + x), _mm256_extracti128_si256(lc, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cr + x), _mm256_castsi256_si128(cc));
    }
    return x;
}

#endif

} // namespace

void rowPixelValues(const uint8_t *row, int32_t width, int channels, const int order[3], uint8_t *lum, int16_t *cb,
                    int16_t *cr)
{
    int32_t done = 0;
#ifdef LV_CDC_VALUES_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        done = avx2Values(row, width, channels, order, lum, cb, cr);
#endif
    portableValues(row, done, width, channels, order, lum, cb, cr);
}

} // namespace lv::cdc
