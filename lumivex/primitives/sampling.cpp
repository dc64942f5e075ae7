/*
 * sampling.cpp - sampling and conversion into work planes (see sampling.h).
 */
#include "primitives/sampling.h"

#include <array>

#include "frame/memory.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"
#include "primitives/arrays.h"
#include "primitives/gray_kernel.h"

namespace {

// Turns packed 1-bit, gray and three- or four-byte colour pixels into gray planes, colour planes
// or 0/1 matrices, usually at a reduced size. The public functions mostly bind a pixel layout, a
// set/clear pair or a threshold and pass the work to a shared helper. Such a helper checks its
// divisor or size, allocates, fills the buffer row by row and stores the caller's pointers last,
// so an early return leaves them untouched. Threshold sampling runs in two passes over the source:
// a histogram yields a level, then samples are compared with it. No state is kept between calls.
bool bitSet(const uint8_t *row, uint64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

/* A zero-filled plane of w x h x depth bytes, or null. The fill is left
 * out when the caller writes every byte itself, as it could not be seen. */
uint8_t *newPlane(uint64_t w, uint64_t h, uint64_t depth, bool everyByteWritten = false)
{
    // The row product needs its own check, because checkedBufferSize receives only two factors and
    // could not notice that one of them had already wrapped.
    uint64_t rowBytes = 0;
    if (__builtin_mul_overflow(w, depth, &rowBytes))
        return nullptr;
    const auto bytes = lv::checkedBufferSize(h, rowBytes);
    if (!bytes)
        return nullptr;
    return static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, everyByteWritten ? 0 : LV_ALLOC_ZERO));
}

/* Index along one axis of the bottom-right grid. */
uint64_t bottomRight(uint64_t n, uint64_t reduced, uint64_t i, uint64_t step)
{
    // With reduced = n / step and i < reduced, the subtracted part is at most n - step, so the
    // unsigned result cannot wrap. For n = 10 and step = 3, reduced is 3 and i = 0, 1, 2 gives 3,
    // 6, 9.
    return n - 1 - (reduced - 1 - i) * step;
}

// Both ends are inclusive gray levels.
struct Quarter {
    int first, last;
};

// Finds the quarter of the gray range holding the most samples, takes the mean level inside it,
// and walks from the mean toward the other end of the range until a nearly empty level turns up.
// That level separates the dominant tone from the rest. n must be the total of hist and above
// zero.
int autoThreshold(const std::array<int64_t, 256> &hist, int64_t n, const std::array<Quarter, 4> &quarters)
{
    std::array<int64_t, 4> count{};
    std::array<int64_t, 4> sum{};
    for (int q = 0; q < 4; ++q)
        for (int v = quarters[q].first; v <= quarters[q].last; ++v) {
            count[q] += hist[v];
            sum[q] += v * hist[v];
        }
    // A level counts as nearly empty below 0.16 percent of the samples: with n = 10000, at most 15
    // of them.
    constexpr double kRareShare = 0.0016;
    // Ties go to the darkest quarter, which is the one case searched upward.
    if (count[0] >= count[1] && count[0] >= count[2] && count[0] >= count[3]) {
        const int64_t mean = count[0] > 0 ? sum[0] / count[0] : 0;
        double previous = 0.0;
        int64_t cumulative = 0;
        // The walk begins at 0 rather than at the mean so that the running share is complete; now
        // - previous is then the share of level j alone.
        for (int j = 0; j < 256; ++j) {
            cumulative += hist[j];
            const double now = static_cast<double>(cumulative) / static_cast<double>(n);
            if (j >= mean && now - previous < kRareShare)
                return j;
            previous = now;
        }
        // No level from the mean up was rare enough. Under a strict greater-than test, 64 still
        // leaves the whole dark quarter at 0.
        return 64;
    }
    // Here some other quarter strictly exceeds count[0], so the dominant count is above zero and
    // the division for its mean needs no guard.
    int dominant = 3;
    if (count[1] >= count[2] && count[1] >= count[3])
        dominant = 1;
    else if (count[2] >= count[3])
        dominant = 2;
    // Each usable entry lies below its quarter's first level, so the whole dominant quarter
    // compares as greater. Entry 0 only fills the array, since dominant is 1 to 3 here.
    const int fallback = std::array<int, 4>{0, 63, 127, 191}[dominant];
    const int64_t mean = sum[dominant] / count[dominant];
    double previous = 0.0;
    int64_t cumulative = 0;
    // Mirror of the dark case: shares build up from 255 and the first rare level at or below the
    // mean wins.
    for (int j = 255; j >= 0; --j) {
        cumulative += hist[j];
        const double now = static_cast<double>(cumulative) / static_cast<double>(n);
        if (j <= mean && now - previous < kRareShare)
            return j;
        previous = now;
    }
    return fallback;
}

