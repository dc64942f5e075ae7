// JPGFdct.cpp - integer forward DCT and quantisation of the own encoder.
//
// The scaled (AAN) factorisation with constants of 8 fraction bits, on the
// samples doubled: each product is cut to a whole number, and the extra
// bit halves what that costs the finest tables (2.6 dB at quality 100).
// The AAN scale factors and a factor 16 are folded into the divisors of
// the quantisation table, which are applied through their reciprocals
// (jpgBuildQuantTb): a divisor is a fraction where the quantiser value is
// small, which a whole divisor cannot give.
//
// With AVX2 the rows, then the columns, are transformed eight at a time in
// 32-bit lanes (the same 32-bit arithmetic), and the quotients are formed
// by the same integer products eight at a time. The encoder's
// own blocks (8-bit samples) take two at a time in 16-bit lanes
// (jpgFdctQuantizePair), where every value of the transform fits.
#include <cstring>

#include "JPGCodec.h"
#include "primitives/processor_kernels.h"
#include "JPGLanes.h"

#if defined(__x86_64__)
#define JPG_FDCT_AVX2 1
#endif

namespace {
// Coefficients of 8-bit samples fit 10 bits plus sign; the approximate
// transform may pass that by a little, which the standard code tables
// cannot express.
constexpr int32_t kMaxCoefficient = 1023;
// Magnitudes below 2^16 have their products by the reciprocals (below
// 2^16) within 32 bits; doubled 8-bit samples stay below 2^15.
constexpr int kLaneMagnitudeBits = 16;
// Fraction bits the product by a reciprocal drops first: the table's 14
// (JPGQUANTTABLE) and the one of the doubled samples.
constexpr int kReciprocalDrop = 15;

inline int32_t mul(int32_t v, int constant) { return (v * constant) >> 8; }

template <typename Load, typename Store>
inline void fdct8(Load in, Store out)
{
    const int32_t d0 = in(0), d1 = in(1), d2 = in(2), d3 = in(3), d4 = in(4), d5 = in(5), d6 = in(6), d7 = in(7);
    const int32_t t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
    const int32_t t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
    // Even part.
    int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    out(0, t10 + t11);
    out(4, t10 - t11);
    const int32_t z1 = mul(t12 + t13, 181);
    out(2, t13 + z1);
    out(6, t13 - z1);
    // Odd part.
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    const int32_t z5 = mul(t10 - t12, 98);
    const int32_t z2 = mul(t10, 139) + z5;
    const int32_t z4 = mul(t12, 334) + z5;
    const int32_t z3 = mul(t11, 181);
    const int32_t z11 = t7 + z3, z13 = t7 - z3;
    out(5, z13 + z2);
    out(3, z13 - z2);
    out(1, z11 + z4);
    out(7, z11 - z4);
}

// The quotient of one transform output by its divisor (jpgFdctQuantize,
// note 2).
inline int32_t quantize(int32_t v, const JPGQUANTTABLE *table, int k)
{
    const uint64_t n = static_cast<uint64_t>(v < 0 ? -int64_t{v} : int64_t{v});
    const uint64_t q = (((n * table->reciprocal[k]) >> kReciprocalDrop) + table->half[k]) >> table->shift[k];
    const auto limited = static_cast<int32_t>(q > kMaxCoefficient ? kMaxCoefficient : q);
    return v < 0 ? -limited : limited;
}

void fdctQuantizePortable(int32_t *block, const JPGQUANTTABLE *table)
{
    for (int row = 0; row < 8; ++row) {
        int32_t *p = block + row * 8;
        fdct8([p](int i) { return p[i] * 2; }, [p](int i, int32_t v) { p[i] = v; });
    }
    for (int col = 0; col < 8; ++col) {
        int32_t *p = block + col;
        fdct8([p](int i) { return p[i * 8]; },
              [p, table, col](int i, int32_t v) { p[i * 8] = quantize(v, table, i * 8 + col); });
    }
}

// The coder's form of a block's quotients.
void toCoefficients(const int32_t *quotients, JPGCOEFFICIENTS *out)
{
    uint64_t nonZero = 0;
    for (int k = 0; k < 64; ++k) {
        out->values[k] = static_cast<int16_t>(quotients[k]);
        nonZero |= uint64_t{quotients[k] != 0} << k;
    }
    out->nonZero = nonZero;
}

void fdctQuantizePairPortable(const int32_t *first, const int32_t *second, const JPGQUANTTABLE *firstTable,
                              const JPGQUANTTABLE *secondTable, JPGCOEFFICIENTS *firstOut, JPGCOEFFICIENTS *secondOut)
{
    int32_t block[64];
    std::memcpy(block, first, sizeof(block));
    fdctQuantizePortable(block, firstTable);
    toCoefficients(block, firstOut);
    if (second == first && secondTable == firstTable) {
        if (secondOut != firstOut)
            *secondOut = *firstOut;
        return;
    }
    std::memcpy(block, second, sizeof(block));
    fdctQuantizePortable(block, secondTable);
    toCoefficients(block, secondOut);
}

#ifdef JPG_FDCT_AVX2
// fdct8 lane by lane: v[0..7] are the inputs d0..d7, then the outputs.
LV_AVX2 inline void fdct8Lanes(__m256i v[8])
{
    const __m256i t0 = _mm256_add_epi32(v[0], v[7]), t7 = _mm256_sub_epi32(v[0], v[7]);
    const __m256i t1 = _mm256_add_epi32(v[1], v[6]), t6 = _mm256_sub_epi32(v[1], v[6]);
    const __m256i t2 = _mm256_add_epi32(v[2], v[5]), t5 = _mm256_sub_epi32(v[2], v[5]);
    const __m256i t3 = _mm256_add_epi32(v[3], v[4]), t4 = _mm256_sub_epi32(v[3], v[4]);
    const __m256i e10 = _mm256_add_epi32(t0, t3), e13 = _mm256_sub_epi32(t0, t3);
    const __m256i e11 = _mm256_add_epi32(t1, t2), e12 = _mm256_sub_epi32(t1, t2);
    v[0] = _mm256_add_epi32(e10, e11);
    v[4] = _mm256_sub_epi32(e10, e11);
    const __m256i z1 = mulLanes(_mm256_add_epi32(e12, e13), 181);
    v[2] = _mm256_add_epi32(e13, z1);
    v[6] = _mm256_sub_epi32(e13, z1);
    const __m256i o10 = _mm256_add_epi32(t4, t5), o11 = _mm256_add_epi32(t5, t6), o12 = _mm256_add_epi32(t6, t7);
    const __m256i z5 = mulLanes(_mm256_sub_epi32(o10, o12), 98);
    const __m256i z2 = _mm256_add_epi32(mulLanes(o10, 139), z5);
    const __m256i z4 = _mm256_add_epi32(mulLanes(o12, 334), z5);
    const __m256i z3 = mulLanes(o11, 181);
    const __m256i z11 = _mm256_add_epi32(t7, z3), z13 = _mm256_sub_epi32(t7, z3);
    v[5] = _mm256_add_epi32(z13, z2);
    v[3] = _mm256_sub_epi32(z13, z2);
    v[1] = _mm256_add_epi32(z11, z4);
    v[7] = _mm256_sub_epi32(z11, z4);
}

// A table row (natural positions k..k+7) in 32-bit lanes.
LV_AVX2 inline __m256i tableLanes(const uint16_t *row)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row)));
}

