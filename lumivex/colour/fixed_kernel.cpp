/*
 * fixed_kernel.cpp - the box and smoothing kernels of the filters.
 *
 * The smoothing kernel for radius 3..7 grows from the 5 x 5 seed by
 * radius - 2 passes of the 3 x 3 seed on a 17 x 17 grid whose outer ring
 * stays 0; after each pass the values are halved (rounding up) until the
 * largest is at most 1024, which keeps the raw sums small.
 */
#include <algorithm>
#include <array>

#include "colour/filters.h"
#include "frame/logger.h"

namespace {

// Builds a square kernel of integer weights in two stages: raw whole-number weights first, then
// scaling to the requested total. Smoothing kernels of radius 1 and 2 are copied from the seeds,
// larger ones are grown by repeated convolution, and a box kernel starts with equal weights of 1.
// The raw weights stay in a local array, so the caller's kernel is written only after the
// arguments and the kind have been accepted.
constexpr std::array<int32_t, 9> kSeed3 = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr std::array<int32_t, 25> kSeed5 = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                            52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};
constexpr int kGrid = 17;
constexpr int32_t kPassCeiling = 1024;

using Grid = std::array<std::array<int32_t, kGrid>, kGrid>;

/* Raw smoothing weights of radius 3..7 into raw (row order, side n). */
void growSmoothingKernel(int radius, int32_t *raw)
{
    Grid grid{};
    // Each pass widens the 5 x 5 seed by one cell per side, so with this centre the finished
    // kernel starts at row and column 1. Radius 7 fills 1..15 and still leaves the outer ring
    // free.
    const int centre = radius + 1;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            grid[centre - 2 + i][centre - 2 + j] = kSeed5[i * 5 + j];
    for (int pass = 0; pass < radius - 2; ++pass) {
        // A pass writes to a separate grid because each sum needs neighbours that still hold their
        // old values.
        Grid next{};
        int32_t largest = 0;
        for (int y = 1; y < kGrid - 1; ++y)
            for (int x = 1; x < kGrid - 1; ++x) {
                int32_t sum = 0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        sum += kSeed3[i * 3 + j] * grid[y - 1 + i][x - 1 + j];
                next[y][x] = sum;
                largest = std::max(largest, sum);
            }
        // For radius 3 the centre comes to 4 * 127 + 2 * 208 + 124 = 1048, so one halving brings
        // it to 524.
        while (largest > kPassCeiling) {
            largest = 0;
            for (int y = 1; y < kGrid - 1; ++y)
                for (int x = 1; x < kGrid - 1; ++x) {
                    // Rounding up keeps a weight of 1 at 1, so the small corner weights never
                    // vanish.
                    next[y][x] = (next[y][x] + 1) >> 1;
                    largest = std::max(largest, next[y][x]);
                }
        }
        grid = next;
    }
    const int n = 2 * radius + 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            raw[i * n + j] = grid[1 + i][1 + j];
}

} // namespace

int fGetFixedFilter(int32_t *pKernel, long *plKernelWidth, long *plKernelHeight, long *plKernelSize, long lKernelType,
                    long lRadius, long lShift)
{
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // Tests each pointer because it also runs when one of them is missing, to zero the sizes that
    // can be written.
    const auto setSizes = [&](long side) {
        if (plKernelWidth != nullptr)
            *plKernelWidth = side;
        if (plKernelHeight != nullptr)
            *plKernelHeight = side;
        if (plKernelSize != nullptr)
            *plKernelSize = side * side;
    };
    int code = 1;
    if (pKernel == nullptr || plKernelWidth == nullptr || plKernelHeight == nullptr || plKernelSize == nullptr) {
        setSizes(0);
        code = -10;
    } else if (lRadius < 1 || lRadius > 7 || lShift < 0 || lShift > LVF_KERNEL_SHIFT) {
        setSizes(0);
        code = -2;
    } else {
        const long n = 2 * lRadius + 1;
        setSizes(n);
        std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> raw{};
        if (lKernelType == LVF_KERNEL_BOX)
            std::fill_n(raw.begin(), n * n, 1);
        else if (lKernelType == LVF_KERNEL_SMOOTH && lRadius == 1)
            std::copy(kSeed3.begin(), kSeed3.end(), raw.begin());
        else if (lKernelType == LVF_KERNEL_SMOOTH && lRadius == 2)
            std::copy(kSeed5.begin(), kSeed5.end(), raw.begin());
        else if (lKernelType == LVF_KERNEL_SMOOTH)
            growSmoothingKernel(static_cast<int>(lRadius), raw.data());
        else
            code = -2;
        // An unknown kind leaves the raw weights at 0, and the division below would then divide by
        // zero.
        if (code == 1) {
            int64_t sum = 0;
            for (long k = 0; k < n * n; ++k)
                sum += raw[k];
            // Division cuts the fraction, so the total can fall short: a 3 x 3 box at shift 12
            // gets 4096 / 9 = 455 per weight, 4095 in all. The 3 x 3 smoothing seed sums to 16 and
            // reaches 4096 exactly.
            for (long k = 0; k < n * n; ++k)
                pKernel[k] = static_cast<int32_t>((int64_t{1} << lShift) * raw[k] / sum);
        }
    }
    if (code < 0)
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", __FILE_NAME__, __LINE__, __func__);
    MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, code);
    return code;
}
