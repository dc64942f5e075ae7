// Blank-page verdicts on pages drawn from seeds, through the exports as
// clients load them: a thin rule is content at every row and column it may
// fall on, dust is not, a document on a dark backing is judged by what it
// holds, not by its edge against the backing, a pencil note is content and
// its mottled paper alone is not, and a rule from side to side near an
// edge is no shadow. A few fixed seeds here; tools/blankpage_figures.sh
// runs any number of fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "drawn_pages.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace {

using BlankFn = long (*)(void *, void *, pLNIDATA, void *, long *);
using BlankIRFn = long (*)(void *, void *, void *, pLNIDATA, void *, void *, long *);

struct Judged {
    long result = -1, status = -1;
    bool blank() const { return result == 0 && status == -1003; }
    bool content() const { return result == 0 && status == 0; }
    // Blank but for a line along the top or bottom edge that may be its
    // shadow or a rule: a caller dropping blank pages keeps it.
    bool undecided() const { return result == 0 && status == -1024; }
};

/* The page through BlankPageDetection, or with its infrared plane through
 * BlankPageDetectionIR. */
Judged judgeDrawn(const drawn::Page &p, const drawn::Layout &l, bool infrared, uint8_t threshold = 50)
{
    const lvtest::Library &library = lvtest::programLibrary(lvtest::Binding::Lazy);
    NIDATA ni = drawn::record(p, threshold);
    Judged v;
    auto *pixels = const_cast<uint8_t *>(p.px.data());
    if (!infrared) {
        auto fn = library.symbol<BlankFn>("BlankPageDetection");
        EXPECT_NE(fn, nullptr);
        if (fn)
            v.result = fn(pixels, nullptr, &ni, nullptr, &v.status);
        return v;
    }
    auto fn = library.symbol<BlankIRFn>("BlankPageDetectionIR");
    EXPECT_NE(fn, nullptr);
    std::vector<uint8_t> ir = drawn::infraredOf(p, l);
    if (fn)
        v.result = fn(pixels, ir.data(), nullptr, &ni, nullptr, nullptr, &v.status);
    return v;
}

std::string drawnName(const drawn::Layout &l, uint32_t seed)
{
    return "seed " + std::to_string(seed) + ", " + std::to_string(l.dpi) + " dpi, " + std::to_string(int(l.pageW)) +
           " x " + std::to_string(int(l.pageH)) + " mm, paper " + std::to_string(l.paper) + ", backing " +
           std::to_string(l.backing) + (l.channels == 3 ? ", colour" : "");
}

// A 0.3 mm rule across A6 (and one down it), moved one pixel at a time
// over one cell of the 50-dpi reduction: sampled, the
// reduction hit the rule at some rows and missed it at others.
TEST(DrawnPages, ARuleIsContentAtEveryRowAndColumn)
{
    for (int dpi : {200, 300}) {
        for (bool horizontal : {true, false}) {
            drawn::Layout l;
            l.dpi = dpi, l.pageW = 105, l.pageH = 148, l.paper = 228, l.noise = 4;
            l.mark = drawn::Mark::Rule, l.ruleWidth = 0.3, l.horizontal = horizontal, l.ink = 20;
            l.from = 5, l.to = (horizontal ? l.pageW : l.pageH) - 5;
            const int steps = dpi / 50; // one cell of the reduction
            for (int k = 0; k < steps; ++k) {
                l.at = 50 + k * 25.4 / dpi;
                const drawn::Page p = drawn::draw(l, 7);
                EXPECT_TRUE(judgeDrawn(p, l, false).content())
                    << dpi << " dpi, rule " << (horizontal ? "across" : "down") << " at pixel offset " << k;
            }
        }
    }
}

// Pages of every kind at fixed seeds, cropped and on a dark backing, in
// gray, colour and with an infrared plane bright on the paper.
TEST(DrawnPages, SeededPagesAreJudgedByWhatTheyHold)
{
    struct Case {
        const char *name;
        drawn::Mark mark;
        bool blank;
    };
    const Case kinds[] = {{"nothing", drawn::Mark::Nothing, true},
                          {"a rule", drawn::Mark::Rule, false},
                          {"dust", drawn::Mark::Dust, true},
                          {"a line of words", drawn::Mark::Words, false}};
    struct Form {
        const char *name;
        int backingLo, backingHi, channels;
        bool infrared;
    };
    const Form forms[] = {{"cropped gray", -1, -1, 1, false},
                          {"gray on a dark backing", 0, 60, 1, false},
                          {"colour on a dark backing", 0, 60, 3, false},
                          {"infrared on a dark backing", 0, 60, 1, true}};
    // One seed a case, 200 and 300 dpi by turns.
    uint32_t seed = 20;
    for (const Case &c : kinds)
        for (const Form &f : forms) {
            ++seed;
            drawn::Draw d;
            d.mark = c.mark, d.backingLo = f.backingLo, d.backingHi = f.backingHi, d.channels = f.channels;
            const drawn::Layout l = drawn::layoutFor(d, seed, seed % 2 ? 300 : 200);
            const drawn::Page p = drawn::draw(l, seed);
            const Judged v = judgeDrawn(p, l, f.infrared);
            EXPECT_TRUE(c.blank ? v.blank() : v.content())
                << c.name << ", " << f.name << ", " << drawnName(l, seed) << ": " << v.result << "/" << v.status;
        }
}

// A blank document on a dark backing is blank at every sensitivity a
// blank white page is, and a document with words is content at all of them.
TEST(DrawnPages, DarkBackingIsNotContentAtAnySensitivity)
{
    for (int backing : {0, 40}) {
        drawn::Layout l;
        l.dpi = 200, l.pageW = 105, l.pageH = 148, l.paper = 232, l.noise = 4;
        l.backing = backing, l.beside = 8, l.above = 11;
        const drawn::Page blank = drawn::draw(l, 31);
        drawn::Layout withWords = l;
        withWords.mark = drawn::Mark::Words, withWords.ink = 30;
        const drawn::Page words = drawn::draw(withWords, 31);
        for (uint8_t threshold : {0, 1, 10, 30, 50, 64, 85}) {
            SCOPED_TRACE("backing " + std::to_string(backing) + ", threshold " + std::to_string(threshold));
            EXPECT_TRUE(judgeDrawn(blank, l, false, threshold).blank());
            EXPECT_TRUE(judgeDrawn(blank, l, true, threshold).blank()) << "infrared";
            EXPECT_TRUE(judgeDrawn(words, withWords, false, threshold).content()) << "words";
        }
    }
}

