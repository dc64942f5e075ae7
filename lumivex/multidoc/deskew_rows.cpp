// The rotating cuts' row loop in its two builds (see deskew_rows.h).
#include "multidoc/deskew_rows.h"

#include <cstring>

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_MCD_DESKEW_X86 1
#endif

namespace lv::mcd {

namespace {

template <int Bytes>
inline void samplePortable(const uint8_t *p00, int64_t stride, uint32_t fx, uint32_t fy, uint8_t *o)
{
    // The weights add up to 2^22, so 255 of it stays within 32 bits.
    const uint32_t w00 = (2048 - fx) * (2048 - fy), w01 = fx * (2048 - fy);
    const uint32_t w10 = (2048 - fx) * fy, w11 = fx * fy;
    const uint8_t *p10 = p00 + stride;
    for (int ch = 0; ch < Bytes; ++ch)
        o[ch] = uint8_t((w00 * p00[ch] + w01 * p00[ch + Bytes] + w10 * p10[ch] + w11 * p10[ch + Bytes]) >> 22);
}

/* The row's values held apart from the record: the output bytes may
 * alias anything, and the loop would read the record again after each
 * store. */
struct RowState {
    const uint8_t *page, *outside;
    int64_t lastCol, lastRow, stride, colFx, rowFx, kc, ks;
    int32_t cols;
    RowState(const SharedRow &r, int bytes)
        : page(r.page), outside(r.outside), lastCol(r.width - 2), lastRow(r.height - 2), stride(r.width * bytes),
          colFx(r.colFx), rowFx(r.rowFx), kc(r.kc), ks(r.ks), cols(r.cols)
    {}
};

template <int Bytes>
void portableRow(const SharedRow &r, uint8_t *o)
{
    RowState s(r, Bytes);
    for (int32_t i = 0; i < s.cols; ++i, o += Bytes, s.colFx += s.kc, s.rowFx += s.ks) {
        const int64_t col = s.colFx >> 11, row = s.rowFx >> 11;
        if (col < 0 || row < 0 || col > s.lastCol || row > s.lastRow) {
            if (s.outside != nullptr)
                std::memcpy(o, s.outside, Bytes);
            continue;
        }
        samplePortable<Bytes>(s.page + row * s.stride + col * Bytes, s.stride, uint32_t(s.colFx - (col << 11)),
                              uint32_t(s.rowFx - (row << 11)), o);
    }
}

void portableRows(const SharedRow &r, uint8_t *out)
{
    if (r.bytes == 3)
        portableRow<3>(r, out);
    else
        portableRow<1>(r, out);
}

#ifdef LV_MCD_DESKEW_X86

/* A three-byte sample. One register holds a, b and two more bytes of the
 * upper row (the row below holds them), then c and d after the two bytes
 * before them, so that no byte past the page's last pixel is read. The
 * shuffles pair each channel of a with that of c, and of b with d, as
 * 16-bit lanes: one multiply-add per column gives the column sums. Then
 * (2048 - fx) left + fx right is taken as 2048 left + fx (right - left):
 * one 32-bit multiply, and fx times a difference of at most 2048 x 255
 * stays within 31 bits. */
LV_SSE41 inline uint32_t sse41Sample3(const uint8_t *p00, int64_t stride, uint32_t fx, uint32_t fy)
{
    const __m128i left = _mm_setr_epi8(0, -1, 10, -1, 1, -1, 11, -1, 2, -1, 12, -1, -1, -1, -1, -1);
    const __m128i right = _mm_setr_epi8(3, -1, 13, -1, 4, -1, 14, -1, 5, -1, 15, -1, -1, -1, -1, -1);
    const __m128i both = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p00 + stride - 2)));
    const __m128i down = _mm_set1_epi32(int32_t((fy << 16) | (2048 - fy)));
    const __m128i sumLeft = _mm_madd_epi16(_mm_shuffle_epi8(both, left), down);
    const __m128i sumRight = _mm_madd_epi16(_mm_shuffle_epi8(both, right), down);
    const __m128i sum = _mm_add_epi32(_mm_slli_epi32(sumLeft, 11),
                                      _mm_mullo_epi32(_mm_sub_epi32(sumRight, sumLeft), _mm_set1_epi32(int32_t(fx))));
    const __m128i words = _mm_packus_epi32(_mm_srli_epi32(sum, 22), _mm_setzero_si128());
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

/* portableRow<3> with the sample above. */
LV_SSE41 void sse41Row3(const SharedRow &r, uint8_t *o)
{
    RowState s(r, 3);
    for (int32_t i = 0; i < s.cols; ++i, o += 3, s.colFx += s.kc, s.rowFx += s.ks) {
        const int64_t col = s.colFx >> 11, row = s.rowFx >> 11;
        if (col < 0 || row < 0 || col > s.lastCol || row > s.lastRow) {
            if (s.outside != nullptr)
                std::memcpy(o, s.outside, 3);
            continue;
        }
        const uint32_t pixel = sse41Sample3(s.page + row * s.stride + col * 3, s.stride,
                                            uint32_t(s.colFx - (col << 11)), uint32_t(s.rowFx - (row << 11)));
        std::memcpy(o, &pixel, 3);
    }
}

