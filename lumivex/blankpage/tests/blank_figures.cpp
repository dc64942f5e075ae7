// Blank-page figures: pages drawn from any number of seeds and judged by
// BlankPageDetection (and BlankPageDetectionIR with --ir), counted against
// what a reader would say. Prints every page judged otherwise, with its
// seed and what was drawn, and the counts per kind and resolution: those
// judged as a reader would, and those left undecided (status -1024: blank
// but for a line along the top or bottom edge that may be its shadow or a
// rule; a caller dropping blank pages keeps them).
//
//   blankpage_figures [--seeds FIRST COUNT] [--dpi 200,300]
//       [--kind rules|dust|blank|texture|shadow|words|pencil|pagenumber|
//        stamp|sweep]
//       [--edge MM] [--rule-ends MM] [--near MM] [--least MM] [--ink LO HI]
//       [--threshold BT]
//       [--backing LO HI] [--colour] [--ir] [--library PATH] [--quiet]
//
//   rules       one rule 0.25-0.4 mm wide, ink 0-60, across the page
//               (ending --rule-ends mm, 3, from its sides) or 25 mm and
//               more of it, at least --edge mm (12) from the page's edges
//               (with --near, across the page within that many mm of its
//               top or bottom edge, --least mm (2) and more inside): not
//               blank; --ink draws its ink in LO..HI instead
//   dust        5-40 specks of 0.05-0.15 mm, ink 0-80: blank
//   blank       nothing: blank
//   texture     nothing on mottled paper: blank
//   shadow      the shadow of the page's top or bottom edge, from side to
//               side: blank
//   words       one line of short words: not blank
//   pencil      two handwritten words in pencil, 60-90 levels under the
//               paper: not blank
//   pagenumber  a printed page number near the top or bottom: not blank
//   stamp       a red or blue ring stamp: not blank (with --ir blank: its
//               dye does not show in infrared)
//   sweep       a 0.3 mm rule on A6 moved down one pixel at a time over 24
//               rows: not blank at every row
// The exports are those of the library the build made, or of another build
// (--library, an earlier release for the figures before a change).
// Pages are a receipt (80 x 200 mm), A6 or A5 (A6, A5 or A4 for pencil
// notes, page numbers and stamps), cropped or, with --backing LO HI, laid
// on a backing of a drawn level in LO..HI with 2 to 15 mm of it on every
// side (the request gives that level as the BackgroundColor).
// drawn_pages.h says what each seed draws. The tests keep a few seeds below
// 1000, 3016, 3193, 60064, 63005, 63317, 63353, 67013, 67110, 67120,
// 69016 and 69058; fresh figures take seeds from 10000 to 59999.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drawn_pages.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "tests/figure_options.h"

namespace {

struct Args {
    uint32_t first = 10000;
    int count = 50;
    std::vector<int> dpis{200, 300};
    std::string kind = "rules";
    double edge = 12;
    double ruleEnds = 3;
    double near = 0; // rules within this many mm of the top or bottom (0: anywhere)
    double least = 2;           // and this many mm inside at the least
    int inkLo = -1, inkHi = -1; // a rule's ink drawn in this range (-1: as the seed draws it)
    int threshold = 50;
    int backingLo = -1, backingHi = -1;
    bool colour = false, ir = false, quiet = false;
    std::string library = lvtest::kLumivexPath;

    drawn::Draw draw() const
    {
        drawn::Draw d;
        d.mark = kind == "rules" || kind == "sweep" ? drawn::Mark::Rule
                 : kind == "dust"                   ? drawn::Mark::Dust
                 : kind == "words"                  ? drawn::Mark::Words
                 : kind == "pencil"                 ? drawn::Mark::Pencil
                 : kind == "pagenumber"             ? drawn::Mark::PageNumber
                 : kind == "stamp"                  ? drawn::Mark::Stamp
                 : kind == "shadow"                 ? drawn::Mark::Shadow
                                                    : drawn::Mark::Nothing;
        d.edge = edge, d.ruleEnds = ruleEnds, d.backingLo = backingLo, d.backingHi = backingHi;
        d.channels = colour ? 3 : 1;
        d.texture = kind == "texture";
        return d;
    }

