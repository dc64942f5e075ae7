// Whole scan jobs through the driver API against the scanner emulator over
// the network link: every page reaches the data callback with the bytes the
// emulator rendered for it (the emulator's own renderer gives the expected
// pages), in simplex and in each duplex transfer mode; cancel, no paper,
// jam, multifeed and a stalled device end the job with their status and
// never hang, and the next start after a multifeed that ended the job scans
// the sheets left in a new one. The device steps before the pages run in order, each side of a
// duplex background keeps its level, and a refused step ends the job.

#include "api/ApiFrame.h"
#include "device/CHeron.h"
#include "device/CWren.h"
#include "io/IoObject.h"
#include "io/tests/EmulatorProcess.h"
#include "job/BackgroundRead.h"
#include "job/CImageProcess.h"
#include "job/Calibration.h"
#include "job/ColorMatrix.h"
#include "job/GammaTables.h"
#include "job/ImageStages.h"
#include "job/JobState.h"
#include "job/ScanJob.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ByteOrder.h"

#include "EmulatorJobPages.h"
#include "HeldReadGuard.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zvlld;
using zvlld::test::EmulatorProcess;
using zvlld::test::ScopedHome;

namespace {

constexpr uint32_t kControlId = zvlld::jobtest::kEmulatorControlId;
constexpr const char *kDeviceId = zvlld::jobtest::kEmulatorDeviceId;

// What the callback saw of one page.
struct Page {
    std::vector<uint8_t> bytes;
    bool ended = false;
    bool endOfFile = false; // the page call ended with an end of file; the page goes on in the next
    int64_t error = 0;      // status of a -1 call
    std::vector<int64_t> codes;
};

struct Recorder {
    std::mutex lock;
    std::vector<Page> pages{1};
    int64_t answerAfterBytes = -1; // answer `answer` once this many bytes arrived
    int64_t answer = 0;
    bool cancelled = false; // the callback answered 2
} g_rec;

int64_t onData(uint32_t, uint32_t *, void *buffer, uint32_t bytes, int64_t, int64_t, STATUSLIST_VER200 *list)
{
    std::lock_guard<std::mutex> guard(g_rec.lock);
    Page &page = g_rec.pages.back();
    for (int64_t s : list->Status)
        if (s != 0)
            page.codes.push_back(s);
    if (bytes == 0xFFFFFFFFu) {
        page.error = list->Status[0];
        return 0;
    }
    const auto *p = static_cast<const uint8_t *>(buffer);
    if (p != nullptr)
        page.bytes.insert(page.bytes.end(), p, p + bytes);
    for (int64_t s : list->Status)
        if (s == -UVAR_END_OF_PAGE)
            page.ended = true;
        else if (s == -UVAR_END_OF_FILE)
            page.endOfFile = true;
    if (g_rec.answerAfterBytes >= 0 && static_cast<int64_t>(page.bytes.size()) >= g_rec.answerAfterBytes) {
        g_rec.answerAfterBytes = -1;
        g_rec.cancelled = g_rec.answer == 2;
        return g_rec.answer;
    }
    return 0;
}

using Geometry = jobtest::JobGeometry;

SCANPARAMETER_VER200 scanFor(const Geometry &g, uint32_t pages)
{
    SCANPARAMETER_VER200 scan = jobtest::scanParametersFor(g);
    scan.JobPages = pages;
    return scan;
}

// Where two byte strings first differ, for a short failure message.
std::string firstDifference(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    if (i == got.size() && i == want.size())
        return "equal";
    return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
           std::to_string(i);
}

std::string codesOf(const Page &page)
{
    std::string out;
    for (int64_t c : page.codes)
        out += std::to_string(c) + " ";
    return out;
}

class JobOverEmulator : public ::testing::Test {
protected:
    void Start(std::vector<std::string> args, const CDeviceDescription *model = zvlld::jobtest::emulatedDeviceTable())
    {
        emu = std::make_unique<EmulatorProcess>(std::move(args));
        ASSERT_TRUE(emu->running());
        home = std::make_unique<ScopedHome>(emu->home());
        RegisterDeviceConfigurationArray(model);
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        ASSERT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), 0);
        std::lock_guard<std::mutex> guard(g_rec.lock);
        g_rec.pages.assign(1, Page{});
        g_rec.answerAfterBytes = -1;
        g_rec.cancelled = false;
    }
    void TearDown() override
    {
        if (!emu)
            return;
        ZVTerminateDevice(kControlId, &handle);
        ZVTerminateDriver(kControlId);
        RegisterDeviceConfigurationArray(nullptr);
    }

    // Runs pages until the job ends (at most `limit`); returns the stop
    // calls' results.
    std::vector<ZVSTATUS> RunJob(SCANPARAMETER_VER200 scan, int limit, int64_t blockSize)
    {
        std::vector<ZVSTATUS> results;
        {
            std::lock_guard<std::mutex> guard(g_rec.lock);
            g_rec.pages.assign(1, Page{});
        }
        if (ZVStartJob(kControlId, &handle) != 0 || ZVSetParameter(kControlId, &handle, &scan) != 0) {
            ADD_FAILURE() << "job setup refused";
            return results;
        }
        for (int page = 0; page < limit; ++page) {
            const ZVSTATUS start = ZVStartScan(kControlId, &handle, onData, blockSize);
            if (start != 0) {
                results.push_back(start);
                break;
            }
            WaitForPageEnd();
            const ZVSTATUS stop = ZVStopScan(kControlId, &handle, 0);
            results.push_back(stop);
            {
                std::lock_guard<std::mutex> guard(g_rec.lock);
                g_rec.pages.emplace_back();
            }
            // A multifeed reported by a page that ended well leaves the job
            // running: a client goes on (the rear page of the sheet follows).
            if ((stop != 0 && stop != -UVAR_MULTI_FEED) || !JobRunning())
                break;
        }
        ZVStopJob(kControlId, &handle);
        std::lock_guard<std::mutex> guard(g_rec.lock);
        if (g_rec.pages.back().bytes.empty() && g_rec.pages.back().codes.empty())
            g_rec.pages.pop_back();
        return results;
    }

    // A client stops a page once its end or an error has been reported;
    // ten minutes only guard against a page that never ends.
    void WaitForPageEnd()
    {
        for (int i = 0; i < 120000; ++i) {
            {
                std::lock_guard<std::mutex> guard(g_rec.lock);
                const Page &page = g_rec.pages.back();
                if (page.ended || page.endOfFile || page.error != 0 || g_rec.cancelled)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the page did not end";
    }

    bool JobRunning()
    {
        const CScannerManagerScannerItem *item = ItemOfHandle(handle);
        return item != nullptr && item->JobState.dwRunning != 0;
    }

    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<ScopedHome> home;
    uint32_t handle = 0;
};

struct SimplexCase {
    const char *name;
    Geometry geometry;
    int64_t blockSize;
};

class SimplexJobs : public JobOverEmulator, public ::testing::WithParamInterface<SimplexCase> {};

TEST_P(SimplexJobs, EveryPageCarriesTheEmulatorsPixels)
{
    const SimplexCase &c = GetParam();
    Start({"--pages", "2"});
    const auto results = RunJob(scanFor(c.geometry, 0), 4, c.blockSize);
    ASSERT_EQ(results, (std::vector<ZVSTATUS>{0, 0}));
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    for (uint32_t sheet = 0; sheet < 2; ++sheet) {
        const Page &page = g_rec.pages[sheet];
        EXPECT_TRUE(page.ended) << sheet << ": " << codesOf(page);
        EXPECT_EQ(firstDifference(page.bytes, jobtest::renderedSide(c.geometry, sheet, sheet, 0)), "equal") << sheet;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SimplexJobs,
                         ::testing::Values(SimplexCase{"gray_one_chunk", {2, 8, 1, 600, 90, 300}, 0},
                                           SimplexCase{"gray_in_blocks", {2, 8, 1, 600, 90, 300}, 600 * 25},
                                           SimplexCase{"colour", {4, 24, 1, 304, 64, 150}, 0},
                                           SimplexCase{"lineart", {0, 1, 1, 640, 120, 300}, 640 / 8 * 7}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Halftone and error diffusion done by the driver --------------------

// A model of the line that derives the device's scan from the client's
// (the emulated model's features and 30 and 38): halftone and
// error-diffusion pages are scanned as 8-bit gray and made bilevel by the
// driver's stages.
constexpr uint32_t kDriverBilevelFeatures[] = {8, 10, 12, 19, 30, 36, 37, 38, 48, 59, 60, 0};
CScanner *CreateDriverBilevelModel() { return new CWren(kDriverBilevelFeatures); }
const CDeviceDescription kDriverBilevelModel[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CreateDriverBilevelModel, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

// Ordered dither of a gray page, as a screen is defined: a pixel turns
// black where it is not lighter than its cell of the 8 x 8 matrix, which
// repeats from the page's top left corner; 1 bit per pixel, 1 black, most
// significant bit first.
std::vector<uint8_t> Screened(const std::vector<uint8_t> &gray, uint32_t pixels, const uint8_t *matrix)
{
    std::vector<uint8_t> out(gray.size() / 8, 0);
    for (size_t i = 0; i < gray.size(); ++i) {
        const size_t x = i % pixels, y = i / pixels;
        if (gray[i] <= matrix[(y % 8) * 8 + x % 8])
            out[i / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
    return out;
}

// The error-diffusion stage alone on a whole gray page (its own unit
// tests fix its output on small inputs).
std::vector<uint8_t> Diffused(const std::vector<uint8_t> &gray, uint32_t pixels)
{
    CImageProcess_Parameter_Pixel record{pixels};
    CImageProcess_InitializeParameter entry{STAGE_G8_TO_ERROR_DIFFUSION, &record};
    CImageProcess process;
    uint8_t *out = nullptr;
    uint32_t size = 0;
    if (!process.Initialize(1, &entry) || !process.Reset() ||
        !process.Process(gray.data(), static_cast<uint32_t>(gray.size()), &out, &size) || out == nullptr)
        return {};
    return std::vector<uint8_t>(out, out + size);
}

struct DriverBilevelCase {
    const char *name;
    uint32_t mode;       // client ScanMode: 1 halftone, 5 error diffusion
    uint8_t ditherIndex; // halftone pattern, numbered from 1
};

class DriverBilevelJobs : public JobOverEmulator, public ::testing::WithParamInterface<DriverBilevelCase> {};

// Each page of the job is the emulator's gray page made bilevel: screened
// with the pattern the client chose, or diffused; every page starts afresh.
TEST_P(DriverBilevelJobs, PagesAreTheGrayPagesMadeBilevel)
{
    const DriverBilevelCase &c = GetParam();
    // 6 inches wide and 0.35 inch high at 200 dpi: the chart's colour bars
    // give six gray levels, and the page is one read of the device.
    const uint32_t pixels = 1200, lines = 70;
    Start({"--pages", "2", "--error-diffusion"}, kDriverBilevelModel);
    SCANPARAMETER_VER200 scan = scanFor({c.mode, 1, 1, pixels, lines, 200}, 0);
    scan.DitherIndex = c.ditherIndex;
    ASSERT_EQ(RunJob(scan, 4, 0), (std::vector<ZVSTATUS>{0, 0}));
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    for (uint32_t sheet = 0; sheet < 2; ++sheet) {
        const std::vector<uint8_t> gray = jobtest::renderedSide({2, 8, 1, pixels, lines, 200}, sheet, sheet, 0);
        ASSERT_EQ(gray.size(), size_t{pixels} * lines);
        const std::vector<uint8_t> want =
            c.mode == 1 ? Screened(gray, pixels, stages::HalftoneMatrix(c.ditherIndex - 1u)) : Diffused(gray, pixels);
        ASSERT_EQ(want.size(), size_t{pixels} / 8 * lines);
        // Neither all white nor all black: the chart's gray levels show.
        EXPECT_NE(std::count(want.begin(), want.end(), 0), static_cast<std::ptrdiff_t>(want.size()));
        EXPECT_NE(std::count(want.begin(), want.end(), 0xFF), static_cast<std::ptrdiff_t>(want.size()));
        EXPECT_TRUE(g_rec.pages[sheet].ended) << sheet;
        EXPECT_EQ(firstDifference(g_rec.pages[sheet].bytes, want), "equal") << sheet;
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, DriverBilevelJobs,
                         ::testing::Values(DriverBilevelCase{"halftone_pattern_2", 1, 2},
                                           DriverBilevelCase{"halftone_pattern_5", 1, 5},
                                           DriverBilevelCase{"error_diffusion", 5, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct DuplexCase {
    const char *name;
    const char *mode;
};

class DuplexJobs : public JobOverEmulator, public ::testing::WithParamInterface<DuplexCase> {
protected:
    // Two sheets in the emulator's duplex transfer mode `mode`: four pages,
    // each with the bytes the emulator rendered for its side.
    void ScanTwoSheets(const Geometry &g, const char *mode, std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"--pages", "2", "--duplex-mode", mode};
        args.insert(args.end(), more.begin(), more.end());
        Start(args);
        const auto results = RunJob(scanFor(g, 0), 8, 0);
        ASSERT_EQ(results, (std::vector<ZVSTATUS>{0, 0, 0, 0}));
        std::lock_guard<std::mutex> guard(g_rec.lock);
        ASSERT_EQ(g_rec.pages.size(), 4u);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t sheet = i / 2;
            const int side = static_cast<int>(i % 2);
            EXPECT_TRUE(g_rec.pages[i].ended) << i << ": " << codesOf(g_rec.pages[i]);
            EXPECT_EQ(firstDifference(g_rec.pages[i].bytes, jobtest::renderedSide(g, i, sheet, side)), "equal")
                << "sheet " << sheet << " side " << side;
        }
    }
};

TEST_P(DuplexJobs, FrontAndRearOfEverySheetArrive) { ScanTwoSheets({2, 8, 4, 400, 60, 300}, GetParam().mode); }

INSTANTIATE_TEST_SUITE_P(TransferModes, DuplexJobs,
                         ::testing::Values(DuplexCase{"paired_blocks", "0"}, DuplexCase{"sequential", "4"},
                                           DuplexCase{"sequential_held", "5"}, DuplexCase{"end_of_file", "6"},
                                           DuplexCase{"alternating", "7"}, DuplexCase{"interleaved", "1"},
                                           DuplexCase{"interleaved_next_sheet_in_block", "2"},
                                           DuplexCase{"interleaved_rear_at_unit", "3"}),
                         [](const auto &info) { return std::string(info.param.name); });

class OpenLengthDuplexJobs : public DuplexJobs {};

// Sheets of their own length (11 inch): the reads are whole blocks, so the
// block that ends a sheet also carries filler (mode 3) or, in mode 2, the
// next sheet's first units, which start that sheet's page.
TEST_P(OpenLengthDuplexJobs, FrontAndRearOfEverySheetArrive)
{
    ScanTwoSheets({2, 8, 4, 400, 0xFFFFFFFFu, 100}, GetParam().mode, {"--demux-lines", "20"});
}

// Units of 30 lines leave a short last unit of 20 lines on an 1100-line
// sheet; in mode 2 the next sheet's data then start inside the closing
// block at an offset that is no whole unit pair, so the next page arrives
// in packets that cut units.
TEST_P(OpenLengthDuplexJobs, AShortLastUnitKeepsTheNextSheetsUnitsInStep)
{
    ScanTwoSheets({2, 8, 4, 400, 0xFFFFFFFFu, 100}, GetParam().mode, {"--demux-lines", "30"});
}

INSTANTIATE_TEST_SUITE_P(TransferModes, OpenLengthDuplexJobs,
                         ::testing::Values(DuplexCase{"interleaved", "1"},
                                           DuplexCase{"interleaved_next_sheet_in_block", "2"},
                                           DuplexCase{"interleaved_rear_at_unit", "3"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Holds the device read thread after a sheet's front side ended until the
// client has ended that sheet's front page (page 2k-1 of sheet k), so the
// rest of the rear side is read only after the client's page end (ten
// minutes only guard against a client that never ends it).
void holdUntilTheFrontPageEnded(ScanJobState &job, uint32_t sheet, int side)
{
    if (side != 0)
        return;
    const uint32_t frontPage = 2 * sheet - 1;
    for (int i = 0; i < 600000; ++i) {
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(job.item->JobState.CriticalSection);
            ended = job.pageAtEnd == frontPage;
        }
        if (ended)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the client did not end the front page of sheet " << sheet;
}

struct SideEndHookReset {
    ~SideEndHookReset() { SetSideEndHookForTest(nullptr); }
};

class SideStreamJobs : public DuplexJobs {};

// The sides arrive in streams of their own and the rear side takes several
// reads (240 colour lines of 2448 pixels): the client's end of the front
// page, which comes while the device still sends the rear side, must
// neither cut that side short nor send the next sheet's front to the rear
// stream.
TEST_P(SideStreamJobs, TheClientsFrontPageEndDoesNotCutTheRearSide)
{
    SideEndHookReset reset;
    SetSideEndHookForTest(holdUntilTheFrontPageEnded);
    ScanTwoSheets({4, 24, 4, 2448, 240, 300}, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(TransferModes, SideStreamJobs, ::testing::Values(DuplexCase{"end_of_file", "6"}),
                         [](const auto &info) { return std::string(info.param.name); });

class FlatbedJobs : public JobOverEmulator, public ::testing::WithParamInterface<SimplexCase> {};

// A flatbed job reads the document on the glass once and ends after that
// page ("Not ADF mode"), even with an empty feeder.
TEST_P(FlatbedJobs, OnePageFromTheGlassEndsTheJob)
{
    const SimplexCase &c = GetParam();
    Start({"--pages", "0", "--flatbed"});
    const auto results = RunJob(scanFor(c.geometry, 0), 3, c.blockSize);
    EXPECT_EQ(results, (std::vector<ZVSTATUS>{0}));
    EXPECT_FALSE(JobRunning());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 1u);
    EXPECT_TRUE(g_rec.pages[0].ended) << codesOf(g_rec.pages[0]);
    EXPECT_EQ(firstDifference(g_rec.pages[0].bytes, jobtest::renderedSide(c.geometry, 0, 0, 0)), "equal");
}

INSTANTIATE_TEST_SUITE_P(Modes, FlatbedJobs,
                         ::testing::Values(SimplexCase{"gray", {2, 8, 0, 600, 90, 300}, 0},
                                           SimplexCase{"colour_in_blocks", {4, 24, 0, 304, 64, 150}, 304 * 3 * 10}),
                         [](const auto &info) { return std::string(info.param.name); });

// EOF flow: the device ends a simplex side's images with an end of file and
// goes on. Each page call ends at an end of file with that image's lines,
// the next page call delivers the following lines, the last one ends the
// page; together they are the side the emulator rendered. Reading until the
// end, a last image that ends with an end of file and fills the page leaves
// one more page call that only ends the page.
struct EofCase {
    const char *name;
    Geometry geometry;
    uint16_t ctrlMode; // bit 1: the page has a fixed size
    int64_t blockSize;
    std::vector<std::string> emulator;
    std::vector<uint32_t> callLines; // lines of each page call
    const char *ends;                // per page call: F end of file, P end of page
};

class EofFlowJobs : public JobOverEmulator, public ::testing::WithParamInterface<EofCase> {};

TEST_P(EofFlowJobs, EndOfFileImagesGoOnInTheNextPageCall)
{
    const EofCase &c = GetParam();
    std::vector<std::string> args = {"--pages", "1"};
    args.insert(args.end(), c.emulator.begin(), c.emulator.end());
    Start(args);
    SCANPARAMETER_VER200 scan = scanFor(c.geometry, 0);
    scan.CtrlMode = c.ctrlMode;
    const size_t calls = c.callLines.size();
    const auto results = RunJob(scan, 8, c.blockSize);
    EXPECT_EQ(results, std::vector<ZVSTATUS>(calls, 0));
    EXPECT_FALSE(JobRunning());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), calls) << codesOf(g_rec.pages[0]);
    const uint32_t bpl = c.geometry.pixels * c.geometry.bits / 8;
    std::vector<uint8_t> side;
    for (size_t i = 0; i < calls; ++i) {
        const Page &page = g_rec.pages[i];
        EXPECT_EQ(page.bytes.size(), size_t{c.callLines[i]} * bpl) << i;
        EXPECT_EQ(page.endOfFile, c.ends[i] == 'F') << i << ": " << codesOf(page);
        EXPECT_EQ(page.ended, c.ends[i] == 'P') << i << ": " << codesOf(page);
        EXPECT_EQ(page.error, 0) << i;
        side.insert(side.end(), page.bytes.begin(), page.bytes.end());
    }
    EXPECT_EQ(firstDifference(side, jobtest::renderedSide(c.geometry, 0, 0, 0)), "equal");
}

const Geometry kEofGray{2, 8, 1, 600, 90, 300};
const Geometry kEofOpenGray{2, 8, 1, 400, 0xFFFFFFFFu, 100};
const std::vector<std::string> kImagesOf30 = {"--eof-lines", "30"};
const std::vector<std::string> kImagesOf30EofLast = {"--eof-lines", "30", "--eof-last"};

INSTANTIATE_TEST_SUITE_P(
    Reads, EofFlowJobs,
    ::testing::Values(
        EofCase{"until_end_one_chunk", kEofGray, 0, 0, kImagesOf30, {30, 30, 30}, "FFP"},
        EofCase{"until_end_in_blocks", kEofGray, 0, 600 * 20, kImagesOf30, {30, 30, 30}, "FFP"},
        EofCase{"fixed_one_chunk", kEofGray, 2, 0, kImagesOf30, {30, 30, 30}, "FFP"},
        EofCase{"fixed_in_blocks", kEofGray, 2, 600 * 20, kImagesOf30, {30, 30, 30}, "FFP"},
        EofCase{
            "until_end_last_image_fills_the_page", kEofGray, 0, 600 * 20, kImagesOf30EofLast, {30, 30, 30, 0}, "FFFP"},
        EofCase{"fixed_last_image_fills_the_page", kEofGray, 2, 0, kImagesOf30EofLast, {30, 30, 30}, "FFP"},
        EofCase{"open_length", kEofOpenGray, 0, 0, {"--eof-lines", "400"}, {400, 400, 300}, "FFP"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(JobOverEmulator, EmptyFeederRefusesTheJob)
{
    Start({"--pages", "0"});
    const auto results = RunJob(scanFor({2, 8, 1, 400, 40, 300}, 0), 2, 0);
    EXPECT_EQ(results, (std::vector<ZVSTATUS>{-UVAR_NO_PAPER_IN_ADF}));
}

// One page per start (page mode) takes a sheet in only for the client's
// next start; a batch reads one sheet ahead of its client, so that the
// scanner feeds on while the client takes a page. A client that then ends
// the job has one sheet taken in that it did not ask for, and no more.
TEST_F(JobOverEmulator, ABatchReadsOneSheetAheadOfItsClient)
{
    for (const uint16_t ctrlMode : {1, 0}) {
        SCOPED_TRACE(ctrlMode);
        Start({"--pages", "6"});
        auto fed = [this] {
            const auto lines = emu->logLines();
            return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
                return line.rfind("EV sheet ", 0) == 0 && line.find(" fed") != std::string::npos;
            });
        };
        SCANPARAMETER_VER200 scan = scanFor({2, 8, 1, 400, 40, 300}, 0);
        scan.CtrlMode = ctrlMode;
        ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
        ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
        ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 0), 0);
        WaitForPageEnd();
        EXPECT_EQ(ZVStopScan(kControlId, &handle, 0), 0);
        // The batch's sheet read ahead, while the job is open (ten minutes
        // only guard against one that never comes).
        for (int i = 0; i < 120000 && ctrlMode == 0 && fed() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(fed(), ctrlMode ? 1 : 2);
        // The job's stop cancels a read ahead that is still under way
        // (a read abort) or finds it ended (0): which, the pace decides.
        const ZVSTATUS stop = ZVStopJob(kControlId, &handle);
        EXPECT_TRUE(stop == 0 || (ctrlMode == 0 && stop == -UVAR_READ_ABORT)) << stop;
        TearDown();
        // The emulator answers a host's requests in turn and sees it go
        // after the last: by then a driver that read further ahead has had
        // that sheet fed.
        for (int i = 0; i < 120000 && emu->logLinesWith("EV disconnect: ").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(emu->logLinesWith("EV disconnect: ").empty()) << "the driver kept the line";
        EXPECT_EQ(fed(), ctrlMode ? 1 : 2);
        home.reset();
        emu.reset();
    }
}

// A device call outside the job fails (an NVRAM write the scanner refuses)
// before the job or between its pages, in page mode: the job's stop still
// cancels the device read thread that waits for the client's next page
// call, so the page close it waits for comes. The failure once kept the
// cancel from being made and the stop waited without end. The wait here is
// on the stop's own return; ten minutes only guard against a hang.
TEST_F(JobOverEmulator, AJobStopAfterAnotherCallFailedEndsThePageModeReader)
{
    for (const bool betweenPages : {false, true}) {
        SCOPED_TRACE(betweenPages ? "between pages" : "before the job");
        Start({"--pages", "3"});
        auto failNvramWrite = [this] {
            emu->arm("sense:2400@type:105");
            uint16_t minutes = 77;
            EXPECT_NE(ZVWriteNVMData(kControlId, &handle, 6, 2, &minutes, 0), 0);
        };
        if (!betweenPages)
            failNvramWrite();
        SCANPARAMETER_VER200 scan = scanFor({2, 8, 1, 400, 40, 300}, 0);
        scan.CtrlMode = 1;
        ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
        ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
        ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 0), 0);
        WaitForPageEnd();
        EXPECT_EQ(ZVStopScan(kControlId, &handle, 0), 0);
        if (betweenPages)
            failNvramWrite();
        auto stop = std::async(std::launch::async, [this] { return ZVStopJob(kControlId, &handle); });
        if (stop.wait_for(std::chrono::minutes(10)) != std::future_status::ready) {
            ADD_FAILURE() << "ZVStopJob did not return";
            std::_Exit(1); // the stop holds the driver: nothing can end cleanly
        }
        EXPECT_EQ(stop.get(), 0);
        EXPECT_FALSE(JobRunning());
        TearDown();
        home.reset();
        emu.reset();
    }
}

// Counts the device read thread's unit releases; the second (the batch's
// read ahead, read whole) waits until the job's stop has broken off the
// device link, which the emulator sees as the host going (ten minutes only
// guard against a stop that never comes).
std::atomic<int> g_releases{0};
EmulatorProcess *g_linkPeer = nullptr;

void holdTheReadAheadUntilTheLinkIsDown(ScanJobState &, DeviceReadStep step)
{
    if (step != DeviceReadStep::PageRelease)
        return;
    // The host's visits so far are counted before the client learns that
    // the read ahead waits here.
    const size_t disconnects = g_linkPeer->logLinesWith("EV disconnect: ").size();
    if (++g_releases != 2)
        return;
    for (int i = 0; i < 600000 && g_linkPeer->logLinesWith("EV disconnect: ").size() == disconnects; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct DeviceReadHookReset {
    ~DeviceReadHookReset() { SetDeviceReadHookForTest(nullptr); }
};

// The job's stop cancels the read ahead and breaks off the device link
// before the sheet's unit is released: the release that then fails is the
// cancel's, so the stop tells a read abort, not a device fault.
TEST_F(JobOverEmulator, AJobStopThatBreaksOffTheReadAheadTellsAReadAbort)
{
    DeviceReadHookReset reset;
    g_releases = 0;
    Start({"--pages", "6"});
    g_linkPeer = emu.get();
    SetDeviceReadHookForTest(holdTheReadAheadUntilTheLinkIsDown);
    SCANPARAMETER_VER200 scan = scanFor({2, 8, 1, 400, 40, 300}, 0);
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 0), 0);
    WaitForPageEnd();
    EXPECT_EQ(ZVStopScan(kControlId, &handle, 0), 0);
    // The read ahead has been read whole and waits at its release.
    for (int i = 0; i < 120000 && g_releases.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(g_releases.load(), 2);
    EXPECT_EQ(ZVStopJob(kControlId, &handle), -UVAR_READ_ABORT);
    EXPECT_FALSE(JobRunning());
}

// The device read thread held at its first page's release (it has read the
// page, the page's end is not written yet) until the test lets it go or the
// job's pipes are aborted: a reader stuck where only the job's end reaches
// it.
std::atomic<bool> g_readerHeld{false}, g_letReaderGo{false};

void holdTheFirstPageRelease(ScanJobState &job, DeviceReadStep step)
{
    if (step != DeviceReadStep::PageRelease || g_readerHeld.exchange(true))
        return;
    for (int i = 0; i < 600000 && !g_letReaderGo && !job.frontIO->Aborted(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A cancelled stop waits for the page's end no longer than the device's
// wait limit (here 1 s): the reader that never writes it (held until the
// stop has returned) no longer holds the stop, the job's pipes are aborted
// and the job ends. Without the limit the stop returned only when the test
// let the reader go. Ten minutes only guard against a hang.
TEST_F(JobOverEmulator, ACancelledStopDoesNotWaitForAHeldReader)
{
    DeviceReadHookReset reset;
    g_readerHeld = false;
    g_letReaderGo = false;
    Start({"--pages", "2"});
    SetDeviceReadHookForTest(holdTheFirstPageRelease);
    SCANPARAMETER_VER200 scan = scanFor({2, 8, 1, 400, 40, 300}, 0);
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 0), 0);
    for (int i = 0; i < 120000 && !g_readerHeld; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(g_readerHeld.load());
    // The job's start set its own timeout; the reader is held, so no device
    // exchange reads this one.
    ItemOfHandle(handle)->pIoObject->dwIOTimeout = 1;
    auto stop = std::async(std::launch::async, [this] { return ZVStopScan(kControlId, &handle, 1); });
    const bool returned = stop.wait_for(std::chrono::minutes(10)) == std::future_status::ready;
    const bool stillHeld = !g_letReaderGo;
    g_letReaderGo = true;
    ASSERT_TRUE(returned) << "ZVStopScan did not return";
    EXPECT_TRUE(stillHeld);
    stop.get();
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(ZVStopJob(kControlId, &handle), 0);
}

struct FaultCase {
    const char *name;
    const char *fault;
    uint32_t extParam0; // bits 4-5: 0 a multifeed is a message, 2 it stops the job
    int64_t status;     // the last stop result
    int64_t message;    // a code the client's status lists must carry (0 none)
    size_t pages;       // pages the client received
};

class FaultJobs : public JobOverEmulator, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultJobs, AFaultEndsThePageWithItsStatusOrMessage)
{
    const FaultCase &c = GetParam();
    Start({"--pages", "2", "--fault", c.fault});
    SCANPARAMETER_VER200 scan = scanFor({2, 8, 1, 400, 600, 300}, 0);
    scan.ExtParam0 = c.extParam0;
    const auto results = RunJob(scan, 4, 400 * 50);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), c.status);
    EXPECT_FALSE(JobRunning());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    EXPECT_EQ(g_rec.pages.size(), c.pages);
    bool seen = c.message == 0;
    for (const Page &page : g_rec.pages)
        for (int64_t code : page.codes)
            seen = seen || code == c.message;
    EXPECT_TRUE(seen) << c.message;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultJobs,
    ::testing::Values(FaultCase{"paper_jam", "jam@image", 0, -UVAR_PAPER_JAM, -UVAR_PAPER_JAM, 1},
                      FaultCase{"multifeed_stops", "multifeed@image", 0x20, -UVAR_MULTI_FEED, 0, 1},
                      FaultCase{"multifeed_continues", "multifeed@image", 0, 0, -UVAR_MULTI_FEED, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// The emulated model with feature 34 as well: a multifeed read with the
// image ends the page there and is handed on to the page's release, which
// reports it in the page's close instead of the read failing the page or
// listing it with the data.
constexpr uint32_t kForwardingFeatures[] = {8, 10, 12, 19, 34, 36, 37, 48, 59, 60, 0};
CScanner *CreateForwardingModel() { return new CHeron(kForwardingFeatures); }
const CDeviceDescription kForwardingModel[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CreateForwardingModel, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

struct ForwardCase {
    const char *name;
    const CDeviceDescription *model;
    uint32_t extParam0;          // 0x20: a multifeed stops the job; 0: it is a message
    uint32_t firstPageLines;     // what the first page keeps
    bool ended;                  // the first page ends with an end of page
    int64_t error;               // the first page's failure status (0 none)
    bool listed;                 // the multifeed is in the first page's status lists
    std::vector<ZVSTATUS> stops; // the stop calls' results
};

void PrintTo(const ForwardCase &c, std::ostream *os) { *os << c.name; }

class ForwardedMultifeeds : public JobOverEmulator, public ::testing::WithParamInterface<ForwardCase> {};

// The multifeed comes with the first sheet's third image read: the page
// keeps the two blocks read before it when the multifeed stops the job.
// Either way the page's stop call reports it, and a job whose multifeeds
// are messages goes on to the next sheet.
TEST_P(ForwardedMultifeeds, TheStopCallReportsTheMultifeedTheModelHandsOn)
{
    const ForwardCase &c = GetParam();
    const Geometry g{2, 8, 1, 400, 600, 300};
    Start({"--pages", "2", "--fault", "multifeed@sheet:1:3"}, c.model);
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    scan.ExtParam0 = c.extParam0;
    EXPECT_EQ(RunJob(scan, 4, 400 * 50), c.stops);
    EXPECT_FALSE(JobRunning());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), c.stops.size());
    const Page &first = g_rec.pages[0];
    EXPECT_EQ(first.ended, c.ended) << codesOf(first);
    EXPECT_EQ(first.error, c.error) << codesOf(first);
    EXPECT_EQ(std::count(first.codes.begin(), first.codes.end(), -UVAR_MULTI_FEED) != 0, c.listed) << codesOf(first);
    std::vector<uint8_t> kept = jobtest::renderedSide(g, 0, 0, 0);
    kept.resize(size_t{400} * c.firstPageLines);
    EXPECT_EQ(firstDifference(first.bytes, kept), "equal");
    for (size_t i = 1; i < g_rec.pages.size(); ++i) {
        const Page &page = g_rec.pages[i];
        EXPECT_TRUE(page.ended) << i;
        EXPECT_EQ(std::count(page.codes.begin(), page.codes.end(), -UVAR_MULTI_FEED), 0) << i << ": " << codesOf(page);
        EXPECT_EQ(firstDifference(page.bytes, jobtest::renderedSide(g, uint32_t(i), uint32_t(i), 0)), "equal") << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, ForwardedMultifeeds,
    ::testing::Values(
        ForwardCase{"read_fails_the_page",
                    zvlld::jobtest::emulatedDeviceTable(),
                    0x20,
                    436,
                    false,
                    -UVAR_MULTI_FEED,
                    true,
                    {-UVAR_MULTI_FEED}},
        ForwardCase{"forwarded_ends_the_page", kForwardingModel, 0x20, 436, true, 0, false, {-UVAR_MULTI_FEED}},
        ForwardCase{"read_lists_the_message",
                    zvlld::jobtest::emulatedDeviceTable(),
                    0,
                    600,
                    true,
                    0,
                    true,
                    {-UVAR_MULTI_FEED, 0}},
        ForwardCase{"forwarded_message_in_the_close", kForwardingModel, 0, 600, true, 0, false, {-UVAR_MULTI_FEED, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// A multifeed in a one-sided job whose multifeeds are messages: the page
// goes on, its status lists carry the multifeed and its stop call reports
// it (once, for that page); the next page's stop call is clean.
struct SimplexMultifeedCase {
    const char *name;
    const char *fault;
    std::vector<ZVSTATUS> stops;
};

class SimplexMultifeedJobs : public JobOverEmulator, public ::testing::WithParamInterface<SimplexMultifeedCase> {};

TEST_P(SimplexMultifeedJobs, ThePagesStopCallReportsTheMultifeed)
{
    const SimplexMultifeedCase &c = GetParam();
    const Geometry g{2, 8, 1, 400, 600, 300};
    Start({"--pages", "2", "--fault", c.fault});
    EXPECT_EQ(RunJob(scanFor(g, 0), 4, 400 * 50), c.stops);
    EXPECT_FALSE(JobRunning());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), c.stops.size());
    for (size_t i = 0; i < c.stops.size(); ++i) {
        const Page &page = g_rec.pages[i];
        EXPECT_TRUE(page.ended) << i;
        const bool listed = std::count(page.codes.begin(), page.codes.end(), -UVAR_MULTI_FEED) != 0;
        EXPECT_EQ(listed, c.stops[i] == -UVAR_MULTI_FEED) << i << ": " << codesOf(page);
        EXPECT_EQ(firstDifference(page.bytes,
                                  jobtest::renderedSide(g, static_cast<uint32_t>(i), static_cast<uint32_t>(i), 0)),
                  "equal")
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimplexMultifeedJobs,
    ::testing::Values(SimplexMultifeedCase{"first_sheet", "multifeed@sheet:1:2", {-UVAR_MULTI_FEED, 0}},
                      SimplexMultifeedCase{"second_sheet", "multifeed@sheet:2:3", {0, -UVAR_MULTI_FEED}}),
    [](const auto &info) { return std::string(info.param.name); });

// A multifeed on the front side of the first sheet with stop-and-eject
// (ExtParam0 bits 4-5 = 01): the front page is delivered with the multifeed
// as its message and its stop call reports it; the rear page of the same
// sheet is delivered after it and ends with the multifeed as its status;
// the job then ends. Both pages hold what the device sent before the
// multifeed.
struct HandOverCase {
    const char *name;
    const char *mode;
    const char *fault; // the multifeed comes with an image read after the first block
    bool rearData;     // rear lines were read beside the front before the multifeed
};

class MultifeedHandOverJobs : public JobOverEmulator, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(MultifeedHandOverJobs, BothSidesOfTheSheetArriveAndTheJobStops)
{
    const HandOverCase &c = GetParam();
    const Geometry g{2, 8, 4, 400, 600, 300};
    Start({"--pages", "2", "--duplex-mode", c.mode, "--fault", c.fault});
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    scan.ExtParam0 = 0x10;
    const auto results = RunJob(scan, 4, 0);
    EXPECT_EQ(results, (std::vector<ZVSTATUS>{-UVAR_MULTI_FEED, -UVAR_MULTI_FEED}));
    EXPECT_FALSE(JobRunning());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    const Page &front = g_rec.pages[0], &rear = g_rec.pages[1];
    EXPECT_TRUE(front.ended) << codesOf(front);
    EXPECT_NE(std::find(front.codes.begin(), front.codes.end(), -UVAR_MULTI_FEED), front.codes.end()) << codesOf(front);
    EXPECT_EQ(front.error, 0);
    EXPECT_TRUE(rear.ended) << codesOf(rear);
    // Read until the end: each page holds what the device sent of its side.
    const std::vector<uint8_t> frontSide = jobtest::renderedSide(g, 0, 0, 0);
    EXPECT_GT(front.bytes.size(), 0u);
    EXPECT_LT(front.bytes.size(), frontSide.size());
    EXPECT_EQ(front.bytes.size() % 400, 0u);
    EXPECT_EQ(firstDifference(front.bytes, {frontSide.begin(), frontSide.begin() + front.bytes.size()}), "equal");
    if (c.rearData) {
        const std::vector<uint8_t> rearSide = jobtest::renderedSide(g, 1, 0, 1);
        ASSERT_EQ(rear.bytes.size(), front.bytes.size());
        EXPECT_EQ(firstDifference(rear.bytes, {rearSide.begin(), rearSide.begin() + rear.bytes.size()}), "equal");
    } else {
        // The multifeed came before the rear side was read.
        EXPECT_TRUE(rear.bytes.empty()) << rear.bytes.size();
    }
}

INSTANTIATE_TEST_SUITE_P(TransferModes, MultifeedHandOverJobs,
                         ::testing::Values(HandOverCase{"paired_blocks", "0", "multifeed@sheet:1:3", true},
                                           HandOverCase{"end_of_file", "6", "multifeed@sheet:1:2", false},
                                           HandOverCase{"sequential_becomes_end_of_file", "4", "multifeed@sheet:1:2",
                                                        false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same multifeed met by the sheet's very first read: the device sent
// nothing of either side before it. Both pages end empty, neither padded
// into a blank side, and the stop call of each reports the multifeed (a
// client asks about the sheet once and drops what has no image).
TEST_F(JobOverEmulator, ASheetStoppedBeforeItsDataGivesTwoEmptyMultifeedPages)
{
    const Geometry g{2, 8, 4, 400, 600, 300};
    Start({"--pages", "2", "--duplex-mode", "0", "--fault", "multifeed@sheet:1"});
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    scan.ExtParam0 = 0x10;
    scan.CtrlMode |= 2; // a page of fixed length, padded once the device ends it
    const auto results = RunJob(scan, 4, 0);
    EXPECT_EQ(results, (std::vector<ZVSTATUS>{-UVAR_MULTI_FEED, -UVAR_MULTI_FEED}));
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    for (const Page &page : g_rec.pages)
        EXPECT_TRUE(page.bytes.empty()) << page.bytes.size() << ": " << codesOf(page);
}

// The same multifeed met by a later read of a sheet whose sides come in
// blocks of their own (paired front and rear blocks, or alternating ones):
// each page holds the whole blocks its side brought before the read that
// met the multifeed, and no line more. A front block read just before the
// rear read that met it is the front's; a page of fixed length is cut
// short where its data stopped, not padded out.
struct StoppedSheetCase {
    const char *name;
    const char *mode;
    const char *fault;
    size_t frontBlocks, rearBlocks;
    const CDeviceDescription *model = zvlld::jobtest::emulatedDeviceTable();
    // A model that hands the multifeed on to the release ends the page at
    // it: a page of fixed length is then padded in its side's background.
    bool padded = false;
};

void PrintTo(const StoppedSheetCase &c, std::ostream *os) { *os << c.name; }

class StoppedSheetJobs : public JobOverEmulator, public ::testing::WithParamInterface<StoppedSheetCase> {
protected:
    // The size of the job's image reads: the emulator's log has each read
    // command block (opcode A8, data type 0 in bytes 3-4, length in 7-10).
    size_t ImageReadSize() const
    {
        for (const std::string &hex : emu->logLinesWith("RX CMD A8"))
            if (hex.size() >= 22 && hex.compare(4, 4, "0000") == 0)
                return std::stoul(hex.substr(12, 8), nullptr, 16);
        return 0;
    }
};

TEST_P(StoppedSheetJobs, EachSideKeepsTheBlocksThatArrived)
{
    const StoppedSheetCase &c = GetParam();
    const Geometry g{2, 8, 4, 400, 1200, 300};
    Start({"--pages", "2", "--duplex-mode", c.mode, "--fault", c.fault}, c.model);
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    scan.ExtParam0 = 0x10;
    scan.CtrlMode |= 2; // pages of fixed length, as the backend asks
    EXPECT_EQ(RunJob(scan, 4, 0), (std::vector<ZVSTATUS>{-UVAR_MULTI_FEED, -UVAR_MULTI_FEED}));
    const std::vector<uint8_t> front = jobtest::renderedSide(g, 0, 0, 0), rear = jobtest::renderedSide(g, 1, 0, 1);
    const size_t block = ImageReadSize();
    // Blocks of whole lines, more than the sheet's stopped reads hold.
    ASSERT_GT(block, 0u);
    ASSERT_EQ(block % 400, 0u);
    ASSERT_LE(4 * block, front.size());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    std::vector<uint8_t> keptFront(front.begin(), front.begin() + c.frontBlocks * block);
    std::vector<uint8_t> keptRear(rear.begin(), rear.begin() + c.rearBlocks * block);
    if (c.padded) {
        keptFront.resize(front.size(), 0xEE); // the emulator's front and rear background
        keptRear.resize(rear.size(), 0xD4);
    }
    EXPECT_EQ(firstDifference(g_rec.pages[0].bytes, keptFront), "equal");
    EXPECT_EQ(firstDifference(g_rec.pages[1].bytes, keptRear), "equal");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, StoppedSheetJobs,
    ::testing::Values(StoppedSheetCase{"paired_first_rear_block", "0", "multifeed@sheet:1:2", 1, 0},
                      StoppedSheetCase{"paired_second_front_block", "0", "multifeed@sheet:1:3", 1, 1},
                      StoppedSheetCase{"paired_second_rear_block", "0", "multifeed@sheet:1:4", 2, 1},
                      StoppedSheetCase{"alternating_first_rear_block", "7", "multifeed@sheet:1:2", 1, 0},
                      StoppedSheetCase{"alternating_second_front_block", "7", "multifeed@sheet:1:3", 1, 1},
                      StoppedSheetCase{"alternating_second_rear_block", "7", "multifeed@sheet:1:4", 2, 1},
                      StoppedSheetCase{"forwarded_paired_second_front_block", "0", "multifeed@sheet:1:3", 1, 1,
                                       kForwardingModel, true},
                      StoppedSheetCase{"forwarded_paired_second_rear_block", "0", "multifeed@sheet:1:4", 2, 1,
                                       kForwardingModel, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A multifeed that stops the job (stop and eject, the host's ask mode), met
// by the second sheet's third read: the lines the device sent before it
// reach the client, whatever the client's block size (smaller than the
// device's reads, the job's own, or the whole page as the backend asks),
// and then the multifeed as the page's error.
TEST_F(JobOverEmulator, TheLinesBeforeAMultifeedThatStopsTheJobReachTheClient)
{
    const Geometry g{2, 8, 1, 400, 600, 300};
    const std::vector<uint8_t> second = jobtest::renderedSide(g, 1, 1, 0);
    std::vector<size_t> kept;
    for (const int64_t blockSize : {int64_t{400 * 50}, int64_t{0}, int64_t{400 * 600}}) {
        SCOPED_TRACE(blockSize);
        Start({"--pages", "2", "--fault", "multifeed@sheet:2:3"});
        SCANPARAMETER_VER200 scan = scanFor(g, 0);
        scan.ExtParam0 = 0x10;
        EXPECT_EQ(RunJob(scan, 4, blockSize), (std::vector<ZVSTATUS>{0, -UVAR_MULTI_FEED}));
        {
            std::lock_guard<std::mutex> guard(g_rec.lock);
            ASSERT_EQ(g_rec.pages.size(), 2u);
            const Page &page = g_rec.pages[1];
            EXPECT_EQ(page.error, -UVAR_MULTI_FEED) << codesOf(page);
            EXPECT_FALSE(page.ended);
            ASSERT_GT(page.bytes.size(), 0u);
            ASSERT_LT(page.bytes.size(), second.size());
            EXPECT_EQ(page.bytes.size() % 400, 0u);
            EXPECT_EQ(firstDifference(page.bytes, {second.begin(), second.begin() + page.bytes.size()}), "equal");
            kept.push_back(page.bytes.size());
        }
        TearDown();
        home.reset();
        emu.reset();
    }
    // The device's first two reads of the sheet, each time.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), kept.front()), 3) << kept[0] << " " << kept[1] << " " << kept[2];
}

// A multifeed that stops the job (stop and eject, the host's ask mode) on
// the second sheet of five, met after that sheet's first block: the page
// holds the block and fails with the multifeed, and its stop call ends the
// job. The client's next start begins a new job on the stored parameters:
// its pages are the three sheets left, counted from one, and it ends with
// the feeder. A cancel between the jobs (the multifed page stopped with a
// cancel, or a cancel once its stop call ended the job, the client then
// starting the job afresh) leaves the new job whole.
struct RestartCase {
    const char *name;
    int64_t pageStopCancel; // the cancel flag of the multifed page's stop call
    bool cancelAfterStop;   // a stop call with cancel once the job ended
    bool clientRestartsJob; // ZVStopJob, ZVStartJob and ZVSetParameter before the next start
};

class JobAfterMultifeed : public JobOverEmulator, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(JobAfterMultifeed, TheNextStartScansTheFollowingSheetsInANewJob)
{
    const RestartCase &c = GetParam();
    const Geometry g{2, 8, 1, 400, 600, 300};
    Start({"--pages", "5", "--fault", "multifeed@sheet:2:2"});
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    scan.ExtParam0 = 0x10;
    const int64_t blockSize = 400 * 50;
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    auto nextPage = [] {
        std::lock_guard<std::mutex> guard(g_rec.lock);
        g_rec.pages.emplace_back();
    };

    // The first sheet, then the multifed one.
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, blockSize), 0);
    WaitForPageEnd();
    ASSERT_EQ(ZVStopScan(kControlId, &handle, 0), 0);
    ASSERT_TRUE(JobRunning());
    nextPage();
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, blockSize), 0);
    WaitForPageEnd();
    // The page had failed before any cancel: its stop call tells why.
    EXPECT_EQ(ZVStopScan(kControlId, &handle, c.pageStopCancel), -UVAR_MULTI_FEED);
    EXPECT_FALSE(JobRunning());
    if (c.cancelAfterStop)
        EXPECT_EQ(ZVStopScan(kControlId, &handle, 1), 0);
    if (c.clientRestartsJob) {
        EXPECT_EQ(ZVStopJob(kControlId, &handle), 0);
        ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
        ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    }

    // The new job: one page per sheet left, until the feeder is empty.
    const CScannerManagerScannerItem *item = ItemOfHandle(handle);
    ASSERT_NE(item, nullptr);
    std::vector<uint32_t> pageNumbers;
    std::vector<ZVSTATUS> stops;
    for (int page = 0; page < 4; ++page) {
        nextPage();
        const ZVSTATUS start = ZVStartScan(kControlId, &handle, onData, blockSize);
        if (start != 0) {
            stops.push_back(start);
            break;
        }
        pageNumbers.push_back(item->JobState.dwPageCounter);
        WaitForPageEnd();
        stops.push_back(ZVStopScan(kControlId, &handle, 0));
        if (!JobRunning())
            break;
    }
    EXPECT_EQ(ZVStopJob(kControlId, &handle), 0);
    EXPECT_EQ(stops, (std::vector<ZVSTATUS>{0, 0, 0}));
    EXPECT_EQ(pageNumbers, (std::vector<uint32_t>{1, 2, 3}));

    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 5u);
    const Page &multifed = g_rec.pages[1];
    EXPECT_EQ(multifed.error, -UVAR_MULTI_FEED) << codesOf(multifed);
    const std::vector<uint8_t> second = jobtest::renderedSide(g, 1, 1, 0);
    ASSERT_GT(multifed.bytes.size(), 0u);
    ASSERT_LT(multifed.bytes.size(), second.size());
    EXPECT_EQ(firstDifference(multifed.bytes, {second.begin(), second.begin() + multifed.bytes.size()}), "equal");
    for (uint32_t sheet : {0u, 2u, 3u, 4u}) {
        const Page &page = g_rec.pages[sheet];
        EXPECT_TRUE(page.ended) << sheet << ": " << codesOf(page);
        EXPECT_EQ(firstDifference(page.bytes, jobtest::renderedSide(g, sheet, sheet, 0)), "equal") << "sheet " << sheet;
    }
    // Each sheet was fed once: none of them twice, none left in the feeder.
    EXPECT_EQ(emu->logLinesWith("EV sheet 5 fed").size(), 1u);
    EXPECT_TRUE(emu->logLinesWith("EV sheet 6 fed").empty());
}

INSTANTIATE_TEST_SUITE_P(Clients, JobAfterMultifeed,
                         ::testing::Values(RestartCase{"goes_on", 0, false, false},
                                           RestartCase{"cancels_the_page", 1, false, true},
                                           RestartCase{"cancels_after_the_stop", 0, true, false},
                                           RestartCase{"cancels_and_restarts", 0, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The step the device read thread is held at, and whether it got there.
std::atomic<DeviceReadStep> g_heldStep{DeviceReadStep::FailureSent};
std::atomic<bool> g_stepReached{false};

// Holds the device read thread at the chosen step until the client's stop
// call waits for the page's close: by then its cancel has been set and has
// broken off the device link (ten minutes only guard against a client that
// never stops it).
void holdUntilThePageIsStopped(ScanJobState &job, DeviceReadStep step)
{
    if (step != g_heldStep.load())
        return;
    g_stepReached = true;
    for (int i = 0; i < 600000; ++i) {
        {
            std::lock_guard<std::mutex> lock(job.item->JobState.CriticalSection);
            if (job.pageAtEnd != 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the client did not stop the page";
}

struct HeldStepCase {
    const char *name;
    DeviceReadStep step;
};

void PrintTo(const HeldStepCase &c, std::ostream *os) { *os << c.name; }

class CancelAfterAFailedPage : public JobOverEmulator, public ::testing::WithParamInterface<HeldStepCase> {};

// A page fails with a multifeed that stops the job, and the client stops it
// with a cancel as soon as it learns of it: the stop call tells the
// multifeed, however far the device read thread had got with the page when
// the cancel came. The cancel breaks off the device exchange that follows
// the failure, which is no reason of the page's.
TEST_P(CancelAfterAFailedPage, TheStopCallTellsThePagesFault)
{
    const HeldStepCase &c = GetParam();
    DeviceReadHookReset reset;
    g_heldStep = c.step;
    g_stepReached = false;
    SetDeviceReadHookForTest(holdUntilThePageIsStopped);
    const Geometry g{2, 8, 1, 400, 600, 300};
    Start({"--pages", "2", "--fault", "multifeed@sheet:2:2"});
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    scan.ExtParam0 = 0x10;
    const int64_t blockSize = 400 * 50;
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, blockSize), 0);
    WaitForPageEnd();
    ASSERT_EQ(ZVStopScan(kControlId, &handle, 0), 0);
    {
        std::lock_guard<std::mutex> guard(g_rec.lock);
        g_rec.pages.emplace_back();
    }
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, blockSize), 0);
    WaitForPageEnd();
    EXPECT_EQ(ZVStopScan(kControlId, &handle, 1), -UVAR_MULTI_FEED);
    EXPECT_TRUE(g_stepReached.load());
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(ZVStopJob(kControlId, &handle), 0);
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    EXPECT_TRUE(g_rec.pages[0].ended) << codesOf(g_rec.pages[0]);
    EXPECT_EQ(g_rec.pages[1].error, -UVAR_MULTI_FEED) << codesOf(g_rec.pages[1]);
}

INSTANTIATE_TEST_SUITE_P(HeldAt, CancelAfterAFailedPage,
                         ::testing::Values(HeldStepCase{"the_failure_sent", DeviceReadStep::FailureSent},
                                           HeldStepCase{"the_page_release", DeviceReadStep::PageRelease}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(JobOverEmulator, CancelFromTheCallbackEndsTheJobMidPage)
{
    Start({"--pages", "3"});
    {
        std::lock_guard<std::mutex> guard(g_rec.lock);
        g_rec.answerAfterBytes = 400 * 50;
        g_rec.answer = 2;
    }
    const auto results = RunJob(scanFor({2, 8, 1, 400, 600, 300}, 0), 4, 400 * 50);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(JobRunning());
    std::lock_guard<std::mutex> guard(g_rec.lock);
    EXPECT_LT(g_rec.pages[0].bytes.size(), 400u * 600);
}

TEST_F(JobOverEmulator, AStalledDeviceIsWaitedForAndThePageCompletes)
{
    const Geometry g{2, 8, 1, 400, 60, 300};
    Start({"--pages", "1", "--fault", "slow:1500@image"});
    const auto results = RunJob(scanFor(g, 1), 2, 0);
    EXPECT_EQ(results, (std::vector<ZVSTATUS>{0}));
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_FALSE(g_rec.pages.empty());
    EXPECT_EQ(firstDifference(g_rec.pages[0].bytes, jobtest::renderedSide(g, 0, 0, 0)), "equal");
}

// A device that sends the data of an image read a byte every half second
// until it is told to stop holding (it never is, but by the guard after ten
// minutes): the client's cancel breaks off the exchange, so the device sees
// the host leave the held read in its middle, before any release; the stop
// call returns the cancel status, and the next job reconnects and scans.
// The link's own wait for data never runs out meanwhile (a byte comes well
// inside it), so only the cancel can end the read, however slow the
// machine.
TEST_F(JobOverEmulator, ACancelBreaksOffAHeldDeviceAnswerAndTheNextJobScans)
{
    const Geometry g{2, 8, 1, 400, 60, 300};
    Start({"--pages", "3", "--fault", "hold@image"});
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 0), 0);
    bool held = false; // ten minutes only guard against a device that never holds
    for (int i = 0; i < 120000 && !held; ++i) {
        held = !emu->logLinesWith("EV holding a read of ").empty();
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(held) << "the device never held an image read";

    jobtest::HeldReadGuard hangGuard([this] { emu->arm("release"); });
    const ZVSTATUS stop = ZVStopScan(kControlId, &handle, 1);
    EXPECT_EQ(stop, -UVAR_READ_ABORT);
    // How the held read ended: the host left it, or the guard's release let
    // it go (ten minutes only guard against an end that never comes).
    std::vector<std::string> left, released;
    for (int i = 0; i < 240000 && left.empty() && released.empty(); ++i) {
        left = emu->logLinesWith("EV host left a held read: ");
        released = emu->logLinesWith("EV held read: ");
        if (left.empty() && released.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(hangGuard.Stop()) << "the held read went on until the guard released it";
    ASSERT_EQ(left.size(), 1u) << "the held read did not end by the host leaving it";
    unsigned sent = 0, total = 0;
    ASSERT_EQ(std::sscanf(left[0].c_str(), "%u of %u bytes", &sent, &total), 2) << left[0];
    EXPECT_LT(sent, total) << "the host left only after the whole read";
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(ZVStopJob(kControlId, &handle), 0);
    {
        std::lock_guard<std::mutex> guard(g_rec.lock);
        EXPECT_TRUE(g_rec.pages.back().bytes.empty());
    }

    const auto results = RunJob(scanFor(g, 1), 2, 0);
    EXPECT_EQ(results, (std::vector<ZVSTATUS>{0}));
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 1u);
    EXPECT_TRUE(g_rec.pages[0].ended) << codesOf(g_rec.pages[0]);
    EXPECT_EQ(firstDifference(g_rec.pages[0].bytes, jobtest::renderedSide(g, 1, 1, 0)), "equal");
}

} // namespace

namespace {

// Thread creation that fails from the n-th call on.
std::atomic<int> g_creationsLeft{0};
bool failingCreator(ZvThread *thread, void *(*entry)(void *), void *argument)
{
    if (g_creationsLeft.fetch_sub(1) <= 0)
        return false;
    return CreateZvThread(thread, entry, argument, nullptr);
}

struct CreatorReset {
    ~CreatorReset() { SetJobThreadCreatorForTest(nullptr); }
};

TEST_F(JobOverEmulator, AThreadThatCannotStartFailsTheJobAndLeavesTheDeviceUsable)
{
    Start({"--pages", "2"});
    CreatorReset reset;
    const Geometry g{2, 8, 1, 200, 40, 300};
    g_creationsLeft = 0;
    SetJobThreadCreatorForTest(failingCreator);
    EXPECT_EQ(RunJob(scanFor(g, 0), 2, 0), (std::vector<ZVSTATUS>{-UVAR_SYSTEM_ERROR}));
    EXPECT_FALSE(JobRunning());
    // The section and the unit were given back: a job with working threads
    // scans.
    SetJobThreadCreatorForTest(nullptr);
    EXPECT_EQ(RunJob(scanFor(g, 1), 2, 0), (std::vector<ZVSTATUS>{0}));
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 1u);
    EXPECT_EQ(firstDifference(g_rec.pages[0].bytes, jobtest::renderedSide(g, 0, 0, 0)), "equal");
}

// Thread creation that refuses the device read thread and keeps count of
// the job threads it did start that have not returned.
std::atomic<int> g_started{0}, g_live{0};
struct Trampoline {
    void *(*entry)(void *);
    void *argument;
};
void *countedThread(void *arg)
{
    std::unique_ptr<Trampoline> t(static_cast<Trampoline *>(arg));
    void *result = t->entry(t->argument);
    --g_live;
    return result;
}
bool refuseReadThread(ZvThread *thread, void *(*entry)(void *), void *argument)
{
    if (entry == IOThread)
        return false;
    auto *t = new Trampoline{entry, argument};
    ++g_live;
    if (!CreateZvThread(thread, countedThread, t, nullptr)) {
        --g_live;
        delete t;
        return false;
    }
    ++g_started;
    return true;
}

TEST_F(JobOverEmulator, AStartAfterAFailedOneEndsTheEarlierJobsThreads)
{
    // Error diffusion in the driver: the job has an image-process thread
    // beside the device read thread.
    Start({"--pages", "2", "--error-diffusion"}, kDriverBilevelModel);
    CreatorReset reset;
    const Geometry g{5, 1, 1, 1200, 70, 200};
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    auto *item = const_cast<CScannerManagerScannerItem *>(ItemOfHandle(handle));
    ASSERT_NE(item, nullptr);
    g_started = g_live = 0;
    SetJobThreadCreatorForTest(refuseReadThread);
    EXPECT_FALSE(StartJob(item));
    EXPECT_EQ(item->lLastStatus, -UVAR_SYSTEM_ERROR);
    // The job's workers run and wait for the read thread that never came.
    ASSERT_GT(g_started.load(), 0);
    // A second start, with no EndJob between, joins them before it builds
    // its own job (which fails the same way and leaves its own workers).
    const int first = g_started.load();
    EXPECT_FALSE(StartJob(item));
    EXPECT_EQ(g_started.load(), 2 * first);
    EXPECT_EQ(g_live.load(), first);
    EXPECT_TRUE(EndJob(item));
    EXPECT_EQ(g_live.load(), 0);
    SetJobThreadCreatorForTest(nullptr);
    EXPECT_EQ(ZVStopJob(kControlId, &handle), 0);
    // The device serves a job afterwards.
    const auto results = RunJob(scanFor(g, 1), 2, 0);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0], 0);
}

} // namespace

namespace {

// ---- The device steps of a job ------------------------------------------

// One command block of the emulator's log.
struct Command {
    uint8_t opcode;
    uint16_t dataType; // reads and sends
    uint32_t length;   // reads and sends
};

constexpr uint8_t kOpRead = 0xA8;
constexpr uint8_t kOpSend = 0xAA;
constexpr uint8_t kOpSetWindow = 0xE4;
constexpr uint8_t kOpReserveUnit = 0xE6;
constexpr size_t kNone = static_cast<size_t>(-1);

class DeviceStepsInJobs : public JobOverEmulator {
protected:
    std::vector<Command> Commands() const
    {
        std::vector<Command> out;
        for (const std::string &hex : emu->logLinesWith("RX CMD ")) {
            std::vector<uint8_t> b;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            if (b.size() < 11)
                continue;
            const bool data = b[0] == kOpRead || b[0] == kOpSend;
            out.push_back({b[0], data ? readBE16(&b[3]) : uint16_t{0}, data ? readBE32(&b[7]) : 0u});
        }
        return out;
    }
    // Position of the first read or send of a data type, or kNone.
    static size_t First(const std::vector<Command> &commands, uint8_t opcode, uint16_t dataType)
    {
        for (size_t i = 0; i < commands.size(); ++i)
            if (commands[i].opcode == opcode && commands[i].dataType == dataType)
                return i;
        return kNone;
    }
    static std::vector<uint32_t> Lengths(const std::vector<Command> &commands, uint8_t opcode, uint16_t dataType)
    {
        std::vector<uint32_t> out;
        for (const Command &c : commands)
            if (c.opcode == opcode && c.dataType == dataType)
                out.push_back(c.length);
        return out;
    }
    const CScannerManagerScannerItem &Item()
    {
        const CScannerManagerScannerItem *item = ItemOfHandle(handle);
        EXPECT_NE(item, nullptr);
        return *item;
    }
};

struct OrderCase {
    const char *name;
    Geometry geometry;
    uint16_t rawType; // the white reference's data type
};

class StepOrder : public DeviceStepsInJobs, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(StepOrder, StepsRunInOrderBeforeEveryPageAndThePagesKeepTheirPixels)
{
    const OrderCase &c = GetParam();
    Start({"--pages", "2"});
    ASSERT_EQ(RunJob(scanFor(c.geometry, 0), 4, 0), (std::vector<ZVSTATUS>{0, 0}));
    const auto commands = Commands();
    const size_t steps[] = {First(commands, kOpRead, kCalibrationInfoType), First(commands, kOpRead, c.rawType),
                            First(commands, kOpSend, kCalibrationGainType), First(commands, kOpSend, kGammaDataType),
                            First(commands, kOpRead, kBackgroundDataType),  First(commands, kOpRead, 0x0000)};
    for (size_t i = 0; i < std::size(steps); ++i)
        ASSERT_NE(steps[i], kNone) << "step " << i;
    EXPECT_TRUE(std::is_sorted(std::begin(steps), std::end(steps)));
    // This model calibrates again before every later page; the background
    // is read once for the job.
    EXPECT_EQ(Lengths(commands, kOpRead, kCalibrationInfoType).size(), 2u);
    EXPECT_EQ(Lengths(commands, kOpRead, kBackgroundDataType).size(), 1u);
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    for (uint32_t sheet = 0; sheet < 2; ++sheet)
        EXPECT_EQ(firstDifference(g_rec.pages[sheet].bytes, jobtest::renderedSide(c.geometry, sheet, sheet, 0)),
                  "equal")
            << sheet;
}

INSTANTIATE_TEST_SUITE_P(Modes, StepOrder,
                         ::testing::Values(OrderCase{"gray", {2, 8, 1, 400, 60, 300}, kCalibrationRawGrayType},
                                           OrderCase{"colour", {4, 24, 1, 304, 64, 150}, kCalibrationRawColourType}),
                         [](const auto &info) { return std::string(info.param.name); });

// The emulated model with feature 16 as well: it sends the colour matrix
// whatever the compression.
constexpr uint32_t kMatrixFeatures[] = {8, 10, 12, 16, 19, 36, 37, 48, 59, 60, 0};
CScanner *CreateMatrixModel() { return new CHeron(kMatrixFeatures); }
const CDeviceDescription kMatrixModel[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CreateMatrixModel, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

struct MatrixCase {
    const char *name;
    const CDeviceDescription *model;
    Geometry geometry;
    std::vector<std::vector<uint8_t>> blocks; // the matrix sends of a two-page job
};

class MatrixInJobs : public DeviceStepsInJobs, public ::testing::WithParamInterface<MatrixCase> {};

// The colour matrix goes out once per job, after the calibration gains and
// before the gamma tables, as nine coefficient words: identity rows for a
// colour scan, the luminance weights in every row for gray.
TEST_P(MatrixInJobs, TheMatrixIsSentOncePerJobBetweenCalibrationAndGamma)
{
    const MatrixCase &c = GetParam();
    Start({"--pages", "2"}, c.model);
    ASSERT_EQ(RunJob(scanFor(c.geometry, 0), 4, 0), (std::vector<ZVSTATUS>{0, 0}));
    EXPECT_EQ(jobtest::sentBlocks(emu->logLines(), kColorMatrixDataType), c.blocks);
    const auto commands = Commands();
    const size_t matrix = First(commands, kOpSend, kColorMatrixDataType);
    if (!c.blocks.empty()) {
        ASSERT_NE(matrix, kNone);
        EXPECT_LT(First(commands, kOpSend, kCalibrationGainType), matrix);
        EXPECT_LT(matrix, First(commands, kOpSend, kGammaDataType));
    }
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    for (uint32_t sheet = 0; sheet < 2; ++sheet)
        EXPECT_EQ(firstDifference(g_rec.pages[sheet].bytes, jobtest::renderedSide(c.geometry, sheet, sheet, 0)),
                  "equal")
            << sheet;
}

const std::vector<uint8_t> kLuminanceRow = {0x01, 0x2B, 0x02, 0x4B, 0x00, 0x72};

INSTANTIATE_TEST_SUITE_P(Models, MatrixInJobs,
                         ::testing::Values(MatrixCase{"gray_without_the_feature",
                                                      zvlld::jobtest::emulatedDeviceTable(),
                                                      Geometry{2, 8, 1, 400, 60, 300},
                                                      {}},
                                           MatrixCase{"gray", kMatrixModel, Geometry{2, 8, 1, 400, 60, 300}, {[] {
                                                          std::vector<uint8_t> rows;
                                                          for (int i = 0; i < 3; ++i)
                                                              rows.insert(rows.end(), kLuminanceRow.begin(),
                                                                          kLuminanceRow.end());
                                                          return rows;
                                                      }()}},
                                           MatrixCase{"colour",
                                                      kMatrixModel,
                                                      Geometry{4, 24, 1, 304, 64, 150},
                                                      {{0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
                                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceStepsInJobs, TheServedBackgroundBecomesThePaddingAndIsKeptForTheNextJob)
{
    Start({"--pages", "2"});
    const SCANPARAMETER_VER200 scan = scanFor({2, 8, 1, 400, 60, 300}, 1);
    ASSERT_EQ(RunJob(scan, 1, 0), (std::vector<ZVSTATUS>{0}));
    ASSERT_EQ(RunJob(scan, 1, 0), (std::vector<ZVSTATUS>{0}));
    EXPECT_EQ(Lengths(Commands(), kOpRead, kBackgroundDataType).size(), 1u);
    EXPECT_EQ(Item().ImageSettings.PaddingValue[0], 0xEE); // the emulator's front background level
}

struct BackgroundCase {
    const char *name;
    const char *mode;
    size_t reads; // background reads: one stream holds both sides, or one read per side
};

class DuplexBackground : public DeviceStepsInJobs, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(DuplexBackground, EachSideKeepsItsOwnLevel)
{
    const BackgroundCase &c = GetParam();
    const Geometry g{2, 8, 4, 400, 60, 300};
    Start({"--pages", "1", "--duplex-mode", c.mode});
    ASSERT_EQ(RunJob(scanFor(g, 0), 4, 0), (std::vector<ZVSTATUS>{0, 0}));
    const auto lengths = Lengths(Commands(), kOpRead, kBackgroundDataType);
    ASSERT_EQ(lengths.size(), c.reads);
    if (c.reads == 2) {
        EXPECT_EQ(lengths[0], lengths[1]);
    }
    EXPECT_EQ(Item().ImageSettings.PaddingValue[0], 0xEE); // front level
    EXPECT_EQ(Item().ImageSettings.PaddingValue[3], 0xD4); // rear level
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    for (uint32_t side = 0; side < 2; ++side)
        EXPECT_EQ(firstDifference(g_rec.pages[side].bytes, jobtest::renderedSide(g, side, 0, static_cast<int>(side))),
                  "equal")
            << side;
}

// A page that ends before the client's fixed length (control mode bit 1)
// is padded in the background level of its own side: the rear page of a
// sheet in the rear's.
TEST_P(DuplexBackground, ShortPagesArePaddedWithTheirSidesLevel)
{
    const BackgroundCase &c = GetParam();
    const Geometry g{2, 8, 4, 400, 60, 300};
    constexpr uint32_t kSentLines = 20;
    Start({"--pages", "1", "--duplex-mode", c.mode, "--short-sides", std::to_string(kSentLines)});
    SCANPARAMETER_VER200 scan = scanFor(g, 0);
    scan.CtrlMode = 2;
    ASSERT_EQ(RunJob(scan, 4, 0), (std::vector<ZVSTATUS>{0, 0}));
    const uint8_t level[2] = {0xEE, 0xD4}; // the emulator's front and rear background
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 2u);
    for (uint32_t side = 0; side < 2; ++side) {
        std::vector<uint8_t> want = jobtest::renderedSide(g, side, 0, static_cast<int>(side));
        ASSERT_EQ(want.size(), size_t{400} * 60);
        std::fill(want.begin() + 400 * kSentLines, want.end(), level[side]);
        EXPECT_EQ(firstDifference(g_rec.pages[side].bytes, want), "equal") << side;
    }
}

INSTANTIATE_TEST_SUITE_P(TransferModes, DuplexBackground,
                         ::testing::Values(BackgroundCase{"paired_blocks", "0", 2},
                                           BackgroundCase{"sequential", "4", 2}, BackgroundCase{"one_stream", "5", 1},
                                           BackgroundCase{"end_of_file", "6", 2},
                                           BackgroundCase{"alternating", "7", 2}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    const char *fault;
    ZVSTATUS status;
};

class RefusedStep : public DeviceStepsInJobs, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedStep, EndsTheJobWithItsStatusAndTheNextJobScans)
{
    const RefusalCase &c = GetParam();
    const Geometry g{2, 8, 1, 400, 60, 300};
    Start({"--pages", "2", "--fault", c.fault});
    const std::vector<ZVSTATUS> results = RunJob(scanFor(g, 0), 2, 0);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), c.status);
    EXPECT_FALSE(JobRunning());
    EXPECT_EQ(First(Commands(), kOpRead, 0x0000), kNone); // no page was read
    // The fault fired once: the device works for the next job.
    EXPECT_EQ(RunJob(scanFor(g, 1), 1, 0), (std::vector<ZVSTATUS>{0}));
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 1u);
    EXPECT_EQ(firstDifference(g_rec.pages[0].bytes, jobtest::renderedSide(g, 0, 0, 0)), "equal");
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedStep,
                         ::testing::Values(RefusalCase{"calibration_record", "cover@type:60", -UVAR_ADF_COVER_OPEN},
                                           RefusalCase{"white_reference", "cover@type:61", -UVAR_ADF_COVER_OPEN},
                                           RefusalCase{"gains", "sense:2C02@type:82", -UVAR_PARAMETER_CHECK_ERROR},
                                           RefusalCase{"gamma", "sense:2C02@type:81", -UVAR_PARAMETER_CHECK_ERROR}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceStepsInJobs, ARefusedBackgroundReadKeepsTheJobAndPadsWithZeros)
{
    const Geometry g{2, 8, 1, 400, 60, 300};
    Start({"--pages", "1", "--fault", "sense:2C02@type:9B"});
    ASSERT_EQ(RunJob(scanFor(g, 0), 2, 0), (std::vector<ZVSTATUS>{0}));
    EXPECT_EQ(Item().JobState.bBackgroundFailed, 1u);
    EXPECT_EQ(Item().ImageSettings.PaddingValue[0], 0);
    std::lock_guard<std::mutex> guard(g_rec.lock);
    ASSERT_EQ(g_rec.pages.size(), 1u);
    EXPECT_EQ(firstDifference(g_rec.pages[0].bytes, jobtest::renderedSide(g, 0, 0, 0)), "equal");
}

// ---- Continuous scans -----------------------------------------------------

// The emulated model without feature 37: the bytes behind a page's end in
// the same block are the next page's first bytes and are kept.
constexpr uint32_t kKeepsRestFeatures[] = {8, 10, 12, 19, 36, 48, 59, 60, 0};
// ... and with features 11 and 15: the unit is released at every page end
// and the device set up again (window and calibration) before the next.
constexpr uint32_t kResetupFeatures[] = {8, 10, 11, 12, 15, 19, 36, 48, 59, 60, 0};
CScanner *CreateKeepsRestModel() { return new CHeron(kKeepsRestFeatures); }
CScanner *CreateResetupModel() { return new CHeron(kResetupFeatures); }
const CDeviceDescription kKeepsRestModel[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CreateKeepsRestModel, 0x3A5D, 0x0101),
    CDeviceDescription(),
};
const CDeviceDescription kResetupModel[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CreateResetupModel, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

struct ContinuousCase {
    const char *name;
    const CDeviceDescription *model;
    bool carry; // the emulator starts the next sheet in the block that ends a sheet
    Geometry geometry;
    int64_t blockSize;
    bool resetup;
};

class ContinuousJobs : public DeviceStepsInJobs, public ::testing::WithParamInterface<ContinuousCase> {};

// A continuous job: one device stream, one page call per sheet, every page
// byte for byte the sheet the emulator served; the job ends with the page
// after which the feeder is empty. A model that sets the device up again
// after each page releases the unit and sends the window (not the length
// tuning, not the gamma tables) and calibrates before it reserves again.
TEST_P(ContinuousJobs, EverySheetIsAPageAndTheStreamEndsWithTheFeeder)
{
    const ContinuousCase &c = GetParam();
    std::vector<std::string> args = {"--pages", "3"};
    if (c.carry)
        args.push_back("--continuous");
    Start(args, c.model);
    SCANPARAMETER_VER200 scan = scanFor(c.geometry, 0);
    scan.CtrlMode = 4;
    ASSERT_EQ(RunJob(scan, 6, c.blockSize), (std::vector<ZVSTATUS>{0, 0, 0}));
    EXPECT_FALSE(JobRunning());
    {
        std::lock_guard<std::mutex> guard(g_rec.lock);
        ASSERT_EQ(g_rec.pages.size(), 3u);
        for (uint32_t sheet = 0; sheet < 3; ++sheet) {
            EXPECT_TRUE(g_rec.pages[sheet].ended) << sheet;
            EXPECT_EQ(g_rec.pages[sheet].error, 0) << sheet;
            EXPECT_EQ(firstDifference(g_rec.pages[sheet].bytes, jobtest::renderedSide(c.geometry, sheet, sheet, 0)),
                      "equal")
                << sheet;
        }
    }
    // What went to the device after the stream's first read.
    const auto commands = Commands();
    const size_t firstImage = First(commands, kOpRead, 0x0000);
    ASSERT_NE(firstImage, kNone);
    size_t windows = 0, reserves = 0, calibrations = 0, tuning = 0, gamma = 0;
    for (size_t i = firstImage; i < commands.size(); ++i) {
        const Command &k = commands[i];
        windows += k.opcode == kOpSetWindow;
        reserves += k.opcode == kOpReserveUnit;
        calibrations += k.opcode == kOpRead && k.dataType == kCalibrationInfoType;
        tuning += k.opcode == kOpSend && (k.dataType == 0x95 || k.dataType == 0x96);
        gamma += k.opcode == kOpSend && k.dataType == kGammaDataType;
    }
    const size_t setups = c.resetup ? 2 : 0; // before the second and the third page
    EXPECT_EQ(windows, setups);
    EXPECT_EQ(reserves, setups);
    EXPECT_EQ(calibrations, setups);
    EXPECT_EQ(tuning, 0u);
    EXPECT_EQ(gamma, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ContinuousJobs,
    // Pages longer than a device read: a device that starts the next page
    // in the block that ends one reads at most one inch at a time.
    ::testing::Values(
        ContinuousCase{
            "rest_dropped", zvlld::jobtest::emulatedDeviceTable(), false, {2, 8, 1, 400, 300, 300}, 0, false},
        ContinuousCase{"rest_kept", kKeepsRestModel, true, {2, 8, 1, 400, 300, 300}, 0, false},
        ContinuousCase{"rest_kept_blocks", kKeepsRestModel, true, {4, 24, 1, 304, 400, 150}, 5000, false},
        ContinuousCase{"set_up_again", kResetupModel, true, {2, 8, 1, 400, 300, 300}, 0, true},
        ContinuousCase{"set_up_again_lineart", kResetupModel, true, {0, 1, 1, 800, 300, 300}, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
