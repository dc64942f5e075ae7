// rgbToGray's loop in its two builds (see gray_rows.h).
#include "multidoc/gray_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define LV_MCD_GRAY_X86 1
#endif

namespace lv::mcd {

namespace {

inline uint8_t grayOf(uint8_t c0, uint8_t c1, uint8_t c2, bool white)
{
    const uint8_t hi = std::max(std::max(c0, c1), c2), lo = std::min(std::min(c0, c1), c2);
    if (white)
        return lo;
    // Some channel lies 26 or more below the brightest exactly when the
    // darkest does.
    const bool lifted = hi <= 39 && hi - lo >= 26;
    return uint8_t(hi + (lifted ? 20 : 0));
}

/* Whole blocks of 32 pixels through a local copy, so the compiler sees
 * fixed strides and no aliasing; the rest pixel by pixel. */
template <int Step, int First, bool White>
[[gnu::always_inline]] inline void grayBlocks(const uint8_t *src, uint64_t n, uint8_t *dst)
{
    constexpr uint64_t kBlock = 32;
    uint64_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        uint8_t in[kBlock * Step];
        std::memcpy(in, src + k * Step, sizeof in);
        uint8_t out[kBlock];
        for (uint64_t i = 0; i < kBlock; ++i)
            out[i] = grayOf(in[i * Step + First], in[i * Step + First + 1], in[i * Step + First + 2], White);
        std::memcpy(dst + k, out, kBlock);
    }
    for (; k < n; ++k) {
        const uint8_t *p = src + k * Step + First;
        dst[k] = grayOf(p[0], p[1], p[2], White);
    }
}

[[gnu::always_inline]] inline void grayLayouts(const uint8_t *src, uint64_t n, int step, int first, bool white,
                                               uint8_t *dst)
{
    if (step == 3 && first == 0)
        return white ? grayBlocks<3, 0, true>(src, n, dst) : grayBlocks<3, 0, false>(src, n, dst);
    if (step == 4 && first == 0)
        return white ? grayBlocks<4, 0, true>(src, n, dst) : grayBlocks<4, 0, false>(src, n, dst);
    if (step == 4 && first == 1)
        return white ? grayBlocks<4, 1, true>(src, n, dst) : grayBlocks<4, 1, false>(src, n, dst);
    grayRowsGeneric(src, n, step, first, white, dst);
}

void portable(const uint8_t *src, uint64_t n, int step, int first, bool white, uint8_t *dst)
{
    grayLayouts(src, n, step, first, white, dst);
}

#ifdef LV_MCD_GRAY_X86
__attribute__((target("ssse3"))) void ssse3(const uint8_t *src, uint64_t n, int step, int first, bool white,
                                            uint8_t *dst)
{
    grayLayouts(src, n, step, first, white, dst);
}

__attribute__((target("avx2"))) void avx2(const uint8_t *src, uint64_t n, int step, int first, bool white, uint8_t *dst)
{
    grayLayouts(src, n, step, first, white, dst);
}
#endif

} // namespace

void grayRowsGeneric(const uint8_t *src, uint64_t n, int step, int first, bool white, uint8_t *dst)
{
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t *p = src + i * uint64_t(step) + first;
        dst[i] = grayOf(p[0], p[1], p[2], white);
    }
}

GrayRows portableGrayRows() { return portable; }

GrayRows ssse3GrayRows()
{
#ifdef LV_MCD_GRAY_X86
    if (__builtin_cpu_supports("ssse3"))
        return ssse3;
#endif
    return nullptr;
}

GrayRows avx2GrayRows()
{
#ifdef LV_MCD_GRAY_X86
    if (__builtin_cpu_supports("avx2"))
        return avx2;
#endif
    return nullptr;
}

GrayRows fastestGrayRows()
{
    if (GrayRows rows = avx2GrayRows(); rows != nullptr)
        return rows;
    if (GrayRows rows = ssse3GrayRows(); rows != nullptr)
        return rows;
    return portableGrayRows();
}

} // namespace lv::mcd
