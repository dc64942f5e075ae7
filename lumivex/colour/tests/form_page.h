// form_page.h - the synthetic form the colour dropout tests drop: light
// paper with ruled lines of one ink every 40 rows and 60 columns, and
// blocks of black text strokes between them, with the noise of a scan on
// every pixel (a flat synthetic level would be a histogram spike). Header
// only: the tests that load libLumivex.so at run time use it too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "lumivex/lumivex.h"

namespace formpage {

using Colour = std::array<int, 3>;

constexpr Colour kRed{210, 40, 45};
constexpr Colour kGreen{30, 160, 40};
constexpr Colour kBlue{40, 70, 200};

/* What a test chooses of the form; the defaults are a 480 x 360 red form
 * in packed 3-byte pixels. */
struct Setup {
    uint32_t width = 480, height = 360;
    uint32_t scale = 1; // the same form drawn on a grid this many times finer (width and height are multiplied)
    Colour ink = kRed;
    Colour paper{235, 232, 228};
    Colour text{25, 25, 30};
    uint32_t pixelBytes = 3;
    uint32_t firstByte = 0;  // where red lies in a 4-byte pixel (0 RGBx, 1 xRGB)
    uint32_t rowPadding = 0; // bytes after each row
    uint8_t padByte = 0;     // the bytes that carry no colour: a 4-byte pixel's spare byte, row padding
    uint32_t seed = 11;
    int noise = 6; // each pixel's three channels move together by up to this much
};

enum Kind : uint8_t {
    kPaper = 0,
    kInk = 1,
    kText = 2
};

struct Form {
    uint32_t width, height, pixelBytes, stride;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> kind; // one Kind per pixel

    explicit Form(const Setup &s = {})
        : width(s.width * s.scale), height(s.height * s.scale), pixelBytes(s.pixelBytes),
          stride(width * s.pixelBytes + s.rowPadding)
    {
        rgb.assign(size_t{stride} * height, s.padByte);
        kind.assign(size_t{width} * height, kPaper);
        std::mt19937 rng(s.seed);
        std::uniform_int_distribution<int> noise(-s.noise, s.noise);
        const Colour colours[3] = {s.paper, s.ink, s.text};
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t fx = x / s.scale, fy = y / s.scale;
                uint8_t k = kPaper;
                if ((fy % 40) < 3 || (fx % 60) < 3)
                    k = kInk;
                if ((fy % 40) >= 15 && (fy % 40) < 25 && (fx % 60) >= 12 && (fx % 60) < 48 && (fx % 4) < 3)
                    k = kText;
                kind[size_t{y} * width + x] = k;
                // One noise value per pixel: the lightness varies, the hue
                // stays that of the ink.
                const int n = noise(rng);
                uint8_t *p = &rgb[size_t{y} * stride + size_t{x} * pixelBytes + s.firstByte];
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = static_cast<uint8_t>(std::clamp(colours[k][ch] + n, 0, 255));
            }
    }

    /* The page as a request's input: ScanMode 4 for 3-byte pixels, 8 for
     * 4-byte ones unless given. */
    NIDATA request(uint16_t outMode, uint16_t dpi = 200, uint8_t scanMode = 0) const
    {
        NIDATA n{};
        n.InImage.ScanMode = scanMode != 0 ? scanMode : pixelBytes == 3 ? 4 : 8;
        n.InImage.BitsPerPixel = static_cast<uint8_t>(8 * pixelBytes);
        n.InImage.SamplePerPixel = 3;
        n.InImage.Pixel = width;
        n.InImage.Line = height;
        n.InImage.BytesPerLine = stride;
        n.InImage.XRes = n.InImage.YRes = dpi;
        n.OutImage.OutMode = outMode;
        return n;
    }

    /* Pixels whose 5 x 5 neighbourhood is of one kind (resampling blurs
     * the edges between kinds). */
    bool inner(uint32_t x, uint32_t y) const
    {
        if (x < 2 || y < 2 || x + 2 >= width || y + 2 >= height)
            return false;
        const uint8_t k = kind[size_t{y} * width + x];
        for (uint32_t j = y - 2; j <= y + 2; ++j)
            for (uint32_t i = x - 2; i <= x + 2; ++i)
                if (kind[size_t{j} * width + i] != k)
                    return false;
        return true;
    }
};

/* A pixel of a bilevel page, 1 = white. */
inline bool bitAt(const uint8_t *page, uint32_t bytesPerLine, uint32_t x, uint32_t y)
{
    return (page[size_t{y} * bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
}

/* Pixels of a gray output of the form that miss the dropout's aim: ink and
 * paper at or above 240, text at or below 80 (inner pixels only when
 * asked). */
inline int wrongGray(const Form &form, const uint8_t *out, bool innerOnly = false)
{
    int wrong = 0;
    for (uint32_t y = 0; y < form.height; ++y)
        for (uint32_t x = 0; x < form.width; ++x) {
            if (innerOnly && !form.inner(x, y))
                continue;
            const size_t i = size_t{y} * form.width + x;
            if (form.kind[i] == kText ? out[i] > 80 : out[i] < 240)
                ++wrong;
        }
    return wrong;
}

} // namespace formpage
