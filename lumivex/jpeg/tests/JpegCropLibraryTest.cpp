// JpegCropLibraryTest.cpp: the JPEG crop exports through libLumivex itself,
// loaded as a client loads it, with the crop/deskew engine's shipped
// placeholders where they are still placeholders: the paths that need no engine (a raw page whole to JPEG,
// pages fed in strips and read back strip by strip, a fixed-size crop,
// JPEG strips joined and handed out, a compact page's strips against the
// JpegEncoder export's), and the refusal of a crop.
#include <gtest/gtest.h>

#include <string>

#include "JpegCropTestSupport.h"
#include "library_loader.h"

using namespace croptest;

namespace {

struct Library {
    const lvtest::Library *loaded = nullptr;
    decltype(&InitializeLibEx2) initialize = nullptr;
    FreeFn freeMemory = nullptr;
    CropExFn cropEx = nullptr;
    decltype(&JpegCrop) crop = nullptr;
    CropContExFn cropContEx = nullptr;
    decltype(&JpegCropCont) cropCont = nullptr;
    decltype(&JpegEncoder) encoder = nullptr;
};

const Library &library()
{
    static const Library lib = [] {
        Library l;
        l.loaded = &lvtest::programLibrary();
        if (!l.loaded->loaded())
            return l;
        l.loaded->bind(l.initialize, "InitializeLibEx2");
        l.loaded->bind(l.freeMemory, "FreeMemory");
        l.loaded->bind(l.cropEx, "JpegCropEx");
        l.loaded->bind(l.crop, "JpegCrop");
        l.loaded->bind(l.cropContEx, "JpegCropContEx");
        l.loaded->bind(l.cropCont, "JpegCropCont");
        l.loaded->bind(l.encoder, "JpegEncoder");
        if (l.initialize != nullptr)
            l.initialize(nullptr, nullptr, nullptr, nullptr, nullptr);
        return l;
    }();
    return lib;
}

class JpegCropLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library().loaded->handle(), nullptr) << library().loaded->error();
        ASSERT_NE(library().cropEx, nullptr);
        ASSERT_NE(library().crop, nullptr);
        ASSERT_NE(library().cropContEx, nullptr);
        ASSERT_NE(library().cropCont, nullptr);
        ASSERT_NE(library().encoder, nullptr);
    }
    static const Library &lib() { return library(); }
};

// Output calls until the page says it is complete: every answer but the
// last is -1036, and each strip is kept.
std::vector<Answer> readPage(NIDATA &ni)
{
    std::vector<Answer> strips;
    for (int call = 0; call < 64; ++call) {
        strips.push_back(cropCall(library().cropEx, nullptr, ni, true));
        if (strips.back().result != 0 || strips.back().status != SS_CONTINUE)
            break;
    }
    return strips;
}

TEST_F(JpegCropLibrary, RawPageBroughtWholeComesBackAsOneJpegStream)
{
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const corpus::Image page = gradient(120, 80, channels);
        NIDATA ni = rawRecord(channels == 1 ? 2 : 4, 120, 80);
        askJpegOutput(ni);
        const Answer a = cropCall(lib().cropEx, page.pixels.data(), ni, true);
        ASSERT_EQ(a.result, 0);
        EXPECT_EQ(a.status, 0);
        EXPECT_NE(ni.OutImage.OutMode & 0x80, 0);
        EXPECT_EQ(+ni.OutImage.ImageWidth, 120u);
        EXPECT_EQ(+ni.OutImage.ImageHeight, 80u);
        EXPECT_EQ(a.lines, 80);
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
        ASSERT_NE(a.des, nullptr);
        ASSERT_GT(a.size, 0u);
        const corpus::Image decoded = corpus::djpegAccurate(streamOf(a));
        ASSERT_EQ(decoded.width, 120);
        ASSERT_EQ(decoded.height, 80);
        ASSERT_EQ(decoded.channels, channels);
        const double psnr = corpus::psnr(decoded, page);
        std::printf("[ crop ] whole %d-channel page to JPEG: PSNR %.1f dB\n", channels, psnr);
        EXPECT_GT(psnr, 30.0);
        lib().freeMemory(a.des);
    }
}

struct StripCase {
    const char *name;
    uint8_t mode;
    bool jpegOut;
};

class FedInStrips : public JpegCropLibrary, public ::testing::WithParamInterface<StripCase> {};

