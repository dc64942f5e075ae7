// The output builder's inside runs on AVX2 (see run_blend.h).
//
// Colour: a 128-bit lane holds one output pixel: its row's two neighbours (8
// bytes) and the row below's (8 bytes). One shuffle lays each channel's
// neighbours side by side, and a multiply of unsigned bytes by signed ones
// gives p0 (127 - fx) + p1 fx, which fits 16 bits (at most 255 x 127) where
// p0 (128 - fx) + p1 fx would need a weight of 128; adding p0 again (a
// second shuffle) makes it h. A 16-bit multiply-add of (h0, h1) by
// (128 - fy, fy) gives the 32-bit sum, shifted by 14 as the scalar loop
// does. Eight pixels are then packed, put back in order and shuffled into
// the destination's layout.
//
// Gray: a 16-bit lane holds one pixel's two neighbours of a row (a 2-byte
// load, p0 in its low byte); the same multiply of bytes gives each row's h
// for sixteen pixels at once, and the rows' h, interleaved with their
// weights, go through the same 16-bit multiply-add.
#include "cropdeskew/engine/run_blend.h"

#include <algorithm>
#include <cstring>

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_CDC_BLEND_AVX2 1
#endif

namespace lv::cdc {

namespace {

constexpr uint8_t kZero = 0x80; // a shuffle index that clears its byte
constexpr int kFrac = 11;

#ifdef LV_CDC_BLEND_AVX2

LV_AVX2 inline __m256i lanesOf(const uint8_t *bytes)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(bytes));
}

// The 16 source bytes of the pixel at (sx, sy): 8 from its row, 8 from the
// row below.
LV_AVX2 inline __m128i neighbours(const uint8_t *const *rowAt, int64_t sx, int64_t sy, int channels)
{
    const int64_t at = (sx >> kFrac) * channels, row = sy >> kFrac;
    const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(rowAt[row] + at));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(top), reinterpret_cast<const double *>(rowAt[row + 1] + at)));
}

// Blended channels of the two pixels of q (one per lane) as 32-bit lanes
// R, G, B, 0; wx and wy hold each lane's pixel's weights.
LV_AVX2 inline __m256i blendPair(__m256i q, __m256i wx, __m256i wy, __m256i pairs, __m256i firsts)
{
    const __m256i h =
        _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(q, pairs), wx), _mm256_shuffle_epi8(q, firsts));
    return _mm256_srli_epi32(_mm256_madd_epi16(h, wy), 14);
}

LV_AVX2 int32_t colourRunAvx2(const BlendRun &r, const ColourLanes &l)
{
    const __m256i pairs = lanesOf(l.pairs), firsts = lanesOf(l.firsts), place = lanesOf(l.place);
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stepX = _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(r.cFix)), steps);
    const __m256i stepY = _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(r.nFix)), steps);
    const __m256i low7 = _mm256_set1_epi32(127), full = _mm256_set1_epi32(128);
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i packed24 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i pick[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                             _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
    const int channels = r.srcChannels;
    int64_t sx = r.sx, sy = r.sy;
    uint8_t *d = r.dst;
    int32_t done = 0;
    for (; done + 8 <= r.count; done += 8) {
        // The walk is straight, so its columns over the step lie between
        // those of its ends.
        if (std::max(sx >> kFrac, (sx + 7 * r.cFix) >> kFrac) > r.lastColumn)
            break;
        // Weights of the eight pixels from the fraction bits, which the low
        // 32 bits of the walk hold: (127 - fx, fx) as bytes twice per lane,
        // (128 - fy, fy) as 16-bit halves.
        const __m256i fx = _mm256_and_si256(
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(sx)), stepX), kFrac - 7), low7);
        const __m256i fy = _mm256_and_si256(
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(sy)), stepY), kFrac - 7), low7);
        const __m256i wx16 = _mm256_or_si256(_mm256_slli_epi32(fx, 8), _mm256_sub_epi32(low7, fx));
        const __m256i wx = _mm256_or_si256(wx16, _mm256_slli_epi32(wx16, 16));
        const __m256i wy = _mm256_or_si256(_mm256_slli_epi32(fy, 16), _mm256_sub_epi32(full, fy));
        __m256i v[4];
        for (int j = 0; j < 4; ++j) {
            const __m128i a = neighbours(r.rowAt, sx, sy, channels);
            const __m128i b = neighbours(r.rowAt, sx + r.cFix, sy + r.nFix, channels);
            sx += 2 * r.cFix;
            sy += 2 * r.nFix;
            v[j] = blendPair(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1),
                             _mm256_permutevar8x32_epi32(wx, pick[j]), _mm256_permutevar8x32_epi32(wy, pick[j]), pairs,
                             firsts);
        }
        // Lanes hold pixels 0 2 4 6 | 1 3 5 7 after the packs.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        const __m256i out = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, inOrder), place);
        if (l.dstChannels == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), out);
            d += 32;
        } else {
            const __m256i tight = _mm256_permutevar8x32_epi32(out, packed24);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(tight));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), _mm256_extracti128_si256(tight, 1));
            d += 24;
        }
    }
    return done;
}

