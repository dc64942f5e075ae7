/*
 * form_paper_run.h - feeds a drawn fan-fold run to the form-paper front
 * in strips of random heights and collects the pages.
 */
#ifndef LUMIVEX_CARRIER_TESTS_FORM_PAPER_RUN_H
#define LUMIVEX_CARRIER_TESTS_FORM_PAPER_RUN_H

#include <cstdint>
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

} // namespace lv::cfp::test

#endif
