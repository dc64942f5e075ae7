/*
 * masked_fill.cpp - fill of masked pixels from their unmasked neighbours.
 */
#include "primitives/masked_fill.h"

#include "frame/image_operation.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

// Owns the distance buffer, so every return of FillMaskedPixels releases it; copying is barred
// because two owners would free it twice.
struct Distances {
    int32_t *p = nullptr;
    Distances() = default;
    Distances(const Distances &) = delete;
    Distances &operator=(const Distances &) = delete;
    ~Distances() { FreeMemory(p); }
};

/* Steps to the nearest unmasked pixel along one line (count pixels apart
 * by step), walking in the given order; 0 when there is none. */
void walk(const uint8_t *mask, int32_t *distance, int64_t first, int64_t step, int64_t count)
{
    // The distance the next masked pixel will get, 0 until an unmasked one is met. Mask 1 0 1 1 0
    // 1 gives distances 0 0 1 2 0 1.
    int32_t counter = 0;
    for (int64_t k = 0, at = first; k < count; ++k, at += step) {
        if (mask[at] == 0) {
            counter = 1;
        } else if (counter != 0) {
            distance[at] = counter++;
        }
    }
}

} // namespace

int FillMaskedPixels(uint8_t *image, const uint8_t *mask, int32_t width, int32_t height, int32_t layout)
{
    const int bytes = int(lv::modePixelBytes(uint32_t(layout)));
    if (bytes == 0 || image == nullptr || mask == nullptr || width < 1 || height < 1)
        return ERR_BADVALUE;
    // Colour fills R, G and B, after the pad byte in layout 16.
    const int first = lv::modeFirstColourByte(uint32_t(layout)), channels = bytes == 1 ? 1 : 3;
    const int64_t w = width, h = height, n = w * h;
    const auto size = lv::checkedBufferSize(uint64_t(n) * 4, sizeof(int32_t));
    Distances block;
    if (size)
        block.p = static_cast<int32_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO));
    if (block.p == nullptr)
        return ERR_LOWMEMORY;
    // Four planes of n distances share the block. Each is walked away from the side it names: left
    // is filled going right, up going down.
    int32_t *up = block.p, *down = up + n, *left = down + n, *right = left + n;
    for (int64_t y = 0; y < h; ++y) {
        walk(mask, left, y * w, 1, w);
        walk(mask, right, y * w + w - 1, -1, w);
    }
    for (int64_t x = 0; x < w; ++x) {
        walk(mask, up, x, w, h);
        walk(mask, down, (h - 1) * w + x, -w, h);
    }
    // Sources are unmasked pixels, which are never written, so filling in place does not depend on
    // the order.
    for (int64_t at = 0; at < n; ++at) {
        if (mask[at] == 0)
            continue;
        const int64_t d[4] = {up[at], down[at], left[at], right[at]};
        const int64_t source[4] = {at - d[0] * w, at + d[1] * w, at - d[2], at + d[3]};
        // Nearer pixels weigh more. Distances up 1, down 3, right 2 and none left total 6 and give
        // weights 5, 3 and 4; values 10, 20 and 30 yield 230 / 12 = 19.
        const int64_t total = d[0] + d[1] + d[2] + d[3];
        int64_t weightSum = 0;
        for (int k = 0; k < 4; ++k)
            if (d[k] != 0)
                weightSum += total - d[k];
        // Also zero with just one source, whose distance equals the total; the pixel then keeps
        // its value.
        if (weightSum == 0)
            continue;
        for (int c = 0; c < channels; ++c) {
            int64_t sum = 0;
            for (int k = 0; k < 4; ++k)
                if (d[k] != 0)
                    sum += (total - d[k]) * image[source[k] * bytes + first + c];
            image[at * bytes + first + c] = uint8_t(sum / weightSum);
        }
    }
    return 0;
}
