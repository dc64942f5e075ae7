// The scan path on its threads: the backend's reader thread, the ring and
// the callback from the scripted driver's read thread, through the same
// calls a frontend makes. Run under ThreadSanitizer (label "threads").
#include "Binding.h"
#include "FakeScannerFixture.h"
#include "Sessions.h"
#include "Status.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace mrz;
namespace fs = std::filesystem;

namespace {

class ScanPath : public mrz::testing::FakeScannerTest {};

// Whether the session's reader comes to wait for the frontend (a page it
// has not asked for, or a slot it has not given back) or ends, however
// slow the machine; the ten minutes only guard against a reader that does
// neither.
bool readerWaitsForTheFrontend(Zorvik_Scanner *s)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < guard) {
        {
            std::lock_guard<std::mutex> lock(s->ring.mutex);
            if (s->ring.readerWaitsForFrontend || s->ring.done)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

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
        setWord(s, OPT_BR_Y, SANE_FIX(80.0)); // the ring's order is the point, not the page's size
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

// A sheet is taken in only for a page the frontend asks for: after N pages
// the driver has started N sides (the rear of a two-sided sheet already in
// is read at once), however long the frontend then waits. The job's first
// sheet goes page by page; once the frontend asks for a page of the second
// sheet, a job of the cache modes "Memory Size" and "Page Number" goes on
// in batch mode (the driver's job restarted with its own parameters),
// while "None" stays page by page. The log names the parameters the driver
// took: page or batch mode, and after how many sides.
TEST_F(ScanPath, ASheetIsTakenInOnlyForAPageTheFrontendAsksFor)
{
    const struct {
        const char *source;
        const char *cache;
        int asked;
        int sides;
        const char *modes;
    } cases[] = {
        {"ADF Front", "Memory Size", 1, 1, "page@0"},
        {"ADF Front", "Page Number", 2, 2, "page@0 batch@1"},
        {"ADF Front", "Memory Size", 3, 3, "page@0 batch@1"},
        {"ADF Back", "None", 2, 2, "page@0"},
        {"ADF Duplex", "Memory Size", 1, 2, "page@0"},
        {"ADF Duplex", "Memory Size", 3, 4, "page@0 batch@2"},
        {"ADF Duplex", "None", 3, 4, "page@0"},
    };
    const fs::path log = dir / "fake.log";
    setenv("MRZ_FAKE_LOG", log.c_str(), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + ", " + c.cache + ", " + std::to_string(c.asked) + " pages");
        fs::remove(log);
        Zorvik_Scanner *s = open("sheets=6;jpeg=0");
        ASSERT_NE(nullptr, s);
        setString(s, OPT_SOURCE, c.source);
        setString(s, OPT_CACHE_MODE, c.cache);
        setWord(s, OPT_RESOLUTION, 75);
        setWord(s, OPT_BR_Y, SANE_FIX(30.0));
        for (int page = 0; page < c.asked; ++page) {
            ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
            EXPECT_GT(readPage(s), 0u);
        }
        // A reader that reads ahead has shown it once it waits for the
        // frontend or has ended: it starts no side before the frontend acts.
        EXPECT_TRUE(readerWaitsForTheFrontend(s));
        CancelScan(s);
        BackendClose(s);
        BackendExit();
        std::ifstream in(log);
        int started = 0;
        std::string modes;
        for (std::string line; std::getline(in, line);) {
            started += line.rfind("ZVStartScan ", 0) == 0 ? 1 : 0;
            if (line.rfind("ZVSetParameter CtrlMode ", 0) == 0) {
                const bool page = std::stol(line.substr(24)) & 1;
                modes += (modes.empty() ? "" : " ") + std::string(page ? "page@" : "batch@") + std::to_string(started);
            }
        }
        EXPECT_EQ(c.sides, started);
        EXPECT_EQ(c.modes, modes);
    }
    unsetenv("MRZ_FAKE_LOG");
}

TEST_F(ScanPath, JpegPagesAreDecodedIntoMemoryKeptFromPageToPage)
{
    // Colour pages whole and gray pages in two parts: the slots hold the
    // compressed streams, and every page is decoded when sane_start takes
    // it, into the session's one page buffer, the same from the first page
    // to the last.
    for (const char *script : {"sheets=4;jpeg=1", "sheets=4;jpeg=1;parts=2"}) {
        Zorvik_Scanner *s = open(script);
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, std::string_view(script).find("parts") == std::string_view::npos ? "Color" : "Gray");
        setString(s, OPT_SOURCE, "ADF Duplex");
        setWord(s, OPT_RESOLUTION, 100);
        std::set<const uint8_t *> buffers;
        int pages = 0;
        uint64_t largestStream = 0, smallestPage = UINT64_MAX;
        while (StartScan(s) == SANE_STATUS_GOOD) {
            SANE_Parameters p{};
            GetParameters(s, &p);
            const uint64_t page = readPage(s);
            EXPECT_EQ(uint64_t(p.bytes_per_line) * uint64_t(p.lines), page) << script;
            smallestPage = std::min(smallestPage, page);
            buffers.insert(s->driver_buffer.bytes.data());
            ++pages;
            std::lock_guard<std::mutex> lock(s->ring.mutex);
            for (int i = 0; i < s->ring.slotsInUse; ++i) {
                const ScanTransferBuffer &slot = s->ring.slots[size_t(i)];
                if (!slot.isUsing || !slot.isTransferDone)
                    continue;
                EXPECT_FALSE(slot.jpegParts.empty()) << script;
                largestStream = std::max(largestStream, slot.dataSize);
            }
        }
        EXPECT_EQ(8, pages) << script;
        EXPECT_EQ(1u, buffers.size()) << script;
        EXPECT_EQ(0u, s->ring.decoded.capacity()) << script;
        // What waited in the slots was the compressed pages.
        EXPECT_LT(largestStream, smallestPage) << script;
        BackendClose(s);
        BackendExit();
    }
}

