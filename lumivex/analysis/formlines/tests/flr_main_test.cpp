// FLRmain on synthetic pages.
#include <gtest/gtest.h>

#include "analysis/formlines/flr_main.h"
#include "analysis/qy/tests/alloc_probe.h"
#include "lumivex/lumivex.h"
#include "synthetic_form.h"

namespace {

struct Outcome {
    int32_t result;
    std::vector<uint8_t> page;
    flrtest::Scores scores;
};

Outcome removeLines(const flrtest::Form &form, uint8_t kind, uint16_t dpi = 300)
{
    uint8_t *out = nullptr;
    uint16_t stride = 0;
    Outcome run{};
    run.result = FLRmain(form.bits.data(), form.width, form.height, form.bytesPerRow, dpi, &out, &stride, kind, -1);
    if (out) {
        run.page.assign(out, out + size_t(form.height) * form.bytesPerRow);
        run.scores = flrtest::score(form, out, stride);
        FreeMemory(out);
    }
    return run;
}

TEST(FormLineMain, ARuledTableLosesItsLinesAndKeepsItsText)
{
    flrtest::FormDesign design;
    const flrtest::Form form = flrtest::paintForm(design);
    const Outcome run = removeLines(form, 3);
    ASSERT_EQ(run.result, 0);
    EXPECT_GE(run.scores.linesRemoved, 0.98);
    EXPECT_GE(run.scores.textKept, 0.97);
}

TEST(FormLineMain, APageWithoutLinesComesBackUnchanged)
{
    flrtest::FormDesign design;
    design.lines = false;
    const flrtest::Form form = flrtest::paintForm(design);
    const Outcome run = removeLines(form, 3);
    ASSERT_EQ(run.result, 0);
    for (int y = 0; y < form.height; ++y)
        for (int x = 0; x < form.width; ++x)
            ASSERT_EQ(form.black(x, y), !(run.page[size_t(y) * form.bytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8))))
                << x << "," << y;
}

// Removal only ever turns ink white: no pixel of the output is black where
// the input was white, whatever lines are asked for (1 horizontal, 2
// vertical, 3 both; the export's types 2, 3 and 1), on quarter-page forms
// of two columns at 300 and 200 dpi, straight, skewed and dashed, with text
// on the rules.
TEST(FormLineMain, NoOutputPixelIsBlackerThanItsInput)
{
    struct Case {
        const char *name;
        int dpi, thickness;
        double skew;
        bool dashed;
        unsigned seed;
    } table[] = {
        {"300 dpi, 3 px", 300, 3, 0, false, 7},          {"300 dpi, 4 px skew -1", 300, 4, -1.0, false, 2},
        {"300 dpi, 5 px skew 2", 300, 5, 2.0, false, 1}, {"200 dpi, 2 px skew -1", 200, 2, -1.0, false, 2},
        {"200 dpi, 3 px skew 1", 200, 3, 1.0, false, 1}, {"200 dpi, 4 px dashed", 200, 4, 0, true, 3},
    };
    for (const Case &c : table) {
        flrtest::FormDesign design;
        design.dpi = c.dpi;
        design.width = 1240 * c.dpi / 300;
        design.height = 1754 * c.dpi / 300;
        design.rows = 4;
        design.columns = 2;
        design.thickness = c.thickness;
        design.skewDegrees = c.skew;
        design.dashed = c.dashed;
        design.seed = c.seed;
        const flrtest::Form form = flrtest::paintForm(design);
        for (uint8_t kind : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", lines " << int(kind));
            const Outcome run = removeLines(form, kind, uint16_t(c.dpi));
            ASSERT_EQ(run.result, 0);
            int64_t darkened = 0;
            for (int y = 0; y < form.height; ++y)
                for (int x = 0; x < form.width; ++x)
                    darkened += !form.black(x, y) &&
                                !(run.page[size_t(y) * form.bytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8)));
            EXPECT_EQ(darkened, 0);
        }
    }
}

