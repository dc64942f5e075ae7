// Magnification figures: a block chart proofread at a drawn scale, then a
// ruled page scanned at the same scale and corrected with the data the
// proofreading wrote, on any number of seeds. For each page and direction
// it prints the scale left after the correction (the slope of the lines
// found against their true places, less one), the line furthest from its
// true place, and the lines lost or doubled; then the ranges over all
// pages, against what the header of ImageMagnification states.
//
//   magnification_figures [--seeds FIRST COUNT] [--dpi 150,200,300,400,600]
//       [--scale LO HI] [--sizes] [--layout rules|thin|text|photo|halftone] [--quiet] [--digest]
//
// A seed draws the resolution (from the list), the scale across and down
// (LO..HI, 0.97..1.03 by default), the chart's place and the lines; with
// --sizes also the page's size, A6 to A4 (else 190 x 270 mm). The layout
// is lines 0.3 mm wide from edge to edge (rules, the default), rules of 1
// to 3 pixels (thin), or rows of text strokes of 1 to 3 pixels (text),
// read along each row; or a picture over most of the page, a photo's
// smooth tones or a halftone's dots (photo, halftone), where only how many
// pages are corrected and how many refused is counted. Every page
// also counts the pixels of a corrected blank page that are not paper. The
// tests keep a few seeds below 100; fresh figures take seeds from 1000 on.
// With --digest every seed also prints a digest of the answers and the
// corrected pages, so that two builds meant to give the same answers (a
// change made for speed) are compared page by page: `diff` their outputs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "magnification_check.h"
#include "tests/scratch_dir.h"
#include "tests/figure_options.h"

namespace {

struct Args {
    uint32_t first = 1000;
    int count = 20;
    std::vector<int> dpis{150, 200, 300, 400, 600};
    double lo = 0.97, hi = 1.03;
    bool sizes = false;
    magcheck::Layout layout = magcheck::Layout::Rules;
    int picture = 0; // 1: a photo's smooth tones, 2: a halftone's dots
    bool quiet = false;
    bool digest = false;
};

bool parse(int argc, char **argv, Args &a)
{
    const auto own = [&a](const std::string &k, const std::function<const char *()> &next) {
        if (k == "--sizes")
            return a.sizes = true;
        if (k == "--digest")
            return a.digest = true;
        if (k == "--layout") {
            const char *l = next();
            const std::string name = l ? l : "";
            a.picture = name == "photo" ? 1 : name == "halftone" ? 2 : 0;
            if (a.picture != 0)
                return true;
            a.layout = name == "thin"   ? magcheck::Layout::ThinRules
                       : name == "text" ? magcheck::Layout::Text
                                        : magcheck::Layout::Rules;
            return name == "thin" || name == "text" || name == "rules";
        }
        if (k != "--scale")
            return false;
        const char *l = next(), *h = next();
        if (!l || !h)
            return false;
        a.lo = std::atof(l), a.hi = std::atof(h);
        return true;
    };
    return figopt::parse(argc, argv, {a.first, a.count, a.dpis, a.quiet}, own) && !a.dpis.empty();
}

// Picture pages: how many are corrected and how many refused.
int pictures(const Args &a, const std::string &folder)
{
    int corrected = 0, refused = 0, failed = 0;
    for (int i = 0; i < a.count; ++i) {
        const uint32_t seed = a.first + uint32_t(i);
        const magcheck::Draw d = magcheck::drawOf(seed, a.dpis, a.lo, a.hi, a.sizes);
        magcheck::Outcome o;
        const long r = magcheck::correctPicture(d, seed, a.picture == 2, folder, o);
        corrected += r == 0, refused += r == IM_PRINT_IN_THE_WAY;
        failed += r != 0 && r != IM_PRINT_IN_THE_WAY;
        if (!a.quiet || (r != 0 && r != IM_PRINT_IN_THE_WAY))
            std::printf("seed %u %d dpi page %.0f x %.0f mm scale %.4f x %.4f: %ld %s\n", seed, d.dpi, d.pageW, d.pageH,
                        d.sx, d.sy, r, o.failure.c_str());
        if (a.digest)
            std::printf("seed %u digest %016llx\n", seed, static_cast<unsigned long long>(o.digest));
    }
    std::printf("%d %s pages: %d corrected, %d refused (%ld), %d failed otherwise\n", a.count,
                a.picture == 2 ? "halftone" : "photo", corrected, refused, IM_PRINT_IN_THE_WAY, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(stderr, "usage: magnification_figures [--seeds FIRST COUNT] [--dpi 150,200,...] "
                             "[--scale LO HI] [--sizes] [--layout rules|thin|text|photo|halftone] [--quiet] [--digest]\n");
        return 2;
    }
    const lvtest::TempDir scratch("lvmagfig");
    if (scratch.path().empty())
        return 2;
    const std::string folder = scratch.path() + "/";
    if (a.picture != 0)
        return pictures(a, folder);
    magcheck::Range residual, worstPx;
    int lost = 0, doubled = 0, pages = 0, failed = 0, unwrittenPages = 0;
    for (int i = 0; i < a.count; ++i) {
        const uint32_t seed = a.first + uint32_t(i);
        const magcheck::Draw d = magcheck::drawOf(seed, a.dpis, a.lo, a.hi, a.sizes, a.layout);
        magcheck::Outcome o;
        const bool measured = magcheck::correctAndMeasure(d, folder, o);
        if (a.digest)
            std::printf("seed %u digest %016llx\n", seed, static_cast<unsigned long long>(o.digest));
        if (!measured) {
            std::printf("seed %u: %s\n", seed, o.failure.c_str());
            ++failed;
            continue;
        }
        ++pages;
        unwrittenPages += o.unwritten > 0;
        for (const magcheck::Axis &ax : {o.across, o.down}) {
            residual.add(ax.residualPercent);
            worstPx.add(ax.worstPx);
            lost += ax.lost, doubled += ax.doubled;
        }
        if (!a.quiet)
            std::printf(
                "seed %u %d dpi page %.0f x %.0f mm scale %.4f x %.4f standard %d: across %+.3f %% worst %.1f px "
                "lost %d doubled %d; down %+.3f %% worst %.1f px lost %d doubled %d\n",
                seed, d.dpi, d.pageW, d.pageH, d.sx, d.sy, o.standard, o.across.residualPercent, o.across.worstPx,
                o.across.lost, o.across.doubled, o.down.residualPercent, o.down.worstPx, o.down.lost, o.down.doubled);
        if (!a.quiet && o.unwritten > 0)
            std::printf("seed %u: %lld pixels left unwritten\n", seed, static_cast<long long>(o.unwritten));
    }
    std::printf("%d pages (%d not corrected): scale left %+.3f to %+.3f %%, worst line %.1f px off, %d lines lost, "
                "%d doubled, %d pages with pixels left unwritten\n",
                pages, failed, residual.lo, residual.hi, worstPx.hi, lost, doubled, unwrittenPages);
    return failed == 0 ? 0 : 1;
}
