// Fan-fold runs drawn from seeds, fed to the form-paper front: the pages,
// one after the other, are exactly the paper's rows, from its first row to
// its last, and every page has the rows drawn for it; a page cut at a cut
// line may end up to the cut-line search's half-window from the drawn
// perforation (the search takes the range's middle when the line lies
// within that window). A fixed few seeds here;
//
//   FORM_PAPER_SEEDS="first count" lumivex_form_paper_test --gtest_filter='FanfoldPages*'
//
// runs that many fresh runs instead and prints one line per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "carrier/form_paper/engine.h"
#include "form_paper_run.h"
#include "lumivex/lvcodes.h"
#include "seed_list.h"

namespace {

using lv::cfp::test::Fanfold;
using lv::cfp::test::Page;

// The column of the run a page's first column is, or -1 when the page's
// rows are not the run's rows from `top` on. A cropped page starts a few
// columns inside the paper.
int32_t pageColumn(const Page &p, const Fanfold &run, int32_t top, int32_t paperLeft)
{
    const int32_t first = p.width == run.width ? 0 : std::max(paperLeft - 4, 0);
    const int32_t last = p.width == run.width ? 0 : std::min(paperLeft + 4, int32_t(run.width - p.width));
    for (int32_t x = first; x <= last; ++x) {
        bool same = top >= 0 && top + p.height <= run.height;
        for (int32_t y = 0; same && y < p.height; ++y)
            same = std::memcmp(p.pixels.data() + int64_t(y) * p.stride, run.row(top + y) + int64_t(x) * run.channels,
                               size_t(p.width) * size_t(run.channels)) == 0;
        if (same)
            return x;
    }
    return -1;
}

TEST(FanfoldPages, EveryPageIsItsDrawnRows)
{
    for (const uint32_t seed : lv::cs::test::seedList("FORM_PAPER_SEEDS", {1, 3, 4, 5, 12, 13})) {
        const lv::cfp::test::SeededRun k = lv::cfp::test::seededRun(seed);
        const std::string what = "seed " + std::to_string(seed) + ": " + k.describe();
        LVCFPReset(0);
        LVCFPReset(1);
        const Fanfold run = lv::cfp::test::drawFanfold(k.drawing);
        const auto result = lv::cfp::test::runFanfold(run, k.settings);
        EXPECT_EQ(result.lastResult, 0) << what;
        EXPECT_EQ(result.lastStatus, SS_OK) << what;
        EXPECT_EQ(result.pages.size(), run.pageRows.size()) << what;
        const int32_t paperLeft =
            int32_t(std::lround((k.drawing.scanWidth - k.drawing.paperWidth) / 2 * k.drawing.dpi));
        const int32_t slack = k.settings.cutMode == 2 ? std::max(int32_t(0.02 * k.drawing.dpi + 0.5), 1) : 0;
        int32_t top = int32_t(std::lround(k.drawing.topBacking * k.drawing.dpi)), drawnRows = 0;
        std::string line;
        for (size_t i = 0; i < result.pages.size() && i < run.pageRows.size(); ++i) {
            const Page &p = result.pages[i];
            // Each page goes on where the one before it ended.
            const int32_t column = pageColumn(p, run, top, paperLeft);
            line += " " + std::to_string(p.height) + "/" + std::to_string(run.pageRows[i]) +
                    (column < 0 ? " (other rows)" : "");
            EXPECT_NEAR(p.height, run.pageRows[i], slack) << what << ", page " << i;
            EXPECT_GE(column, 0) << what << ", page " << i;
            top += int32_t(p.height);
            drawnRows += run.pageRows[i];
        }
        // The last page ends at the paper's last row.
        EXPECT_EQ(top, int32_t(std::lround(k.drawing.topBacking * k.drawing.dpi)) + drawnRows) << what;
        if (lv::cs::test::freshSeeds("FORM_PAPER_SEEDS"))
            std::printf("%s\t%ld/%ld\t%s\n", what.c_str(), result.lastResult, result.lastStatus, line.c_str());
    }
}

} // namespace
