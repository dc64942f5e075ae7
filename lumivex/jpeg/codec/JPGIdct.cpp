// JPGIdct.cpp - integer inverse DCT of the own decoder.
//
// The scaled (AAN) factorisation with constants of 8 fraction bits; the
// multipliers of the quantisation table already carry the AAN scale
// factors. Products are shifted right at once (toward minus infinity);
// the result carries two extra bits after the first pass and is shifted
// by 5 at the end. Arithmetic is 64-bit so that damaged coefficients
// cannot overflow; for valid data the values are those of 32 bits.
//
// With AVX2 a block whose dequantised coefficients all lie within
// +-kWideLimit is transformed eight columns (then eight rows) at a time in
// 32-bit lanes: below that bound no product or sum of either pass leaves
// 32 bits (the largest, (z10 + z12) x 473 of the second pass, stays
// under 1.3e9), so the lanes give the 64-bit values exactly. Other blocks
// (only damaged data come near the bound) take the portable transform.
#include "JPGCodec.h"
#include "primitives/processor_kernels.h"
#include "JPGLanes.h"

#if defined(__x86_64__)
#define JPG_IDCT_AVX2 1
#endif

namespace {
using Value = int64_t;

inline Value mul(Value v, int constant) { return (v * constant) >> 8; }

inline uint8_t limit(Value v)
{
    v += 128;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One 8-point inverse transform; in[] and out[] step by the given strides.
template <typename In, typename Out, typename Store>
inline void idct8(const In &in, Out &out, Store store)
{
    const Value r0 = in(0), r1 = in(1), r2 = in(2), r3 = in(3), r4 = in(4), r5 = in(5), r6 = in(6), r7 = in(7);
    // Even part.
    const Value t10 = r0 + r4, t11 = r0 - r4, t13 = r2 + r6;
    const Value t12 = mul(r2 - r6, 362) - t13;
    const Value p0 = t10 + t13, p3 = t10 - t13, p1 = t11 + t12, p2 = t11 - t12;
    // Odd part.
    const Value z13 = r5 + r3, z10 = r5 - r3, z11 = r1 + r7, z12 = r1 - r7;
    const Value t7 = z11 + z13;
    const Value z5 = mul(z10 + z12, 473);
    const Value t6 = mul(z10, -669) + z5 - t7;
    const Value t5 = mul(z11 - z13, 362) - t6;
    const Value t4 = mul(z12, 277) - z5 + t5;
    store(out, 0, p0 + t7);
    store(out, 7, p0 - t7);
    store(out, 1, p1 + t6);
    store(out, 6, p1 - t6);
    store(out, 2, p2 + t5);
    store(out, 5, p2 - t5);
    store(out, 3, p3 - t4);
    store(out, 4, p3 + t4);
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
            const Value dc = Value{c[0]} * m[0];
            for (int row = 0; row < 8; ++row)
                w[row * 8] = dc;
            continue;
        }
        auto in = [&](int row) { return Value{c[row * 8]} * m[row * 8]; };
        idct8(in, w, [](Value *o, int row, Value v) { o[row * 8] = v; });
    }
    // Pass 2: rows.
    for (int row = 0; row < 8; ++row) {
        const Value *w = work + row * 8;
        uint8_t *o = out + row * stride;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            const uint8_t v = limit(w[0] >> 5);
            for (int x = 0; x < 8; ++x)
                o[x] = v;
            continue;
        }
        auto in = [&](int x) { return w[x]; };
        idct8(in, o, [](uint8_t *dst, int x, Value v) { dst[x] = limit(v >> 5); });
    }
}

#ifdef JPG_IDCT_AVX2
// Dequantised coefficients up to this magnitude keep every lane exact.
constexpr int32_t kWideLimit = 65535;

// The same equations as idct8, lane by lane; v[] is replaced by the outputs.
LV_AVX2 inline void idct8Lanes(__m256i v[8])
{
    const __m256i t10 = _mm256_add_epi32(v[0], v[4]), t11 = _mm256_sub_epi32(v[0], v[4]);
    const __m256i t13 = _mm256_add_epi32(v[2], v[6]);
    const __m256i t12 = _mm256_sub_epi32(mulLanes(_mm256_sub_epi32(v[2], v[6]), 362), t13);
    const __m256i p0 = _mm256_add_epi32(t10, t13), p3 = _mm256_sub_epi32(t10, t13);
    const __m256i p1 = _mm256_add_epi32(t11, t12), p2 = _mm256_sub_epi32(t11, t12);
    const __m256i z13 = _mm256_add_epi32(v[5], v[3]), z10 = _mm256_sub_epi32(v[5], v[3]);
    const __m256i z11 = _mm256_add_epi32(v[1], v[7]), z12 = _mm256_sub_epi32(v[1], v[7]);
    const __m256i t7 = _mm256_add_epi32(z11, z13);
    const __m256i z5 = mulLanes(_mm256_add_epi32(z10, z12), 473);
    const __m256i t6 = _mm256_sub_epi32(_mm256_add_epi32(mulLanes(z10, -669), z5), t7);
    const __m256i t5 = _mm256_sub_epi32(mulLanes(_mm256_sub_epi32(z11, z13), 362), t6);
    const __m256i t4 = _mm256_add_epi32(_mm256_sub_epi32(mulLanes(z12, 277), z5), t5);
    v[0] = _mm256_add_epi32(p0, t7);
    v[7] = _mm256_sub_epi32(p0, t7);
    v[1] = _mm256_add_epi32(p1, t6);
    v[6] = _mm256_sub_epi32(p1, t6);
    v[2] = _mm256_add_epi32(p2, t5);
    v[5] = _mm256_sub_epi32(p2, t5);
    v[3] = _mm256_sub_epi32(p3, t4);
    v[4] = _mm256_add_epi32(p3, t4);
}

// False (nothing written) when a coefficient is beyond kWideLimit. The
// products themselves fit: coefficients are at most 4095 and the
// multipliers of 8-bit tables at most 1963.
LV_AVX2 bool idctBlockAvx2(const int16_t *coefficients, const int32_t *multipliers, uint8_t *out, int stride)
{
    __m256i v[8];
    __m256i largest = _mm256_setzero_si256();
    for (int row = 0; row < 8; ++row) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefficients + row * 8));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(multipliers + row * 8));
        v[row] = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(c), m);
        largest = _mm256_max_epi32(largest, _mm256_abs_epi32(v[row]));
    }
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(largest, _mm256_set1_epi32(kWideLimit))) != 0)
        return false;
    idct8Lanes(v); // columns: lane = column
    transpose8x8(v);
    idct8Lanes(v); // rows: lane = row
    transpose8x8(v);
    const __m256i bias = _mm256_set1_epi32(128);
    for (int row = 0; row < 8; ++row) {
        const __m256i s = _mm256_add_epi32(_mm256_srai_epi32(v[row], 5), bias);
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
 *            multipliers   64 decoder multipliers of the quantisation table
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
 *    Input:  dc, multiplier  the DC coefficient and its multiplier of a
 *                            block whose other coefficients are all zero
 *    Output: out             8x8 samples, rows stride apart
 *    Notes:
 *      (1) Equals jpgIdctBlock on such a block: pass 1 gives the product
 *          in the first column and zeros elsewhere, pass 2 the same value
 *          for every sample of a row.
 */
void jpgIdctFlatBlock(int16_t dc, int32_t multiplier, uint8_t *out, int stride)
{
    const uint8_t v = limit((Value{dc} * multiplier) >> 5);
    for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 8; ++x)
            out[row * stride + x] = v;
}
