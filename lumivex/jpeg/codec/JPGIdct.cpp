// JPGIdct.cpp - integer inverse DCT of the own decoder.
//
// The accurate integer factorisation (Loeffler, Ligtenberg and Moschytz)
// with constants of 13 fraction bits, on the plain quantiser values: the
// results are those of libjpeg's accurate integer transform (`djpeg -dct
// int`). The scaled (AAN) factorisation this replaced needed the AAN
// scale factors folded into the multipliers, and with 12 fraction bits a
// quantiser value of 1 or 2 lost whole coefficients (a scale of 1247
// became 0). Each pass rounds its outputs to nearest: the first keeps two
// extra bits (kPass1Bits), the second removes them and the factor 8.
// Arithmetic is 64-bit so that damaged coefficients cannot overflow; for
// valid data the values are those of 32 bits.
//
// With AVX2 a block is transformed eight columns (then eight rows) at a
// time in 32-bit lanes when its dequantised coefficients lie within
// +-kLaneInputLimit and the first pass's outputs within +-kLaneMiddleLimit:
// the largest sum of absolute weights of any value a pass forms is 61,214
// (in units of its inputs), so neither pass then leaves 32 bits and the
// lanes give the 64-bit values exactly. Other blocks (only damaged data
// come near the bounds) take the portable transform.
#include "JPGCodec.h"
#include "primitives/processor_kernels.h"
#include "JPGLanes.h"

#if defined(__x86_64__)
#define JPG_IDCT_AVX2 1
#endif

namespace {
using Value = int64_t;

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
// Right shifts of the two passes.
constexpr int kPass1Shift = kConstBits - kPass1Bits;
constexpr int kPass2Shift = kConstBits + kPass1Bits + 3;

// cos and sqrt(2) factors, 13 fraction bits.
constexpr int kF0_298631336 = 2446, kF0_390180644 = 3196, kF0_541196100 = 4433, kF0_765366865 = 6270,
              kF0_899976223 = 7373, kF1_175875602 = 9633, kF1_501321110 = 12299, kF1_847759065 = 15137,
              kF1_961570560 = 16069, kF2_053119869 = 16819, kF2_562915447 = 20995, kF3_072711026 = 25172;

inline Value descale(Value v, int shift) { return (v + (Value{1} << (shift - 1))) >> shift; }

inline uint8_t limit(Value v)
{
    v += 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One 8-point inverse transform of in(0..7); store(k, value) receives the
// eight outputs rounded by shift.
template <typename In, typename Store>
inline void idct8(const In &in, Store store, int shift)
{
    // Even part.
    Value z2 = in(2), z3 = in(6);
    Value z1 = (z2 + z3) * kF0_541196100;
    const Value e2 = z1 - z3 * kF1_847759065, e3 = z1 + z2 * kF0_765366865;
    z2 = in(0);
    z3 = in(4);
    const Value e0 = (z2 + z3) * (Value{1} << kConstBits), e1 = (z2 - z3) * (Value{1} << kConstBits);
    const Value t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;
    // Odd part.
    Value o0 = in(7), o1 = in(5), o2 = in(3), o3 = in(1);
    z1 = o0 + o3;
    z2 = o1 + o2;
    z3 = o0 + o2;
    Value z4 = o1 + o3;
    const Value z5 = (z3 + z4) * kF1_175875602;
    o0 *= kF0_298631336;
    o1 *= kF2_053119869;
    o2 *= kF3_072711026;
    o3 *= kF1_501321110;
    z1 *= -kF0_899976223;
    z2 *= -kF2_562915447;
    z3 = z3 * -kF1_961570560 + z5;
    z4 = z4 * -kF0_390180644 + z5;
    o0 += z1 + z3;
    o1 += z2 + z4;
    o2 += z2 + z3;
    o3 += z1 + z4;
    store(0, descale(t10 + o3, shift));
    store(7, descale(t10 - o3, shift));
    store(1, descale(t11 + o2, shift));
    store(6, descale(t11 - o2, shift));
    store(2, descale(t12 + o1, shift));
    store(5, descale(t12 - o1, shift));
    store(3, descale(t13 + o0, shift));
    store(4, descale(t13 - o0, shift));
}

void idctBlockPortable(const int16_t *coefficients, const int32_t *multipliers, uint8_t *out, int stride)
{
    Value work[64];
    // Pass 1: columns.
    for (int col = 0; col < 8; ++col) {
        const int16_t *c = coefficients + col;
        const int32_t *m = multipliers + col;
        Value *w = work + col;
        if ((c[8] | c[16] | c[24] | c[32] | c[40] | c[48] | c[56]) == 0) {
            // Exactly what the transform gives for a lone DC term.
            const Value dc = Value{c[0]} * m[0] * (Value{1} << kPass1Bits);
            for (int row = 0; row < 8; ++row)
                w[row * 8] = dc;
            continue;
        }
        auto in = [&](int row) { return Value{c[row * 8]} * m[row * 8]; };
        idct8(in, [w](int row, Value v) { w[row * 8] = v; }, kPass1Shift);
    }
    // Pass 2: rows.
    for (int row = 0; row < 8; ++row) {
        const Value *w = work + row * 8;
        uint8_t *o = out + row * stride;
        auto in = [w](int x) { return w[x]; };
        idct8(in, [o](int x, Value v) { o[x] = limit(v); }, kPass2Shift);
    }
}

#ifdef JPG_IDCT_AVX2
// Lane inputs of the first pass and of the second up to these magnitudes
// keep every value within 32 bits (61,214 x 32,767 + 2^10 and
// 61,214 x 35,000 + 2^17 are below 2^31).
constexpr int32_t kLaneInputLimit = 32767;
constexpr int32_t kLaneMiddleLimit = 35000;

LV_AVX2 inline __m256i times(__m256i v, int constant) { return _mm256_mullo_epi32(v, _mm256_set1_epi32(constant)); }

// Lanes rounded to nearest and shifted right by Shift.
template <int Shift>
LV_AVX2 inline __m256i descaleLanes(__m256i v)
{
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(1 << (Shift - 1))), Shift);
}