// Eight quotients of one row (jpgFdctQuantize, note 2); magnitudes below
// 2^kLaneMagnitudeBits.
LV_AVX2 inline __m256i quantizeLanes(__m256i v, const JPGQUANTTABLE *table, int k)
{
    const __m256i t = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_abs_epi32(v), tableLanes(table->reciprocal + k)),
                                        kReciprocalDrop);
    const __m256i q = _mm256_srlv_epi32(_mm256_add_epi32(t, tableLanes(table->half + k)), tableLanes(table->shift + k));
    return _mm256_sign_epi32(_mm256_min_epi32(q, _mm256_set1_epi32(kMaxCoefficient)), v); // v = 0 gives 0
}

LV_AVX2 void fdctQuantizeAvx2(int32_t *block, const JPGQUANTTABLE *table)
{
    __m256i v[8];
    for (int row = 0; row < 8; ++row)
        v[row] = _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + row * 8)), 1);
    transpose8x8(v); // lane = row
    fdct8Lanes(v);   // the rows
    transpose8x8(v); // lane = column
    fdct8Lanes(v);   // the columns
    __m256i above = _mm256_setzero_si256();
    for (int row = 0; row < 8; ++row)
        above = _mm256_or_si256(above, _mm256_abs_epi32(v[row]));
    // A magnitude of 2^16 or more (never from 8-bit samples) takes the
    // 64-bit products.
    if (!_mm256_testz_si256(above, _mm256_set1_epi32(-(1 << kLaneMagnitudeBits)))) {
        for (int row = 0; row < 8; ++row)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + row * 8), v[row]);
        for (int k = 0; k < 64; ++k)
            block[k] = quantize(block[k], table, k);
        return;
    }
    for (int row = 0; row < 8; ++row)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + row * 8), quantizeLanes(v[row], table, row * 8));
}

