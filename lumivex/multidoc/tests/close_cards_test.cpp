// ID cards laid a few millimetres apart at their own turns on a noisy
// black backing: each card's measured size against its drawn size. A
// card's search window (its box and margin) then takes in a corner or an
// edge of its neighbour, and the neighbour's edge must not be taken for
// the card's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "card_pages.h"
#include "families/multidoc.h"
#include "request_fixture.h"

namespace {

using cardpages::DrawnCard;
using cardpages::Placing;
using mcdtest::Page;

struct StoreGuard {
    MCDStore store;
    ~StoreGuard() { MCDReleaseStore(store); }
};

struct Layout {
    const char *what;
    std::vector<Placing> placings;
};

// The page of a layout (mm) at res, on a backing, from a seed.
Page pageOf(const std::vector<DrawnCard> &cards, int res, const cardpages::Backing &backing, uint32_t seed)
{
    cardpages::CardPage drawn = cardpages::drawCardPage(cards, res, backing, seed);
    Page page(drawn.w, drawn.h, 3, 0);
    page.px = std::move(drawn.rgb);
    return page;
}

// How a page is drawn and what its request declares: the backing, its
// level as declared (the level drawn when negative), the seed of the
// page's noise and print (as multidoc_card_figures draws a layout's seed:
// seed x 1000 + dpi), and the option.
struct Drawing {
    cardpages::Backing backing;
    int declared = -1;
    uint32_t seed = 0;
    int option = 20;
};

// The page of a layout crossed by the multi-document crop: the store of
// its results.
struct Crop {
    StoreGuard g;
    std::string where;
};
void crop(const std::vector<DrawnCard> &cards, const std::string &what, int res, const Drawing &d, Crop *c)
{
    Page page = pageOf(cards, res, d.backing, d.seed * 1000 + uint32_t(res));
    NIDATA ni = mcdtest::nidataFor(page, res, uint8_t(d.declared >= 0 ? d.declared : d.backing.level));
    MCDRequest rq = mcdtest::requestFor(page, ni, d.option);
    rq.autoCrop = lv::autoCropFlags(0x80);
    c->where = what + ", " + std::to_string(res) + " dpi, option " + std::to_string(d.option);
    ASSERT_EQ(0, MultiCropDeskew(rq, c->g.store)) << c->where;
}

// Every card found, each measured (option 20) or cut out (option 0)
// within 2 % of the drawn 85.6 x 54 mm. The cards lie within 15 degrees
// of upright, so the long side is the width.
void expectCardSizes(const std::vector<DrawnCard> &cards, const std::string &what, int res, const Drawing &d)
{
    Crop c;
    crop(cards, what, res, d, &c);
    const MCDStore &st = c.g.store;
    ASSERT_EQ(st.DocOutNumber, int(cards.size())) << c.where;
    const double w = cardpages::kCardW * res / 25.4, h = cardpages::kCardH * res / 25.4;
    for (int i = 0; i < st.DocOutNumber; ++i) {
        EXPECT_NEAR(double(st.pOutWidth[i]), w, 0.02 * w) << c.where << ", result " << i;
        EXPECT_NEAR(double(st.pOutHeight[i]), h, 0.02 * h) << c.where << ", result " << i;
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
            for (int option : {20, 0}) {
                const std::vector<DrawnCard> cards = cardpages::layOut(l.placings);
                ASSERT_GE(cardpages::leastGap(cards), 5 - 1e-6) << l.what;
                Drawing d;
                d.option = option;
                expectCardSizes(cards, l.what, res, d);
            }
}

// Layouts drawn from seeds, as a hand lays cards: 2 to 4 of them within 15
// degrees of upright, each 5 to 12 mm from the one it lies beside and at
// least 5 mm from every other (multidoc_card_figures runs any number of
// seeds more). Seeds 59, 107 and 119 drew layouts where a card's scans
// crossed the printing of its neighbour.
TEST(MultidocCloseCards, SeededLayoutsKeepTheirSizes)
{
    for (uint32_t seed : {11u, 23u, 41u, 59u, 107u, 119u}) {
        std::mt19937 rng(seed);
        const std::vector<DrawnCard> cards = cardpages::randomLayout(rng, {});
        ASSERT_GE(cardpages::leastGap(cards), 5 - 1e-6) << "seed " << seed;
        Drawing d;
        d.seed = seed;
        for (int res : {200, 300})
            expectCardSizes(cards, "seed " + std::to_string(seed), res, d);
    }
}

// Two cards in line, turned alike within 1.1 degrees, anywhere on the page
// (15 to 180 mm from its corner), in a column or in a row, 6 to 13 mm
// apart: the lid shows between their outlines, and each comes out at its
// own size wherever they lie (they were once joined as two pieces of one
// document when less than 11.6 mm lay between them). Seeds 4 and 6 drew
// pairs whose frames, each measured in its own turn, seemed a millimetre
// nearer or further apart.
TEST(MultidocCloseCards, CardsInLineKeepTheirSizesWhereTheLidShowsBetween)
{
    for (uint32_t seed : {3u, 4u, 6u, 14u, 21u, 33u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> turn(-12, 12), apartTurn(-1.1, 1.1), lead(15, 180), near(6, 10.5),
            far(12.1, 13);
        const bool column = rng() % 2 == 0, apart = rng() % 2 == 0;
        const double a = turn(rng), d = apartTurn(rng), gap = apart ? far(rng) : near(rng);
        Drawing drawing;
        drawing.backing.lead = lead(rng);
        drawing.seed = seed;
        const std::vector<DrawnCard> cards = cardpages::layOut({{a, 0, 0, 0}, {a + d, 0, a + (column ? 90 : 0), gap}});
        char what[160];
        std::snprintf(what, sizeof what, "seed %u: %s, %+.2f and %+.2f degrees, %.2f mm apart, %.0f mm in", seed,
                      column ? "column" : "row", a, a + d, gap, drawing.backing.lead);
        for (int res : {200, 300})
            expectCardSizes(cards, what, res, drawing);
    }
}

// One document crossed from side to side by a band dark enough that the
// marking cuts it in two, on a black lid and one of 40: its two pieces
// lie in line with their sides running on as one outline's, and the
// document comes out once at its size. These seeds draw bands that read
// at the lid's own level between the pieces, where only the run of the
// sides joins them: the page then looks as two documents of one width
// laid exactly in line do (the next test), and the join may be told.
//
// With `twins`, two documents of one size laid exactly in line 3 to 11 mm
// apart (cardpages::randomTwins): they come out as two at their size, or
// as one whose join is told; never as one with success.
struct BandedCase {
    int lid;
    uint32_t seed;
};
void expectBandedPages(const BandedCase *cases, size_t count, bool twins)
{
    for (size_t i = 0; i < count; ++i) {
        const BandedCase &c = cases[i];
        std::mt19937 rng(c.seed);
        const cardpages::Banded doc =
            twins ? cardpages::randomTwins(rng, 15, c.lid) : cardpages::randomBanded(rng, 15, 0, 60);
        cardpages::Backing backing;
        backing.level = c.lid;
        for (int res : {200, 300}) {
            cardpages::CardPage drawn = cardpages::drawBandedPage(doc, res, backing, c.seed * 1000 + uint32_t(res));
            Page page(drawn.w, drawn.h, 3, 0);
            page.px = std::move(drawn.rgb);
            NIDATA ni = mcdtest::nidataFor(page, res, uint8_t(c.lid));
            MCDRequest rq = mcdtest::requestFor(page, ni, 20);
            rq.autoCrop = lv::autoCropFlags(0x80);
            StoreGuard g;
            char what[160];
            std::snprintf(what, sizeof what, "lid %d, seed %u, %d dpi: %.1f x %.1f mm, band %.1f mm at level %d", c.lid,
                          c.seed, res, doc.wMm, doc.hMm, doc.bandMm, doc.bandLevel);
            ASSERT_EQ(0, MultiCropDeskew(rq, g.store)) << what;
            if (twins && g.store.DocOutNumber == 2) {
                const double w = (doc.across ? doc.wMm : doc.bandAt) * res / 25.4;
                const double h = (doc.across ? doc.bandAt : doc.hMm) * res / 25.4;
                for (int k = 0; k < 2; ++k) {
                    EXPECT_NEAR(double(g.store.pOutWidth[k]), w, 0.02 * w) << what << ", result " << k;
                    EXPECT_NEAR(double(g.store.pOutHeight[k]), h, 0.02 * h) << what << ", result " << k;
                }
                continue;
            }
            ASSERT_EQ(g.store.DocOutNumber, 1) << what;
            if (twins)
                EXPECT_TRUE(g.store.joinInDoubt) << what;
            const double w = doc.wMm * res / 25.4, h = doc.hMm * res / 25.4;
            EXPECT_NEAR(double(g.store.pOutWidth[0]), w, 0.02 * w) << what;
            EXPECT_NEAR(double(g.store.pOutHeight[0]), h, 0.02 * h) << what;
        }
    }
}

TEST(MultidocCloseCards, ADocumentCrossedByADarkBandComesOutOnce)
{
    const BandedCase cases[] = {{10, 121}, {10, 130}, {10, 137}, {40, 108}, {40, 120}, {40, 143}};
    expectBandedPages(cases, std::size(cases), false);
}

TEST(MultidocCloseCards, TwoDocumentsOfOneSizeExactlyInLineComeOutAsTwoOrTold)
{
    const BandedCase cases[] = {{10, 11}, {40, 13}, {128, 14}};
    expectBandedPages(cases, std::size(cases), true);
}

// Cards that touch (0 to 1 mm apart) make one outline, which the crop
// cannot cut into its cards: it comes out as one result, and the result
// is told (the outline is not one rectangle), never given with success.
TEST(MultidocCloseCards, TouchingCardsAreToldWhenTheyComeOutAsOne)
{
    const Layout layouts[] = {
        {"two side by side, 0.3 mm", {{10, 0, 0, 0}, {-6, 0, 0, 0.3}}},
        {"two stacked, touching", {{-12, 0, 0, 0}, {4, 0, 90, 0}}},
        {"three in an L, 0.5 mm", {{3, 0, 0, 0}, {-9, 0, 0, 0.5}, {12, 0, 90, 0.5}}},
    };
    for (const Layout &l : layouts)
        for (int lid : {10, 128}) {
            Drawing d;
            d.backing.level = lid;
            d.seed = 7;
            const std::vector<DrawnCard> cards = cardpages::layOut(l.placings);
            Crop c;
            crop(cards, std::string(l.what) + ", lid " + std::to_string(lid), 200, d, &c);
            if (c.g.store.DocOutNumber < int(cards.size()))
                EXPECT_TRUE(c.g.store.joinInDoubt) << c.where;
        }
}

// Up to `cards` cards (one exactly when 1) laid from `seed` on a backing of
// `level`, declared as `declared` (-1: as drawn), each cropped at its size
// at 200 and 300 dpi.
void expectCardSizesOnBacking(int level, int declared, int cards, uint32_t seed, const std::string &what)
{
    std::mt19937 rng(seed);
    cardpages::LayoutRanges ranges;
    ranges.minCards = cards == 1 ? 1 : 2, ranges.maxCards = cards;
    const std::vector<DrawnCard> drawn = cardpages::randomLayout(rng, ranges);
    Drawing d;
    d.backing.level = level;
    d.declared = declared;
    d.seed = seed;
    for (int res : {200, 300})
        expectCardSizes(drawn, what, res, d);
}

// Cards alone and close together on backings of the levels a lid scans
// at: lighter blacks (25 to 60) that the entries send down the black path,
// declared as such or as black, and a mid-gray one (128). Each card comes
// out at its size, as on a black backing.
TEST(MultidocCloseCards, CardsKeepTheirSizesOnLightAndGrayBackings)
{
    struct Case {
        int level, declared, cards;
        uint32_t seed;
    };
    const Case cases[] = {
        {25, 25, 4, 5}, {40, 40, 1, 6},    {50, 50, 1, 7},    {60, 60, 1, 8},
        {45, 0, 3, 9},  {128, 128, 1, 10}, {128, 128, 4, 11},
    };
    for (const Case &k : cases)
        expectCardSizesOnBacking(k.level, k.declared, k.cards, k.seed,
                                 "backing " + std::to_string(k.level) + " declared " + std::to_string(k.declared) +
                                     ", seed " + std::to_string(k.seed));
}

// Cards on lids lighter than mid-gray, up to the lightest still taken as
// gray (199). Every card has a blue header band (34, 72, 150) along its
// top, whose brightest channel lies on these lids' levels, and the
// lightest lids lie above every level the marking's edge samples take.
// Each card comes out at its size, as on a black backing.
TEST(MultidocCloseCards, CardsWithAColourBandKeepTheirSizesOnLightLids)
{
    struct Case {
        int level, cards;
        uint32_t seed;
    };
    // Seeds 35 and 49 draw pages whose headers, dark once kept off the lid,
    // are the histogram's fullest dark level.
    const Case cases[] = {{132, 4, 12}, {140, 3, 13}, {150, 1, 15}, {150, 4, 16},
                          {150, 4, 49}, {165, 4, 35}, {170, 2, 17}, {199, 4, 18}};
    for (const Case &k : cases)
        expectCardSizesOnBacking(k.level, -1, k.cards, k.seed,
                                 "lid " + std::to_string(k.level) + ", seed " + std::to_string(k.seed));
}

} // namespace
