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
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lumivex/lumivex.h"
#include "repair/geometry/magnification.h"
#include "repair/geometry/proofread.h"
#include "scaled_pages.h"

namespace magcheck {

inline constexpr double kPageW = 190, kPageH = 270; // the ruled page, mm

/* What a page holds: lines 0.3 mm wide from edge to edge, thin rules of
 * 1 to 3 pixels, or rows of text strokes of 1 to 3 pixels. */
enum class Layout {
    Rules,
    ThinRules,
    Text
};

/* What a seed draws. */
struct Draw {
    int dpi = 200;
    double sx = 1, sy = 1;
    int lead = 20;                         // pixels from the seat to the chart's first corner
    double pageW = kPageW, pageH = kPageH; // the ruled page, mm
    std::vector<double> across, down;      // its lines, mm
    Layout layout = Layout::Rules;
    int linePx = 0;                                // rules and strokes, pixels wide (thin rules, text)
    std::vector<scaled::TextBand> standing, lying; // text rows of upright strokes, and of lying ones
    double lineMm() const { return layout == Layout::Rules ? 0.3 : linePx * 25.4 / dpi; }
};

/* The flatbed's pages a seed may draw with `sizes`: A6 up to A4 (a page
 * at 3 % more still fits the flatbed's 8.53 x 12.05 inches). */
inline constexpr double kLeastPageW = 105, kLeastPageH = 148, kMostPageW = 210, kMostPageH = 297;

/* A seed's draw; without `sizes` every page is kPageW x kPageH. The
 * layout's own draws follow the others, so that a seed keeps its page,
 * scale and lines whatever the layout. */
inline Draw drawOf(uint32_t seed, const std::vector<int> &dpis, double lo, double hi, bool sizes = false,
                   Layout layout = Layout::Rules)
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
    d.layout = layout;
    if (layout != Layout::Rules)
        d.linePx = 1 + int(rng() % 3);
    if (layout == Layout::Text) {
        // Three pixels of paper between strokes at the least.
        const double least = std::max(0.6, (d.linePx + 3) * 25.4 / d.dpi);
        d.standing = scaled::textOver(d.pageH, d.pageW, least, rng);
        d.lying = scaled::textOver(d.pageW, d.pageH, least, rng);
    }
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
    uint64_t digest = 14695981039346656037ull; // of every answer and corrected page, in order
    /* Adds a correction's answer and its page (FNV-1a over the bytes). */
    void add(long answer, const uint8_t *px, size_t bytes)
    {
        auto mix = [&](uint8_t v) { digest = (digest ^ v) * 1099511628211ull; };
        for (int i = 0; i < 8; ++i)
            mix(uint8_t(uint64_t(answer) >> (8 * i)));
        for (size_t i = 0; i < bytes; ++i)
            mix(px[i]);
    }
};

struct Range {
    double lo = 1e9, hi = -1e9;
    void add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
};

/* The scale left over paired (true, found) positions: the least-squares
 * slope of found against true, less one, in percent (0 under two pairs). */
inline double residualScalePercent(const std::vector<std::pair<double, double>> &pairs)
{
    double st = 0, sf = 0, stt = 0, stf = 0;
    for (auto [t, f] : pairs)
        st += t, sf += f, stt += t * t, stf += t * f;
    const double n = double(pairs.size()), den = n * stt - st * st;
    return n >= 2 && den != 0 ? ((n * stf - st * sf) / den - 1) * 100 : 0;
}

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
    a.residualPercent = residualScalePercent(pairs);
    return a;
}

/* Found stroke centres of a text row against the true ones (pixels, both
 * in order). Strokes stand closer than a block's correction may move
 * them, so the nearest true stroke is no answer: the strokes are aligned
 * in order, a pair costing the change of its offset from the pair before,
 * a true stroke left out (lost) or a found one left out (a double) costing
 * `gap`. */
