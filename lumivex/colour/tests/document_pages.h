// document_pages.h - synthetic pages for document typing: black text on
// paper, bands of flat colours, the text and mixed pages of the rules, and
// a full-page photograph; 850 x 1100 pixels (8.5 x 11 inches at 100 dpi),
// 24-bit. Header only: the tests that load libLumivex.so use it too.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace docpages {

struct Page {
    long width = 850, height = 1100;
    std::vector<uint8_t> pixels;
    // Paper of slightly varying lightness, as a scanner delivers it.
    Page() : pixels(850 * 1100 * 3)
    {
        std::mt19937 rng(9);
        for (uint8_t &v : pixels)
            v = static_cast<uint8_t>(247 + rng() % 6);
    }
    void set(long x, long y, std::array<uint8_t, 3> c)
    {
        uint8_t *p = &pixels[(y * width + x) * 3];
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }
};

inline Page textPage()
{
    Page p;
    for (long y = 100; y < 1000; ++y)
        if (y % 20 < 10)
            for (long x = 80; x < 770; ++x)
                if (x % 9 < 3)
                    p.set(x, y, {15, 15, 15});
    return p;
}

/* Horizontal bands of flat colours (with the paper's noise), each the
 * given share of the page in percent, from the top; paper below. */
inline Page bandedPage(std::initializer_list<std::pair<std::array<uint8_t, 3>, int>> bands)
{
    Page p;
    std::mt19937 rng(3);
    long y = 0;
    for (const auto &[colour, percent] : bands) {
        const long end = y + p.height * percent / 100;
        for (; y < end; ++y)
            for (long x = 0; x < p.width; ++x) {
                std::array<uint8_t, 3> c = colour;
                const int n = static_cast<int>(rng() % 5) - 2;
                for (uint8_t &v : c)
                    v = static_cast<uint8_t>(std::clamp(v + n, 0, 255));
                p.set(x, y, c);
            }
    }
    return p;
}

/* What the rules call text: at least four dark groups covering 60 % of the
 * page, black among them covering 30 %. A page of black text on white has
 * one dark group and comes out plain. */
inline Page darkTextPage()
{
    return bandedPage({{{15, 15, 15}, 36}, {{100, 25, 25}, 10}, {{20, 75, 30}, 10}, {{30, 30, 110}, 10}});
}

/* Mixed: black over 60 % of the page with fewer than four dark groups. */
inline Page mostlyBlackPage() { return bandedPage({{{15, 15, 15}, 70}}); }

inline Page photoPage()
{
    // A full-page picture: patches of many hues with sensor noise.
    Page p;
    std::mt19937 rng(5);
    const std::array<std::array<int, 3>, 8> hues = {{{200, 40, 40},
                                                     {40, 160, 60},
                                                     {50, 70, 200},
                                                     {210, 190, 40},
                                                     {160, 60, 170},
                                                     {40, 170, 180},
                                                     {230, 120, 30},
                                                     {120, 80, 50}}};
    for (long y = 0; y < p.height; ++y)
        for (long x = 0; x < p.width; ++x) {
            const auto &h = hues[static_cast<size_t>((x / 170 + 3 * (y / 220)) % 8)];
            std::array<uint8_t, 3> c{};
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<uint8_t>(std::min(255, h[k] + static_cast<int>(rng() % 8)));
            p.set(x, y, c);
        }
    return p;
}

} // namespace docpages
