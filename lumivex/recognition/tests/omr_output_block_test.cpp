// What OMRCorrection does with the block the caller's *pDes holds: NULL
// gets a new block, a block of this library (an earlier output) is grown
// and reused, the scan named as its own destination is left alone. The
// output is made only once the page's marks match the template, so every
// failure leaves *pDes as it was, and a template that cannot match the
// scan costs no page of its size. Nothing is lost: the library's tracked
// usage comes back to where it was once the caller frees what *pDes ends
// with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "omr_form.h"

namespace {

// A block of this library holding `bytes` bytes of `fill`.
uint8_t *libraryBlock(size_t bytes, uint8_t fill)
{
    auto *block = static_cast<uint8_t *>(AllocateMemory(nullptr, uint32_t(bytes), 0));
    if (block != nullptr)
        std::memset(block, fill, bytes);
    return block;
}

TEST(OMRCorrectionOutputBlock, IsReusedOrReleasedNeverLost)
{
    const lvtest::LogCapture tracking(LV_DEBUG_TRACKING);
    const recogtest::Form form = recogtest::drawForm();
    const lvtest::TempDir folder;
    const std::string path = folder.file("omr_output_block.json");
    recogtest::writeFile(path, recogtest::templateText(form));
    const size_t pageBytes = form.px.size();

    // The corrected page as a caller with no block gets it.
    std::vector<uint8_t> reference;
    {
        NIDATA ni = recogtest::grayRecord(form.width, form.height, 200);
        std::vector<uint8_t> scan = form.px;
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(OMRCorrection(scan.data(), &out, &ni, path.c_str(), &status), 0);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(uint64_t(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight, pageBytes);
        reference.assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + pageBytes);
        FreeMemory(out);
    }

    enum class Held {
        Nothing,
        SmallBlock,
        LargeBlock,
        TheScan
    };
    enum class After {
        NewBlock,
        Kept,
        Null
    };
    const struct Case {
        const char *name;
        Held held;
        bool blankScan;  // no mark on the page: fails before the output is made
        bool noTemplate; // fails before the output is made
        long result, status;
        After after;
    } cases[] = {
        {"no block", Held::Nothing, false, false, 0, 0, After::NewBlock},
        {"an earlier output too small", Held::SmallBlock, false, false, 0, 0, After::NewBlock},
        {"an earlier output large enough", Held::LargeBlock, false, false, 0, 0, After::Kept},
        {"the scan itself", Held::TheScan, false, false, 0, 0, After::NewBlock},
        {"no template, an earlier output", Held::SmallBlock, false, true, ERR_FILEERROR, SS_FILEERROR, After::Kept},
        {"no template, the scan itself", Held::TheScan, false, true, ERR_FILEERROR, SS_FILEERROR, After::Kept},
        {"no marks, an earlier output", Held::LargeBlock, true, false, ERR_FAIL, SS_NODATA, After::Kept},
        {"no marks, the scan itself", Held::TheScan, true, false, ERR_FAIL, SS_NODATA, After::Kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = MemoryUsage_Current();
        // The scan in a block of this library, as a client that scanned
        // through it holds it.
        uint8_t *scan = libraryBlock(pageBytes, 255);
        ASSERT_NE(scan, nullptr);
        if (!c.blankScan)
            std::memcpy(scan, form.px.data(), pageBytes);
        const std::vector<uint8_t> scanBefore(scan, scan + pageBytes);
        uint8_t *held = nullptr;
        if (c.held == Held::SmallBlock)
            held = libraryBlock(16, 0x5A);
        else if (c.held == Held::LargeBlock)
            held = libraryBlock(pageBytes + 64, 0x5A);
        else if (c.held == Held::TheScan)
            held = scan;
        if (c.held != Held::Nothing)
            ASSERT_NE(held, nullptr);

        NIDATA ni = recogtest::grayRecord(form.width, form.height, 200);
        void *out = held;
        long status = 1;
        const std::string file = c.noTemplate ? folder.file("omr_no_such_template.json") : path;
        EXPECT_EQ(OMRCorrection(scan, &out, &ni, file.c_str(), &status), c.result);
        EXPECT_EQ(status, c.status);
        switch (c.after) {
        case After::NewBlock:
            EXPECT_NE(out, nullptr);
            EXPECT_NE(out, static_cast<void *>(scan));
            break;
        case After::Kept: EXPECT_EQ(out, static_cast<void *>(held)); break;
        case After::Null: EXPECT_EQ(out, nullptr); break;
        }
        if (c.result == 0 && out != nullptr)
            EXPECT_EQ(std::memcmp(out, reference.data(), pageBytes), 0);
        // The scan is read, never written.
        EXPECT_EQ(std::memcmp(scan, scanBefore.data(), pageBytes), 0);
        if (out != scan)
            FreeMemory(out);
        FreeMemory(scan);
        EXPECT_EQ(MemoryUsage_Current(), before);
    }
}

// A template whose page is 20000 x 20000 (400 MB) against a scan whose
// marks it does not have: the scan is refused as any unmatched one is,
// without a page of the template's size ever allocated or cleared (before,
// every such call took the page and cleared it first).
TEST(OMRCorrectionOutputBlock, ATemplateThatCannotMatchMakesNoPage)
{
    const lvtest::LogCapture tracking(LV_DEBUG_TRACKING);
    const lvtest::TempDir folder;
    const std::string path = folder.file("omr_huge_page.json");
    recogtest::writeFile(path, "[{\"full size\":[{\"width\":\"20000\",\"height\":\"20000\"}],\"mark\":[{"
                               "\"range\":{\"x0\":\"0\",\"y0\":\"0\",\"x1\":\"160\",\"y1\":\"120\"},\"pos\":{"
                               "\"x0\":\"10\",\"y0\":\"10\",\"x1\":\"19\",\"y1\":\"19\",\"centre x\":\"14\","
                               "\"centre y\":\"14\"}}]},{\"sort\":[{\"x\":\"14\",\"y\":\"14\"},{\"x\":\"144\","
                               "\"y\":\"14\"},{\"x\":\"14\",\"y\":\"104\"},{\"x\":\"144\",\"y\":\"104\"}]}]");
    std::vector<uint8_t> scan(160 * 120, 250);
    for (int y = 50; y < 60; ++y)
        for (int x = 70; x < 80; ++x)
            scan[size_t(y) * 160 + x] = 10; // one mark: no corners
    NIDATA ni = recogtest::grayRecord(160, 120, 200);
    void *out = nullptr;
    long status = 1;
    EXPECT_EQ(OMRCorrection(scan.data(), &out, &ni, path.c_str(), &status), ERR_FAIL);
    EXPECT_EQ(status, SS_NODATA);
    EXPECT_EQ(out, nullptr);
    EXPECT_LT(MemoryUsage_Max(), uint32_t{1} << 28);
}

} // namespace
