/*
 * rect_morphology.cpp - rectangular erosion and dilation (see
 * rect_morphology.h).
 *
 * Both operations reduce to one question per pixel: does its window hold
 * an acting marker pixel (one without the bits for erosion, one with them
 * for dilation)? That OR over the window is separable. Along a row it is
 * done with the doubling trick: after log2(p) passes an entry holds the OR
 * of p consecutive entries (p the largest power of two not above the
 * window length), and two such overlapping spans cover the window. Down
 * the columns a running count of set row results is kept. The loops are
 * plain byte loops that the compiler vectorises, the cost per pixel grows
 * with log hx and not at all with hy, and only a few rows are buffered.
 */
#include "primitives/rect_morphology.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

struct Rect {
    int64_t left, top, right, bottom; // inclusive; empty when right < left or bottom < top
    bool empty() const { return right < left || bottom < top; }
};

int64_t spanOf(int64_t k)
{
    int64_t p = 1;
    while (p * 2 <= k)
        p *= 2;
    return p;
}

/* Changes the pattern bits of target inside the region where some acting
 * marker pixel of the source lies in the window; acting pixels are those
 * of the acting rectangle. Streams over the rows: a ring keeps the
 * horizontal ORs of the 2 hy + 1 rows of the current window and a count
 * per column says how many of them are set. */
void applyRegion(const uint8_t *source, uint8_t *target, int64_t width, int64_t height, int64_t hx, int64_t hy,
                 uint8_t pattern, bool erode, const Rect &acting)
{
    if (acting.empty())
        return;
    const Rect region{std::max<int64_t>(0, acting.left - hx), std::max<int64_t>(0, acting.top - hy),
                      std::min<int64_t>(width - 1, acting.right + hx),
                      std::min<int64_t>(height - 1, acting.bottom + hy)};
    const int64_t w = region.right - region.left + 1;
    const int64_t h = region.bottom - region.top + 1;
    hx = std::min(hx, w);
    hy = std::min(hy, h);
    const int64_t kx = 2 * hx + 1;
    const int64_t px = spanOf(kx);
    const int64_t ky = 2 * hy + 1;
    std::vector<uint8_t> padded(static_cast<size_t>(w + 2 * hx));
    std::vector<uint8_t> ring(static_cast<size_t>(ky * w), 0);
    std::vector<uint32_t> count(static_cast<size_t>(w), 0);

    // Horizontal OR of the markers of region row r, into its ring slot.
    auto addRow = [&](int64_t r) {
        uint8_t *p = padded.data();
        std::memset(p, 0, padded.size());
        const int64_t y = region.top + r;
        if (y >= acting.top && y <= acting.bottom) {
            const uint8_t *s = source + y * width;
            uint8_t *m = p + hx - region.left;
            for (int64_t x = acting.left; x <= acting.right; ++x)
                m[x] = static_cast<uint8_t>(((s[x] & pattern) == 0) == erode);
        }
        // After the doubling passes p[i] is the OR of px entries from i on;
        // two overlapping spans cover the window.
        const int64_t length = w + 2 * hx;
        for (int64_t step = 1; step < px; step *= 2)
            for (int64_t i = 0; i + step < length; ++i)
                p[i] |= p[i + step];
        uint8_t *slot = ring.data() + (r % ky) * w;
        const uint8_t *far = p + (kx - px);
        for (int64_t x = 0; x < w; ++x) {
            slot[x] = p[x] | far[x];
            count[x] += slot[x];
        }
    };
    auto dropRow = [&](int64_t r) {
        const uint8_t *slot = ring.data() + (r % ky) * w;
        for (int64_t x = 0; x < w; ++x)
            count[x] -= slot[x];
    };

    for (int64_t r = 0; r < hy && r < h; ++r)
        addRow(r);
    const uint8_t clear = static_cast<uint8_t>(~pattern);
    for (int64_t y = 0; y < h; ++y) {
        // The row leaving the window and the one entering share a slot.
        if (y - hy - 1 >= 0)
            dropRow(y - hy - 1);
        if (y + hy < h)
            addRow(y + hy);
        uint8_t *t = target + (y + region.top) * width + region.left;
        if (erode) {
            for (int64_t x = 0; x < w; ++x)
                t[x] &= count[x] != 0 ? clear : 0xFF;
        } else {
            for (int64_t x = 0; x < w; ++x)
                t[x] |= count[x] != 0 ? pattern : 0;
        }
    }
}

/* Acting marker of a pixel: all ones when it lacks the pattern's bits
 * (erosion) or carries one of them (dilation). */
template <bool Erode>
inline uint8_t marker(uint8_t pixel, uint8_t pattern)
{
    return ((pixel & pattern) == 0) == Erode ? 0xFF : 0;
}

/* Whole image with hx and hy at most 1, the window the library uses: one
 * pass per row ORs the markers of the (clipped) rows above, at and below
 * into a column row with a zero at each end, a second ORs its neighbours
 * and writes the result straight from the source, so the target needs no
 * copy beforehand. A clipped row is the middle row again, which changes no
 * OR. */