// Five strips fed, then read back: -1036 on every output call but the
// last, which ends the page; the strips stacked give the page again.
TEST_P(FedInStrips, AreReadBackStripByStrip)
{
    const StripCase c = GetParam();
    const int channels = c.mode == 2 ? 1 : 3;
    const corpus::Image page = gradient(96, 160, channels);
    NIDATA ni = rawRecord(c.mode, 96, 0);
    if (c.jpegOut)
        askJpegOutput(ni);
    // Each strip taller than the one before: the page is kept in five
    // pieces, which raw output hands out one by one.
    int top = 0;
    for (const int lines : {16, 24, 32, 40, 48}) {
        ni.InImage.Line = uint32_t(lines);
        const Answer fed = cropCall(lib().cropEx, page.pixels.data() + size_t(top) * 96 * channels, ni, false);
        top += lines;
        ASSERT_EQ(fed.result, 0);
        EXPECT_EQ(fed.status, 0);
        EXPECT_EQ(fed.des, nullptr);
        ASSERT_NE(ni.OutImage.InternalUse, 0);
    }
    const std::vector<Answer> strips = readPage(ni);
    std::printf("[ crop ] %s: %zu output strips\n", c.name, strips.size());
    if (!c.jpegOut) {
        EXPECT_EQ(strips.size(), 5u);
    }
    corpus::Image stacked{96, 0, channels, {}};
    for (size_t i = 0; i < strips.size(); ++i) {
        const Answer &a = strips[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(a.result, 0);
        EXPECT_EQ(a.status, i + 1 < strips.size() ? SS_CONTINUE : 0);
        ASSERT_NE(a.des, nullptr);
        ASSERT_GT(a.lines, 0);
        if (c.jpegOut) {
            const corpus::Image decoded = corpus::djpegAccurate(streamOf(a));
            ASSERT_EQ(decoded.width, 96);
            ASSERT_EQ(decoded.height, a.lines);
            stacked.pixels.insert(stacked.pixels.end(), decoded.pixels.begin(), decoded.pixels.end());
        } else {
            const corpus::Image got = imageOf(a.des, 96, int(a.lines), channels);
            stacked.pixels.insert(stacked.pixels.end(), got.pixels.begin(), got.pixels.end());
        }
        stacked.height += int(a.lines);
        lib().freeMemory(a.des);
    }
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 160u);
    ASSERT_EQ(stacked.height, 160);
    if (c.jpegOut)
        EXPECT_GT(corpus::psnr(stacked, page), 30.0);
    else
        EXPECT_EQ(stacked.pixels, page.pixels);
}