namespace {

// Counts the image library's JPEG decodes and passes them on.
std::atomic<int> g_decodes{0};
decltype(&::JpegDecoder) g_realDecoder = nullptr;

long CountingDecoder(void *src, void **des, pLNIDATA ni, unsigned long *size, long *status)
{
    ++g_decodes;
    return g_realDecoder(src, des, ni, size, status);
}

} // namespace

TEST_F(ScanPath, OnlyJpegPagesReachTheJpegDecoder)
{
    // A raw page goes from the driver to the frontend without JPEG work,
    // whether or not the image library could decode; a JPEG page is
    // decoded once, when sane_start takes it.
    const struct {
        const char *script;
        int decodesPerPage;
    } cases[] = {{"sheets=2;jpeg=0", 0}, {"sheets=2;jpeg=1", 1}};
    for (const auto &c : cases) {
        Zorvik_Scanner *s = open(c.script);
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, "Color");
        setString(s, OPT_SOURCE, "ADF Duplex");
        setWord(s, OPT_RESOLUTION, 100);
        g_realDecoder = Libs().lv.JpegDecoder;
        ASSERT_NE(nullptr, g_realDecoder) << c.script;
        Libs().lv.JpegDecoder = CountingDecoder;
        g_decodes = 0;
        int pages = 0;
        while (StartScan(s) == SANE_STATUS_GOOD) {
            EXPECT_GT(readPage(s), 0u) << c.script;
            ++pages;
        }
        EXPECT_EQ(4, pages) << c.script;
        EXPECT_EQ(c.decodesPerPage * pages, g_decodes.load()) << c.script;
        Libs().lv.JpegDecoder = g_realDecoder;
        BackendClose(s);
        BackendExit();
    }
}