template <bool Erode>
void smallWindow(const uint8_t *source, uint8_t *target, int64_t width, int64_t height, int64_t hx, int64_t hy,
                 uint8_t pattern)
{
    std::vector<uint8_t> columns(static_cast<size_t>(width + 2), 0);
    uint8_t *__restrict v = columns.data() + 1;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t *__restrict s = source + y * width;
        const uint8_t *__restrict above = y >= hy ? s - hy * width : s;
        const uint8_t *__restrict below = y + hy < height ? s + hy * width : s;
        for (int64_t x = 0; x < width; ++x)
            v[x] = marker<Erode>(above[x], pattern) | marker<Erode>(s[x], pattern) | marker<Erode>(below[x], pattern);
        uint8_t *__restrict t = target + y * width;
        const uint8_t *__restrict left = v - hx;
        const uint8_t *__restrict right = v + hx;
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t acting = static_cast<uint8_t>((left[x] | v[x] | right[x]) & pattern);
            t[x] = Erode ? static_cast<uint8_t>(s[x] & ~acting) : static_cast<uint8_t>(s[x] | acting);
        }
    }
}

int morphology(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern, uint8_t **output,
               bool erode, const Rect *bands, int bandCount)
{
    if (width < 0 || height < 0 || hx < 0 || hy < 0)
        return ERR_BADVALUE;
    const auto bytes = lv::checkedBufferSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    if (!bytes)
        return ERR_LOWMEMORY;
    const bool small = bandCount == 1 && hx <= 1 && hy <= 1 && bands[0].left == 0 && bands[0].top == 0 &&
                       bands[0].right == int64_t{width} - 1 && bands[0].bottom == int64_t{height} - 1;
    // Tests read the unchanged source: with an output buffer that is the
    // image itself; in place, a copy of it.
    const uint8_t *source = image;
    uint8_t *target = image;
    void *copy = nullptr;
    bool allocated = false;
    if (output != nullptr) {
        if (*output == nullptr) {
            *output = static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, 0));
            if (*output == nullptr)
                return ERR_LOWMEMORY;
            allocated = true;
        }
        target = *output;
        // The small window writes every target byte itself.
        if (target != image && !small)
            std::memcpy(target, image, *bytes);
    }
    if (target == image) {
        copy = AllocateMemory(nullptr, *bytes, 0);
        if (copy == nullptr)
            return ERR_LOWMEMORY;
        std::memcpy(copy, image, *bytes);
        source = static_cast<const uint8_t *>(copy);
    }
    int result = LV_OK;
    try {
        if (small && erode)
            smallWindow<true>(source, target, width, height, hx, hy, pattern);
        else if (small)
            smallWindow<false>(source, target, width, height, hx, hy, pattern);
        else
            for (int b = 0; b < bandCount; ++b)
                applyRegion(source, target, width, height, hx, hy, pattern, erode, bands[b]);
    } catch (const std::bad_alloc &) {
        result = ERR_LOWMEMORY;
    }
    if (result != LV_OK) {
        // Leave the image as it was.
        if (copy != nullptr)
            std::memcpy(image, copy, *bytes);
        if (allocated) {
            FreeMemory(*output);
            *output = nullptr;
        }
    }
    FreeMemory(copy);
    return result;
}

int whole(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern, uint8_t **output,
          bool erode)
{
    const Rect all{0, 0, int64_t{width} - 1, int64_t{height} - 1};
    return morphology(image, width, height, hx, hy, pattern, output, erode, &all, 1);
}

int banded(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern, uint8_t **output,
           bool erode, int32_t topRows, int32_t bottomStart, int32_t leftColumns, int32_t rightStart)
{
    const int64_t w = width, h = height;
    // Left and right bands over all rows, then top and bottom over all
    // columns; overlapping corners act twice, which changes nothing.
    const Rect bands[4] = {
        {0, 0, std::min<int64_t>(leftColumns, w) - 1, h - 1},
        {std::max<int64_t>(int64_t{rightStart} + 1, 0), 0, w - 1, h - 1},
        {0, 0, w - 1, std::min<int64_t>(topRows, h) - 1},
        {0, std::max<int64_t>(int64_t{bottomStart} + 1, 0), w - 1, h - 1},
    };
    return morphology(image, width, height, hx, hy, pattern, output, erode, bands, 4);
}

} // namespace

int ErodeRectBit(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                 uint8_t **output)
{
    return whole(image, width, height, hx, hy, pattern, output, true);
}

int DilateRectBit(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                  uint8_t **output)
{
    return whole(image, width, height, hx, hy, pattern, output, false);
}

int ErodeRectByte(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                  uint8_t **output, int32_t topRows, int32_t bottomStart, int32_t leftColumns, int32_t rightStart)
{
    return banded(image, width, height, hx, hy, pattern, output, true, topRows, bottomStart, leftColumns, rightStart);
}

int DilateRectByte(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                   uint8_t **output, int32_t topRows, int32_t bottomStart, int32_t leftColumns, int32_t rightStart)
{
    return banded(image, width, height, hx, hy, pattern, output, false, topRows, bottomStart, leftColumns, rightStart);
}