LV_AVX2 int32_t grayRunAvx2(const BlendRun &r, const ColourLanes &)
{
    const __m256i steps = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // The fraction bits lie in the low 16 bits of the walk, which 16-bit
    // lanes carry modulo 2^16.
    const __m256i stepX = _mm256_mullo_epi16(_mm256_set1_epi16(int16_t(r.cFix)), steps);
    const __m256i stepY = _mm256_mullo_epi16(_mm256_set1_epi16(int16_t(r.nFix)), steps);
    const __m256i low7 = _mm256_set1_epi16(127), full = _mm256_set1_epi16(128), lowByte = _mm256_set1_epi16(0xFF);
    int64_t sx = r.sx, sy = r.sy;
    uint8_t *d = r.dst;
    int32_t done = 0;
    alignas(32) uint16_t top[16], bottom[16];
    for (; done + 16 <= r.count; done += 16) {
        if (std::max(sx >> kFrac, (sx + 15 * r.cFix) >> kFrac) > r.lastColumn)
            break;
        int64_t x = sx, y = sy;
        for (int k = 0; k < 16; ++k, x += r.cFix, y += r.nFix) {
            const int64_t column = x >> kFrac, row = y >> kFrac;
            std::memcpy(&top[k], r.rowAt[row] + column, 2);
            std::memcpy(&bottom[k], r.rowAt[row + 1] + column, 2);
        }
        const __m256i fx = _mm256_and_si256(
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_set1_epi16(int16_t(sx)), stepX), kFrac - 7), low7);
        const __m256i fy = _mm256_and_si256(
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_set1_epi16(int16_t(sy)), stepY), kFrac - 7), low7);
        const __m256i wx = _mm256_or_si256(_mm256_slli_epi16(fx, 8), _mm256_sub_epi16(low7, fx));
        const __m256i t = _mm256_load_si256(reinterpret_cast<const __m256i *>(top));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i *>(bottom));
        const __m256i h0 = _mm256_add_epi16(_mm256_maddubs_epi16(t, wx), _mm256_and_si256(t, lowByte));
        const __m256i h1 = _mm256_add_epi16(_mm256_maddubs_epi16(b, wx), _mm256_and_si256(b, lowByte));
        const __m256i w0 = _mm256_sub_epi16(full, fy);
        // Pixels 0-3 and 8-11 from the low halves, 4-7 and 12-15 from the
        // high ones; packing puts them back in order within each lane.
        const __m256i lo =
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(h0, h1), _mm256_unpacklo_epi16(w0, fy)), 14);
        const __m256i hi =
            _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(h0, h1), _mm256_unpackhi_epi16(w0, fy)), 14);
        const __m256i words = _mm256_packs_epi32(lo, hi);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(bytes));
        sx += 16 * r.cFix;
        sy += 16 * r.nFix;
        d += 16;
    }
    return done;
}

#endif

} // namespace

ColourLanes colourLanes(int srcChannels, const int srcOrder[4], int dstChannels, const int dstOrder[4])
{
    ColourLanes l;
    std::fill(std::begin(l.pairs), std::end(l.pairs), kZero);
    std::fill(std::begin(l.firsts), std::end(l.firsts), kZero);
    std::fill(std::begin(l.place), std::end(l.place), kZero);
    for (int lane = 0; lane < 2; ++lane) {
        uint8_t *const pairs = l.pairs + 16 * lane, *const firsts = l.firsts + 16 * lane;
        uint8_t *const place = l.place + 16 * lane;
        for (int k = 0; k < 3; ++k) {
            // Words 2k and 2k + 1: channel k of the row, then of the row
            // below (its bytes at 8 in the lane).
            const auto s = uint8_t(srcOrder[k]), next = uint8_t(srcOrder[k] + srcChannels);
            pairs[4 * k] = s;
            pairs[4 * k + 1] = next;
            pairs[4 * k + 2] = uint8_t(8 + s);
            pairs[4 * k + 3] = uint8_t(8 + next);
            firsts[4 * k] = s;
            firsts[4 * k + 2] = uint8_t(8 + s);
            // Four pixels of R, G, B, 0 per lane into the destination's
            // bytes.
            for (int p = 0; p < 4; ++p)
                place[dstChannels * p + dstOrder[k]] = uint8_t(4 * p + k);
        }
    }
    l.dstChannels = dstChannels;
    return l;
}

RunBlend avx2ColourBlend()
{
#ifdef LV_CDC_BLEND_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return &colourRunAvx2;
#endif
    return nullptr;
}

RunBlend avx2GrayBlend()
{
#ifdef LV_CDC_BLEND_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return &grayRunAvx2;
#endif
    return nullptr;
}

} // namespace lv::cdc