// The page holding its mark is content, and the same sheet without it
// blank.
void expectContentAndItsEmptySheetBlank(drawn::Layout l, uint32_t seed)
{
    EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).content()) << drawnName(l, seed);
    l.mark = drawn::Mark::Nothing;
    EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).blank()) << drawnName(l, seed) << ", empty";
}

// A page the figures program draws from a seed, at 200 dpi on a backing
// of lo..hi, holding the given mark: content.
void expectFiguresPageContent(drawn::Mark mark, int lo, int hi, uint32_t seed)
{
    drawn::Draw d;
    d.mark = mark, d.backingLo = lo, d.backingHi = hi;
    const drawn::Layout l = drawn::layoutFor(d, seed, 200);
    EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).content()) << drawnName(l, seed);
}

// Backings up to 60 are black to the record: black ink beside such a
// backing is one dark group with it, and a backing above 49 whose level the
// record gives is the backing at the ends of the profile column even where
// a mark crosses that column.
TEST(DrawnPages, BackingsUpTo60WithBlackInk)
{
    struct Case {
        const char *name;
        int backing;
        drawn::Mark mark;
    };
    for (const Case &c : {Case{"words in black ink, backing 52", 52, drawn::Mark::Words},
                          Case{"a rule across the middle, backing 58", 58, drawn::Mark::Rule},
                          Case{"a rule across the middle, backing 30", 30, drawn::Mark::Rule}}) {
        drawn::Layout l;
        l.dpi = 200, l.pageW = 148, l.pageH = 210, l.paper = 226, l.noise = 4;
        l.backing = c.backing, l.beside = 11, l.above = 12;
        l.mark = c.mark, l.ink = 0;
        l.ruleWidth = 0.4, l.horizontal = true, l.at = 83.5, l.from = 3, l.to = l.pageW - 3;
        const drawn::Page p = drawn::draw(l, 51);
        EXPECT_TRUE(judgeDrawn(p, l, false).content()) << c.name;
        l.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 51), l, false).blank()) << c.name << ", blank";
    }
    // A page of the figures: a rule across A5 on a backing of 58.
    expectFiguresPageContent(drawn::Mark::Rule, 0, 60, 60064);
}

// A gray backing whose level the record gives is the backing at the ends
// of the profile column where a line of words crosses that column: taken
// for the paper, it left the paper to be whitened with the words.
TEST(DrawnPages, GrayBackingsTheRecordNames)
{
    drawn::Draw d;
    d.mark = drawn::Mark::Words, d.backingLo = 61, d.backingHi = 120;
    for (uint32_t seed : {608u, 712u, 810u}) {
        drawn::Layout l = drawn::layoutFor(d, seed, 200);
        expectContentAndItsEmptySheetBlank(l, seed);
    }
}

// A rule near the image's top is judged by the paper above and below it:
// the gray backing above the page, taken into that band, made the two
// differ and the rule was taken for the page's edge.
TEST(DrawnPages, ARuleNearTheTopOnAGrayBacking)
{
    for (int backing : {90, 110, 150, 185}) {
        drawn::Layout l;
        l.dpi = 200, l.pageW = 105, l.pageH = 148, l.paper = 236, l.noise = 6;
        l.backing = backing, l.beside = 2.3, l.above = 2.2;
        l.mark = drawn::Mark::Rule, l.ruleWidth = 0.28, l.horizontal = true, l.at = 13, l.from = 5.6, l.to = 71.4;
        l.ink = 41;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 81), l, false).content()) << "backing " << backing;
    }
    expectFiguresPageContent(drawn::Mark::Rule, 61, 209, 549);
}

// A dark rule on a page on a gray backing, and the same sheet empty: a
// long rule of black ink makes a level peak of its own beside the
// backing's and the paper's, and a backing of 126 reads as 128 on the
// other side of the middle; either way the backing was never whitened,
// the paper's edge made areas all around the page, and the rule, judged
// after them, was called blank.
TEST(DrawnPages, ADarkRuleOnAGrayBacking)
{
    // Pages of the figures: a rule of ink 0 across A6 at 300 dpi on
    // backings of 72 and 127, one of ink 19 down a receipt at 200 dpi on a
    // backing of 126.
    struct Case {
        uint32_t seed;
        int dpi, lo, hi;
    };
    for (const Case &c : {Case{67013, 300, 61, 120}, Case{67013, 300, 121, 179}, Case{67120, 200, 121, 179}}) {
        drawn::Draw d;
        d.mark = drawn::Mark::Rule, d.backingLo = c.lo, d.backingHi = c.hi;
        drawn::Layout l = drawn::layoutFor(d, c.seed, c.dpi);
        expectContentAndItsEmptySheetBlank(l, c.seed);
    }
}

// A long rule of ink 0 beside a gray or black backing: the ink's peak of
// levels was counted twice (as found, and again as the peak at the end of
// the scale), four peaks matched no rule and the backing was never
// whitened. Pages of the figures, a rule down A5 and A6 at 200 dpi; the
// empty sheets stay blank.
TEST(DrawnPages, ARuleOfBlackInkBesideADarkBacking)
{
    struct Case {
        uint32_t seed;
        int backing, channels;
    };
    for (const Case &c : {Case{69016, 81, 1}, Case{69016, 129, 1}, Case{69058, 22, 3}}) {
        drawn::Draw d;
        d.mark = drawn::Mark::Rule, d.backingLo = d.backingHi = c.backing, d.channels = c.channels;
        drawn::Layout l = drawn::layoutFor(d, c.seed, 200);
        expectContentAndItsEmptySheetBlank(l, c.seed);
    }
}

// A pencil note whose strokes lie at the gray of the backing around the
// page: bytes at the backing's level were no mark wherever they lay, and
// a faint note's transitions went uncounted. The page of the figures (seed
// 67110 on a backing of 181), and faint notes (60 levels under the paper)
// of other seeds on a backing 10 levels over their strokes' gray; the
// empty sheets stay blank.
TEST(DrawnPages, APencilNoteAtTheGrayOfItsBacking)
{
    struct Case {
        uint32_t seed;
        int dpi;
        bool figures; // as the figures program draws it, else faint at the backing's gray
    };
    for (const Case &c : {Case{67110, 200, true}, Case{42, 200, false}, Case{147, 200, false}, Case{12, 300, false},
                          Case{85, 300, false}}) {
        drawn::Draw d;
        d.mark = drawn::Mark::Pencil, d.backingLo = 121, d.backingHi = 209;
        drawn::Layout l = drawn::layoutFor(d, c.seed, c.dpi);
        if (c.figures)
            l.backing = 181;
        else
            l.depth = 60, l.backing = l.paper - l.depth + 10;
        expectContentAndItsEmptySheetBlank(l, c.seed);
    }
}

