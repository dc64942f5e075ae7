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

inline int32_t mul(int32_t v, int constant) { return (v * constant) >> 8; }

template <typename Load, typename Store>
inline void fdct8(Load in, Store out) {
  const int32_t d0 = in(0), d1 = in(1), d2 = in(2), d3 = in(3), d4 = in(4), d5 = in(5),
                d6 = in(6), d7 = in(7);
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
}  // namespace

/*!
 *  jpgFdctQuantize()
 *    Input:  block     64 level-shifted samples, row-major
 *            divisors  encoder divisors of the quantisation table
 *    Output: block     quantised coefficients in natural order
 *    Notes:
 *      (1) Quotients are rounded to the nearest integer, halves away from
 *          zero; negative values keep their plain two's-complement value
 *          (the bit writer forms the coded bits).
 */
void jpgFdctQuantize(int32_t* block, const int32_t* divisors) {
  for (int row = 0; row < 8; ++row) {
    int32_t* p = block + row * 8;
    fdct8([p](int i) { return p[i]; }, [p](int i, int32_t v) { p[i] = v; });
  }
  for (int col = 0; col < 8; ++col) {
    int32_t* p = block + col;
    fdct8([p](int i) { return p[i * 8]; },
          [p, divisors, col](int i, int32_t v) {
            const int32_t d = divisors[i * 8 + col];
            int32_t q = ((v < 0 ? -v : v) + d / 2) / d;
            if (q > kMaxCoefficient) q = kMaxCoefficient;
            p[i * 8] = v < 0 ? -q : q;
          });
  }
}
