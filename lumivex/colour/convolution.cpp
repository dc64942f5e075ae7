/*
 * convolution.cpp - one-channel convolution with a dense fixed-point kernel.
 *
 * The rule per output pixel (lShift >= 9) is
 *     out = (sum over taps of ((p * w + 2) >> 2) + 2^(s-3)) >> (s - 2)
 * and the per-product cut forbids any regrouping of the sum. It is kept
 * exact by splitting each weight as w = 4a + b (b = w & 3):
 *     (p * w + 2) >> 2 = p * a + ((p * b + 2) >> 2)
 * so every tap adds p * a plus a byte g_b(p) that depends on p and on the
 * tap's class b only. Each bordered source row is expanded once into one
 * plane per class of 32-bit cells holding the 16-bit pair (p, g_b(p)); a
 * tap then costs one 16-bit multiply-add of its cell against (a, 1),
 * which AVX2 does for eight pixels per instruction. Taps of class 0 use
 * any plane with the pair (a, 0). Taps of one weight share that
 * multiply-add: their cells are summed first (the smoothing kernels are
 * symmetric, so most weights come four or eight times).
 *
 * Rows are held in a ring of kernel-height slots, so the bordered copy of
 * the whole image is never built, and each smoothed row is handed to a
 * sink as soon as it is complete: a filter applies its pixel rule there
 * without a smoothed copy of the page, and in-place work is safe because
 * a source row is in the ring before any output row that overwrites it.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "colour/convolution_rows.h"
#include "colour/filters.h"
#include "colour/work_buffer.h"
#include "frame/logger.h"
#include "primitives/processor_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define LV_FILTER_AVX2 1
#endif

using lvcolour::WorkBuffer;

namespace {

constexpr int kClasses = 4;
constexpr int64_t kBlock = 32; // pixels per vector block

struct TapPlan {
    int count = 0;
    std::array<int, LVF_MAX_KERNEL_WEIGHTS> row{};
    std::array<int, LVF_MAX_KERNEL_WEIGHTS> col{};
    std::array<int, LVF_MAX_KERNEL_WEIGHTS> plane{};     // plane slot of the tap
    std::array<uint32_t, LVF_MAX_KERNEL_WEIGHTS> pair{}; // (a, g weight) as two 16-bit halves
    std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> a{};
    std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> gWeight{};
    int planes = 0;
    std::array<int, kClasses> planeClass{}; // class b of each plane slot
    bool fitsPairs = true;                  // every a fits a signed 16-bit lane
    // Taps of one weight lie side by side, in groups of at most
    // kGroupTaps: group g holds taps groupStart[g] .. groupStart[g + 1] - 1.
    int groups = 0;
    std::array<int, LVF_MAX_KERNEL_WEIGHTS + 1> groupStart{};
};

/* Taps of one weight have the same a and the same class, so the vector
 * loop adds their cells first and multiplies once: (sum of p) * a + sum of
 * g_b(p) is the sum of their terms. Up to 128 cells summed keep both
 * 16-bit halves of a cell below 32768 (255 * 128), as the signed
 * multiply-add reads them. */
constexpr int kGroupTaps = 128;

/* Orders the taps by weight and marks the groups. */
void groupByWeight(TapPlan &plan)
{
    std::array<int, LVF_MAX_KERNEL_WEIGHTS> order{};
    for (int k = 0; k < plan.count; ++k)
        order[size_t(k)] = k;
    const auto key = [&](int k) { return uint64_t(plan.plane[size_t(k)]) << 32 | plan.pair[size_t(k)]; };
    std::stable_sort(order.begin(), order.begin() + plan.count, [&](int x, int y) { return key(x) < key(y); });
    const TapPlan taps = plan;
    for (int k = 0; k < plan.count; ++k) {
        const size_t from = size_t(order[size_t(k)]), to = size_t(k);
        plan.row[to] = taps.row[from];
        plan.col[to] = taps.col[from];
        plan.plane[to] = taps.plane[from];
        plan.pair[to] = taps.pair[from];
        plan.a[to] = taps.a[from];
        plan.gWeight[to] = taps.gWeight[from];
    }
    plan.groups = 0;
    for (int k = 0; k < plan.count; ++k)
        if (k == 0 || key(k) != key(k - 1) || k - plan.groupStart[size_t(plan.groups - 1)] == kGroupTaps)
            plan.groupStart[size_t(plan.groups++)] = k;
    plan.groupStart[size_t(plan.groups)] = plan.count;
}

