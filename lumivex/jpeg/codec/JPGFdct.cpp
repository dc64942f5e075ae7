// JPGFdct.cpp - integer forward DCT and quantisation of the own encoder.
//
// The scaled (AAN) factorisation with constants of 8 fraction bits; the
// AAN scale factors and a factor 8 are folded into the divisors of the
// quantisation table (jpgBuildQuantTb with 11 fraction bits).
#include "JPGCodec.h"

namespace {
// Coefficients of 8-bit samples fit 10 bits plus sign; the approximate
// transform may pass that by a little, which the standard code tables
// cannot express.
constexpr int32_t kMaxCoefficient = 1023;
// Numerators below 2^24 are divided by multiplying with a reciprocal.
constexpr int kReciprocalBits = 24;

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
} // namespace

/*!
 *  jpgBuildQuantReciprocals()
 *    Input:  table  with its encoder divisors (1..4095) built
 *    Notes:
 *      (1) For a divisor d with l = ceil(log2 d) and m = ceil(2^(24+l) / d),
 *          (n * m) >> (24 + l) equals n / d rounded down for every n below
 *          2^24: m * d lies in [2^(24+l), 2^(24+l) + 2^l), so n * m / 2^(24+l)
 *          exceeds n / d by less than n / (d * 2^24) < 1/d and cannot reach
 *          the next whole quotient. m <= 2^25, so n * m fits 64 bits.
 */
void jpgBuildQuantReciprocals(JPGQUANTTABLE *table)
{
    for (int i = 0; i < 64; ++i) {
        const uint32_t d = table->scaled[i] > 0 ? static_cast<uint32_t>(table->scaled[i]) : 1;
        int l = 0;
        while ((1u << l) < d)
            ++l;
        const uint64_t shift = kReciprocalBits + l;
        table->reciprocal[i] = static_cast<uint32_t>(((uint64_t{1} << shift) - 1) / d + 1);
        table->reciprocalShift[i] = static_cast<uint8_t>(shift);
    }
}

/*!
 *  jpgFdctQuantize()
 *    Input:  block  64 level-shifted samples, row-major
 *            table  encoder divisors and their reciprocals
 *    Output: block  quantised coefficients in natural order
 *    Notes:
 *      (1) Quotients are rounded to the nearest integer, halves away from
 *          zero; negative values keep their plain two's-complement value
 *          (the bit writer forms the coded bits).
 *      (2) The quotient is a multiplication by the reciprocal, exact for
 *          every numerator below 2^24; 8-bit samples stay far below, and
 *          anything larger would take the division.
 */
void jpgFdctQuantize(int32_t *block, const JPGQUANTTABLE *table)
{
    for (int row = 0; row < 8; ++row) {
        int32_t *p = block + row * 8;
        fdct8([p](int i) { return p[i]; }, [p](int i, int32_t v) { p[i] = v; });
    }
    for (int col = 0; col < 8; ++col) {
        int32_t *p = block + col;
        fdct8([p](int i) { return p[i * 8]; },
              [p, table, col](int i, int32_t v) {
                  const int k = i * 8 + col;
                  const int32_t d = table->scaled[k];
                  const uint32_t n = static_cast<uint32_t>((v < 0 ? -v : v) + d / 2);
                  int32_t q =
                      n < (1u << kReciprocalBits)
                          ? static_cast<int32_t>((uint64_t{n} * table->reciprocal[k]) >> table->reciprocalShift[k])
                          : static_cast<int32_t>(n / static_cast<uint32_t>(d));
                  if (q > kMaxCoefficient)
                      q = kMaxCoefficient;
                  p[i * 8] = v < 0 ? -q : q;
              });
    }
}
