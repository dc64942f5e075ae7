/*
 * card_pages.h - printed ID cards (85.6 x 54 mm: a colour header, a photo,
 * lines of text) drawn on a flatbed backing, for the multi-document tests,
 * the card figures and the benchmark.
 *
 *   drawBacking       the lid as a sensor reads it: one level with noise
 *   printFor          what is printed on one card, drawn from a generator
 *   drawDocument      any upright rectangle of a colour rule over an RGB
 *                     page, its outline soft
 *   drawPrintedCard   one card over an RGB page
 *   randomLayout      2 to 4 cards laid by hand: each beside an earlier
 *                     one at a chosen gap, turned at random
 *   layOut            cards laid by a list of placings
 *   drawCardPage      a page around a layout, with a border of backing
 *   gapBetween        the gap between two cards' outlines, mm
 *   randomBanded, drawBandedPage   one document crossed from side to
 *                     side by a dark band, alone on a page
 *
 * Cards on a page are in page pixels, turned in degrees clockwise on
 * screen (y grows downwards); layouts are in millimetres.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_CARD_PAGES_H
#define LUMIVEX_MULTIDOC_TESTS_CARD_PAGES_H

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace cardpages {

inline constexpr double kCardW = 85.6, kCardH = 54; // mm

/* A card: its centre and its turn, degrees clockwise on screen. */
struct DrawnCard {
    double cx, cy, deg;
};

/* What is printed on one card: words of its text lines as stretches of
 * millimetres (line, start, end), the photo's tint and brightness (1 as
 * drawn, lower darker) and the text's level (its blue 12 above). */
struct Print {
    struct Word {
        int line;
        double from, to;
    };
    std::vector<Word> words;
    double tint;
    double photo = 1;
    int ink = 40;
};

Print printFor(std::mt19937 &rng);

/* Every sample of px set to level, moved by a triangular noise of up to
 * +-noise levels (none for 0). */
void drawBacking(std::vector<uint8_t> &px, int level, int noise, std::mt19937 &rng);

/* A card (centre in page pixels) drawn over a w x h RGB page at dpi, blended
 * with what lies under it across its outline's pixel; the sensor's noise,
 * read off a backing of the given level under the card, stays on it. */
struct RgbPage {
    uint8_t *px;
    int w, h, dpi;
};
void drawPrintedCard(const RgbPage &page, int backing, const DrawnCard &card, const Print &print);

/* A document of wMm x hMm centred and turned as `at` says, each pixel
 * taking colour(u, v) (mm from the document's top left corner) blended as
 * a card's. */
void drawDocument(const RgbPage &page, int backing, const DrawnCard &at, double wMm, double hMm,
                  const std::function<void(double u, double v, int out[3])> &colour);

/* The gap between two cards' outlines (centres in mm), mm; 0 when they
 * overlap. */
double gapBetween(const DrawnCard &a, const DrawnCard &b);

/* How a card is laid: its turn, beside an earlier card (its index), along a
 * direction (degrees, 0 to the right, 90 downwards), with its outline gap
 * mm from that one's. The first card lies at the origin. */
struct Placing {
    double deg;
    int beside;
    double towards, gap;
};
std::vector<DrawnCard> layOut(const std::vector<Placing> &placings);

/* Layouts of cards laid by hand: 2 to 4 cards turned within +-maxTurn
 * degrees, each beside an earlier one in a row, a column or on a slant,
 * gapLo to gapHi mm from it and at least gapLo from every other; of a few
 * such places each card takes the one near the most cards. */
struct LayoutRanges {
    int minCards = 2, maxCards = 4;
    double maxTurn = 15;
    double gapLo = 5, gapHi = 12;
};
std::vector<DrawnCard> randomLayout(std::mt19937 &rng, const LayoutRanges &ranges);

/* The least gap between any two cards of a layout, mm. */
double leastGap(const std::vector<DrawnCard> &cards);

/* A page of the cards on a backing of a level with noise, with a border
 * of it around them: lead mm left of and above them, 15 mm right of and
 * below them. The cards come back moved onto it, in page pixels. Their
 * text is printed at levels 10 to 45, as black ink scans, and their
 * photos from dark to bright. */
struct CardPage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::vector<DrawnCard> cards;
};
struct Backing {
    int level = 10, noise = 4;
    double lead = 15;
};
CardPage drawCardPage(const std::vector<DrawnCard> &layoutMm, int dpi, const Backing &backing, uint32_t seed);

/* One document crossed from side to side by a dark band, as a fold's
 * shadow, a printed bar or a dark picture crosses it: paper of wMm x hMm
 * with gray text lines, turned by deg, the band bandMm thick from bandAt
 * mm below its top (across its width when `across`, else down its
 * height) at a level. The marking may cut such a document in two, and its
 * two pieces lie in line with the band between them. */
struct Banded {
    double wMm, hMm, deg;
    bool across;
    double bandAt, bandMm;
    int bandLevel;
    // The band is the lid itself: two documents of one width laid exactly
    // in line, bandMm apart, where the page looks as a document crossed by
    // a band at the lid's level does.
    bool twoDocuments = false;
};
/* A banded document drawn from a generator: 60 to 150 by 45 to 110 mm,
 * turned within +-maxTurn degrees, a band 1.5 to 10 mm thick at 15 to
 * 85 % of the side it crosses, at a level of levelLo to levelHi. */
Banded randomBanded(std::mt19937 &rng, double maxTurn, int levelLo, int levelHi);
/* Two documents of one size laid exactly in line (twoDocuments): 60 to
 * 150 mm across, each 40 to 100 mm along the pair, 3 to 11 mm apart,
 * turned within +-maxTurn degrees; the lid's level between them. */
Banded randomTwins(std::mt19937 &rng, double maxTurn, int lidLevel);
/* Its page, as drawCardPage draws one: the document's centre in cards[0]
 * (with twoDocuments, the pieces' centres in cards[0] and cards[1]). */
CardPage drawBandedPage(const Banded &doc, int dpi, const Backing &backing, uint32_t seed);

} // namespace cardpages

#endif /* LUMIVEX_MULTIDOC_TESTS_CARD_PAGES_H */
