/*
 * packed_pixels.cpp - layout conversions, bit packing, range masks
 * (see packed_pixels.h).
 */
#include "primitives/packed_pixels.h"

#include <cstring>

#include "frame/memory.h"
#include "lumivex/lvcodes.h"
#include "primitives/gray_kernel.h"

namespace {

uint64_t pixelCount(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

/* Resolves the output convention: the buffer to write, or null after a
 * failed allocation (then *output is null too). */
uint8_t *outputBuffer(uint8_t *src, uint8_t **output, uint64_t bytes, bool zero)
{
    if (output == nullptr)
        return src;
    if (*output != nullptr)
        return *output;
    const auto size = lv::checkedBufferSize(1, bytes);
    void *block = size ? AllocateMemory(nullptr, *size, zero ? LV_ALLOC_ZERO : 0) : nullptr;
    *output = static_cast<uint8_t *>(block);
    return *output;
}

template <class InRange>
int maskRange(uint8_t *src, int32_t width, int32_t height, uint64_t depth, uint8_t pattern, uint8_t **output,
              InRange inRange)
{
    const uint64_t n = pixelCount(width, height);
    uint8_t *mask = outputBuffer(src, output, n, true);
    if (mask == nullptr)
        return ERR_LOWMEMORY;
    // Mask byte k lands at or before byte k x depth, which has been read.
    for (uint64_t k = 0; k < n; ++k)
        if (inRange(src + k * depth))
            mask[k] |= pattern;
    return LV_OK;
}

/* Narrowing copy: take the bytes picked from each source pixel; runs front
 * to back, so writing into the source is safe. */
template <class Pixel>
int narrow(uint8_t *src, int32_t width, int32_t height, uint64_t inDepth, uint64_t outDepth, uint8_t **output,
           Pixel pixel)
{
    const uint64_t n = pixelCount(width, height);
    uint8_t *out = outputBuffer(src, output, n * outDepth, false);
    if (out == nullptr)
        return ERR_LOWMEMORY;
    for (uint64_t k = 0; k < n; ++k)
        pixel(src + k * inDepth, out + k * outDepth);
    return LV_OK;
}

/* RGB to four bytes with R at byte offset red (0 or 1). Runs back to front
 * so the source may be widened in place; in place the filler becomes 0,
 * into another buffer it is left alone. */
int widen(uint8_t *src, int32_t width, int32_t height, uint64_t red, uint8_t **output)
{
    const uint64_t n = pixelCount(width, height);
    uint8_t *out = outputBuffer(src, output, n * 4, true);
    if (out == nullptr)
        return ERR_LOWMEMORY;
    const bool inPlace = out == src;
    const uint64_t filler = red == 0 ? 3 : 0;
    for (uint64_t k = n; k-- > 0;) {
        const uint8_t r = src[k * 3], g = src[k * 3 + 1], b = src[k * 3 + 2];
        uint8_t *o = out + k * 4;
        o[red] = r;
        o[red + 1] = g;
        o[red + 2] = b;
        if (inPlace)
            o[filler] = 0;
    }
    return LV_OK;
}

/* Four-byte rotation: out byte i takes in byte order[i]. */
int rotateFour(uint8_t *src, int32_t width, int32_t height, const int (&order)[4], uint8_t **output)
{
    const uint64_t n = pixelCount(width, height);
    uint8_t *out = outputBuffer(src, output, n * 4, false);
    if (out == nullptr)
        return ERR_LOWMEMORY;
    for (uint64_t k = 0; k < n; ++k) {
        uint8_t p[4];
        std::memcpy(p, src + k * 4, 4);
        for (int i = 0; i < 4; ++i)
            out[k * 4 + i] = p[order[i]];
    }
    return LV_OK;
}

} // namespace

int MaskColorRange(uint8_t *src, int32_t width, int32_t height, const ColorRange &range, uint8_t pattern,
                   uint8_t **output)
{
    const uint8_t rLow = range.redLow, rHigh = range.redHigh;
    const uint8_t gLow = range.greenLow, gHigh = range.greenHigh;
    const uint8_t bLow = range.blueLow, bHigh = range.blueHigh;
    return maskRange(src, width, height, 3, pattern, output, [&](const uint8_t *p) {
        return p[0] >= rLow && p[0] <= rHigh && p[1] >= gLow && p[1] <= gHigh && p[2] >= bLow && p[2] <= bHigh;
    });
}

int MaskGrayOfColorRange(uint8_t *src, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t pattern,
                         uint8_t **output)
{
    return maskRange(src, width, height, 3, pattern, output, [&](const uint8_t *p) {
        const uint8_t g = packedGrayOf(p[0], p[1], p[2]);
        return g >= low && g <= high;
    });
}

int MaskGrayRange(uint8_t *src, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t pattern,
                  uint8_t **output)
{
    return maskRange(src, width, height, 1, pattern, output, [&](const uint8_t *p) { return *p >= low && *p <= high; });
}

int ExpandBitsToBytes(uint8_t *src, int32_t width, int32_t height, int32_t srcBytesPerLine, int32_t polarity,
                      uint8_t **output)
{
    const uint64_t n = pixelCount(width, height);
    uint8_t *out = outputBuffer(src, output, n, false);
    if (out == nullptr)
        return ERR_LOWMEMORY;
    const uint8_t set = polarity != 0 ? 255 : 0;
    const uint8_t clear = polarity != 0 ? 0 : 255;
    const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
    const uint64_t stride = srcBytesPerLine > 0 ? static_cast<uint64_t>(srcBytesPerLine) : 0;
    auto pixel = [&](uint64_t y, uint64_t x) {
        return ((src[y * stride + (x >> 3)] >> (7 - (x & 7))) & 1) ? set : clear;
    };
    if (out == src) {
        // Back to front: output byte y x w + x never lies before the source
        // byte it is made from once every later pixel is done.
        for (uint64_t y = h; y-- > 0;)
            for (uint64_t x = w; x-- > 0;)
                out[y * w + x] = pixel(y, x);
    } else {
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x)
                out[y * w + x] = pixel(y, x);
    }
    return LV_OK;
}

