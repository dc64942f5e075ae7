// The one-colour dropout's gray output on pages drawn from seeds
// (letter_pages.h): letters of one to three lines, pages of many lines,
// forms of coloured rules and pages whose only ink is a bar of level 10,
// on paper of 220 to 250 with or without the noise of a scan. Rendered as
// a document, every filter keeps the black text core and whitens the
// paper, and the filter of the rules' colour still drops them; a
// BackgroundLevel left 0 renders as 230 does.
// MRZ_TEST_SEEDS=FIRST:COUNT runs fresh pages (dropout_gray_figures counts
// any number of them for every output kind).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/tests/letter_pages.h"
#include "lumivex/lumivex.h"
#include "tests/test_seeds.h"

namespace {

using letters::Kind;
using letters::Page;

/* The gray dropout of one page rendered as a document. */
std::vector<uint8_t> dropToGray(const Page &p, int filter, int backgroundLevel)
{
    NIDATA ni = letters::pageRecord(p);
    ni.OutImage.OutMode = 2;
    ni.OutImage.Gray.Mode = 0;
    ni.OutImage.Gray.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(filter);
    ni.OutImage.Gray.DropThreshold = 40;
    ni.OutImage.Gray.BackgroundLevel = static_cast<uint8_t>(backgroundLevel);
    std::vector<uint8_t> out(size_t{p.width} * p.height);
    void *des = out.data(); // the caller's own buffer: written, never grown
    long status = -1;
    EXPECT_EQ(AdvColorDrop(const_cast<uint8_t *>(p.rgb.data()), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    return out;
}

// The page of a seed, letters at 200 dpi as reported, the larger pages of
// lines at 150 to keep the sanitized run short.
Page pageOf(uint32_t seed, Kind kind) { return letters::drawPage(seed, kind, kind == Kind::lines ? 150 : 200); }

TEST(GrayDropoutPages, TextCoreKeptPaperWhitenedColourRulesDropped)
{
    for (const uint32_t seed : lvtest::testSeeds({2, 9}))
        for (const Kind kind : {Kind::letter, Kind::lines, Kind::form, Kind::bar}) {
            const Page p = pageOf(seed, kind);
            // Pages without colour come out alike under every primary filter.
            for (int filter = 0; filter <= (p.ruleFilter != 0 ? 3 : 1); ++filter) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", filter " + std::to_string(filter) + ": " + p.what);
                const std::vector<uint8_t> out = dropToGray(p, filter, 230);
                const letters::Shares s = letters::judgeGray(p, out.data(), p.width);
                EXPECT_GE(s.core, 0.99);
                EXPECT_GE(s.paper, 0.99);
                if (p.ruleFilter != 0 && p.ruleFilter == filter)
                    EXPECT_GE(s.rules, 0.95);
            }
        }
}

// A record whose BackgroundLevel was left 0 gets the page the default 230
// gives, as the document rendering itself takes 0 (it came out white).
TEST(GrayDropoutPages, ALevelOfZeroIsTheDefault)
{
    for (const uint32_t seed : lvtest::testSeeds({7}))
        for (const Kind kind : {Kind::letter, Kind::form}) {
            const Page p = pageOf(seed, kind);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + p.what);
            const std::vector<uint8_t> out = dropToGray(p, 1, 0);
            EXPECT_GE(letters::judgeGray(p, out.data(), p.width).core, 0.99);
            EXPECT_EQ(out, dropToGray(p, 1, 230));
        }
}

} // namespace