// Dust the sampled reduction took for content when it hit enough specks.
TEST(DrawnPages, DustIsNotContent)
{
    drawn::Draw d;
    d.mark = drawn::Mark::Dust;
    for (uint32_t seed : {3016u, 3193u}) {
        const drawn::Layout l = drawn::layoutFor(d, seed, 200);
        const drawn::Page p = drawn::draw(l, seed);
        EXPECT_TRUE(judgeDrawn(p, l, false).blank()) << drawnName(l, seed) << ", " << l.specks << " specks";
    }
}

// The shadow of a cropped page's top edge, a gray line from side to side
// within what a crop may leave, is not content (undecided: a rule there
// looks alike); a rule near the top that stops short of the sides is
// content at every row it may fall on.
TEST(DrawnPages, AnEdgeShadowIsNotContentARuleNearTheEdgeIs)
{
    drawn::Layout l;
    l.dpi = 200, l.pageW = 105, l.pageH = 148, l.paper = 230, l.noise = 3;
    l.mark = drawn::Mark::Rule, l.horizontal = true, l.ink = 120, l.ruleWidth = 0.4, l.at = 1.5;
    l.from = 0, l.to = l.pageW;
    EXPECT_TRUE(judgeDrawn(drawn::draw(l, 41), l, false).undecided()) << "edge shadow";
    l.ink = 20, l.ruleWidth = 0.3, l.from = 4, l.to = l.pageW - 4;
    for (int k = 0; k < 6; ++k) {
        l.at = 18 + k * 25.4 / l.dpi;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 41), l, false).content()) << "rule near the top, pixel offset " << k;
    }
}

// Two handwritten words in pencil, 60 to 90 levels under the paper, are
// content in gray, colour and with the infrared plane, cropped and on
// backings; the same paper, mottled, with nothing on it is blank. Seeds of
// the figures program (200 dpi unless said) whose notes were called blank:
// their strokes lay above the table's gradation level on light paper, and
// the infrared threshold took graphite for paper.
TEST(DrawnPages, APencilNoteIsContentItsPaperAloneIsNot)
{
    struct Case {
        const char *name;
        uint32_t seed;
        int dpi, backingLo, backingHi, channels;
        bool infrared;
    };
    const Case cases[] = {{"cropped gray", 101, 200, -1, -1, 1, false},
                          {"cropped gray, 300 dpi", 161, 300, -1, -1, 1, false},
                          {"colour on a dark backing", 139, 200, 0, 60, 3, false},
                          {"infrared on a dark backing", 101, 200, 0, 60, 1, true},
                          {"gray on a white backing", 144, 200, 210, 255, 1, false},
                          // Words of 10 to 14 points each, too few to be
                          // looked at on the page itself.
                          {"gray on a gray backing", 226, 200, 121, 179, 1, false},
                          {"gray on a gray backing", 305, 200, 121, 179, 1, false},
                          {"gray on a gray backing", 433, 200, 121, 179, 1, false},
                          // Most of the points had a single neighbour and
                          // went as noise: no area reached ten points.
                          {"cropped gray, A5", 610, 200, -1, -1, 1, false},
                          // Paper of 239 to 241: three quarters of the page
                          // among the extreme levels, it was taken for a
                          // page whose gray was set, and judged by a count.
                          {"cropped gray, A5, bright paper", 863, 200, -1, -1, 1, false},
                          {"cropped gray, A6, bright paper, 300 dpi", 613, 300, -1, -1, 1, false}};
    for (const Case &c : cases) {
        drawn::Draw d;
        d.mark = drawn::Mark::Pencil, d.backingLo = c.backingLo, d.backingHi = c.backingHi, d.channels = c.channels;
        drawn::Layout l = drawn::layoutFor(d, c.seed, c.dpi);
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, c.seed), l, c.infrared).content()) << c.name << ", " << drawnName(l, c.seed);
        l.mark = drawn::Mark::Nothing, l.texture = 6, l.textureMm = 1;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, c.seed), l, c.infrared).blank())
            << c.name << ", mottled paper alone, " << drawnName(l, c.seed);
    }
}

// A stamp's dye shows in the visible page and not in the infrared plane,
// whose detector takes what it shows bright for paper: content in gray and
// colour, blank with the infrared plane.
TEST(DrawnPages, AStampIsContentSaveInTheInfrared)
{
    drawn::Draw d;
    d.mark = drawn::Mark::Stamp;
    for (int channels : {1, 3}) {
        d.channels = channels;
        const drawn::Layout l = drawn::layoutFor(d, 57, 200);
        const drawn::Page p = drawn::draw(l, 57);
        EXPECT_TRUE(judgeDrawn(p, l, false).content()) << drawnName(l, 57);
        if (channels == 1)
            EXPECT_TRUE(judgeDrawn(p, l, true).blank()) << "infrared, " << drawnName(l, 57);
    }
    // A ring near the top of a cropped page: the paper beyond its upper arc
    // was measured across the ring and its date, and the arc was taken for
    // the edge's shadow.
    drawn::Layout near;
    near.dpi = 200, near.pageW = 105, near.pageH = 148, near.paper = 233, near.noise = 2;
    near.mark = drawn::Mark::Stamp, near.notePt = 22.6, near.pen = 0.8, near.number = 12;
    near.noteX = 66.3, near.noteY = 13.7;
    for (const std::array<int, 3> &ink : {std::array<int, 3>{28, 52, 193}, std::array<int, 3>{171, 59, 33}}) {
        near.colour = ink;
        EXPECT_TRUE(judgeDrawn(drawn::draw(near, 57), near, false).content())
            << "a ring 13.7 mm under the top, ink " << ink[0] << " " << ink[1] << " " << ink[2];
    }
}

