// ID cards laid a few millimetres apart at their own turns on a noisy
// black backing: each card's measured size against its drawn size. A
// card's search window (its box and margin) then takes in a corner or an
// edge of its neighbour, and the neighbour's edge must not be taken for
// the card's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "families/multidoc.h"
#include "request_fixture.h"

namespace {

using mcdtest::Page;

constexpr double kCardW = 85.6, kCardH = 54; // mm

struct Pt2 {
    double x, y;
};

// A card: centre in mm, turn in degrees clockwise on screen.
struct Card {
    double cx, cy, deg;
    std::array<Pt2, 4> corners() const
    {
        const double a = deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
        const double u[4] = {-kCardW / 2, kCardW / 2, kCardW / 2, -kCardW / 2};
        const double v[4] = {-kCardH / 2, -kCardH / 2, kCardH / 2, kCardH / 2};
        std::array<Pt2, 4> c;
        for (int k = 0; k < 4; ++k)
            c[size_t(k)] = {cx + u[k] * ca - v[k] * sa, cy + u[k] * sa + v[k] * ca};
        return c;
    }
};

double pointToSegment(Pt2 p, Pt2 a, Pt2 b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

bool inside(Pt2 p, const std::array<Pt2, 4> &q)
{
    for (size_t k = 0; k < 4; ++k) {
        const Pt2 a = q[k], b = q[(k + 1) % 4];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0)
            return false;
    }
    return true;
}

// The gap between two cards' outlines in mm; 0 when they overlap.
double gapBetween(const Card &a, const Card &b)
{
    const auto pa = a.corners(), pb = b.corners();
    double d = 1e9;
    for (size_t i = 0; i < 4; ++i) {
        if (inside(pa[i], pb) || inside(pb[i], pa))
            return 0;
        for (size_t j = 0; j < 4; ++j) {
            d = std::min(d, pointToSegment(pa[i], pb[j], pb[(j + 1) % 4]));
            d = std::min(d, pointToSegment(pb[i], pa[j], pa[(j + 1) % 4]));
        }
    }
    return d;
}

// How a card is laid: beside an earlier one, along a direction (degrees,
// 0 to the right, 90 downwards), with its outline gap mm from that one's.
struct Placing {
    double deg;
    int beside;
    double towards, gap;
};

// The cards of a layout; the first lies at the origin. The gap of two
// convex shapes grows with the distance moved along a direction once they
// are apart, so the place is found by halving.
std::vector<Card> lay(const std::vector<Placing> &placings)
{
    std::vector<Card> cards;
    for (const Placing &p : placings) {
        if (cards.empty()) {
            cards.push_back({0, 0, p.deg});
            continue;
        }
        const Card &o = cards[size_t(p.beside)];
        const double dx = std::cos(p.towards * M_PI / 180), dy = std::sin(p.towards * M_PI / 180);
        double lo = 0, hi = 200;
        for (int i = 0; i < 60; ++i) {
            const double t = (lo + hi) / 2;
            (gapBetween(o, {o.cx + t * dx, o.cy + t * dy, p.deg}) < p.gap ? lo : hi) = t;
        }
        cards.push_back({o.cx + hi * dx, o.cy + hi * dy, p.deg});
    }
    return cards;
}

// What is printed on a card, at (u, v) mm from its top left corner: a
// blue header band, a photo, and lines of dark text on a pale white.
void cardColour(double u, double v, int out[3])
{
    out[0] = 238, out[1] = 235, out[2] = 226;
    if (v < 9) {
        out[0] = 34, out[1] = 72, out[2] = 150;
    } else if (u >= 4 && u < 29 && v >= 13 && v < 49) {
        out[0] = 150, out[1] = 120, out[2] = 100;
    } else {
        const double row = (v - 14) / 5.5;
        if (row >= 0 && row < 6 && (row - int(row)) * 5.5 < 2 && u >= 34 && u < 78 && std::fmod(u, 12) < 9)
            out[0] = out[1] = 40, out[2] = 52;
    }
}

// A page of the cards with a 15-mm border around them (the cards are
// moved onto it): the lid's black as a sensor reads it (level 10 moved by
// up to +-4 levels), each card blended with it across its outline's pixel.
Page drawPage(int res, std::vector<Card> &cards, uint32_t seed)
{
    const double px = res / 25.4;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Card &c : cards)
        for (const Pt2 &p : c.corners())
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    for (Card &c : cards)
        c.cx += 15 - x0, c.cy += 15 - y0;
    Page page(int((x1 - x0 + 30) * px), int((y1 - y0 + 30) * px), 3, 10);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < page.px.size(); i += 4) {
        const uint32_t r = rng();
        for (size_t k = 0; k < 4 && i + k < page.px.size(); ++k) {
            const int byte = int((r >> (8 * k)) & 0xFF);
            page.px[i + k] = uint8_t(10 + ((byte & 0x0F) + (byte >> 4) - 15) * 4 / 15); // triangular
        }
    }
    for (const Card &c : cards) {
        const double a = c.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
        const double w = kCardW * px, h = kCardH * px, reach = std::hypot(w, h) / 2 + 2;
        for (int y = std::max(0, int(c.cy * px - reach)); y < std::min(page.h, int(c.cy * px + reach) + 1); ++y)
            for (int x = std::max(0, int(c.cx * px - reach)); x < std::min(page.w, int(c.cx * px + reach) + 1); ++x) {
                const double dx = x + 0.5 - c.cx * px, dy = y + 0.5 - c.cy * px;
                const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                const double cover = std::clamp(std::min(w / 2 - std::fabs(u), h / 2 - std::fabs(v)) + 0.5, 0.0, 1.0);
                if (cover <= 0)
                    continue;
                int colour[3];
                cardColour((u + w / 2) / px, (v + h / 2) / px, colour);
                uint8_t *p = &page.px[(size_t(y) * size_t(page.w) + size_t(x)) * 3];
                for (int k = 0; k < 3; ++k)
                    p[k] = uint8_t(
                        std::clamp(std::lround(cover * (colour[k] + p[k] - 10) + (1 - cover) * p[k]), 0L, 255L));
            }
    }
    return page;
}