namespace {

// Hands the image library the second page's stream damaged: cut at half,
// or a run of its coded bytes overwritten. The library decodes what it can
// and reports the damage (status -1007) with answer 0.
int g_damage = 0; // 1 cut, 2 overwritten
long DamagingDecoder(void *src, void **des, pLNIDATA ni, unsigned long *size, long *status)
{
    if (++g_decodes != 2 || !src || !size || *size < 2048)
        return g_realDecoder(src, des, ni, size, status);
    std::vector<uint8_t> stream(static_cast<uint8_t *>(src), static_cast<uint8_t *>(src) + *size);
    unsigned long n = *size;
    if (g_damage == 1)
        n /= 2;
    else
        for (size_t i = stream.size() / 2; i < stream.size() / 2 + 16; ++i)
            stream[i] = stream[i] == 0xFF ? 0xFF : static_cast<uint8_t>(i * 37 + 1) == 0xFF ? 0x17 : static_cast<uint8_t>(i * 37 + 1);
    const long r = g_realDecoder(stream.data(), des, ni, &n, status);
    return r;
}

} // namespace

// A JPEG page whose decode reports damage is never handed over as a good
// page: sane_start answers an I/O error where the page would come, after
// the pages before it. (It was handed over whole, its undecodable rows
// filled.)
TEST_F(ScanPath, ADamagedJpegPageIsNoPage)
{
    for (int damage : {1, 2}) {
        SCOPED_TRACE(damage == 1 ? "cut" : "overwritten");
        Zorvik_Scanner *s = open("sheets=3;jpeg=1");
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, "Color");
        setString(s, OPT_SOURCE, "ADF Front");
        setWord(s, OPT_RESOLUTION, 100);
        g_realDecoder = Libs().lv.JpegDecoder;
        ASSERT_NE(nullptr, g_realDecoder);
        Libs().lv.JpegDecoder = DamagingDecoder;
        g_decodes = 0;
        g_damage = damage;
        int pages = 0, status = SANE_STATUS_GOOD;
        while ((status = StartScan(s)) == SANE_STATUS_GOOD) {
            EXPECT_GT(readPage(s), 0u);
            ++pages;
        }
        EXPECT_EQ(1, pages);
        EXPECT_EQ(SANE_STATUS_IO_ERROR, status);
        Libs().lv.JpegDecoder = g_realDecoder;
        BackendClose(s);
        BackendExit();
    }
}

TEST_F(ScanPath, CancelFromAnotherThreadEndsAStalledPage)
{
    // The driver stops half way through the first side until cancelled; a
    // cancel stored from elsewhere (as a signal handler would) must end the
    // wait: a start that returns at all was ended by it, however long the
    // machine took.
    Zorvik_Scanner *s = open("sheets=3;jpeg=0;stall=1");
    ASSERT_NE(nullptr, s);
    setWord(s, OPT_RESOLUTION, 100);
    std::atomic<bool> returned{false};
    std::thread canceller([s, &returned] {
        // Once the driver has the page, or the start has returned.
        while (!s->start_scan.load() && !returned)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CancelScan(s);
    });
    const int st = StartScan(s);
    returned = true;
    canceller.join();
    EXPECT_EQ(SANE_STATUS_CANCELLED, st);
    // The next job works.
    EXPECT_EQ(SANE_STATUS_GOOD, StartScan(s));
    EXPECT_GT(readPage(s), 0u);
    BackendClose(s);
}