template <class Sample>
int autoThresholdOf(uint64_t width, uint64_t height, uint16_t vstep, uint16_t hstep, Sample sample,
                    const std::array<Quarter, 4> &quarters)
{
    // A zero step would never advance the loops below, so it is raised to 1.
    const uint64_t v = vstep > 0 ? vstep : 1;
    const uint64_t h = hstep > 0 ? hstep : 1;
    std::array<int64_t, 256> hist{};
    int64_t n = 0;
    // These loops also visit a last partial step, unlike the matrix, whose size is rounded down.
    // Height 10 with step 4 reads rows 0, 4 and 8 here, while the matrix has two rows.
    for (uint64_t y = 0; y < height; y += v)
        for (uint64_t x = 0; x < width; x += h) {
            ++hist[sample(y, x)];
            ++n;
        }
    // Without samples the shares would divide by zero.
    if (n == 0)
        return 0;
    return autoThreshold(hist, n, quarters);
}

constexpr std::array<Quarter, 4> kGrayQuarters{{{0, 63}, {64, 127}, {128, 191}, {192, 255}}};
// Level 128 belongs to the second quarter here but to the third for gray, so the two tables are
// not interchangeable.
constexpr std::array<Quarter, 4> kColorQuarters{{{0, 63}, {64, 128}, {129, 191}, {192, 255}}};

// Equal weights, truncated, unlike workGrayOf: pure red (255, 0, 0) gives 85 here and 76 there.
int meanOf(const uint8_t *p) { return (p[0] + p[1] + p[2]) / 3; }

template <class Sample>
int sampleToMatrix(uint8_t ***matrix, uint64_t width, uint64_t height, int threshold, uint16_t vstep, uint16_t hstep,
                   Sample sample)
{
    // The steps are divisors below, so zero is refused rather than raised to 1 as in the histogram
    // pass.
    if (vstep == 0 || hstep == 0)
        return 0;
    const uint64_t rows = height / vstep;
    const uint64_t cols = width / hstep;
    uint8_t **m = nullptr;
    if (!AllocMatrixU8(rows, cols, &m))
        return 0;
    for (uint64_t i = 0; i < rows; ++i)
        for (uint64_t j = 0; j < cols; ++j)
            m[i][j] = sample(i * vstep, j * hstep) > threshold ? 1 : 0;
    *matrix = m;
    return 1;
}

int expandBW(const uint8_t *src, int64_t srcRowBytes, uint8_t **plane, int64_t width, int32_t height, uint8_t set,
             uint8_t clear, uint8_t padding)
{
    // Checked before the casts, which would turn a negative size into a huge unsigned one.
    if (width < 0 || height < 0)
        return 0;
    uint8_t *out = newPlane(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 1);
    if (out == nullptr)
        return 0;
    uint8_t *o = out;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t *row = src + y * srcRowBytes;
        // The row length test comes first, so bitSet is never asked for a byte outside the row.
        // With width 20 and srcRowBytes 2, pixels 16 to 19 get the padding value. Output rows
        // follow each other without gaps.
        for (int64_t x = 0; x < width; ++x)
            *o++ = (x >> 3) >= srcRowBytes ? padding : (bitSet(row, static_cast<uint64_t>(x)) ? set : clear);
    }
    *plane = out;
    return 1;
}

/* (width / factor) x (height / factor) samples of the top-left grid as set
 * or clear values; samples at or beyond the row length are padding (255,
 * reached only by the inverted form). */
int expandScaled(const uint8_t *src, uint64_t srcRowBytes, uint8_t **plane, uint64_t width, uint64_t height,
                 uint64_t *outWidth, uint64_t *outHeight, int32_t factor, uint8_t set, uint8_t clear)
{
    // Rejects zero before the division and negatives before the unsigned cast.
    if (factor < 1)
        return 0;
    const uint64_t f = static_cast<uint64_t>(factor);
    const uint64_t ow = width / f;
    const uint64_t oh = height / f;
    uint8_t *out = newPlane(ow, oh, 1);
    if (out == nullptr)
        return 0;
    for (uint64_t i = 0; i < oh; ++i) {
        const uint8_t *row = src + i * f * srcRowBytes;
        for (uint64_t j = 0; j < ow; ++j) {
            const uint64_t x = j * f;
            out[i * ow + j] = (x >> 3) >= srcRowBytes ? 255 : (bitSet(row, x) ? set : clear);
        }
    }
    *plane = out;
    *outWidth = ow;
    *outHeight = oh;
    return 1;
}