struct StoreGuard {
    MCDStore store;
    ~StoreGuard() { MCDReleaseStore(store); }
};

// The least gap between any two cards of a layout.
double leastGap(const std::vector<Card> &cards)
{
    double g = 1e9;
    for (size_t i = 0; i < cards.size(); ++i)
        for (size_t j = i + 1; j < cards.size(); ++j)
            g = std::min(g, gapBetween(cards[i], cards[j]));
    return g;
}

struct Layout {
    const char *what;
    std::vector<Placing> placings;
};

// Every card found, each measured (option 20) or cut out (option 0)
// within 2 % of the drawn 85.6 x 54 mm. The cards lie within 15 degrees
// of upright, so the long side is the width.
void expectCardSizes(const Layout &l, int res, int option)
{
    std::vector<Card> cards = lay(l.placings);
    ASSERT_GE(leastGap(cards), 5 - 1e-6) << l.what;
    Page page = drawPage(res, cards, uint32_t(res + option));
    NIDATA ni = mcdtest::nidataFor(page, res);
    MCDRequest rq = mcdtest::requestFor(page, ni, option);
    rq.isAutoCrop = 0x80;
    StoreGuard g;
    const std::string what =
        std::string(l.what) + ", " + std::to_string(res) + " dpi, option " + std::to_string(option);
    ASSERT_EQ(0, MultiCropDeskew(rq, g.store)) << what;
    ASSERT_EQ(g.store.DocOutNumber, int(cards.size())) << what;
    const double w = kCardW * res / 25.4, h = kCardH * res / 25.4;
    for (int i = 0; i < g.store.DocOutNumber; ++i) {
        EXPECT_NEAR(double(g.store.pOutWidth[i]), w, 0.02 * w) << what << ", result " << i;
        EXPECT_NEAR(double(g.store.pOutHeight[i]), h, 0.02 * h) << what << ", result " << i;
    }
}

const Layout kLayouts[] = {
    {"two side by side, 5 mm", {{12, 0, 0, 0}, {-9, 0, 0, 5}}},
    {"two stacked, 8 mm", {{-15, 0, 0, 0}, {6, 0, 90, 8}}},
    {"two on a slant, 5 mm", {{3, 0, 0, 0}, {-11, 0, 20, 5}}},
    {"three in a row, 6 and 12 mm", {{-4, 0, 0, 0}, {10, 0, 0, 6}, {-13, 1, 0, 12}}},
    {"three in an L, 5 mm", {{14, 0, 0, 0}, {-7, 0, 0, 5}, {2, 0, 90, 5}}},
    {"four two by two, 5 to 7 mm", {{8, 0, 0, 0}, {-5, 0, 0, 7}, {3, 0, 90, 5}, {-11, 1, 90, 6}}},
    {"four two by two, 10 mm", {{-15, 0, 0, 0}, {15, 0, 0, 10}, {9, 0, 90, 10}, {-6, 2, 0, 10}}},
};

// 100 dpi takes the low-resolution scans, 200 and 300 the others.
TEST(MultidocCloseCards, EveryCardKeepsItsSize)
{
    for (int res : {100, 200, 300})
        for (const Layout &l : kLayouts)
            for (int option : {20, 0})
                expectCardSizes(l, res, option);
}

} // namespace
