// Blank page detection: synthetic pages (paper with noise, a dark scanner
// border, a few words, photos) judged through the exported operation as
// clients load it, the Group 4 size test's worked cases, and the errors
// that must never read as "blank".

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "blankpage/blank_page.h"
#include "blankpage/detector_state.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "synthetic_scan.h"

namespace {

using BlankFn = long (*)(void *, void *, pLNIDATA, void *, long *);

BlankFn libraryBlankPageDetection()
{
    // Loaded once and kept, as the backend keeps it.
    return lvtest::programLibrary(lvtest::Binding::Lazy).symbol<BlankFn>("BlankPageDetection");
}

// A 200-dpi page as the detector takes it.
lv::ImageView pageView(const uint8_t *pixels, int stride, int width, int height, int bits)
{
    return {
        .pixels = pixels, .width = width, .height = height, .stride = stride, .bitsPerPixel = bits, .xResolution = 200};
}

struct Verdict {
    long result, status;
};

Verdict detect(Scan &s, NIDATA ni)
{
    BlankFn fn = libraryBlankPageDetection();
    EXPECT_NE(fn, nullptr);
    if (!fn)
        return {-1, -1};
    const std::vector<uint8_t> before = s.px;
    long status = 77;
    const long result = fn(s.px.data(), nullptr, &ni, nullptr, &status);
    EXPECT_EQ(s.px, before) << "the caller's page is never modified";
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, uint32_t(s.w));
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, uint32_t(s.h));
    return {result, status};
}

class BlankPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(BlankPages, AreJudgedAsAReaderWould)
{
    const PageCase &c = GetParam();
    Scan s(c.w, c.h, c.channels);
    s.paper(c.paperLevel, c.noise, c.border, c.borderLevel, 11);
    for (int line = 0; line < c.wordLines; ++line)
        s.words(c.w / 5, c.h / 4 + line * c.dpi / 4, 4, c.dpi, 100 + line);
    const Verdict v = detect(s, pageNi(s, c.dpi, c.background, 50));
    EXPECT_EQ(v.result, 0);
    EXPECT_EQ(v.status, c.blank ? -1003 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Synthetic, BlankPages,
    ::testing::Values(PageCase{"white_paper_noise_gray", 1240, 1754, 1, 150, 235, 6, 0, 0, 255, 0, true},
                      PageCase{"white_paper_dark_border_gray", 1240, 1754, 1, 150, 232, 5, 25, 25, 0, 0, true},
                      PageCase{"white_paper_dark_border_colour", 1240, 1754, 3, 150, 228, 5, 25, 30, 0, 0, true},
                      PageCase{"a_few_words_gray", 1240, 1754, 1, 150, 235, 6, 0, 0, 255, 2, false},
                      PageCase{"a_few_words_dark_border_colour", 1240, 1754, 3, 150, 230, 5, 25, 25, 0, 1, false},
                      PageCase{"small_blank_page", 500, 400, 1, 100, 240, 4, 0, 0, 255, 0, true},
                      PageCase{"small_page_with_words", 500, 400, 1, 100, 240, 4, 0, 0, 255, 2, false}));

TEST(BlankPageDetection, BilevelPages)
{
    // A 1-bit scan (1 = white): a few dots are blank, words are not.
    for (int lines : {0, 2}) {
        const Scan g = dottedPage(lines, 400);
        const int stride = (g.w + 7) / 8 + 2;
        Scan packed(stride, g.h, 1);
        packed.px = packBits(g, stride);
        NIDATA ni = pageNi(g, 150, 255, 50);
        ni.InImage.ScanMode = 1;
        ni.InImage.BitsPerPixel = 1;
        ni.InImage.BytesPerLine = uint32_t(stride);
        BlankFn fn = libraryBlankPageDetection();
        ASSERT_NE(fn, nullptr);
        long status = 77;
        EXPECT_EQ(fn(packed.px.data(), nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, lines == 0 ? -1003 : 0) << lines;
    }
}

TEST(BlankPageDetection, ErrorsAreNeverBlank)
{
    BlankFn fn = libraryBlankPageDetection();
    ASSERT_NE(fn, nullptr);
    Scan s(640, 640, 1);
    s.paper(240, 3, 0, 0, 5);
    struct Case {
        const char *name;
        uint8_t scanMode;
        uint16_t dpi;
        uint32_t pixel;
        long result, status;
    };
    // A mode the mode table does not know is refused by the record check.
    for (const Case &c : {Case{"unsupported mode", 3, 200, 640, -4003, -1007}, Case{"resolution 49", 2, 49, 640, -4000, 0},
                          Case{"no pixels", 2, 200, 0, -4000, 0}}) {
        SCOPED_TRACE(c.name);
        NIDATA ni = pageNi(s, c.dpi, 255, 50);
        ni.InImage.ScanMode = c.scanMode;
        ni.InImage.Pixel = c.pixel;
        long status = 77;
        EXPECT_EQ(fn(s.px.data(), nullptr, &ni, nullptr, &status), c.result);
        EXPECT_EQ(status, c.status);
    }
    NIDATA ni = pageNi(s, 200, 255, 50);
    long status = 77;
    EXPECT_EQ(fn(nullptr, nullptr, &ni, nullptr, &status), -4007);
    EXPECT_EQ(status, -1018);
    EXPECT_EQ(fn(s.px.data(), nullptr, nullptr, nullptr, nullptr), -4003);
}

TEST(BlankPageDetection, ClampsTheBackgroundColourInTheRecord)
{
    Scan s(300, 200, 1);
    s.paper(240, 2, 0, 0, 3);
    for (auto [in, out] : {std::pair{60, 0}, {61, 61}, {179, 179}, {180, 255}}) {
        NIDATA ni = pageNi(s, 200, uint8_t(in), 50);
        long status = 0;
        blank_page2(pageView(s.px.data(), s.w, s.w, s.h, 8), 50, &ni);
        EXPECT_EQ(ni.InImage.BackgroundColor, out) << in;
        (void)status;
    }
}

// ---- The Group 4 size test ----

NIDATA g4Ni(uint32_t refSize, uint32_t bytesPerLine = 0)
{
    NIDATA ni{};
    ni.OutImage.RefBlankSize = refSize;
    ni.InImage.BytesPerLine = bytesPerLine;
    return ni;
}

TEST(Statistics2, OneDarkPixelCosts42BitsAnd192Bytes)
{
    // 32 x 4 light page, one dark pixel at row 1, column 5: rows cost
    // 1 + 11 + 5 + 1 bits, plus 24 for the block end: 42 bits, size 192.
    std::vector<uint8_t> gray(32 * 4, 255);
    gray[1 * 32 + 5] = 0;
    const int w = 32, h = 4;
    for (auto [ref, blank] : {std::pair{193u, BP_BLANK}, {192u, BP_NOT_BLANK}, {0u, BP_NOT_BLANK}}) {
        NIDATA ni = g4Ni(ref);
        EXPECT_EQ(statistics2(gray.data(), &w, &h, 300, 8, &ni), blank) << ref;
    }
    // The same page as packed bits (1 = light).
    std::vector<uint8_t> bits(4 * 4, 0xFF);
    bits[1 * 4 + 0] = 0xFB;
    NIDATA ni = g4Ni(193, 4);
    EXPECT_EQ(statistics2(bits.data(), &w, &h, 300, 1, &ni), BP_BLANK);
    ni.OutImage.RefBlankSize = 192;
    EXPECT_EQ(statistics2(bits.data(), &w, &h, 300, 1, &ni), BP_NOT_BLANK);
    // Rows shorter than the page cannot be judged: never blank.
    NIDATA shortRows = g4Ni(100000, 3);
    EXPECT_EQ(statistics2(bits.data(), &w, &h, 300, 1, &shortRows), BP_NOT_BLANK);
}

TEST(Statistics2, FirstRowCosts)
{
    // Row costs + 24 bits: light-dark-light 12, dark-light-light 15, one
    // light pixel 0, one dark pixel 14; G4Size = bits / 8 + 187 is blank
    // below RefBlankSize = that size + 1 and not blank at it.
    struct Row {
        std::vector<uint8_t> gray;
        int bits;
    };
    for (const Row &r : {Row{{255, 0, 255}, 12}, Row{{0, 255, 255}, 15}, Row{{255}, 0}, Row{{0}, 14}}) {
        const int w = int(r.gray.size()), h = 1;
        const uint32_t size = uint32_t((r.bits + 24) / 8 + 187);
        NIDATA ni = g4Ni(size + 1);
        EXPECT_EQ(statistics2(r.gray.data(), &w, &h, 300, 8, &ni), BP_BLANK) << r.bits;
        ni.OutImage.RefBlankSize = size;
        EXPECT_EQ(statistics2(r.gray.data(), &w, &h, 300, 8, &ni), BP_NOT_BLANK) << r.bits;
    }
}

TEST(Statistics2, StopsEarlyOnContent)
{
    // A noise page passes any small reference at once: not blank.
    std::mt19937 rng(3);
    const int w = 400, h = 300;
    std::vector<uint8_t> gray(size_t(w) * h);
    for (auto &g : gray)
        g = rng() % 2 ? 250 : 10;
    NIDATA ni = g4Ni(1000);
    EXPECT_EQ(statistics2(gray.data(), &w, &h, 300, 8, &ni), BP_NOT_BLANK);
}

TEST(BlankPage2, ReferenceSizeBranchOnLargeAndSmallPages)
{
    Scan s(400, 300, 1);
    s.paper(240, 0, 0, 0, 1);
    NIDATA ni = pageNi(s, 200, 255, 50);
    // A plain page costs one bit a row: (300 + 24) / 8 + 187 = 227 bytes.
    ni.OutImage.RefBlankSize = 228;
    EXPECT_EQ(blank_page2(pageView(s.px.data(), s.w, s.w, s.h, 8), 50, &ni), BP_BLANK);
    s.words(50, 100, 3, 200, 4);
    EXPECT_EQ(blank_page2(pageView(s.px.data(), s.w, s.w, s.h, 8), 50, &ni), BP_NOT_BLANK);

    // Fewer than 100 rows: dark/light counts against 2 x threshold % of
    // the page (150 x 99 at threshold 10: 2970 samples).
    Scan small(150, 99, 1);
    small.paper(240, 0, 0, 0, 1);
    small.fill(0, 0, 30, 99, 10); // 2970 dark samples: still blank
    NIDATA sn = pageNi(small, 200, 255, 10);
    sn.OutImage.RefBlankSize = 2000;
    EXPECT_EQ(blank_page2(pageView(small.px.data(), 150, 150, 99, 8), 10, &sn), BP_BLANK);
    small.fill(30, 0, 31, 1, 10); // one more
    EXPECT_EQ(blank_page2(pageView(small.px.data(), 150, 150, 99, 8), 10, &sn), BP_NOT_BLANK);
    // An unsupported mode in the small-page branch is an error.
    EXPECT_EQ(blank_page2(pageView(small.px.data(), 150, 150, 99, 32), 10, &sn), BP_MODE_UNSUPPORTED);
}

TEST(Sensitivity, FollowsTheThresholdTables)
{
    struct Row {
        bool ir;
        double bt;
        int tog, areaTH, minDensity, edge, gradient;
    };
    // A 1000 x 900 page: area / 900 = 1000; formula A at BT 20 is
    // (int)(900000 * (0.001111111 - 3.065134e-5 * 19)) = 475, at BT 10 751.
    for (const Row &r :
         {Row{false, 1, 70, 1000, 1, 30, 35}, Row{false, 20, 80, 475, 1, 25, 35}, Row{false, 50, 160, 0, 0, 25, 35},
          Row{false, 84, 180, 0, 0, 25, 35}, Row{false, 85, 180, 0, 0, 8, 17}, Row{false, 100, 180, 0, 0, 8, 1},
          Row{false, 255, 180, 0, 0, 8, -67}, Row{true, 10, 70, 751, 1, 30, 35}, Row{true, 60, 170, 0, 0, 20, 30},
          Row{true, 84, 180, 0, 0, 8, 18}, Row{true, 100, 180, 0, 0, 8, 1}}) {
        NIDATA ni{};
        ni.InImage.XRes = 300;
        lv::blank::DetectorState s;
        s.pixel = 1000, s.line = 900, s.pNi = &ni, s.ir = r.ir, s.blankThreshold = r.bt;
        lv::blank::sensitivity(s);
        SCOPED_TRACE(std::string(r.ir ? "IR " : "") + std::to_string(r.bt));
        EXPECT_EQ(s.thresholdOfGradation, r.tog);
        EXPECT_EQ(s.areaTH, r.areaTH);
        EXPECT_EQ(s.minDensity, r.minDensity);
        EXPECT_EQ(s.edgeDifference, r.edge);
        EXPECT_EQ(s.gradientThreshold, r.gradient);
        EXPECT_EQ(s.maxInfoPoints, 3000);
    }
}

// ---- The infrared twin ----

TEST(InfraredThreshold, FollowsTheHistogramAbove128)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> bins; // (bin, count) over a zero histogram
        int fillFrom, fillTo, fillCount;       // a range of equal counts first
        int threshold;
    };
    for (const Case &c :
         {Case{"nine_at_128", {{128, 9}}, 0, -1, 0, 128},
          Case{"run_of_ten_ends_at_139", {{128, 10}, {129, 15}}, 0, -1, 0, 139},
          Case{"first_below_20", {{201, 15}}, 128, 255, 25, 201}, Case{"none_below_20", {}, 128, 255, 20, 0}}) {
        int32_t h[256] = {};
        for (int b = c.fillFrom; b <= c.fillTo; ++b)
            h[b] = c.fillCount;
        for (auto [bin, count] : c.bins)
            h[bin] = count;
        EXPECT_EQ(lv::blank::infraredThreshold(h), c.threshold) << c.name;
    }
}

