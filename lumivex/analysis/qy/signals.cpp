/* signals.cpp - resampling, normalisation and spectrum magnitudes. */
#include "signals.h"

#include <algorithm>
#include <cmath>

#include "frame/memory.h"
#include "tracked_alloc.h"

namespace {

constexpr int32_t kModeBits = QY_NORM_SCALE | QY_NORM_RANGE | QY_NORM_PEAK;

// Clearing the lowest set bit leaves 0 when at most one of the three bits is set: 4 & 3 = 0 is
// accepted, 6 & 5 = 4 is refused. Bits outside the mask do not count.
bool oneModeBit(int32_t mode)
{
    const int32_t bits = mode & kModeBits;
    return mode != 0 && (bits & (bits - 1)) == 0;
}

// A successful resampling replaces iNormMode with the single bit it applied, which fails this
// test. A destination used again therefore needs its iNormMode set anew before the next call.
bool acceptsNormalisation(int32_t normMode)
{
    return (normMode & QY_NORM_SCALE) != 0 && (normMode & (QY_NORM_RANGE | QY_NORM_PEAK)) != 0;
}

// Re-allocates a record's block, zero-filled, by its mode when too small.
bool growZeroed(int32_t pool, uint8_t *&block, int32_t &capacity, QYOwnerTag owner, int32_t mode, uint32_t bytes)
{
    // A block that is large enough is kept as it is, without clearing, so callers must write every
    // element they report. A failed allocation leaves the pointer and capacity variables
    // unchanged.
    if (block != nullptr && capacity >= 0 && uint32_t(capacity) >= bytes)
        return true;
    void *grown = mode == QY_ALLOC_TRACKED ? QY_ALLOC(pool, block, bytes, QY_ZERO_FILL, owner)
                                           : AllocateMemory(block, bytes, LV_ALLOC_ZERO);
    if (grown == nullptr)
        return false;
    block = static_cast<uint8_t *>(grown);
    capacity = static_cast<int32_t>(bytes);
    return true;
}

// N times the linear interpolation on the closed source, at i * M / N.
template <typename T, typename Sum> void interpolate(T *out, int32_t n, const T *in, int32_t m, Sum sum)
{
    // Equal lengths copy the samples as they are, without the weights.
    if (n == m) {
        std::copy(in, in + m, out);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // The product is formed in 64 bits because i * m can exceed int32. The weights n - e and e
        // add up to n, and the index after the last sample wraps to the first. For n = 4 and the
        // source 10, 20 the sums are 40, 60, 80, 60, the last one blending 20 with 10. The output
        // must not overlap the source, which is still being read.
        const int64_t position = int64_t{i} * m;
        const int32_t d = int32_t(position / n), e = int32_t(position % n);
        out[i] = sum(n - e, in[d], e, in[(d + 1) % m]);
    }
}

bool holds(const uint8_t *block, int32_t capacity, int32_t count, int32_t size)
{
    // The 64-bit product keeps a large count from wrapping into a small size that would pass.
    return block != nullptr && int64_t{count} * size <= capacity;
}

} // namespace