// A level rule across a seal's ring that ends inside it, in a stroke of
// the seal's letters lying along it, a row or two aside from the rule's
// rows, going on past where the rule ends. The stroke
// keeps every pixel outside the rule's rows, those past the rule's end
// too, and the rule's free part goes (both line types, 200 and 300 dpi).
TEST(FormLineMain, ARuleEndingInASealsLetterLeavesTheLetterWhole)
{
    struct Bar {
        int top, bottom, left, right; // inclusive
        bool has(int x, int y) const { return y >= top && y <= bottom && x >= left && x <= right; }
    };
    const struct Case {
        const char *name;
        Bar rule, stroke;
    } table[] = {
        {"a stroke a row lower and a row thicker than a 3-pixel rule", {100, 102, 50, 600}, {101, 104, 560, 620}},
        {"a stroke a row under a 1-pixel rule", {100, 100, 50, 600}, {101, 101, 570, 610}},
    };
    const int width = 800, height = 260, cx = 600, cy = 101;
    for (const Case &c : table) {
        flrtest::Form form;
        form.width = width, form.height = height, form.bytesPerRow = (width + 7) / 8 + 2;
        form.bits.assign(size_t(form.bytesPerRow) * height, 0xFF);
        form.line.assign(size_t(width) * height, 0); // what removeLines scores; not read here
        form.text = form.rules = form.line;
        auto ring = [&](int x, int y) {
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            return d2 >= 86 * 86 && d2 <= 91 * 91;
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (c.rule.has(x, y) || c.stroke.has(x, y) || ring(x, y))
                    form.bits[size_t(y) * form.bytesPerRow + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
        for (uint16_t dpi : {uint16_t{200}, uint16_t{300}}) {
            for (uint8_t kind : {uint8_t{1}, uint8_t{3}}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << dpi << " dpi, request " << int(kind));
                const Outcome run = removeLines(form, kind, dpi);
                ASSERT_EQ(run.result, 0);
                auto black = [&](int x, int y) {
                    return !(run.page[size_t(y) * form.bytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8)));
                };
                int lost = 0, free = 0, freeLeft = 0;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        lost += c.stroke.has(x, y) && !c.rule.has(x, y) && !black(x, y);
                        if (c.rule.has(x, y) && x < cx - 92)
                            ++free, freeLeft += black(x, y);
                    }
                EXPECT_EQ(lost, 0) << "stroke pixels lost";
                EXPECT_LE(freeLeft, free / 100) << "free rule left";
            }
        }
    }
}

TEST(FormLineMain, ArgumentChecks)
{
    uint8_t page[16] = {};
    uint8_t *out = nullptr;
    uint16_t stride = 0;
    EXPECT_EQ(FLRmain(nullptr, 8, 2, 1, 300, &out, &stride, 3, -1), -4);
    EXPECT_EQ(stride, 1) << "the stride is written before any check";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(FLRmain(page, 8, 2, 1, 300, nullptr, &stride, 3, -1), -4);
    EXPECT_EQ(FLRmain(page, 17, 2, 2, 300, &out, &stride, 3, -1), -4) << "rows shorter than the width";
}

} // namespace

namespace {

// Every allocation of a page fails in turn: the call answers -2 (or
// succeeds when the failing one was not needed) and leaves no block behind
// but the output it hands back.
TEST(FormLineMain, AllocationFailuresLeakNothing)
{
    flrtest::FormDesign design;
    design.width = 700;
    design.height = 600;
    design.rows = 3;
    design.columns = 2;
    const flrtest::Form form = flrtest::paintForm(design);
    long needed = 0;
    {
        qytest::AllocProbe probe;
        uint8_t *out = nullptr;
        uint16_t stride = 0;
        ASSERT_EQ(FLRmain(form.bits.data(), form.width, form.height, form.bytesPerRow, 300, &out, &stride, 3, -1), 0);
        FreeMemory(out);
        needed = probe.calls();
        EXPECT_EQ(probe.live(), 0);
    }
    ASSERT_GT(needed, 3);
    const long step = std::max(1L, needed / 60);
    for (long failAt = 0; failAt < needed; failAt += step) {
        qytest::AllocProbe probe(failAt);
        uint8_t *out = nullptr;
        uint16_t stride = 0;
        const int32_t result =
            FLRmain(form.bits.data(), form.width, form.height, form.bytesPerRow, 300, &out, &stride, 3, -1);
        EXPECT_TRUE(result == 0 || result == -2) << failAt << ": " << result;
        FreeMemory(out);
        EXPECT_EQ(probe.live(), 0) << "allocation " << failAt << " failing";
    }
}

} // namespace
