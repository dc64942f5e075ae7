/*
 * form_paper_run.h - feeds a drawn fan-fold run to the form-paper front
 * in strips of random heights and collects the pages; runs drawn from
 * seeds.
 */
#ifndef LUMIVEX_CARRIER_TESTS_FORM_PAPER_RUN_H
#define LUMIVEX_CARRIER_TESTS_FORM_PAPER_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "fanfold.h"

namespace lv::cfp::test {

struct RunSettings {
    float paperLength = 6.0f;
    long cutMode = 0;
    long holes = 0;
    bool crop = false;
    unsigned seed = 7;
    double minStrip = 0.2, maxStrip = 3.0; // inches
    long side = 0;
    long dstSeq = -1; // -1: the strip's own order
};

struct Page {
    long width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;
};

struct RunResult {
    std::vector<Page> pages;
    long lastResult = 0, lastStatus = 0;
    int calls = 0;
};

RunResult runFanfold(const Fanfold &run, const RunSettings &s);

/* A run drawn from a seed: 150, 200 or 300 dpi; gray or colour; 2 or 3
 * pages of 3 to 12 inches (whole rows) on a scan 0.3 to 1.5 inches wider
 * than the paper, with 0.3 to 1 inch of backing before and after; cut at
 * the nominal length, at a blank gap or at a cut line, sprocket holes
 * followed or not; cropped or not; fed in thin strips (0.02 to 0.3 inch),
 * in strips of 0.2 to 3 inches, or whole in one strip. The nominal length
 * is the drawn one, but for cut lines and holes, which the cut follows: up
 * to 0.15 inch off. The same seed draws the same run on every machine. */
struct SeededRun {
    FanfoldDrawing drawing;
    RunSettings settings;
    std::string describe() const;
};
SeededRun seededRun(uint32_t seed);

} // namespace lv::cfp::test

#endif
