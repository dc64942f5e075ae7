// The benchmark's flatbed pages: plain cards on an even backing, and the
// printed cards of the multi-document tests laid in cells of the page.
#include "multidoc_pages.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace mdpages {

namespace {

using cardpages::kCardH;
using cardpages::kCardW;

double pixels(double mm, int dpi = kDpi) { return dpi * mm / 25.4; }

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

// Four cards' places at dpi: centres inside their cells, turned by up to 6
// degrees.
std::vector<Card> placeCards(Layout layout, std::mt19937 &rng, int dpi)
{
    std::uniform_real_distribution<double> unit(0, 1), turn(-6, 6);
    const Cells &c = cellsOf(layout);
    std::vector<Card> cards;
    for (int i = 0; i < 4; ++i) {
        const double cx = c.w * (i % 2 + 0.5) + (unit(rng) - 0.5) * c.strayX + c.offX;
        const double cy = c.h * (i / 2 + 0.5) + (unit(rng) - 0.5) * c.strayY + c.offY;
        cards.push_back({pixels(cx, dpi), pixels(cy, dpi), turn(rng)});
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

CardsPage cardsPage(Layout layout, uint32_t seed, int noise, int dpi)
{
    std::mt19937 rng(seed);
    CardsPage page;
    page.dpi = dpi;
    page.width = kWidth * dpi / kDpi;
    page.height = kHeight * dpi / kDpi;
    std::vector<uint8_t> &px = page.rgb;
    px.resize(size_t(page.width) * page.height * 3);
    // The lid's black as a sensor reads it: level 10 with the noise. The
    // places and prints are drawn after the numbers the 300-dpi backing
    // takes (four samples a number), so every dpi lays the same cards.
    std::mt19937 backing = rng;
    cardpages::drawBacking(px, 10, noise, backing);
    rng.discard((size_t(kWidth) * kHeight * 3 + 3) / 4);
    page.cards = placeCards(layout, rng, dpi);
    for (const Card &c : page.cards)
        cardpages::drawPrintedCard({px.data(), page.width, page.height, dpi}, 10, c, cardpages::printFor(rng));
    return page;
}

} // namespace mdpages
