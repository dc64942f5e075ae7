// Every image export handed an output buffer the caller allocated itself
// (static storage here, as a language binding or a stack buffer would be):
// the library either writes the same output into it or refuses it with the
// parameter code, and never re-allocates or frees it (AddressSanitizer
// aborts on either).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "export_pages.h"
#include "export_table.h"

namespace {

using lvtest::ExportCall;
using lvtest::ImageExport;

// The caller's buffer: far larger than any output of the test page.
alignas(16) uint8_t g_callerBuffer[1 << 20];

uint64_t outputBytes(const NIDATA &ni, int bits)
{
    const uint64_t w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
    return (w * bits + 7) / 8 * h;
}

struct Outcome {
    long result = 0;
    long status = 0;
    NIDATA ni{};
    std::vector<uint8_t> bytes;
};

// initialIsLibrarys: the initial buffer came from the library, so what
// the call leaves in *pDes is freed whatever it is.
Outcome runWith(const ImageExport &e, void *initial, bool initialIsLibrarys = false)
{
    std::vector<uint8_t> page = lvtest::exportPage(e.page);
    std::vector<uint8_t> ir(lvtest::kPageWidth * lvtest::kPageHeight, 200);
    Outcome o;
    o.ni = lvtest::exportRecord(e.page);
    void *des = initial;
    o.result = e.call(ExportCall{page.data(), ir.data(), &des, &o.ni, &o.status});
    if (o.result >= 0 && des != nullptr && e.outBits != 0) {
        const auto *p = static_cast<const uint8_t *>(des);
        const uint64_t n = std::min<uint64_t>(outputBytes(o.ni, e.outBits), sizeof g_callerBuffer);
        o.bytes.assign(p, p + n);
    }
    if (des != initial || initialIsLibrarys)
        FreeMemory(des);
    return o;
}

class CallerBuffer : public ::testing::TestWithParam<ImageExport> {};

TEST_P(CallerBuffer, IsWrittenIntoOrRefusedNeverReallocated)
{
    const ImageExport &e = GetParam();
    const Outcome own = runWith(e, nullptr);
    std::memset(g_callerBuffer, 0xA5, sizeof g_callerBuffer);
    const Outcome caller = runWith(e, g_callerBuffer);
    const bool refused = (caller.result == ERR_BADVALUE && caller.status == SS_ILLEGALDATA) ||
                         // a stream export told no capacity for the buffer
                         (caller.result == ERR_ILLEGALINPUTBUFFER && e.outBits == 0);
    if (refused) {
        // A refused buffer is left as it was.
        for (size_t i = 0; i < sizeof g_callerBuffer; ++i)
            ASSERT_EQ(g_callerBuffer[i], 0xA5) << e.name << " at " << i;
        return;
    }
    if (own.result == ERR_LOWMEMORY && caller.result >= 0) {
        // Exports that only write into a caller's buffer fail without one.
        EXPECT_NE(caller.bytes, std::vector<uint8_t>(caller.bytes.size(), 0xA5)) << e.name;
        return;
    }
    EXPECT_EQ(caller.result, own.result) << e.name;
    EXPECT_EQ(caller.status, own.status) << e.name;
    EXPECT_EQ(+caller.ni.OutImage.ImageWidth, +own.ni.OutImage.ImageWidth) << e.name;
    EXPECT_EQ(+caller.ni.OutImage.ImageHeight, +own.ni.OutImage.ImageHeight) << e.name;
    if (!own.bytes.empty())
        EXPECT_EQ(caller.bytes, own.bytes) << e.name;
}

const ImageExport &exportNamed(const char *name)
{
    for (const ImageExport &x : lvtest::kImageExports)
        if (std::string(x.name) == name)
            return x;
    throw std::runtime_error(name);
}

// A block of the library's own allocator is still grown: the small
// black-and-white output of one export comes back from a gray one holding
// the whole gray page.
TEST(CallerBuffer, LibraryBlocksAreStillGrown)
{
    const ImageExport &gray = exportNamed("GrayQuality");
    const Outcome own = runWith(gray, nullptr);
    ASSERT_GE(own.result, 0);
    ASSERT_EQ(own.bytes.size(), uint64_t{lvtest::kPageWidth} * lvtest::kPageHeight);

    const ImageExport &bw = exportNamed("lThreshold");
    std::vector<uint8_t> page = lvtest::exportPage(bw.page);
    NIDATA ni = lvtest::exportRecord(bw.page);
    ni.OutImage.OutMode = 1;
    long status = 0;
    void *block = nullptr;
    ASSERT_GE(bw.call(ExportCall{page.data(), nullptr, &block, &ni, &status}), 0);
    ASSERT_NE(block, nullptr);
    const Outcome grown = runWith(gray, block, true);
    EXPECT_EQ(grown.result, own.result);
    EXPECT_EQ(grown.bytes, own.bytes);
}

// Exports whose output has a size of their own (a crop, a turned,
// resampled, corrected or merged page, a page of form paper): no buffer of
// the caller's own can be known to hold it. One far too small for any
// page is refused with the parameter code, and neither it nor *pDes is
// touched.
const char *const kOutputsOfTheirOwnSize[] = {
    "AutoOrientation",
    "AutoOrientation_Bilevel",
    "AutoResolution",
    "BookScanCorrection",
    "ContFormPaper",
    "DeskewCrop",
    "DeskewCrop_FB_NoUpperCover",
    "ImageMagnification",
    "Merge2Side",
    "OMRCorrection",
    "SwitchBackground",
    "TaiwanIDCard",
};

TEST(CallerBuffer, TooSmallForAnOutputOfItsOwnSizeIsRefused)
{
    for (const char *name : kOutputsOfTheirOwnSize) {
        const ImageExport &e = exportNamed(name);
        std::vector<uint8_t> page = lvtest::exportPage(e.page);
        std::vector<uint8_t> ir(lvtest::kPageWidth * lvtest::kPageHeight, 200);
        NIDATA ni = lvtest::exportRecord(e.page);
        const auto block = std::make_unique<uint8_t[]>(64);
        std::memset(block.get(), 0x5A, 64);
        void *des = block.get();
        long status = 0;
        EXPECT_EQ(e.call(ExportCall{page.data(), ir.data(), &des, &ni, &status}), ERR_BADVALUE) << name;
        EXPECT_EQ(status, SS_ILLEGALDATA) << name;
        EXPECT_EQ(des, static_cast<void *>(block.get())) << name;
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(block[i], 0x5A) << name << " at " << i;
    }
}

std::string caseName(const ::testing::TestParamInfo<ImageExport> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryExport, CallerBuffer, ::testing::ValuesIn(lvtest::kImageExports), caseName);

} // namespace
