// FormLinesRemoval on pages of solid shapes joined to rules, drawn from
// seeds (shapes_on_rules.py, PIL and numpy at test time) at 150, 200 and
// 300 dpi, measured item by item against what was drawn: a shape keeps its
// ink outside its rule's band (the rule's rows and a row either side, along
// the rule and the shape), and the rule's free part goes when its direction
// is asked for and stays when it is not; a shape alone stays. The share of
// each shape's ink beside the rule itself that stays is printed too: within
// a row of the rule's rows, a pointed shape that meets its end may lose the
// few pixels of its tip. Rules across solid shapes and seals
// (shapes_across_rules.py) are measured the same way, every pixel of each
// shape counted, those on the rule's own rows too.
//
// The pages are a few fixed seeds; FLR_SHAPE_PAGES and FLR_ACROSS_PAGES
// ("DPI:SEED ...") name others (shapes_on_rules_figures.py runs fresh seeds
// through them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "drawn_pages.h"

namespace {

const std::string kFolder = std::string(FLR_TEST_OUTPUT) + "/shapes_on_rules";

// Truth bits of shapes_on_rules.py.
enum Truth : uint8_t {
    kShape = 1,
    kRule = 2,
    kFreeRule = 4,
    kBand = 8,
    kHorizontal = 16,
    kVertical = 32,
};

// One seed at each resolution.
const std::vector<flrtest::DrawnPage> kFixedPages = {{150, 3, ""}, {200, 4, ""}, {300, 5, ""}};

// Per page and line type: the lowest share of any item, with the item.
struct Lowest {
    double value = 1;
    std::string item;
    void take(double v, const std::string &what)
    {
        if (v < value)
            value = v, item = what;
    }
};

struct ItemCounts {
    int64_t shape = 0, shapeKept = 0, beside = 0, besideKept = 0, free = 0, freeBlack = 0, letters = 0,
            lettersKept = 0;
};

std::vector<std::string> itemLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The truth bits a measurement reads beside its own: the pixels of a
// page's ink, of a rule's free part, and of a vertical rule.
struct TruthBits {
    uint8_t ink, freeRule, vertical;
};

// Runs FormLinesRemoval over each page `script` draws into `folder`
// (<prefix>_<page>.pgm with items_<page>.pgm and .txt), for line type 1
// (both directions) and 2 (horizontal lines). Every pixel of an item is
// counted with `tally`(its truth bits, whether it stays black, the item's
// counts); `judge`(an item's counts, its description, the lowest shape and
// second figures) takes each item's figures and checks its aims. A rule's
// free part goes when its direction is asked for and stays otherwise. A
// row per page and line type prints the lowest figures with their items.
template <typename Tally, typename Judge>
void measurePages(const std::vector<flrtest::DrawnPage> &pages, const char *script, const std::string &folder,
                  const std::string &prefix, const TruthBits &bits, const char *second, Tally tally, Judge judge)
{
    ASSERT_FALSE(pages.empty());
    ASSERT_TRUE(flrtest::drawPages(FLR_PYTHON3, script, folder, pages));
    std::printf("%-12s %-5s %6s  %9s %-40s  %9s  %9s %s\n", "page", "lines", "items", "shape", "(lowest item)",
                second, "rule", "(lowest item)");
    for (const flrtest::DrawnPage &p : pages) {
        aotest::GrayPage truth;
        aotest::GrayPage items;
        ASSERT_TRUE(aotest::readPgm(folder + "/" + prefix + "_" + p.name() + ".pgm", &truth)) << p.name();
        ASSERT_TRUE(aotest::readPgm(folder + "/items_" + p.name() + ".pgm", &items)) << p.name();
        const std::vector<std::string> described = itemLines(folder + "/items_" + p.name() + ".txt");
        ASSERT_FALSE(described.empty());
        for (uint8_t lineType : {uint8_t{1}, uint8_t{2}}) {
            SCOPED_TRACE(testing::Message() << "page " << p.dpi << ":" << p.seed << ", line type " << int(lineType));
            const flrtest::Result result = flrtest::removeLines(truth, bits.ink, p.dpi, lineType);
            ASSERT_TRUE(result.ok);
            std::vector<ItemCounts> counts(described.size() + 1);
            std::vector<uint8_t> removed(counts.size(), 1); // whether the item's rule is to go
            for (size_t i = 0; i < truth.pixels.size(); ++i) {
                const uint8_t t = truth.pixels[i];
                const size_t item = items.pixels[i];
                if (item == 0 || item >= counts.size())
                    continue;
                const bool black = result.black[i] != 0;
                ItemCounts &c = counts[item];
                tally(t, black, c);
                if (t & bits.freeRule) {
                    ++c.free, c.freeBlack += black;
                    removed[item] = lineType == 1 || !(t & bits.vertical);
                }
            }
            Lowest shape, other, rule;
            for (size_t item = 1; item < counts.size(); ++item) {
                const ItemCounts &c = counts[item];
                const std::string &what = described[item - 1];
                judge(c, what, &shape, &other);
                if (c.free > 0) {
                    // The share of the free part that ended as asked.
                    const double right = double(removed[item] ? c.free - c.freeBlack : c.freeBlack) / double(c.free);
                    rule.take(right, what);
                    EXPECT_GE(right, 0.99) << what << (removed[item] ? ": removed" : ": kept");
                }
            }
            std::printf("%4d:%-7ld %-5s %6zu  %7.2f %% %-40.40s  %7.2f %%  %7.2f %% %s\n", p.dpi, p.seed,
                        lineType == 1 ? "both" : "hor.", described.size(), 100 * shape.value, shape.item.c_str(),
                        100 * other.value, 100 * rule.value, rule.item.c_str());
        }
    }
}

// Every joined shape keeps its ink outside its rule's band, every shape
// alone all of it; a rule's free part goes when its direction is asked for
// (both with line type 1, the horizontal ones with 2) and stays otherwise.
// The lowest figure of each page is printed with its item.
TEST(ShapesOnRules, ShapesStayAndTheirRulesGoOnEveryPage)
{
    measurePages(
        flrtest::pagesToDraw("FLR_SHAPE_PAGES", kFixedPages), FLR_SHAPES_ON_RULES, kFolder, "shapes",
        {kShape | kRule, kFreeRule, kVertical}, "beside",
        [](uint8_t t, bool black, ItemCounts &c) {
            if ((t & kShape) && !(t & kRule))
                ++c.beside, c.besideKept += black;
            if ((t & kShape) && !(t & (kRule | kBand)))
                ++c.shape, c.shapeKept += black;
        },
        [](const ItemCounts &c, const std::string &what, Lowest *shape, Lowest *beside) {
            if (c.shape > 0) {
                const double kept = double(c.shapeKept) / double(c.shape);
                shape->take(kept, what);
                EXPECT_GE(kept, 0.995) << what;
            }
            if (c.beside > 0)
                beside->take(double(c.besideKept) / double(c.beside), what);
        });
}

// Truth bits of shapes_across_rules.py.
enum AcrossTruth : uint8_t {
    kAcrossShape = 1,
    kAcrossRule = 2,
    kAcrossFreeRule = 4,
    kAcrossLetters = 8,
    kAcrossVertical = 32,
};

const std::string kAcrossFolder = std::string(FLR_TEST_OUTPUT) + "/shapes_across_rules";

// One seed at each resolution; two pages whose rules run along a seal's
// letter strokes a row thinner than them (the stroke's far row a row past
// the rule's edge), and one whose rule ends at a seal's letter, a stroke of
// it going on in line a few rows aside; three whose level rules end in a
// seal's letter strokes lying along them, a row aside or a row thicker and
// going on past the rule's end (rules across the page and down it); two
// whose rules cross small discs a few rows below their top, and two whose
// rules run through the widest rows of a large disc and of a seal's ring,
// their free part short; one whose 1-pixel rule down the page ends in a
// diamond's middle, the diamond's far tip a column aside from the rule; one
// whose rule crosses a 12-pixel diamond whose tip lies on the rule's first
// row, and one whose rule runs through the widest rows of a 13-pixel disc.
const std::vector<flrtest::DrawnPage> kFixedAcrossPages = {
    {150, 6, ""},         {200, 7, ""},         {300, 8, ""},         {200, 500000454, ""}, {300, 500000095, ""},
    {300, 500000209, ""}, {150, 930000012, ""}, {200, 930000028, ""}, {150, 930000072, ""}, {150, 950000213, ""},
    {200, 950000412, ""}, {150, 950000099, ""}, {200, 950000484, ""}, {150, 970000069, ""}, {150, 970000377, ""},
    {150, 970000147, ""}};

// A rule across a solid shape or a seal, through its middle or off it,
// along the rule or over its end: every pixel of the shape stays, those on
// the rule's own rows too (a filled box or a seal cut in two is lost), and
// the rule's free part goes when its direction is asked for and stays when
// it is not. A seal's letters on the rule's own pixels are counted apart
// and printed without an aim: a stroke that runs along the rule inside
// its rows is not told from the rule. The lowest figure of each page is
// printed with its item.
TEST(ShapesAcrossRules, ShapesKeepEveryPixelAndTheirRulesGo)
{
    measurePages(
        flrtest::pagesToDraw("FLR_ACROSS_PAGES", kFixedAcrossPages), FLR_SHAPES_ACROSS_RULES, kAcrossFolder, "across",
        {kAcrossShape | kAcrossRule, kAcrossFreeRule, kAcrossVertical}, "letters",
        [](uint8_t t, bool black, ItemCounts &c) {
            if ((t & kAcrossLetters) && (t & kAcrossRule))
                ++c.letters, c.lettersKept += black;
            else if (t & kAcrossShape)
                ++c.shape, c.shapeKept += black;
        },
        [](const ItemCounts &c, const std::string &what, Lowest *shape, Lowest *letters) {
            if (c.letters > 0)
                letters->take(double(c.lettersKept) / double(c.letters), what);
            if (c.shape > 0) {
                shape->take(double(c.shapeKept) / double(c.shape), what);
                const int64_t lost = c.shape - c.shapeKept;
                EXPECT_EQ(lost, 0) << what << ": shape pixels lost (" << lost << ")";
            }
        });
}

} // namespace
