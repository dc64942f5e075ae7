/* conversions.cpp - point rotation, bit planes, two-level images,
 * histogram and gray conversion. */
#include "conversions.h"

#include <cstring>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/numeric.h"
#include "tracked_alloc.h"

namespace {

// A zero-filled block of bytes from the pool (owner 2: untracked).
uint8_t *takeBlock(int32_t pool, uint32_t bytes, QYOwnerTag owner)
{
    return static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, bytes, QY_ZERO_FILL, owner));
}

// Mode 1: (re)allocate the caller's block, zero-filled; 2 and 4: the
// caller's block of capacity bytes, cleared. Null with the result.
uint8_t *modeBlock(int32_t pool, void *argument, int32_t capacity, int32_t mode, uint32_t bytes, QYOwnerTag owner,
                   int32_t &result)
{
    result = QY_SUCCESS;
    // In this mode the argument is the address of the caller's pointer; in modes 2 and 4 it is the
    // block itself.
    if (mode == 1) {
        auto **caller = static_cast<uint8_t **>(argument);
        // The caller's pointer is replaced only on success, so a failure does not overwrite it
        // with null.
        void *grown = QY_ALLOC(pool, *caller, bytes, QY_ZERO_FILL, owner);
        if (grown == nullptr) {
            result = QY_LOWMEMORY;
            return nullptr;
        }
        *caller = static_cast<uint8_t *>(grown);
        return *caller;
    }
    if (mode == 2 || mode == 4) {
        // The sign is tested first, because -1 converted to unsigned would pass as a huge
        // capacity.
        if (capacity < 0 || uint32_t(capacity) < bytes) {
            result = QY_TOOSMALL;
            return nullptr;
        }
        std::memset(argument, 0, bytes);
        return static_cast<uint8_t *>(argument);
    }
    result = QY_PARAERROR;
    return nullptr;
}

} // namespace

// Rotates points about the origin by an angle in degrees and writes x and y as pairs of doubles. A
// null *output is allocated here; a block supplied by the caller must have room for 2 * n doubles,
// as its size is not checked.
int32_t QYRotatePoints(int32_t pool, const QYPoint *points, int32_t n, double **output, QYOwnerTag owner,
                       double angle)
{
    if (output == nullptr || n < 0)
        return QY_PARAERROR;
    if (n == 0)
        return QY_NOTHING;
    if (points == nullptr)
        return QY_PARAERROR;
    if (*output == nullptr) {
        // One point takes 16 bytes, two doubles of 8.
        const std::optional<uint32_t> bytes = QYCheckedSize(n, 16);
        *output = bytes ? reinterpret_cast<double *>(takeBlock(pool, *bytes, owner)) : nullptr;
        if (*output == nullptr)
            return QY_LOWMEMORY;
    }
    // Computed once for all points. At 90 degrees c is 0 and s is 1, so (1, 0) turns into (0, 1).
    const double c = CosDeg(angle), s = SinDeg(angle);
    for (int32_t i = 0; i < n; ++i) {
        (*output)[2 * i] = points[i].x * c - points[i].y * s;
        (*output)[2 * i + 1] = points[i].x * s + points[i].y * c;
    }
    return QY_SUCCESS;
}