// A rule from side to side 6 to 25 mm from the top or the bottom of a
// cropped page has the paper on both sides: it was taken for the shadow of
// the page's edge, whitened, and the page called blank.
TEST(DrawnPages, ARuleFromSideToSideNearAnEdgeIsContent)
{
    drawn::Layout l;
    l.dpi = 200, l.pageW = 105, l.pageH = 148, l.paper = 236, l.noise = 4;
    l.mark = drawn::Mark::Rule, l.horizontal = true, l.ink = 20, l.ruleWidth = 0.3, l.from = 0, l.to = l.pageW;
    for (double at : {12.0, 22.0, 148.0 - 15.0}) {
        l.at = at;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 43), l, false).content()) << "rule at " << at << " mm";
    }
    // Rules the figures draw within 30 mm of an edge; 232, 302 and 363 lie
    // within 50 rows of the bottom, where no band below them was compared.
    // 8 and 34 lie on paper of 238 and 240, taken for a page whose gray
    // was set: the few points of the rule were too few to count.
    for (uint32_t seed : {102u, 104u, 232u, 302u, 363u, 8u, 34u}) {
        drawn::Draw d;
        d.mark = drawn::Mark::Rule;
        drawn::Layout r = drawn::layoutFor(d, seed, 200);
        drawn::ruleNearAnEdge(r, seed, 30);
        EXPECT_TRUE(judgeDrawn(drawn::draw(r, seed), r, false).content()) << drawnName(r, seed);
    }
    // A rule on the cells just inside the frame the points leave out: its
    // points came from the frame's first cell, and the box they are looked
    // at in stopped short of it.
    l.dpi = 300, l.pageW = 148, l.pageH = 210, l.paper = 236, l.noise = 5, l.ink = 28, l.to = l.pageW, l.at = 205.31;
    EXPECT_TRUE(judgeDrawn(drawn::draw(l, 43), l, false).content()) << "A5, 300 dpi, rule at " << l.at << " mm";
}

// Paper of 235 and brighter puts three quarters of the page among the
// extreme levels, as a page whose gray was set does: judged by a count of
// points, a rule inside such a page on a backing was called blank, and a
// sheet on a gray backing or with its edge's shadow on a white one was
// called content by the backing's edge. A rule a few mm inside a page on a
// white backing has the paper on both sides (20 near the bottom on paper
// darker than the backing, 34 near the top on paper brighter than it). The
// empty sheets are blank; those whose edge casts its shadow on a backing
// within a band's noise of the paper are undecided (no fill finds their
// end, and a rule in the frame would look alike).
TEST(DrawnPages, BrightPaperIsJudgedByWhatItHolds)
{
    drawn::Draw d;
    d.mark = drawn::Mark::Rule, d.backingLo = 210, d.backingHi = 255;
    for (uint32_t seed : {20u, 34u}) {
        drawn::Layout l = drawn::layoutFor(d, seed, 200);
        drawn::ruleNearAnEdge(l, seed, 30);
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).content()) << drawnName(l, seed);
    }
    struct Sheet {
        drawn::Mark mark;
        int backingLo, backingHi;
        uint32_t seed;
    };
    for (const Sheet &c : {Sheet{drawn::Mark::Nothing, 121, 179, 30}, Sheet{drawn::Mark::Nothing, 121, 179, 22},
                           Sheet{drawn::Mark::Shadow, 210, 255, 30}, Sheet{drawn::Mark::Shadow, 210, 255, 15}}) {
        drawn::Draw b;
        b.mark = c.mark, b.backingLo = c.backingLo, b.backingHi = c.backingHi;
        const drawn::Layout l = drawn::layoutFor(b, c.seed, 200);
        const Judged v = judgeDrawn(drawn::draw(l, c.seed), l, false);
        EXPECT_TRUE(c.mark == drawn::Mark::Shadow ? v.undecided() : v.blank())
            << drawnName(l, c.seed) << (c.mark == drawn::Mark::Shadow ? ", edge shadow" : ", empty") << ": " << v.result
            << "/" << v.status;
    }
}

// A line from side to side a few mm inside the page, with the paper of the
// page's level beyond it for more than a crop may leave (2.5 mm), is
// printed on it: cropped, a rule 3 to 9 mm from the top or bottom lay in
// the frame the points leave out, or its cells within the crop's slack,
// and on a white backing the bands compared reached over the page's edge
// into the backing, or left the paper out with the backing (paper within
// 12 levels of it), and the page was called blank. A page number 13 mm
// under the top of a page on a backing within a band's noise of its paper
// stays content (the digits' rows are no line to walk past), and a shadow
// inside the slack is undecided (a rule there looks alike), never blank.
TEST(DrawnPages, ALineWithPaperBeyondItIsPrintedOnThePage)
{
    struct Seeded {
        uint32_t seed;
        int backingLo, backingHi;
    };
    for (const Seeded &c : {Seeded{111, -1, -1}, Seeded{130, -1, -1}, Seeded{264, -1, -1}, Seeded{14, 210, 255},
                            Seeded{119, 210, 255}, Seeded{157, 210, 255}}) {
        drawn::Draw d;
        d.mark = drawn::Mark::Rule, d.backingLo = c.backingLo, d.backingHi = c.backingHi;
        drawn::Layout l = drawn::layoutFor(d, c.seed, 200);
        drawn::ruleNearAnEdge(l, c.seed, 30);
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, c.seed), l, false).content())
            << drawnName(l, c.seed) << ", rule at " << l.at << " mm";
    }
    drawn::Layout n;
    n.dpi = 300, n.pageW = 148, n.pageH = 210, n.paper = 242, n.noise = 4, n.backing = 234, n.beside = 6,
    n.above = 5, n.mark = drawn::Mark::PageNumber, n.number = 17, n.notePt = 10, n.pen = 0.25, n.colour = {30, 30, 30},
    n.noteX = 70, n.noteY = 13;
    EXPECT_TRUE(judgeDrawn(drawn::draw(n, 5), n, false).content()) << "page number 13 mm under the top";
    drawn::Layout sh;
    sh.dpi = 200, sh.pageW = 105, sh.pageH = 148, sh.paper = 230, sh.noise = 4, sh.mark = drawn::Mark::Shadow,
    sh.ruleWidth = 0.4, sh.ink = 90;
    for (double at : {0.0, 0.8, 1.5})
        for (bool bottom : {false, true}) {
            sh.at = at, sh.bottom = bottom;
            EXPECT_TRUE(judgeDrawn(drawn::draw(sh, 9), sh, false).undecided())
                << "shadow " << at << " mm inside the " << (bottom ? "bottom" : "top");
        }
}

} // namespace