// idct8 lane by lane; v[] is replaced by the rounded outputs.
template <int Shift>
LV_AVX2 inline void idct8Lanes(__m256i v[8])
{
    const __m256i z1 = times(_mm256_add_epi32(v[2], v[6]), kF0_541196100);
    const __m256i e2 = _mm256_sub_epi32(z1, times(v[6], kF1_847759065));
    const __m256i e3 = _mm256_add_epi32(z1, times(v[2], kF0_765366865));
    const __m256i e0 = _mm256_slli_epi32(_mm256_add_epi32(v[0], v[4]), kConstBits);
    const __m256i e1 = _mm256_slli_epi32(_mm256_sub_epi32(v[0], v[4]), kConstBits);
    const __m256i t10 = _mm256_add_epi32(e0, e3), t13 = _mm256_sub_epi32(e0, e3);
    const __m256i t11 = _mm256_add_epi32(e1, e2), t12 = _mm256_sub_epi32(e1, e2);
    const __m256i a1 = _mm256_add_epi32(v[7], v[1]), a2 = _mm256_add_epi32(v[5], v[3]);
    const __m256i a3 = _mm256_add_epi32(v[7], v[3]), a4 = _mm256_add_epi32(v[5], v[1]);
    const __m256i z5 = times(_mm256_add_epi32(a3, a4), kF1_175875602);
    const __m256i m1 = times(a1, -kF0_899976223), m2 = times(a2, -kF2_562915447);
    const __m256i m3 = _mm256_add_epi32(times(a3, -kF1_961570560), z5);
    const __m256i m4 = _mm256_add_epi32(times(a4, -kF0_390180644), z5);
    const __m256i o0 = _mm256_add_epi32(times(v[7], kF0_298631336), _mm256_add_epi32(m1, m3));
    const __m256i o1 = _mm256_add_epi32(times(v[5], kF2_053119869), _mm256_add_epi32(m2, m4));
    const __m256i o2 = _mm256_add_epi32(times(v[3], kF3_072711026), _mm256_add_epi32(m2, m3));
    const __m256i o3 = _mm256_add_epi32(times(v[1], kF1_501321110), _mm256_add_epi32(m1, m4));
    v[0] = descaleLanes<Shift>(_mm256_add_epi32(t10, o3));
    v[7] = descaleLanes<Shift>(_mm256_sub_epi32(t10, o3));
    v[1] = descaleLanes<Shift>(_mm256_add_epi32(t11, o2));
    v[6] = descaleLanes<Shift>(_mm256_sub_epi32(t11, o2));
    v[2] = descaleLanes<Shift>(_mm256_add_epi32(t12, o1));
    v[5] = descaleLanes<Shift>(_mm256_sub_epi32(t12, o1));
    v[3] = descaleLanes<Shift>(_mm256_add_epi32(t13, o0));
    v[4] = descaleLanes<Shift>(_mm256_sub_epi32(t13, o0));
}

