// lThreshold through libLumivex.so, loaded as its clients load it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "library_loader.h"
#include "scratch_dir.h"
#include "test_seeds.h"
#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"

namespace {

using ThresholdFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);

// Drives the library's exported entries with hand-made and seeded pages and checks return codes,
// status values, record fields and output bits. The fixture resolves the entries before a test
// body runs; grayRecord supplies a base record that the tests alter case by case. Output buffers
// come from the library and go back through its own FreeMemory, so results needed later are copied
// out first. Coded output is checked by decoding it with an external Python process and comparing
// it with the uncoded result for the same page.
class Library : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the bodies call the four
    // pointers without checking them again.
    void SetUp() override
    {
        // Loaded once and kept, as the backend keeps it: its state lives
        // until the process ends.
        const lvtest::Library &loaded = lvtest::programLibrary(lvtest::Binding::Lazy);
        ASSERT_NE(loaded.handle(), nullptr) << loaded.error();
        loaded.bind(threshold, "lThreshold");
        loaded.bind(resolution, "AutoResolution");
        loaded.bind(orientation, "AutoOrientation");
        ASSERT_NE(resolution, nullptr);
        ASSERT_NE(orientation, nullptr);
        loaded.bind(release, "FreeMemory");
        ASSERT_NE(threshold, nullptr);
        ASSERT_NE(release, nullptr);
    }
    // The three page entries share one signature, so a single function type serves them all.
    ThresholdFn threshold = nullptr;
    ThresholdFn resolution = nullptr;
    ThresholdFn orientation = nullptr;
    FreeFn release = nullptr;
};

// Paper at 220 with a dark stroke (30) of rows 100..105, columns 64..191.
std::vector<uint8_t> barPage(uint32_t w, uint32_t h)
{
    // The page must be at least 192 wide and 106 high, or the stroke would be written outside the
    // vector.
    std::vector<uint8_t> page(w * h, 220);
    for (uint32_t y = 100; y < 106; ++y)
        std::memset(&page[y * w + 64], 30, 128);
    return page;
}

// Describes unpadded 8-bit gray at 300 dpi. Fields not set here are zero, so the row length is
// left for the library to fill in, and mode and compression are 0 until a test sets them.
NIDATA grayRecord(uint32_t w, uint32_t h)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = w;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.DyThreshold = 20;
    return ni;
}

} // namespace