// Marks near the top or bottom of a page on a white backing: the backing's
// strip above a page a few levels darker than its paper was taken for the
// edge's shadow and whitened 30 mm down in every column it did not stop in
// (a page number 12 mm under the top); the top and bottom 20 cells of a
// page on a backing brighter than its paper were taken for backing (a rule
// 6 mm inside the page); backing beside the page wider than the 17 side
// cells made the top 17 rows edge rows (a rule 5 mm inside); and a rule
// 2 mm inside the page's edge, with the paper ending at the backing beyond
// it, was taken for the edge's shadow (it lies within what a crop may
// leave of the image's border); so was one whose paper beyond it was
// counted from the far side of its area's box, a cell and more past the
// rule (2.2 mm inside, 12 mm from the image's border); and a rule 4 mm
// inside a page with 2.5 mm of backing above lay in the frame the points
// leave out, counted from the image's border though the fill had found
// the page's end; counted from the page's end, the crop's slack past it
// hid a rule 2.1 to 2.8 mm inside. Each is content, and the same page with
// nothing on it, or with its edge's shadow, blank (undecided where the
// shadow lies in the frame of a page whose end is unseen).
TEST(DrawnPages, MarksNearTheEdgeOfAPageOnAWhiteBacking)
{
    struct Case {
        const char *name;
        int dpi, paper, noise, backing;
        double beside, above, w, h;
        drawn::Mark mark;
        double at; // the rule's row (mm from the page's top)
        // The backing lies within a band's noise of the paper: no fill
        // finds the page's end, and its edge's shadow lies in the frame,
        // where a rule would look alike: undecided.
        bool shadowUndecided;
    };
    const Case cases[] = {
        {"page number, backing darker than the paper", 300, 238, 5, 228, 9.2, 2.1, 210, 297, drawn::Mark::PageNumber, 0,
         true},
        {"rule, backing brighter than the paper", 200, 228, 2, 250, 10.3, 2.5, 105, 148, drawn::Mark::Rule, 5.99,
         false},
        {"rule, backing 13.5 mm beside the page", 200, 244, 4, 230, 13.5, 3.8, 105, 148, drawn::Mark::Rule, 4.98,
         false},
        {"rule 2 mm inside the top", 300, 218, 4, 254, 3.9, 5.8, 105, 148, drawn::Mark::Rule, 2.06, false},
        {"rule 2.3 mm inside the bottom", 200, 237, 4, 213, 4.0, 15.0, 105, 148, drawn::Mark::Rule, 145.4, false},
        {"rule 2.2 mm inside the top, 9.8 mm of backing above", 200, 217, 2, 240, 12.5, 9.8, 105, 148,
         drawn::Mark::Rule, 2.17, false},
        {"rule 4.1 mm inside the top, 2.5 mm of backing above", 200, 234, 5, 212, 9.1, 2.5, 148, 210, drawn::Mark::Rule,
         4.08, false},
        {"rule 2.1 mm inside the bottom, 3.1 mm of backing below", 300, 238, 2, 221, 11.7, 3.1, 148, 210,
         drawn::Mark::Rule, 207.6, false},
        {"rule 2.7 mm inside the top, 2.6 mm of backing above", 200, 234, 2, 221, 8.2, 2.6, 148, 210, drawn::Mark::Rule,
         2.75, false},
        {"rule 4.1 mm inside a receipt's bottom, backing of 254", 200, 216, 3, 254, 14.8, 2.7, 80, 200,
         drawn::Mark::Rule, 195.5, false},
        {"rule 4.1 mm inside a receipt's bottom, backing of 254, 300 dpi", 300, 216, 3, 254, 14.8, 2.7, 80, 200,
         drawn::Mark::Rule, 195.5, false}};
    for (const Case &c : cases) {
        drawn::Layout l;
        l.dpi = c.dpi, l.paper = c.paper, l.noise = c.noise, l.backing = c.backing, l.beside = c.beside,
        l.above = c.above, l.pageW = c.w, l.pageH = c.h, l.mark = c.mark;
        l.number = 168, l.notePt = 10.8, l.pen = 0.25, l.colour = {14, 14, 14}, l.noteX = 17.3, l.noteY = 11.9;
        l.ruleWidth = 0.3, l.horizontal = true, l.from = 0, l.to = c.w, l.ink = 40, l.at = c.at;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 61), l, false).content()) << c.name;
        l.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 61), l, false).blank()) << c.name << ", nothing on it";
        l.mark = drawn::Mark::Shadow, l.ruleWidth = 0.35, l.ink = 110;
        for (bool bottom : {false, true}) {
            l.bottom = bottom;
            const Judged v = judgeDrawn(drawn::draw(l, 61), l, false);
            EXPECT_TRUE(c.shadowUndecided ? v.undecided() : v.blank())
                << c.name << ", its edge's shadow at the " << (bottom ? "bottom" : "top") << ": " << v.result << "/"
                << v.status;
        }
    }
    // Rules the figures program draws 2.1 to 2.8 mm inside a page's edge.
    struct Seeded {
        uint32_t seed;
        int dpi;
    };
    for (const Seeded &c : {Seeded{71661, 200}, Seeded{71661, 300}, Seeded{73064, 300}, Seeded{73121, 200},
                            Seeded{75005, 200}, Seeded{75005, 300}}) {
        drawn::Draw d;
        d.mark = drawn::Mark::Rule, d.backingLo = 210, d.backingHi = 255;
        drawn::Layout l = drawn::layoutFor(d, c.seed, c.dpi);
        drawn::ruleNearAnEdge(l, c.seed, 30);
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, c.seed), l, false).content())
            << drawnName(l, c.seed) << ", rule at " << l.at << " mm";
    }
}

// A page lying near one end of a longer scan on a light backing: the
// frame the points leave out above and below reached a millimetre past
// the deeper of the two runs of backing, at both ends, and hid a rule 4
// mm inside the page's end near the image's border. Each end's frame
// reaches past its own backing; the same sheet empty stays blank, and so
// does it with the shadow of its edge near the border on the backing of
// 212. On the backing of 250 the 2.5 mm strip makes no peak of its own,
// no fill finds the page's end, and the shadow lies in the frame where a
// rule would look alike: undecided.
TEST(DrawnPages, ARuleNearTheEndOfAPageLyingNearOneEndOfTheScan)
{
    for (int dpi : {200, 300})
        for (int backing : {212, 250})
            for (bool nearTop : {true, false}) {
                drawn::Layout l;
                l.dpi = dpi, l.pageW = 148, l.pageH = 210, l.paper = 234, l.noise = 4, l.backing = backing;
                l.beside = 6, l.above = nearTop ? 2.5 : 25, l.below = nearTop ? 25 : 2.5;
                l.mark = drawn::Mark::Rule, l.ruleWidth = 0.3, l.horizontal = true, l.from = 0, l.to = l.pageW;
                l.ink = 30, l.at = nearTop ? 4.0 : l.pageH - 4.0 - l.ruleWidth;
                std::ostringstream name;
                name << dpi << " dpi, backing " << backing << ", 2.5 mm of it " << (nearTop ? "above" : "below")
                     << " and 25 mm " << (nearTop ? "below" : "above");
                EXPECT_TRUE(judgeDrawn(drawn::draw(l, 3), l, false).content()) << name.str() << ", rule 4 mm inside";
                l.mark = drawn::Mark::Nothing;
                EXPECT_TRUE(judgeDrawn(drawn::draw(l, 3), l, false).blank()) << name.str() << ", empty";
                l.mark = drawn::Mark::Shadow, l.ruleWidth = 0.4, l.ink = 100, l.bottom = !nearTop;
                const Judged shadow = judgeDrawn(drawn::draw(l, 3), l, false);
                EXPECT_TRUE(backing == 250 ? shadow.undecided() : shadow.blank())
                    << name.str() << ", its edge's shadow: " << shadow.result << "/" << shadow.status;
            }
}

