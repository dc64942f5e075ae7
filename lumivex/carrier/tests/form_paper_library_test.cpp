// ContFormPaper and ContFormPaperJpeg through the loaded libLumivex.so:
// a drawn fan-fold run in strips, raw pages and JPEG pages (read back by
// djpeg).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "fanfold.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using JpegFn = long (*)(void *, void **, pLNIDATA, long *, long *, unsigned long *, float, float, float, long, long);
using RawFn = long (*)(void *, void **, pLNIDATA, long *, long *, long, float, float, float, long);
using FreeFn = long (*)(void *);

// The compiler cannot check F against the library, so the function types above must be kept in
// step with its exports by hand.
template <typename F>
F symbol(const char *name)
{
    return lvtest::programLibrary(lvtest::Binding::Lazy).symbol<F>(name);
}

// Stays 0 by 0 when nothing was decoded, which makes a comparison with a real page's size fail.
struct Size {
    int width = 0, height = 0;
};

// The size djpeg reads from a JPEG stream.
Size djpegSize(const void *stream, unsigned long bytes)
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // literal.
    char dir[] = "/tmp/cfpjpegXXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {};
    const std::string in = std::string(dir) + "/page.jpg", out = std::string(dir) + "/page.pnm";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before djpeg opens it.
    std::ofstream(in, std::ios::binary).write(static_cast<const char *>(stream), std::streamsize(bytes));
    Size s;
    // If djpeg is not installed or rejects the stream, the exit code is not 0 and the size stays 0
    // by 0, so the test fails instead of skipping the check.
    if (std::system(("djpeg -pnm -outfile " + out + " " + in + " 2>/dev/null").c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        std::string magic;
        // A PNM file begins with its magic, width and height as text, so the pixels need not be
        // read.
        f >> magic >> s.width >> s.height;
    }
    // Both files go first, because rmdir removes only an empty directory.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return s;
}

// Fills the input half of a record from the drawn run. Line stays 0: the caller sets it for each
// strip, and 0 is what a flush needs.
NIDATA stripRecord(const lv::cfp::test::Fanfold &run, int dpi)
{
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = run.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(run.channels * 8);
    ni.InImage.SamplePerPixel = uint8_t(run.channels);
    ni.InImage.Pixel = uint32_t(run.width);
    ni.InImage.BytesPerLine = uint32_t(run.stride);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
    ni.InImage.BackgroundColor = 40;
    return ni;
}

// A page's size as the library reports it, next to the size djpeg finds. The latter is filled only
// for pages whose OutMode has bit 0x80 set, so a JPEG run that yields raw pages fails on it.
struct LibraryPage {
    long width, height;
    Size decoded;
};

// Feeds the run in strips of random heights, then flushes.
std::vector<LibraryPage> feed(const lv::cfp::test::Fanfold &run, NIDATA base, bool jpeg, long *lastStatus)
{
    // One loop does both feeding and flushing. Once the rows are used up, h is 0, src is null and
    // the finish flag stays 1, so the remaining pages are drawn out one per call until the status
    // is no longer SS_CONTINUE.
    auto contJpeg = symbol<JpegFn>("ContFormPaperJpeg");
    auto freeMemory = symbol<FreeFn>("FreeMemory");
    std::vector<LibraryPage> pages;
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> rows(40, 400);
    void *page = nullptr;
    long status = SS_CONTINUE, result = 0;
    int32_t y = 0;
    // A run of 2910 rows in strips of at least 40 needs at most 73 feeding calls, so the limit of
    // 400 only stops a library that keeps answering SS_CONTINUE.
    for (int call = 0; call < 400 && result == 0 && status == SS_CONTINUE; ++call) {
        // A fresh copy for each call, so that output fields written by one call do not reach the
        // next.
        NIDATA ni = base;
        const int32_t h = std::min(rows(gen), run.height - y);
        void *src = y < run.height ? const_cast<uint8_t *>(run.row(y)) : nullptr;
        ni.InImage.Line = uint32_t(std::max(h, 0));
        y += std::max(h, 0);
        long got = 0;
        unsigned long size = 0;
        // The finish flag goes up with the strip that holds the last rows. A null size pointer is
        // how the raw runs are told from the JPEG runs here.
        result =
            contJpeg(src, &page, &ni, &got, &status, jpeg ? &size : nullptr, 6.0f, 0, 0, y >= run.height ? 1 : 0, 0);
        if (got != 0) {
            LibraryPage p{long(ni.OutImage.ImageWidth), long(ni.OutImage.ImageHeight), {}};
            if (jpeg && (ni.OutImage.OutMode & 0x80) != 0)
                p.decoded = djpegSize(page, size);
            pages.push_back(p);
        }
    }
    // The same pointer went through all the calls, so the buffer is released once, after the last
    // page has been measured.
    freeMemory(page);
    *lastStatus = status;
    return pages;
}

