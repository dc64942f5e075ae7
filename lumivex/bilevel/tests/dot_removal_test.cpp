// Dot removal: the worked cases of small pages, random pages against a
// plain recount of every window, and the DoDespeckle export as clients
// load it from libLumivex.so.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bilevel/dot_removal.h"
#include "bilevel/tests/bilevel_pages.h"
#include "frame/memory.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace {

using namespace lvbileveltest;

/* A gapless page from rows of '#' (black) and '.' (white), with the
 * polarity given: zeroIsBlack stores black as 0 bits. */
std::vector<uint8_t> packRows(const std::vector<std::string> &rows, bool zeroIsBlack)
{
    // The first row sets the width of the whole page, so rows must not be empty and no later row
    // may be shorter. A width of 13 gives (13 + 7) / 8 = 2 bytes a row.
    const size_t w = rows[0].size(), rowBytes = (w + 7) / 8;
    // Starting from zero leaves the spare bits past the width clear in both polarities. The loop
    // then sets the bits of '.' when zeroIsBlack is true and those of '#' when it is false.
    std::vector<uint8_t> bits(rowBytes * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < w; ++x)
            if ((rows[y][x] == '#') != zeroIsBlack)
                bits[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

/* The output (0 black) read back as rows of '#' and '.'. */
std::vector<std::string> unpackRows(const uint8_t *bits, size_t w, size_t h)
{
    // Black is read as 0 whichever way the source was stored. Spare bits past w are not looked at,
    // so tests that care about them compare whole bytes instead.
    const size_t rowBytes = (w + 7) / 8;
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            if (!(bits[y * rowBytes + x / 8] & (0x80 >> (x % 8))))
                rows[y][x] = '#';
    return rows;
}

// Owns the block left in p and hands it to FreeMemory at the end of the scope, also when an ASSERT
// returns early. Copying one would free the block twice, and p must not point into a vector.
struct Out {
    uint8_t *p = nullptr;
    ~Out() { FreeMemory(p); }
};

// ratio is the reach of the window, from x - ratio to x + ratio and likewise in y, cut at the page
// edges. A black pixel turns white when its window, itself included, holds at most dots blacks.
struct DotCase {
    const char *name;
    std::vector<std::string> in;
    uint8_t ratio, dots;
    std::vector<std::string> out;
};

// GoogleTest finds this by argument lookup and names the case in its reports; without it the
// parameter would be dumped as raw bytes.
void PrintTo(const DotCase &c, std::ostream *os) { *os << c.name; }

class DotRemoval : public ::testing::TestWithParam<DotCase> {};

TEST_P(DotRemoval, GivesTheCleanedPageInBothPolarities)
{
    const DotCase &c = GetParam();
    for (bool zeroIsBlack : {true, false}) {
        std::vector<uint8_t> src = packRows(c.in, zeroIsBlack);
        const std::vector<uint8_t> before = src;
        Out out;
        ASSERT_EQ(RemoveDotsBW(src.data(), &out.p, uint32_t(c.in[0].size()), uint32_t(c.in.size()), c.ratio, c.dots,
                               'b', zeroIsBlack),
                  0);
        EXPECT_EQ(unpackRows(out.p, c.in[0].size(), c.in.size()), c.out) << "zeroIsBlack " << zeroIsBlack;
        EXPECT_EQ(src, before) << "the source page stays as it was";
    }
}

// A black pixel counts itself, so dots = 0 removes nothing, while ratio = 0 with dots = 1 removes
// every black. In the three_in_window pair each of the three blacks sees all three: 3 <= 3 clears
// them, 3 <= 2 does not. At width 13 the top left dot counts 1 and goes, while the two stacked
// blacks in column 12 count 2 and stay. With one column and ratio 5 each black still sees both
// blacks, and 2 > 1 keeps them.
INSTANTIATE_TEST_SUITE_P(
    Cases, DotRemoval,
    ::testing::Values(
        DotCase{"dots0_keeps_everything", {"#..", ".#.", "..#"}, 3, 0, {"#..", ".#.", "..#"}},
        DotCase{"ratio0_clears_every_black", {"##.", ".##", "###"}, 0, 1, {"...", "...", "..."}},
        DotCase{"three_in_window_removed_at_3",
                {".....", ".##..", "..#..", "....."},
                1,
                3,
                {".....", ".....", ".....", "....."}},
        DotCase{"three_in_window_kept_at_2",
                {".....", ".##..", "..#..", "....."},
                1,
                2,
                {".....", ".##..", "..#..", "....."}},
        // At a corner with r = 2 the window is the 3 x 3 block of rows and
        // columns 0 .. 2: 5 blacks there keep the corner pixel at 4.
        DotCase{"corner_window_clipped",
                {"##.....", "#.#....", "#......", ".......", "......#"},
                2,
                4,
                {"##.....", "#.#....", "#......", ".......", "......."}},
        DotCase{
            "width_13_packs_two_bytes", {"#...........#", "............#"}, 1, 1, {"............#", "............#"}},
        DotCase{"narrower_than_the_window", {"#", ".", "#"}, 5, 1, {"#", ".", "#"}}));

TEST(DotRemoval, Width13LeavesTheSpareBitsZero)
{
    std::vector<uint8_t> src = packRows({"............."}, true);
    Out out;
    ASSERT_EQ(RemoveDotsBW(src.data(), &out.p, 13, 1, 1, 1, 'b', true), 0);
    // Thirteen white pixels fill byte 0 and the top five bits of byte 1, and 11111000 is 0xF8.
    EXPECT_EQ(out.p[0], 0xFF);
    EXPECT_EQ(out.p[1], 0xF8);
}

TEST(DotRemoval, AllBlackPageWithBlackAsOne)
{
    // Polarity flag clear: all bits 1 is an all-black page, which comes
    // back as all bits 0; the caller's page keeps its bits.
    std::vector<uint8_t> src(4 * 10, 0xFF);
    Out out;
    // With a reach of 1 even a corner pixel sees 2 x 2 = 4 blacks, one more than the 3 allowed, so
    // no dot is removed and the change from 0xFF to 0x00 is the polarity turn alone.
    ASSERT_EQ(RemoveDotsBW(src.data(), &out.p, 32, 10, 1, 3, 'b', false), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.p, out.p + 40), std::vector<uint8_t>(40, 0x00));
    EXPECT_EQ(src, std::vector<uint8_t>(40, 0xFF));
}

TEST(DotRemoval, InPlaceWhenTheOutputIsTheSource)
{
    std::vector<uint8_t> src = packRows({"#.....", "......", "...##.", "...##."}, true);
    // A plain pointer and not an Out, since the vector owns this memory. The lone dot counts 1 and
    // goes; each pixel of the 2 x 2 block counts 4 and stays.
    uint8_t *dst = src.data();
    ASSERT_EQ(RemoveDotsBW(src.data(), &dst, 6, 4, 1, 1, 'b', true), 0);
    EXPECT_EQ(dst, src.data());
    EXPECT_EQ(unpackRows(src.data(), 6, 4), (std::vector<std::string>{"......", "......", "...##.", "...##."}));
}

TEST(DotRemoval, GrowsTheCallersBufferAndZeroesIt)
{
    std::vector<uint8_t> src = packRows(std::vector<std::string>(20, std::string(40, '.')), true);
    Out out;
    // Three bytes are too few for the result of 5 bytes by 20 rows = 100, so the call has to
    // supply a larger block. Take the address from out.p after the call, because the block may
    // have moved.
    out.p = static_cast<uint8_t *>(AllocateMemory(nullptr, 3, 0));
    std::memset(out.p, 0x55, 3);
    ASSERT_EQ(RemoveDotsBW(src.data(), &out.p, 40, 20, 1, 1, 'b', true), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.p, out.p + 100), std::vector<uint8_t>(100, 0xFF));
}

