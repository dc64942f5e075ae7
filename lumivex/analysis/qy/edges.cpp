/* edges.cpp - gradient edge maps of 8-bit maps. */
#include <cstdlib>

#include "morphology.h"
#include "tracked_alloc.h"

namespace {

// Marks edge pixels of an 8-bit map with 255 in an output map of the same size. Two families share
// the argument check and output allocation: the 2 x 2 measures run through windows2x2 as lambdas,
// while the 3 x 3 operators have their own loops. Pixels that are not edges are left as they are,
// so a caller's own buffer keeps its earlier marks and several passes can add up in one map.
constexpr uint8_t kEdge = 255;

uint8_t *edgeOutput(int32_t pool, uint8_t **output, int32_t width, int32_t height, QYOwnerTag owner)
{
    // A block is taken only for a null *output; otherwise the caller's buffer must hold width *
    // height bytes.
    if (*output == nullptr) {
        const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
        *output = bytes ? static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, *bytes, QY_ZERO_FILL, owner)) : nullptr;
    }
    return *output;
}

bool validArguments(const uint8_t *source, uint8_t **output, int32_t width, int32_t height)
{
    return source != nullptr && output != nullptr && width >= 0 && height >= 0;
}

// The result is cut to 16 bits before widening, so -32768 stays -32768 and does not exceed a limit
// of 0 or more.
int32_t abs16(int16_t v) { return v < 0 ? int32_t(int16_t(-v)) : v; } // 16-bit absolute value, as defined

// Visits the 2 x 2 windows; measure(a, b, c, d) decides the top-left mark.
template <typename Measure>
int32_t windows2x2(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                   QYOwnerTag owner, Measure marks)
{
    if (!validArguments(source, output, width, height))
        return QY_PARAERROR;
    uint8_t *out = edgeOutput(pool, output, width, height, owner);
    if (out == nullptr)
        return QY_LOWMEMORY;
    // The last row and column have no complete window and receive no mark; a map narrower or lower
    // than 2 gets none at all.
    for (int32_t y = 0; y + 1 < height; ++y)
        for (int32_t x = 0; x + 1 < width; ++x) {
            const uint8_t *p = source + int64_t{y} * width + x;
            if (marks(int32_t{p[0]}, int32_t{p[1]}, int32_t{p[width]}, int32_t{p[width + 1]}))
                out[int64_t{y} * width + x] = kEdge;
        }
    return QY_SUCCESS;
}

struct Cross {
    int32_t rows, columns, diagonals;
};
// For the window 10, 10 over 50, 50, rows is |20 - 100| = 80 while columns and diagonals are both
// 0. With byte input each lies between 0 and 510.
Cross crossDifferences(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return {std::abs(a + b - c - d), std::abs(a + c - b - d), std::abs(a + d - b - c)};
}

} // namespace

int32_t QYCrossDiffBandEdges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                             int32_t low, int32_t high, QYOwnerTag owner)
{
    return windows2x2(pool, source, width, height, output, owner, [low, high](int32_t a, int32_t b, int32_t c, int32_t d) {
        const Cross x = crossDifferences(a, b, c, d);
        // One difference inside the band is enough, even if another lies above high. With low at 0
        // or less and high at 0 or more, flat windows are marked too.
        for (const int32_t v : {x.rows, x.columns, x.diagonals})
            if (low <= v && v <= high)
                return true;
        return false;
    });
}

int32_t QYCrossDiffEdges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                         int32_t threshold, QYOwnerTag owner)
{
    return windows2x2(pool, source, width, height, output, owner, [threshold](int32_t a, int32_t b, int32_t c, int32_t d) {
        const Cross x = crossDifferences(a, b, c, d);
        // The comparison includes equality, so a threshold of 0 or less marks every window.
        return x.rows >= threshold || x.columns >= threshold || x.diagonals >= threshold;
    });
}

int32_t QYKernel2x2Edges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                         const int16_t kernel[4], int16_t scale, int16_t threshold, QYOwnerTag owner)
{
    // The kernel is tested here because the shared routine does not see it; the lambda reads it
    // for each window.
    if (output == nullptr || kernel == nullptr)
        return QY_PARAERROR;
    // Scaling the threshold avoids dividing each sum and losing its remainder: scale 4 and
    // threshold 10 require an absolute sum above 40.
    const int32_t limit = int32_t{scale} * threshold;
    return windows2x2(pool, source, width, height, output, owner, [kernel, limit](int32_t a, int32_t b, int32_t c, int32_t d) {
        // Only 16 bits are kept. Weights whose absolute values add up to at most 128 cannot wrap,
        // as 128 * 255 = 32640.
        const auto t = int16_t(kernel[0] * a + kernel[1] * b + kernel[2] * c + kernel[3] * d);
        return abs16(t) > limit;
    });
}

int32_t QYSobelEdges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                     int16_t threshold, QYOwnerTag owner)
{
    if (!validArguments(source, output, width, height))
        return QY_PARAERROR;
    uint8_t *out = edgeOutput(pool, output, width, height, owner);
    if (out == nullptr)
        return QY_LOWMEMORY;
    for (int32_t y = 1; y + 1 < height; ++y)
        for (int32_t x = 1; x + 1 < width; ++x) {
            // The three pointers stand on the left column of the rows above, at and below the
            // pixel, which is why the loops leave out the outer border.
            const uint8_t *t = source + int64_t{y - 1} * width + x - 1, *m = t + width, *b = m + width;
            const auto gy = int16_t(t[0] + 2 * t[1] + t[2] - b[0] - 2 * b[1] - b[2]);
            // Columns of 0, 0 and 100 give gx = -400 and gy = 0, so threshold 399 marks the pixel
            // and 400 does not. Neither gradient exceeds 1020 in size, so 16 bits hold it.
            const auto gx = int16_t(t[0] + 2 * m[0] + b[0] - t[2] - 2 * m[2] - b[2]);
            if (abs16(gx) + abs16(gy) > threshold)
                out[int64_t{y} * width + x] = kEdge;
        }
    return QY_SUCCESS;
}

int32_t QYKernel3x3Edges(int32_t pool, const uint8_t *source, int32_t width, int32_t height, uint8_t **output,
                         const int16_t kernel[9], int16_t scale, int16_t threshold, QYOwnerTag owner)
{
    if (!validArguments(source, output, width, height) || kernel == nullptr)
        return QY_PARAERROR;
    uint8_t *out = edgeOutput(pool, output, width, height, owner);
    if (out == nullptr)
        return QY_LOWMEMORY;
    const int32_t limit = int32_t{scale} * threshold;
    const int16_t *k = kernel;
    for (int32_t y = 0; y + 2 < height; ++y)
        for (int32_t x = 0; x + 2 < width; ++x) {
            const uint8_t *t = source + int64_t{y} * width + x, *m = t + width, *b = m + width;
            // One kernel serves both directions: p takes its outer columns and q its outer rows,
            // so the centre weight k[4] is not used.
            const auto p = int16_t(k[0] * t[0] + k[2] * t[2] + k[3] * m[0] + k[5] * m[2] + k[6] * b[0] + k[8] * b[2]);
            const auto q = int16_t(k[0] * t[0] + k[1] * t[1] + k[2] * t[2] + k[6] * b[0] + k[7] * b[1] + k[8] * b[2]);
            if (abs16(p) + abs16(q) > limit)
                out[int64_t{y} * width + x] = kEdge;
        }
    return QY_SUCCESS;
}
