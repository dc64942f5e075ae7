// Long narrow documents on a lid. Each kind prints in its own frame, u mm
// across its short side and v mm down its long side from its top left
// corner; a document lying across is that frame turned a quarter
// clockwise, its top to the right.
#include "narrow_pages.h"

#include <algorithm>
#include <cmath>

#include "card_pages.h"

namespace narrowpages {

namespace {

struct Word {
    double from, to;
};

// What a document prints, drawn once from the page's generator.
struct Print {
    Kind kind;
    double w, l; // short and long side, mm
    std::vector<std::vector<Word>> lines; // each text line's words
    std::vector<std::pair<double, double>> bars; // the bar code's bars, v mm
    int paper[3], band[3], ink;
    double lineStep, firstLine, lastLine;
    double textHeight = 2.2;
};

Print printFor(const Narrow &d, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    Print p{d.kind, d.shortMm, d.longMm, {}, {}, {236, 236, 236}, {}, 0, 4.5, 18, d.longMm - 12};
    switch (d.kind) {
    case Kind::Receipt: {
        // Thermal paper; the shop's name white on a dark bar; gray print.
        const int bar = 25 + int(rng() % 36);
        p.band[0] = p.band[1] = p.band[2] = bar;
        p.ink = 80 + int(rng() % 71);
        p.textHeight = 2 + 1.2 * unit(rng); // from a small font to a bold one
        // Most receipts end in a blank tail below the last line.
        p.lastLine = d.longMm - 12 - (unit(rng) < 0.5 ? 0 : unit(rng) * 0.4 * d.longMm);
        break;
    }
    case Kind::Ticket: {
        // Tinted card, a coloured band, dark print.
        const int top = 232 + int(rng() % 11);
        p.paper[0] = top, p.paper[1] = top - int(rng() % 14), p.paper[2] = top - 20 - int(rng() % 20);
        p.band[0] = 120 + int(rng() % 60), p.band[1] = 30 + int(rng() % 50), p.band[2] = 40 + int(rng() % 60);
        p.ink = 20 + int(rng() % 40);
        p.lineStep = 5, p.firstLine = 22;
        p.lastLine = d.longMm - 45;
        for (double v = d.longMm - 38; v < d.longMm - 10;) {
            const double to = v + 0.3 + unit(rng) * 0.9;
            p.bars.push_back({v, to});
            v = to + 0.3 + unit(rng) * 0.9;
        }
        break;
    }
    case Kind::Cheque: {
        // Pale patterned paper, a bank's band, dark print.
        const int top = 228 + int(rng() % 13);
        p.paper[0] = top - 12 - int(rng() % 10), p.paper[1] = top, p.paper[2] = top - int(rng() % 10);
        p.band[0] = 40 + int(rng() % 40), p.band[1] = 70 + int(rng() % 50), p.band[2] = 90 + int(rng() % 60);
        p.ink = 15 + int(rng() % 40);
        p.lineStep = 9, p.firstLine = 24;
        break;
    }
    }
    std::uniform_real_distribution<double> length(3, 16), gap(1.2, 2.8);
    p.lines.resize(size_t(std::max(0.0, (p.lastLine - p.firstLine) / p.lineStep)));
    for (std::vector<Word> &words : p.lines) {
        if (unit(rng) < 0.12) // a blank line between groups
            continue;
        const double end = d.shortMm - 5 - unit(rng) * unit(rng) * 0.6 * d.shortMm;
        for (double u = 5; u < end;) {
            const double to = std::min(u + length(rng), end);
            words.push_back({u, to});
            u = to + gap(rng);
        }
        if (d.kind == Kind::Receipt && unit(rng) < 0.6) // a price at the right
            words.push_back({d.shortMm - 18, d.shortMm - 5});
    }
    return p;
}

void set(int out[3], const int rgb[3]) { std::copy(rgb, rgb + 3, out); }

// The colour at (u, v) mm in the print's own frame.
void colourAt(const Print &p, double u, double v, int out[3])
{
    set(out, p.paper);
    if (p.kind == Kind::Cheque) // a fine guilloche
        for (int k = 0; k < 3; ++k)
            out[k] += int(5 * std::sin(u * 1.7 + 3 * std::sin(v * 0.9)));
    const bool inBand = v >= 5 && v < 14 && u >= 4 && u < p.w - 4;
    if (inBand) {
        set(out, p.band);
        return;
    }
    if (p.kind == Kind::Cheque && v > 14 && std::fmod(v - p.firstLine + 3, p.lineStep) < 0.3 && u > 8 && u < p.w - 8) {
        out[0] = out[1] = out[2] = 70; // a rule to write on
        return;
    }
    for (const auto &[from, to] : p.bars)
        if (v >= from && v < to && u >= 8 && u < p.w - 8) {
            out[0] = out[1] = out[2] = p.ink;
            return;
        }
    const double row = (v - p.firstLine) / p.lineStep;
    const int line = int(std::floor(row));
    if (row < 0 || line >= int(p.lines.size()) || (row - line) * p.lineStep >= p.textHeight)
        return;
    for (const Word &w : p.lines[size_t(line)])
        if (u >= w.from && u < w.to) {
            out[0] = out[1] = out[2] = p.ink;
            return;
        }
}

struct Range {
    double lo, hi;
};

} // namespace

const char *kindName(Kind k)
{
    static const char *const names[] = {"receipt", "ticket", "cheque"};
    return names[int(k)];
}

Narrow randomNarrow(std::mt19937 &rng, const std::vector<int> &lids, double maxTurn)
{
    struct Sizes {
        Kind kind;
        Range shortMm, longMm;
    };
    static const Sizes kinds[] = {{Kind::Receipt, {57, 80}, {120, 300}},
                                  {Kind::Ticket, {50, 75}, {140, 210}},
                                  {Kind::Cheque, {70, 95}, {150, 210}}};
    auto within = [&](Range r) { return std::uniform_real_distribution<double>(r.lo, r.hi)(rng); };
    const Sizes &s = kinds[rng() % 3];
    Narrow d;
    d.kind = s.kind;
    d.shortMm = within(s.shortMm);
    d.longMm = std::max(within(s.longMm), 2 * d.shortMm);
    // Cheques mostly lie across, receipts and tickets mostly along.
    d.across = (rng() % 4 == 0) != (s.kind == Kind::Cheque);
    d.deg = within({-maxTurn, maxTurn});
    d.leadX = within({8, 50}), d.leadY = within({8, 40});
    d.trailX = within({8, 50}), d.trailY = within({8, 40});
    d.lid = lids[rng() % lids.size()];
    return d;
}

NarrowPage drawNarrowPage(const Narrow &d, int dpi, uint32_t seed)
{
    std::mt19937 rng(seed);
    const Print print = printFor(d, rng);
    const double px = dpi / 25.4, a = d.deg * M_PI / 180;
    const double w = d.across ? d.longMm : d.shortMm, h = d.across ? d.shortMm : d.longMm;
    // The turned document's box, mm.
    const double boxW = w * std::fabs(std::cos(a)) + h * std::fabs(std::sin(a));
    const double boxH = w * std::fabs(std::sin(a)) + h * std::fabs(std::cos(a));
    NarrowPage page;
    page.w = int((d.leadX + boxW + d.trailX) * px), page.h = int((d.leadY + boxH + d.trailY) * px);
    page.rgb.resize(size_t(page.w) * size_t(page.h) * 3);
    cardpages::drawBacking(page.rgb, d.lid, 4, rng);
    page.cx = (d.leadX + boxW / 2) * px, page.cy = (d.leadY + boxH / 2) * px;
    page.widthPx = w * px, page.heightPx = h * px;
    cardpages::drawDocument({page.rgb.data(), page.w, page.h, dpi}, d.lid, {page.cx, page.cy, d.deg}, w, h,
                            [&](double u, double v, int out[3]) {
                                if (d.across)
                                    colourAt(print, v, d.longMm - u, out);
                                else
                                    colourAt(print, u, v, out);
                            });
    return page;
}

} // namespace narrowpages
