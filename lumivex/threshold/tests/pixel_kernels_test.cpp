// The kernels nothing calls: the one-pixel-block kernels and their engine,
// and the 200-dpi kernels that ask on any mark or on strong marks only, on
// small drawn pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "threshold/kernels.h"
#include "threshold/pixel_kernels.h"

using namespace lv::threshold;

namespace {

constexpr int64_t kSide = 15;
constexpr int64_t kCentre = 7 * kSide + 7;

// A 15 x 15 page dark (40) left of column 7 and light (200) from it on, its
// reduced page equal to it (one cell per pixel), and a mark map. Around
// (7, 7) the 5 x 5 samples split 10 dark / 15 light; the seed
// (200 + 40 + 200 + 200 + 200) / 5 = 168 settles at the midpoint 120.
struct HalfDarkPage {
    std::vector<uint8_t> gray, out, marks;
    uint8_t slots[5] = {};
    explicit HalfDarkPage(uint8_t left = 40) : gray(kSide * kSide, 200), out(gray.size(), 255), marks(gray.size(), 0)
    {
        for (int64_t y = 0; y < kSide; ++y)
            std::fill_n(gray.begin() + y * kSide, 7, left);
    }
    PixelKernelArgs args()
    {
        return {{gray.data(), out.data(), kSide, kSide},
                {7, 7},
                gray.data() + kCentre,
                marks.data() + kCentre,
                kSide,
                slots};
    }
    int black() const { return int(std::count(out.begin(), out.end(), 0)); }
};

enum class Which {
    k40,
    k30,
    k1,
    sideLeft,
    sideRight
};

int32_t runKernel(Which w, const PixelKernelArgs &a)
{
    switch (w) {
    case Which::k40: return Kernel40Inner100dpi(a);
    case Which::k30: return Kernel30Inner100dpi(a);
    case Which::k1: return Kernel1Inner100dpi(a);
    case Which::sideLeft: return Kernel1Side100dpi(a, kLeftSide);
    case Which::sideRight: break;
    }
    return Kernel1Side100dpi(a, kRightSide);
}

struct Mark {
    int dy, dx;
    uint8_t value;
};

} // namespace

// The cross blackens the one dark pixel left of (7, 7); the 3 x 3 square
// the three of column 6.
TEST(PixelKernels, MarkTestsWindowsAndPatterns)
{
    struct Case {
        const char *name;
        Which kernel;
        std::vector<Mark> marks;
        int result, black, slot;
    };
    const std::vector<Mark> fourWeak = {{-1, 0, 2}, {1, 0, 2}, {0, -1, 2}, {0, 1, 2}};
    std::vector<Mark> fiveWeak = fourWeak;
    fiveWeak.push_back({2, 2, 2});
    std::vector<Mark> fourAndStraight = fourWeak;
    fourAndStraight.push_back({-3, 0, 2});
    std::vector<Mark> tenWeak;
    for (int dx = -3; dx <= 3; ++dx)
        tenWeak.push_back({2, dx, 2});
    tenWeak.push_back({-2, 0, 2});
    tenWeak.push_back({-2, 1, 2});
    tenWeak.push_back({-2, 2, 2});
    const Case cases[] = {
        {"40: no marks", Which::k40, {}, 0, 0, 0},
        {"40: ten weak marks", Which::k40, tenWeak, 0, 0, 0},
        {"40: a strong mark (0x04) in the corner", Which::k40, {{3, 3, 0x04}}, 1, 1, 120},
        {"40: its own strong mark takes the seed", Which::k40, {{0, 0, 0x40}}, 1, 1, 168},
        {"30: four weak marks", Which::k30, fourWeak, 0, 0, 0},
        {"30: five weak marks", Which::k30, fiveWeak, 1, 3, 120},
        {"30: (-3, 0) is outside its window", Which::k30, fourAndStraight, 0, 0, 0},
        {"30: a strong mark at (3, 0) too", Which::k30, {{3, 0, 0x40}}, 0, 0, 0},
        {"1: one weak mark", Which::k1, {{1, 1, 2}}, 0, 0, 0},
        {"1: two weak marks", Which::k1, {{1, 1, 2}, {-3, 0, 2}}, 1, 3, 120},
        {"1: a strong mark at (3, 0)", Which::k1, {{3, 0, 0x40}}, 1, 3, 120},
        {"left side: (-3, -2) is left out", Which::sideLeft, {{-3, -2, 0x40}}, 0, 0, 0},
        {"right side: (-3, -2) counts", Which::sideRight, {{-3, -2, 0x40}}, 1, 3, 120},
        {"right side: (3, 2) is left out", Which::sideRight, {{3, 2, 0x40}}, 0, 0, 0},
        {"left side: (3, 2) counts", Which::sideLeft, {{3, 2, 0x40}}, 1, 3, 120},
    };
    for (const Case &c : cases) {
        HalfDarkPage page;
        for (const Mark &m : c.marks)
            page.marks[kCentre + m.dy * kSide + m.dx] = m.value;
        EXPECT_EQ(runKernel(c.kernel, page.args()), c.result) << c.name;
        EXPECT_EQ(page.black(), c.black) << c.name;
        if (c.black > 0)
            for (uint8_t s : page.slots)
                EXPECT_EQ(s, c.slot) << c.name;
    }
}

// A page whose 25 samples hold one level: RegionThreshold5x5 finds nothing,
// the kernel still reports that it asked, and writes nothing.
TEST(PixelKernels, NoThresholdWritesNothing)
{
    HalfDarkPage page(200);
    page.marks[kCentre + kSide] = 0x40;
    EXPECT_EQ(Kernel1Inner100dpi(page.args()), 1);
    EXPECT_EQ(page.black(), 0);
}