using BlankIRFn = long (*)(void *, void *, void *, pLNIDATA, void *, void *, long *);

TEST(BlankPageDetectionIR, InfraredBrightMarksArePaper)
{
    const lvtest::Library &library = lvtest::programLibrary(lvtest::Binding::Lazy);
    ASSERT_NE(library.handle(), nullptr);
    auto fn = library.symbol<BlankIRFn>("BlankPageDetectionIR");
    ASSERT_NE(fn, nullptr);
    struct Case {
        const char *name;
        int channels;       // of the visible page; the infrared image is one byte a pixel
        bool inkInInfrared; // carbon ink shows in infrared, coloured ink does not
        long status;
    };
    for (const Case &c :
         {Case{"gray_ink_dark_in_infrared", 1, true, 0}, Case{"gray_ink_gone_in_infrared", 1, false, -1003},
          Case{"colour_ink_dark_in_infrared", 3, true, 0}, Case{"colour_ink_gone_in_infrared", 3, false, -1003}}) {
        SCOPED_TRACE(c.name);
        Scan visible(1240, 1754, c.channels);
        visible.paper(235, 5, 0, 0, 21);
        visible.words(250, 500, 4, 150, 3);
        visible.words(250, 560, 4, 150, 4);
        Scan ir(1240, 1754, 1);
        ir.paper(230, 3, 0, 0, 22);
        if (c.inkInInfrared) {
            ir.words(250, 500, 4, 150, 3);
            ir.words(250, 560, 4, 150, 4);
        }
        // Exactly Pixel x Line bytes: a read past them is the sanitizer's.
        const std::vector<uint8_t> before = ir.px;
        NIDATA ni = pageNi(visible, 150, 255, 50);
        long status = 77;
        EXPECT_EQ(fn(visible.px.data(), ir.px.data(), nullptr, &ni, nullptr, nullptr, &status), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(ir.px, before);
    }
    Scan visible(1240, 1754, 1);
    NIDATA ni = pageNi(visible, 150, 255, 50);
    long status = 77;
    EXPECT_EQ(fn(visible.px.data(), nullptr, nullptr, &ni, nullptr, nullptr, &status), -4007);
    EXPECT_EQ(status, -1018);
}

} // namespace
