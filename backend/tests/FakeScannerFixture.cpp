// FakeScannerFixture.cpp - the fixture's steps.
#include "FakeScannerFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

// The image library frees its records when it is unloaded; what the
// sanitizer runtime itself keeps is left out.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libubsan\n";
}

namespace mrz::testing {

namespace fs = std::filesystem;

// HOME and SANE_CONFIG_DIR are redirected here because open() starts the backend afterwards, which
// then runs against this test's own folder.
void FakeScannerTest::SetUp()
{
    char pattern[] = "/tmp/mrz-reader-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be a writable array. A fatal failure
    // here skips the test body.
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir = pattern;
    fs::create_directories(dir / "home/Documents/Pelo");
    std::ofstream(dir / "home/Documents/Pelo/Pelo.json")
        << "{\n    \"PID\": \"0101\",\n    \"ProductName\": \"MERROW Heron\",\n    \"SerialNo\": \"FAKE" << getpid()
        << "\",\n    \"VID\": \"3A5D\",\n    \"VendorName\": \"Merrow\"\n}\n";
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
}

void FakeScannerTest::TearDown()
{
    // The backend is shut down while its home and configuration folder still exist.
    BackendExit();
    unsetenv("MRZ_FAKE_LOG");
    std::error_code ec;
    // With an error code passed, a failed removal is ignored instead of throwing out of the
    // teardown.
    fs::remove_all(dir, ec);
}

Zorvik_Scanner *FakeScannerTest::open(const char *script, const char *model)
{
    // Opening the file truncates it, so a later open() in the same test can name another model.
    // The stream closes at the end of the statement, before BackendInit.
    std::ofstream(dir / "DeviceList_merrow_rz_series.conf")
        << "\"" << model << "\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n";
    setenv("MRZ_FAKE_SCRIPT", script, 1);
    BackendInit(nullptr);
    SANE_Handle h = nullptr;
    // ASSERT needs a void function, so a failed open is only recorded here and callers check the
    // returned handle for null.
    EXPECT_EQ(SANE_STATUS_GOOD, BackendOpen("netscan:3A5D:0101", &h));
    return static_cast<Zorvik_Scanner *>(h);
}

void FakeScannerTest::setString(Zorvik_Scanner *s, int option, const char *value)
{
    // ControlOption takes a non-const pointer, so the value is copied with its terminator: "Gray"
    // becomes 5 bytes.
    std::vector<char> v(value, value + std::strlen(value) + 1);
    ASSERT_EQ(SANE_STATUS_GOOD, ControlOption(s, option, SANE_ACTION_SET_VALUE, v.data(), nullptr)) << value;
}

void FakeScannerTest::setWord(Zorvik_Scanner *s, int option, SANE_Word w)
{
    ASSERT_EQ(SANE_STATUS_GOOD, ControlOption(s, option, SANE_ACTION_SET_VALUE, &w, nullptr)) << option;
}

uint64_t FakeScannerTest::readPage(Zorvik_Scanner *s)
{
    std::vector<SANE_Byte> buffer(32768);
    uint64_t total = 0;
    for (;;) {
        SANE_Int n = 0;
        const int st = ReadScan(s, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n);
        if (st == SANE_STATUS_EOF)
            return total;
        // A status other than good or end of page is recorded as a failure, and the return below
        // keeps the loop from spinning on it.
        EXPECT_EQ(SANE_STATUS_GOOD, st);
        if (st != SANE_STATUS_GOOD)
            return total;
        total += static_cast<uint64_t>(n);
    }
}

} // namespace mrz::testing
