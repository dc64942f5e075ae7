/*
 * fanfold.h - a run of continuous form paper drawn from inches: pages of
 * a drawn length on a dark backing, with text lines inside a margin, a
 * perforated cut line between pages, sprocket holes along both edges.
 */
#ifndef LUMIVEX_CARRIER_TESTS_FANFOLD_H
#define LUMIVEX_CARRIER_TESTS_FANFOLD_H

#include <cstdint>
#include <vector>

namespace lv::cfp::test {

struct FanfoldDrawing {
    int dpi = 150;
    int pages = 3;
    double pageInches = 6.0;
    double scanWidth = 9.5, paperWidth = 8.5; // paper centred
    double topBacking = 0.5, bottomBacking = 0.6;
    bool cutLines = false;
    int holesPerPage = 0; // along both edges, centred in their pitch
    int channels = 1;     // 1 gray, 3 RGB
};

struct Fanfold {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0, stride = 0, channels = 1, dpi = 150;
    std::vector<int32_t> pageRows; // drawn height of each page
    const uint8_t *row(int32_t y) const { return pixels.data() + int64_t(y) * stride; }
};

Fanfold drawFanfold(const FanfoldDrawing &d);

} // namespace lv::cfp::test

#endif
