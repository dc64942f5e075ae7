// Every image export handed an output buffer in *pDes. The one rule
// (frame/output_buffer.h): a buffer of the caller's own, whose size the
// library cannot know, is refused with the parameter code (-4003 with
// -1007; a stream export told no capacity, -4007 with -1018) before any
// work, and neither written, grown nor freed; a block of this library is
// grown to what the export writes, whatever its size. Here the caller's
// buffer is 64 bytes followed by an unreadable page, so a write past it
// faults with or without AddressSanitizer; the library's is 64 bytes too.
// Before, 14 exports wrote a whole page into the caller's 64 bytes, and 4
// wrote past a library block of 64 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "export_pages.h"
#include "export_table.h"
#include "guarded_bytes.h"

namespace {

using lvtest::ExportCall;
using lvtest::ImageExport;

// A block of this library of 8 x 8 x `scale`^2 bytes: GrayQuality's output
// of a colour page of that size.
void *libraryBlock(uint32_t scale)
{
    const uint32_t side = 8 * scale;
    std::vector<uint8_t> px(size_t{side} * side * 3, 200);
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = ni.InImage.Line = side;
    ni.InImage.BytesPerLine = 3 * side;
    ni.InImage.XRes = ni.InImage.YRes = 100;
    ni.OutImage.Gray.Mode = 2;
    void *des = nullptr;
    long status = 0;
    GrayQuality(px.data(), &des, &ni, nullptr, &status);
    return des;
}

uint64_t outputBytes(const NIDATA &ni, int bits)
{
    const uint64_t w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
    return (w * bits + 7) / 8 * h;
}

struct Outcome {
    long result = 0;
    long status = 0;
    NIDATA ni{};
    void *des = nullptr;
    std::vector<uint8_t> bytes;
};

constexpr uint8_t kUnwritten = 0x5A;

// Whether the block still holds kUnwritten in all its bytes.
bool unwritten(const void *block, size_t bytes)
{
    const auto *p = static_cast<const uint8_t *>(block);
    return std::all_of(p, p + bytes, [](uint8_t b) { return b == kUnwritten; });
}

// The export with `initial` in *pDes (of initialBytes of kUnwritten when
// it is the library's); what it leaves there is freed when it is the
// library's (a new block, or the given library block grown). An output
// left in the given block unwritten is none (an export with nothing to do
// still gives its size).
Outcome runWith(const ImageExport &e, void *initial, bool initialIsLibrarys, size_t initialBytes = 0)
{
    std::vector<uint8_t> page = lvtest::exportPage(e.page);
    std::vector<uint8_t> ir(lvtest::kPageWidth * lvtest::kPageHeight, 200);
    Outcome o;
    o.ni = lvtest::exportRecord(e.page);
    void *des = initial;
    o.result = e.call(ExportCall{page.data(), ir.data(), &des, &o.ni, &o.status});
    o.des = des;
    const bool none = des == initial && initialIsLibrarys && unwritten(des, initialBytes);
    if (o.result >= 0 && des != nullptr && e.outBits != 0 && !none) {
        const auto *p = static_cast<const uint8_t *>(des);
        o.bytes.assign(p, p + outputBytes(o.ni, e.outBits));
    }
    if (des != initial || initialIsLibrarys)
        FreeMemory(des);
    return o;
}

// The caller's list of found angles comes with its count (its size is the
// caller's by contract, not this rule's).
bool listWithCount(const ImageExport &e) { return std::string(e.name).starts_with("DeskewCropOnlyDetectAngle"); }

class CallerBuffer : public ::testing::TestWithParam<ImageExport> {};

TEST_P(CallerBuffer, OfTheCallersOwnIsRefusedUntouched)
{
    const ImageExport &e = GetParam();
    if (listWithCount(e))
        GTEST_SKIP() << "the caller's list of angles comes with its count";
    const lvtest::GuardedBytes buffer(64);
    ASSERT_NE(buffer.data(), nullptr);
    std::memset(buffer.data(), 0xA5, 64);
    const Outcome own = runWith(e, nullptr, false);
    const Outcome caller = runWith(e, buffer.data(), false);
    EXPECT_EQ(caller.des, static_cast<void *>(buffer.data())) << e.name;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(buffer.data()[i], 0xA5) << e.name << " at " << i;
    if (e.outBits == 0 && caller.result >= 0)
        return; // writes no image through *pDes
    const bool refused = (caller.result == ERR_BADVALUE && (e.statusUnused || caller.status == SS_ILLEGALDATA)) ||
                         (e.outBits == 0 && caller.result == ERR_ILLEGALINPUTBUFFER);
    // An export that refuses the page for another reason first has made
    // no output either; one that makes an output refuses the buffer.
    if (own.result >= 0 || e.outBits != 0)
        EXPECT_TRUE(refused || (own.result < 0 && caller.result == own.result))
            << e.name << " answered " << caller.result << " with status " << caller.status;
}

TEST_P(CallerBuffer, OfTheLibraryIsGrownToTheOutput)
{
    const ImageExport &e = GetParam();
    if (listWithCount(e))
        GTEST_SKIP() << "the caller's list of angles comes with its count";
    // The reference: a block large enough for any output of the page (some
    // exports take no NULL output).
    constexpr size_t kLarge = 512 * 512, kSmall = 64;
    void *large = libraryBlock(64);
    void *small = libraryBlock(1);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    std::memset(large, kUnwritten, kLarge);
    std::memset(small, kUnwritten, kSmall);
    const Outcome reference = runWith(e, large, true, kLarge);
    const Outcome grown = runWith(e, small, true, kSmall);
    EXPECT_EQ(grown.result, reference.result) << e.name;
    EXPECT_EQ(grown.status, reference.status) << e.name;
    EXPECT_EQ(+grown.ni.OutImage.ImageWidth, +reference.ni.OutImage.ImageWidth) << e.name;
    EXPECT_EQ(+grown.ni.OutImage.ImageHeight, +reference.ni.OutImage.ImageHeight) << e.name;
    EXPECT_EQ(grown.bytes, reference.bytes) << e.name;
}

std::string caseName(const ::testing::TestParamInfo<ImageExport> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryExport, CallerBuffer, ::testing::ValuesIn(lvtest::kImageExports), caseName);

} // namespace