// A 16 x 16 page at 200 with a 40 square over columns and rows 5..9; weak
// marks down its left edge (column 5, rows 5..9). Each marked pixel sees
// up to four other marks: two or more make the strong class ask, and its
// 3 x 3 square blackens columns 5 and 6 of the square (10 pixels); the weak
// class needs five and the mixed class a strong mark. With the page level
// 128 and a flag of 0 the unmarked dark pixels go black as well.
TEST(Threshold100dpi, KernelsByEdgeClassAndTheFlatLevel)
{
    struct Case {
        const char *name;
        int32_t edgeClass;
        int64_t level;
        int32_t flag;
        int black;
    };
    const Case cases[] = {
        {"strong class", 1, 0, 0, 10},     {"weak class", 20, 0, 0, 0},       {"mixed class", 40, 0, 0, 0},
        {"flat level too", 1, 128, 0, 25}, {"flag negative", 40, 128, -1, 0},
    };
    constexpr int64_t n = 16;
    for (const Case &c : cases) {
        std::vector<uint8_t> gray(n * (n + 1), 200), marks(gray.size(), 0), out(n * n, 255);
        for (int64_t y = 5; y <= 9; ++y) {
            std::fill_n(gray.begin() + y * n + 5, 5, 40);
            marks[y * n + 5] = 2;
        }
        EngineInput e{};
        e.thumb = gray.data();
        e.map = marks.data();
        e.out = out.data();
        e.gray = gray.data();
        e.W = e.H = e.pixels = e.lines = n;
        e.blockSize = 2; // ignored: blocks of one pixel
        e.dyThreshold = 10;
        e.level = c.level;
        e.edgeClass = c.edgeClass;
        e.flag = c.flag;
        Threshold100dpi(e);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), c.black) << c.name;
        for (int64_t i = 0; i < n * n; ++i)
            if (out[i] == 0)
                EXPECT_EQ(gray[i], 40) << c.name << " pixel " << i;
    }
}

// A 16 x 16 page dark (40) left of column 8; the block at (8, 8); a 7 x 7
// reduced page at 150. The 36 samples split 12 dark / 24 light and settle
// at 120, so the cross blackens the 2 x 2 block left of the centre only.
struct CrossPage {
    std::vector<uint8_t> gray, out, thumb, marks;
    uint8_t slots[5] = {};
    explicit CrossPage(const std::vector<Mark> &placed) : gray(256, 200), out(256, 255), thumb(49, 150), marks(49, 0)
    {
        for (int64_t y = 0; y < 16; ++y)
            std::fill_n(gray.begin() + y * 16, 8, 40);
        for (const Mark &m : placed)
            marks[24 + m.dy * 7 + m.dx] = m.value;
    }
    Plane plane() { return {gray.data(), out.data(), 16, 16}; }
    int black() const { return int(std::count(out.begin(), out.end(), 0)); }
    bool leftBlockBlack() const
    {
        return out[8 * 16 + 6] == 0 && out[8 * 16 + 7] == 0 && out[9 * 16 + 6] == 0 && out[9 * 16 + 7] == 0;
    }
};

TEST(KernelAnyMark200dpi, AsksOnAnyMarkOfItsFortyCells)
{
    struct Case {
        const char *name;
        std::vector<Mark> marks;
        int black;
    };
    const Case cases[] = {
        {"no marks", {}, 0},
        {"its own strong mark is not looked at", {{0, 0, 0x40}}, 0},
        {"weak mark beside", {{0, 1, 2}}, 4},
        {"weak mark at (-1, 1)", {{-1, 1, 2}}, 4},
        {"(-1, 2) is outside the window", {{-1, 2, 0x40}}, 0},
        {"(1, -3) is outside the window", {{1, -3, 0x40}}, 0},
        {"corner (3, -3)", {{3, -3, 1}}, 4},
    };
    for (const Case &c : cases) {
        CrossPage page(c.marks);
        EXPECT_EQ(KernelAnyMark200dpi(page.plane(), Block{8, 8}, page.thumb.data() + 24, page.marks.data() + 24, 7,
                                      page.slots),
                  0)
            << c.name;
        EXPECT_EQ(page.black(), c.black) << c.name;
        EXPECT_EQ(page.leftBlockBlack(), c.black > 0) << c.name;
    }
}

// The mixed-class kernel: its own strong mark takes the reduced mean 150,
// a strong mark anywhere in the window asks for the two-class threshold
// (120); weak marks leave the block alone. Either threshold blackens only
// the dark block left of the centre.
TEST(Kernel40Inner200dpi, StrongMarksOnly)
{
    struct Case {
        const char *name;
        std::vector<Mark> marks;
        int result, black, slot;
    };
    const Case cases[] = {
        {"no marks", {}, 0, 0, 0},
        {"many weak marks", {{0, 1, 2}, {1, 0, 2}, {-1, 0, 1}, {3, 3, 2}, {-3, -3, 2}}, 0, 0, 0},
        {"own strong mark", {{0, 0, 0x04}}, 1, 4, 150},
        {"strong mark in the corner", {{-3, 3, 0x40}}, 1, 4, 120},
        {"strong mark straight below", {{3, 0, 0x44}}, 1, 4, 120},
    };
    for (const Case &c : cases) {
        CrossPage page(c.marks);
        EXPECT_EQ(Kernel40Inner200dpi(page.plane(), Block{8, 8}, page.thumb.data() + 24, page.marks.data() + 24, 7,
                                      page.slots),
                  c.result)
            << c.name;
        EXPECT_EQ(page.black(), c.black) << c.name;
        EXPECT_EQ(page.leftBlockBlack(), c.black > 0) << c.name;
        for (int i = 0; i < 5 && c.black > 0; ++i)
            EXPECT_EQ(page.slots[i], c.slot) << c.name;
    }
}
