// FormLinesRemoval on forms of real text drawn from seeds (drawn_forms.py,
// PIL at test time) at 150, 200 and 300 dpi, in Latin, Korean, Chinese and
// Japanese, measured page by page against
// what was drawn: the text kept on the whole page, the text within 2 pixels
// of a rule kept, the text of glyphs touching a rule kept, and the rules
// with no text within 2 mm removed. A morphological opening of the same
// pages is measured beside it.
//
// The pages are a few fixed seeds; FLR_FORM_PAGES ("DPI:SEED[:SCRIPT] ...")
// names others (drawn_forms_figures.py runs fresh seeds through it).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "drawn_pages.h"

namespace {

const std::string kFolder = std::string(FLR_TEST_OUTPUT) + "/drawn_forms";

// Truth bits of drawn_forms.py.
enum Truth : uint8_t {
    kText = 1,
    kRule = 2,
    kTouching = 4,
    kFreeRule = 8,
    kHorizontal = 16,
    kVertical = 32,
    kNearRule = 64,
};

// Two seeds at each resolution in Latin, two Korean pages (whose glyphs
// rest flat strokes on the rules), a Chinese and a Japanese one.
const std::vector<flrtest::DrawnPage> kFixedPages = {
    {150, 11, ""}, {150, 12, ""},       {200, 21, ""},       {200, 22, ""},        {300, 31, ""},
    {300, 32, ""}, {150, 41, "korean"}, {200, 42, "korean"}, {150, 43, "chinese"}, {200, 44, "japanese"}};

struct Share {
    int64_t all = 0, counted = 0;
    void add(bool counts) { ++all, counted += counts; }
    double value() const { return all ? double(counted) / double(all) : 1; }
};

struct Figures {
    Share text, nearRule, touching, freeRule, ruleNearText;
};

// Whether a pixel stays black in a result.
using InkAt = std::function<bool(int x, int y)>;

// lineType: 1 both directions, 2 horizontal lines (only horizontal rules
// count as rules to remove).
Figures figuresOf(const aotest::GrayPage &truth, uint8_t lineType, const InkAt &black)
{
    Figures f;
    for (int y = 0; y < truth.height; ++y)
        for (int x = 0; x < truth.width; ++x) {
            const uint8_t t = truth.pixels[size_t(y) * truth.width + size_t(x)];
            if (!(t & (kText | kRule)))
                continue;
            const bool kept = black(x, y);
            if (t & kText) {
                f.text.add(kept);
                if (t & kNearRule)
                    f.nearRule.add(kept);
                if (t & kTouching)
                    f.touching.add(kept);
            }
            const bool wanted = lineType == 1 || (t & (kHorizontal | kVertical)) == kHorizontal;
            if ((t & kRule) && wanted)
                ((t & kFreeRule) ? f.freeRule : f.ruleNearText).add(!kept);
        }
    return f;
}

Figures removeLines(const aotest::GrayPage &truth, int dpi, uint8_t lineType)
{
    const flrtest::Result result = flrtest::removeLines(truth, kText | kRule, dpi, lineType);
    if (!result.ok)
        return {};
    return figuresOf(truth, lineType, [&](int x, int y) { return result.at(x, y); });
}

std::string shown(const Figures &f)
{
    char line[160];
    std::snprintf(line, sizeof line, "%7.2f %%  %7.2f %%  %7.2f %%  %7.2f %%  %7.2f %%", 100 * f.text.value(),
                  100 * f.nearRule.value(), 100 * f.touching.value(), 100 * f.freeRule.value(),
                  100 * f.ruleNearText.value());
    return line;
}

// Words whose glyph bottoms sit on a rule, up to two pixels into it, cross
// it with a descender or lean on a cell's border keep their glyphs, and
// the rules clear of text go: on every page, at each resolution, for both
// directions and for horizontal lines alone. The figures of every page are
// printed with the run, the opening's beside them.
TEST(DrawnForms, TextOnRulesIsKeptAndFreeRulesRemovedOnEveryPage)
{
    const std::vector<flrtest::DrawnPage> pages = flrtest::pagesToDraw("FLR_FORM_PAGES", kFixedPages);
    ASSERT_FALSE(pages.empty());
    ASSERT_TRUE(flrtest::drawPages(FLR_PYTHON3, FLR_DRAWN_FORMS, kFolder, pages));
    std::printf("%-20s %-5s %-9s %9s  %9s  %9s  %9s  %9s\n", "page", "lines", "side", "text", "near rule", "touching",
                "free rule", "rule near");
    std::printf("%-36s %9s  %9s  %9s  %9s  %9s\n", "", "kept", "kept", "kept", "removed", "removed");
    for (const flrtest::DrawnPage &p : pages) {
        const std::string name = p.name();
        aotest::GrayPage truth;
        aotest::GrayPage opened;
        ASSERT_TRUE(aotest::readPgm(kFolder + "/form_" + name + ".pgm", &truth)) << name;
        ASSERT_TRUE(aotest::readPgm(kFolder + "/opening_" + name + ".pgm", &opened)) << name;
        for (uint8_t lineType : {uint8_t{1}, uint8_t{2}}) {
            SCOPED_TRACE(testing::Message() << "page " << p.label() << ", line type " << int(lineType));
            const Figures ours = removeLines(truth, p.dpi, lineType);
            std::printf("%-20s %-5s %-9s %s\n", p.label().c_str(), lineType == 1 ? "both" : "hor.", "ours",
                        shown(ours).c_str());
            if (lineType == 1) {
                const Figures peer = figuresOf(truth, lineType, [&](int x, int y) {
                    return opened.pixels[size_t(y) * opened.width + size_t(x)] != 0;
                });
                std::printf("%-26s %-9s %s\n", "", "opening", shown(peer).c_str());
            }
            ASSERT_GT(ours.text.all, 0);
            ASSERT_GT(ours.nearRule.all, 0);
            ASSERT_GT(ours.freeRule.all, 0);
            EXPECT_GE(ours.text.value(), 0.995);
            EXPECT_GE(ours.nearRule.value(), 0.95);
            EXPECT_GE(ours.touching.value(), 0.95);
            EXPECT_GE(ours.freeRule.value(), 0.99);
        }
    }
}

} // namespace
