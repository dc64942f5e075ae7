// The benchmark's flatbed pages. The printed cards are drawn in their own
// frame in millimetres: every page pixel near a card is turned into the
// card's frame, takes the card's colour there, and is blended with the
// backing by how much of it the card covers (its distance to the card's
// outline), so the outline is as soft as a scanner's.
#include "multidoc_pages.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace mdpages {

namespace {

constexpr double kCardW = 85.6, kCardH = 54; // mm

double pixels(double mm) { return kDpi * mm / 25.4; }

using Card = DrawnCard;

// Cards of 85.6 x 54 mm, bright with a dark stripe, on a black backing.
void drawPlainCards(std::vector<uint8_t> &px, const std::vector<Card> &cards)
{
    const double w = pixels(kCardW), h = pixels(kCardH);
    for (const Card &c : cards) {
        const double a = c.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
        for (int y = int(c.cy - w); y < int(c.cy + w); ++y)
            for (int x = int(c.cx - w); x < int(c.cx + w); ++x) {
                const double dx = x + 0.5 - c.cx, dy = y + 0.5 - c.cy;
                const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                if (std::fabs(u) > w / 2 || std::fabs(v) > h / 2)
                    continue;
                uint8_t *p = &px[(size_t(y) * kWidth + x) * 3];
                const bool stripe = std::fabs(v + h / 4) < h / 10;
                p[0] = stripe ? 40 : 225, p[1] = stripe ? 60 : 215, p[2] = stripe ? 120 : 200;
            }
    }
}

// What is printed on one card: words of its text lines as stretches of
// millimetres (line, start, end) and the photo's tint.
struct Print {
    struct Word {
        int line;
        double from, to;
    };
    std::vector<Word> words;
    double tint;
};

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
        out[0] = int(70 + 150 * face + 30 * shade);
        out[1] = int(90 + 105 * face + 20 * shade * p.tint);
        out[2] = int(120 + 60 * face - 40 * shade);
        return;
    }
    // Text lines: 2 mm high, 5.5 mm apart, from 14 mm down.
    const double row = (v - 14) / 5.5;
    const int line = int(row);
    if (row >= 0 && line < 6 && (row - line) * 5.5 < 2)
        for (const Print::Word &w : p.words)
            if (w.line == line && u >= w.from && u < w.to) {
                out[0] = out[1] = 40, out[2] = 52;
                return;
            }
}

// A card drawn over the page: colour where it covers a pixel fully, blended
// with what lies under it across its outline's pixel.
void drawPrintedCard(std::vector<uint8_t> &px, const Card &c, const Print &print)
{
    const double w = pixels(kCardW), h = pixels(kCardH), mmPerPixel = 25.4 / kDpi;
    const double a = c.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double reach = std::hypot(w, h) / 2 + 2;
    const int y0 = std::max(0, int(c.cy - reach)), y1 = std::min(kHeight, int(c.cy + reach) + 1);
    const int x0 = std::max(0, int(c.cx - reach)), x1 = std::min(kWidth, int(c.cx + reach) + 1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - c.cx, dy = y + 0.5 - c.cy;
            const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
            // Distance inside the outline, pixels; half a pixel each way blends.
            const double inside = std::min(w / 2 - std::fabs(u), h / 2 - std::fabs(v));
            const double cover = std::clamp(inside + 0.5, 0.0, 1.0);
            if (cover <= 0)
                continue;
            int colour[3];
            cardColour(print, (u + w / 2) * mmPerPixel, (v + h / 2) * mmPerPixel, colour);
            uint8_t *p = &px[(size_t(y) * kWidth + size_t(x)) * 3];
            // The sensor's noise, read off the backing under the card, on the card too.
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(std::clamp(std::lround(cover * (colour[k] + p[k] - 10) + (1 - cover) * p[k]), 0L, 255L));
        }
}

// Where a layout puts its 2 x 2 cells, mm: the cells' size, how far a
// centre may stray from its cell's middle, and the block's offset.
struct Cells {
    double w, h, strayX, strayY, offX, offY;
};

// The page's quarters; or a block of 100 x 70 mm cells in the top half, where
// neighbouring cards lie 12 to 20 mm apart.
const Cells &cellsOf(Layout layout)
{
    static const Cells quarters{105, 148.5, 10, 60, 0, 0}, block{100, 70, 2, 2, 4, 6};
    return layout == Layout::Quarters ? quarters : block;
}

// Four cards' places: centres inside their cells, turned by up to 6 degrees.
std::vector<Card> placeCards(Layout layout, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1), turn(-6, 6);
    const Cells &c = cellsOf(layout);
    std::vector<Card> cards;
    for (int i = 0; i < 4; ++i) {
        const double cx = c.w * (i % 2 + 0.5) + (unit(rng) - 0.5) * c.strayX + c.offX;
        const double cy = c.h * (i / 2 + 0.5) + (unit(rng) - 0.5) * c.strayY + c.offY;
        cards.push_back({pixels(cx), pixels(cy), turn(rng)});
    }
    return cards;
}

} // namespace

CardsPage projectPage()
{
    CardsPage page;
    page.rgb.assign(size_t(kWidth) * kHeight * 3, 6);
    page.cards = {{650, 700, 8}, {1800, 800, -5}, {700, 2300, 3}, {1820, 2550, -11}};
    drawPlainCards(page.rgb, page.cards);
    return page;
}

CardsPage cardsPage(Layout layout, uint32_t seed, int noise)
{
    std::mt19937 rng(seed);
    CardsPage page;
    std::vector<uint8_t> &px = page.rgb;
    px.resize(size_t(kWidth) * kHeight * 3);
    // The lid's black as a sensor reads it: level 10, each sample moved by
    // a triangular noise of +-noise levels.
    for (size_t i = 0; i < px.size(); i += 4) {
        const uint32_t r = rng();
        for (size_t k = 0; k < 4 && i + k < px.size(); ++k) {
            const int byte = int((r >> (8 * k)) & 0xFF);
            const int spread = noise == 0 ? 0 : (byte & 0x0F) + (byte >> 4) - 15; // -15..15, triangular
            px[i + k] = uint8_t(std::clamp(10 + spread * noise / 15, 0, 255));
        }
    }
    page.cards = placeCards(layout, rng);
    for (const Card &c : page.cards)
        drawPrintedCard(px, c, printFor(rng));
    return page;
}

} // namespace mdpages
