// Book scan correction on synthetic open books: the binding line, the
// shadow lifted to the paper, the dewarped layout, and the checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "book_page.h"
#include "lumivex/lumivex.h"
#include "repair/geometry/binding_valleys.h"
#include "repair/geometry/book_scan.h"
#include "repair/geometry/page_mesh.h"

namespace {

using geotest::BookPage;

// The gray working image at 100 dpi, as the operation builds it.
std::vector<uint8_t> grayAt100(const BookPage &p, int &w, int &h)
{
    w = p.width * 100 / p.dpi;
    h = p.height * 100 / p.dpi;
    std::vector<uint8_t> g(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g[size_t(y) * w + x] = p.gray(x * p.dpi / 100, y * p.dpi / 100);
    return g;
}

TEST(BookScan, BindingLineLiesOnTheGutterInEitherDirection)
{
    const BookPage page = geotest::makeBook(150, 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> g = grayAt100(page, w, h);
    BSCLine line{};
    ASSERT_EQ(BSCDetectBindingLine(g.data(), w, h, &line), 0);
    EXPECT_EQ(line.vertical, 1);
    const int gutter = page.gutter * 100 / page.dpi;
    for (int y : {0, h / 2, h - 1})
        EXPECT_LE(std::abs(BSCLineColumnAt(line, y) - gutter), w / 100) << y;

    // The same page turned a quarter: the pages lie above and below.
    std::vector<uint8_t> turned(g.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            turned[size_t(x) * h + y] = g[size_t(y) * w + x];
    ASSERT_EQ(BSCDetectBindingLine(turned.data(), h, w, &line), 0);
    EXPECT_EQ(line.vertical, 0);
    for (int x : {0, h / 2, h - 1})
        EXPECT_LE(std::abs(BSCLineRowAt(line, x) - gutter), w / 100) << x;
}

TEST(BookScan, ValleyFinderAgreesOnTheGutter)
{
    const BookPage page = geotest::makeBook(150, 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> g = grayAt100(page, w, h);
    BSCLine line{};
    ASSERT_EQ(BSCDetectBindingLineByValleys(g.data(), w, h, &line), 0);
    EXPECT_EQ(line.vertical, 1);
    const int gutter = page.gutter * 100 / page.dpi;
    EXPECT_LE(std::abs(BSCLineColumnAt(line, h / 2) - gutter), w / 100);
    // A plain page has no runs at all.
    std::vector<uint8_t> plain(size_t(w) * h, 180);
    EXPECT_EQ(BSCDetectBindingLineByValleys(plain.data(), w, h, &line), -1);

    BSCCandidate c[3] = {{0, 0, 5, 1}, {0, 0, 9, 1}, {0, 0, 5, 2}};
    EXPECT_EQ(BSCCompareStrength(&c[0], &c[1]), 1);
    EXPECT_EQ(BSCCompareStrength(&c[1], &c[0]), -1);
    EXPECT_EQ(BSCCompareStrength(&c[0], &c[2]), 0);
}

TEST(BookScan, PlainAndBlackPagesGiveTheirDocumentedAnswers)
{
    // A uniform page: only the darkest-pixel detector answers, at offset 8,
    // and the tie goes to the vertical line.
    std::vector<uint8_t> plain(300 * 200, 180);
    BSCLine line{};
    ASSERT_EQ(BSCDetectBindingLine(plain.data(), 300, 200, &line), 0);
    EXPECT_EQ(line.vertical, 1);
    EXPECT_EQ(BSCLineColumnAt(line, 100), 8);
    std::vector<uint8_t> black(300 * 200, 0);
    line = BSCLine{1, 2, 3, 0};
    EXPECT_EQ(BSCDetectBindingLine(black.data(), 300, 200, &line), -1);
    EXPECT_EQ(line.a, 1);
}

TEST(BookScan, LineHelpersAnswerSidesAndFits)
{
    const BSCLine vertical{1, 0, -50, 1}; // x = 50
    EXPECT_EQ(BSCPointSide(50, 10, &vertical), 0);
    EXPECT_EQ(BSCPointSide(10, 10, &vertical), 3);
    EXPECT_EQ(BSCPointSide(90, 10, &vertical), 4);
    const BSCLine horizontal{0, 1, -20, 0}; // y = 20
    EXPECT_EQ(BSCPointSide(5, 0, &horizontal), 1);
    EXPECT_EQ(BSCPointSide(5, 40, &horizontal), 2);

    int32_t points[8][2] = {{0, 0}, {10, 10}, {20, 20}, {30, 30}, {40, 40}, {5, 30}, {50, 2}, {60, 60}};
    BSCLine fit{};
    EXPECT_EQ(BSCFitLineByPairs(points, 8, 1, &fit), 6);
    EXPECT_EQ(int64_t(fit.a) * 25 + int64_t(fit.b) * 25 + fit.c, 0);
}

TEST(BookScan, GainLiftsPixelsAndKeepsTheHueOfClippedOnes)
{
    uint8_t gray[1] = {250};
    int32_t gain[1] = {1100};
    BSCApplyShadowGain(gray, 1, 1, 2, gain);
    EXPECT_EQ(gray[0], 255);
    uint8_t colour[3] = {250, 100, 50};
    BSCApplyShadowGain(colour, 1, 1, 4, gain);
    EXPECT_EQ(colour[0], 254);
    EXPECT_EQ(colour[1], 101);
    EXPECT_EQ(colour[2], 50);
    uint8_t xrgb[4] = {7, 120, 60, 30};
    int32_t twice[1] = {2048};
    BSCApplyShadowGain(xrgb, 1, 1, 16, twice);
    EXPECT_EQ(xrgb[0], 7);
    EXPECT_EQ(xrgb[1], 240);
    EXPECT_EQ(xrgb[3], 60);
}

// Largest distance of the corrected paper from the page's level inside the
// shadow band, leaving out the ink, its rim and the gutter column itself.
int worstShadowPaper(const BookPage &page, const uint8_t *out)
{
    const int rim = std::max(2, page.dpi / 50);
    int worst = 0;
    for (int y = page.height / 10; y < page.height * 9 / 10; ++y) {
        for (int x = page.gutter - page.shadowReach; x <= page.gutter + page.shadowReach; ++x) {
            if (std::abs(x - page.gutter) <= rim)
                continue;
            bool nearInk = false;
            for (int dy = -rim; dy <= rim && !nearInk; ++dy)
                for (int dx = -rim; dx <= rim && !nearInk; ++dx)
                    nearInk = page.ink[size_t(y + dy) * page.width + x + dx] != 0;
            if (nearInk)
                continue;
            const int v = out[(size_t(y) * page.width + x) * page.channels + 1 % page.channels];
            worst = std::max(worst, std::abs(v - page.paper));
        }
    }
    return worst;
}

TEST(BookScan, ShadowIsLiftedToThePaperOfThePage)
{
    for (int channels : {1, 3}) {
        BookPage page = geotest::makeBook(150, channels);
        ASSERT_GT(worstShadowPaper(page, page.pixels.data()), 100);
        NIDATA ni = geotest::bookRecord(page);
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(BookScanCorrection(page.pixels.data(), &out, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(+ni.OutImage.ImageWidth, uint32_t(page.width));
        EXPECT_EQ(+ni.OutImage.ImageHeight, uint32_t(page.height));
        EXPECT_LE(worstShadowPaper(page, static_cast<uint8_t *>(out)), 10) << channels;
        // Text stays dark.
        const auto *o = static_cast<const uint8_t *>(out);
        for (size_t p = 0; p < page.ink.size(); p += 97)
            if (page.ink[p])
                EXPECT_LT(o[p * channels], 128);
        FreeMemory(out);

        // In place: the source buffer itself as the output.
        std::vector<uint8_t> copy = page.pixels;
        void *same = copy.data();
        ASSERT_EQ(BookScanCorrection(copy.data(), &same, &ni, nullptr, &status), 0);
        EXPECT_EQ(same, copy.data());
        EXPECT_LE(worstShadowPaper(page, copy.data()), 10);
    }
}

TEST(BookScan, PageWithoutBindingLineIsCopiedUnchanged)
{
    std::vector<uint8_t> black(size_t(400) * 300 * 3, 0);
    uint8_t *out = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(BSCBookScanCorrectionMain(black.data(), 400, 300, 4, 4, 200, BSC_MODE_SHADOW_REMOVAL, &out, &w, &h), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 300u);
    EXPECT_EQ(std::memcmp(out, black.data(), black.size()), 0);
    FreeMemory(out);
    // To a gray target: converted.
    out = nullptr;
    ASSERT_EQ(BSCBookScanCorrectionMain(black.data(), 400, 300, 4, 2, 200, BSC_MODE_SHADOW_REMOVAL, &out, &w, &h), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[400 * 300 - 1], 0);
    FreeMemory(out);
}

TEST(BookScan, ModesAndModeBitsAreChecked)
{
    BookPage page = geotest::makeBook(100, 1);
    struct Case {
        int32_t src, des;
        uint32_t bits;
        int32_t result;
    } cases[] = {
        {3, 3, 1, -4003},   {2, 5, 1, -4003}, {2, 2, 0, -4003},
        {2, 2, 4, -4003},   {2, 4, 1, -4003}, // gray to colour has no conversion
        {24, 24, 1, -4003},
    };
    for (const Case &c : cases) {
        uint8_t *out = nullptr;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(BSCBookScanCorrectionMain(page.pixels.data(), page.width, page.height, c.src, c.des, 100, c.bits,
                                            &out, &w, &h),
                  c.result)
            << c.src << " " << c.des << " " << c.bits;
        FreeMemory(out);
    }
}

// A mesh of a w x h rectangle at (x, y) in the source, upright.
BSCMesh rectangleMesh(int x, int y, int w, int h)
{
    BSCMesh m{};
    for (int j = 0; j <= 16; ++j)
        for (int i = 0; i <= 16; ++i) {
            m.at(j, i)[0] = x + (j * (w - 1)) / 16;
            m.at(j, i)[1] = y + (i * (h - 1)) / 16;
        }
    return m;
}

TEST(BookScanDewarp, PagesAreLaidOutBesideTheirJoint)
{
    std::vector<uint8_t> src(size_t(900) * 800, 200);
    int32_t across[2] = {401, 401}, along[2] = {701, 701};
    BSCMesh meshes[2] = {rectangleMesh(0, 0, 401, 701), rectangleMesh(400, 0, 401, 701)};
    // The joint from page 0's (16, 16) to page 1's (0, 16): D = 0.
    meshes[1].at(0, 16)[0] = meshes[0].at(16, 16)[0];
    meshes[1].at(0, 16)[1] = meshes[0].at(16, 16)[1];
    BSCDewarpRequest rq{src.data(), 900, 800, 2, 1, meshes, across, along, 2};
    uint8_t *out = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(BSCDewarpPages(rq, &out, &w, &h), 0);
    EXPECT_EQ(w, 802u);
    EXPECT_EQ(h, 701u);
    EXPECT_EQ(out[0], 200);
    FreeMemory(out);
    // Page 1 starts 20 pixels above the joint: page 0 moves down by 20.
    meshes[1].at(0, 16)[1] -= 20;
    ASSERT_EQ(BSCDewarpPages(rq, &out, &w, &h), 0);
    EXPECT_EQ(h, 721u);
    EXPECT_EQ(out[size_t(10) * w + 5], 0);     // above page 0: no page
    EXPECT_EQ(out[size_t(30) * w + 5], 200);   // page 0
    EXPECT_EQ(out[size_t(10) * w + 500], 200); // page 1
    FreeMemory(out);
}

TEST(BookScanDewarp, SamplesOutsideTheSourceAreBlack)
{
    // A 4 x 1 gray strip of 10, 20, 30, 40 and one mesh cell row that
    // reaches before and beyond it.
    uint8_t src[4] = {10, 20, 30, 40};
    struct Case {
        int32_t from, to; // source x of the region's first and last column
        uint8_t first, last;
    } cases[] = {
        {-1, 3, 10, 40}, // one pixel before the first column takes it; the last column alone
        {-2, 3, 0, 40},  // two pixels before: black
        {0, 4, 10, 0},   // beyond the last column: black
    };
    for (const Case &c : cases) {
        BSCMesh m{};
        for (int j = 0; j <= 16; ++j)
            for (int i = 0; i <= 16; ++i) {
                m.at(j, i)[0] = c.from + (j * (c.to - c.from)) / 16;
                m.at(j, i)[1] = 0;
            }
        BSCMesh pair[2] = {m, m};
        int32_t across[2] = {33, 0}, along[2] = {1, 0};
        BSCDewarpRequest rq{src, 4, 1, 2, 1, pair, across, along, 2};
        std::vector<uint8_t> out(33, 99);
        BSCWarpPageByMesh(rq, BSCRegion{33, 1, 0, 0}, m, 33, out.data());
        EXPECT_EQ(out[0], c.first) << c.from;
        EXPECT_EQ(out[32], c.last) << c.to;
    }
}

TEST(BookScanDewarp, OpenBookIsCutToItsPagesSideBySide)
{
    for (int channels : {1, 3}) {
        BookPage page = geotest::makeBook(100, channels);
        const int mode = channels == 3 ? 4 : 2;
        for (uint32_t bits : {BSC_MODE_DEWARPING, BSC_MODE_DEWARPING | BSC_MODE_SHADOW_REMOVAL}) {
            std::vector<uint8_t> mine(16, 0);
            uint8_t *out = mine.data();
            uint32_t w = 0, h = 0;
            const int des = channels == 3 ? 16 : 2;
            ASSERT_EQ(BSCBookScanCorrectionMain(page.pixels.data(), page.width, page.height, mode, des, page.dpi, bits,
                                                &out, &w, &h),
                      0);
            ASSERT_NE(out, mine.data()); // always a new destination
            // The pages are cut to the text: narrower than the scan, about as high as the text.
            EXPECT_LT(w, uint32_t(page.width));
            EXPECT_GT(w, uint32_t(page.width * 2 / 3));
            EXPECT_LT(h, uint32_t(page.height));
            EXPECT_GT(h, uint32_t(page.height / 2));
            int dark = 0;
            const int bpp = des == 16 ? 4 : 1;
            for (uint64_t p = 0; p < uint64_t(w) * h; ++p)
                dark += out[p * bpp + (bpp == 4 ? 2 : 0)] < 100 ? 1 : 0;
            EXPECT_GT(dark, int(w * h / 50)) << "text kept";
            FreeMemory(out);
        }
    }
    // A gray page dewarped into colour has no conversion.
    BookPage gray = geotest::makeBook(100, 1);
    uint8_t *out = nullptr;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(BSCBookScanCorrectionMain(gray.pixels.data(), gray.width, gray.height, 2, 4, 100, BSC_MODE_DEWARPING,
                                        &out, &w, &h),
              -4003);
    EXPECT_EQ(out, nullptr);
}

TEST(BookScanDewarp, CurveTableFollowsTheBezierCurve)
{
    int32_t table[101];
    std::fill(std::begin(table), std::end(table), -1);
    BSCBuildCurveTable(20, 50, 60, 50, 100, 50, table); // a straight curve
    for (int x = 0; x <= 100; ++x)
        EXPECT_EQ(table[x], 50) << x;
    BSCBuildCurveTable(0, 0, 50, 100, 100, 0, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_NEAR(table[50], 50, 1); // the top of the parabola is half the control height
    EXPECT_EQ(table[100], 0);

    std::vector<uint8_t> rgb(size_t(40) * 40 * 3, 0);
    BSCDrawMesh(rgb.data(), 40, 40, rectangleMesh(5, 5, 33, 33), 255, 0, 0);
    EXPECT_EQ(rgb[(size_t(5) * 40 + 5) * 3], 255);
    EXPECT_EQ(rgb[(size_t(21) * 40 + 20) * 3], 255); // an inner grid line
    EXPECT_EQ(rgb[(size_t(2) * 40 + 2) * 3], 0);
}

TEST(BookScanDewarp, CurvedMeshFollowsItsEdges)
{
    // Flat edges: an even grid of 10-pixel columns, rows from 0 to 99.
    BSCMesh m{};
    BSCBuildCurvedMesh(0, 0, 160, 0, 0, 99, 160, 99, 100, &m);
    for (int j = 0; j <= 16; ++j) {
        EXPECT_EQ(m.at(j, 0)[0], 10 * j) << j;
        EXPECT_EQ(m.at(j, 16)[0], 10 * j) << j;
        EXPECT_EQ(m.at(j, 0)[1], 0);
        EXPECT_EQ(m.at(j, 16)[1], 99);
        for (int i = 1; i <= 16; ++i)
            EXPECT_GE(m.at(j, i)[1], m.at(j, i - 1)[1]) << j << "," << i;
    }
    // A top edge that rises from x = 80 to (160, -20): points beyond 80 lie
    // on the cubic, spaced evenly in length along it, and stay ordered.
    BSCBuildCurvedMesh(80, 0, 160, -20, 0, 99, 170, 99, 100, &m);
    for (int j = 1; j <= 16; ++j) {
        EXPECT_GT(m.at(j, 0)[0], m.at(j - 1, 0)[0]) << j;
        const int x = m.at(j, 0)[0];
        const int expected = x < 80 ? 0 : int(-20.0 * std::pow((x - 80) / 80.0, 3));
        EXPECT_EQ(m.at(j, 0)[1], expected) << j;
    }
}

TEST(BookScan, ExportRefusesBadRequests)
{
    BookPage page = geotest::makeBook(100, 1);
    void *out = nullptr;
    long status = 0;
    NIDATA ni = geotest::bookRecord(page);
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, &ni, nullptr, nullptr), ERR_BADVALUE);
    EXPECT_EQ(BookScanCorrection(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    ni.InImage.ScanMode = 1;
    ni.InImage.BitsPerPixel = 1;
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    // A mode the mode table does not know is refused by the record check.
    ni = geotest::bookRecord(page);
    ni.InImage.ScanMode = 3;
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    EXPECT_EQ(out, nullptr);
}

} // namespace
