/*
 * drawn_pages.h - pages drawn from a seed for the blank-page tests and
 * figures: paper of a drawn level and noise, on its own (a cropped page)
 * or laid on a scanner backing, with one thin rule, a few specks of dust,
 * a line of words, a pencil note of two handwritten words, a printed page
 * number, an ink stamp, or nothing (on paper that may be mottled). A seed
 * draws the whole page, so the tests keep a few seeds and the figures
 * program runs any number of fresh ones.
 */
#ifndef LUMIVEX_BLANKPAGE_TESTS_DRAWN_PAGES_H
#define LUMIVEX_BLANKPAGE_TESTS_DRAWN_PAGES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumivex/nidata.h"

namespace drawn {

enum class Mark {
    Nothing, // a blank page
    Rule,    // one straight rule across the page or part of it
    Dust,    // a few specks of dust
    Words,   // a line of short words
    Pencil,  // two handwritten words in pencil
    PageNumber, // a printed page number near the top or bottom edge
    Stamp,   // a ring stamp in coloured ink with a date inside
    Shadow   // the shadow of the page's top or bottom edge, side to side
};

struct Layout {
    int dpi = 200;
    int channels = 1;         // 1 gray, 3 R G B
    double pageW = 80, pageH = 200; // mm
    int paper = 235, noise = 4;
    // Backing around the page (the scan is the page and this much on every
    // side); -1 for a cropped page.
    int backing = -1;
    double beside = 0; // mm of backing left and right
    double above = 0;  // mm of backing above and below
    double below = -1; // mm of backing below when not `above`
    Mark mark = Mark::Nothing;
    // The rule: its width in mm, horizontal or not, its position in mm from
    // the page's top (or left) edge, its ends in mm along the page, its ink.
    double ruleWidth = 0.3;
    bool horizontal = true;
    double at = 50, from = 0, to = 80;
    int ink = 20;
    int specks = 0;         // dust
    double speckSize = 0.1; // mm
    // Paper mottled by this many levels either way in patches of about
    // textureMm (0: plain paper with its noise only).
    int texture = 0;
    double textureMm = 1;
    // A pencil note, a page number or a stamp: its top-left corner on the
    // page (mm), its size (pencil and page number: points; stamp: the
    // ring's diameter in mm) and its pen's width (mm). A pencil note lies
    // `depth` levels under the paper where the pencil covers a pixel
    // wholly; the others are of ink `colour` (R, G, B; its gray on gray
    // pages). `number` is the page number, or the stamp's day.
    double noteX = 20, noteY = 20, notePt = 10, pen = 0.35, slant = 0, slope = 0;
    int depth = 70;
    std::array<int, 3> colour{20, 20, 20};
    int number = 1;
    // The shadow: at the page's bottom edge (else its top), ruleWidth wide
    // and `at` mm inside a cropped page (on a backing, on the backing just
    // outside the page), of ink `ink`.
    bool bottom = false;
};

struct Page {
    int w = 0, h = 0, channels = 1, dpi = 200;
    std::vector<uint8_t> px;
    uint8_t declared = 255; // the BackgroundColor a request gives
};

inline int mmToPx(double mm, int dpi) { return int(std::lround(mm * dpi / 25.4)); }

/* The page of a layout; the seed draws the noise and the marks' details. */
Page draw(const Layout &l, uint32_t seed);

/* What a seed draws: one kind of mark on pages of drawn size, paper and
 * noise, cropped or on a backing of a level in backingLo..backingHi. */
struct Draw {
    Mark mark = Mark::Nothing;
    double edge = 12;     // a rule lies at least this far from the edges across it (mm)
    double ruleEnds = 3;  // a rule across the whole page ends this far from its sides (mm)
    int backingLo = -1, backingHi = -1; // -1: a cropped page
    int channels = 1;
    bool texture = false; // mottled paper
};

/* The layout a seed draws at a resolution: a receipt (80 x 200 mm), A6 or
 * A5 (A6, A5 or A4 for a pencil note, a page number or a stamp); paper
 * 215-245 with noise of 2-6 levels; on a backing, 2 to 15 mm of it on
 * every side. A rule is 0.25-0.4 mm wide, of ink 0-60, across the page (to
 * ruleEnds of its sides) or over 25 mm and more of it; dust is 5-40 specks
 * of 0.05-0.15 mm, ink 0-80; words are of ink 0-60. A pencil note is two
 * words of 3-7 letters, 9-11 pt, 60-90 levels under the paper, a pencil of
 * 0.3-0.5 mm, slanted 0-20 and sloped up to 4 degrees, anywhere 8 mm and
 * more inside the page; a page number 1-299 of 9-11 pt in ink 0-60, 8-15
 * mm from the top or bottom edge, centred or near a corner; a stamp a ring
 * of 20-35 mm, its pen 0.5-1 mm, red or blue, 10 mm and more inside; an
 * edge's shadow 0.2-0.5 mm wide of ink 60-160 at the top or bottom edge,
 * up to 1.5 mm inside a cropped page.
 * Mottled paper varies 3-8 levels either way in patches of 0.3-3 mm. */
Layout layoutFor(const Draw &d, uint32_t seed, int dpi);

/* The layout's rule moved to run from side to side within `near` mm of
 * the page's top or bottom edge (`least` mm and more inside), as the seed
 * says. */
void ruleNearAnEdge(Layout &l, uint32_t seed, double near, double least = 2);

/* The layout's rule drawn in an ink of lo..hi, as the seed says (a stream
 * of its own: the page stays the seed's). */
void ruleInk(Layout &l, uint32_t seed, int lo, int hi);

/* The infrared plane of a drawn page as a scanner's shows it: paper
 * bright, the backing dark, carbon ink (every mark but a stamp: print,
 * dust) dark, graphite darker than the paper by as much as it is in the
 * visible; a stamp's dye shows as paper. */
std::vector<uint8_t> infraredOf(const Page &p, const Layout &l);

/* The request record of a drawn page. */
NIDATA record(const Page &p, uint8_t threshold);

} // namespace drawn

#endif /* LUMIVEX_BLANKPAGE_TESTS_DRAWN_PAGES_H */