inline Axis alignInOrder(const std::vector<double> &truth, const std::vector<double> &found, double gap)
{
    const int n = int(truth.size()), m = int(found.size());
    constexpr int kSkip = 3; // strokes left out between two pairs, at most
    constexpr double kNone = 1e300;
    std::vector<double> score(size_t(n) * m, kNone);
    std::vector<int> from(size_t(n) * m, -1);
    auto offset = [&](int i, int j) { return found[size_t(j)] - truth[size_t(i)]; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            double best = gap * (i + j); // the first pair
            int via = -1;
            for (int pi = std::max(0, i - kSkip - 1); pi < i; ++pi)
                for (int pj = std::max(0, j - kSkip - 1); pj < j; ++pj) {
                    const double before = score[size_t(pi) * m + pj];
                    if (before >= kNone)
                        continue;
                    const double c =
                        before + std::fabs(offset(i, j) - offset(pi, pj)) + gap * ((i - pi - 1) + (j - pj - 1));
                    if (c < best)
                        best = c, via = pi * m + pj;
                }
            score[size_t(i) * m + j] = best, from[size_t(i) * m + j] = via;
        }
    Axis a;
    double best = gap * (n + m);
    int end = -1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const double c = score[size_t(i) * m + j] + gap * ((n - 1 - i) + (m - 1 - j));
            if (c < best)
                best = c, end = i * m + j;
        }
    std::vector<std::pair<double, double>> pairs;
    for (int at = end; at >= 0; at = from[size_t(at)]) {
        const int i = at / m, j = at % m;
        pairs.push_back({truth[size_t(i)], found[size_t(j)]});
        a.worstPx = std::max(a.worstPx, std::fabs(offset(i, j)));
    }
    a.lost = n - int(pairs.size()), a.doubled = m - int(pairs.size());
    a.residualPercent = residualScalePercent(pairs);
    return a;
}

/* The rows of dark pixels (or columns, `!alongRows`) of a page. */
inline std::vector<int> inkProfile(const scaled::Page &p, bool alongRows)
{
    std::vector<int> ink(size_t(alongRows ? p.h : p.w), 0);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.px[size_t(y) * p.w + x] < 160)
                ++ink[size_t(alongRows ? y : x)];
    return ink;
}

/* Text rows corrected: each band is found again as the run of inked rows
 * (columns for lying strokes) nearest its true middle, and its strokes
 * are read along that run's middle and set against their true places. A
 * band the page has lost counts every stroke lost. */
template <class Correct>
bool runText(const Draw &d, bool standing, Correct &correct, Axis &axis)
{
    const std::vector<scaled::TextBand> &bands = standing ? d.standing : d.lying;
    const scaled::Page page = scaled::textPage(d.dpi, d.pageW, d.pageH, d.sx, d.sy, standing, bands, d.lineMm());
    scaled::Page corrected;
    if (!correct(page, corrected))
        return false;
    const double k = d.dpi / 25.4, half = d.lineMm() / 2;
    const std::vector<int> ink = inkProfile(corrected, standing);
    const int n = int(ink.size());
    std::vector<std::pair<double, double>> pairs;
    for (const scaled::TextBand &b : bands) {
        std::vector<double> truth;
        for (double at : b.strokes)
            truth.push_back((at + half) * k);
        const int middle = int((b.at + b.heightMm / 2) * k);
        // The inked run nearest the middle, within 2.9 mm (bands lie 3 mm
        // and more apart).
        int best = -1;
        for (int off = 0; off <= int(2.9 * k) && best < 0; ++off)
            for (int at : {middle - off, middle + off})
                if (best < 0 && at >= 0 && at < n && ink[size_t(at)] > 0)
                    best = at;
        if (best < 0) {
            axis.lost += int(truth.size());
            continue;
        }
        int from = best, to = best;
        while (from > 0 && ink[size_t(from - 1)] > 0)
            --from;
        while (to + 1 < n && ink[size_t(to + 1)] > 0)
            ++to;
        const Axis band = alignInOrder(truth, scaled::linesFound(corrected, standing, (from + to) / 2), 0.5 * k);
        axis.lost += band.lost, axis.doubled += band.doubled;
        axis.worstPx = std::max(axis.worstPx, band.worstPx);
        if (std::fabs(band.residualPercent) > std::fabs(axis.residualPercent))
            axis.residualPercent = band.residualPercent;
    }
    return true;
}

/* The flatbed data of the draw's chart, proofread at its scale, written
 * into `folder` and loaded; null with o.failure set when a step fails. */
