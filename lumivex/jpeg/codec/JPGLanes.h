// JPGLanes.h - what the codec's AVX2 kernels share: the attribute that
// compiles one function for AVX2 (LV_AVX2; the caller picks it at run
// time), and the two 8x8 steps both DCTs take in eight 32-bit lanes.
//
//   mulLanes      each lane times a constant of 8 fraction bits, shifted
//                 right at once (toward minus infinity), as the scalar
//                 transforms multiply
//   transpose8x8  rows of eight lanes become columns
#pragma once

#include "primitives/processor_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

LV_AVX2 inline __m256i mulLanes(__m256i v, int constant)
{
    return _mm256_srai_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(constant)), 8);
}

LV_AVX2 inline void transpose8x8(__m256i v[8])
{
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]), t5 = _mm256_unpackhi_epi32(v[4], v[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]), t7 = _mm256_unpackhi_epi32(v[6], v[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}
#endif