// ---- Two blocks of 8-bit samples in 16-bit lanes ----
//
// Over every block of samples -128..127, doubled, the transform's outputs
// stay within +-25,786 and the operands of its products within +-20,520,
// so all of it is exact in 16 bits. A product (v x c) >> 8 is the high
// half of v x (c << 8) for c below 128; for a larger c it is v plus the
// high half of v x ((c - 256) << 8) (v x 256 / 256 is v exactly), whose
// factor is within +-2^15. Each register holds a row (or column) of the
// first block in its low half and of the second block in its high half.

template <int C>
LV_AVX2 inline __m256i mulShort(__m256i v)
{
    static_assert(C > 0 && C < 384);
    if constexpr (C < 128)
        return _mm256_mulhi_epi16(v, _mm256_set1_epi16(static_cast<int16_t>(C << 8)));
    else
        return _mm256_add_epi16(v, _mm256_mulhi_epi16(v, _mm256_set1_epi16(static_cast<int16_t>((C - 256) * 256))));
}

LV_AVX2 inline void fdct8Short(__m256i v[8])
{
    const __m256i t0 = _mm256_add_epi16(v[0], v[7]), t7 = _mm256_sub_epi16(v[0], v[7]);
    const __m256i t1 = _mm256_add_epi16(v[1], v[6]), t6 = _mm256_sub_epi16(v[1], v[6]);
    const __m256i t2 = _mm256_add_epi16(v[2], v[5]), t5 = _mm256_sub_epi16(v[2], v[5]);
    const __m256i t3 = _mm256_add_epi16(v[3], v[4]), t4 = _mm256_sub_epi16(v[3], v[4]);
    const __m256i e10 = _mm256_add_epi16(t0, t3), e13 = _mm256_sub_epi16(t0, t3);
    const __m256i e11 = _mm256_add_epi16(t1, t2), e12 = _mm256_sub_epi16(t1, t2);
    v[0] = _mm256_add_epi16(e10, e11);
    v[4] = _mm256_sub_epi16(e10, e11);
    const __m256i z1 = mulShort<181>(_mm256_add_epi16(e12, e13));
    v[2] = _mm256_add_epi16(e13, z1);
    v[6] = _mm256_sub_epi16(e13, z1);
    const __m256i o10 = _mm256_add_epi16(t4, t5), o11 = _mm256_add_epi16(t5, t6), o12 = _mm256_add_epi16(t6, t7);
    const __m256i z5 = mulShort<98>(_mm256_sub_epi16(o10, o12));
    const __m256i z2 = _mm256_add_epi16(mulShort<139>(o10), z5);
    const __m256i z4 = _mm256_add_epi16(mulShort<334>(o12), z5);
    const __m256i z3 = mulShort<181>(o11);
    const __m256i z11 = _mm256_add_epi16(t7, z3), z13 = _mm256_sub_epi16(t7, z3);
    v[5] = _mm256_add_epi16(z13, z2);
    v[3] = _mm256_sub_epi16(z13, z2);
    v[1] = _mm256_add_epi16(z11, z4);
    v[7] = _mm256_sub_epi16(z11, z4);
}

// Rows of eight 16-bit values become columns, in each 128-bit half.
LV_AVX2 inline void transposeShort(__m256i v[8])
{
    const __m256i t0 = _mm256_unpacklo_epi16(v[0], v[1]), t1 = _mm256_unpackhi_epi16(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi16(v[2], v[3]), t3 = _mm256_unpackhi_epi16(v[2], v[3]);
    const __m256i t4 = _mm256_unpacklo_epi16(v[4], v[5]), t5 = _mm256_unpackhi_epi16(v[4], v[5]);
    const __m256i t6 = _mm256_unpacklo_epi16(v[6], v[7]), t7 = _mm256_unpackhi_epi16(v[6], v[7]);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
    v[0] = _mm256_unpacklo_epi64(u0, u4);
    v[1] = _mm256_unpackhi_epi64(u0, u4);
    v[2] = _mm256_unpacklo_epi64(u1, u5);
    v[3] = _mm256_unpackhi_epi64(u1, u5);
    v[4] = _mm256_unpacklo_epi64(u2, u6);
    v[5] = _mm256_unpackhi_epi64(u2, u6);
    v[6] = _mm256_unpacklo_epi64(u3, u7);
    v[7] = _mm256_unpackhi_epi64(u3, u7);
}

// Eight values of one table row for the first block's half and eight of
// the other table for the second's.
template <bool SameTable>
LV_AVX2 inline __m256i tableRows(const uint16_t *first, const uint16_t *second)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first));
    if constexpr (SameTable)
        return _mm256_broadcastsi128_si256(low);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(second)), 1);
}