TEST_F(ScanPath, APageLargerThanItsSlotIsNotADriverStatus)
{
    // The backend stops a page that runs past its slot; a driver that
    // reports the calibration error must still be heard as that error.
    const struct {
        const char *script;
        bool overrun;
    } cases[] = {
        {"sheets=2;jpeg=0;oversize=1", true},
        {"sheets=2;jpeg=0;fault=1;faultcode=2020", false},
    };
    setenv("SANE_DEBUG_MERROW_RZ_SERIES", "1", 1);
    for (const auto &c : cases) {
        Zorvik_Scanner *s = open(c.script);
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, "Gray");
        setWord(s, OPT_RESOLUTION, 100);
        setWord(s, OPT_BR_Y, SANE_FIX(50.0));
        ::testing::internal::CaptureStderr();
        const int st = StartScan(s);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(SANE_STATUS_IO_ERROR, st) << c.script;
        EXPECT_EQ(c.overrun, log.find("larger than its slot") != std::string::npos) << c.script << "\n" << log;
        EXPECT_EQ(!c.overrun, log.find("driver status -2020 \"Calibration error\"") != std::string::npos)
            << c.script << "\n"
            << log;
        BackendClose(s);
        BackendExit();
    }
    unsetenv("SANE_DEBUG_MERROW_RZ_SERIES");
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
    EXPECT_EQ(nullptr, OpenSession());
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

    // Copied under another name and renamed, so that the other backend test
    // programs of this folder, running at the same time, never load a half
    // written library.
    const fs::path partial = beside.string() + ".partial";
    fs::copy_file(MRZ_ZVCMS_PATH, partial, fs::copy_options::overwrite_existing);
    fs::rename(partial, beside);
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

TEST_F(ScanPath, MultifeedAskModeWaitsForTheFrontendsAnswer)
{
    // The second sheet is a multifeed that ends its page with the driver's
    // error; the frontend keeps it, drops it or stops the batch through the
    // ask-mode option, or leaves the choice to the operator at the scanner's
    // panel, which is then reset. The failed page is stopped in the driver
    // before the batch goes on. A JPEG page the multifeed cut off holds no
    // image: kept, it is left out and the batch goes on.
    const struct {
        SANE_Word answer;
        bool panel;
        int jpeg;
        int pages;
    } cases[] = {{1, false, 0, 3}, {2, false, 0, 2}, {3, false, 0, 1}, {2, true, 0, 2},
                 {1, false, 1, 2}, {2, false, 1, 2}};
    const fs::path log = dir / "fake.log";
    setenv("MRZ_FAKE_LOG", log.c_str(), 1);
    for (const auto &c : cases) {
        fs::remove(log);
        const std::string script = "sheets=3;jpeg=" + std::to_string(c.jpeg) + ";multifeed=2" +
                                   (c.panel ? ";panel=" + std::to_string(c.answer) : "");
        Zorvik_Scanner *s = open(script.c_str());
        ASSERT_NE(nullptr, s);
        setString(s, OPT_SOURCE, "ADF Front");
        setWord(s, OPT_RESOLUTION, 75);
        setWord(s, OPT_BR_Y, SANE_FIX(50.0));
        setString(s, OPT_ULTRASONIC, "Enable");
        setWord(s, OPT_STOP_SCANNING_AFTER_MULTIFEED, SANE_TRUE);
        setString(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, "Ask");
        int pages = 0, asked = 0, st;
        while ((st = StartScan(s)) == SANE_STATUS_GOOD || st == kMultifeedQuestion) {
            if (st == kMultifeedQuestion) {
                ++asked;
                ASSERT_LT(asked, 3) << script;
                if (!c.panel)
                    setWord(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS, c.answer);
                continue;
            }
            EXPECT_GT(readPage(s), 0u);
            ++pages;
        }
        EXPECT_EQ(1, asked) << script;
        EXPECT_EQ(SANE_STATUS_NO_DOCS, st) << script;
        EXPECT_EQ(c.pages, pages) << script;
        BackendClose(s);
        BackendExit();
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(c.panel, text.find("ZVSensorStatus selection") != std::string::npos) << text;
        EXPECT_EQ(c.panel, text.find("ZVGeneralOperation reset 1\n") != std::string::npos) << text;
    }
    unsetenv("MRZ_FAKE_LOG");
}