TEST(FormPaperLibrary, RawAndJpegPagesOfARun)
{
    ASSERT_NE(symbol<JpegFn>("ContFormPaperJpeg"), nullptr);
    ASSERT_NE(symbol<RawFn>("ContFormPaper"), nullptr);
    for (int channels : {1, 3}) {
        for (bool jpeg : {false, true}) {
            lv::cfp::test::FanfoldDrawing d;
            d.pages = 3;
            d.cutLines = true;
            // Deliberately not the 6.0 inches that feed passes as nominal. A drawn page has 915
            // rows and may be 9 off, so a cut at the nominal 900 rows fails and only following the
            // cut line passes.
            d.pageInches = 6.1;
            d.channels = channels;
            const auto run = lv::cfp::test::drawFanfold(d);
            NIDATA ni = stripRecord(run, d.dpi);
            ni.OutImage.AutoCrop = 1;
            ni.OutImage.Reserved[0] = 2; // cut lines
            if (jpeg) {
                // Both settings are filled so that one record serves the gray and the colour runs.
                ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = 2;
                ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 10;
            }
            long status = 0;
            const auto pages = feed(run, ni, jpeg, &status);
            EXPECT_EQ(status, SS_OK) << channels << jpeg;
            ASSERT_EQ(pages.size(), 3u) << channels << jpeg;
            for (size_t i = 0; i < pages.size(); ++i) {
                EXPECT_NEAR(double(pages[i].height), run.pageRows[i], 0.01 * run.pageRows[i]);
                EXPECT_NEAR(double(pages[i].width), 8.5 * d.dpi, 0.01 * 8.5 * d.dpi);
                if (jpeg) {
                    // An independent decoder must agree with the size the library reports.
                    EXPECT_EQ(pages[i].decoded.width, pages[i].width);
                    EXPECT_EQ(pages[i].decoded.height, pages[i].height);
                }
            }
        }
    }
}

// Strips arriving as JPEG streams (ScanMode bit 7) are decoded first; the
// rear side of a duplex run is picked by CurPages.
TEST(FormPaperLibrary, JpegStripsOfTheRearSide)
{
    auto contJpeg = symbol<JpegFn>("ContFormPaperJpeg");
    auto encode = symbol<long (*)(void *, void **, pLNIDATA, unsigned long *, long *)>("JpegEncoder");
    auto freeMemory = symbol<FreeFn>("FreeMemory");
    ASSERT_NE(encode, nullptr);
    lv::cfp::test::FanfoldDrawing d;
    d.pages = 2;
    d.cutLines = true;
    const auto run = lv::cfp::test::drawFanfold(d);
    long status = 0;
    contJpeg(nullptr, nullptr, nullptr, nullptr, &status, nullptr, 6.0f, 0, 0, 0, 0);
    void *page = nullptr;
    // The front side (odd CurPages) holds 200 rows meanwhile.
    NIDATA front = stripRecord(run, d.dpi);
    front.InImage.ScanType = 2;
    front.InImage.CurPages = 3;
    // At 150 dpi, 200 rows are 1.33 inches, far short of a page, so the call below must hold them
    // and return nothing.
    front.InImage.Line = 200;
    long got = 0;
    ASSERT_EQ(contJpeg(const_cast<uint8_t *>(run.row(0)), &page, &front, &got, &status, nullptr, 6.0f, 0, 0, 0, 0), 0);
    EXPECT_EQ(got, 0);
    std::vector<long> heights;
    status = SS_CONTINUE;
    const int32_t stripRows = 150;
    // The run has 1965 rows: 13 strips of 150 and a last one of 15 at y = 1950, which carries the
    // finish flag.
    for (int32_t y = 0; status == SS_CONTINUE && y <= run.height; y += stripRows) {
        const int32_t h = std::min(stripRows, run.height - y);
        NIDATA ni = stripRecord(run, d.dpi);
        ni.InImage.ScanType = 2;
        ni.InImage.CurPages = 4; // even: the rear side
        ni.OutImage.Reserved[0] = 2;
        void *stream = nullptr;
        unsigned long size = 0;
        if (h > 0) {
            // The encoder gets its own copy of the record, so its output settings and results stay
            // out of the one used for feeding.
            NIDATA raw = ni;
            raw.InImage.Line = uint32_t(h);
            raw.OutImage.OutMode = 2;
            raw.OutImage.Gray.Compression = 2;
            raw.OutImage.Gray.JPEGQuality = 10;
            long encodeStatus = 0;
            ASSERT_EQ(encode(const_cast<uint8_t *>(run.row(y)), &stream, &raw, &size, &encodeStatus), 0);
            // Bit 7 marks the strip as a JPEG stream, and the low bits keep the gray mode 2.
            ni.InImage.ScanMode = 0x82;
            ni.InImage.Line = uint32_t(h);
        }
        got = 0;
        const long r =
            contJpeg(stream, &page, &ni, &got, &status, &size, 6.0f, 0, 0, y + stripRows >= run.height ? 1 : 0, 0);
        // Each strip's stream is a new block from the encoder, released as soon as the carrier has
        // returned.
        freeMemory(stream);
        ASSERT_EQ(r, 0);
        if (got != 0)
            heights.push_back(long(ni.OutImage.ImageHeight));
    }
    // Pages still held after the last strip come out one per call; the limit of 5 keeps a stuck
    // status from looping for ever.
    for (int flush = 0; flush < 5 && status == SS_CONTINUE; ++flush) {
        NIDATA ni = stripRecord(run, d.dpi);
        ni.InImage.ScanType = 2;
        ni.InImage.CurPages = 4;
        got = 0;
        unsigned long size = 0;
        ASSERT_EQ(contJpeg(nullptr, &page, &ni, &got, &status, &size, 6.0f, 0, 0, 1, 0), 0);
        if (got != 0)
            heights.push_back(long(ni.OutImage.ImageHeight));
    }
    EXPECT_EQ(status, SS_OK);
    ASSERT_EQ(heights.size(), 2u);
    for (size_t i = 0; i < heights.size(); ++i)
        EXPECT_NEAR(double(heights[i]), run.pageRows[i], 0.01 * run.pageRows[i]);
    // The front's rows were kept apart: its flush returns them whole.
    front.InImage.Line = 0;
    // No page was ever cut on this side, so the flush reports SS_ORIENTATIONUNKNOWN and hands back
    // all 200 rows as one image.
    ASSERT_EQ(contJpeg(nullptr, &page, &front, &got, &status, nullptr, 6.0f, 0, 0, 1, 0), 0);
    EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN);
    EXPECT_EQ(got, 1);
    const uint32_t frontHeight = front.OutImage.ImageHeight; // a packed field: copied out first
    EXPECT_EQ(frontHeight, 200u);
    freeMemory(page);
}

