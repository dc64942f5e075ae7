// JpegCropTestSupport.h: what the tests of the JPEG crop exports share:
// page records, one call of an export as the caller makes it, pages made
// of strips, and the pixels of an output as an image.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CorpusTools.h"
#include "lumivex/lumivex.h"

namespace croptest {

using Bytes = std::vector<uint8_t>;
using CropExFn = decltype(&JpegCropEx);
using CropContExFn = decltype(&JpegCropContEx);
using FreeFn = decltype(&FreeMemory);

inline uint8_t bitsOfMode(uint8_t mode) { return mode == 2 ? 8 : mode == 4 ? 24 : 32; }

// A raw page (or strip) of the given mode (2 gray, 4 RGB, 8/16 four-byte
// pixels) from the feeder, packed rows, output in the same mode.
inline NIDATA rawRecord(uint8_t mode, uint32_t width, uint32_t lines, uint8_t scanType = 1)
{
    NIDATA ni{};
    ni.Size = sizeof(NIDATA);
    ni.InImage.ScanType = scanType;
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = bitsOfMode(mode);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(mode == 2 ? 1 : mode == 4 ? 3 : 4);
    ni.InImage.Pixel = width;
    ni.InImage.Line = lines;
    ni.InImage.BytesPerLine = width * bitsOfMode(mode) / 8;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = mode;
    return ni;
}

// Asks for JPEG output of an 8-bit (Gray) or 24/32-bit (Color) page.
inline void askJpegOutput(NIDATA &ni, uint8_t quality = 12)
{
    ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = 2;
    ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = quality;
}

// What one call gave back.
struct Answer {
    long result = 1;
    long status = 1;
    void *des = nullptr;
    unsigned long size = 0;
    long lines = -1;
};

// One call of JpegCropEx: `output` gives pDes (with a null output, which
// the library allocates), otherwise the call only feeds.
inline Answer cropCall(CropExFn fn, const void *src, NIDATA &ni, bool output, unsigned long srcSize = 0,
                       DOCUMENTINFO *doc = nullptr)
{
    Answer a;
    a.result = fn(const_cast<void *>(src), output ? &a.des : nullptr, &ni, doc, &a.size, &a.status, srcSize, &a.lines);
    return a;
}

// A smooth image (JPEG keeps it closely) with `channels` bytes per pixel.
inline corpus::Image gradient(int width, int height, int channels, int seed = 0)
{
    corpus::Image img{width, height, channels, Bytes(size_t(width) * height * channels)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                img.pixels[(size_t(y) * width + x) * channels + c] = static_cast<uint8_t>(
                    40 + (x * 150) / std::max(1, width) + (y * 50) / std::max(1, height) + c * 9 + seed);
    return img;
}

// Rows [top, top + lines) of an image as their own image.
inline corpus::Image rows(const corpus::Image &img, int top, int lines)
{
    corpus::Image out{img.width, lines, img.channels, {}};
    const size_t stride = size_t(img.width) * img.channels;
    out.pixels.assign(img.pixels.begin() + std::ptrdiff_t(top * stride),
                      img.pixels.begin() + std::ptrdiff_t((top + lines) * stride));
    return out;
}

// A JPEG stream handed out by the library, as bytes.
inline Bytes streamOf(const Answer &a)
{
    const auto *p = static_cast<const uint8_t *>(a.des);
    return Bytes(p, p + a.size);
}

// Output pixels (packed rows) as an image.
inline corpus::Image imageOf(const void *pixels, int width, int height, int channels)
{
    const auto *p = static_cast<const uint8_t *>(pixels);
    return corpus::Image{width, height, channels, Bytes(p, p + size_t(width) * height * channels)};
}

} // namespace croptest
