// background_page.h - a colour page at 150 dpi for background removal:
// tinted paper, black text strokes and a hatched band. Header only: the
// tests that load libLumivex.so use it too.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "lumivex/lumivex.h"

namespace bgpage {

/* A colour page at 150 dpi: tinted paper, black text strokes, a hatched band. */
struct Page {
    long width = 450, height = 450;
    std::vector<uint8_t> pixels;
    Page() : pixels(width * height * 3)
    {
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x) {
                uint8_t *p = &pixels[(y * width + x) * 3];
                const bool text = isText(x, y);
                // A hatched band: lines of a darker tint every third row.
                const bool hatch = y >= 300 && y < 380 && (x + y) % 3 == 0;
                const std::array<uint8_t, 3> c = text    ? std::array<uint8_t, 3>{25, 25, 30}
                                                 : hatch ? std::array<uint8_t, 3>{205, 200, 170}
                                                         : std::array<uint8_t, 3>{238, 228, 196};
                std::copy(c.begin(), c.end(), p);
            }
    }
    /* Text strokes: three columns in thirty, rows 51 to 399. */
    static bool isText(long x, long y) { return (x % 30) < 3 && y > 50 && y < 400; }
    const uint8_t *at(long x, long y) const { return &pixels[(y * width + x) * 3]; }

    /* The page as BackgroundProcess's input, with white as the background
     * colour. */
    NIDATA request(uint8_t smooth, uint8_t sensitivity) const
    {
        NIDATA ni{};
        ni.InImage.ScanMode = 4;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.Pixel = static_cast<uint32_t>(width);
        ni.InImage.Line = static_cast<uint32_t>(height);
        ni.InImage.BytesPerLine = static_cast<uint32_t>(width * 3);
        ni.InImage.XRes = ni.InImage.YRes = 150;
        ni.OutImage.BackgroundSmooth = smooth;
        ni.OutImage.Mask = sensitivity;
        ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB =
            255;
        return ni;
    }
};

/* What a background removal left of the page: white and tinted pixels of
 * the paper (away from the strokes, whose grown foreground keeps a pixel
 * beside them; the hatched band only when asked), and the text pixels
 * that stayed dark. */
struct Removal {
    long light = 0, tinted = 0, darkText = 0, textPixels = 0;
};

inline Removal removalOf(const Page &page, const uint8_t *out, bool withBand)
{
    Removal r;
    for (long y = 0; y < page.height; ++y)
        for (long x = 0; x < page.width; ++x) {
            const uint8_t *p = out + (y * page.width + x) * 3;
            const bool besideText = (x % 30) >= 27 || (x % 30) < 6;
            const bool band = y >= 297 && y < 383;
            if (Page::isText(x, y)) {
                ++r.textPixels;
                r.darkText += p[0] <= 80 && p[1] <= 80 && p[2] <= 80;
            } else if (!besideText && (withBand || !band)) {
                const bool white = p[0] >= 240 && p[1] >= 240 && p[2] >= 240;
                r.light += white;
                r.tinted += !white;
            }
        }
    return r;
}

} // namespace bgpage
