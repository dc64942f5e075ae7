// Pages drawn by a Python script from seeds and run through the loaded
// library's FormLinesRemoval (or FLR_LIBRARY's): which pages to draw,
// drawing them, and the result as a test of which pixels stay black.
#ifndef LUMIVEX_ANALYSIS_FORMLINES_TESTS_DRAWN_PAGES_H
#define LUMIVEX_ANALYSIS_FORMLINES_TESTS_DRAWN_PAGES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "orientation/tests/gray_page.h"

namespace flrtest {

// A page's resolution, seed and script (empty for the script the drawing
// takes by default).
struct DrawnPage {
    int dpi;
    long seed;
    std::string script;
    std::string label() const
    {
        return std::to_string(dpi) + ":" + std::to_string(seed) + (script.empty() ? "" : ":" + script);
    }
    std::string name() const
    {
        return std::to_string(dpi) + "_" + std::to_string(seed) + (script.empty() ? "" : "_" + script);
    }
};

// The pages the environment variable names ("DPI:SEED[:SCRIPT] ..."), else
// the fixed ones.
inline std::vector<DrawnPage> pagesToDraw(const char *variable, const std::vector<DrawnPage> &fixed)
{
    const char *named = std::getenv(variable);
    if (!named)
        return fixed;
    std::vector<DrawnPage> pages;
    std::istringstream in(named);
    std::string item;
    while (in >> item) {
        DrawnPage p{};
        int end = 0;
        if (std::sscanf(item.c_str(), "%d:%ld%n", &p.dpi, &p.seed, &end) != 2)
            continue;
        if (item[size_t(end)] == ':')
            p.script = item.substr(size_t(end) + 1);
        pages.push_back(p);
    }
    return pages;
}

// Runs the drawing script into folder for every page; false when it fails.
inline bool drawPages(const std::string &python, const std::string &script, const std::string &folder,
                      const std::vector<DrawnPage> &pages)
{
    std::string command = python + " " + script + " " + folder;
    for (const DrawnPage &p : pages)
        command += " " + p.label();
    return std::system(command.c_str()) == 0;
}

// Which pixels of a page stay black after the removal.
struct Result {
    int width = 0, height = 0;
    std::vector<uint8_t> black; // one byte a pixel
    bool ok = false;
    bool at(int x, int y) const { return black[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

// The library whose FormLinesRemoval the measurements run: the built one,
// or the one FLR_LIBRARY names (an earlier release measured on the same
// pages).
inline const lvtest::Library &measuredLibrary()
{
    static const char *other = std::getenv("FLR_LIBRARY");
    if (!other || !*other)
        return lvtest::programLibrary(lvtest::Binding::Lazy);
    static const lvtest::Library named(other, lvtest::Binding::Lazy);
    return named;
}

// FormLinesRemoval of the page whose ink is every pixel of truth with a bit
// of inkBits set, at dpi, for line type 1 (both directions) or 2
// (horizontal lines).
inline Result removeLines(const aotest::GrayPage &truth, uint8_t inkBits, int dpi, uint8_t lineType)
{
    using RemoveFn = long (*)(void *, void **, pLNIDATA, void *, long *);
    using FreeFn = long (*)(void *);
    const lvtest::Library &library = measuredLibrary();
    auto remove = library.symbol<RemoveFn>("FormLinesRemoval");
    auto release = library.symbol<FreeFn>("FreeMemory");
    Result r{truth.width, truth.height, {}, false};
    if (!remove || !release) {
        ADD_FAILURE() << library.error();
        return r;
    }
    // 1 is white, MSB first, rows padded past their bits.
    const int stride = (truth.width + 7) / 8 + 3;
    std::vector<uint8_t> page(size_t(stride) * size_t(truth.height), 0xFF);
    for (int y = 0; y < truth.height; ++y)
        for (int x = 0; x < truth.width; ++x)
            if (truth.pixels[size_t(y) * size_t(truth.width) + size_t(x)] & inkBits)
                page[size_t(y) * size_t(stride) + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    NIDATA ni{};
    ni.InImage.ScanMode = 1;
    ni.InImage.Pixel = uint32_t(truth.width);
    ni.InImage.Line = uint32_t(truth.height);
    ni.InImage.BytesPerLine = uint32_t(stride);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = lineType;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = -1;
    void *des = nullptr;
    long status = 7;
    const long result = remove(page.data(), &des, &ni, nullptr, &status);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, 0);
    if (des == nullptr)
        return r;
    const int outStride = ni.OutImage.BW.BytesPerLine;
    const auto *out = static_cast<const uint8_t *>(des);
    r.black.resize(size_t(truth.width) * size_t(truth.height));
    for (int y = 0; y < truth.height; ++y)
        for (int x = 0; x < truth.width; ++x)
            r.black[size_t(y) * size_t(truth.width) + size_t(x)] =
                !(out[size_t(y) * size_t(outStride) + size_t(x / 8)] & (0x80 >> (x % 8)));
    release(des);
    r.ok = true;
    return r;
}

} // namespace flrtest

#endif
