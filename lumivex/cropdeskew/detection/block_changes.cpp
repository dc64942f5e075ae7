// The background search's block test over a whole row (see
// block_changes.h): one body, inlined into a baseline and an AVX2 build.
#include "cropdeskew/detection/block_changes.h"

#include <atomic>

namespace lv::cdc {

namespace {

std::atomic<bool> g_portableOnly{false};

#define LV_ROW_BODY [[gnu::always_inline]] inline

LV_ROW_BODY int magnitude(int v) { return v < 0 ? -v : v; }

template <int N, bool Colour>
LV_ROW_BODY void changesBody(const BlockRows &rows, int32_t width, int lumLimit, int chrLimit,
                             uint8_t *__restrict changed)
{
    const uint8_t *lum[2 * N], *red[2 * N], *blue[2 * N];
    for (int k = 0; k < 2 * N; ++k) {
        lum[k] = rows.lum[k];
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
        bool differs = magnitude(ya - yb) > lumLimit;
        if constexpr (Colour) {
            int cba = 0, cbb = 0, cra = 0, crb = 0;
            for (int k = 0; k < N; ++k) {
                cba += ((blue[k][x] - ya) * 144 + 32768) >> 8;
                cbb += ((blue[N + k][x] - yb) * 144 + 32768) >> 8;
                cra += ((red[k][x] - ya) * 183 + 32768) >> 8;
                crb += ((red[N + k][x] - yb) * 183 + 32768) >> 8;
            }
            const auto mean = [](int s) { return (s + N / 2) / N; };
            differs = differs || magnitude(mean(cba) - mean(cbb)) > chrLimit ||
                      magnitude(mean(cra) - mean(crb)) > chrLimit;
        }
        changed[x] = differs ? 1 : 0;
    }
}

LV_ROW_BODY void rowBody(const BlockRows &rows, int n, int32_t width, int lumLimit, int chrLimit, uint8_t *changed)
{
    const bool colour = rows.red != nullptr;
    if (n == 2)
        colour ? changesBody<2, true>(rows, width, lumLimit, chrLimit, changed)
               : changesBody<2, false>(rows, width, lumLimit, chrLimit, changed);
    else
        colour ? changesBody<4, true>(rows, width, lumLimit, chrLimit, changed)
               : changesBody<4, false>(rows, width, lumLimit, chrLimit, changed);
}

void rowPortable(const BlockRows &rows, int n, int32_t width, int lumLimit, int chrLimit, uint8_t *changed)
{
    rowBody(rows, n, width, lumLimit, chrLimit, changed);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void rowAvx2(const BlockRows &rows, int n, int32_t width, int lumLimit,
                                             int chrLimit, uint8_t *changed)
{
    rowBody(rows, n, width, lumLimit, chrLimit, changed);
}
#endif

} // namespace

bool blockChangesUseAvx2()
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !g_portableOnly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void usePortableBlockChanges(bool portable) { g_portableOnly.store(portable, std::memory_order_relaxed); }

void blockChangesRow(const BlockRows &rows, int n, int32_t width, int lumLimit, int chrLimit, uint8_t *changed)
{
#if defined(__x86_64__)
    if (blockChangesUseAvx2()) {
        rowAvx2(rows, n, width, lumLimit, chrLimit, changed);
        return;
    }
#endif
    rowPortable(rows, n, width, lumLimit, chrLimit, changed);
}

} // namespace lv::cdc