TapPlan planTaps(const int32_t *kernel, int kw, int kh, bool cutProducts)
{
    TapPlan plan;
    std::array<int, kClasses> slotOf;
    slotOf.fill(-1);
    for (int i = 0; i < kh; ++i)
        for (int j = 0; j < kw; ++j) {
            const int32_t w = kernel[i * kw + j];
            if (w == 0)
                continue;
            const int b = cutProducts ? (w & 3) : 0;
            const int32_t a = cutProducts ? (w >> 2) : w; // arithmetic: w = 4a + b
            const int k = plan.count++;
            plan.row[k] = i;
            plan.col[k] = j;
            plan.a[k] = a;
            plan.gWeight[k] = b != 0 ? 1 : 0;
            if (a < INT16_MIN || a > INT16_MAX)
                plan.fitsPairs = false;
            if (b != 0 && slotOf[b] < 0) {
                slotOf[b] = plan.planes;
                plan.planeClass[plan.planes++] = b;
            }
            plan.plane[k] = b;
        }
    if (plan.planes == 0)
        plan.planeClass[plan.planes++] = 0;
    for (int k = 0; k < plan.count; ++k) {
        const int b = plan.plane[k];
        plan.plane[k] = b != 0 ? slotOf[b] : 0;
        plan.pair[k] = (static_cast<uint32_t>(plan.a[k]) & 0xFFFF) | (static_cast<uint32_t>(plan.gWeight[k]) << 16);
    }
    groupByWeight(plan);
    return plan;
}

/* Cells (p, (p * b + 2) >> 2) of one bordered row; written once, with a
 * plain and an AVX2 instance. */
__attribute__((always_inline)) inline void expandRowBody(const uint8_t *bytes, int64_t n, int b, uint32_t *cells)
{
    const uint32_t mul = static_cast<uint32_t>(b);
    for (int64_t x = 0; x < n; ++x) {
        const uint32_t p = bytes[x];
        cells[x] = p | (((p * mul + 2) >> 2) << 16);
    }
}

void expandRow(const uint8_t *bytes, int64_t n, int b, uint32_t *cells) { expandRowBody(bytes, n, b, cells); }

/* The rounded, clamped bytes of the sums. */
void roundToBytes(const int32_t *acc, int64_t width, int32_t roundAdd, int outShift, uint8_t *out)
{
    for (int64_t x = 0; x < width; ++x)
        out[x] = static_cast<uint8_t>(std::clamp((acc[x] + roundAdd) >> outShift, 0, 255));
}

void accumulatePortable(const TapPlan &plan, const uint32_t *const *tapCells, int64_t width, int32_t *acc)
{
    std::fill_n(acc, width, 0);
    for (int t = 0; t < plan.count; ++t) {
        const uint32_t *cells = tapCells[t];
        const int32_t a = plan.a[t], gw = plan.gWeight[t];
        for (int64_t x = 0; x < width; ++x)
            acc[x] += static_cast<int32_t>(cells[x] & 0xFFFF) * a + static_cast<int32_t>(cells[x] >> 16) * gw;
    }
}

#ifdef LV_FILTER_AVX2
LV_AVX2 void expandRowAvx2(const uint8_t *bytes, int64_t n, int b, uint32_t *cells)
{
    expandRowBody(bytes, n, b, cells);
}

LV_AVX2 inline __m256i rounded(__m256i sums, __m256i round, __m128i shift)
{
    return _mm256_sra_epi32(_mm256_add_epi32(sums, round), shift);
}