/* Reduced gray plane of colour pixels of the given size and R offset,
 * bottom-right grid. */
int colorToGrayReduced(const uint8_t *src, uint8_t **plane, uint64_t width, uint64_t height, uint64_t *outWidth,
                       uint64_t *outHeight, int32_t factor, uint64_t depth, uint64_t red)
{
    if (factor < 1)
        return 0;
    const uint64_t ow = width / static_cast<uint64_t>(factor);
    const uint64_t oh = height / static_cast<uint64_t>(factor);
    uint8_t *out = newPlane(ow, oh, 1);
    if (out == nullptr)
        return 0;
    for (uint64_t i = 0; i < oh; ++i) {
        // Source rows are taken as exactly width * depth bytes, with no row padding.
        const uint8_t *row = src + bottomRight(height, oh, i, factor) * width * depth;
        for (uint64_t j = 0; j < ow; ++j) {
            // Adding red moves p to the R byte, so p[0] to p[2] are R, G, B whether the unused
            // byte leads or trails.
            const uint8_t *p = row + bottomRight(width, ow, j, factor) * depth + red;
            out[i * ow + j] = workGrayOf(p[0], p[1], p[2]);
        }
    }
    *plane = out;
    *outWidth = ow;
    *outHeight = oh;
    return 1;
}

int subsample(const uint8_t *src, uint64_t height, uint64_t width, uint8_t **plane, uint64_t *outHeight,
              uint64_t *outWidth, int32_t step, uint64_t depth)
{
    if (step < 1)
        return 0;
    const uint64_t ow = width / static_cast<uint64_t>(step);
    const uint64_t oh = height / static_cast<uint64_t>(step);
    uint8_t *out = newPlane(ow, oh, depth);
    if (out == nullptr)
        return 0;
    for (uint64_t i = 0; i < oh; ++i) {
        const uint8_t *row = src + bottomRight(height, oh, i, step) * width * depth;
        for (uint64_t j = 0; j < ow; ++j) {
            const uint8_t *p = row + bottomRight(width, ow, j, step) * depth;
            // Pixels are copied whole, without averaging neighbours.
            for (uint64_t c = 0; c < depth; ++c)
                out[(i * ow + j) * depth + c] = p[c];
        }
    }
    *plane = out;
    *outHeight = oh;
    *outWidth = ow;
    return 1;
}

} // namespace

// Index 0 is the least significant bit, the reverse of bitSet's order. Indices 8 to 31 give 0; the
// index must stay below 32, the width of the shifted value.
uint32_t GetBit(uint32_t index, uint8_t byte) { return (static_cast<uint32_t>(byte) >> index) & 1u; }

int SampleBWToMatrix(const uint8_t *src, int /*unused*/, uint8_t ***matrix, uint64_t width, uint64_t height,
                     uint16_t vstep, uint16_t hstep)
{
    if (vstep == 0 || hstep == 0)
        return 0;
    const uint64_t rows = height / vstep;
    const uint64_t cols = width / hstep;
    const uint64_t rowBytes = (width + 7) / 8;
    uint8_t **m = nullptr;
    if (!AllocMatrixU8(rows, cols, &m))
        return 0;
    for (uint64_t i = 0; i < rows; ++i) {
        const uint8_t *row = src + bottomRight(height, rows, i, vstep) * rowBytes;
        // Counting down with j-- > 0 ends correctly for an unsigned index. No padding test is
        // needed, because the largest column is width - 1, which lies inside rowBytes.
        for (uint64_t j = cols; j-- > 0;)
            m[i][j] = bitSet(row, bottomRight(width, cols, j, hstep)) ? 1 : 0;
    }
    *matrix = m;
    return 1;
}

int AutoThresholdGray(const uint8_t *src, uint64_t width, uint64_t height, uint16_t vstep, uint16_t hstep)
{
    return autoThresholdOf(
        width, height, vstep, hstep, [&](uint64_t y, uint64_t x) { return src[y * width + x]; }, kGrayQuarters);
}

int AutoThresholdColor(const uint8_t *src, uint64_t width, uint64_t height, uint16_t vstep, uint16_t hstep)
{
    return autoThresholdOf(
        width, height, vstep, hstep, [&](uint64_t y, uint64_t x) { return meanOf(src + (y * width + x) * 3); },
        kColorQuarters);
}

