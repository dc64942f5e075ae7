// Printed cards on a flatbed backing. A card is drawn in its own frame in
// millimetres: every page pixel near it is turned into the card's frame,
// takes the card's colour there, and is blended with the backing by how
// much of it the card covers (its distance to the card's outline), so the
// outline is as soft as a scanner's.
#include "card_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace cardpages {

namespace {

struct Pt {
    double x, y;
};

std::array<Pt, 4> corners(const DrawnCard &c)
{
    const double a = c.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double u[4] = {-kCardW / 2, kCardW / 2, kCardW / 2, -kCardW / 2};
    const double v[4] = {-kCardH / 2, -kCardH / 2, kCardH / 2, kCardH / 2};
    std::array<Pt, 4> p;
    for (size_t k = 0; k < 4; ++k)
        p[k] = {c.cx + u[k] * ca - v[k] * sa, c.cy + u[k] * sa + v[k] * ca};
    return p;
}

double pointToSegment(Pt p, Pt a, Pt b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double cross(Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Whether segments ab and cd cross (touching counts; segments on one line
// cross where they overlap).
bool crosses(Pt a, Pt b, Pt c, Pt d)
{
    // Sides of a line, with the rounding of turned corners taken as on it.
    auto side = [](double v) { return v > 1e-9 ? 1 : v < -1e-9 ? -1 : 0; };
    const int s1 = side(cross(c, d, a)), s2 = side(cross(c, d, b)), s3 = side(cross(a, b, c)),
              s4 = side(cross(a, b, d));
    if (s1 == 0 && s2 == 0 && s3 == 0 && s4 == 0)
        return std::max(std::min(a.x, b.x), std::min(c.x, d.x)) <= std::min(std::max(a.x, b.x), std::max(c.x, d.x)) &&
               std::max(std::min(a.y, b.y), std::min(c.y, d.y)) <= std::min(std::max(a.y, b.y), std::max(c.y, d.y));
    return s1 * s2 <= 0 && s3 * s4 <= 0;
}

bool inside(Pt p, const std::array<Pt, 4> &q)
{
    for (size_t k = 0; k < 4; ++k) {
        const Pt a = q[k], b = q[(k + 1) % 4];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0)
            return false;
    }
    return true;
}

// The card's colour at (u, v) mm from its top left corner.
void cardColour(const Print &p, double u, double v, int out[3])
{
    // Background of the card: a pale, slightly warm white.
    out[0] = 238, out[1] = 235, out[2] = 226;
    if (v < 9) { // the issuer's header band
        out[0] = 34, out[1] = 72, out[2] = 150;
        return;
    }
    if (u >= 4 && u < 29 && v >= 13 && v < 49) {
        // A photo: a face-like blob on a soft backdrop, shaded smoothly.
        const double du = (u - 16.5) / 8, dv = (v - 27) / 10;
        const double face = std::exp(-(du * du + dv * dv) * 1.6);
        const double shade = 0.55 + 0.45 * std::sin(u * 0.31 + v * 0.17 + p.tint * 6);
        out[0] = int((70 + 150 * face + 30 * shade) * p.photo);
        out[1] = int((90 + 105 * face + 20 * shade * p.tint) * p.photo);
        out[2] = int((120 + 60 * face - 40 * shade) * p.photo);
        return;
    }
    // Text lines: 2 mm high, 5.5 mm apart, from 14 mm down.
    const double row = (v - 14) / 5.5;
    const int line = int(row);
    if (row >= 0 && line < 6 && (row - line) * 5.5 < 2)
        for (const Print::Word &w : p.words)
            if (w.line == line && u >= w.from && u < w.to) {
                out[0] = out[1] = p.ink, out[2] = p.ink + 12;
                return;
            }
}

// A card gap mm from card o along a direction, turned by deg. The gap of
// two convex shapes grows with the distance moved along a direction once
// they are apart, so the place is found by halving.
DrawnCard besides(const DrawnCard &o, double towards, double gap, double deg)
{
    const double dx = std::cos(towards * M_PI / 180), dy = std::sin(towards * M_PI / 180);
    double lo = 0, hi = 200;
    for (int i = 0; i < 60; ++i) {
        const double t = (lo + hi) / 2;
        (gapBetween(o, {o.cx + t * dx, o.cy + t * dy, deg}) < gap ? lo : hi) = t;
    }
    return {o.cx + hi * dx, o.cy + hi * dy, deg};
}

} // namespace

Print printFor(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> length(3, 14), gap(1.2, 2.6), unit(0, 1);
    Print p;
    for (int line = 0; line < 6; ++line) {
        const double end = 80 - 18 * unit(rng);
        for (double u = 34; u < end;) {
            const double to = std::min(u + length(rng), end);
            p.words.push_back({line, u, to});
            u = to + gap(rng);
        }
    }
    p.tint = unit(rng);
    return p;
}

void drawBacking(std::vector<uint8_t> &px, int level, int noise, std::mt19937 &rng)
{
    for (size_t i = 0; i < px.size(); i += 4) {
        const uint32_t r = rng();
        for (size_t k = 0; k < 4 && i + k < px.size(); ++k) {
            const int byte = int((r >> (8 * k)) & 0xFF);
            const int spread = noise == 0 ? 0 : (byte & 0x0F) + (byte >> 4) - 15; // -15..15, triangular
            px[i + k] = uint8_t(std::clamp(level + spread * noise / 15, 0, 255));
        }
    }
}

void drawDocument(const RgbPage &page, int backing, const DrawnCard &c, double wMm, double hMm,
                  const std::function<void(double u, double v, int out[3])> &colour)
{
    const double mmPerPixel = 25.4 / page.dpi;
    const double w = page.dpi * wMm / 25.4, h = page.dpi * hMm / 25.4;
    const double a = c.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double reach = std::hypot(w, h) / 2 + 2;
    const int y0 = std::max(0, int(c.cy - reach)), y1 = std::min(page.h, int(c.cy + reach) + 1);
    const int x0 = std::max(0, int(c.cx - reach)), x1 = std::min(page.w, int(c.cx + reach) + 1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - c.cx, dy = y + 0.5 - c.cy;
            const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
            // Distance inside the outline, pixels; half a pixel each way blends.
            const double in = std::min(w / 2 - std::fabs(u), h / 2 - std::fabs(v));
            const double cover = std::clamp(in + 0.5, 0.0, 1.0);
            if (cover <= 0)
                continue;
            int rgb[3];
            colour((u + w / 2) * mmPerPixel, (v + h / 2) * mmPerPixel, rgb);
            uint8_t *p = &page.px[(size_t(y) * size_t(page.w) + size_t(x)) * 3];
            for (int k = 0; k < 3; ++k)
                p[k] =
                    uint8_t(std::clamp(std::lround(cover * (rgb[k] + p[k] - backing) + (1 - cover) * p[k]), 0L, 255L));
        }
}

void drawPrintedCard(const RgbPage &page, int backing, const DrawnCard &c, const Print &print)
{
    drawDocument(page, backing, c, kCardW, kCardH,
                 [&](double u, double v, int out[3]) { cardColour(print, u, v, out); });
}

double gapBetween(const DrawnCard &a, const DrawnCard &b)
{
    const auto pa = corners(a), pb = corners(b);
    double d = 1e9;
    for (size_t i = 0; i < 4; ++i) {
        if (inside(pa[i], pb) || inside(pb[i], pa))
            return 0;
        for (size_t j = 0; j < 4; ++j) {
            // Two cards laid across each other overlap with every corner
            // outside the other.
            if (crosses(pa[i], pa[(i + 1) % 4], pb[j], pb[(j + 1) % 4]))
                return 0;
            d = std::min(d, pointToSegment(pa[i], pb[j], pb[(j + 1) % 4]));
            d = std::min(d, pointToSegment(pb[i], pa[j], pa[(j + 1) % 4]));
        }
    }
    return d;
}

std::vector<DrawnCard> layOut(const std::vector<Placing> &placings)
{
    std::vector<DrawnCard> cards;
    for (const Placing &p : placings)
        cards.push_back(cards.empty() ? DrawnCard{0, 0, p.deg}
                                      : besides(cards[size_t(p.beside)], p.towards, p.gap, p.deg));
    return cards;
}

std::vector<DrawnCard> randomLayout(std::mt19937 &rng, const LayoutRanges &ranges)
{
    std::uniform_real_distribution<double> turn(-ranges.maxTurn, ranges.maxTurn), gap(ranges.gapLo, ranges.gapHi),
        slant(-25, 25);
    const int n = ranges.minCards + int(rng() % unsigned(ranges.maxCards - ranges.minCards + 1));
    std::vector<DrawnCard> cards{{0, 0, turn(rng)}};
    // Each card goes where it lies near the most cards already laid, of a
    // few places beside one of them; a place closer than the least gap to
    // any card is not taken.
    for (int tries = 0; int(cards.size()) < n && tries < 100; ++tries) {
        DrawnCard best{};
        int bestNear = 0;
        for (int k = 0; k < 12; ++k) {
            const DrawnCard &o = cards[rng() % cards.size()];
            const double towards = 90.0 * double(rng() % 4) + slant(rng);
            const DrawnCard c = besides(o, towards, gap(rng), turn(rng));
            int near = 0;
            for (const DrawnCard &e : cards) {
                const double g = gapBetween(c, e);
                near = g < ranges.gapLo || near < 0 ? -1 : near + (g <= ranges.gapHi);
            }
            if (near > bestNear)
                best = c, bestNear = near;
        }
        if (bestNear > 0)
            cards.push_back(best);
    }
    return cards;
}

double leastGap(const std::vector<DrawnCard> &cards)
{
    double g = 1e9;
    for (size_t i = 0; i < cards.size(); ++i)
        for (size_t j = i + 1; j < cards.size(); ++j)
            g = std::min(g, gapBetween(cards[i], cards[j]));
    return g;
}

CardPage drawCardPage(const std::vector<DrawnCard> &layoutMm, int dpi, const Backing &backing, uint32_t seed)
{
    const double px = dpi / 25.4;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const DrawnCard &c : layoutMm)
        for (const Pt &p : corners(c))
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    CardPage page;
    page.w = int((x1 - x0 + backing.lead + 15) * px), page.h = int((y1 - y0 + backing.lead + 15) * px);
    page.rgb.resize(size_t(page.w) * size_t(page.h) * 3);
    std::mt19937 rng(seed);
    drawBacking(page.rgb, backing.level, backing.noise, rng);
    for (const DrawnCard &c : layoutMm) {
        page.cards.push_back({(c.cx + backing.lead - x0) * px, (c.cy + backing.lead - y0) * px, c.deg});
        Print print = printFor(rng);
        print.ink = 10 + int(rng() % 36);
        print.photo = 0.25 + 0.75 * double(rng() % 1000) / 1000;
        drawPrintedCard({page.rgb.data(), page.w, page.h, dpi}, backing.level, page.cards.back(), print);
    }
    return page;
}

Banded randomBanded(std::mt19937 &rng, double maxTurn, int levelLo, int levelHi)
{
    std::uniform_real_distribution<double> w(60, 150), h(45, 110), turn(-maxTurn, maxTurn), place(0.15, 0.85),
        thick(1.5, 10);
    Banded b{w(rng), h(rng), turn(rng), rng() % 2 == 0, 0, thick(rng), 0};
    b.bandAt = place(rng) * (b.across ? b.hMm : b.wMm);
    b.bandLevel = levelLo + int(rng() % unsigned(levelHi - levelLo + 1));
    return b;
}

Banded randomTwins(std::mt19937 &rng, double maxTurn, int lidLevel)
{
    std::uniform_real_distribution<double> w(60, 150), l(40, 100), turn(-maxTurn, maxTurn), gap(3, 11);
    const double across = w(rng), along = l(rng), t = turn(rng), g = gap(rng);
    const bool down = rng() % 2 == 0;
    Banded b{down ? across : 2 * along + g, down ? 2 * along + g : across, t, down, along, g, lidLevel};
    b.twoDocuments = true;
    return b;
}

CardPage drawBandedPage(const Banded &doc, int dpi, const Backing &backing, uint32_t seed)
{
    const double px = dpi / 25.4, a = doc.deg * M_PI / 180;
    const double spanX = std::fabs(doc.wMm * std::cos(a)) + std::fabs(doc.hMm * std::sin(a));
    const double spanY = std::fabs(doc.wMm * std::sin(a)) + std::fabs(doc.hMm * std::cos(a));
    CardPage page;
    page.w = int((spanX + backing.lead + 15) * px), page.h = int((spanY + backing.lead + 15) * px);
    page.rgb.resize(size_t(page.w) * size_t(page.h) * 3);
    std::mt19937 rng(seed);
    drawBacking(page.rgb, backing.level, backing.noise, rng);
    page.cards.push_back({(backing.lead + spanX / 2) * px, (backing.lead + spanY / 2) * px, doc.deg});
    const int ink = 40 + int(rng() % 60);
    auto paper = [&](double u, double v, double wMm, double hMm, int out[3]) {
        out[0] = out[1] = out[2] = 236;
        // Text lines 2 mm high, 5 mm apart, 6 mm inside the edges.
        const double row = (v - 6) / 5;
        if (u > 6 && u < wMm - 6 && v > 6 && v < hMm - 6 && row - int(row) < 0.4 && int(u / 4) % 5 != 4)
            out[0] = out[1] = out[2] = ink;
    };
    if (doc.twoDocuments) {
        // Each piece centred where it lies in the whole, turned about the
        // whole's centre.
        const DrawnCard whole = page.cards.back();
        page.cards.clear();
        const double a = doc.deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double along = doc.across ? doc.hMm : doc.wMm, across = doc.across ? doc.wMm : doc.hMm;
        const double pieces[2][2] = {{0, doc.bandAt}, {doc.bandAt + doc.bandMm, along}};
        for (const auto &p : pieces) {
            const double mid = (p[0] + p[1]) / 2 - along / 2;
            const double du = doc.across ? 0 : mid, dv = doc.across ? mid : 0;
            page.cards.push_back({whole.cx + (du * c - dv * s) * px, whole.cy + (du * s + dv * c) * px, doc.deg});
            const double wMm = doc.across ? across : p[1] - p[0], hMm = doc.across ? p[1] - p[0] : across;
            drawDocument({page.rgb.data(), page.w, page.h, dpi}, backing.level, page.cards.back(), wMm, hMm,
                         [&](double u, double v, int out[3]) { paper(u, v, wMm, hMm, out); });
        }
        return page;
    }
    drawDocument({page.rgb.data(), page.w, page.h, dpi}, backing.level, page.cards.back(), doc.wMm, doc.hMm,
                 [&](double u, double v, int out[3]) {
                     const double along = doc.across ? v : u;
                     if (along >= doc.bandAt && along < doc.bandAt + doc.bandMm) {
                         out[0] = out[1] = out[2] = doc.bandLevel;
                         return;
                     }
                     paper(u, v, doc.wMm, doc.hMm, out);
                 });
    return page;
}

} // namespace cardpages