TEST_F(Library, GrayPageToBilevelInANewBuffer)
{
    std::vector<uint8_t> page = barPage(256, 240);
    NIDATA ni = grayRecord(256, 240);
    void *out = nullptr;
    // 77 is a value the call has to overwrite; starting from 0, the check below could not tell a
    // written status from an untouched one.
    long status = 77;
    // Both bilevel modes: the block threshold and the region threshold.
    for (const uint8_t mode : {0, 10}) {
        // A fresh record for each mode, because the previous call has filled in the row length and
        // the image size.
        ni = grayRecord(256, 240);
        ni.OutImage.BW.Mode = mode;
        SCOPED_TRACE(mode);
        status = 77;
        // out is null in the first round and holds the first result in the second, so the second
        // mode also covers a buffer handed back for reuse.
        ASSERT_EQ(threshold(page.data(), &out, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        ASSERT_NE(out, nullptr);
        // 256 pixels make 32 bytes. The unary plus hands the macro a plain promoted value instead
        // of a reference to the record's field.
        EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 32);
        EXPECT_EQ(+ni.OutImage.ImageWidth, 256u);
        EXPECT_EQ(+ni.OutImage.ImageHeight, 240u);
        const auto *bits = static_cast<const uint8_t *>(out);
        // Byte 10 covers columns 80 to 87, inside the stroke's 64 to 191, and row 102 lies within
        // 100 to 105. Byte 30 covers columns 240 to 247, right of it.
        EXPECT_EQ(bits[102 * 32 + 10], 0x00); // inside the stroke
        EXPECT_EQ(bits[20 * 32 + 10], 0xFF);  // paper
        EXPECT_EQ(bits[102 * 32 + 30], 0xFF); // paper right of the stroke
    }

    // The same buffer for a taller page is grown, not overrun.
    std::vector<uint8_t> tall = barPage(256, 2000);
    NIDATA tallNi = grayRecord(256, 2000);
    ASSERT_EQ(threshold(tall.data(), &out, &tallNi, nullptr, &status), 0);
    // Looks at the last byte of the 64000 the tall page needs; the buffer passed in was for 240
    // rows, 7680 bytes.
    EXPECT_EQ(static_cast<const uint8_t *>(out)[1999 * 32 + 31], 0xFF);
    release(out);
}

TEST_F(Library, Refusals)
{
    std::vector<uint8_t> page = barPage(256, 240);
    struct Case {
        const char *what;
        uint8_t scanMode;
        bool nullSource;
        long result, status;
    };
    const Case cases[] = {
        {"bilevel page", 1, false, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"no mode", 0, false, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"a mode the mode table does not know", 0x20, false, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"no source", 2, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
    };
    for (const Case &c : cases) {
        NIDATA ni = grayRecord(256, 240);
        ni.InImage.ScanMode = c.scanMode;
        if (c.scanMode == 1) // a bilevel page is one bit a pixel
            ni.InImage.BitsPerPixel = 1;
        // Starts as null so the check after the call can show that a refusal hands out no buffer,
        // which is also why nothing is released here.
        void *out = nullptr;
        long status = 0;
        EXPECT_EQ(threshold(c.nullSource ? nullptr : page.data(), &out, &ni, nullptr, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
}

// Lengths on both sides of the limit show where the reduction begins. Reduced sizes are two thirds
// rounded down: 301 x 1855 becomes 200 x 1236, and 600 x 1900 becomes 400 x 1266.
TEST_F(Library, AutoResolutionByPageLength)
{
    struct Case {
        const char *what;
        uint32_t width, lines;
        uint8_t bits;
        uint16_t outMode;
        // In this table a status of 300 or 200 is the resolution of the page handed back, also for
        // the refused case, which stays at 300.
        long result, status;
        uint32_t outWidth, outHeight;
    };
    const Case cases[] = {
        {"1854 lines stay at 300 dpi", 301, 1854, 8, 2, 0, 300, 301, 1854},
        {"1855 lines go to 200 dpi", 301, 1855, 8, 2, 0, 200, 200, 1236},
        {"colour page to bilevel at 200 dpi", 2550, 1855, 24, 1, 0, 200, 1700, 1236},
        {"colour page to colour", 600, 1900, 24, 4, 0, 200, 400, 1266},
        {"gray page cannot become colour", 64, 1900, 8, 4, ERR_NOTSUPPORT, 300, 64, 1900},
    };
    for (const Case &c : cases) {
        const uint32_t bpp = c.bits / 8;
        // Left half black, right half white.
        std::vector<uint8_t> page(static_cast<size_t>(c.width) * bpp * c.lines, 255);
        // The black part is width / 2 whole pixels, 150 of 301, so for colour the edge does not
        // fall inside a pixel.
        for (uint32_t y = 0; y < c.lines; ++y)
            std::memset(&page[static_cast<size_t>(y) * c.width * bpp], 0, c.width / 2 * bpp);
        NIDATA ni = grayRecord(c.width, c.lines);
        ni.InImage.BitsPerPixel = c.bits;
        ni.InImage.ScanMode = c.bits == 8 ? 2 : 4;
        ni.InImage.SamplePerPixel = c.bits == 8 ? 1 : 3;
        ni.InImage.BytesPerLine = c.width * bpp;
        ni.OutImage.OutMode = c.outMode;
        // A non-zero start value, so the check for 0 after the call shows that the entry clears
        // the field.
        ni.OutImage.Option = 5;
        void *out = nullptr;
        long status = 0;
        EXPECT_EQ(resolution(page.data(), &out, &ni, nullptr, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(+ni.OutImage.ImageWidth, c.outWidth) << c.what;
        EXPECT_EQ(+ni.OutImage.ImageHeight, c.outHeight) << c.what;
        EXPECT_EQ(+ni.OutImage.Option, 0) << c.what;
        ASSERT_NE(out, nullptr) << c.what;
        const auto *o = static_cast<const uint8_t *>(out);
        // The samples are taken from the last row, so a result with its rows in the wrong place or
        // cut short is noticed.
        const uint32_t last = c.outHeight - 1;
        if (c.outMode == 1) {
            const uint32_t bpl = (c.outWidth + 7) / 8;
            EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, bpl) << c.what;
            EXPECT_EQ(o[last * bpl], 0x00) << c.what;           // black on the left
            // The byte before the last is used because the last may be partly padding: 1700 pixels
            // take 213 bytes, and the final one holds just 4 of them.
            EXPECT_EQ(o[last * bpl + bpl - 2], 0xFF) << c.what; // white on the right
        } else {
            // A refused page comes back as it was (gray).
            const uint32_t px = c.outMode == 4 && c.result == 0 ? 3 : 1;
            // The same two columns, 2 from the left and 2 from the right, are read in gray and
            // colour; px turns the pixel index into a byte index.
            const uint32_t width = c.result == 0 ? c.outWidth : c.width;
            EXPECT_EQ(o[(static_cast<size_t>(last) * width + 2) * px], 0) << c.what;
            EXPECT_EQ(o[(static_cast<size_t>(last) * width + width - 2) * px], 255) << c.what;
        }
        release(out);
    }
}

TEST_F(Library, AutoResolutionAndOrientationRefusals)
{
    std::vector<uint8_t> page(64 * 64, 200);
    // At 600 dpi the resolution entry is expected to refuse the page and leave out null, so the
    // orientation call below starts without a buffer.
    NIDATA ni = grayRecord(64, 64);
    ni.InImage.XRes = 600;
    ni.OutImage.OutMode = 2;
    void *out = nullptr;
    long status = 0;
    EXPECT_EQ(resolution(page.data(), &out, &ni, nullptr, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
    EXPECT_EQ(out, nullptr);
    // The library is not initialised here; its orientation entry is there
    // from the load on: an even page is undecided and copied unturned.
    EXPECT_EQ(orientation(page.data(), &out, &ni, nullptr, &status), LV_OK);
    // The call succeeds although no direction was found: the return value says the page was
    // delivered, the status says the orientation is open.
    EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<const uint8_t *>(out)[64 * 64 - 1], 200);
    release(out);
    // The pointer has just been released; passing it on would offer the library freed memory as an
    // output buffer.
    out = nullptr;
    EXPECT_EQ(orientation(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
}

// A Group 4 output decodes (PIL, through libtiff) to the page the same call
// gives uncoded; the bare stream is the TIFF file's strip.
TEST_F(Library, GroupFourOutputDecodesToTheUncodedPage)
{
    std::vector<uint8_t> page = barPage(256, 240);
    NIDATA plainNi = grayRecord(256, 240);
    void *plain = nullptr;
    long status = 0;
    ASSERT_EQ(threshold(page.data(), &plain, &plainNi, nullptr, &status), 0);
    // Copies 32 * 240 = 7680 bytes, the whole packed page, because the buffer is released on the
    // next line.
    const std::vector<uint8_t> bits(static_cast<uint8_t *>(plain), static_cast<uint8_t *>(plain) + 32 * 240);
    release(plain);

    // Indexed directly by the compression value 1 or 2, so slot 0 stays empty.
    std::vector<uint8_t> coded[3];
    for (const uint8_t compression : {1, 2}) {
        NIDATA ni = grayRecord(256, 240);
        ni.OutImage.BW.Compression = compression;
        void *out = nullptr;
        ASSERT_EQ(threshold(page.data(), &out, &ni, nullptr, &status), 0) << +compression;
        EXPECT_EQ(status, 0);
        // The length is split over three bytes, highest first: 0, 1 and 44 would mean 256 + 44 =
        // 300 bytes.
        const size_t size = size_t{ni.OutImage.BW.G4SizeHighByte} << 16 | size_t{ni.OutImage.BW.G4SizeMedianByte} << 8 |
                            ni.OutImage.BW.G4SizeLowByte;
        ASSERT_GT(size, 0u);
        coded[compression].assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size);
        release(out);
    }
    // Must be a fatal check, since begin() + 168 on a shorter vector would be undefined.
    // Compression 1 puts 168 bytes in front of the stream that compression 2 delivers bare.
    ASSERT_GT(coded[1].size(), 168u);
    EXPECT_EQ(std::vector<uint8_t>(coded[1].begin() + 168, coded[1].end()), coded[2]);

    const lvtest::TempDir folder;
    const std::string tiff = folder.file("lthreshold_g4.tif");
    const std::string raw = tiff + ".bits";
    {
        // The inner scope closes the file, and so flushes it, before the Python process opens it.
        std::ofstream f(tiff, std::ios::binary);
        f.write(reinterpret_cast<const char *>(coded[1].data()), static_cast<std::streamsize>(coded[1].size()));
    }
    // Mode '1' packs eight pixels to a byte with set bits for white. At 256 pixels a row fills 32
    // bytes exactly, so the dump can be compared with the library's rows byte for byte.
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('1').tobytes())\" " +
                                tiff + " " + raw;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decoded, bits);
}

namespace {

// A page of an odd width drawn from a seed: paper with noise, a few dark
// strokes, and a dark bar whose right side is the page's last column.
struct OddPage {
    uint32_t width, height;
    uint16_t dpi;
    uint8_t mode;
    bool defaultRow; // BW.BytesPerLine left 0
    std::vector<uint8_t> pixels;
    // Rows of the dark bar, the first included and the second excluded; the test counts black
    // pixels over this range.
    uint32_t barTop, barBottom;
};

// The draws come from one generator in a fixed sequence, so adding or moving a pick changes the
// pages that the existing seeds produce.
OddPage oddPage(uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    OddPage p{};
    // Gives 25 to 1207 pixels and never a multiple of 8, so each row ends in padding bits. The
    // least sizes, 25 and 40, lie above the largest window of 20, so no page is refused as too
    // small.
    p.width = static_cast<uint32_t>(pick(3, 150) * 8 + pick(1, 7));
    p.height = static_cast<uint32_t>(pick(40, 240));
    const uint16_t dpis[] = {150, 200, 300, 400, 600};
    p.dpi = dpis[pick(0, 4)];
    p.mode = pick(0, 1) == 0 ? 0 : 10;
    p.defaultRow = pick(0, 1) == 0;
    const int paper = pick(200, 245), ink = pick(10, 60);
    p.pixels.assign(static_cast<size_t>(p.width) * p.height, static_cast<uint8_t>(paper));
    // Ranges exclude their end and are cut at the page edge, so strokes may be drawn past the
    // right or lower side.
    auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < std::min(y1, p.height); ++y)
            for (uint32_t x = x0; x < std::min(x1, p.width); ++x)
                p.pixels[static_cast<size_t>(y) * p.width + x] = static_cast<uint8_t>(ink);
    };
    for (int i = pick(2, 8); i > 0; --i) {
        const uint32_t x = static_cast<uint32_t>(pick(0, static_cast<int>(p.width) / 2));
        const uint32_t y = static_cast<uint32_t>(pick(0, static_cast<int>(p.height) - 4));
        fill(x, y, x + static_cast<uint32_t>(pick(10, 60)), y + static_cast<uint32_t>(pick(2, 5)));
    }
    p.barTop = p.height / 4;
    p.barBottom = p.height * 3 / 4;
    // The bar takes the last 16 columns; with at least 25 in the page the subtraction cannot wrap.
    // A height of 100 gives rows 25 to 74.
    fill(p.width - 16, p.barTop, p.width, p.barBottom);
    std::normal_distribution<double> noise(0, 3);
    // Without the clamp, noise around an ink of 10 could go below zero, which does not convert to
    // a valid byte.
    for (uint8_t &v : p.pixels)
        v = static_cast<uint8_t>(std::clamp<double>(v + noise(rng), 0, 255));
    return p;
}

NIDATA oddRecord(const OddPage &p, uint8_t compression)
{
    NIDATA ni = grayRecord(p.width, p.height);
    ni.InImage.XRes = ni.InImage.YRes = p.dpi;
    ni.OutImage.BW.Mode = p.mode;
    // Either way the row should come out the same length; 0 makes the library work it out, the
    // other value passes it in.
    ni.OutImage.BW.BytesPerLine = p.defaultRow ? 0 : static_cast<uint16_t>((p.width + 7) / 8);
    ni.OutImage.BW.BackgroundColor = 0; // the record's default
    ni.OutImage.BW.Compression = compression;
    return ni;
}

} // namespace

// Odd widths in both modes, with the caller's row length or the default:
// the result is as wide as the page, its last column is kept, the bits past
// it are white, and the G4 TIFF of the same call decodes (PIL, through
// libtiff) to that page at that width. MRZ_TEST_SEEDS runs fresh seeds.
TEST_F(Library, OddWidthsKeepEveryColumnAndPadWhite)
{
    const lvtest::TempDir folder;
    for (const uint32_t seed : lvtest::testSeeds({1, 2, 3, 4, 5, 6})) {
        const OddPage p = oddPage(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + std::to_string(p.width) + " x " +
                     std::to_string(p.height) + " at " + std::to_string(p.dpi) + " dpi, mode " +
                     std::to_string(p.mode) + (p.defaultRow ? ", default row" : ""));
        NIDATA ni = oddRecord(p, 0);
        void *out = nullptr;
        long status = 0;
        // The entry takes a plain void pointer, hence the cast. The coded call further down uses
        // the same pixels again, and the comparison rests on both calls seeing the same page.
        ASSERT_EQ(threshold(const_cast<uint8_t *>(p.pixels.data()), &out, &ni, nullptr, &status), 0);
        const uint32_t row = (p.width + 7) / 8;
        ASSERT_EQ(+ni.OutImage.BW.BytesPerLine, row);
        ASSERT_EQ(+ni.OutImage.ImageWidth, p.width);
        const auto *bits = static_cast<const uint8_t *>(out);
        // A cleared bit is black, counted from the highest bit of the byte: x = 25 tests mask 0x40
        // in byte 3 of the row.
        auto black = [&](uint32_t x, uint32_t y) { return (bits[y * row + x / 8] & (0x80 >> (x % 8))) == 0; };
        uint32_t padBlack = 0, barKept = 0;
        for (uint32_t y = 0; y < p.height; ++y) {
            // Walks the bits between the page's width and the end of the row, for a width of 25
            // the columns 25 to 31.
            for (uint32_t x = p.width; x < 8 * row; ++x)
                padBlack += black(x, y) ? 1 : 0;
            if (y >= p.barTop && y < p.barBottom)
                barKept += black(p.width - 1, y) ? 1 : 0;
        }
        EXPECT_EQ(padBlack, 0u);
        // Mode 10 leaves the inside of a wide dark area light, up to the
        // page's edge: the bar's last column is judged in mode 0.
        if (p.mode == 0)
            EXPECT_GE(barKept, (p.barBottom - p.barTop) * 9 / 10);
        // The uncoded rows are kept for the comparison with the decoded file, since the buffer
        // itself is released next.
        const std::vector<uint8_t> plain(bits, bits + static_cast<size_t>(row) * p.height);
        release(out);

        // A new record, because the first call has already written the row length and the image
        // size into the other one.
        NIDATA coded = oddRecord(p, 1);
        void *stream = nullptr;
        ASSERT_EQ(threshold(const_cast<uint8_t *>(p.pixels.data()), &stream, &coded, nullptr, &status), 0);
        const size_t size = size_t{coded.OutImage.BW.G4SizeHighByte} << 16 |
                            size_t{coded.OutImage.BW.G4SizeMedianByte} << 8 | coded.OutImage.BW.G4SizeLowByte;
        const std::string tiff = folder.file("odd_width_" + std::to_string(seed) + ".tif");
        const std::string decoded = tiff + ".gray";
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before the command below reads it.
        std::ofstream(tiff, std::ios::binary).write(static_cast<const char *>(stream), static_cast<std::streamsize>(size));
        release(stream);
        // Mode 'L' writes one byte for each pixel and no row padding, so the dump has width x
        // height bytes even for odd widths. The size goes to a separate file through standard
        // output.
        const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                    "print(im.size[0], im.size[1]); "
                                    "open(sys.argv[2], 'wb').write(im.convert('L').tobytes())\" " +
                                    tiff + " " + decoded + " > " + decoded + ".size";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream sizeFile(decoded + ".size");
        // Starting at 0 makes the size checks fail if the file cannot be read.
        uint32_t w = 0, h = 0;
        sizeFile >> w >> h;
        EXPECT_EQ(w, p.width);
        EXPECT_EQ(h, p.height);
        std::ifstream in(decoded, std::ios::binary);
        const std::vector<uint8_t> gray((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fatal, because the loop below indexes gray by the page's own size.
        ASSERT_EQ(gray.size(), static_cast<size_t>(p.width) * p.height);
        uint32_t differ = 0;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                const bool plainBlack = (plain[y * row + x / 8] & (0x80 >> (x % 8))) == 0;
                // Counts the pixels where the two disagree, so a failure reports one number
                // instead of one message for each pixel.
                differ += plainBlack != (gray[static_cast<size_t>(y) * p.width + x] < 128) ? 1 : 0;
            }
        EXPECT_EQ(differ, 0u);
    }
}

// Pages below the window of their resolution are refused the same way in
// both modes, before the output is touched.
TEST_F(Library, PagesBelowTheWindowAreRefusedInBothModes)
{
    struct Case {
        uint16_t dpi;
        uint32_t width, height;
    };
    // At least one side is below the window, which is 8 at 150 dpi, 12 at 200 and 240, 16 at 300,
    // 18 at 400 and 20 at 600 and 1200. Most sides sit one below it, such as 15 at 300 dpi.
    const Case cases[] = {{150, 7, 100}, {150, 100, 7},  {200, 11, 60}, {240, 60, 11}, {300, 7, 400},
                          {300, 1001, 15}, {400, 17, 80}, {600, 300, 19}, {1200, 19, 19}};
    for (const Case &c : cases)
        for (const uint8_t mode : {0, 10}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                         std::to_string(c.dpi) + " dpi, mode " + std::to_string(mode));
            std::vector<uint8_t> page(static_cast<size_t>(c.width) * c.height, 230);
            // Every third pixel is dark, so the page has content and the refusal can be put down
            // to its size, not to an even page.
            for (size_t i = 0; i < page.size(); i += 3)
                page[i] = 20;
            NIDATA ni = grayRecord(c.width, c.height);
            ni.InImage.XRes = ni.InImage.YRes = c.dpi;
            ni.OutImage.BW.Mode = mode;
            void *out = nullptr;
            long status = 0;
            EXPECT_EQ(threshold(page.data(), &out, &ni, nullptr, &status), ERR_FAIL);
            EXPECT_EQ(status, SS_ILLEGALDATA);
            release(out);
        }
}
