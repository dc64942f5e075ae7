/*
 * rect_morphology.cpp - rectangular erosion and dilation (see
 * rect_morphology.h).
 *
 * Both operations reduce to one question per pixel: does its window hold
 * an acting marker pixel (one without the bits for erosion, one with them
 * for dilation)? That OR over the window is separable; each direction is
 * done with the doubling trick: after log2(p) passes an entry holds the OR
 * of p consecutive entries (p the largest power of two not above the
 * window length k), and two such overlapping spans cover the window. The
 * passes are plain byte loops that the compiler vectorises, and the cost
 * per pixel grows with log k, not k.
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
    int64_t left, top, right, bottom;  // inclusive; empty when right < left or bottom < top
    bool empty() const { return right < left || bottom < top; }
};

int64_t spanOf(int64_t k)
{
    int64_t p = 1;
    while (p * 2 <= k)
        p *= 2;
    return p;
}

/* hit = OR of marker over each pixel's window, inside a w x h rectangle
 * (both planes w x h, 0/1 bytes). */
void windowOr(const uint8_t* marker, int64_t w, int64_t h, int64_t hx, int64_t hy, uint8_t* hit)
{
    const int64_t kx = 2 * hx + 1;
    const int64_t px = spanOf(kx);
    const int64_t ky = 2 * hy + 1;
    const int64_t py = spanOf(ky);
    // Horizontal: each row padded with hx zeros on either side.
    std::vector<uint8_t> row(static_cast<size_t>(w + 2 * hx), 0);
    // Vertical: rows padded with hy zero rows above and below.
    std::vector<uint8_t> columns(static_cast<size_t>((h + 2 * hy) * w), 0);
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* r = row.data();
        // The passes spill into the padding: clear it for every row.
        std::memset(r, 0, row.size());
        std::memcpy(r + hx, marker + y * w, static_cast<size_t>(w));
        const int64_t length = w + 2 * hx;
        for (int64_t s = 1; s < px; s *= 2)
            for (int64_t i = 0; i + s < length; ++i)
                r[i] |= r[i + s];
        uint8_t* out = columns.data() + (y + hy) * w;
        const uint8_t* far = r + (kx - px);
        for (int64_t x = 0; x < w; ++x)
            out[x] = r[x] | far[x];
    }
    const int64_t rows = h + 2 * hy;
    for (int64_t s = 1; s < py; s *= 2)
        for (int64_t i = 0; i + s < rows; ++i) {
            uint8_t* a = columns.data() + i * w;
            const uint8_t* b = a + s * w;
            for (int64_t x = 0; x < w; ++x)
                a[x] |= b[x];
        }
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* a = columns.data() + y * w;
        const uint8_t* b = columns.data() + (y + ky - py) * w;
        uint8_t* out = hit + y * w;
        for (int64_t x = 0; x < w; ++x)
            out[x] = a[x] | b[x];
    }
}

/* Changes the pattern bits of target inside region where some acting
 * marker of the source lies in the window; acting pixels are those of the
 * acting rectangle. */
void applyRegion(const uint8_t* source, uint8_t* target, int64_t width, int64_t height, int64_t hx, int64_t hy,
                 uint8_t pattern, bool erode, const Rect& acting)
{
    if (acting.empty())
        return;
    const Rect region{std::max<int64_t>(0, acting.left - hx), std::max<int64_t>(0, acting.top - hy),
                      std::min<int64_t>(width - 1, acting.right + hx), std::min<int64_t>(height - 1, acting.bottom + hy)};
    const int64_t w = region.right - region.left + 1;
    const int64_t h = region.bottom - region.top + 1;
    std::vector<uint8_t> marker(static_cast<size_t>(w * h), 0);
    std::vector<uint8_t> hit(static_cast<size_t>(w * h));
    for (int64_t y = acting.top; y <= acting.bottom; ++y) {
        const uint8_t* s = source + y * width;
        uint8_t* m = marker.data() + (y - region.top) * w - region.left;
        for (int64_t x = acting.left; x <= acting.right; ++x)
            m[x] = static_cast<uint8_t>(((s[x] & pattern) == 0) == erode);
    }
    windowOr(marker.data(), w, h, std::min(hx, w), std::min(hy, h), hit.data());
    const uint8_t clear = static_cast<uint8_t>(~pattern);
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* t = target + (y + region.top) * width + region.left;
        const uint8_t* k = hit.data() + y * w;
        if (erode) {
            for (int64_t x = 0; x < w; ++x)
                t[x] &= k[x] ? clear : 0xFF;
        } else {
            for (int64_t x = 0; x < w; ++x)
                t[x] |= k[x] ? pattern : 0;
        }
    }
}

int morphology(uint8_t* image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
               uint8_t** output, bool erode, const Rect* bands, int bandCount)
{
    if (width < 0 || height < 0 || hx < 0 || hy < 0)
        return ERR_BADVALUE;
    const auto bytes = lv::checkedBufferSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    if (!bytes)
        return ERR_LOWMEMORY;
    // Tests read the unchanged source: with an output buffer that is the
    // image itself; in place, a copy of it.
    const uint8_t* source = image;
    uint8_t* target = image;
    void* copy = nullptr;
    bool allocated = false;
    if (output != nullptr) {
        if (*output == nullptr) {
            *output = static_cast<uint8_t*>(AllocateMemory(nullptr, *bytes, 0));
            if (*output == nullptr)
                return ERR_LOWMEMORY;
            allocated = true;
        }
        target = *output;
        if (target != image)
            std::memcpy(target, image, *bytes);
    }
    if (target == image) {
        copy = AllocateMemory(nullptr, *bytes, 0);
        if (copy == nullptr)
            return ERR_LOWMEMORY;
        std::memcpy(copy, image, *bytes);
        source = static_cast<const uint8_t*>(copy);
    }
    int result = LV_OK;
    try {
        for (int b = 0; b < bandCount; ++b)
            applyRegion(source, target, width, height, hx, hy, pattern, erode, bands[b]);
    } catch (const std::bad_alloc&) {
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

int whole(uint8_t* image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern, uint8_t** output,
          bool erode)
{
    const Rect all{0, 0, int64_t{width} - 1, int64_t{height} - 1};
    return morphology(image, width, height, hx, hy, pattern, output, erode, &all, 1);
}

int banded(uint8_t* image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern, uint8_t** output,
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

}  // namespace

int ErodeRectBit(uint8_t* image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                 uint8_t** output)
{
    return whole(image, width, height, hx, hy, pattern, output, true);
}

int DilateRectBit(uint8_t* image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                  uint8_t** output)
{
    return whole(image, width, height, hx, hy, pattern, output, false);
}

int ErodeRectByte(uint8_t* image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                  uint8_t** output, int32_t topRows, int32_t bottomStart, int32_t leftColumns, int32_t rightStart)
{
    return banded(image, width, height, hx, hy, pattern, output, true, topRows, bottomStart, leftColumns, rightStart);
}

int DilateRectByte(uint8_t* image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                   uint8_t** output, int32_t topRows, int32_t bottomStart, int32_t leftColumns, int32_t rightStart)
{
    return banded(image, width, height, hx, hy, pattern, output, false, topRows, bottomStart, leftColumns,
                  rightStart);
}