/* Whole 32-pixel blocks; the cells are readable up to the block end and
 * out has room for whole blocks. The cells of a group's taps are summed,
 * then multiplied once; each sum is rounded, shifted and clamped to a byte
 * (saturating packs clamp exactly as the plain loop does). */
LV_AVX2 void accumulateAvx2(const TapPlan &plan, const uint32_t *const *tapCells, int64_t blocks, int32_t roundAdd,
                            int outShift, uint8_t *out)
{
    const __m256i round = _mm256_set1_epi32(roundAdd);
    const __m128i shift = _mm_cvtsi32_si128(outShift);
    // packs and packus work within 128-bit halves: this puts the four-pixel
    // groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int64_t x = 0; x < blocks * kBlock; x += kBlock) {
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        for (int g = 0; g < plan.groups; ++g) {
            const int first = plan.groupStart[size_t(g)], end = plan.groupStart[size_t(g) + 1];
            const auto *c = reinterpret_cast<const __m256i *>(tapCells[first] + x);
            __m256i c0 = _mm256_loadu_si256(c), c1 = _mm256_loadu_si256(c + 1), c2 = _mm256_loadu_si256(c + 2),
                    c3 = _mm256_loadu_si256(c + 3);
            for (int t = first + 1; t < end; ++t) {
                c = reinterpret_cast<const __m256i *>(tapCells[t] + x);
                c0 = _mm256_add_epi32(c0, _mm256_loadu_si256(c));
                c1 = _mm256_add_epi32(c1, _mm256_loadu_si256(c + 1));
                c2 = _mm256_add_epi32(c2, _mm256_loadu_si256(c + 2));
                c3 = _mm256_add_epi32(c3, _mm256_loadu_si256(c + 3));
            }
            const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(plan.pair[size_t(first)]));
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(c0, w));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(c1, w));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(c2, w));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(c3, w));
        }
        const __m256i low = _mm256_packs_epi32(rounded(s0, round, shift), rounded(s1, round, shift));
        const __m256i high = _mm256_packs_epi32(rounded(s2, round, shift), rounded(s3, round, shift));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), packed);
    }
}

#endif

bool useAvx2(const TapPlan &plan) { return plan.fitsPairs && lvprim::runsKernels(lvprim::InstructionSet::Avx2); }

} // namespace

int lvcolour::convolveRows(const int32_t *kernel, int kernelWidth, int kernelHeight, int shift, int64_t width,
                           int64_t height, const RowSource &source, const RowSink &sink)
{
    const int kw = kernelWidth, kh = kernelHeight;
    const int hw = kw / 2, hh = kh / 2;
    const bool cut = shift >= 9;
    const TapPlan plan = planTaps(kernel, kw, kh, cut);
    const int64_t blocks = (width + kBlock - 1) / kBlock;
    // Cells of a bordered row, with room for whole blocks at every tap column.
    const int64_t cellsPerRow = blocks * kBlock + kw;
    WorkBuffer bytes(cellsPerRow, 1, true);
    WorkBuffer ring(static_cast<uint64_t>(kh) * plan.planes * cellsPerRow, 4, true);
    WorkBuffer sums(blocks * kBlock, 4);
    WorkBuffer smoothed(blocks * kBlock, 1);
    if (!bytes || !ring || !sums || !smoothed)
        return -9;
    uint8_t *row = bytes.as();
    uint32_t *cells = ring.as<uint32_t>();
    int32_t *acc = sums.as<int32_t>();
    uint8_t *out = smoothed.as();
    [[maybe_unused]] const bool avx2 = useAvx2(plan);
    const auto slotCells = [&](int64_t borderedRow, int plane) {
        return cells + ((borderedRow % kh) * plan.planes + plane) * cellsPerRow;
    };
    // Bordered row r (source row r - hh, clamped) into its ring slot.
    const auto loadRow = [&](int64_t r) {
        source(std::clamp<int64_t>(r - hh, 0, height - 1), row + hw);
        std::fill_n(row, hw, row[hw]);
        std::fill_n(row + hw + width, hw, row[hw + width - 1]);
        for (int p = 0; p < plan.planes; ++p)
#ifdef LV_FILTER_AVX2
            if (avx2)
                expandRowAvx2(row, width + 2 * hw, plan.planeClass[p], slotCells(r, p));
            else
#endif
                expandRow(row, width + 2 * hw, plan.planeClass[p], slotCells(r, p));
    };
    const int32_t roundAdd = cut ? (1 << (shift - 3)) : (1 << (shift - 1));
    const int outShift = cut ? shift - 2 : shift;
    std::array<const uint32_t *, LVF_MAX_KERNEL_WEIGHTS> tapCells{};
    for (int64_t r = 0; r < kh - 1; ++r)
        loadRow(r);
    for (int64_t y = 0; y < height; ++y) {
        loadRow(y + kh - 1);
        for (int t = 0; t < plan.count; ++t)
            tapCells[t] = slotCells(y + plan.row[t], plan.plane[t]) + plan.col[t];
#ifdef LV_FILTER_AVX2
        if (avx2) {
            accumulateAvx2(plan, tapCells.data(), blocks, roundAdd, outShift, out);
        } else
#endif
        {
            accumulatePortable(plan, tapCells.data(), width, acc);
            roundToBytes(acc, width, roundAdd, outShift, out);
        }
        sink(y, out);
    }
    return 1;
}