// Whether every lane of v[0..7] lies within +-bound.
LV_AVX2 inline bool within(const __m256i v[8], int32_t bound)
{
    __m256i largest = _mm256_setzero_si256();
    for (int row = 0; row < 8; ++row)
        largest = _mm256_max_epi32(largest, _mm256_abs_epi32(v[row]));
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(largest, _mm256_set1_epi32(bound))) == 0;
}

// False (nothing written) when a block is beyond the lane limits. The
// dequantising products themselves fit: coefficients are 16-bit and the
// multipliers of 8-bit tables at most 255.
LV_AVX2 bool idctBlockAvx2(const int16_t *coefficients, const int32_t *multipliers, uint8_t *out, int stride)
{
    __m256i v[8];
    for (int row = 0; row < 8; ++row) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefficients + row * 8));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(multipliers + row * 8));
        v[row] = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(c), m);
    }
    if (!within(v, kLaneInputLimit))
        return false;
    idct8Lanes<kPass1Shift>(v); // columns: lane = column
    if (!within(v, kLaneMiddleLimit))
        return false;
    transpose8x8(v);
    idct8Lanes<kPass2Shift>(v); // rows: lane = row
    transpose8x8(v);
    const __m256i bias = _mm256_set1_epi32(128);
    for (int row = 0; row < 8; ++row) {
        const __m256i s = _mm256_add_epi32(v[row], bias);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + row * stride), _mm_packus_epi16(words, words));
    }
    return true;
}
#endif
} // namespace

/*!
 *  jpgIdctBlock()
 *    Input:  coefficients  64 quantised coefficients, natural order
 *            multipliers   64 quantiser values, natural order
 *    Output: out           8x8 samples, rows stride apart, limited to 0..255
 */
void jpgIdctBlock(const int16_t *coefficients, const int32_t *multipliers, uint8_t *out, int stride)
{
#ifdef JPG_IDCT_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2) && idctBlockAvx2(coefficients, multipliers, out, stride))
        return;
#endif
    idctBlockPortable(coefficients, multipliers, out, stride);
}

/*!
 *  jpgIdctFlatBlock()
 *    Input:  dc, multiplier  the DC coefficient and its quantiser value of
 *                            a block whose other coefficients are all zero
 *    Output: out             8x8 samples, rows stride apart
 *    Notes:
 *      (1) Equals jpgIdctBlock on such a block: pass 1 gives the product
 *          (with its two extra bits) in the first column and zeros
 *          elsewhere, pass 2 that value rounded for every sample of a row.
 */
void jpgIdctFlatBlock(int16_t dc, int32_t multiplier, uint8_t *out, int stride)
{
    const uint8_t v = limit(descale(Value{dc} * multiplier * (Value{1} << kPass1Bits), kPass2Shift - kConstBits));
    for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 8; ++x)
            out[row * stride + x] = v;
}
