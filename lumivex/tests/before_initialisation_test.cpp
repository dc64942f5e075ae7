// Every image export answers a client that has not initialised the library
// yet as it answers one that has: the same result, status, output size and
// output bytes. The library's engines and their links to one another (the
// carrier-sheet route of the crop, the orientation entry) are there from
// the moment the library is loaded; the first initialisation only reads
// settings, identifies the scanner and binds libjpeg.
//
// This program never initialises the library before the second half of
// its last test, so it runs alone in its process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_pages.h"
#include "export_table.h"

namespace {

using lvtest::ExportCall;
using lvtest::ImageExport;

struct Outcome {
    long result = 0;
    long status = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

Outcome runOnce(const ImageExport &e)
{
    std::vector<uint8_t> page = lvtest::exportPage(e.page);
    std::vector<uint8_t> ir(lvtest::kPageWidth * lvtest::kPageHeight, 200);
    NIDATA ni = lvtest::exportRecord(e.page);
    Outcome o;
    void *des = nullptr;
    o.result = e.call(ExportCall{page.data(), ir.data(), &des, &ni, &o.status});
    o.width = ni.OutImage.ImageWidth;
    o.height = ni.OutImage.ImageHeight;
    if (o.result >= 0 && des != nullptr && e.outBits != 0) {
        const uint64_t n = (uint64_t{o.width} * e.outBits + 7) / 8 * o.height;
        const auto *p = static_cast<const uint8_t *>(des);
        o.bytes.assign(p, p + n);
    }
    FreeMemory(des);
    return o;
}

std::vector<Outcome> runAll()
{
    std::vector<Outcome> all;
    for (const ImageExport &e : lvtest::kImageExports)
        all.push_back(runOnce(e));
    return all;
}

// The strip-wise crop of a sheet-fed page, which takes the carrier-sheet
// route unless AutoCrop bit 0x10 turns it off: a first page before any
// initialisation is an ordinary first document.
TEST(BeforeInitialisation, StripWiseCropTakesTheCarrierSheetRoute)
{
    ASSERT_EQ(GetLibInitializeCount(), 0);
    std::vector<uint8_t> page = lvtest::exportPage(lvtest::PageKind::Gray);
    for (uint8_t autoCrop : {uint8_t{0x01}, uint8_t{0x11}}) {
        NIDATA ni = lvtest::exportRecord(lvtest::PageKind::Gray);
        ni.OutImage.AutoCrop = autoCrop;
        long status = -99, request = -1;
        EXPECT_EQ(DeskewCropCont(page.data(), nullptr, &ni, nullptr, &status, &request), LV_OK) << int(autoCrop);
        EXPECT_NE(status, SS_FUNCTIONUNSPPORTED) << int(autoCrop);
        void *out = nullptr;
        EXPECT_EQ(GetDeskewCropContImage(page.data(), &out, &ni, nullptr, &status, 0), LV_OK) << int(autoCrop);
        EXPECT_NE(out, nullptr) << int(autoCrop);
        FreeMemory(out);
        // The next call starts a run of its own.
        DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status, &request);
    }
}

TEST(BeforeInitialisation, EveryExportAnswersAsAfterTheFirstInitialisation)
{
    ASSERT_EQ(GetLibInitializeCount(), 0);
    const std::vector<Outcome> before = runAll();
    ASSERT_EQ(InitializeLib(nullptr), 0);
    const std::vector<Outcome> after = runAll();
    EXPECT_EQ(TerminateLib(), 0);
    size_t k = 0;
    for (const ImageExport &e : lvtest::kImageExports) {
        const Outcome &b = before[k], &a = after[k];
        ++k;
        EXPECT_EQ(b.result, a.result) << e.name;
        if (!e.statusUnused)
            EXPECT_EQ(b.status, a.status) << e.name;
        EXPECT_EQ(b.width, a.width) << e.name;
        EXPECT_EQ(b.height, a.height) << e.name;
        EXPECT_EQ(b.bytes, a.bytes) << e.name;
    }
}

} // namespace