LV_SSE41 void sse41Rows(const SharedRow &r, uint8_t *out)
{
    if (r.bytes == 3)
        sse41Row3(r, out);
    else
        portableRow<1>(r, out);
}

/* Eight positions at once, in 32-bit lanes: the page's offsets and the
 * positions in 11 fraction bits must fit in them. */
bool fitsLanes(const RowState &s)
{
    constexpr int64_t kLanes = int64_t(1) << 31;
    return (s.lastCol + 2) * 2048 < kLanes && (s.lastRow + 2) * 2048 < kLanes && (s.lastRow + 2) * s.stride < kLanes;
}

bool inside(const RowState &s, int64_t colFx, int64_t rowFx)
{
    const int64_t col = colFx >> 11, row = rowFx >> 11;
    return col >= 0 && row >= 0 && col <= s.lastCol && row <= s.lastRow;
}

/* Eight positions on the page from (colFx, rowFx): their byte offsets,
 * kept in memory for the loads, and their fractions. */
struct Lanes8 {
    alignas(32) int32_t offset[8];
    __m256i fx, fy;
};

LV_AVX2 inline void lanesOf(const RowState &s, int bytes, Lanes8 *l)
{
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i cf = _mm256_add_epi32(_mm256_set1_epi32(int32_t(s.colFx)),
                                        _mm256_mullo_epi32(step, _mm256_set1_epi32(int32_t(s.kc))));
    const __m256i rf = _mm256_add_epi32(_mm256_set1_epi32(int32_t(s.rowFx)),
                                        _mm256_mullo_epi32(step, _mm256_set1_epi32(int32_t(s.ks))));
    const __m256i fraction = _mm256_set1_epi32(2047);
    const __m256i col = _mm256_srli_epi32(cf, 11), row = _mm256_srli_epi32(rf, 11);
    const __m256i colBytes = bytes == 3 ? _mm256_add_epi32(col, _mm256_slli_epi32(col, 1)) : col;
    _mm256_store_si256(reinterpret_cast<__m256i *>(l->offset),
                       _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(int32_t(s.stride))), colBytes));
    l->fx = _mm256_and_si256(cf, fraction);
    l->fy = _mm256_and_si256(rf, fraction);
}

/* The two 16-bit weights of a step from x to y, (2048 - f) for x and f for
 * y, as one 32-bit lane for a multiply-add. */
LV_AVX2 inline __m256i weightPairs(__m256i f)
{
    return _mm256_or_si256(_mm256_slli_epi32(f, 16), _mm256_sub_epi32(_mm256_set1_epi32(2048), f));
}

/* Eight three-byte samples, two in a register: each 128-bit half holds one
 * position's bytes as sse41Sample3 loads them (no byte past the page's
 * last pixel read), its channels paired down each column by the same
 * shuffles, its weights spread from the positions' lanes. The bytes come
 * by plain loads: four gathers of them for eight positions took the walk
 * about 1.4 times as long on an AMD EPYC (Zen 3), and the arithmetic on
 * pairs of channels in 16-bit halves takes fewer steps than on each
 * channel apart. */
LV_AVX2 void avx2Eight3(const RowState &s, uint8_t *o)
{
    Lanes8 l;
    lanesOf(s, 3, &l);
    const __m256i left = _mm256_setr_epi8(0, -1, 10, -1, 1, -1, 11, -1, 2, -1, 12, -1, -1, -1, -1, -1, 0, -1, 10, -1,
                                          1, -1, 11, -1, 2, -1, 12, -1, -1, -1, -1, -1);
    const __m256i right = _mm256_setr_epi8(3, -1, 13, -1, 4, -1, 14, -1, 5, -1, 15, -1, -1, -1, -1, -1, 3, -1, 13, -1,
                                           4, -1, 14, -1, 5, -1, 15, -1, -1, -1, -1, -1);
    const __m256i down = weightPairs(l.fy);
    auto both = [&](int i) {
        const uint8_t *p = s.page + l.offset[i];
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + s.stride - 2)));
    };
    __m256i sums[4];
    for (int k = 0; k < 4; ++k) {
        const __m256i pair = _mm256_inserti128_si256(_mm256_castsi128_si256(both(2 * k)), both(2 * k + 1), 1);
        const __m256i spread = _mm256_setr_epi32(2 * k, 2 * k, 2 * k, 2 * k, 2 * k + 1, 2 * k + 1, 2 * k + 1, 2 * k + 1);
        const __m256i weights = _mm256_permutevar8x32_epi32(down, spread);
        const __m256i fx = _mm256_permutevar8x32_epi32(l.fx, spread);
        const __m256i sumLeft = _mm256_madd_epi16(_mm256_shuffle_epi8(pair, left), weights);
        const __m256i sumRight = _mm256_madd_epi16(_mm256_shuffle_epi8(pair, right), weights);
        const __m256i sum =
            _mm256_add_epi32(_mm256_slli_epi32(sumLeft, 11), _mm256_mullo_epi32(_mm256_sub_epi32(sumRight, sumLeft), fx));
        sums[k] = _mm256_srli_epi32(sum, 22);
    }
    // Halves: positions 0 2 4 6 and 1 3 5 7, four bytes each; then in order.
    const __m256i words = _mm256_packus_epi32(sums[0], sums[1]), words2 = _mm256_packus_epi32(sums[2], sums[3]);
    const __m256i pixels =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words2), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    // Four pixels of each half into its first twelve bytes.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(pixels, pack);
    const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
    const uint32_t lowLast = uint32_t(_mm_extract_epi32(low, 2)), highLast = uint32_t(_mm_extract_epi32(high, 2));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), low);
    std::memcpy(o + 8, &lowLast, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 12), high);
    std::memcpy(o + 20, &highLast, 4);
}

