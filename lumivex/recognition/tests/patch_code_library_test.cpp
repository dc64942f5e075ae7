// PatchCode through libLumivex: every sheet the creator draws is read
// back by the reader at 200 and 300 dpi, turned by up to 3 degrees and
// with noise, in gray, bilevel and colour; pages without a patch read 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition_library.h"
#include "skewed_page.h"

namespace {

const std::vector<int64_t> kTypes = {-1025, -1026, -1027, -1028, -1029, -1030, -1031, -1032,
                                     -1033, -1034, -1044, -1045, -1046, -1047, -1048, -1049};

NIDATA pageRecord(uint32_t w, uint32_t h, uint8_t bits, uint8_t scanMode, uint16_t res)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanMode = scanMode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = (w * bits + 7) / 8;
    ni.InImage.XRes = ni.InImage.YRes = res;
    return ni;
}

// A sheet drawn through the export, copied out of the library's buffer.
std::vector<uint8_t> createSheet(const recogtest::Library &lib, int64_t type, NIDATA ni)
{
    void *out = nullptr;
    long status = 1;
    EXPECT_EQ(lib.patchCode(nullptr, &out, &ni, &type, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out, nullptr);
    if (out == nullptr)
        return {};
    const size_t n = size_t(ni.InImage.BytesPerLine) * ni.InImage.Line;
    std::vector<uint8_t> sheet(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + n);
    lib.freeMemory(out);
    return sheet;
}

long readPage(const recogtest::Library &lib, std::vector<uint8_t> &page, NIDATA ni, long *status)
{
    *status = 1;
    return lib.patchCode(page.data(), nullptr, &ni, nullptr, status);
}

TEST(PatchCodeThroughTheLibrary, EverySheetReadsBackSkewedAndNoisy)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.patchCode, nullptr) << lvtest::programLibrary().error();
    const double angles[] = {-3.0, -1.5, 0.0, 1.0, 2.2, 3.0};
    int k = 0;
    for (const uint16_t res : {200, 300}) {
        const uint32_t w = uint32_t(4.5 * res), h = uint32_t(5.5 * res);
        for (const int64_t type : kTypes) {
            const double degrees = angles[k % 6];
            SCOPED_TRACE(testing::Message() << "type " << type << " at " << res << " dpi, " << degrees << " degrees");
            const NIDATA ni = pageRecord(w, h, 8, 2, res);
            const std::vector<uint8_t> sheet = createSheet(lib, type, ni);
            ASSERT_FALSE(sheet.empty());
            std::vector<uint8_t> page = recogtest::skewedGray(sheet, int(w), int(h), degrees, 10.0, uint32_t(++k));
            long status = 0;
            EXPECT_EQ(readPage(lib, page, ni, &status), 0);
            EXPECT_EQ(status, type);
        }
    }
}

TEST(PatchCodeThroughTheLibrary, BilevelAndColourSheets)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.patchCode, nullptr) << lvtest::programLibrary().error();
    struct Case {
        const char *name;
        uint8_t bits, scanMode;
        int64_t type;
    } cases[] = {
        {"1 bit", 1, 1, -1029},
        {"24-bit RGB", 24, 4, -1046},
        {"32-bit RGBX", 32, 8, -1033},
        {"32-bit XRGB", 32, 16, -1048},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = pageRecord(1300, 1700, c.bits, c.scanMode, 300);
        std::vector<uint8_t> sheet = createSheet(lib, c.type, ni);
        ASSERT_FALSE(sheet.empty());
        long status = 0;
        EXPECT_EQ(readPage(lib, sheet, ni, &status), 0);
        EXPECT_EQ(status, c.type);
        // The same sheet as a region inside a wider page with padded rows.
        const uint32_t bpl = ni.InImage.BytesPerLine, pad = 64, offsetBytes = 32;
        std::vector<uint8_t> wide(size_t(bpl + pad) * (1700 + 10), 0xFF);
        for (uint32_t y = 0; y < 1700; ++y)
            std::memcpy(&wide[size_t(y + 10) * (bpl + pad) + offsetBytes], &sheet[size_t(y) * bpl], bpl);
        NIDATA region = ni;
        region.InImage.BytesPerLine = bpl + pad;
        region.InImage.y = 10;
        region.InImage.x = uint16_t(offsetBytes * 8 / c.bits);
        EXPECT_EQ(readPage(lib, wide, region, &status), 0);
        EXPECT_EQ(status, c.type);
    }
}

// The rows of the first bar of a gray sheet: the first dark run of its
// middle column (the label lies left of it).
std::pair<uint32_t, uint32_t> firstBarRows(const std::vector<uint8_t> &sheet, uint32_t w, uint32_t h)
{
    uint32_t y = 0;
    while (y < h && sheet[size_t(y) * w + w / 2] >= 128)
        ++y;
    uint32_t end = y;
    while (end < h && sheet[size_t(end) * w + w / 2] < 128)
        ++end;
    return {y, end};
}

