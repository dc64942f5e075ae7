/*
 * gray_kernel.cpp - the colour-to-gray conversions in a portable and an
 * SSSE3 build (see gray_kernel.h).
 *
 * The SSSE3 loops shuffle four pixels of a 16-byte load into lanes and
 * weight them with one multiply-add each:
 *  - packed weights (10, 19, 3) >> 5 fit signed bytes, so each pixel is
 *    laid out as R G B 0 and multiplied by 10 19 3 0 into two 16-bit sums,
 *    which a horizontal add joins (at most 255 x 32);
 *  - work weights (19595, 38470, 7471) >> 16 need 32-bit sums; 38470 is
 *    split into 2 x 19235 so every weight fits a signed 16-bit lane, and
 *    the pairs (R, G) and (G, B) go through two 16-bit multiply-adds.
 * Both give exactly the integer expression of the portable loops.
 */
#include "primitives/gray_kernel.h"

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_GRAY_SSSE3 1
#endif

namespace lvprim {

namespace {

void portableWorkRGB(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<3, 0, uint32_t, 19595, 38470, 7471, 16>(src, out, n);
}

void portablePackedRGB(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<3, 0, uint16_t, 10, 19, 3, 5>(src, out, n);
}

void portablePackedXRGB(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<4, 1, uint16_t, 10, 19, 3, 5>(src, out, n);
}

void portablePackedRGBX(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<4, 0, uint16_t, 10, 19, 3, 5>(src, out, n);
}

constexpr GrayKernels kPortable{portableWorkRGB, portablePackedRGB, portablePackedXRGB, portablePackedRGBX};

#ifdef LV_GRAY_SSSE3

/* Pixels whole 16-pixel blocks may cover: a 16-byte load of the last four
 * pixels of a 3-byte block reaches 4 bytes past the block, which the next
 * two pixels must hold. */
template <int Depth>
constexpr uint64_t blockReach()
{
    return Depth == 3 ? 18 : 16;
}

/* Shuffle of four pixels of a load into lanes: byte i of pixel p goes to
 * lane byte p x 4 + i for the given source bytes, -1 clears a lane byte. */
LV_SSSE3 inline __m128i pixelShuffle(int depth, int b0, int b1, int b2, int b3)
{
    const int picks[4] = {b0, b1, b2, b3};
    alignas(16) char lanes[16];
    for (int i = 0; i < 16; ++i)
        lanes[i] = static_cast<char>(picks[i % 4] < 0 ? -1 : (i / 4) * depth + picks[i % 4]);
    return _mm_load_si128(reinterpret_cast<const __m128i *>(lanes));
}

/* Packed sums of four pixels as 16-bit pairs (10 R + 19 G, 3 B). */
LV_SSSE3 inline __m128i packedFour(const uint8_t *p, __m128i lanes, __m128i weights)
{
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), lanes);
    return _mm_maddubs_epi16(v, weights);
}

template <int Depth, int Red>
LV_SSSE3 void ssse3Packed(const uint8_t *src, uint8_t *out, uint64_t n)
{
    const __m128i lanes = pixelShuffle(Depth, Red, Red + 1, Red + 2, -1);
    const __m128i weights = _mm_setr_epi8(10, 19, 3, 0, 10, 19, 3, 0, 10, 19, 3, 0, 10, 19, 3, 0);
    uint64_t k = 0;
    for (; k + blockReach<Depth>() <= n; k += 16) {
        const uint8_t *p = src + k * Depth;
        const __m128i a = packedFour(p, lanes, weights), b = packedFour(p + 4 * Depth, lanes, weights);
        const __m128i c = packedFour(p + 8 * Depth, lanes, weights), d = packedFour(p + 12 * Depth, lanes, weights);
        const __m128i low = _mm_srli_epi16(_mm_hadd_epi16(a, b), 5);
        const __m128i high = _mm_srli_epi16(_mm_hadd_epi16(c, d), 5);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(low, high));
    }
    grayPixels<Depth, Red, uint16_t, 10, 19, 3, 5>(src + k * Depth, out + k, n - k);
}

/* Shuffles and weights of the work-gray loop. */
struct WorkLanes {
    __m128i redGreen, greenBlue, redGreenWeights, greenBlueWeights;
};

/* Work gray of four RGB pixels as 32-bit lanes. */
LV_SSSE3 inline __m128i workFour(const uint8_t *p, const WorkLanes &w)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(v, w.redGreen), w.redGreenWeights),
                                      _mm_madd_epi16(_mm_shuffle_epi8(v, w.greenBlue), w.greenBlueWeights));
    return _mm_srli_epi32(sum, 16);
}

LV_SSSE3 void ssse3WorkRGB(const uint8_t *src, uint8_t *out, uint64_t n)
{
    const WorkLanes w{pixelShuffle(3, 0, -1, 1, -1), pixelShuffle(3, 1, -1, 2, -1),
                      _mm_setr_epi16(19595, 19235, 19595, 19235, 19595, 19235, 19595, 19235),
                      _mm_setr_epi16(19235, 7471, 19235, 7471, 19235, 7471, 19235, 7471)};
    uint64_t k = 0;
    for (; k + blockReach<3>() <= n; k += 16) {
        const uint8_t *p = src + k * 3;
        const __m128i a = workFour(p, w), b = workFour(p + 12, w), c = workFour(p + 24, w), d = workFour(p + 36, w);
        const __m128i gray = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), gray);
    }
    grayPixels<3, 0, uint32_t, 19595, 38470, 7471, 16>(src + k * 3, out + k, n - k);
}

constexpr GrayKernels kSsse3{ssse3WorkRGB, ssse3Packed<3, 0>, ssse3Packed<4, 1>, ssse3Packed<4, 0>};

#endif

const GrayKernels &fastest()
{
    const GrayKernels *ssse3 = ssse3GrayKernels();
    return ssse3 != nullptr ? *ssse3 : kPortable;
}

} // namespace

const GrayKernels &portableGrayKernels() { return kPortable; }

const GrayKernels *ssse3GrayKernels()
{
#ifdef LV_GRAY_SSSE3
    if (runsKernels(InstructionSet::Ssse3))
        return &kSsse3;
#endif
    return nullptr;
}

void workGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n) { fastest().workRGB(src, out, n); }

void packedGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n) { fastest().packedRGB(src, out, n); }

void packedGrayXRGB(const uint8_t *src, uint8_t *out, uint64_t n) { fastest().packedXRGB(src, out, n); }

void packedGrayRGBX(const uint8_t *src, uint8_t *out, uint64_t n) { fastest().packedRGBX(src, out, n); }

} // namespace lvprim