// The short form has no way to return a stream's size. Asked for JPEG, it reports an error but
// still delivers the raw page, so a caller must look at the page count as well as the result.
TEST(FormPaperLibrary, ShortFormRefusesJpegPagesButKeepsThem)
{
    auto raw = symbol<RawFn>("ContFormPaper");
    auto freeMemory = symbol<FreeFn>("FreeMemory");
    ASSERT_NE(raw, nullptr);
    lv::cfp::test::FanfoldDrawing d;
    d.pages = 2;
    const auto run = lv::cfp::test::drawFanfold(d);
    NIDATA ni = stripRecord(run, d.dpi);
    ni.OutImage.Gray.Compression = 2;
    ni.InImage.Line = uint32_t(run.height);
    void *page = nullptr;
    long got = 0, status = 0;
    const long r = raw(const_cast<uint8_t *>(run.row(0)), &page, &ni, &got, &status, 1, 6.0f, 0, 0, 0);
    EXPECT_EQ(r, ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    EXPECT_EQ(got, 1);
    EXPECT_NE(page, nullptr);
    EXPECT_NEAR(double(ni.OutImage.ImageHeight), run.pageRows[0], 0.01 * run.pageRows[0]);
    freeMemory(page);
    // Both sides reset.
    EXPECT_EQ(raw(nullptr, nullptr, nullptr, nullptr, &status, 0, 6.0f, 0, 0, 0), 0);
    EXPECT_EQ(status, SS_OK);
}

// The source is a single byte while the record claims 10 rows of 100, so the call has to be
// refused before the strip is read.
TEST(FormPaperLibrary, JpegStripWithoutItsSizeIsRefused)
{
    auto contJpeg = symbol<JpegFn>("ContFormPaperJpeg");
    ASSERT_NE(contJpeg, nullptr);
    NIDATA ni{};
    ni.InImage.ScanMode = 0x82;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = 100;
    ni.InImage.Line = 10;
    ni.InImage.BytesPerLine = 100;
    uint8_t byte = 0;
    void *page = nullptr;
    long status = 0;
    EXPECT_EQ(contJpeg(&byte, &page, &ni, nullptr, &status, nullptr, 6.0f, 0, 0, 0, 0), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(page, nullptr);
}

} // namespace