// Sheets whose two copies of the bars disagree: the top copy's first bar
// missing or grown to 1.6 times its height (a torn or smudged edge), or
// the same damage to the mirrored bottom copy. Such a sheet is no patch
// (status 0), never another type; the sheet whole still reads as its
// type. Types, sizes, resolutions, poses and the damage are drawn from
// seeds; PATCH_SHEET_SEEDS=first,count runs others.
TEST(PatchCodeThroughTheLibrary, SheetsWhoseCopiesDisagreeAreNoPatch)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.patchCode, nullptr) << lvtest::programLibrary().error();
    uint32_t first = 1, count = 16;
    if (const char *env = std::getenv("PATCH_SHEET_SEEDS"))
        std::sscanf(env, "%u,%u", &first, &count);
    int wrongType = 0, missed = 0, whole = 0, damaged = 0;
    for (uint32_t seed = first; seed < first + count; ++seed) {
        std::mt19937 random(seed);
        auto next = [&](uint32_t n) { return uint32_t(random() % n); };
        const int64_t type = kTypes[seed % kTypes.size()];
        const uint16_t res = uint16_t(150 + 50 * next(4));
        const uint32_t w = uint32_t((4.0 + next(46) / 10.0) * res), h = uint32_t((3.6 + next(75) / 10.0) * res);
        const double degrees = next(41) / 10.0 - 2.0;
        const NIDATA ni = pageRecord(w, h, 8, 2, res);
        const std::vector<uint8_t> sheet = createSheet(lib, type, ni);
        ASSERT_FALSE(sheet.empty());
        const auto [top, end] = firstBarRows(sheet, w, h);

        ASSERT_LT(end, h / 2);
        const uint32_t grown = top - std::min(top, (end - top) * 6 / 10);
        // 0 whole; 1 top bar missing; 2 top bar grown; 3, 4 the same at the bottom.
        for (int damage = 0; damage <= 4; ++damage) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ": type " << type << ", " << res << " dpi, " << w
                                            << " x " << h << ", " << degrees << " degrees, damage " << damage);
            std::vector<uint8_t> page = sheet;
            const bool missing = damage == 1 || damage == 3;
            for (uint32_t y = missing ? top : grown; damage > 0 && y < (missing ? end : top); ++y) {
                const uint32_t row = damage <= 2 ? y : h - 1 - y;
                std::memset(&page[size_t(row) * w], missing ? 255 : 0, w);
            }
            std::vector<uint8_t> scan = recogtest::skewedGray(page, int(w), int(h), degrees, 8.0, seed * 5 + uint32_t(damage));
            long status = 1;
            EXPECT_EQ(readPage(lib, scan, ni, &status), 0);
            if (damage == 0) {
                EXPECT_EQ(status, type);
                whole += status == type;
            } else {
                EXPECT_EQ(status, 0);
                damaged += status == 0;
                wrongType += status != 0 && status != type;
                missed += status == type;
            }
        }
    }
    std::printf("seeds %u-%u: %d of %u whole sheets read; damaged sheets: %d no patch, %d another type, %d their "
                "type\n",
                first, first + count - 1, whole, count, damaged, wrongType, missed);
}

TEST(PatchCodeThroughTheLibrary, PagesWithoutAPatch)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.patchCode, nullptr) << lvtest::programLibrary().error();
    const uint32_t w = 1275, h = 1650;
    const NIDATA ni = pageRecord(w, h, 8, 2, 150);
    std::vector<uint8_t> blank(size_t(w) * h, 240);
    // Lines of "text": short dark runs every 0.15 inch.
    std::vector<uint8_t> text(size_t(w) * h, 245);
    for (uint32_t y = 150; y + 12 < h - 150; y += 22)
        for (uint32_t yy = y; yy < y + 10; ++yy)
            for (uint32_t x = 100; x < w - 100; ++x)
                if ((x / 7) % 5 != 0)
                    text[size_t(yy) * w + x] = 30;
    for (std::vector<uint8_t> *page : {&blank, &text}) {
        std::vector<uint8_t> noisy = recogtest::skewedGray(*page, int(w), int(h), 1.0, 8.0, 3);
        long status = 0;
        EXPECT_EQ(readPage(lib, noisy, ni, &status), 0);
        EXPECT_EQ(status, 0);
    }
}

TEST(PatchCodeThroughTheLibrary, ExportChecks)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.patchCode, nullptr) << lvtest::programLibrary().error();
    long status = 1;
    // Neither a create type nor a page.
    NIDATA ni = pageRecord(1000, 1200, 1, 1, 200);
    EXPECT_EQ(lib.patchCode(nullptr, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    // -1040 is no type: the call reads, and without a page refuses.
    int64_t notAType = -1040;
    void *out = nullptr;
    EXPECT_EQ(lib.patchCode(nullptr, &out, &ni, &notAType, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(out, nullptr);
    // Creating without pDes.
    int64_t type = -1025;
    EXPECT_EQ(lib.patchCode(nullptr, nullptr, &ni, &type, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    // pNi NULL.
    EXPECT_EQ(lib.patchCode(nullptr, &out, nullptr, &type, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    // A 1-bit sheet 1000 pixels wide: 125 bytes a line; OutMode from ScanMode.
    ASSERT_EQ(lib.patchCode(nullptr, &out, &ni, &type, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(int(ni.OutImage.BW.BytesPerLine), 125);
    EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), 1000u);
    EXPECT_EQ(uint32_t(ni.OutImage.ImageHeight), 1200u);
    EXPECT_EQ(int(ni.OutImage.OutMode), 1);
    lib.freeMemory(out);
    // A BytesPerLine shorter than the region's rows is refused by the
    // record check.
    std::vector<uint8_t> page(200 * 1200, 0xFF);
    NIDATA shortLines = pageRecord(1000, 1200, 8, 2, 300);
    shortLines.InImage.BytesPerLine = 200;
    EXPECT_EQ(lib.patchCode(page.data(), nullptr, &shortLines, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
}

} // namespace
