// The scan path on its threads: the backend's reader thread, the ring and
// the callback from the scripted driver's read thread, through the same
// calls a frontend makes. Run under ThreadSanitizer (label "threads").
#include "Lifecycle.h"
#include "Options.h"
#include "ScanStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace mrz;
namespace fs = std::filesystem;

// Blocks the image library and the driver allocate at their initialisation
// (and in their static constructors) are reported
// once the backend has unloaded it (the frames are gone then); they are the
// library's, not the backend's. The library's process-lifetime state records
// (allocator, logger) are made on first use, which for the allocator is the
// first JPEG decode on the reader thread.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libubsan\nleak:LV_InitializeLibEx2\nleak:call_init\nleak:decodeJpegPart\n";
}

namespace {

class ScanPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/mrz-reader-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir = pattern;
        fs::create_directories(dir / "home/Documents/Pelo");
        std::ofstream(dir / "home/Documents/Pelo/Pelo.json")
            << "{\n    \"PID\": \"0101\",\n    \"ProductName\": \"MERROW Heron\",\n    \"SerialNo\": \"FAKE0001\",\n"
               "    \"VID\": \"3A5D\",\n    \"VendorName\": \"Merrow\"\n}\n";
        std::ofstream(dir / "DeviceList_merrow_rz_series.conf")
            << "\"zvfake\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n";
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        BackendExit();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    Zorvik_Scanner *open(const char *script)
    {
        setenv("MRZ_FAKE_SCRIPT", script, 1);
        BackendInit(nullptr);
        SANE_Handle h = nullptr;
        EXPECT_EQ(SANE_STATUS_GOOD, BackendOpen("netscan:3A5D:0101", &h));
        return static_cast<Zorvik_Scanner *>(h);
    }

    static void setString(Zorvik_Scanner *s, int option, const char *value)
    {
        std::vector<char> v(value, value + std::strlen(value) + 1);
        ASSERT_EQ(SANE_STATUS_GOOD, ControlOption(s, option, SANE_ACTION_SET_VALUE, v.data(), nullptr));
    }
    static void setWord(Zorvik_Scanner *s, int option, SANE_Word w)
    {
        ASSERT_EQ(SANE_STATUS_GOOD, ControlOption(s, option, SANE_ACTION_SET_VALUE, &w, nullptr));
    }

    // Reads one page to its end; returns its bytes.
    static uint64_t readPage(Zorvik_Scanner *s)
    {
        std::vector<SANE_Byte> buffer(32768);
        uint64_t total = 0;
        for (;;) {
            SANE_Int n = 0;
            const int st = ReadScan(s, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n);
            if (st == SANE_STATUS_EOF)
                return total;
            EXPECT_EQ(SANE_STATUS_GOOD, st);
            if (st != SANE_STATUS_GOOD)
                return total;
            total += static_cast<uint64_t>(n);
        }
    }

    fs::path dir;
};

} // namespace

TEST_F(ScanPath, PagesLeaveTheRingInOrderUntilTheFeederIsEmpty)
{
    const struct {
        const char *script;
        const char *mode;
        const char *source;
        int pages;
    } cases[] = {
        {"sheets=3;jpeg=0", "Gray", "ADF Front", 3},
        {"sheets=2;jpeg=1", "Color", "ADF Duplex", 4},
        {"sheets=2;jpeg=1;parts=2", "Lineart", "ADF Front", 2},
    };
    for (const auto &c : cases) {
        Zorvik_Scanner *s = open(c.script);
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, c.mode);
        setString(s, OPT_SOURCE, c.source);
        setWord(s, OPT_RESOLUTION, 100);
        int pages = 0;
        int st;
        while ((st = StartScan(s)) == SANE_STATUS_GOOD) {
            SANE_Parameters p{};
            GetParameters(s, &p);
            EXPECT_EQ(uint64_t(p.bytes_per_line) * uint64_t(p.lines), readPage(s)) << c.script;
            ++pages;
        }
        EXPECT_EQ(SANE_STATUS_NO_DOCS, st) << c.script;
        EXPECT_EQ(c.pages, pages) << c.script;
        BackendClose(s);
        BackendExit();
    }
}

TEST_F(ScanPath, CancelFromAnotherThreadEndsAStalledPage)
{
    // The driver stops half way through the first side; a cancel stored
    // from elsewhere (as a signal handler would) must end the wait.
    Zorvik_Scanner *s = open("sheets=3;jpeg=0;stall=1");
    ASSERT_NE(nullptr, s);
    setWord(s, OPT_RESOLUTION, 100);
    std::thread canceller([s] {
        // Once the driver has the page (and stalls in it).
        for (int i = 0; i < 1000 && !s->start_scan.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CancelScan(s);
    });
    const auto t0 = std::chrono::steady_clock::now();
    const int st = StartScan(s);
    canceller.join();
    EXPECT_EQ(SANE_STATUS_CANCELLED, st);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The next job works.
    EXPECT_EQ(SANE_STATUS_GOOD, StartScan(s));
    EXPECT_GT(readPage(s), 0u);
    BackendClose(s);
}

TEST_F(ScanPath, SecondOpenIsBusyAndExitClosesTheOpenHandle)
{
    Zorvik_Scanner *s = open("sheets=1;jpeg=0");
    ASSERT_NE(nullptr, s);
    SANE_Handle other = nullptr;
    EXPECT_EQ(SANE_STATUS_DEVICE_BUSY, BackendOpen("netscan:3A5D:0101", &other));
    EXPECT_EQ(nullptr, other);
    // A job left running: exit must close it before unloading the driver.
    ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
    BackendExit();
    EXPECT_EQ(nullptr, g_pCurrentScanner);
}

#ifdef MRZ_ZVCMS_PATH
TEST_F(ScanPath, ColourMatchOffersTheLibrarysModesOnlyWithTheLibrary)
{
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "merrow_rz_series" / "libZVCMS.so_x64";
    fs::remove(beside);
    auto listOf = [](Zorvik_Scanner *s) {
        std::vector<std::string> entries;
        for (const SANE_String_Const *p = s->opt[OPT_COLOR_MATCH].constraint.string_list; *p; ++p)
            entries.emplace_back(*p);
        return entries;
    };
    Zorvik_Scanner *s = open("sheets=1;jpeg=0");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((std::vector<std::string>{"None", "Document"}), listOf(s));
    BackendExit();

    fs::copy_file(MRZ_ZVCMS_PATH, beside, fs::copy_options::overwrite_existing);
    s = open("sheets=1;jpeg=0");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ((std::vector<std::string>{"None", "Document", "Photo", "Mix", "sRGB"}), listOf(s));
    // A colour page in photo mode without the scanner's profile stays as
    // scanned (the library refuses the profile), and scanning goes on.
    setString(s, OPT_COLOR_MATCH, "Photo");
    setWord(s, OPT_RESOLUTION, 75);
    EXPECT_EQ(SANE_STATUS_GOOD, StartScan(s));
    EXPECT_GT(readPage(s), 0u);
    BackendExit();
    fs::remove(beside);
}
#endif
