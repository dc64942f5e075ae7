// Opening and closing a scanner again and again must not grow the process:
// every open loads the driver and the image library and every close
// unloads them, and what they allocated in between goes with them.
#include "FakeScannerFixture.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MRZ_ASAN 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MRZ_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MRZ_TSAN 1
#endif

#ifdef MRZ_ASAN
#include <sanitizer/allocator_interface.h>
#endif

using namespace mrz;

namespace {

// Bytes the process's allocator holds for live blocks.
uint64_t liveBytes()
{
#ifdef MRZ_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

class OpenClose : public mrz::testing::FakeScannerTest {};

} // namespace

TEST_F(OpenClose, ThousandCyclesKeepMemoryFlat)
{
    std::ofstream(dir / "DeviceList_merrow_rz_series.conf")
        << "\"zvfake\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n";
    setenv("MRZ_FAKE_SCRIPT", "sheets=1", 1);
    ASSERT_EQ(SANE_STATUS_GOOD, BackendInit(nullptr));
    auto cycle = [] {
        SANE_Handle h = nullptr;
        ASSERT_EQ(SANE_STATUS_GOOD, BackendOpen("netscan:3A5D:0101", &h));
        BackendClose(h);
    };
    // The first cycles settle what stays for the process (the device list,
    // the loader's own caches).
    for (int i = 0; i < 20; ++i)
        cycle();
    const uint64_t live = liveBytes(), resident = residentBytes();
    // A thousand cycles without a sanitizer. Under one, every load
    // relocates and registers a library several times the size (about 90 ms
    // of CPU a cycle under AddressSanitizer): a hundred cycles there, held
    // to the same bound a cycle, which the old 4.6 KB a cycle exceeds nine
    // times over.
#if defined(MRZ_ASAN) || defined(MRZ_TSAN)
    constexpr int kCycles = 100;
#else
    constexpr int kCycles = 1000;
#endif
    for (int i = 0; i < kCycles; ++i) {
        cycle();
        if (HasFatalFailure())
            return;
    }
    const int64_t liveGrowth = static_cast<int64_t>(liveBytes()) - static_cast<int64_t>(live);
    const int64_t residentGrowth = static_cast<int64_t>(residentBytes()) - static_cast<int64_t>(resident);
    std::printf("after %d cycles: live bytes %+lld, resident %+lld\n", kCycles, static_cast<long long>(liveGrowth),
                static_cast<long long>(residentGrowth));
    // Each load left 4.6 KB of the image library's records behind before.
    // Without a sanitizer both figures now stay within a few bytes a cycle
    // (about 5). Under one, every load of instrumented code at a new
    // address adds the runtime's own records of its globals and coverage,
    // which it never frees: about 260 bytes a cycle, and resident pages.
#if defined(MRZ_ASAN) || defined(MRZ_TSAN)
    EXPECT_LT(liveGrowth, 512 * kCycles);
#else
    EXPECT_LT(liveGrowth, 32 * kCycles);
    EXPECT_LT(residentGrowth, 1024 * kCycles);
#endif
}
