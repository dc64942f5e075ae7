// bilevel_pages.h - packed bilevel test pages (1 = white) made at test
// time, and small helpers the bilevel tests share.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../tests/scratch_dir.h"

namespace lvbileveltest {

struct Page {
    uint32_t w = 0, h = 0;
    size_t stride = 0;
    std::vector<uint8_t> bits; // stride * h, padding bits random

    Page(uint32_t width, uint32_t height, size_t extraStride = 0)
        : w(width), h(height), stride((width + 7) / 8 + extraStride), bits(stride * height, 0xFF)
    {}
    bool white(uint32_t x, uint32_t y) const { return bits[y * stride + x / 8] & (0x80 >> (x % 8)); }
    void set(uint32_t x, uint32_t y, bool white)
    {
        uint8_t &b = bits[y * stride + x / 8];
        b = white ? uint8_t(b | (0x80 >> (x % 8))) : uint8_t(b & ~(0x80 >> (x % 8)));
    }
    void fillRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool white)
    {
        for (uint32_t y = y0; y < y1 && y < h; ++y)
            for (uint32_t x = x0; x < x1 && x < w; ++x)
                set(x, y, white);
    }
    /* Whether the pixels (not the padding) of two pages agree. */
    bool samePixels(const Page &o) const
    {
        if (o.w != w || o.h != h)
            return false;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (white(x, y) != o.white(x, y))
                    return false;
        return true;
    }
};

enum class Pattern {
    White,
    Black,
    Noise5,
    Noise50,
    Noise95,
    LongRuns,
    Shapes,
    Stripes
};

inline const char *patternName(Pattern p)
{
    static const char *names[] = {"white", "black", "noise5", "noise50", "noise95", "longruns", "shapes", "stripes"};
    return names[static_cast<int>(p)];
}

/* A page of the pattern; padding bits beyond the width are random so a
 * coder that reads them is caught. */
inline Page makePage(Pattern p, uint32_t w, uint32_t h, uint32_t seed, size_t extraStride = 0)
{
    Page page(w, h, extraStride);
    std::mt19937 rng(seed);
    for (auto &b : page.bits)
        b = static_cast<uint8_t>(rng());
    auto noise = [&](int blackPercent) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                page.set(x, y, int(rng() % 100) >= blackPercent);
    };
    switch (p) {
    case Pattern::White: page.fillRect(0, 0, w, h, true); break;
    case Pattern::Black: page.fillRect(0, 0, w, h, false); break;
    case Pattern::Noise5: noise(5); break;
    case Pattern::Noise50: noise(50); break;
    case Pattern::Noise95: noise(95); break;
    case Pattern::LongRuns:
        // Runs of every scale, short to longer than 2560, in both colours.
        for (uint32_t y = 0; y < h; ++y) {
            bool white = rng() % 2;
            for (uint32_t x = 0; x < w;) {
                static const uint32_t scales[] = {3, 70, 700, 3000};
                uint32_t run = 1 + rng() % scales[rng() % 4];
                for (uint32_t i = 0; i < run && x < w; ++i, ++x)
                    page.set(x, y, white);
                white = !white;
            }
        }
        break;
    case Pattern::Shapes:
        // Text-like blocks, slanted strokes and repeated rows: vertical and
        // pass modes between similar rows.
        page.fillRect(0, 0, w, h, true);
        for (int i = 0; i < 40; ++i) {
            const uint32_t x0 = rng() % w, y0 = rng() % h;
            page.fillRect(x0, y0, x0 + 1 + rng() % 40, y0 + 1 + rng() % 12, false);
        }
        for (uint32_t y = 0; y < h; ++y) {
            page.set((y * 3) % w, y, false);
            page.set((w - 1) - (y * 2) % w, y, false);
            if (w > 10)
                page.fillRect((y / 2) % (w - 5), y, (y / 2) % (w - 5) + 5, y + 1, false);
        }
        break;
    case Pattern::Stripes:
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                page.set(x, y, ((x / (1 + y % 5)) % 2) == 0);
        break;
    }
    return page;
}

inline std::string run(const std::string &command, int *exitCode = nullptr)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (exitCode)
            *exitCode = -1;
        return out;
    }
    std::array<char, 4096> chunk{};
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        out.append(chunk.data(), n);
    const int status = pclose(pipe);
    if (exitCode)
        *exitCode = status;
    return out;
}

inline bool writeFile(const std::string &path, const void *data, size_t size)
{
    std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "wb"), fclose);
    return f && fwrite(data, 1, size, f.get()) == size;
}

/* A private folder removed when the test ends. */
using lvtest::TempDir;

} // namespace lvbileveltest
