// Narrow-document figures: receipts, tickets and cheques alone on a lid,
// drawn from any number of seeds, each measured by the multi-document crop
// against its drawn size and turn. Prints every document off by more than
// 1 % on a side or 0.3 degree (or not found, or found more than once) and
// the counts per resolution and lid.
//
//   multidoc_narrow_figures [--seeds FIRST COUNT] [--dpi 200,300]
//       [--lids 0,128,150,199] [--turn DEGREES] [--option 20|0] [--receipt]
//       [--quiet]
//
// A seed draws the document, its place and its lid among --lids, the same
// at every resolution; the page's noise and print take the seed and the
// resolution. --receipt makes every document an 80 x 250 mm receipt lying
// along the page. Cut-outs (--option 0) are refused on lids lighter than
// 150: those seeds are left out.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "families/multidoc.h"
#include "narrow_pages.h"
#include "narrow_check.h"
#include "request_fixture.h"
#include "tests/figure_options.h"

namespace {

struct Args {
    uint32_t first = 1;
    int count = 20;
    std::vector<int> dpis{200, 300};
    std::vector<int> lids{0, 60, 128, 150, 175, 199};
    double turn = 10;
    int option = 20;
    bool receipt = false;
    bool quiet = false;
};

bool parse(int argc, char **argv, Args *a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        const bool more = i + 1 < argc;
        if (k == "--seeds") {
            if (!figopt::seeds(argc, argv, i, a->first, a->count))
                return false;
        } else if (k == "--dpi" && more) {
            if (!figopt::numberList(argv[++i], 0, LONG_MAX, a->dpis))
                return false;
        } else if (k == "--lids" && more) {
            if (!figopt::numberList(argv[++i], 0, LONG_MAX, a->lids))
                return false;
        } else if (k == "--turn" && more) {
            a->turn = std::atof(argv[++i]);
        } else if (k == "--option" && more) {
            a->option = std::atoi(argv[++i]);
        } else if (k == "--receipt") {
            a->receipt = true;
        } else if (k == "--quiet") {
            a->quiet = true;
        } else {
            return false;
        }
    }
    return a->count > 0 && !a->dpis.empty() && !a->lids.empty();
}

} // namespace

int main(int argc, char **argv)
{
    Args a;
    if (!parse(argc, argv, &a)) {
        std::fprintf(stderr,
                     "usage: %s [--seeds FIRST COUNT] [--dpi 200,300] [--lids 0,128,150,199] [--turn DEGREES] "
                     "[--option 20|0] [--receipt] [--quiet]\n",
                     argv[0]);
        return 2;
    }
    std::printf("narrow documents within +-%.1f degrees, option %d, seeds %u to %u\n", a.turn, a.option, a.first,
                a.first + uint32_t(a.count) - 1);
    for (int dpi : a.dpis) {
        std::map<int, std::pair<int, int>> byLid; // lid: documents, wrong
        int told = 0;                              // results told as possibly several documents
        for (int s = 0; s < a.count; ++s) {
            const uint32_t seed = a.first + uint32_t(s);
            std::mt19937 rng(seed);
            narrowpages::Narrow d = narrowpages::randomNarrow(rng, a.lids, a.turn);
            // Cut-outs are refused on lids lighter than 150.
            if (a.option != 20 && d.lid > 150)
                continue;
            if (a.receipt)
                d.kind = narrowpages::Kind::Receipt, d.shortMm = 80, d.longMm = 250, d.across = false;
            const narrowcheck::Outcome o = narrowcheck::cropNarrow(d, dpi, seed, a.option);
            auto &[n, wrong] = byLid[d.lid];
            ++n;
            told += o.told;
            if (o.told && !a.quiet)
                std::printf("  seed %u, %d dpi: told -1023: %s\n", seed, dpi, o.what.c_str());
            if (o.right)
                continue;
            ++wrong;
            if (!a.quiet)
                std::printf("  seed %u, %d dpi: %s\n", seed, dpi, o.what.c_str());
        }
        int n = 0, wrong = 0;
        std::string lids;
        for (const auto &[lid, c] : byLid) {
            n += c.first, wrong += c.second;
            lids += " " + std::to_string(lid) + ": " + std::to_string(c.second) + "/" + std::to_string(c.first);
        }
        std::printf("%d dpi: %d documents, %d wrong; wrong by lid%s; told -1023 %d\n", dpi, n, wrong, lids.c_str(),
                    told);
    }
    return 0;
}