// Marks on paper whose noise reaches the levels of a white backing (245
// with noise of 6: bytes up to 251): a row or column of a mark's box that
// touched one byte of 251 was taken for the paper's edge against white
// and went uncounted, and a stamp's ring or a page number was called blank
// on most draws of the noise. The same pages empty, and a shadow beside
// paper of 243 on a white backing of 252, stay blank.
TEST(DrawnPages, MarksOnPaperWhoseNoiseReachesWhite)
{
    drawn::Layout stamp;
    stamp.dpi = 300, stamp.pageW = 210, stamp.pageH = 297, stamp.paper = 245, stamp.noise = 6;
    stamp.mark = drawn::Mark::Stamp, stamp.notePt = 20.6, stamp.pen = 0.68, stamp.colour = {220, 35, 70};
    stamp.number = 3, stamp.noteX = 13.7, stamp.noteY = 103.1;
    drawn::Layout number;
    number.dpi = 300, number.pageW = 105, number.pageH = 148, number.paper = 245, number.noise = 6;
    number.mark = drawn::Mark::PageNumber, number.notePt = 9.8, number.pen = 0.27, number.colour = {19, 19, 19};
    number.number = 82, number.noteX = 50.1, number.noteY = 132.2;
    struct Case {
        const char *name;
        const drawn::Layout &layout;
        uint32_t seed;
    };
    for (const Case &c : {Case{"red stamp, A4", stamp, 2}, Case{"red stamp, A4", stamp, 3},
                          Case{"page number 82, A6", number, 49}, Case{"page number 82, A6", number, 57}}) {
        drawn::Layout l = c.layout;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, c.seed), l, false).content()) << c.name << ", draw " << c.seed;
        l.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, c.seed), l, false).blank()) << c.name << " empty, draw " << c.seed;
    }
    drawn::Layout sh;
    sh.dpi = 200, sh.pageW = 80, sh.pageH = 200, sh.paper = 243, sh.noise = 5, sh.backing = 252, sh.beside = 11.6,
    sh.above = 8.5, sh.mark = drawn::Mark::Shadow, sh.ruleWidth = 0.5, sh.ink = 91, sh.at = 0.6;
    for (int dpi : {200, 300}) {
        sh.dpi = dpi;
        EXPECT_TRUE(judgeDrawn(drawn::draw(sh, 199), sh, false).blank()) << "shadow beside paper of 243, " << dpi;
    }
}

// A mark crossing the middle column near the top of a page on a gray
// backing (a centred page number, paper 245 on a backing of 191) made the
// column change more than twice between paper and background, so the
// background was never filled; the paper's edge against the backing then
// made the largest area, and the number, judged as a lesser one, was not
// seen. The same page empty stays blank.
TEST(DrawnPages, AMarkAcrossTheMiddleColumnOnAGrayBacking)
{
    drawn::Layout l;
    l.dpi = 300, l.pageW = 148, l.pageH = 210, l.paper = 245, l.noise = 3, l.backing = 191, l.beside = 14.6,
    l.above = 10.5, l.mark = drawn::Mark::PageNumber, l.notePt = 10.8, l.pen = 0.23, l.colour = {7, 7, 7};
    l.number = 168, l.noteX = 71.3, l.noteY = 10.3;
    for (uint32_t seed : {0u, 1u}) {
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).content()) << "page number, draw " << seed;
        drawn::Layout empty = l;
        empty.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(empty, seed), empty, false).blank()) << "empty, draw " << seed;
    }
}

// A page number of one digit (9 pt, near the bottom corner of a cropped
// A5 page) makes 14 points or fewer: judged by their count alone, the page
// was called blank for six digits of nine at 300 dpi. The same page empty
// stays blank (dust is judged in DustIsNotContent), and so does mottled
// paper of 215 on a backing of 253, whose few points beside the paper's
// edge see the backing: measured from it, the mottling read as a mark.
TEST(DrawnPages, APageNumberOfOneDigitIsContent)
{
    drawn::Layout l;
    l.dpi = 300, l.pageW = 148, l.pageH = 210, l.paper = 232, l.noise = 2, l.mark = drawn::Mark::PageNumber;
    l.notePt = 9, l.pen = 0.2, l.colour = {49, 49, 49}, l.noteX = 127, l.noteY = 195.7;
    for (int digit = 1; digit <= 9; ++digit) {
        l.number = digit;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, uint32_t(digit)), l, false).content()) << "page number " << digit;
    }
    l.mark = drawn::Mark::Nothing;
    EXPECT_TRUE(judgeDrawn(drawn::draw(l, 1), l, false).blank()) << "empty";
    drawn::Layout m;
    m.dpi = 300, m.pageW = 148, m.pageH = 210, m.paper = 215, m.noise = 5, m.backing = 253, m.beside = 11.97,
    m.above = 6.78, m.texture = 5, m.textureMm = 2.7;
    for (uint32_t seed : {1u, 2u})
        EXPECT_TRUE(judgeDrawn(drawn::draw(m, seed), m, false).blank()) << "mottled paper, draw " << seed;
}

