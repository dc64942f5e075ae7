/*
 * multidoc_pages.h - the flatbed pages the multi-document benchmark crops:
 * A4 at 300 dpi (the printed cards at other resolutions too), colour, RGB
 * rows packed.
 *
 *   projectPage   four plain cards (bright, one dark stripe) on an even,
 *                 noiseless black backing
 *   cardsPage     four printed ID cards (85.6 x 54 mm: a colour header, a
 *                 photo, lines of text) at small angles on a black backing
 *                 with sensor noise, drawn from a seed; the layout picks
 *                 where the cards lie, and the cards drawn come back too
 */
#ifndef BENCH_MULTIDOC_PAGES_H
#define BENCH_MULTIDOC_PAGES_H

#include <cstdint>
#include <vector>

#include "card_pages.h"

namespace mdpages {

inline constexpr int kDpi = 300;
inline constexpr int kWidth = 2480, kHeight = 3508;

enum class Layout {
    Quarters, // one card in each quarter of the page
    Block,    // two by two in the top half, 12 to 20 mm apart, as laid by hand
};

/* A card as drawn: its centre (page pixels) and its turn, degrees
 * clockwise on screen. */
using DrawnCard = cardpages::DrawnCard;

struct CardsPage {
    std::vector<uint8_t> rgb;
    std::vector<DrawnCard> cards;
    int dpi = kDpi, width = kWidth, height = kHeight;
};

CardsPage projectPage();

/* noise: the backing's spread in levels (0 for an even backing). At
 * another dpi the same A4 page and cards are drawn, the same places in
 * millimetres. */
CardsPage cardsPage(Layout layout, uint32_t seed, int noise, int dpi = kDpi);

} // namespace mdpages

#endif /* BENCH_MULTIDOC_PAGES_H */