INSTANTIATE_TEST_SUITE_P(Pages, FedInStrips,
                         ::testing::Values(StripCase{"GrayRaw", 2, false}, StripCase{"ColourRaw", 4, false},
                                           StripCase{"GrayJpeg", 2, true}, StripCase{"ColourJpeg", 4, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A fixed-size crop of a page from the feeder takes the strip path, which
// needs no crop/deskew engine: the output has the size asked for.
TEST_F(JpegCropLibrary, FixedSizeCropOfAFeederPage)
{
    const corpus::Image page = gradient(96, 64, 1);
    NIDATA ni = rawRecord(2, 96, 64);
    ni.OutImage.AutoCrop = 0x04;
    ni.OutImage.ImageWidth = 64;
    ni.OutImage.ImageHeight = 48;
    const Answer first = cropCall(lib().cropEx, page.pixels.data(), ni, true);
    std::vector<Answer> strips{first};
    if (first.result == 0 && first.status == SS_CONTINUE) {
        const std::vector<Answer> more = readPage(ni);
        strips.insert(strips.end(), more.begin(), more.end());
    }
    long lines = 0;
    for (const Answer &a : strips) {
        EXPECT_EQ(a.result, 0);
        lines += a.lines;
        lib().freeMemory(a.des);
    }
    EXPECT_EQ(strips.back().status, 0);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 64u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 48u);
    EXPECT_EQ(lines, 48);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
}

// JPEG strips are joined under the page's crop id without decoding and
// handed out again as JPEG.
TEST_F(JpegCropLibrary, JpegStripsAreJoinedAndHandedOut)
{
    const corpus::Image page = gradient(96, 128, 3);
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 0x84;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = 0x84;
    askJpegOutput(ni);
    for (int s = 0; s < 4; ++s) {
        const Bytes strip = corpus::cjpeg(rows(page, s * 32, 32), "-quality 90 -sample 1x1");
        ASSERT_FALSE(strip.empty());
        const Answer fed = cropCall(lib().cropEx, strip.data(), ni, false, strip.size());
        ASSERT_EQ(fed.result, 0);
        ASSERT_NE(ni.OutImage.InternalUse, 0);
    }
    const std::vector<Answer> strips = readPage(ni);
    corpus::Image stacked{96, 0, 3, {}};
    for (const Answer &a : strips) {
        ASSERT_EQ(a.result, 0);
        const corpus::Image decoded = corpus::djpegAccurate(streamOf(a));
        ASSERT_EQ(decoded.width, 96);
        stacked.pixels.insert(stacked.pixels.end(), decoded.pixels.begin(), decoded.pixels.end());
        stacked.height += decoded.height;
        lib().freeMemory(a.des);
    }
    EXPECT_EQ(strips.back().status, 0);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    ASSERT_EQ(stacked.height, 128);
    EXPECT_GT(corpus::psnr(stacked, page), 30.0);
}

// A crop with AutoCrop bit 4 clear takes the carrier-sheet road; a page
// without a sheet's header passes through it whole, in every form, and the
// page is done.
TEST_F(JpegCropLibrary, APageWithoutASheetPassesTheCarrierRoadWhole)
{
    const corpus::Image page = gradient(96, 64, 1);
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(form);
        NIDATA ni = rawRecord(2, 96, 64);
        askJpegOutput(ni);
        ni.OutImage.AutoCrop = 0x01;
        Answer a;
        void *src = const_cast<uint8_t *>(page.pixels.data());
        switch (form) {
        case 0: a = cropCall(lib().cropEx, src, ni, true); break;
        case 1: a.result = lib().crop(src, &a.des, &ni, &a.size, &a.status, 0, &a.lines); break;
        case 2:
            a.result = lib().cropContEx(src, &a.des, &ni, nullptr, &a.size, &a.status, 0, nullptr, 0, 0, &a.lines);
            break;
        default: a.result = lib().cropCont(src, &a.des, &ni, &a.size, &a.status, 0, nullptr, 0, 0, &a.lines); break;
        }
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
        ASSERT_NE(a.des, nullptr);
        ASSERT_GT(a.size, 0u);
        const corpus::Image decoded = corpus::djpegAccurate(streamOf(a));
        EXPECT_EQ(decoded.width, 96);
        EXPECT_EQ(decoded.height, 64);
        lib().freeMemory(a.des);
    }
}

// A colour page in compact mode (with libjpeg-turbo beside the library):
// its strips are the JpegEncoder export's streams of the strips' rows,
// which are libjpeg's (the same coded data as cjpeg's), joined; the last,
// shorter strip is encoded at its own height.
TEST_F(JpegCropLibrary, CompactStripsAreTheEncoderExportsStreams)
{
    // Width 16000 gives compact strips of 65,535 / 2000 x 8 = 256 lines.
    const int width = 16000, lines = 300, strip = 256;
    const uint8_t quality = 12; // libjpeg quality 82, 2 x 1 sampling
    const corpus::Image page = corpus::makePage(width, lines, 3);
    NIDATA ni = rawRecord(4, width, 0);
    ni.OutImage.OutMode |= 0x2000;
    askJpegOutput(ni, quality);
    for (int top = 0; top < lines; top += 64) {
        ni.InImage.Line = uint32_t(std::min(64, lines - top));
        const Answer fed = cropCall(lib().cropEx, page.pixels.data() + size_t(top) * width * 3, ni, false);
        ASSERT_EQ(fed.result, 0);
        ASSERT_EQ(fed.status, 0);
    }
    const std::vector<Answer> out = readPage(ni);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].result, 0);
    EXPECT_EQ(out[0].status, 0);
    EXPECT_EQ(out[0].lines, lines);
    const Bytes got = streamOf(out[0]);
    lib().freeMemory(out[0].des);

    std::vector<Bytes> strips;
    for (int top = 0; top < lines; top += strip) {
        const int n = std::min(strip, lines - top);
        NIDATA e{};
        e.InImage.ScanMode = 4;
        e.InImage.BitsPerPixel = 24;
        e.InImage.SamplePerPixel = 3;
        e.InImage.Pixel = width;
        e.InImage.Line = uint32_t(n);
        e.InImage.BytesPerLine = width * 3;
        e.InImage.XRes = e.InImage.YRes = 200;
        e.OutImage.OutMode = 4;
        e.OutImage.Color.Compression = 2;
        e.OutImage.Color.JPEGQuality = quality;
        Answer a;
        a.result = lib().encoder(const_cast<uint8_t *>(page.pixels.data()) + size_t(top) * width * 3, &a.des, &e,
                                 &a.size, &a.status);
        ASSERT_EQ(a.result, 0);
        strips.push_back(streamOf(a));
        lib().freeMemory(a.des);
    }
    ASSERT_EQ(strips.size(), 2u);
    // libjpeg made the export's streams: cjpeg's coded data for the rows.
    const Bytes byCjpeg = corpus::fromTables(corpus::cjpeg(rows(page, 0, strip), "-quality 82 -sample 2x1"));
    ASSERT_FALSE(byCjpeg.empty());
    EXPECT_TRUE(byCjpeg == corpus::fromTables(strips[0]));

    EXPECT_TRUE(got == corpus::joinAsRestartIntervals(strips, lines));
    const corpus::Image decoded = corpus::djpegAccurate(got);
    ASSERT_EQ(decoded.height, lines);
    const double wanted = corpus::psnr(corpus::djpegAccurate(corpus::cjpeg(page, "-quality 82 -sample 2x1")), page);
    EXPECT_GT(corpus::psnr(decoded, page), wanted - 0.5);
}

} // namespace
