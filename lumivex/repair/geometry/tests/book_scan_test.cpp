// Book scan correction on synthetic open books: the binding line, the
// shadow lifted to the paper, the checks, and every failed allocation
// answered without a leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "book_page.h"
#include "failing_allocator.h"
#include "lumivex/lumivex.h"
#include "repair/geometry/book_scan.h"

namespace {

using geotest::BookPage;

NIDATA recordFor(const BookPage &p)
{
    NIDATA ni{};
    ni.InImage.ScanMode = p.channels == 3 ? 4 : 2;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    return ni;
}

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
        NIDATA ni = recordFor(page);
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
        {2, 2, 2, -4002},                     // the dewarping road is not built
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

TEST(BookScan, ExportRefusesBadRequests)
{
    BookPage page = geotest::makeBook(100, 1);
    void *out = nullptr;
    long status = 0;
    NIDATA ni = recordFor(page);
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, &ni, nullptr, nullptr), ERR_BADVALUE);
    EXPECT_EQ(BookScanCorrection(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    ni.InImage.ScanMode = 1;
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    ni = recordFor(page);
    ni.InImage.ScanMode = 3;
    EXPECT_EQ(BookScanCorrection(page.pixels.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    EXPECT_EQ(out, nullptr);
}

TEST(BookScan, EveryFailedAllocationAnswersLowMemoryAndKeepsNothing)
{
    BookPage page = geotest::makeBook(150, 3);
    geotest::FailingAllocator allocator;
    int failures = 0;
    for (long allowed = 0;; ++allowed) {
        uint8_t *out = nullptr;
        uint32_t w = 0, h = 0;
        allocator.grant(allowed);
        const int32_t r = BSCBookScanCorrectionMain(page.pixels.data(), page.width, page.height, 4, 4, page.dpi,
                                                    BSC_MODE_SHADOW_REMOVAL, &out, &w, &h);
        allocator.grantAll();
        if (r == 0) {
            FreeMemory(out);
            break;
        }
        ASSERT_EQ(r, -4001) << allowed;
        FreeMemory(out); // a destination made before the failure is the caller's
        ++failures;
    }
    EXPECT_GE(failures, 5);
}

} // namespace
