// BarcodeDetection through libLumivex with its libzbar adapter: symbols
// drawn by zint (a test peer) of each symbology the bridge names decode
// to what zbarimg (another peer) reads on the same page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "recognition_library.h"
#include "scratch_dir.h"
#include "test_peers.h"

namespace {

// Runs the command through the shell and gathers its standard output. The exit status is dropped
// and a failed popen gives an empty string, so callers judge success by whether there is output.
std::string run(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        pclose(p);
    }
    return out;
}

// Pixels run row by row from the top, w bytes to a row without padding. A width of 0 means the
// file could not be read.
struct Gray {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

// A 1-, 8- or 24-bit BMP file as gray.
Gray readBmp(const std::string &path)
{
    // A file that does not open leaves b empty, and the size test below then returns the empty
    // Gray.
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Gray g;
    // 14 bytes of file header and 40 of info header; the fixed offsets read below all lie inside
    // them.
    if (b.size() < 54)
        return g;
    // memcpy because the header fields are not aligned for a 32-bit load. The bytes are taken in
    // host order, which matches the file on a little-endian machine.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    const uint32_t offset = u32(10);
    const int32_t w = int32_t(u32(18)), h = int32_t(u32(22));
    const int bits = b[28] | b[29] << 8;
    // A negative height means that the rows are stored from the top down.
    const int ah = h < 0 ? -h : h;
    // BMP rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
    // words, so 32 bytes for 30 of data.
    const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
    if (w <= 0 || offset + stride * size_t(ah) > b.size())
        return g;
    g.w = w;
    g.h = ah;
    g.px.resize(size_t(w) * size_t(ah));
    for (int y = 0; y < ah; ++y) {
        // With a positive height the bottom row is stored first, so y 0 takes the last stored row.
        const uint8_t *row = &b[offset + stride * size_t(h < 0 ? y : ah - 1 - y)];
        for (int x = 0; x < w; ++x) {
            uint8_t v;
            if (bits == 1) {
                // The leftmost pixel is the highest bit of its byte.
                const int index = (row[x / 8] >> (7 - x % 8)) & 1;
                v = b[54 + size_t(index) * 4]; // the palette's blue, gray here
            } else if (bits == 8) {
                v = row[x];
            } else {
                // Stored as B, G, R, weighted 1, 2, 1; the sum over 4 keeps white at 255.
                v = uint8_t((row[x * 3] + 2 * row[x * 3 + 1] + row[x * 3 + 2]) / 4);
            }
            g.px[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    }
    return g;
}

void writePgm(const std::string &path, int w, int h, const std::vector<uint8_t> &px)
{
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char *>(px.data()), std::streamsize(px.size()));
}

// Both readers get the same pixels: zbarimg from a PGM file, the library from memory. Its text is
// compared with what zbarimg printed rather than with the data given to zint, since a symbology
// may add a check digit or be reported in another form.
TEST(BarcodeThroughTheLibrary, ZintSymbolsDecodeAsZbarimgReadsThem)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.barcodeDetection, nullptr) << lvtest::programLibrary().error();
    // The shell prints a path for a tool it finds and nothing for one it lacks.
    if (run("command -v zint").empty() || run("command -v zbarimg").empty())
        LVTEST_PEER_MISSING("zint or zbarimg");
    // zint is the number passed to its -b option, type the value the library must report, and
    // colour selects a 24-bit page instead of an 8-bit one. EAN-13 and EAN-8 share number 13: 12
    // digits of data make the one, 7 the other.
    struct Case {
        const char *name;
        int zint;
        const char *data;
        int32_t type;
        bool colour;
    } cases[] = {
        {"Code 128", 20, "LUMIVEX-128", LV_BARCODE_CODE128, false},
        {"Code 39", 8, "CODE39TEST", LV_BARCODE_CODE39, true},
        {"EAN-13", 13, "590123412345", LV_BARCODE_EAN13, false},
        {"EAN-8", 13, "9638507", LV_BARCODE_EAN8, false},
        {"UPC-A (read as EAN-13)", 34, "01234567890", LV_BARCODE_EAN13, true},
        {"UPC-E (read as EAN-13)", 37, "0123456", LV_BARCODE_EAN13, false},
        {"Interleaved 2 of 5", 3, "12345678", LV_BARCODE_I25, false},
        {"Codabar", 18, "A40156B", LV_BARCODE_CODABAR, false},
        {"Code 93", 25, "CODE93", LV_BARCODE_CODE93, false},
        {"QR Code", 58, "Lumivex QR bridge", LV_BARCODE_QRCODE, true},
        {"DataBar", 29, "0950110153001", LV_BARCODE_DATABAR, false},
        {"DataBar Expanded", 31, "[01]98898765432106", LV_BARCODE_DATABAR_EXP, false},
    };
    const lvtest::TempDir folder;
    const std::string dir = folder.path() + "/";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = dir + "zint_symbol.bmp", pgm = dir + "barcode_page.pgm";
        // The single quotes carry the spaces and brackets of the data through the shell, so the
        // data must not contain a single quote itself. Each case overwrites the files of the one
        // before.
        run("zint -b " + std::to_string(c.zint) + " -d '" + c.data + "' --filetype=bmp -o " + bmp + " >/dev/null 2>&1");
        const Gray sym = readBmp(bmp);
        ASSERT_GT(sym.w, 0);
        // The symbol on a page with a margin, at (60, 40).
        const int w = sym.w + 120, h = sym.h + 80;
        // The margin is 60 columns on either side and 40 rows above and below, filled with a light
        // gray.
        std::vector<uint8_t> page(size_t(w) * size_t(h), 250);
        for (int y = 0; y < sym.h; ++y)
            std::memcpy(&page[size_t(y + 40) * size_t(w) + 60], &sym.px[size_t(y) * size_t(sym.w)], size_t(sym.w));
        writePgm(pgm, w, h, page);
        std::string expected = run("zbarimg -q --raw " + pgm + " 2>/dev/null");
        ASSERT_FALSE(expected.empty()) << "zbarimg read nothing";
        expected.pop_back(); // its newline

