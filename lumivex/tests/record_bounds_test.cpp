// Every image export handed the records of hostile_records.h, whose
// stride or size no real buffer backs. Each is refused with the parameter
// code before a byte of the source is read (under AddressSanitizer a read
// through such a record aborts the run) and before anything is allocated
// by it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export_pages.h"
#include "export_table.h"
#include "hostile_records.h"

namespace {

using lvtest::BadRecord;
using lvtest::ExportCall;
using lvtest::ImageExport;

struct Case {
    const ImageExport *op;
    const BadRecord *record;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const ImageExport &e : lvtest::kImageExports)
        for (const BadRecord &r : lvtest::kBadRecords)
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

void expectRefused(const Case &c)
{
    const ImageExport &e = *c.op;
    long status = 0;
    NIDATA bad = lvtest::exportRecord(e.page);
    c.record->spoil(bad.InImage);
    const long result = run(e, bad, &status);
    EXPECT_EQ(result, ERR_BADVALUE) << e.name;
    if (!e.statusUnused)
        EXPECT_EQ(status, SS_ILLEGALDATA) << e.name;
}

class RecordBounds : public ::testing::TestWithParam<Case> {};

TEST_P(RecordBounds, RefusedWithTheParameterCode) { expectRefused(GetParam()); }

// At debug level 10 and above the memory probe at the top of an export
// reads and rewrites the last byte of the source as the record places it:
// an export that probes before it checks the record reads far outside
// the page.
class RecordBoundsWithMemoryProbe : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        folder_ = (std::filesystem::temp_directory_path() / "lv_bounds_probe_XXXXXX").string();
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        SetDebugMode(10, folder_.c_str());
    }
    static void TearDownTestSuite()
    {
        SetDebugMode(0, folder_.c_str());
        std::filesystem::remove_all(folder_);
    }
    static std::string folder_;
};
std::string RecordBoundsWithMemoryProbe::folder_;

TEST_P(RecordBoundsWithMemoryProbe, RefusedBeforeTheProbeReadsTheSource) { expectRefused(GetParam()); }

// A fixed-size crop (AutoCrop bit 0x04) takes its size from the caller's
// OutImage.ImageWidth and ImageHeight: a size no buffer could hold is
// refused with the parameter code by every crop entry, on the
// carrier-sheet route as on the JPEG crop's, before an output is sized by
// it (32-bit products of it wrapped before).
TEST(FixedSize, NoBufferCouldHoldIsRefused)
{
    for (const char *name : {"DeskewCrop", "GetDeskewCropContImage", "JpegCropEx", "SwitchBackground"}) {
        const ImageExport *e = nullptr;
        for (const ImageExport &x : lvtest::kImageExports)
            if (std::string(x.name) == name)
                e = &x;
        ASSERT_NE(e, nullptr) << name;
        NIDATA ni = lvtest::exportRecord(e->page);
        ni.OutImage.AutoCrop = 0x05; // crop, fixed size, carrier sheets looked for
        ni.OutImage.ImageWidth = 0xFFFFFFFFu;
        ni.OutImage.ImageHeight = 0xFFFFFFFFu;
        long status = 0;
        EXPECT_EQ(run(*e, ni, &status), ERR_BADVALUE) << name;
        EXPECT_EQ(status, SS_ILLEGALDATA) << name;
    }
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(info.param.op->name) + "_" + info.param.record->name;
}

INSTANTIATE_TEST_SUITE_P(EveryExport, RecordBounds, ::testing::ValuesIn(allCases()), caseName);
INSTANTIATE_TEST_SUITE_P(EveryExport, RecordBoundsWithMemoryProbe, ::testing::ValuesIn(allCases()), caseName);

} // namespace