TEST(DotRemoval, RefusesAnyModeButLowerB)
{
    std::vector<uint8_t> src = packRows({"#."}, true);
    const std::vector<uint8_t> before = src;
    uint8_t *dst = nullptr;
    EXPECT_EQ(RemoveDotsBW(src.data(), &dst, 2, 1, 1, 1, 'B', true), DOTS_BADMODE);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(src, before);
}

/* Every window recounted from scratch: the plain reading of the rule. */
std::vector<uint8_t> referenceDotRemoval(const std::vector<uint8_t> &src, int w, int h, int r, int dots)
{
    // Signed ints let y - r and x - r drop below zero before they are clipped to the page.
    const int rowBytes = (w + 7) / 8;
    auto black = [&](int x, int y) { return !(src[size_t(y * rowBytes + x / 8)] & (0x80 >> (x % 8))); };
    std::vector<uint8_t> out(size_t(rowBytes * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int count = 0;
            for (int v = std::max(0, y - r); v <= std::min(h - 1, y + r); ++v)
                for (int u = std::max(0, x - r); u <= std::min(w - 1, x + r); ++u)
                    count += black(u, v);
            if (!black(x, y) || count <= dots)
                out[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    return out;
}

TEST(DotRemoval, MatchesAPlainRecountOnRandomPages)
{
    struct Shape {
        int w, h, r, dots, blackPercent;
    };
    // One generator runs through all shapes, so adding or reordering a shape changes the pages
    // after it. In the 77 x 3 page the windows of reach 4 are taller than the page itself.
    std::mt19937 rng(7);
    for (const Shape &s :
         {Shape{1, 1, 1, 1, 50}, Shape{13, 9, 1, 2, 20}, Shape{64, 30, 2, 5, 10}, Shape{101, 41, 3, 12, 30},
          Shape{77, 3, 4, 6, 15}, Shape{3, 60, 2, 4, 40}, Shape{200, 50, 0, 1, 5}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " r" + std::to_string(s.r));
        const int rowBytes = (s.w + 7) / 8;
        // Spare bits start as 1 and stay so in the source, while the reference leaves them 0.
        // Comparing whole bytes therefore also checks that the spare bits of the output are
        // cleared.
        std::vector<uint8_t> src(size_t(rowBytes * s.h), 0xFF);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                if (int(rng() % 100) < s.blackPercent)
                    src[size_t(y * rowBytes + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
        Out out;
        ASSERT_EQ(
            RemoveDotsBW(src.data(), &out.p, uint32_t(s.w), uint32_t(s.h), uint8_t(s.r), uint8_t(s.dots), 'b', true),
            0);
        EXPECT_EQ(std::vector<uint8_t>(out.p, out.p + src.size()), referenceDotRemoval(src, s.w, s.h, s.r, s.dots));
    }
}

// ---- DoDespeckle through the shared library ----

using DoDespeckleFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeMemoryFn = long (*)(void *);

NIDATA dotRemovalNi(uint8_t scanMode, uint32_t w, uint32_t h, int8_t zeroIsBlack, uint8_t ratio, uint8_t dots)
{
    NIDATA ni{};
    ni.InImage.ScanMode = scanMode;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.OutImage.Noise.isZeroBlack = zeroIsBlack;
    ni.OutImage.Noise.ratio = ratio;
    ni.OutImage.Noise.dotsNumber = dots;
    return ni;
}

TEST(DoDespeckleExport, CleansAPageAndFillsTheOutputFields)
{
    const lvtest::Library &lib = lvtest::programLibrary(lvtest::Binding::Lazy);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto doDotRemoval = lib.symbol<DoDespeckleFn>("DoDespeckle");
    // The output block is allocated inside the shared library, so it is released through the
    // FreeMemory of that same library.
    auto freeMemory = lib.symbol<FreeMemoryFn>("FreeMemory");
    ASSERT_NE(doDotRemoval, nullptr);
    // A 2000-pixel page: text-like blocks stay, single dots go.
    const int w = 2000, h = 40, rowBytes = 250;
    std::vector<uint8_t> src(size_t(rowBytes * h), 0xFF);
    auto setBlack = [&](int x, int y) { src[size_t(y * rowBytes + x / 8)] &= uint8_t(~(0x80 >> (x % 8))); };
    for (int y = 10; y < 20; ++y)
        for (int x = 100; x < 130; ++x)
            setBlack(x, y);
    setBlack(500, 5);
    // This is the lowest bit of the last byte, 39 * 250 + 249 = 9999, where the window is cut on
    // two sides.
    setBlack(1999, 39);
    NIDATA ni = dotRemovalNi(0, w, h, 1, 1, 2);
    void *des = nullptr;
    long status = 99;
    ASSERT_EQ(doDotRemoval(src.data(), &des, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(des, nullptr);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 2000u);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 40u);
    EXPECT_EQ(uint16_t{ni.OutImage.BW.BytesPerLine}, 250);
    std::vector<uint8_t> want = src;
    // The whole byte can be set to white because each lone dot is the only black in its byte.
    // Corner pixels of the block count 4, above the limit of 2, so the block stays.
    want[size_t(5 * rowBytes + 500 / 8)] = 0xFF;
    want[size_t(39 * rowBytes + 1999 / 8)] = 0xFF;
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(des), static_cast<uint8_t *>(des) + src.size()), want);
    freeMemory(des);

    // In place: the result replaces the source.
    void *same = src.data();
    ASSERT_EQ(doDotRemoval(src.data(), &same, &ni, nullptr, &status), 0);
    EXPECT_EQ(src, want);
}

TEST(DoDespeckleExport, RefusalsAndTheirCodes)
{
    const lvtest::Library &lib = lvtest::programLibrary(lvtest::Binding::Lazy);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto doDotRemoval = lib.symbol<DoDespeckleFn>("DoDespeckle");
    ASSERT_NE(doDotRemoval, nullptr);
    uint8_t page[8] = {};
    struct Refusal {
        const char *name;
        bool nullSrc, nullDes, nullNi;
        uint8_t scanMode;
        uint32_t w;
        long result, status;
    };
    // The page array holds just 8 bytes, so the wide cases must be refused before any pixel is
    // read. At the edge, 429496730 * 5 = 2147483650 is two bytes more than 2^31. Both the returned
    // value and the status are checked, as they carry different codes.
    for (const Refusal &r :
         {Refusal{"null source", true, false, false, 1, 8, -4007, -1018},
          Refusal{"gray page", false, false, false, 2, 8, -4003, -1008},
          Refusal{"colour page", false, false, false, 4, 8, -4003, -1008},
          Refusal{"empty page", false, false, false, 1, 0, -4003, -1007},
          Refusal{"null output pointer", false, true, false, 1, 8, -4007, -1018},
          Refusal{"null record", false, false, true, 1, 8, -4003, -1013},
          // Widths whose one-bit rows the byte bound takes, refused before the
          // working rows (five bytes a pixel) are allocated: past the engines'
          // ints, and past the largest block at its edge.
          Refusal{"width of 2^32 - 1", false, false, false, 1, 0xFFFFFFFFu, -4003, -1007},
          Refusal{"width of 2^31 - 1", false, false, false, 1, 0x7FFFFFFFu, -4003, -1007},
          Refusal{"working rows just past 2 GiB", false, false, false, 1, 429496730u, -4003, -1007}}) {
        SCOPED_TRACE(r.name);
        NIDATA ni = dotRemovalNi(r.scanMode, r.w, 8, 1, 1, 1);
        void *des = nullptr;
        long status = 0;
        EXPECT_EQ(doDotRemoval(r.nullSrc ? nullptr : page, r.nullDes ? nullptr : &des, r.nullNi ? nullptr : &ni,
                               nullptr, &status),
                  r.result);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(des, nullptr);
    }
}

} // namespace