    /* Blank as a reader judges it: nothing on the page, or nothing the
     * detector is told to see (a stamp's dye in infrared). */
    bool wantBlank() const
    {
        return kind == "dust" || kind == "blank" || kind == "texture" || kind == "shadow" || (kind == "stamp" && ir);
    }
};

bool parse(int argc, char **argv, Args &a)
{
    const auto own = [&a](const std::string &k, const std::function<const char *()> &next) {
        if (k == "--colour" || k == "--ir") {
            (k == "--ir" ? a.ir : a.colour) = true;
            return true;
        }
        // Every other option of its own takes a value (--backing two).
        const char *v = next();
        if (v == nullptr)
            return false;
        if (k == "--kind") {
            a.kind = v;
        } else if (k == "--rule-ends") {
            a.ruleEnds = std::atof(v);
        } else if (k == "--library") {
            a.library = v;
        } else if (k == "--near") {
            a.near = std::atof(v);
        } else if (k == "--edge") {
            a.edge = std::atof(v);
        } else if (k == "--threshold") {
            a.threshold = std::atoi(v);
        } else if (k == "--least") {
            a.least = std::atof(v);
        } else if (k == "--ink") {
            const char *hi = next();
            if (hi == nullptr)
                return false;
            a.inkLo = std::atoi(v), a.inkHi = std::atoi(hi);
        } else if (k == "--backing") {
            const char *hi = next();
            if (hi == nullptr)
                return false;
            a.backingLo = std::atoi(v), a.backingHi = std::atoi(hi);
        } else {
            return false;
        }
        return true;
    };
    if (!figopt::parse(argc, argv, {a.first, a.count, a.dpis, a.quiet}, own))
        return false;
    if (a.inkLo > a.inkHi || (a.inkLo >= 0 && a.kind != "rules"))
        return false;
    for (const char *k :
         {"rules", "dust", "blank", "texture", "shadow", "words", "pencil", "pagenumber", "stamp", "sweep"})
        if (a.kind == k)
            return true;
    return false;
}

struct Judged {
    long result, status;
};

/* The two exports of the library judged. */
struct Exports {
    decltype(&BlankPageDetection) blank = nullptr;
    decltype(&BlankPageDetectionIR) blankIR = nullptr;
};

/* The page through the export; with --ir its infrared plane too. */
Judged judge(const Exports &e, const drawn::Page &p, const drawn::Layout &l, const Args &a)
{
    NIDATA ni = drawn::record(p, uint8_t(a.threshold));
    long status = 77;
    if (!a.ir) {
        const long r = e.blank(const_cast<uint8_t *>(p.px.data()), nullptr, &ni, nullptr, &status);
        return {r, status};
    }
    std::vector<uint8_t> ir = drawn::infraredOf(p, l);
    const long r = e.blankIR(const_cast<uint8_t *>(p.px.data()), ir.data(), nullptr, &ni, nullptr, nullptr, &status);
    return {r, status};
}

void describe(const drawn::Layout &l, uint32_t seed, const Judged &j)
{
    std::printf("seed %u dpi %d page %gx%g paper %d noise %d backing %d (%.1f, %.1f mm)", seed, l.dpi, l.pageW, l.pageH,
                l.paper, l.noise, l.backing, l.beside, l.above);
    if (l.mark == drawn::Mark::Rule)
        std::printf(" rule %.2f mm %s at %.2f mm from %.1f to %.1f ink %d", l.ruleWidth,
                    l.horizontal ? "across" : "down", l.at, l.from, l.to, l.ink);
    if (l.mark == drawn::Mark::Dust)
        std::printf(" %d specks of %.2f mm ink %d", l.specks, l.speckSize, l.ink);
    if (l.mark == drawn::Mark::Shadow)
        std::printf(" shadow %.2f mm ink %d at the %s, %.1f mm in", l.ruleWidth, l.ink, l.bottom ? "bottom" : "top", l.at);
    if (l.texture > 0)
        std::printf(" mottled %d levels in %.1f mm", l.texture, l.textureMm);
    if (l.mark == drawn::Mark::Pencil)
        std::printf(" pencil %.1f pt %d under the paper, pen %.2f mm at %.1f, %.1f mm", l.notePt, l.depth, l.pen,
                    l.noteX, l.noteY);
    if (l.mark == drawn::Mark::PageNumber)
        std::printf(" page number %d, %.1f pt ink %d at %.1f, %.1f mm", l.number, l.notePt, l.colour[0], l.noteX,
                    l.noteY);
    if (l.mark == drawn::Mark::Stamp)
        std::printf(" stamp %.1f mm ink %d %d %d, pen %.2f mm at %.1f, %.1f mm", l.notePt, l.colour[0], l.colour[1],
                    l.colour[2], l.pen, l.noteX, l.noteY);
    std::printf(": %ld/%ld\n", j.result, j.status);
}

} // namespace