int32_t QYResampleSignal(int32_t pool, QYSignal *destination, const QYSignal *source, int32_t mode)
{
    if (destination == nullptr || source == nullptr || !oneModeBit(mode))
        return QY_PARAERROR;
    // The destination's iDataNumber is an input here: the caller sets the wanted length before the
    // call.
    const int32_t n = destination->iDataNumber, m = source->iDataNumber;
    if (n < 1 || m < 1 || !acceptsNormalisation(destination->iNormMode) ||
        !holds(source->cpBuf, source->iBufSize, m, 8))
        return QY_UNUSABLE;
    const std::optional<uint32_t> bytes = QYCheckedSize(n, 8);
    if (!bytes || !growZeroed(pool, destination->cpBuf, destination->iBufSize, destination->pfnOwner,
                              destination->iAllocMode, *bytes))
        return QY_LOWMEMORY;
    auto *out = reinterpret_cast<double *>(destination->cpBuf);
    const auto *in = reinterpret_cast<const double *>(source->cpBuf);
    interpolate(out, n, in, m, [](int32_t wa, double a, int32_t wb, double b) { return wa * a + wb * b; });
    if (mode & QY_NORM_PEAK) {
        const double peak = *std::max_element(out, out + n);
        // The destination already holds the unscaled sums at this point, and its iNormMode is
        // unchanged.
        if (peak == 0)
            return QY_UNUSABLE; // no peak to scale to
        // A common weight in the sums cancels in the division by the peak: 40, 60, 80, 60 with
        // dHigh 1 become 0.5, 0.75, 1, 0.75.
        for (int32_t i = 0; i < n; ++i)
            out[i] = out[i] * destination->dHigh / peak;
        destination->iNormMode = QY_NORM_PEAK;
    } else if (mode & QY_NORM_RANGE) {
        const auto [lo, hi] = std::minmax_element(out, out + n);
        // Copied out because lo and hi point into the array that the loop rewrites.
        const double low = *lo, high = *hi;
        if (low == high) {
            std::fill(out, out + n, destination->dLow);
            return QY_RANGE_CONSTANT;
        }
        for (int32_t i = 0; i < n; ++i)
            out[i] = (out[i] - low) * (destination->dHigh - destination->dLow) / (high - low) + destination->dLow;
        destination->iNormMode = QY_NORM_RANGE;
    } else if (mode & QY_NORM_SCALE) {
        // Each sum loses its fraction before it is scaled. With n = 4, a source scale of 1 and a
        // destination scale of 2, the sum 60 becomes 60 * 2 / 4 = 30.
        for (int32_t i = 0; i < n; ++i)
            out[i] = double(static_cast<int64_t>(out[i])) * destination->dScale / (n * source->dScale);
        destination->iNormMode = QY_NORM_SCALE;
    }
    return QY_SUCCESS;
}

int32_t QYResampleIntSignal(int32_t pool, QYIntSignal *destination, const QYIntSignal *source, int32_t mode)
{
    if (destination == nullptr || source == nullptr || !oneModeBit(mode))
        return QY_PARAERROR;
    const int32_t n = destination->iDataNumber, m = source->iDataNumber;
    if (n < 1 || m < 1 || !acceptsNormalisation(destination->iNormMode) ||
        !holds(source->cpBuf, source->iBufSize, m, 4))
        return QY_UNUSABLE;
    const std::optional<uint32_t> bytes = QYCheckedSize(n, 4);
    if (!bytes || !growZeroed(pool, destination->cpBuf, destination->iBufSize, destination->pfnOwner,
                              destination->iAllocMode, *bytes))
        return QY_LOWMEMORY;
    auto *out = reinterpret_cast<int32_t *>(destination->cpBuf);
    const auto *in = reinterpret_cast<const int32_t *>(source->cpBuf);
    // The interpolation sum is int32 arithmetic; wrapping, not overflow.
    interpolate(out, n, in, m, [](int32_t wa, int32_t a, int32_t wb, int32_t b) {
        return int32_t(uint32_t(wa) * uint32_t(a) + uint32_t(wb) * uint32_t(b));
    });
    // A zero divisor yields 0, so a peak or source scale of 0 fills the output with zeros and
    // still returns success, where the peak mode of QYResampleSignal returns QY_UNUSABLE.
    auto quotient = [](int64_t num, int64_t den) { return den == 0 ? int64_t{0} : num / den; };
    if (mode & QY_NORM_PEAK) {
        const int64_t peak = *std::max_element(out, out + n);
        for (int32_t i = 0; i < n; ++i)
            out[i] = int32_t(quotient(int64_t{out[i]} * destination->iHigh, peak));
        destination->iNormMode = QY_NORM_PEAK;
    } else if (mode & QY_NORM_RANGE) {
        const auto [lo, hi] = std::minmax_element(out, out + n);
        const int64_t low = *lo, high = *hi;
        if (low == high) {
            std::fill(out, out + n, destination->iLow);
            return QY_RANGE_CONSTANT;
        }
        // Widened to 64 bits before multiplying, then truncated: with low 40, high 80 and a target
        // of 0..255, the sum 60 gives 20 * 255 / 40 = 127.
        for (int32_t i = 0; i < n; ++i)
            out[i] = int32_t(destination->iLow +
                             (out[i] - low) * (int64_t{destination->iHigh} - destination->iLow) / (high - low));
        destination->iNormMode = QY_NORM_RANGE;
    } else if (mode & QY_NORM_SCALE) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = int32_t(quotient(int64_t{out[i]} * destination->iScale, int64_t{n} * source->iScale));
        destination->iNormMode = QY_NORM_SCALE;
    }
    return QY_SUCCESS;
}

