// The page's cells against their definition, pixel by pixel: the sampled
// pixel of each cell and its rounded mean (a colour cell's the gray of its
// mean colour), on seeded pages of every layout, cell sides from 1 to 20
// and sizes no side divides, with the processor's fast kernels and with
// the portable ones; the infrared paper (pixels above the threshold, the
// backing around the document) against a plain scan of the plane, and the
// cells it whitens, on a backing and on cropped planes whose rows of cells
// are bright throughout but for two marks; a thin line's share of its
// cells wherever it falls.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "blankpage/page_cells.h"
#include "frame/scan_modes.h"
#include "primitives/processor_kernels.h"

namespace {

using lv::blank::DetectorState;
using lv::blank::InfraredPaper;

/* A page of one layout: mode 1 bits (rows of `stride` bytes), 8 gray,
 * 24 R G B, 32 four bytes a pixel laid out by ScanMode. */
struct Page {
    int width = 0, height = 0, mode = 8, stride = 0;
    uint32_t scanMode = 2;
    std::vector<uint8_t> bytes;
    NIDATA ni{};
};

int pixelBytes(const Page &p) { return p.mode == 1 ? 0 : p.mode == 8 ? 1 : int(lv::modePixelBytes(p.scanMode)); }

/* Levels in lumps, so that cells differ from each other and within. */
Page drawPage(int width, int height, int mode, uint32_t scanMode, uint32_t seed)
{
    std::mt19937 rng(seed);
    Page p;
    p.width = width, p.height = height, p.mode = mode, p.scanMode = scanMode;
    p.stride = mode == 1 ? (width + 7) / 8 + int(rng() % 3) : width * pixelBytes(p);
    p.bytes.resize(size_t(p.stride) * size_t(height));
    for (uint8_t &b : p.bytes)
        b = uint8_t(rng() % 8 == 0 ? rng() % 256 : 200 + rng() % 56);
    p.ni.InImage.ScanMode = scanMode;
    return p;
}

DetectorState stateOf(const Page &p, int scale)
{
    DetectorState s;
    s.image = p.bytes.data(), s.bytesPerLine = p.stride, s.pixel = p.width, s.line = p.height;
    s.mode = uint8_t(p.mode), s.xRes = 50 * scale, s.scale = scale;
    s.pNi = const_cast<NIDATA *>(&p.ni);
    return s;
}

/* The page's gray of pixel (x, y) for the sampled plane, and its channel
 * values (one for gray) for the means; white where `white` says so. */
struct Reference {
    const Page &p;
    std::vector<int> channels(int x, int y) const
    {
        if (p.mode == 1)
            return {((p.bytes[size_t(y) * size_t(p.stride) + size_t(x >> 3)] >> (7 - (x & 7))) & 1) ? 255 : 0};
        const size_t depth = size_t(pixelBytes(p));
        const uint8_t *px = p.bytes.data() + (size_t(y) * size_t(p.width) + size_t(x)) * depth;
        if (depth == 1)
            return {px[0]};
        const int red = lv::modeFirstColourByte(p.scanMode);
        return {px[red], px[red + 1], px[red + 2]};
    }
};

/* The cells by definition: W x H, the grid, the sampled and mean planes. */
struct Cells {
    int W = 0, H = 0;
    std::vector<uint8_t> sampled, means;
};

template <class White>
Cells definedCells(const Page &p, int f, White white)
{
    const Reference ref{p};
    const int width = p.mode == 1 ? p.width & ~7 : p.width;
    Cells c;
    c.W = width / f, c.H = p.height / f;
    const int ox = p.mode == 1 ? 0 : width - c.W * f, oy = p.mode == 1 ? 0 : p.height - c.H * f;
    for (int i = 0; i < c.H; ++i)
        for (int j = 0; j < c.W; ++j) {
            const int sx = p.mode == 1 ? j * f : ox + j * f + f - 1, sy = p.mode == 1 ? i * f : oy + i * f + f - 1;
            const std::vector<int> v = ref.channels(sx, sy);
            c.sampled.push_back(uint8_t(
                v.size() == 1 ? v[0]
                              : (19595 * uint32_t(v[0]) + 38470 * uint32_t(v[1]) + 7471 * uint32_t(v[2])) >> 16));
            uint64_t sum[3] = {0, 0, 0};
            for (int y = oy + i * f; y < oy + (i + 1) * f; ++y)
                for (int x = ox + j * f; x < ox + (j + 1) * f; ++x) {
                    const std::vector<int> px = ref.channels(x, y);
                    for (size_t k = 0; k < px.size(); ++k)
                        sum[k] += white(x, y) ? 255 : px[k];
                }
            const uint64_t cell = uint64_t(f) * uint64_t(f);
            c.means.push_back(v.size() == 1 ? uint8_t((sum[0] + cell / 2) / cell)
                                            : uint8_t((19595 * sum[0] + 38470 * sum[1] + 7471 * sum[2] + 32768 * cell) /
                                                      (65536 * cell)));
        }
    return c;
}

/* The fast kernels where the processor runs them, then the portable. */
template <class Run>
void withEachKernel(Run run)
{
    for (bool portable : {false, true}) {
        lvprim::usePortableKernels(portable);
        SCOPED_TRACE(portable ? "portable kernels" : "the processor's kernels");
        run();
    }
    lvprim::usePortableKernels(false);
}

TEST(PageCells, AreTheSampledPixelAndTheMeanOfEveryCell)
{
    struct Layout {
        int mode;
        uint32_t scanMode;
    };
    const Layout layouts[] = {{1, 1}, {8, 2}, {24, 4}, {32, 8}, {32, 16}};
    withEachKernel([&] {
        uint32_t seed = 1;
        for (const Layout &layout : layouts)
            for (int f : {1, 2, 3, 4, 6, 7, 12, 16, 17, 20}) {
                ++seed;
                // Sizes no side divides, rows long enough for the wide loads.
                const Page p =
                    drawPage(f * 41 + 5 + int(seed % 7), f * 9 + int(seed % 5), layout.mode, layout.scanMode, seed);
                DetectorState s = stateOf(p, f);
                ASSERT_EQ(lv::blank::pageCells(s, nullptr), 0);
                const Cells want = definedCells(p, f, [](int, int) { return false; });
                SCOPED_TRACE("mode " + std::to_string(layout.mode) + ", ScanMode " + std::to_string(layout.scanMode) +
                             ", side " + std::to_string(f));
                ASSERT_EQ(s.W, want.W);
                ASSERT_EQ(s.H, want.H);
                EXPECT_EQ(s.reduced, want.sampled);
                EXPECT_EQ(s.means, want.means);
            }
    });
}

TEST(PageCells, RefuseLayoutsTheyCannotRead)
{
    Page p = drawPage(40, 40, 32, 2, 5); // four-byte pixels of a gray ScanMode
    DetectorState s = stateOf(p, 2);
    EXPECT_EQ(lv::blank::pageCells(s, nullptr), BP_MODE_UNSUPPORTED);
    p = drawPage(40, 40, 16, 2, 5);
    s = stateOf(p, 2);
    EXPECT_EQ(lv::blank::pageCells(s, nullptr), BP_MODE_UNSUPPORTED);
    p = drawPage(5, 40, 8, 2, 5); // narrower than one cell
    s = stateOf(p, 6);
    EXPECT_EQ(lv::blank::pageCells(s, nullptr), BP_NO_PEAK);
}

TEST(PageCells, AThinLineDarkensItsCellsByItsShareWhereverItFalls)
{
    // A line two pixels wide of level 0 across paper of 200, cells of 4:
    // whatever its row, some cell row is at most 150 and the line's whole
    // darkness is in the means.
    for (int at = 0; at + 2 <= 64; ++at) {
        Page p = drawPage(64, 64, 8, 2, 9);
        std::fill(p.bytes.begin(), p.bytes.end(), 200);
        std::fill_n(p.bytes.begin() + at * 64, 2 * 64, 0);
        DetectorState s = stateOf(p, 4);
        ASSERT_EQ(lv::blank::pageCells(s, nullptr), 0);
        int darkest = 255, total = 0;
        for (uint8_t v : s.means) {
            darkest = std::min<int>(darkest, v);
            total += 200 - v;
        }
        EXPECT_LE(darkest, 150) << at;
        EXPECT_EQ(total, 16 * 100) << at;
    }
}

/* An infrared plane: a dark backing around a bright document with a notch
 * in its edge, dark carbon marks on it, a few bright specks on the
 * backing; or, cropped, the document alone with two small carbon marks
 * (three pixels square, one in the last rows), the other rows bright
 * throughout. */
std::vector<uint8_t> infraredPlane(int w, int h, uint32_t seed, bool cropped = false)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> ir(size_t(w) * size_t(h));
    const int x0 = cropped ? 0 : 3 + int(rng() % 9), y0 = cropped ? 0 : 2 + int(rng() % 9),
              x1 = cropped ? w : w - 4 - int(rng() % 9), y1 = cropped ? h : h - 3 - int(rng() % 9);
    const int markX[2] = {int(rng() % uint32_t(w - 3)), int(rng() % uint32_t(w - 3))},
              markY[2] = {int(rng() % uint32_t(h - 3)), h - 3};
    const auto inMark = [&](int x, int y) {
        for (int k = 0; k < 2; ++k)
            if (x >= markX[k] && x < markX[k] + 3 && y >= markY[k] && y < markY[k] + 3)
                return true;
        return false;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool document = x >= x0 && x < x1 && y >= y0 && y < y1 && (cropped || !(x < x0 + 4 && y < y0 + 5));
            uint8_t v = uint8_t(document ? 200 + rng() % 40 : 10 + rng() % 40);
            if (document && (cropped ? inMark(x, y) : rng() % 9 == 0))
                v = uint8_t(rng() % 120); // carbon
            if (!document && rng() % 97 == 0)
                v = 250; // a bright speck on the backing
            ir[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    return ir;
}

/* Paper or backing by the plain definition: above the threshold, or
 * outside the first and last pixels above it along the row and along the
 * column both. */
bool plainPaper(const std::vector<uint8_t> &ir, int w, int h, int threshold, int x, int y)
{
    if (x >= w || y >= h)
        return false;
    auto bright = [&](int u, int v) { return ir[size_t(v) * size_t(w) + size_t(u)] > threshold; };
    if (bright(x, y))
        return true;
    bool left = false, right = false, above = false, below = false;
    for (int u = 0; u < w; ++u)
        (u < x ? left : right) |= u != x && bright(u, y);
    for (int v = 0; v < h; ++v)
        (v < y ? above : below) |= v != y && bright(x, v);
    return !(left && right) && !(above && below);
}

TEST(InfraredPaperCells, TheDocumentAndItsBackingArePaper)
{
    const int w = 70, h = 53, threshold = 128;
    const std::vector<uint8_t> ir = infraredPlane(w, h, 3);
    withEachKernel([&] {
        const InfraredPaper paper(ir.data(), w, h, threshold);
        std::vector<uint8_t> row(size_t(w) + 6);
        for (int y = 0; y < h + 2; ++y) {
            paper.maskRow(y, row.data(), w + 6);
            for (int x = 0; x < w + 6; ++x) {
                const bool want = plainPaper(ir, w, h, threshold, x, y);
                EXPECT_EQ(row[size_t(x)], want ? 1 : 0) << x << ", " << y;
                EXPECT_EQ(paper.covers(x, y), want) << x << ", " << y;
            }
        }
    });
}

TEST(InfraredPaperCells, WhitenTheCellsOfThePage)
{
    // Gray and colour pages of the plane's size (their samples one pixel),
    // and a bilevel page and a shorter or longer plane (paired by
    // position); on a backing, and cropped (rows of cells bright throughout
    // among others).
    // The cropped pages are wide enough for the fast kernels' blocks.
    struct Case {
        int mode;
        uint32_t scanMode;
        int w, h, irWidth, irHeight;
        bool cropped;
    };
    const int w = 70, h = 53, wide = 290;
    for (const Case &c :
         {Case{8, 2, w, h, w, h, false}, Case{24, 4, w, h, w, h, false}, Case{1, 1, w, h, w, h, false},
          Case{8, 2, w, h, w - 9, h - 7, false}, Case{8, 2, wide, h, wide, h, true},
          Case{24, 4, wide, h, wide, h, true}, Case{32, 8, wide, h, wide, h, true}, Case{1, 1, wide, h, wide, h, true},
          Case{24, 4, wide, h, wide - 9, h - 7, true}, Case{8, 2, wide - 9, h - 7, wide, h, true}}) {
        const Page p = drawPage(c.w, c.h, c.mode, c.scanMode, 21);
        const std::vector<uint8_t> ir = infraredPlane(c.irWidth, c.irHeight, 4, c.cropped);
        withEachKernel([&] {
            for (int f : {1, 3, 4, 12}) {
                SCOPED_TRACE("mode " + std::to_string(c.mode) + ", plane " + std::to_string(c.irWidth) + " x " +
                             std::to_string(c.irHeight) + (c.cropped ? ", cropped" : "") + ", side " +
                             std::to_string(f));
                const InfraredPaper paper(ir.data(), c.irWidth, c.irHeight, 128);
                DetectorState s = stateOf(p, f);
                s.ir = true, s.irImage = ir.data(), s.irPixel = c.irWidth, s.irLine = c.irHeight;
                ASSERT_EQ(lv::blank::pageCells(s, &paper), 0);
                const auto white = [&](int x, int y) { return plainPaper(ir, c.irWidth, c.irHeight, 128, x, y); };
                Cells want = definedCells(p, f, white);
                // The sampled cell is white where the plane's own sample
                // (its bottom-right grid) is paper.
                const int iw = c.irWidth / f, ih = c.irHeight / f;
                for (int y = 0; y < std::min(ih, want.H); ++y)
                    for (int x = 0; x < std::min(iw, want.W); ++x)
                        if (white(c.irWidth - 1 - (iw - 1 - x) * f, c.irHeight - 1 - (ih - 1 - y) * f))
                            want.sampled[size_t(y) * size_t(want.W) + size_t(x)] = 255;
                EXPECT_EQ(s.reduced, want.sampled);
                EXPECT_EQ(s.means, want.means);
            }
        });
    }
}

} // namespace