/* Eight gray samples: each position's a b and c d as two 16-bit words,
 * across each row first, (2048 - fx) a + fx b by one multiply-add, then
 * down, 2048 upper + fy (lower - upper): the same integer. */
LV_AVX2 void avx2Eight1(const RowState &s, uint8_t *o)
{
    Lanes8 l;
    lanesOf(s, 1, &l);
    // Four positions' two bytes of a row (extra 0) or of the row below
    // (extra the stride) in one 64-bit word.
    auto words4 = [&](int first, int64_t extra) {
        uint64_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint16_t w;
            std::memcpy(&w, s.page + l.offset[first + i] + extra, 2);
            v |= uint64_t(w) << (16 * i);
        }
        return int64_t(v);
    };
    const __m128i up = _mm_set_epi64x(words4(4, 0), words4(0, 0));
    const __m128i down = _mm_set_epi64x(words4(4, s.stride), words4(0, s.stride));
    const __m256i across = weightPairs(l.fx);
    const __m256i upper = _mm256_madd_epi16(_mm256_cvtepu8_epi16(up), across);
    const __m256i lower = _mm256_madd_epi16(_mm256_cvtepu8_epi16(down), across);
    const __m256i v = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(upper, 11), _mm256_mullo_epi32(l.fy, _mm256_sub_epi32(lower, upper))), 22);
    const __m256i pack = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(v, pack);
    const uint32_t low = uint32_t(_mm256_extract_epi32(packed, 0)), high = uint32_t(_mm256_extract_epi32(packed, 4));
    std::memcpy(o, &low, 4);
    std::memcpy(o + 4, &high, 4);
}

/* The row eight positions at a time where all eight lie on the page (the
 * first and the last do: the positions lie on a line), one at a time
 * elsewhere. */
template <int Bytes>
LV_AVX2 void avx2Row(const SharedRow &r, uint8_t *o)
{
    RowState s(r, Bytes);
    if (!fitsLanes(s))
        return portableRow<Bytes>(r, o);
    for (int32_t i = 0; i < s.cols;) {
        if (i + 8 <= s.cols && inside(s, s.colFx, s.rowFx) && inside(s, s.colFx + 7 * s.kc, s.rowFx + 7 * s.ks)) {
            if constexpr (Bytes == 3)
                avx2Eight3(s, o);
            else
                avx2Eight1(s, o);
            i += 8, o += 8 * Bytes, s.colFx += 8 * s.kc, s.rowFx += 8 * s.ks;
            continue;
        }
        const int64_t col = s.colFx >> 11, row = s.rowFx >> 11;
        if (inside(s, s.colFx, s.rowFx))
            samplePortable<Bytes>(s.page + row * s.stride + col * Bytes, s.stride, uint32_t(s.colFx - (col << 11)),
                                  uint32_t(s.rowFx - (row << 11)), o);
        else if (s.outside != nullptr)
            std::memcpy(o, s.outside, Bytes);
        ++i, o += Bytes, s.colFx += s.kc, s.rowFx += s.ks;
    }
}

LV_AVX2 void avx2Rows(const SharedRow &r, uint8_t *out)
{
    if (r.bytes == 3)
        avx2Row<3>(r, out);
    else
        avx2Row<1>(r, out);
}

#endif

} // namespace

SharedRowWalk portableSharedRows() { return portableRows; }

SharedRowWalk sse41SharedRows()
{
#ifdef LV_MCD_DESKEW_X86
    if (lvprim::runsKernels(lvprim::InstructionSet::Sse41))
        return sse41Rows;
#endif
    return nullptr;
}

SharedRowWalk avx2SharedRows()
{
#ifdef LV_MCD_DESKEW_X86
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return avx2Rows;
#endif
    return nullptr;
}

SharedRowWalk fastestSharedRows()
{
    if (SharedRowWalk walk = avx2SharedRows(); walk != nullptr)
        return walk;
    if (SharedRowWalk walk = sse41SharedRows(); walk != nullptr)
        return walk;
    return portableSharedRows();
}

} // namespace lv::mcd
