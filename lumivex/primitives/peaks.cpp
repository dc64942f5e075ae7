/*
 * peaks.cpp - histogram peaks, valleys and plots (see peaks.h).
 */
#include "primitives/peaks.h"

#include <array>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

// Finds peaks and valleys in 256-bin histograms and draws them as a 256 x 256 RGB picture.
// PlotHistogram owns the picture buffer and passes it to RenderHistogramPlot, which finds the
// peaks first, scales the bars to the highest one and then searches a valley on both sides of each
// peak. Smoothing is a separate step that changes the histogram in place, so a caller wanting
// fewer small peaks must run it beforehand.
constexpr int kSide = 256;
constexpr int kRowBytes = kSide * 3;

struct Colour {
    uint8_t r, g, b;
};

// Clips silently, because marks near a border reach past the picture.
void putPixel(uint8_t *picture, int64_t x, int64_t y, Colour c)
{
    if (x < 0 || x >= kSide || y < 0 || y >= kSide)
        return;
    uint8_t *p = picture + y * kRowBytes + x * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

/* A vertical tick around the height and, for heights inside the picture,
 * a horizontal one at it. */
void mark(uint8_t *picture, int64_t position, int64_t height, Colour c)
{
    // Seven pixels centred on the bar's top pixel: height 64 covers rows 189 to 195 around row
    // 192.
    for (int64_t j = height - 4; j <= height + 2; ++j)
        putPixel(picture, position, 255 - j, c);
    if (height >= 1 && height <= 256)
        for (int64_t x = position - 3; x <= position + 3; ++x)
            putPixel(picture, x, 256 - height, c);
}

} // namespace

void SmoothHistogram3(int32_t *h, int32_t passes)
{
    // Results go to a second array so that each bin is computed from the old neighbours. Division
    // rounds down, so counts can shrink with every pass.
    std::array<int32_t, 256> next{};
    for (int32_t pass = 0; pass < passes; ++pass) {
        next[0] = (2 * h[0] + h[1]) / 3;
        next[255] = (2 * h[255] + h[254]) / 3;
        for (int j = 1; j < 255; ++j)
            next[j] = (h[j - 1] + 2 * h[j] + h[j + 1]) >> 2;
        for (int j = 0; j < 256; ++j)
            h[j] = next[j];
    }
}

// Needs room for 128 peaks, since two peaks have at least one lower bin between them. Without a
// peak, highest is not written.
void FindHistogramPeaks(const int32_t *h, int32_t *peaks, int32_t *count, int32_t *highest)
{
    *count = 0;
    // Starting from 0 lets a positive bin 0 count as a rise.
    int32_t previous = 0;
    int32_t best = 0;
    int start = 0;
    bool rising = false;
    for (int i = 0; i < 256; ++i) {
        const int32_t v = h[i];
        if (v > previous) {
            start = i;
            rising = true;
        } else if (v < previous) {
            if (rising) {
                // Strictly greater, so the leftmost of equal peaks wins; highest gets the first
                // bin of a plateau, not its middle.
                if (highest != nullptr && previous > best) {
                    *highest = start;
                    best = previous;
                }
                // Middle of the plateau start..i-1: a rise at 10 and a fall at 13 give 11.
                peaks[(*count)++] = (i + start - 1) >> 1;
            }
            rising = false;
        }
        previous = v;
    }
    if (rising) {
        peaks[(*count)++] = 255;
        if (highest != nullptr && h[255] > best)
            *highest = 255;
    }
}

int32_t FindValleyLeft(const int32_t *h, int32_t peak)
{
    // Holds the near edge of the valley floor. With the peak at 30 and a floor of 20..24, it is 24
    // when bin 19 rises, and (24 + 20) >> 1 gives 22. A floor reaching bin 0 returns its near
    // edge.
    int32_t remembered = peak;
    for (int32_t i = peak; i > 0; --i) {
        const int32_t j = i - 1;
        if (h[j] < h[i])
            remembered = j;
        else if (h[j] > h[i])
            return (remembered + i) >> 1;
    }
    return remembered;
}

int32_t FindValleyRight(const int32_t *h, int32_t peak)
{
    int32_t remembered = peak;
    for (int32_t i = peak; i < 255; ++i) {
        const int32_t j = i + 1;
        if (h[j] < h[i])
            remembered = j;
        else if (h[j] > h[i])
            return (remembered + i) >> 1;
    }
    return remembered;
}

int32_t HistogramArgMax(const int32_t *h)
{
    // Ties keep the lowest bin; without a positive bin the result is 0.
    int32_t best = 0;
    int32_t position = 0;
    for (int32_t i = 0; i < 256; ++i)
        if (h[i] > best) {
            best = h[i];
            position = i;
        }
    return position;
}

void HistogramRange(const int32_t *h, int32_t *first, int32_t *last)
{
    // An all-zero histogram leaves both outputs as they were.
    for (int32_t i = 0; i < 256; ++i)
        if (h[i] != 0) {
            *first = i;
            break;
        }
    for (int32_t i = 255; i >= 0; --i)
        if (h[i] != 0) {
            *last = i;
            break;
        }
}

void RenderHistogramPlot(const int32_t *h, uint8_t *picture)
{
    std::array<int32_t, 128> peaks{};
    int32_t count = 0;
    int32_t highest = -1;
    FindHistogramPeaks(h, peaks.data(), &count, &highest);
    if (highest < 0 || h[highest] <= 0)
        return;
    const int64_t top = h[highest];
    // 64-bit, since a count times 256 can exceed 32 bits. A bin of 50 under a top of 200 gets 64
    // rows.
    auto heightOf = [&](int32_t bin) { return static_cast<int64_t>(h[bin]) * 256 / top; };
    for (int32_t i = 0; i < kSide; ++i)
        for (int64_t j = 0; j < heightOf(i); ++j)
            putPixel(picture, i, 255 - j, {255, 255, 255});
    for (int32_t k = 0; k < count; ++k) {
        const int32_t peak = peaks[k];
        mark(picture, peak, heightOf(peak), {255, 0, 0});
        const int32_t left = FindValleyLeft(h, peak);
        mark(picture, left, heightOf(left), {0, 255, 0});
        // Neighbouring peaks share the valley between them, so the next peak's green mark covers
        // this one.
        const int32_t right = FindValleyRight(h, peak);
        mark(picture, right, heightOf(right), {0, 255, 255});
    }
}

int32_t PlotHistogram(const int32_t *h, const char *fileName)
{
    // The zero fill is the black background.
    auto *picture = static_cast<uint8_t *>(AllocateMemory(nullptr, kSide * kRowBytes, LV_ALLOC_ZERO));
    if (picture == nullptr)
        return ERR_LOWMEMORY;
    RenderHistogramPlot(h, picture);
    MDBG_IMG(0, picture, kSide, kSide, kRowBytes, 4, 200, 200, fileName);
    FreeMemory(picture);
    return 0;
}