int PackBytesToBits(uint8_t *src, int32_t width, int32_t height, int32_t polarity, uint8_t **output)
{
    const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
    const uint64_t rowBytes = (w + 7) / 8;
    uint8_t *out = outputBuffer(src, output, rowBytes * h, false);
    if (out == nullptr)
        return ERR_LOWMEMORY;
    const uint8_t flip = polarity != 0 ? 0x00 : 0xFF;
    for (uint64_t y = 0; y < h; ++y) {
        const uint8_t *in = src + y * w;
        uint8_t *o = out + y * rowBytes;
        for (uint64_t b = 0; b < rowBytes; ++b) {
            const uint64_t first = b * 8;
            const uint64_t count = w - first < 8 ? w - first : 8;
            uint8_t byte = 0;
            for (uint64_t k = 0; k < count; ++k)
                byte |= static_cast<uint8_t>(in[first + k] & (0x80u >> k));
            o[b] = byte ^ flip;
        }
    }
    return LV_OK;
}

/* Shrinks to gray with the given kernel; front to back, so in place works. */
static int toGray(uint8_t *src, int32_t width, int32_t height, uint8_t **output,
                  void (*kernel)(const uint8_t *, uint8_t *, uint64_t))
{
    const uint64_t n = pixelCount(width, height);
    uint8_t *out = outputBuffer(src, output, n, false);
    if (out == nullptr)
        return ERR_LOWMEMORY;
    kernel(src, out, n);
    return LV_OK;
}

int RGBToGray(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    return toGray(src, width, height, output, lvprim::packedGrayRGB);
}

int RGBToXRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    return widen(src, width, height, 1, output);
}

int RGBToRGBX(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    return widen(src, width, height, 0, output);
}

int XRGBToGray(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    return toGray(src, width, height, output, lvprim::packedGrayXRGB);
}

/* Four-byte pixels to R, G, B, R at byte red; front to back. */
static int dropFiller(uint8_t *src, int32_t width, int32_t height, int red, uint8_t **output)
{
    return narrow(src, width, height, 4, 3, output, [red](const uint8_t *p, uint8_t *o) {
        const uint8_t r = p[red], g = p[red + 1], b = p[red + 2];
        o[0] = r;
        o[1] = g;
        o[2] = b;
    });
}

int XRGBToRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    return dropFiller(src, width, height, 1, output);
}

int XRGBToRGBX(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    static constexpr int kOrder[4] = {1, 2, 3, 0};
    return rotateFour(src, width, height, kOrder, output);
}

int RGBXToGray(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    return toGray(src, width, height, output, lvprim::packedGrayRGBX);
}

int RGBXToRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    return dropFiller(src, width, height, 0, output);
}

int RGBXToXRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output)
{
    static constexpr int kOrder[4] = {3, 0, 1, 2};
    return rotateFour(src, width, height, kOrder, output);
}