// Sets one bit for each source pixel from low to high, both included. When *output is not null it
// is used as it stands and must hold *bytesPerRow * height bytes.
int32_t QYBandToBitPlane(int32_t pool, uint8_t **output, int32_t *bytesPerRow, const uint8_t *source, int32_t width,
                         int32_t height, uint8_t low, uint8_t high, QYOwnerTag owner)
{
    if (output == nullptr || bytesPerRow == nullptr || width < 0 || height < 0 ||
        (source == nullptr && width > 0 && height > 0))
        return QY_PARAERROR;
    // Rounds up to whole bytes: a width of 10 needs 2.
    const int32_t n = (width + 7) / 8;
    *bytesPerRow = n;
    if (*output == nullptr) {
        const std::optional<uint32_t> bytes = QYCheckedSize(n, height);
        *output = bytes ? takeBlock(pool, *bytes, owner) : nullptr;
        if (*output == nullptr)
            return QY_LOWMEMORY;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = source + int64_t{y} * width;
        uint8_t *out = *output + int64_t{y} * n;
        // The bits are only ever set below, so old contents of a supplied block have to go first.
        // This also leaves the unused bits at the end of a row at zero.
        std::memset(out, 0, size_t(n));
        for (int32_t x = 0; x < width; ++x) {
            // With low above high no value matches and the plane stays empty.
            const bool set = low == high ? in[x] == low : (in[x] >= low && in[x] <= high);
            // The leftmost pixel is the highest bit: x = 10 falls into byte 1 with the mask 0x20.
            if (set)
                out[x / 8] = uint8_t(out[x / 8] | (0x80u >> (x % 8)));
        }
    }
    return QY_SUCCESS;
}

// Expands a one-bit image to 24 bits per pixel, with set bits becoming 128 in all three channels
// and the others 0. The destination's allocation mode decides how its block is obtained; in a mode
// other than tracked or plain the existing block is used and must already be large enough.
int32_t QYBWTo2ValueRGB(int32_t pool, QYImage *source, QYImage *destination, int32_t bytesPerLine, int32_t polarity)
{
    if (source == nullptr || destination == nullptr || source->iWidth < 0 || source->iHeight < 0 ||
        int64_t{bytesPerLine} < int64_t{3} * source->iWidth ||
        source->iBytesPerLine < (int64_t{source->iWidth} + 7) / 8 ||
        (source->cpData == nullptr && source->iWidth > 0 && source->iHeight > 0))
        return QY_PARAERROR;
    // The header is filled in before the block is obtained, so after a failed allocation it
    // already describes the new image while cpData is null.
    destination->iWidth = source->iWidth;
    destination->iHeight = source->iHeight;
    destination->sXResolution = source->sXResolution;
    destination->sYResolution = source->sYResolution;
    destination->ucBitsPerPixel = 24;
    destination->iBytesPerLine = bytesPerLine;
    const std::optional<uint32_t> size = QYCheckedSize(bytesPerLine, source->iHeight);
    uint8_t *block = destination->cpData;
    if (!size) {
        block = nullptr;
    } else if (destination->iAllocMode == QY_ALLOC_TRACKED) {
        block = static_cast<uint8_t *>(QY_ALLOC(pool, destination->cpData, *size, 0, destination->pfnOwner));
    } else if (destination->iAllocMode == QY_ALLOC_PLAIN) {
        block = static_cast<uint8_t *>(AllocateMemory(destination->cpData, *size, 0));
        if (block == nullptr && destination->cpData != nullptr)
            FreeMemory(destination->cpData); // an untracked block would be lost with the pointer
    }
    destination->cpData = block;
    if (block == nullptr)
        return QY_LOWMEMORY;
    // Covers the padding at the line ends as well as the pixels, so the loop below writes only the
    // set ones.
    std::memset(block, 0, *size);
    const int32_t used = (source->iWidth + 7) / 8;
    for (int32_t y = 0; y < source->iHeight; ++y) {
        uint8_t *bits = source->cpData + int64_t{y} * source->iBytesPerLine;
        // The inversion happens in the source image itself and remains after the call; a second
        // call with polarity 0 turns the bits back. Unused bits in the last byte flip too, but the
        // pixel loop stops at iWidth and does not read them.
        if (polarity == 0)
            for (int32_t i = 0; i < used; ++i)
                bits[i] = uint8_t(~bits[i]);
        uint8_t *out = block + int64_t{y} * bytesPerLine;
        for (int32_t x = 0; x < source->iWidth; ++x)
            if (bits[x / 8] & (0x80u >> (x % 8)))
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 128;
    }
    return QY_SUCCESS;
}