        NIDATA ni{};
        ni.InImage.Pixel = uint32_t(w);
        ni.InImage.Line = uint32_t(h);
        ni.InImage.XRes = ni.InImage.YRes = 300;
        std::vector<uint8_t> data = page;
        // Three equal channels keep the colour page identical in content to the gray one, so the
        // same expected text holds for both.
        if (c.colour) {
            data.resize(page.size() * 3);
            for (size_t k = 0; k < page.size(); ++k)
                data[k * 3] = data[k * 3 + 1] = data[k * 3 + 2] = page[k];
        }
        ni.InImage.ScanMode = c.colour ? 4 : 2;
        ni.InImage.BitsPerPixel = c.colour ? 24 : 8;
        ni.InImage.BytesPerLine = uint32_t(w) * (c.colour ? 3 : 1);
        // Once with any type allowed and once with the symbol's own; either way the item must
        // report the exact type.
        for (const int32_t type : {int32_t(LV_BARCODE_ANY), c.type}) {
            BarcodeRegion region{0, 0, -1, -1, type, 0};
            BarcodeResult *list = nullptr;
            // Starts at 1 so that the 0 expected below proves the call wrote it.
            long status = 1;
            ASSERT_EQ(lib.barcodeDetection(data.data(), &list, &ni, &region, &status), 0);
            EXPECT_EQ(status, 0);
            ASSERT_NE(list, nullptr) << "nothing decoded";
            ASSERT_EQ(list->count, 1);
            BarcodeItem item;
            // Copied out bytewise, so nothing here depends on how the items are aligned in the
            // list.
            std::memcpy(&item, &list->items[0], sizeof item);
            EXPECT_EQ(std::string(item.text), expected);
            EXPECT_EQ(item.type, c.type);
            // The symbol's corner lies inside where it was put.
            EXPECT_GE(item.x, 60 - 2);
            EXPECT_LE(item.x, 60 + sym.w);
            EXPECT_GE(item.y, 40 - 2);
            EXPECT_LE(item.y, 40 + sym.h);
            // The text is an allocation of its own, apart from the list, so both have to be
            // released.
            lib.freeMemory(item.text);
            lib.freeMemory(list);
        }
        // A region beside the symbol finds nothing.
        BarcodeRegion empty{0, 0, 50, 30, 0, 0};
        BarcodeResult *list = nullptr;
        long status = 1;
        // The region ends at column 49 and row 29, short of the symbol at (60, 40). Finding
        // nothing is still a success: the result is 0 and the list stays null.
        EXPECT_EQ(lib.barcodeDetection(data.data(), &list, &ni, &empty, &status), 0);
        EXPECT_EQ(list, nullptr);
    }
}

// Arguments alone are tested here, so neither zint nor zbarimg is needed. The page is blank, and
// an accepted call therefore returns 0 with no list.
TEST(BarcodeThroughTheLibrary, ExportChecks)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.barcodeDetection, nullptr) << lvtest::programLibrary().error();
    std::vector<uint8_t> page(100 * 60, 255);
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = 100;
    ni.InImage.Line = 60;
    ni.InImage.BytesPerLine = 100;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    // Shared by all the calls and never reset, which works because each case must leave it null.
    BarcodeResult *list = nullptr;
    // src false passes a null page; bpl replaces the row length for that case; result and status
    // are the two answers expected.
    struct Case {
        const char *name;
        bool src;
        BarcodeRegion region;
        uint32_t bpl;
        long result, status;
    } cases[] = {
        {"no page", false, {0, 0, -1, -1, 0, 0}, 100, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"whole page", true, {0, 0, -1, -1, 0, 0}, 100, 0, 0},
        {"region the page's size", true, {0, 0, 100, 60, 0, 0}, 100, 0, 0},
        {"region one pixel wider", true, {0, 0, 101, 60, 0, 0}, 100, ERR_BADVALUE, SS_ILLEGALDATA},
        {"region one line higher", true, {0, 0, 100, 61, 0, 0}, 100, ERR_BADVALUE, SS_ILLEGALDATA},
        {"rows shorter than the page", true, {0, 0, -1, -1, 0, 0}, 99, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    // The limits are tried from both sides: a region of 100 x 60 passes while 101 or 61 fails, and
    // rows of 99 bytes are too short for 100 pixels of 8 bits.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ni.InImage.BytesPerLine = c.bpl;
        BarcodeRegion region = c.region;
        long status = 1;
        EXPECT_EQ(lib.barcodeDetection(c.src ? page.data() : nullptr, &list, &ni, &region, &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(list, nullptr);
    }
    // The last case left 99 here. Without the reset the calls below could be refused for their row
    // length instead of for the null argument each one tests.
    ni.InImage.BytesPerLine = 100;
    BarcodeRegion region{0, 0, -1, -1, 0, 0};
    long status = 1;
    // A null list pointer gives the same result as a missing page, unlike the other null arguments
    // below, which give ERR_BADVALUE.
    EXPECT_EQ(lib.barcodeDetection(page.data(), nullptr, &ni, &region, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(lib.barcodeDetection(page.data(), &list, nullptr, &region, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    EXPECT_EQ(lib.barcodeDetection(page.data(), &list, &ni, nullptr, &status), ERR_BADVALUE);
    // With no status to write to, the return value alone reports the error.
    EXPECT_EQ(lib.barcodeDetection(page.data(), &list, &ni, &region, nullptr), ERR_BADVALUE);
}

} // namespace