int SampleGrayToMatrix(const uint8_t *src, uint8_t ***matrix, uint64_t width, uint64_t height, uint8_t threshold,
                       uint16_t vstep, uint16_t hstep)
{
    // An automatic level of 0 is used as it stands, and then every nonzero sample becomes 1.
    const int level = threshold != 0 ? threshold : AutoThresholdGray(src, width, height, vstep, hstep);
    return sampleToMatrix(matrix, width, height, level, vstep, hstep,
                          [&](uint64_t y, uint64_t x) { return static_cast<int>(src[y * width + x]); });
}

int SampleColorToMatrix(const uint8_t *src, uint8_t ***matrix, uint64_t width, uint64_t height, uint8_t threshold,
                        uint16_t vstep, uint16_t hstep)
{
    const int level = threshold != 0 ? threshold : AutoThresholdColor(src, width, height, vstep, hstep);
    return sampleToMatrix(matrix, width, height, level, vstep, hstep,
                          [&](uint64_t y, uint64_t x) { return meanOf(src + (y * width + x) * 3); });
}

int ExpandBWToGray(const uint8_t *src, int64_t srcRowBytes, uint8_t **plane, int64_t width, int32_t height)
{
    return expandBW(src, srcRowBytes, plane, width, height, 255, 0, 0);
}

int ExpandBWToGrayInverted(const uint8_t *src, int64_t srcRowBytes, uint8_t **plane, int64_t width, int32_t height)
{
    return expandBW(src, srcRowBytes, plane, width, height, 0, 255, 255);
}

// Width 20 with factor 3 gives 16 / 3 = 5 columns, where the inverted form gives 6. srcRowBytes
// follows the sizes here but precedes plane in that form.
int ExpandBWToGrayScaled(const uint8_t *src, uint8_t **plane, uint64_t width, uint64_t height, uint64_t srcRowBytes,
                         uint64_t *outWidth, uint64_t *outHeight, int32_t factor)
{
    // Starting from the width rounded down to 8, no sample is padding.
    return expandScaled(src, srcRowBytes, plane, width & ~uint64_t{7}, height, outWidth, outHeight, factor, 255, 0);
}

int ExpandBWToGrayInvertedScaled(const uint8_t *src, uint64_t srcRowBytes, uint8_t **plane, uint64_t width,
                                 uint64_t height, uint64_t *outWidth, uint64_t *outHeight, int32_t factor)
{
    return expandScaled(src, srcRowBytes, plane, width, height, outWidth, outHeight, factor, 0, 255);
}

int ColorToGrayPlane(const uint8_t *src, uint8_t **plane, int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return 0;
    // Both factors are below 2^31, so the 64-bit product cannot wrap.
    const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The zero fill is skipped because the conversion is handed the full pixel count, one output
    // byte each.
    uint8_t *out = newPlane(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 1, true);
    if (out == nullptr)
        return 0;
    lvprim::workGrayRGB(src, out, n);
    *plane = out;
    return 1;
}

int ColorToGrayScaled(const uint8_t *src, uint8_t **plane, uint64_t width, uint64_t height, uint64_t *outWidth,
                      uint64_t *outHeight, int32_t factor)
{
    return colorToGrayReduced(src, plane, width, height, outWidth, outHeight, factor, 3, 0);
}

int ScaleToGrayByMode(const uint8_t *src, uint8_t **plane, uint64_t width, uint64_t height, uint64_t *outWidth,
                      uint64_t *outHeight, int32_t factor, const NIDATA *record)
{
    const uint32_t mode = record->InImage.ScanMode;
    // This error is nonzero, so callers must compare the result with 1 rather than test it for
    // truth.
    if (!lv::isColourMode(mode))
        return ERR_NOTSUPPORT;
    return colorToGrayReduced(src, plane, width, height, outWidth, outHeight, factor, lv::modePixelBytes(mode),
                              uint64_t(lv::modeFirstColourByte(mode)));
}

int SubsampleGray(const uint8_t *src, uint64_t height, uint64_t width, uint8_t **plane, uint64_t *outHeight,
                  uint64_t *outWidth, int32_t step)
{
    return subsample(src, height, width, plane, outHeight, outWidth, step, 1);
}

int SubsampleColor(const uint8_t *src, uint64_t height, uint64_t width, uint8_t **plane, uint64_t *outHeight,
                   uint64_t *outWidth, int32_t step)
{
    return subsample(src, height, width, plane, outHeight, outWidth, step, 3);
}