int main(int argc, char **argv)
{
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(
            stderr,
            "usage: blankpage_figures [--seeds FIRST COUNT] [--dpi 200,300] "
            "[--kind rules|dust|blank|texture|shadow|words|pencil|pagenumber|stamp|sweep] [--edge MM] [--rule-ends MM] "
            "[--near MM] [--least MM] [--ink LO HI] [--threshold BT] "
            "[--backing LO HI] [--colour] [--ir] [--library PATH] [--quiet]\n");
        return 2;
    }
    const lvtest::Library library(a.library, lvtest::Binding::Lazy);
    Exports e;
    if (!library.bind(e.blank, "BlankPageDetection") || !library.bind(e.blankIR, "BlankPageDetectionIR") ||
        !lvtest::initialise(library)) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 2;
    }
    const bool wantBlank = a.wantBlank();
    int failedAll = 0;
    for (int dpi : a.dpis) {
        int right = 0, undecided = 0, total = 0;
        for (int i = 0; i < a.count; ++i) {
            const uint32_t seed = a.first + uint32_t(i);
            drawn::Layout l = drawn::layoutFor(a.draw(), seed, dpi);
            if (a.near > 0 && l.mark == drawn::Mark::Rule)
                drawn::ruleNearAnEdge(l, seed, a.near, a.least);
            if (a.inkLo >= 0)
                drawn::ruleInk(l, seed, a.inkLo, a.inkHi);
            if (a.kind == "sweep") {
                // A6, a 0.3 mm rule moved down one pixel at a time.
                l.pageW = 105, l.pageH = 148, l.mark = drawn::Mark::Rule, l.ruleWidth = 0.3, l.horizontal = true;
                l.from = 0, l.to = l.pageW, l.ink = 20;
                const double base = 40 + (seed % 50);
                for (int k = 0; k < 24; ++k) {
                    l.at = base + k * 25.4 / dpi;
                    const drawn::Page p = drawn::draw(l, seed);
                    const Judged j = judge(e, p, l, a);
                    ++total;
                    if (j.result == 0 && j.status == 0)
                        ++right;
                    else if (!a.quiet)
                        describe(l, seed, j);
                    undecided += j.result == 0 && j.status == -1024;
                }
                continue;
            }
            const drawn::Page p = drawn::draw(l, seed);
            const Judged j = judge(e, p, l, a);
            ++total;
            if (j.result == 0 && j.status == (wantBlank ? -1003 : 0))
                ++right;
            else if (!a.quiet)
                describe(l, seed, j);
            undecided += j.result == 0 && j.status == -1024;
        }
        const std::string on =
            a.backingLo < 0 ? std::string("cropped")
                            : "on a backing of " + std::to_string(a.backingLo) + "-" + std::to_string(a.backingHi);
        char within[64];
        std::snprintf(within, sizeof within, "rules side to side %g-%g mm inside an edge", a.least, a.near);
        const std::string what = a.near > 0 && a.kind == "rules" ? within : a.kind;
        const std::string inks = a.inkLo >= 0 ? ", ink " + std::to_string(a.inkLo) + "-" + std::to_string(a.inkHi) : "";
        std::printf("%s%s, %d dpi, %s%s%s: %d of %d as a reader would judge them, %d undecided\n", what.c_str(),
                    inks.c_str(), dpi, on.c_str(), a.colour ? ", colour" : "", a.ir ? ", with infrared" : "", right,
                    total, undecided);
        failedAll += total - right;
    }
    return failedAll == 0 ? 0 : 1;
}