// A rule from side to side 2 to 2.9 mm from a cropped page's top or
// bottom. Within the 2.5 mm a crop may leave it shows as the edge's shadow
// does, a line with rows of paper up to the border, and was taken for the
// shadow; the shade an edge casts is gray, a rule's core print black.
// Past 2.5 mm, the frame the points leave out, counted in cells from the
// grid's first row (up to a cell below the border), hid it. Seeds of the
// figures program's rules within 30 mm of an edge, and rules drawn here;
// the edge's shadow, of the darkest and the lightest gray drawn, 0 to 1.5
// mm in, is undecided (a gray rule there looks alike), never blank.
TEST(DrawnPages, ABlackRuleWithinTheCropsSlackIsContent)
{
    for (uint32_t seed : {63005u, 63317u, 63353u})
        for (int dpi : {200, 300}) {
            drawn::Draw d;
            d.mark = drawn::Mark::Rule;
            drawn::Layout l = drawn::layoutFor(d, seed, dpi);
            drawn::ruleNearAnEdge(l, seed, 30);
            EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).content())
                << drawnName(l, seed) << ", rule at " << l.at << " mm";
        }
    drawn::Layout l;
    l.pageW = 105, l.pageH = 148, l.paper = 228, l.noise = 4, l.horizontal = true, l.from = 0, l.to = l.pageW;
    for (int dpi : {200, 300})
        for (bool bottom : {false, true}) {
            l.dpi = dpi;
            l.mark = drawn::Mark::Rule, l.ruleWidth = 0.25;
            for (double from : {2.0, 2.2, 2.45})
                for (int ink : {0, 55}) {
                    l.ink = ink, l.at = bottom ? l.pageH - from - l.ruleWidth : from;
                    EXPECT_TRUE(judgeDrawn(drawn::draw(l, 7), l, false).content())
                        << dpi << " dpi, rule of ink " << ink << ", " << from << " mm from the "
                        << (bottom ? "bottom" : "top");
                }
            l.mark = drawn::Mark::Shadow, l.ruleWidth = 0.5, l.bottom = bottom;
            for (double at : {0.0, 0.8, 1.5})
                for (int ink : {60, 160}) {
                    l.ink = ink, l.at = at;
                    EXPECT_TRUE(judgeDrawn(drawn::draw(l, 7), l, false).undecided())
                        << dpi << " dpi, shadow of ink " << ink << ", " << at << " mm inside the "
                        << (bottom ? "bottom" : "top");
                }
        }
}

// On a backing as light as the paper no fill finds the page's end, and
// the frame the points leave out above and below, up to 9.6 mm from the
// image's border, stays where the page's edge and its shadow may lie: a
// rule 2 mm inside the page with 2 mm of backing above it lay in the frame
// and the page was called blank. The same sheet empty stays blank; with
// its edge's shadow in the frame it is undecided (a gray rule there looks
// alike).
TEST(DrawnPages, ABlackRuleInTheFrameOfAPageWhoseEndIsUnseen)
{
    struct Case {
        int dpi, paper, backing;
        double above, at;
        int ink;
    };
    for (const Case &c : {Case{200, 240, 242, 2.2, 2.1, 30}, Case{200, 240, 240, 2.0, 2.0, 30},
                          Case{300, 240, 242, 2.0, 2.5, 55}, Case{300, 240, 240, 2.0, 2.0, 30}}) {
        drawn::Layout l;
        l.dpi = c.dpi, l.pageW = 105, l.pageH = 148, l.paper = c.paper, l.noise = 4, l.backing = c.backing;
        l.beside = 8, l.above = c.above;
        std::ostringstream name;
        name << c.dpi << " dpi, paper " << c.paper << " on " << c.backing << ", " << c.above << " mm of backing above";
        l.mark = drawn::Mark::Rule, l.ruleWidth = 0.3, l.horizontal = true, l.from = 0, l.to = l.pageW;
        l.at = c.at, l.ink = c.ink;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 1), l, false).content()) << name.str() << ", rule " << c.at << " mm inside";
        l.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, 1), l, false).blank()) << name.str() << ", empty";
        l.mark = drawn::Mark::Shadow, l.ruleWidth = 0.4;
        for (int ink : {60, 110})
            for (bool bottom : {false, true}) {
                l.ink = ink, l.bottom = bottom;
                EXPECT_TRUE(judgeDrawn(drawn::draw(l, 1), l, false).undecided())
                    << name.str() << ", shadow of ink " << ink << " at the " << (bottom ? "bottom" : "top");
            }
    }
}

// Paper of 250 and brighter, cropped: its noise reaches white and the
// page is taken for one whose gray was set, and the frame the points
// leave out above and below stayed up to 9.6 mm from the border: a rule 3
// to 5 mm inside the top or bottom lay in it and the page was called
// blank. The frame is the border's millimetre as on any cropped page; the
// same sheet empty stays blank, and with its edge's shadow 0 to 1.5 mm in
// it is undecided (a gray rule there looks alike).
TEST(DrawnPages, ARuleNearTheEdgeOfACroppedPageOfWhitePaper)
{
    for (int paper : {250, 252})
        for (int dpi : {200, 300}) {
            drawn::Layout l;
            l.dpi = dpi, l.pageW = 105, l.pageH = 148, l.paper = paper, l.noise = 4;
            l.mark = drawn::Mark::Rule, l.ruleWidth = 0.3, l.horizontal = true, l.from = 0, l.to = l.pageW, l.ink = 30;
            const std::string name = std::to_string(dpi) + " dpi, paper " + std::to_string(paper);
            for (double at : {3.0, 5.0, l.pageH - 5.0 - l.ruleWidth}) {
                l.at = at;
                EXPECT_TRUE(judgeDrawn(drawn::draw(l, 3), l, false).content()) << name << ", rule at " << at << " mm";
            }
            l.mark = drawn::Mark::Nothing;
            EXPECT_TRUE(judgeDrawn(drawn::draw(l, 3), l, false).blank()) << name << ", empty";
            l.mark = drawn::Mark::Shadow, l.ruleWidth = 0.4, l.ink = 100;
            for (double at : {0.0, 1.0, 1.5})
                for (bool bottom : {false, true}) {
                    l.at = at, l.bottom = bottom;
                    EXPECT_TRUE(judgeDrawn(drawn::draw(l, 3), l, false).undecided())
                        << name << ", shadow " << at << " mm inside the " << (bottom ? "bottom" : "top");
                }
        }
}