TEST_F(ScanPath, ASimplexMultifeedIsLoggedOnceHoweverTheDriverReportsIt)
{
    // The driver may tell of the second sheet's multifeed with the page's
    // end, as the stop call's answer, or both. Going on after a multifeed,
    // every page arrives; stopping, the batch ends before the sheet. The
    // sheet is logged and counted once either way.
    const struct {
        const char *script;
        bool stop;
        int pages;
        int status;
    } cases[] = {
        {"sheets=3;jpeg=0;mfmessage=2", false, 3, SANE_STATUS_NO_DOCS},
        {"sheets=3;jpeg=0;mfstop=2", false, 3, SANE_STATUS_NO_DOCS},
        {"sheets=3;jpeg=0;mfmessage=2;mfstop=2", false, 3, SANE_STATUS_NO_DOCS},
        {"sheets=3;jpeg=0;mfstop=2", true, 1, SANE_STATUS_IO_ERROR},
        {"sheets=3;jpeg=0;mfmessage=2;mfstop=2", true, 1, SANE_STATUS_IO_ERROR},
    };
    const fs::path log = dir / "home/MultiFeed_merrow_rz_series.log";
    for (const auto &c : cases) {
        fs::remove(log);
        fs::remove(dir / "home/Additional_Scan_Result.log");
        Zorvik_Scanner *s = open(c.script);
        ASSERT_NE(nullptr, s);
        setString(s, OPT_SOURCE, "ADF Front");
        setWord(s, OPT_RESOLUTION, 75);
        setWord(s, OPT_BR_Y, SANE_FIX(50.0));
        setString(s, OPT_ULTRASONIC, "Enable");
        setWord(s, OPT_STOP_SCANNING_AFTER_MULTIFEED, c.stop ? SANE_TRUE : SANE_FALSE);
        int pages = 0, st;
        while ((st = SaneStatusForFrontend(StartScan(s), false)) == SANE_STATUS_GOOD) {
            EXPECT_GT(readPage(s), 0u);
            ++pages;
        }
        EXPECT_EQ(c.status, st) << c.script;
        EXPECT_EQ(c.pages, pages) << c.script;
        EXPECT_EQ(1u, s->dwMultiFeedCount.load()) << c.script;
        BackendClose(s);
        BackendExit();
        std::ifstream in(log);
        std::string line, lines;
        while (std::getline(in, line))
            lines += line + "\n";
        // The sheet's line, and the job's count at its end.
        EXPECT_EQ("Multi-Feed Page Number: 2\nMulti-Feed Count: 1\n", lines) << c.script;
    }
}

TEST_F(ScanPath, AJobStartsItsUserLogsEmpty)
{
    // What a previous job left in the logs is gone when the next job starts;
    // the multifeed log is only touched when a detection can write to it.
    const fs::path multifeed = dir / "home/MultiFeed_merrow_rz_series.log";
    const fs::path result = dir / "home/Additional_Scan_Result.log";
    const auto contents = [](const fs::path &p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        const char *ultrasonic;
        bool multifeedEmptied;
    } cases[] = {{"Enable", true}, {"Disable", false}};
    for (const auto &c : cases) {
        std::ofstream(multifeed) << "Multi-Feed Page Number: 7\n";
        std::ofstream(result) << "MultiFeedPageNumber : 7\n";
        Zorvik_Scanner *s = open("sheets=1;jpeg=0");
        ASSERT_NE(nullptr, s);
        setString(s, OPT_SOURCE, "ADF Front");
        setWord(s, OPT_RESOLUTION, 75);
        setWord(s, OPT_BR_Y, SANE_FIX(30.0));
        setString(s, OPT_ULTRASONIC, c.ultrasonic);
        ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s)) << c.ultrasonic;
        EXPECT_GT(readPage(s), 0u);
        EXPECT_EQ("", contents(result)) << c.ultrasonic;
        EXPECT_EQ(c.multifeedEmptied ? "" : "Multi-Feed Page Number: 7\n", contents(multifeed)) << c.ultrasonic;
        BackendClose(s);
        BackendExit();
    }
}
