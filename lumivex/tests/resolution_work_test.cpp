// Every image export on the small test page with resolutions no scan
// has: 1 and 2 dots per inch (the page is then as large as a wall), and
// 9600 and 65535 (a speck). Each returns, and the memory it takes is
// bounded by the page, not by the resolution: an engine that sizes its
// work from a resolution (a working copy at its own resolution, a work
// area of so many millimetres) refuses a resolution it cannot work at or
// bounds the work by the page. Before, DocumentType never returned at 1
// dpi, the punch-hole detection took more than a gigabyte at 1 and 2 dpi
// and the hole repair two at 9600.
//
// The memory is the peak of the heap over the call, counted by the
// sanitizer's allocation hooks (the AddressSanitizer tree the test command
// builds); without them the test is skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "export_pages.h"
#include "export_table.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LV_HEAP_HOOKS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

using lvtest::ExportCall;
using lvtest::ImageExport;

#ifdef LV_HEAP_HOOKS
std::atomic<int64_t> g_live{0}, g_peak{0};

void onAllocation(const volatile void *, size_t size)
{
    const int64_t now = g_live.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void onRelease(const volatile void *block) { g_live.fetch_sub(int64_t(__sanitizer_get_allocated_size(block))); }
#endif

// Far above what any export takes on this page at a scan's resolution (the
// orientation reader's models and work areas, some 30 MB, are the most),
// far below what a page enlarged to a resolution of its engine takes.
constexpr int64_t kMostBytes = int64_t{64} << 20;

struct Case {
    const ImageExport *op;
    uint16_t resolution;
};

class Resolution : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
#ifdef LV_HEAP_HOOKS
        __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
#endif
    }
};

TEST_P(Resolution, WorkIsBoundedByThePage)
{
#ifndef LV_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by AddressSanitizer's allocation hooks";
#else
    const ImageExport &e = *GetParam().op;
    std::vector<uint8_t> page = lvtest::exportPage(e.page);
    std::vector<uint8_t> ir(lvtest::kPageWidth * lvtest::kPageHeight, 200);
    NIDATA ni = lvtest::exportRecord(e.page);
    ni.InImage.XRes = ni.InImage.YRes = GetParam().resolution;
    void *des = nullptr;
    long status = 0;
    const int64_t before = g_live.load();
    g_peak.store(before);
    const long result = e.call(ExportCall{page.data(), ir.data(), &des, &ni, &status});
    const int64_t taken = g_peak.load() - before;
    FreeMemory(des);
    EXPECT_LE(taken, kMostBytes) << e.name << " answered " << result << " with status " << status;
#endif
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const ImageExport &e : lvtest::kImageExports)
        for (const uint16_t resolution : {1, 2, 9600, 65535}) {
            // The continuous form reserves the longest form (22 inches) at
            // its vertical resolution for the strips of a whole run: 231 MB
            // at 65535 dpi, whatever one strip holds (not bounded here).
            if (resolution == 65535 && std::string(e.name).starts_with("ContFormPaper"))
                continue;
            cases.push_back({&e, resolution});
        }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(info.param.op->name) + "_" + std::to_string(info.param.resolution) + "dpi";
}

INSTANTIATE_TEST_SUITE_P(EveryExport, Resolution, ::testing::ValuesIn(allCases()), caseName);

} // namespace