// Maps each byte to one of two values. A value equal to the threshold counts as not above it: with
// 127, a source byte of 127 gives atOrBelow and 128 gives above. A negative threshold puts every
// pixel above, one of 255 or more puts none there.
int32_t QYThresholdTo2Value(int32_t pool, const uint8_t *source, uint8_t **output, int32_t width, int32_t height,
                            int16_t threshold, uint8_t atOrBelow, uint8_t above, QYOwnerTag owner)
{
    if (output == nullptr || width < 0 || height < 0 || (source == nullptr && width > 0 && height > 0))
        return QY_PARAERROR;
    const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
    if (!bytes)
        return QY_LOWMEMORY;
    if (*output == nullptr) {
        *output = takeBlock(pool, *bytes, owner);
        if (*output == nullptr)
            return QY_LOWMEMORY;
    }
    // One byte per pixel, so the checked size is also the pixel count.
    for (uint32_t i = 0; i < *bytes; ++i)
        (*output)[i] = int32_t{source[i]} > threshold ? above : atOrBelow;
    return QY_SUCCESS;
}

int32_t QYGrayHistogram(int32_t pool, const uint8_t *source, int32_t width, int32_t height, void *histogram,
                        int32_t capacity, int32_t mode, QYOwnerTag owner)
{
    if (histogram == nullptr || width < 0 || height < 0 || (source == nullptr && width > 0 && height > 0))
        return QY_PARAERROR;
    int32_t result = QY_SUCCESS;
    // 1024 bytes are 256 counters of 4 bytes, and capacity is in bytes too. The block comes back
    // cleared in each mode, so counts do not add up over calls.
    auto *bins = reinterpret_cast<int32_t *>(modeBlock(pool, histogram, capacity, mode, 1024, owner, result));
    if (bins == nullptr)
        return result;
    const int64_t total = int64_t{width} * height;
    for (int64_t i = 0; i < total; ++i)
        ++bins[source[i]];
    return QY_SUCCESS;
}

// Forms a weighted mean of the three channels. In modes 2 and 4 count holds the output's capacity
// in bytes and is required; in mode 1 it is optional and receives the size.
int32_t QYRGBToGray(int32_t pool, const uint8_t *source, void *output, int32_t *count, int32_t mode, int32_t width,
                    int32_t height, int32_t weight0, int32_t weight1, int32_t weight2, QYOwnerTag owner)
{
    // Summed in 64 bits, since three large weights can exceed 32. A sum of zero is refused below
    // because it is the divisor.
    const int64_t sum = int64_t{weight0} + weight1 + weight2;
    if (weight0 < 0 || weight1 < 0 || weight2 < 0 || sum == 0 || width < 0 || height < 0 || source == nullptr ||
        output == nullptr || ((mode == 2 || mode == 4) && count == nullptr))
        return QY_PARAERROR;
    const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
    if (!bytes)
        return QY_LOWMEMORY;
    int32_t result = QY_SUCCESS;
    uint8_t *gray = modeBlock(pool, output, count != nullptr ? *count : 0, mode, *bytes, owner, result);
    if (gray == nullptr)
        return result;
    if (mode == 1 && count != nullptr)
        *count = static_cast<int32_t>(*bytes);
    for (uint32_t i = 0; i < *bytes; ++i) {
        const uint8_t *p = source + 3 * int64_t{i};
        // Adding half the sum rounds to the nearest value: weights 1, 2, 1 and bytes 10, 20, 33
        // give (83 + 2) / 4 = 21. As no weight is negative, the mean stays within 0 to 255 and
        // fits the byte.
        gray[i] = static_cast<uint8_t>((weight0 * int64_t{p[0]} + weight1 * int64_t{p[1]} + weight2 * int64_t{p[2]} +
                                        sum / 2) /
                                       sum);
    }
    return QY_SUCCESS;
}
