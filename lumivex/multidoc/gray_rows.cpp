// rgbToGray's loop in its two builds (see gray_rows.h).
#include "multidoc/gray_rows.h"

#include <algorithm>

#include "primitives/channel_split.h"
#include "primitives/pixel_blocks.h"
#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
// Gates the SSSE3 and AVX2 builds: on other targets their getters return null and fastestGrayRows
// falls through to the portable loop.
#define LV_MCD_GRAY_X86 1
#endif

namespace lv::mcd {

namespace {

// The one scalar statement of the rule; the block loops and the generic loop call it, and gray3
// must match it byte for byte.
inline uint8_t grayOf(uint8_t c0, uint8_t c1, uint8_t c2, GrayRule rule)
{
    const uint8_t hi = std::max(std::max(c0, c1), c2), lo = std::min(std::min(c0, c1), c2);
    // Some channel lies 26 or more below the brightest exactly when the
    // darkest does.
    const bool coloured = hi - lo >= 26;
    // This test comes before the lift, so a pixel taken as its darkest channel is never lifted.
    // Channels 10, 20, 38 have midpoint 24: with lid 128 the result is 10, with lid 0 it is 38 +
    // 20 = 58.
    if (coloured && (hi + lo + 1) / 2 < rule.lid)
        return lo;
    const bool lifted = hi <= 39 && coloured;
    return uint8_t(hi + (lifted ? 20 : 0));
}

// Step and First are template arguments, so each instance has a fixed stride the compiler can
// vectorise.
template <int Step, int First>
[[gnu::always_inline]] inline void grayBlocks(const uint8_t *src, uint64_t n, uint8_t lid, uint8_t *dst)
{
    const GrayRule rule{lid};
    lvprim::pixelBlocks<Step, First>(src, dst, n,
                                     [rule](uint8_t c0, uint8_t c1, uint8_t c2) { return grayOf(c0, c1, c2, rule); });
}

// Forced inline so that the block loops are compiled afresh inside each caller, with that caller's
// instruction set.
[[gnu::always_inline]] inline void grayLayouts(const uint8_t *src, uint64_t n, int step, int first, GrayRule rule,
                                               uint8_t *dst)
{
    const uint8_t lid = rule.lid;
    if (step == 3 && first == 0)
        return grayBlocks<3, 0>(src, n, lid, dst);
    if (step == 4 && first == 0)
        return grayBlocks<4, 0>(src, n, lid, dst);
    if (step == 4 && first == 1)
        return grayBlocks<4, 1>(src, n, lid, dst);
    // Layouts without an instance, such as step 3 with first 1, still get correct results here,
    // only pixel by pixel.
    grayRowsGeneric(src, n, step, first, rule, dst);
}

void portable(const uint8_t *src, uint64_t n, int step, int first, GrayRule rule, uint8_t *dst)
{
    grayLayouts(src, n, step, first, rule, dst);
}

#ifdef LV_MCD_GRAY_X86
/* Three-byte pixels 16 at a time through the channel split: not every
 * compiler vectorises the block loop's three-byte stride well. Which
 * channel lands in which register does not matter to the rule (it takes
 * the brightest and the darkest); the rest pixel by pixel. */
LV_SSSE3 void gray3(const uint8_t *src, uint64_t n, GrayRule rule, uint8_t *dst)
{
    const __m128i darkest = _mm_set1_epi8(39), spread = _mm_set1_epi8(26), lift = _mm_set1_epi8(20);
    const __m128i lid = _mm_set1_epi8(char(rule.lid)), zero = _mm_setzero_si128();
    uint64_t k = 0;
    // A block is taken only while 16 whole pixels, 48 source bytes, remain.
    for (; k + 16 <= n; k += 16) {
        const lvprim::Channels3 ch = lvprim::splitChannels3(src + 3 * k);
        const __m128i lo = _mm_min_epu8(_mm_min_epu8(ch.first, ch.second), ch.third);
        const __m128i hi = _mm_max_epu8(_mm_max_epu8(ch.first, ch.second), ch.third);
        const __m128i diff = _mm_sub_epi8(hi, lo);
        // An unsigned "hi <= 39": the minimum equals hi only then. SSE's byte greater-than compare
        // is signed and would misread levels from 128 up.
        const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(hi, darkest), hi);
        const __m128i apart = _mm_cmpeq_epi8(_mm_max_epu8(diff, spread), diff);
        // The rounded midpoint lies below the lid exactly when the lid less
        // it, saturated at 0, is not 0.
        const __m128i notBelow = _mm_cmpeq_epi8(_mm_subs_epu8(lid, _mm_avg_epu8(hi, lo)), zero);
        const __m128i takeLo = _mm_andnot_si128(notBelow, apart);
        // The lift is added even where takeLo is set; the select below discards it there. Lifted
        // values reach at most 59, so the byte add cannot wrap.
        const __m128i lifted = _mm_add_epi8(hi, _mm_and_si128(_mm_and_si128(dark, apart), lift));
        const __m128i out = _mm_or_si128(_mm_and_si128(takeLo, lo), _mm_andnot_si128(takeLo, lifted));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k), out);
    }
    // The last 0 to 15 pixels: for n = 37, k stops at 32 and 5 remain.
    grayRowsGeneric(src + 3 * k, n - k, 3, 0, rule, dst + k);
}

LV_SSSE3 void ssse3(const uint8_t *src, uint64_t n, int step, int first, GrayRule rule, uint8_t *dst)
{
    if (step == 3 && first == 0)
        return gray3(src, n, rule, dst);
    grayLayouts(src, n, step, first, rule, dst);
}

LV_AVX2 void avx2(const uint8_t *src, uint64_t n, int step, int first, GrayRule rule, uint8_t *dst)
{
    // Three-byte pixels use the same 16-pixel loop as the SSSE3 build; only the other layouts gain
    // from AVX2.
    if (step == 3 && first == 0)
        return gray3(src, n, rule, dst);
    grayLayouts(src, n, step, first, rule, dst);
}
#endif

} // namespace

void grayRowsGeneric(const uint8_t *src, uint64_t n, int step, int first, GrayRule rule, uint8_t *dst)
{
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t *p = src + i * uint64_t(step) + first;
        dst[i] = grayOf(p[0], p[1], p[2], rule);
    }
}

GrayRows portableGrayRows() { return portable; }

GrayRows ssse3GrayRows()
{
#ifdef LV_MCD_GRAY_X86
    if (lvprim::runsKernels(lvprim::InstructionSet::Ssse3))
        return ssse3;
#endif
    return nullptr;
}

GrayRows avx2GrayRows()
{
#ifdef LV_MCD_GRAY_X86
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return avx2;
#endif
    return nullptr;
}

GrayRows fastestGrayRows()
{
    // Widest first, since a processor with AVX2 also runs SSSE3. The portable build is never null,
    // so callers need no check.
    if (GrayRows rows = avx2GrayRows(); rows != nullptr)
        return rows;
    if (GrayRows rows = ssse3GrayRows(); rows != nullptr)
        return rows;
    return portableGrayRows();
}

} // namespace lv::mcd
