// The background search's block test over a whole row (see
// block_changes.h): a portable loop, and the same sums on AVX2's 16-bit
// lanes.
#include "cropdeskew/detection/block_changes.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "primitives/processor_kernels.h"

namespace lv::cdc {

namespace {

// Forces the loop body into every caller, so that each copy is built for the caller's own
// instruction set: the plain one in rowPortable, AVX2 for the leftover columns in changesAvx2.
#define LV_ROW_BODY [[gnu::always_inline]] inline

LV_ROW_BODY int magnitude(int v) { return v < 0 ? -v : v; }

// Compares two blocks of N rows column by column: rows 0 to N - 1 form the first, rows N to 2N - 1
// the second. A column is marked when the blocks' mean luminance or, with Colour, either mean
// chroma differs by more than its limit; a difference equal to the limit does not count. No column
// depends on another, so a row may be split anywhere. The output must not overlap the input rows,
// as __restrict promises.
template <int N, bool Colour>
LV_ROW_BODY void changesBody(const BlockRows &rows, int32_t width, int lumLimit, int chrLimit,
                             uint8_t *__restrict changed)
{
    const uint8_t *lum[2 * N], *red[2 * N], *blue[2 * N];
    for (int k = 0; k < 2 * N; ++k) {
        lum[k] = rows.lum[k];
        // Without colour rows.red may itself be null, so the red and blue tables must not be
        // indexed.
        red[k] = Colour ? rows.red[k] : nullptr;
        blue[k] = Colour ? rows.blue[k] : nullptr;
    }
    for (int32_t x = 0; x < width; ++x) {
        int sa = 0, sb = 0;
        for (int k = 0; k < N; ++k) {
            sa += lum[k][x];
            sb += lum[N + k][x];
        }
        // Non-negative sums: the division is a shift.
        const int ya = (sa + N / 2) / N, yb = (sb + N / 2) / N;
        // With N = 4, luminances 200, 201, 201, 201 sum to 803 and give (803 + 2) / 4 = 201;
        // against a block of 190 the difference is 11, marked at a limit of 10 but not at 11.
        bool differs = magnitude(ya - yb) > lumLimit;
        if constexpr (Colour) {
            int cba = 0, cbb = 0, cra = 0, crb = 0;
            for (int k = 0; k < N; ++k) {
                // Each sample's chroma is taken against its block's mean luminance, not its own.
                // Equal values give 128, but blue 0 against luminance 255 gives -16, so these sums
                // can be negative.
                cba += ((blue[k][x] - ya) * 144 + 32768) >> 8;
                cbb += ((blue[N + k][x] - yb) * 144 + 32768) >> 8;
                cra += ((red[k][x] - ya) * 183 + 32768) >> 8;
                crb += ((red[N + k][x] - yb) * 183 + 32768) >> 8;
            }
            // Signed division rounds towards zero here, and the vector version has to match it:
            // for N = 4 a sum of -5 gives -3 / 4 = 0, where a bare shift would give -1.
            const auto mean = [](int s) { return (s + N / 2) / N; };
            differs =
                differs || magnitude(mean(cba) - mean(cbb)) > chrLimit || magnitude(mean(cra) - mean(crb)) > chrLimit;
        }
        changed[x] = differs ? 1 : 0;
    }
}

// Any n other than 2 is handled as 4 and so reads eight rows. Red alone decides on colour; when it
// is set, blue must be set as well.
void rowPortable(const BlockRows &rows, int n, int32_t width, int lumLimit, int chrLimit, uint8_t *changed)
{
    const bool colour = rows.red != nullptr;
    if (n == 2)
        colour ? changesBody<2, true>(rows, width, lumLimit, chrLimit, changed)
               : changesBody<2, false>(rows, width, lumLimit, chrLimit, changed);
    else
        colour ? changesBody<4, true>(rows, width, lumLimit, chrLimit, changed)
               : changesBody<4, false>(rows, width, lumLimit, chrLimit, changed);
}

#if defined(__x86_64__)

// Reads 16 bytes from column x, without any alignment need, so x + 16 must not pass the row's end.
LV_AVX2 inline __m256i widened(const uint8_t *row, int32_t x)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)));
}

// (s + N / 2) / N towards zero, on 16-bit lanes: a negative sum is moved up
// by N - 1 before the shift, as a division rounds it.
template <int N>
LV_AVX2 inline __m256i meanLanes(__m256i s)
{
    constexpr int shift = N == 4 ? 2 : 1;
    const __m256i t = _mm256_add_epi16(s, _mm256_set1_epi16(N / 2));
    // The shift by 15 yields all ones for a negative lane, which lets N - 1 through, and zero
    // otherwise. With N = 4 and s = -5, t is -3, plus 3 is 0, and the result is 0.
    return _mm256_srai_epi16(_mm256_add_epi16(t, _mm256_and_si256(_mm256_srai_epi16(t, 15), _mm256_set1_epi16(N - 1))),
                             shift);
}