int fConvolveAtCenter_8u(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFKernel &kernel)
{
    const uint8_t *pSrc = src.pixels;
    uint8_t *pDst = dst.pixels;
    const int32_t *pKernel = kernel.pKernel;
    const long lKernelWidth = kernel.lKernelWidth, lKernelHeight = kernel.lKernelHeight;
    const long lKernelSize = kernel.lKernelSize, lShift = kernel.lShift;
    const long lBitsPerChannel = src.bitsPerPixel % 8 == 0 ? 8 : src.bitsPerPixel, lChannels = src.bitsPerPixel / 8;
    const long lWidth = src.width, lHeight = src.height;
    const long lSrcBytesPerLine = src.stride, lDstBytesPerLine = dst.stride;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    int code = 1;
    if (pSrc == nullptr || pDst == nullptr || pKernel == nullptr) {
        code = -10;
    } else if (lKernelWidth < 1 || lKernelHeight < 1 || lKernelWidth > 15 || lKernelHeight > 15 ||
               lKernelSize < lKernelWidth * lKernelHeight || lBitsPerChannel != 8 || lChannels < 1 || lShift < 1 ||
               lShift > LVF_KERNEL_SHIFT ||
               (lWidth > 0 && (lSrcBytesPerLine < lChannels * lWidth || lDstBytesPerLine < lChannels * lWidth))) {
        code = -2;
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", __FILE_NAME__, __LINE__, __func__);
    } else if (lWidth > 0 && lHeight > 0) {
        const int64_t step = lChannels;
        const auto source = [&](int64_t y, uint8_t *row) {
            const uint8_t *s = pSrc + y * lSrcBytesPerLine;
            if (step == 1) {
                std::memcpy(row, s, static_cast<size_t>(lWidth));
            } else {
                for (int64_t x = 0; x < lWidth; ++x)
                    row[x] = s[x * step];
            }
        };
        const auto sink = [&](int64_t y, const uint8_t *smoothed) {
            uint8_t *d = pDst + y * lDstBytesPerLine;
            if (step == 1) {
                std::memcpy(d, smoothed, static_cast<size_t>(lWidth));
            } else {
                for (int64_t x = 0; x < lWidth; ++x)
                    d[x * step] = smoothed[x];
            }
        };
        code = lvcolour::convolveRows(pKernel, static_cast<int>(lKernelWidth), static_cast<int>(lKernelHeight),
                                      static_cast<int>(lShift), lWidth, lHeight, source, sink);
        if (code < 0)
            MDBG(1, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, __LINE__, __func__);
    }
    MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, code);
    return code;
}