// A line from side to side lighter than print black within the 2.5 mm a
// crop may leave of a cropped page's top or bottom, or in the frame of a
// page on a backing as light as its paper (its end unseen), shows as the
// edge's shadow does: a rule there was taken for the shadow and the page
// called blank. Such a page is undecided, never blank; so is the cropped
// empty sheet whose edge casts its shadow there, and the same sheets
// without either are blank. Cropped pages with rules of gray ink drawn
// from seeds here; on backings, seeds of the figures' gray rules 0.2 to
// 10 mm inside an edge (ink 60-160).
TEST(DrawnPages, ALineAlongAnEdgeThatMayBeItsShadowIsUndecided)
{
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() % 1001) / 1000.0; };
        drawn::Layout l;
        l.dpi = seed % 2 ? 200 : 300, l.pageW = 105, l.pageH = 148, l.paper = 215 + int(rng() % 31);
        l.noise = 2 + int(rng() % 4);
        l.mark = drawn::Mark::Rule, l.horizontal = true, l.from = 0, l.to = l.pageW;
        l.ruleWidth = uniform(0.25, 0.4), l.ink = 60 + int(rng() % 81);
        const bool bottom = rng() % 2 == 0;
        const double in = uniform(0.3, 2.2);
        l.at = bottom ? l.pageH - in - l.ruleWidth : in;
        std::ostringstream name;
        name << "seed " << seed << ", " << l.dpi << " dpi, paper " << l.paper << ", rule of ink " << l.ink << " " << in
             << " mm inside the " << (bottom ? "bottom" : "top");
        const Judged rule = judgeDrawn(drawn::draw(l, seed), l, false);
        EXPECT_TRUE(rule.undecided()) << name.str() << ": " << rule.result << "/" << rule.status;
        l.mark = drawn::Mark::Shadow, l.at = std::min(in, 1.5), l.bottom = bottom;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).undecided()) << name.str() << ", the shadow instead";
        l.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).blank()) << name.str() << ", empty";
    }
    struct Seeded {
        uint32_t seed;
        int dpi;
    };
    for (const Seeded &c :
         {Seeded{79002, 200}, Seeded{79002, 300}, Seeded{79008, 200}, Seeded{79026, 300}, Seeded{79058, 300}}) {
        drawn::Draw d;
        d.mark = drawn::Mark::Rule, d.backingLo = 210, d.backingHi = 255;
        drawn::Layout l = drawn::layoutFor(d, c.seed, c.dpi);
        drawn::ruleNearAnEdge(l, c.seed, 10, 0.2);
        drawn::ruleInk(l, c.seed, 60, 160);
        const Judged rule = judgeDrawn(drawn::draw(l, c.seed), l, false);
        EXPECT_TRUE(rule.undecided()) << drawnName(l, c.seed) << ", rule of ink " << l.ink << " at " << l.at
                                      << " mm: " << rule.result << "/" << rule.status;
        l.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, c.seed), l, false).blank()) << drawnName(l, c.seed) << ", empty";
    }
}

// Cropped paper of 247 to 249 whose noise reaches 253 and over is taken
// for a page whose gray was set, and the fill around the paper ran though
// no backing lies around a cropped page: it whitened the border's rows
// and a ring of cells inside them, and no point was taken within two
// cells of it, so a rule 2.6 to 3.5 mm under the top or over the bottom
// was left out and the page called blank at 300 dpi. The same sheet empty
// stays blank.
TEST(DrawnPages, ARuleNearTheEdgeOfACroppedPageOfBrightPaper)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        drawn::Layout l;
        l.dpi = 300, l.pageW = 105, l.pageH = 148, l.paper = 247 + int(rng() % 3), l.noise = 6;
        l.mark = drawn::Mark::Rule, l.horizontal = true, l.from = 0, l.to = l.pageW;
        l.ruleWidth = 0.25 + (rng() % 16) / 100.0, l.ink = int(rng() % 61);
        const double in = 2.6 + (rng() % 10) / 10.0;
        const bool bottom = seed % 2 == 0;
        l.at = bottom ? l.pageH - in - l.ruleWidth : in;
        std::ostringstream name;
        name << "seed " << seed << ", paper " << l.paper << ", rule " << in << " mm inside the "
             << (bottom ? "bottom" : "top");
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).content()) << name.str();
        l.mark = drawn::Mark::Nothing;
        EXPECT_TRUE(judgeDrawn(drawn::draw(l, seed), l, false).blank()) << name.str() << ", empty";
    }
}

// A white backing whose levels run flat into the scale's end (250 with
// noise of 4 to 5: up to 254, never falling off) made no peak of its own:
// the backing was never whitened, the paper's edge against it made the
// largest area, and a rule a few mm under the top of paper of 212 to 215
// was called blank. Seed 80924 of the figures' rules within 30 mm of an
// edge, and rules drawn here; the same sheets empty stay blank. A backing
// of 252 over paper of 238, both noisy, has no valley between them and is
// no peak of its own: taken for one, the profile swapped paper and backing
// and a pencil note (seed 81049 of the figures' notes) was called blank.
TEST(DrawnPages, ARuleOnPaperLaidOnABackingThatRunsIntoWhite)
{
    drawn::Draw d;
    d.mark = drawn::Mark::Rule, d.backingLo = 210, d.backingHi = 255;
    drawn::Layout seeded = drawn::layoutFor(d, 80924, 200);
    drawn::ruleNearAnEdge(seeded, 80924, 30);
    EXPECT_TRUE(judgeDrawn(drawn::draw(seeded, 80924), seeded, false).content()) << drawnName(seeded, 80924);
    drawn::Draw n;
    n.mark = drawn::Mark::Pencil, n.backingLo = 210, n.backingHi = 255;
    const drawn::Layout note = drawn::layoutFor(n, 81049, 200);
    EXPECT_TRUE(judgeDrawn(drawn::draw(note, 81049), note, false).content()) << drawnName(note, 81049) << ", note";
    for (int backing : {249, 250, 251})
        for (double at : {4.0, 6.0}) {
            drawn::Layout l;
            l.dpi = 300, l.pageW = 105, l.pageH = 148, l.paper = 212, l.noise = backing == 250 ? 5 : 4;
            l.backing = backing, l.beside = 11, l.above = 12;
            l.mark = drawn::Mark::Rule, l.horizontal = true, l.from = 0, l.to = l.pageW, l.ruleWidth = 0.35, l.ink = 50;
            l.at = at;
            const std::string name = "paper 212 on " + std::to_string(backing) + ", rule " + std::to_string(at) + " mm";
            EXPECT_TRUE(judgeDrawn(drawn::draw(l, uint32_t(backing)), l, false).content()) << name;
            l.mark = drawn::Mark::Nothing;
            EXPECT_TRUE(judgeDrawn(drawn::draw(l, uint32_t(backing)), l, false).blank()) << name << ", empty";
        }
}
