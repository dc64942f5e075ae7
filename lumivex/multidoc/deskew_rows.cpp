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

SharedRowWalk fastestSharedRows()
{
    if (SharedRowWalk walk = sse41SharedRows(); walk != nullptr)
        return walk;
    return portableSharedRows();
}

} // namespace lv::mcd
