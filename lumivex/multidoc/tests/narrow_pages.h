/*
 * narrow_pages.h - long narrow documents (receipts, tickets, cheques) laid
 * alone on a flatbed lid, drawn from a seed, for the multi-document tests
 * and the narrow-document figures.
 *
 *   randomNarrow    a document's kind, size, turn and place on its page
 *   drawNarrowPage  the page: the lid (noisy), the document on it
 *
 * A receipt is thermal paper of 236 with a dark name bar along its top and
 * gray text lines 4.5 mm apart; a ticket is tinted card with dark print and
 * a bar code; a cheque is pale patterned paper with dark print and rules.
 * Sizes are in millimetres, the turn in degrees clockwise on screen (y
 * grows downwards), as on the card pages.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_NARROW_PAGES_H
#define LUMIVEX_MULTIDOC_TESTS_NARROW_PAGES_H

#include <cstdint>
#include <random>
#include <vector>

namespace narrowpages {

enum class Kind { Receipt, Ticket, Cheque };

/* A document: its short and long side, mm; whether its long side lies
 * left to right; its turn; the backing left of and above it and right of
 * and below it, mm; the lid's level. */
struct Narrow {
    Kind kind = Kind::Receipt;
    double shortMm = 80, longMm = 250;
    bool across = false;
    double deg = 0;
    double leadX = 20, leadY = 20, trailX = 20, trailY = 20;
    int lid = 128;
};

/* What a seed draws: a kind, its size within the kind's range (receipts
 * 57 to 80 mm wide and 120 to 300 long, tickets 50 to 75 by 140 to 210,
 * cheques 70 to 95 by 150 to 210, at least twice as long as wide), a turn
 * within +-maxTurn, its place, and a lid among the given levels. */
Narrow randomNarrow(std::mt19937 &rng, const std::vector<int> &lids, double maxTurn = 10);

/* The page of a document at dpi, RGB, and where the document lies on it. */
struct NarrowPage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    double cx = 0, cy = 0; // centre, page pixels
    double widthPx = 0, heightPx = 0; // its extent upright: long side across when it lies across
};
NarrowPage drawNarrowPage(const Narrow &d, int dpi, uint32_t seed);

/* The kind's name, for messages. */
const char *kindName(Kind k);

} // namespace narrowpages

#endif /* LUMIVEX_MULTIDOC_TESTS_NARROW_PAGES_H */