// The test written out on 16-bit lanes, sixteen columns a step. A blue
// term ((b - y) 144 + 32768) >> 8 is ((b - y) 9 + 2048) >> 4, within 16
// bits; a red term's product needs 17, so ((r - y) 183) >> 8 is taken as
// the high half of (r - y) 128 times 366, plus 128. Sums of four terms stay
// within 16 bits. The columns after the last whole step go through the
// portable body.
template <int N, bool Colour>
LV_AVX2 void changesAvx2(const BlockRows &rows, int32_t width, int lumLimit, int chrLimit, uint8_t *changed)
{
    // Clamping keeps a large limit from wrapping in the 16-bit cast. The outcome stays the same,
    // as no difference compared here reaches either bound.
    const __m256i lumMax = _mm256_set1_epi16(int16_t(std::clamp(lumLimit, -32768, 32767)));
    const __m256i chrMax = _mm256_set1_epi16(int16_t(std::clamp(chrLimit, -32768, 32767)));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i sa = _mm256_setzero_si256(), sb = sa;
        for (int k = 0; k < N; ++k) {
            sa = _mm256_add_epi16(sa, widened(rows.lum[k], x));
            sb = _mm256_add_epi16(sb, widened(rows.lum[N + k], x));
        }
        constexpr int shift = N == 4 ? 2 : 1;
        const __m256i ya = _mm256_srli_epi16(_mm256_add_epi16(sa, _mm256_set1_epi16(N / 2)), shift);
        const __m256i yb = _mm256_srli_epi16(_mm256_add_epi16(sb, _mm256_set1_epi16(N / 2)), shift);
        __m256i differs = _mm256_cmpgt_epi16(_mm256_abs_epi16(_mm256_sub_epi16(ya, yb)), lumMax);
        if constexpr (Colour) {
            const __m256i nine = _mm256_set1_epi16(9), blueBias = _mm256_set1_epi16(2048);
            const __m256i redScale = _mm256_set1_epi16(366), redBias = _mm256_set1_epi16(128);
            __m256i cba = _mm256_setzero_si256(), cbb = cba, cra = cba, crb = cba;
            for (int k = 0; k < 2 * N; ++k) {
                const __m256i y = k < N ? ya : yb;
                const __m256i cb = _mm256_srai_epi16(
                    _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(widened(rows.blue[k], x), y), nine), blueBias),
                    4);
                // For red 100 above the luminance, 12800 * 366 has the high half 71, plus 128 is
                // 199, the same as (18300 + 32768) >> 8. The shift by 7 stays in range, since 255
                // * 128 is 32640.
                const __m256i cr = _mm256_add_epi16(
                    _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(widened(rows.red[k], x), y), 7), redScale),
                    redBias);
                if (k < N) {
                    cba = _mm256_add_epi16(cba, cb);
                    cra = _mm256_add_epi16(cra, cr);
                } else {
                    cbb = _mm256_add_epi16(cbb, cb);
                    crb = _mm256_add_epi16(crb, cr);
                }
            }
            const __m256i blueApart =
                _mm256_cmpgt_epi16(_mm256_abs_epi16(_mm256_sub_epi16(meanLanes<N>(cba), meanLanes<N>(cbb))), chrMax);
            const __m256i redApart =
                _mm256_cmpgt_epi16(_mm256_abs_epi16(_mm256_sub_epi16(meanLanes<N>(cra), meanLanes<N>(crb))), chrMax);
            differs = _mm256_or_si256(differs, _mm256_or_si256(blueApart, redApart));
        }
        // Lanes of all ones become 1.
        const __m256i ones = _mm256_and_si256(differs, _mm256_set1_epi16(1));
        // Packing works within each 128-bit half and leaves the columns' bytes in quarters 0 and
        // 2; 0xD8 brings those two together in the low half, in column order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(ones, ones), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(changed + x), _mm256_castsi256_si128(bytes));
    }
    if (x < width) {
        // The last columns, from row pointers moved to them.
        const uint8_t *lum[2 * N], *red[2 * N], *blue[2 * N];
        for (int k = 0; k < 2 * N; ++k) {
            lum[k] = rows.lum[k] + x;
            red[k] = Colour ? rows.red[k] + x : nullptr;
            blue[k] = Colour ? rows.blue[k] + x : nullptr;
        }
        // For a width of 100 the vector loop covers columns 0 to 95 and this call the last 4. Null
        // colour tables are passed on for grey rows.
        changesBody<N, Colour>({lum, Colour ? red : nullptr, Colour ? blue : nullptr}, width - x, lumLimit, chrLimit,
                               changed + x);
    }
}

LV_AVX2 void rowAvx2(const BlockRows &rows, int n, int32_t width, int lumLimit, int chrLimit, uint8_t *changed)
{
    const bool colour = rows.red != nullptr;
    if (n == 2)
        colour ? changesAvx2<2, true>(rows, width, lumLimit, chrLimit, changed)
               : changesAvx2<2, false>(rows, width, lumLimit, chrLimit, changed);
    else
        colour ? changesAvx2<4, true>(rows, width, lumLimit, chrLimit, changed)
               : changesAvx2<4, false>(rows, width, lumLimit, chrLimit, changed);
}

#endif

} // namespace

// Writes one byte per column, 1 for changed and 0 for not, and nothing when width is zero. Both
// paths give identical results, so the choice affects speed only.
void blockChangesRow(const BlockRows &rows, int n, int32_t width, int lumLimit, int chrLimit, uint8_t *changed)
{
#if defined(__x86_64__)
    // The check must come before rowAvx2, whose instructions would fault on a processor without
    // AVX2.
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        rowAvx2(rows, n, width, lumLimit, chrLimit, changed);
        return;
    }
#endif
    rowPortable(rows, n, width, lumLimit, chrLimit, changed);
}

} // namespace lv::cdc
