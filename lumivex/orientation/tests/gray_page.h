/* gray_page.h - the 8-bit gray pages the test page generators write (PGM). */
#ifndef LUMIVEX_ORIENTATION_TESTS_GRAY_PAGE_H
#define LUMIVEX_ORIENTATION_TESTS_GRAY_PAGE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace aotest {

struct GrayPage {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
};

// Reads a binary PGM; false when the file is missing or short.
inline bool readPgm(const std::string &path, GrayPage *page)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    int w = 0, h = 0, top = 0;
    const bool header = std::fscanf(f, "P5 %d %d %d", &w, &h, &top) == 3 && std::fgetc(f) != EOF;
    page->pixels.resize(header ? size_t(w) * size_t(h) : 0);
    const bool body = header && std::fread(page->pixels.data(), 1, page->pixels.size(), f) == page->pixels.size();
    std::fclose(f);
    page->width = w;
    page->height = h;
    return body;
}

} // namespace aotest

#endif