inline IMPDataSet *loadDrawnData(const Draw &d, const std::string &folder, Outcome &o)
{
    const scaled::Page chart = scaled::chart(d.dpi, d.sx, d.sy, 7, 10, d.lead);
    ProofreadDataSet set;
    if (ProofreadMeasure(chart.px.data(), chart.w, chart.h, d.dpi, 2, &set) != 0) {
        o.failure = "proofreading failed";
        return nullptr;
    }
    o.standard = set.StdBlockChartWidth;
    if (IM_WriteIMPData(folder, "FarneIMPDFB", d.dpi, set) != 0) {
        o.failure = "data not written";
        return nullptr;
    }
    auto *loaded = const_cast<IMPDataSet *>(IM_DataSet(IM_FEED_FLATBED, d.dpi));
    if (IM_LoadIMPData(folder.c_str(), "FarneIMPDFB", d.dpi, loaded) != 0 || !loaded->bLoaded) {
        o.failure = "data not loaded";
        return nullptr;
    }
    return loaded;
}

/* A picture page of the draw's size and scale (scaled::picturePage, drawn
 * from the seed) corrected with its data: the correction's answer (0, or
 * IM_PRINT_IN_THE_WAY where a block cannot take its size without cutting
 * print), or 1 with o.failure set when the data failed. The page as
 * scanned and as corrected go to `scan` and `corrected` where given. */
inline long correctPicture(const Draw &d, uint32_t seed, bool halftone, const std::string &folder, Outcome &o,
                           scaled::Page *scan = nullptr, scaled::Page *corrected = nullptr)
{
    IMPDataSet *loaded = loadDrawnData(d, folder, o);
    if (loaded == nullptr)
        return 1;
    std::mt19937 rng(seed ^ 0x5eed1234u);
    const scaled::Page page = scaled::picturePage(d.dpi, d.pageW, d.pageH, d.sx, d.sy, halftone, rng);
    uint8_t *out = nullptr;
    uint32_t ow = 0, oh = 0;
    const long r = IM_ImageMagnification(page.px.data(), page.w, page.h, 2, uint32_t(d.dpi), IM_FEED_FLATBED, 0, 0,
                                         &out, &ow, &oh);
    o.add(r, r == 0 ? out : nullptr, r == 0 && out != nullptr ? size_t(ow) * oh : 0);
    if (scan != nullptr)
        *scan = page;
    if (corrected != nullptr && r == 0 && out != nullptr) {
        corrected->w = int(ow), corrected->h = int(oh);
        corrected->px.assign(out, out + size_t(ow) * oh);
    }
    FreeMemory(out);
    IM_FreeDataSet(loaded);
    return r;
}

/* The run: false with o.failure set when a step fails. */
inline bool correctAndMeasure(const Draw &d, const std::string &folder, Outcome &o)
{
    IMPDataSet *loaded = loadDrawnData(d, folder, o);
    if (loaded == nullptr)
        return false;
    const double k = d.dpi / 25.4;
    std::function<bool(const scaled::Page &, scaled::Page &)> correct = [&](const scaled::Page &page,
                                                                            scaled::Page &corrected) {
        uint8_t *out = nullptr;
        uint32_t ow = 0, oh = 0;
        const long r = IM_ImageMagnification(page.px.data(), page.w, page.h, 2, uint32_t(d.dpi), IM_FEED_FLATBED, 0, 0,
                                             &out, &ow, &oh);
        o.add(r, out, r == 0 && out != nullptr ? size_t(ow) * oh : 0);
        if (r != 0 || out == nullptr)
            return false;
        corrected.w = int(ow), corrected.h = int(oh);
        corrected.px.assign(out, out + size_t(ow) * oh);
        FreeMemory(out);
        return true;
    };
    const double half = d.lineMm() / 2;
    auto truthOf = [&](const std::vector<double> &mm) {
        std::vector<double> truth;
        for (double at : mm)
            truth.push_back((at + half) * k);
        return truth;
    };
    auto run = [&](bool vertical, Axis &axis) {
        if (d.layout == Layout::Text)
            return runText(d, vertical, correct, axis);
        const scaled::Page page =
            scaled::ruled(d.dpi, d.pageW, d.pageH, d.sx, d.sy, vertical ? d.across : std::vector<double>{},
                          vertical ? std::vector<double>{} : d.down, d.lineMm());
        scaled::Page corrected;
        if (!correct(page, corrected))
            return false;
        axis = compare(truthOf(vertical ? d.across : d.down),
                       scaled::linesFound(corrected, vertical, vertical ? corrected.h / 2 : corrected.w / 2));
        return true;
    };
    // Every pixel of a corrected blank page is the paper's: blocks are
    // moved, and none is left unwritten.
    scaled::Page blank;
    const bool blankCorrected = correct(scaled::ruled(d.dpi, d.pageW, d.pageH, d.sx, d.sy, {}, {}), blank);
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
