// Long narrow documents alone on a lid: receipts, tickets and cheques from
// black lids to the lightest still taken as gray (199), turned within 10
// degrees, each found once at its drawn size (1 %) and turn (0.3 degree),
// measured (option 20) and cut out (option 0, which lids lighter than 150
// refuse). On gray lids of 140 and lighter a long receipt's gray text
// lines outnumbered the lid's edges among the marking's samples, and the
// whole page came back as the document. multidoc_narrow_figures runs any
// number of seeds more.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "narrow_check.h"
#include "narrow_pages.h"

namespace {

using narrowpages::Narrow;

struct Case {
    uint32_t seed;
    int lid;
};

void expectFound(Narrow d, int lid, uint32_t seed)
{
    d.lid = lid;
    const narrowpages::NarrowPage page = narrowpages::drawNarrowPage(d, 200, seed * 1000u + 200);
    for (int option : {20, 0}) {
        if (option != 20 && lid > 150)
            continue;
        const narrowcheck::Outcome o = narrowcheck::cropNarrow(d, page, 200, option);
        EXPECT_TRUE(o.right) << "seed " << seed << ", option " << option << ": " << o.what;
    }
}

// The 80 x 250 mm receipt of a shop: paper of 236, a dark name bar, gray
// text lines 4.5 mm apart; its turn and place from the seed.
TEST(MultidocNarrowDocuments, AReceiptComesOutAtItsSizeAndTurnOnEveryLid)
{
    const Case cases[] = {{2, 150}, {4, 199}, {10, 150}, {12, 128}};
    for (const Case &c : cases) {
        std::mt19937 rng(c.seed);
        Narrow d = narrowpages::randomNarrow(rng, {c.lid});
        d.kind = narrowpages::Kind::Receipt, d.shortMm = 80, d.longMm = 250, d.across = false;
        expectFound(d, c.lid, c.seed);
    }
}

// Receipts, tickets and cheques of sizes, turns and places the seeds draw,
// lying along the page or across it.
TEST(MultidocNarrowDocuments, SeededDocumentsComeOutAtTheirSizesAndTurns)
{
    const Case cases[] = {{14, 150}, {34, 175}, {7, 165}, {9, 60}};
    for (const Case &c : cases) {
        std::mt19937 rng(c.seed);
        expectFound(narrowpages::randomNarrow(rng, {c.lid}), c.lid, c.seed);
    }
}

} // namespace
