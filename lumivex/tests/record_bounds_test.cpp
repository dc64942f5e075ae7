// Every image export handed records whose stride or size no real buffer
// backs: strides that turn negative or wrap in 32-bit row arithmetic, and
// regions past the largest image the library takes. Each is refused with
// the parameter code before a byte of the source is read (under
// AddressSanitizer a read through such a record aborts the run).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_pages.h"
#include "export_table.h"

namespace {

using lvtest::ExportCall;
using lvtest::ImageExport;

struct BadRecord {
    const char *name;
    void (*spoil)(LVINIMAGE &in);
};

const BadRecord kBadRecords[] = {
    {"StrideAllOnes", [](LVINIMAGE &in) { in.BytesPerLine = 0xFFFFFFFFu; }},
    {"StrideSignBit", [](LVINIMAGE &in) { in.BytesPerLine = 0x80000000u; }},
    {"StrideSignBitOneLine", [](LVINIMAGE &in) { in.BytesPerLine = 0x80000000u, in.Line = 1; }},
    {"TwoLinesOfHalfTheAddressRoom", [](LVINIMAGE &in) { in.BytesPerLine = 0x7FFFFFFFu, in.Line = 2; }},
    {"HugeHeight", [](LVINIMAGE &in) { in.Line = 0x40000000u; }},
    {"OffsetPastTheRoom", [](LVINIMAGE &in) { in.y = 0xFFFF, in.BytesPerLine = 0x10000u * 3; }},
    {"HugeWidthAndStride", [](LVINIMAGE &in) { in.Pixel = 0xFFFFFFFFu, in.BytesPerLine = 0xFFFFFFFFu; }},
};

struct Case {
    const ImageExport *op;
    const BadRecord *record;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const ImageExport &e : lvtest::kImageExports)
        for (const BadRecord &r : kBadRecords)
            cases.push_back({&e, &r});
    return cases;
}

long run(const ImageExport &e, NIDATA ni, long *status)
{
    std::vector<uint8_t> page = lvtest::exportPage(e.page);
    std::vector<uint8_t> ir(lvtest::kPageWidth * lvtest::kPageHeight, 200);
    void *des = nullptr;
    const long result = e.call(ExportCall{page.data(), ir.data(), &des, &ni, status});
    FreeMemory(des);
    return result;
}

class RecordBounds : public ::testing::TestWithParam<Case> {};

TEST_P(RecordBounds, RefusedWithTheParameterCode)
{
    const ImageExport &e = *GetParam().op;
    // An export not built yet refuses every request alike.
    long goodStatus = 0;
    const long good = run(e, lvtest::exportRecord(e.page), &goodStatus);
    long status = 0;
    NIDATA bad = lvtest::exportRecord(e.page);
    GetParam().record->spoil(bad.InImage);
    const long result = run(e, bad, &status);
    if (good == ERR_NOTSUPPORT && goodStatus == SS_FUNCTIONUNSPPORTED)
        return;
    EXPECT_EQ(result, ERR_BADVALUE) << e.name;
    if (!e.statusUnused)
        EXPECT_EQ(status, SS_ILLEGALDATA) << e.name;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(info.param.op->name) + "_" + info.param.record->name;
}

INSTANTIATE_TEST_SUITE_P(EveryExport, RecordBounds, ::testing::ValuesIn(allCases()), caseName);

} // namespace