int32_t QYResampleArray(double *destination, int32_t destinationLength, int32_t peak, const double *source,
                        int32_t sourceLength)
{
    if (destination == nullptr || source == nullptr || destinationLength < 1 || sourceLength < 1)
        return QY_PARAERROR;
    const int32_t n = destinationLength;
    // Dividing by n inside the sum gives true interpolated values, in line with the plain copy
    // made for equal lengths.
    interpolate(destination, n, source, sourceLength,
                [n](int32_t wa, double a, int32_t wb, double b) { return (wa * a + wb * b) / n; });
    const double largest = *std::max_element(destination, destination + n);
    // The destination keeps the interpolated values when this exit is taken.
    if (largest == 0)
        return QY_UNUSABLE;
    for (int32_t i = 0; i < n; ++i)
        destination[i] = destination[i] / largest * peak;
    return QY_SUCCESS;
}

int32_t QYComplexMagnitudes(int32_t pool, const QYBuffer *spectrum, QYBuffer *magnitudes)
{
    if (magnitudes == nullptr || spectrum == nullptr)
        return QY_PARAERROR;
    // iDataNumber counts doubles, stored as real and imaginary pairs; an odd last one is ignored.
    const int32_t m = spectrum->iDataNumber / 2;
    if (m < 0 || !holds(spectrum->cpBuf, spectrum->iBufSize, 2 * m, 8))
        return QY_PARAERROR;
    // The check above bounds 16 * m by an int32 size, so 8 * m cannot overflow.
    if (!growZeroed(pool, magnitudes->cpBuf, magnitudes->iBufSize, magnitudes->pfnOwner, magnitudes->iAllocMode,
                    uint32_t(8 * m)))
        return QY_LOWMEMORY;
    magnitudes->iDataNumber = m;
    const auto *x = reinterpret_cast<const double *>(spectrum->cpBuf);
    auto *out = reinterpret_cast<double *>(magnitudes->cpBuf);
    // Element k is written after pair 2k, 2k + 1 has been read and never ahead of it, so the
    // spectrum's own record can also receive the magnitudes.
    for (int32_t k = 0; k < m; ++k)
        out[k] = std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
    return QY_SUCCESS;
}

int32_t QYNormalizedMagnitudes(int32_t pool, const QYBuffer *spectrum, QYBuffer *magnitudes, double scale)
{
    const int32_t result = QYComplexMagnitudes(pool, spectrum, magnitudes);
    if (result != QY_SUCCESS)
        return result;
    auto *out = reinterpret_cast<double *>(magnitudes->cpBuf);
    const double a0 = magnitudes->iDataNumber > 0 ? out[0] : 0;
    // Written as a negation so that a NaN is refused along with 0 and an empty spectrum. The
    // magnitudes stay unscaled in that case.
    if (!(a0 > 0))
        return QY_NO_BASE_BIN;
    // Set directly, so bin 0 equals scale without rounding error; a0 was saved beforehand for the
    // other bins. With scale 100 and a0 = 4, a magnitude of 3 becomes 75.
    out[0] = scale;
    for (int32_t k = 1; k < magnitudes->iDataNumber; ++k)
        out[k] = scale / a0 * out[k];
    return QY_SUCCESS;
}