// Quotients of a row (jpgFdctQuantize, note 2) in 16-bit lanes: |v| x 2
// stays below 2^16 (|v| at most 25,786), so its high product by the
// reciprocal is (|v| x reciprocal) >> 15; that plus half stays below 2^16
// (below 2 |v| + 2^12), and its high product by 2^(16 - c) is the shift
// by c. Limited to the largest coefficient, with the sign of v.
template <bool SameTable>
LV_AVX2 inline __m256i quantizeShort(__m256i v, const JPGQUANTTABLE *first, const JPGQUANTTABLE *second, int k)
{
    const __m256i n = _mm256_slli_epi16(_mm256_abs_epi16(v), 16 - kReciprocalDrop);
    __m256i q = _mm256_mulhi_epu16(n, tableRows<SameTable>(first->reciprocal + k, second->reciprocal + k));
    q = _mm256_add_epi16(q, tableRows<SameTable>(first->half + k, second->half + k));
    q = _mm256_mulhi_epu16(q, tableRows<SameTable>(first->scale + k, second->scale + k));
    q = _mm256_min_epu16(q, _mm256_set1_epi16(kMaxCoefficient));
    return _mm256_sign_epi16(q, v);
}

template <bool SameTable>
LV_AVX2 void fdctQuantizePairAvx2(const int32_t *first, const int32_t *second, const JPGQUANTTABLE *firstTable,
                                  const JPGQUANTTABLE *secondTable, JPGCOEFFICIENTS *firstOut,
                                  JPGCOEFFICIENTS *secondOut)
{
    __m256i v[8];
    for (int row = 0; row < 8; ++row) {
        // The packs interleave the halves four values at a time; the
        // permutation puts the first block's row low, the second's high.
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(first + row * 8));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(second + row * 8));
        v[row] = _mm256_slli_epi16(_mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8), 1);
    }
    transposeShort(v); // lane = row
    fdct8Short(v);     // the rows
    transposeShort(v); // lane = column
    fdct8Short(v);     // the columns
    for (int row = 0; row < 8; ++row) {
        v[row] = quantizeShort<SameTable>(v[row], firstTable, secondTable, row * 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(firstOut->values + row * 8), _mm256_castsi256_si128(v[row]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(secondOut->values + row * 8), _mm256_extracti128_si256(v[row], 1));
    }
    // Two rows at a time as bytes (saturated, so only zero stays zero):
    // the low 16 mask bits are the first block's, the high 16 the second's.
    uint64_t firstSet = 0, secondSet = 0;
    for (int pair = 0; pair < 4; ++pair) {
        const __m256i bytes = _mm256_packs_epi16(v[2 * pair], v[2 * pair + 1]);
        const auto set =
            ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
        firstSet |= uint64_t{set & 0xFFFF} << (16 * pair);
        secondSet |= uint64_t{set >> 16} << (16 * pair);
    }
    firstOut->nonZero = firstSet;
    secondOut->nonZero = secondSet;
}
#endif
} // namespace

/*!
 *  jpgFdctQuantize()
 *    Input:  block  64 level-shifted samples, row-major
 *            table  encoder divisors and their reciprocals
 *    Output: block  quantised coefficients in natural order
 *    Notes:
 *      (1) Quotients are rounded to the nearest integer; negative values
 *          keep their plain two's-complement value (the bit writer forms
 *          the coded bits).
 *      (2) v is the transform's output of the doubled samples; the
 *          quotient of |v| is (((|v| x reciprocal) >> 15) + half) >> c with
 *          the table's reciprocal form (JPGQUANTTABLE): that is
 *          |v| x reciprocal / 2^(15 + c) + 1/2 rounded down (adding a
 *          whole number commutes with rounding down), which is |v| divided
 *          by value x AAN scale / 2^10, plus 1/2, but for the reciprocal's
 *          relative error below 2^-15. Quotients are limited to 1023.
 */
void jpgFdctQuantize(int32_t *block, const JPGQUANTTABLE *table)
{
#ifdef JPG_FDCT_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        fdctQuantizeAvx2(block, table);
        return;
    }
#endif
    fdctQuantizePortable(block, table);
}

/*!
 *  jpgFdctQuantizePair()
 *    Input:  first, second   64 level-shifted 8-bit samples each, row-major
 *            firstTable, secondTable   their divisors (with the 16-bit form)
 *    Output: firstOut, secondOut       what jpgFdctQuantize gives for each
 */
void jpgFdctQuantizePair(const int32_t *first, const int32_t *second, const JPGQUANTTABLE *firstTable,
                         const JPGQUANTTABLE *secondTable, JPGCOEFFICIENTS *firstOut, JPGCOEFFICIENTS *secondOut)
{
#ifdef JPG_FDCT_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        if (firstTable == secondTable)
            fdctQuantizePairAvx2<true>(first, second, firstTable, secondTable, firstOut, secondOut);
        else
            fdctQuantizePairAvx2<false>(first, second, firstTable, secondTable, firstOut, secondOut);
        return;
    }
#endif
    fdctQuantizePairPortable(first, second, firstTable, secondTable, firstOut, secondOut);
}
