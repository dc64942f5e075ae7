/*
 * magnification_check.h - one seeded magnification run for the tests and
 * the figures: a chart scanned at a drawn scale is proofread, its data
 * written and loaded as the flatbed set of its resolution, and ruled pages
 * scanned at the same scale are corrected; the lines are found again and
 * set against their true places.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_CHECK_H
#define LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_CHECK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "repair/geometry/magnification.h"
#include "repair/geometry/proofread.h"
#include "scaled_pages.h"

namespace magcheck {

inline constexpr double kPageW = 190, kPageH = 270; // the ruled page, mm

/* What a seed draws. */
struct Draw {
    int dpi = 200;
    double sx = 1, sy = 1;
    int lead = 20; // pixels from the seat to the chart's first corner
    double pageW = kPageW, pageH = kPageH; // the ruled page, mm
    std::vector<double> across, down;      // its lines, mm
};

/* The flatbed's pages a seed may draw with `sizes`: A6 up to A4 (a page
 * at 3 % more still fits the flatbed's 8.53 x 12.05 inches). */
inline constexpr double kLeastPageW = 105, kLeastPageH = 148, kMostPageW = 210, kMostPageH = 297;

/* A seed's draw; without `sizes` every page is kPageW x kPageH. */
inline Draw drawOf(uint32_t seed, const std::vector<int> &dpis, double lo, double hi, bool sizes = false)
{
    std::mt19937 rng(seed);
    auto uniform = [&](double a, double b) { return a + (b - a) * (rng() % 100001) / 100000.0; };
    Draw d;
    d.dpi = dpis[rng() % dpis.size()];
    d.sx = uniform(lo, hi), d.sy = uniform(lo, hi);
    d.lead = 4 + int(rng() % uint32_t(24.0 * d.dpi / 25.4 / 4));
    if (sizes) {
        d.pageW = uniform(kLeastPageW, kMostPageW);
        d.pageH = uniform(kLeastPageH, kMostPageH);
    }
    d.across = scaled::linesOver(d.pageW, rng);
    d.down = scaled::linesOver(d.pageH, rng);
    return d;
}

/* One direction of a corrected page. */
struct Axis {
    double residualPercent = 0; // slope of found against true, less one
    double worstPx = 0;         // the line furthest from its true place
    int lost = 0, doubled = 0;
};

struct Outcome {
    int standard = 0;
    Axis across, down;
    int64_t unwritten = 0; // pixels of a blank page's correction that are not its paper
    std::string failure;
};

struct Range {
    double lo = 1e9, hi = -1e9;
    void add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
};

/* Found line centres against the true ones (pixels): each found line goes
 * to the nearest true one; a true line none reaches is lost, every further
 * one that reaches it a double. */
inline Axis compare(const std::vector<double> &truth, const std::vector<double> &found)
{
    Axis a;
    std::vector<int> hits(truth.size(), 0);
    std::vector<std::pair<double, double>> pairs;
    for (double f : found) {
        size_t best = 0;
        for (size_t k = 1; k < truth.size(); ++k)
            if (std::fabs(truth[k] - f) < std::fabs(truth[best] - f))
                best = k;
        if (truth.empty())
            break;
        if (hits[best]++ == 0)
            pairs.push_back({truth[best], f});
        else
            ++a.doubled;
        a.worstPx = std::max(a.worstPx, std::fabs(truth[best] - f));
    }
    for (int h : hits)
        a.lost += h == 0;
    double st = 0, sf = 0, stt = 0, stf = 0;
    for (auto [t, f] : pairs)
        st += t, sf += f, stt += t * t, stf += t * f;
    const double n = double(pairs.size()), den = n * stt - st * st;
    if (n >= 2 && den != 0)
        a.residualPercent = ((n * stf - st * sf) / den - 1) * 100;
    return a;
}

/* The run: false with o.failure set when a step fails. */
inline bool correctAndMeasure(const Draw &d, const std::string &folder, Outcome &o)
{
    const scaled::Page chart = scaled::chart(d.dpi, d.sx, d.sy, 7, 10, d.lead);
    ProofreadDataSet set;
    if (ProofreadMeasure(chart.px.data(), chart.w, chart.h, d.dpi, 2, &set) != 0) {
        o.failure = "proofreading failed";
        return false;
    }
    o.standard = set.StdBlockChartWidth;
    if (IM_WriteIMPData(folder, "FarneIMPDFB", d.dpi, set) != 0) {
        o.failure = "data not written";
        return false;
    }
    auto *loaded = const_cast<IMPDataSet *>(IM_DataSet(IM_FEED_FLATBED, d.dpi));
    if (IM_LoadIMPData(folder.c_str(), "FarneIMPDFB", d.dpi, loaded) != 0 || !loaded->bLoaded) {
        o.failure = "data not loaded";
        return false;
    }
    const double k = d.dpi / 25.4;
    auto correct = [&](const scaled::Page &page, scaled::Page &corrected) {
        uint8_t *out = nullptr;
        uint32_t ow = 0, oh = 0;
        if (IM_ImageMagnification(page.px.data(), page.w, page.h, 2, uint32_t(d.dpi), IM_FEED_FLATBED, 0, 0, &out,
                                  &ow, &oh) != 0 ||
            out == nullptr)
            return false;
        corrected.w = int(ow), corrected.h = int(oh);
        corrected.px.assign(out, out + size_t(ow) * oh);
        FreeMemory(out);
        return true;
    };
    auto run = [&](bool vertical, Axis &axis) {
        const scaled::Page page = scaled::ruled(d.dpi, d.pageW, d.pageH, d.sx, d.sy, vertical ? d.across : std::vector<double>{},
                                                vertical ? std::vector<double>{} : d.down);
        scaled::Page corrected;
        if (!correct(page, corrected))
            return false;
        std::vector<double> truth;
        for (double mm : vertical ? d.across : d.down)
            truth.push_back((mm + 0.15) * k);
        axis = compare(truth, scaled::linesFound(corrected, vertical, vertical ? corrected.h / 2 : corrected.w / 2));
        return true;
    };
    // Every pixel of a corrected blank page is the paper's: blocks are
    // moved, and none is left unwritten.
    scaled::Page blank;
    const bool blankCorrected =
        correct(scaled::ruled(d.dpi, d.pageW, d.pageH, d.sx, d.sy, {}, {}), blank);
    for (uint8_t v : blank.px)
        o.unwritten += v != 240;
    if (!blankCorrected || !run(true, o.across) || !run(false, o.down)) {
        o.failure = "correction failed";
        IM_FreeDataSet(loaded);
        return false;
    }
    IM_FreeDataSet(loaded);
    return true;
}

} // namespace magcheck

#endif /* LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_CHECK_H */
