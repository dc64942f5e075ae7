// The output builder's optional steps reached from the library's exports:
// DeskewCropCont with GetDeskewCropContImage, and SwitchBackground, on a
// page whose top-right corner is cut off (the backing shows there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lumivex/lumivex.h"
#include "page_library.h"
#include "synthetic_page.h"

namespace {

using croptest::pageLibrary;

croppage::Page cutCornerPage()
{
    croppage::PageDesign d;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = 2.0;
    d.cutCorner = true;
    d.seed = 17;
    return croppage::makePage(d);
}

NIDATA recordFor(const croppage::Page &p, uint8_t edgeCleanup, uint8_t fill)
{
    NIDATA ni = croptest::colourPageRecord(p.width, p.height, 300);
    ni.OutImage.AutoCrop = 0x11;
    ni.OutImage.Rotate = 1;
    ni.OutImage.EdgeCleanup = edgeCleanup;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = fill;
    return ni;
}

struct Output {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    // Mean luminance of a square well inside the cut corner, and of paper
    // along the top edge.
    double corner() const { return mean(width - 24, 8, 12); }
    double paper() const { return mean(width / 2 - 6, 8, 12); }
    // Standard deviation of the bytes of the same kind of square.
    double spread(int x0, int y0, int n) const
    {
        const double m = mean(x0, y0, n);
        double sum = 0;
        for (int y = y0; y < y0 + n; ++y)
            for (int x = x0; x < x0 + n; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = pixels[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] - m;
                    sum += d * d;
                }
        return std::sqrt(sum / (3.0 * n * n));
    }
    double mean(int x0, int y0, int n) const
    {
        double sum = 0;
        for (int y = y0; y < y0 + n; ++y)
            for (int x = x0; x < x0 + n; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += pixels[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
        return sum / (3.0 * n * n);
    }
};

Output take(void *des, const NIDATA &ni)
{
    Output o;
    o.width = int(ni.OutImage.ImageWidth);
    o.height = int(ni.OutImage.ImageHeight);
    const auto *p = static_cast<const uint8_t *>(des);
    o.pixels.assign(p, p + size_t(o.width) * size_t(o.height) * 3);
    pageLibrary().freeMemory(des);
    return o;
}

Output throughStrips(const croppage::Page &page, uint8_t edgeCleanup, uint8_t fill)
{
    const auto &lib = pageLibrary();
    NIDATA ni = recordFor(page, edgeCleanup, fill);
    long status = 0, request = 0;
    EXPECT_EQ(lib.cont(nullptr, nullptr, &ni, nullptr, &status, &request), 0);
    ni = recordFor(page, edgeCleanup, fill);
    DOCUMENTINFO info{};
    void *des = nullptr;
    EXPECT_EQ(lib.cont(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, &info, &status, &request), 0);
    EXPECT_EQ(lib.get(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status, 0), 0);
    EXPECT_NE(des, nullptr);
    return des != nullptr ? take(des, ni) : Output{};
}

Output throughSwitch(const croppage::Page &page, uint8_t edgeCleanup, uint8_t fill)
{
    const auto &lib = pageLibrary();
    NIDATA ni = recordFor(page, edgeCleanup, fill);
    DOCUMENTINFO info{};
    void *des = nullptr;
    long status = 0;
    EXPECT_EQ(lib.switchBackground(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, &info, &status), 0);
    EXPECT_NE(des, nullptr);
    return des != nullptr ? take(des, ni) : Output{};
}

// Without an edge mode the strip entries leave the backing in the cut corner;
// switching the backing paints it with the caller's background colour; the
// automatic edge mode fills it like the paper (the dark-border erosion on
// the strip entries; with switching, the padding redone in the document's
// own colour, with its slight texture).
TEST(OptionalSteps, TheCutCornerShowsWhichStepsRan)
{
    ASSERT_NE(pageLibrary().switchBackground, nullptr) << lvtest::programLibrary().error();
    const croppage::Page page = cutCornerPage();
    enum Expect { Backing, Fill, Paper };
    const struct {
        const char *what;
        bool switching;
        uint8_t edgeCleanup, fill;
        Expect expect;
    } cases[] = {
        {"strips", false, 0, 0, Backing},
        {"switch, black", true, 0, 0, Fill},
        {"switch, white", true, 0, 255, Fill},
        {"strips, automatic edges", false, 2, 0, Paper},
        {"switch, automatic edges", true, 2, 0, Paper},
        {"switch, automatic tear edges", true, 0x82, 255, Paper},
    };
    for (const auto &c : cases) {
        const Output o = c.switching ? throughSwitch(page, c.edgeCleanup, c.fill)
                                     : throughStrips(page, c.edgeCleanup, c.fill);
        ASSERT_GT(o.width, 100) << c.what;
        ASSERT_GT(o.height, 100) << c.what;
        const double corner = o.corner(), paper = o.paper();
        ASSERT_GT(paper, 200) << c.what;
        switch (c.expect) {
        case Backing: EXPECT_NEAR(corner, 30, 8) << c.what; break;
        case Fill: EXPECT_NEAR(corner, c.fill, 2) << c.what; break;
        case Paper: EXPECT_NEAR(corner, paper, 8) << c.what; break;
        }
        if (c.switching && c.expect == Paper)
            EXPECT_GT(o.spread(o.width - 24, 8, 12), 1.0) << c.what << ": the redone padding has its texture";
    }
}

} // namespace
