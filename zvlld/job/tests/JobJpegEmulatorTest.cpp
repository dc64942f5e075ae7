// Whole JPEG-transfer jobs through the driver API against the scanner
// emulator over the network link: the device's JPEG pages decoded by the
// driver (compared with the emulator's own raw rendering within the JPEG
// tolerance), re-encoded by the driver or handed on as the device's stream
// inside a JFIF image (read back by djpeg, an independent reader), in
// simplex and in the duplex transfer modes whose pages carry their own
// headers; the thread plan each job ran is checked too.

#include "api/ApiFrame.h"
#include "device/CHeron.h"
#include "device/CWren.h"
#include "io/tests/EmulatorProcess.h"
#include "job/JobState.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManagerScannerItem.h"

#include "EmulatorJobPages.h"

#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zvlld;
using zvlld::test::EmulatorProcess;
using zvlld::test::ScopedHome;

namespace {

constexpr uint32_t kControlId = 0x5A5A4321;

// The emulator's product (0101) stands for the model under test.
const CDeviceDescription kHeron[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, 0x3A5D, 0x0101),
    CDeviceDescription(),
};
// A model that transfers colour and gray as JPEG (features 63 and 64).
const CDeviceDescription kWren[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CWren", &CWren::Create, 0x3A5D, 0x0101),
    CDeviceDescription(),
};
// A model that re-encodes (feature 63) and lets the client ask for JPEG.
const CDeviceDescription kCurlew[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CCurlew", &CCurlew::Create, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

struct Page {
    std::vector<uint8_t> bytes;
    bool ended = false;
    int64_t error = 0;
    int64_t lines = 0;  // counted lines of the page's calls
    int64_t pixels = 0; // of the call that ended the page
};

std::mutex g_lock;
std::vector<Page> g_pages;

int64_t onData(uint32_t, uint32_t *, void *buffer, uint32_t bytes, int64_t lines, int64_t pixels,
               STATUSLIST_VER200 *list)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Page &page = g_pages.back();
    if (bytes == 0xFFFFFFFFu || buffer == nullptr) {
        page.error = list->Status[0] != 0 ? list->Status[0] : -1;
        return 0;
    }
    const auto *p = static_cast<const uint8_t *>(buffer);
    page.bytes.insert(page.bytes.end(), p, p + bytes);
    page.lines += std::max<int64_t>(lines, 0);
    for (int64_t s : list->Status)
        if (s == -UVAR_END_OF_PAGE) {
            page.ended = true;
            page.pixels = pixels;
        }
    return 0;
}

// An image as an independent reader (djpeg) or the emulator sees it.
struct Image {
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

// djpeg's reading of a JFIF image; empty when djpeg refuses it.
Image djpegRead(const std::vector<uint8_t> &jpeg, const std::string &folder)
{
    const std::string in = folder + "/page.jpg", out = folder + "/page.pnm";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(jpeg.data()), jpeg.size());
    Image image;
    if (std::system(("djpeg -pnm -outfile '" + out + "' '" + in + "' 2>/dev/null").c_str()) != 0)
        return image;
    std::ifstream pnm(out, std::ios::binary);
    std::string magic;
    uint32_t maxValue = 0;
    pnm >> magic >> image.width >> image.height >> maxValue;
    pnm.get();
    image.channels = magic == "P6" ? 3 : 1;
    image.pixels.resize(size_t{image.width} * image.height * image.channels);
    pnm.read(reinterpret_cast<char *>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    if (!pnm)
        return Image{};
    return image;
}

struct Geometry {
    uint32_t mode; // client ScanMode
    uint8_t bits;
    uint16_t method;
    uint32_t pixels, lines;
    uint16_t res;
    uint16_t compression = 0; // 132: the host sends the JPEG tables
};

SCANPARAMETER_VER200 scanFor(const Geometry &g, uint16_t ctrlMode)
{
    SCANPARAMETER_VER200 scan = jobtest::scanParametersFor({g.mode, g.bits, g.method, g.pixels, g.lines, g.res});
    scan.CtrlMode = ctrlMode;
    scan.Compression = g.compression;
    return scan;
}

// The raw side the emulator renders for the client's geometry.
Image renderedSide(const Geometry &g, uint32_t ordinal, uint32_t sheet, int side)
{
    Image image;
    image.pixels = jobtest::renderedSide({g.mode, g.bits, g.method, g.pixels, g.lines, g.res}, ordinal, sheet, side);
    if (image.pixels.empty())
        return image;
    image.width = g.pixels;
    image.height = g.lines;
    image.channels = g.bits == 8 ? 1 : 3;
    return image;
}

// Mean absolute difference of two images of one size; -1 when the sizes
// differ.
double meanDifference(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want)
{
    if (got.size() != want.size() || got.empty())
        return -1;
    uint64_t sum = 0;
    for (size_t i = 0; i < got.size(); ++i)
        sum += static_cast<uint64_t>(std::abs(int{got[i]} - int{want[i]}));
    return static_cast<double>(sum) / static_cast<double>(got.size());
}

enum class Output {
    Raw,
    Jpeg
};

struct JpegCase {
    const char *name;
    const CDeviceDescription *model;
    Geometry geometry;
    uint16_t ctrlMode;      // bit 1: the driver re-encodes the device's JPEG
    const char *duplexMode; // nullptr: simplex
    uint32_t plan;          // thread plan the job must run
    Output output;
    double tolerance; // mean absolute difference allowed against the rendering
};

class JpegJobs : public ::testing::TestWithParam<JpegCase> {
protected:
    void TearDown() override
    {
        if (!emu)
            return;
        ZVTerminateDevice(kControlId, &handle);
        ZVTerminateDriver(kControlId);
        RegisterDeviceConfigurationArray(nullptr);
    }

    void Start(const JpegCase &c, uint32_t sheets, const char *fault = nullptr)
    {
        std::vector<std::string> args = {"--pages", std::to_string(sheets)};
        if (c.duplexMode) {
            args.push_back("--duplex-mode");
            args.push_back(c.duplexMode);
        }
        if (fault) {
            args.push_back("--fault");
            args.push_back(fault);
        }
        emu = std::make_unique<EmulatorProcess>(args);
        ASSERT_TRUE(emu->running());
        home = std::make_unique<ScopedHome>(emu->home());
        RegisterDeviceConfigurationArray(c.model);
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        ASSERT_EQ(ZVInitializeDevice(kControlId, "virtual:0x3A5D:0x0101:EMU00001", &handle), 0);
    }

    // Pages until the job ends; the stop results, and the plan the job ran.
    std::vector<ZVSTATUS> RunJob(const SCANPARAMETER_VER200 &scan, int limit, uint32_t *plan)
    {
        std::vector<ZVSTATUS> results;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_pages.assign(1, Page{});
        }
        SCANPARAMETER_VER200 copy = scan;
        if (ZVStartJob(kControlId, &handle) != 0 || ZVSetParameter(kControlId, &handle, &copy) != 0) {
            ADD_FAILURE() << "job setup refused";
            return results;
        }
        for (int page = 0; page < limit; ++page) {
            const ZVSTATUS start = ZVStartScan(kControlId, &handle, onData, 0);
            if (start != 0) {
                results.push_back(start);
                break;
            }
            if (page == 0)
                if (const ScanJobState *job = JobOf(ItemOfHandle(handle)))
                    *plan = job->plan;
            WaitForPageEnd();
            const ZVSTATUS stop = ZVStopScan(kControlId, &handle, 0);
            results.push_back(stop);
            {
                std::lock_guard<std::mutex> guard(g_lock);
                g_pages.emplace_back();
            }
            const CScannerManagerScannerItem *item = ItemOfHandle(handle);
            if (stop != 0 || item == nullptr || item->JobState.dwRunning == 0)
                break;
        }
        ZVStopJob(kControlId, &handle);
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_pages.back().bytes.empty() && g_pages.back().error == 0)
            g_pages.pop_back();
        return results;
    }

    // Ten minutes only guard against a page that never ends.
    void WaitForPageEnd()
    {
        for (int i = 0; i < 120000; ++i) {
            {
                std::lock_guard<std::mutex> guard(g_lock);
                if (g_pages.back().ended || g_pages.back().error != 0)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the page did not end";
    }

    std::unique_ptr<EmulatorProcess> emu;
    std::unique_ptr<ScopedHome> home;
    uint32_t handle = 0;
};

TEST_P(JpegJobs, EveryPageArrivesCloseToTheRenderedSide)
{
    const JpegCase &c = GetParam();
    Start(c, 2);
    uint32_t plan = 0xFFFF;
    const int sides = c.duplexMode ? 4 : 2;
    const auto results = RunJob(scanFor(c.geometry, c.ctrlMode), sides + 2, &plan);
    ASSERT_EQ(results, std::vector<ZVSTATUS>(sides, 0));
    EXPECT_EQ(plan, c.plan);
    std::lock_guard<std::mutex> guard(g_lock);
    ASSERT_EQ(g_pages.size(), static_cast<size_t>(sides));
    for (int i = 0; i < sides; ++i) {
        const uint32_t sheet = c.duplexMode ? i / 2 : i;
        const int side = c.duplexMode ? i % 2 : 0;
        const Page &page = g_pages[i];
        EXPECT_TRUE(page.ended) << i << " error " << page.error;
        const Image want = renderedSide(c.geometry, i, sheet, side);
        ASSERT_FALSE(want.pixels.empty());
        std::vector<uint8_t> got = page.bytes;
        if (c.output == Output::Jpeg) {
            const Image read = djpegRead(page.bytes, emu->home());
            ASSERT_EQ(read.width, c.geometry.pixels) << "page " << i << ": djpeg could not read it";
            ASSERT_EQ(read.height, c.geometry.lines) << i;
            ASSERT_EQ(read.channels, want.channels) << i;
            got = read.pixels;
        }
        EXPECT_EQ(page.pixels, c.geometry.pixels) << i;
        EXPECT_EQ(page.lines, c.geometry.lines) << i;
        const double difference = meanDifference(got, want.pixels);
        EXPECT_GE(difference, 0) << "page " << i << ": " << got.size() << " bytes, " << want.pixels.size()
                                 << " rendered";
        EXPECT_LE(difference, c.tolerance) << "page " << i;
        // The identity strip tells sheet and side apart: a page from
        // another sheet or side differs far more than the tolerance.
        const Image other = renderedSide(c.geometry, i, sheet + 1, side);
        EXPECT_GT(meanDifference(got, other.pixels), difference) << "page " << i;
    }
}

constexpr Geometry kColour300{4, 24, 1, 320, 96, 300};
constexpr Geometry kGray300{2, 8, 1, 320, 96, 300};
constexpr Geometry kColourRagged{4, 24, 1, 320, 1000, 300}; // not whole 16-line MCU rows
constexpr Geometry kColour150{4, 24, 1, 160, 48, 150};
constexpr Geometry kJpeg300{0x4000004, 24, 1, 320, 96, 300};
constexpr Geometry kJpeg150{0x4000004, 24, 1, 160, 48, 150};
// The backend's request: quality 0x5000004 with the host's tables, a page
// longer than the sheet (the device ends it).
constexpr Geometry kHostTables150{0x5000004, 24, 1, 1275, 2100, 150, 132};
constexpr Geometry kColourDuplex{4, 24, 4, 320, 96, 300};
constexpr Geometry kJpegDuplex{0x4000004, 24, 4, 320, 96, 300};
// A sheet whose compressed sides outgrow one read block: in the mode that
// carries the next sheet's first bytes in the block that ends a sheet, the
// block's rest must be the next sheet's (a sheet shorter than that rest
// cannot be told from the block's filler).
constexpr Geometry kColourDuplexLarge{4, 24, 4, 1275, 1650, 150};

INSTANTIATE_TEST_SUITE_P(
    Plans, JpegJobs,
    ::testing::Values(
        // Device JPEG, raw client: the decode thread alone, or before the stages.
        JpegCase{"decode_colour", kWren, kColour300, 0, nullptr, 128, Output::Raw, 6},
        JpegCase{"decode_gray", kWren, kGray300, 0, nullptr, 128, Output::Raw, 6},
        JpegCase{"decode_ragged_height", kWren, kColourRagged, 0, nullptr, 128, Output::Raw, 6},
        JpegCase{"decode_then_scale", kWren, kColour150, 0, nullptr, 161, Output::Raw, 12},
        // Client JPEG: the device's stream in a JFIF image, or re-encoded.
        JpegCase{"device_stream", kCurlew, kJpeg300, 0, nullptr, 0, Output::Jpeg, 6},
        JpegCase{"device_stream_heron", kHeron, kJpeg300, 0, nullptr, 0, Output::Jpeg, 6},
        JpegCase{"host_tables_heron", kHeron, kHostTables150, 0, nullptr, 0, Output::Jpeg, 16},
        JpegCase{"decode_encode", kCurlew, kJpeg300, 2, nullptr, 64, Output::Jpeg, 12},
        JpegCase{"decode_scale_encode", kCurlew, kJpeg150, 0, nullptr, 33, Output::Jpeg, 16},
        // Duplex: each side's pages with headers of their own.
        JpegCase{"duplex_decode_alternating", kWren, kColourDuplex, 0, "7", 132, Output::Raw, 6},
        JpegCase{"duplex_decode_end_of_file", kWren, kColourDuplex, 0, "6", 132, Output::Raw, 6},
        JpegCase{"duplex_decode_sequential", kWren, kColourDuplex, 0, "4", 128, Output::Raw, 6},
        JpegCase{"duplex_device_stream", kCurlew, kJpegDuplex, 0, "7", 4, Output::Jpeg, 6},
        JpegCase{"duplex_decode_encode", kCurlew, kJpegDuplex, 2, "6", 68, Output::Jpeg, 12},
        // Paired blocks and one interleaved stream: the
        // shorter side is padded with zero bytes behind
        // its end marker.
        JpegCase{"duplex_decode_paired", kWren, kColourDuplex, 0, "0", 132, Output::Raw, 6},
        JpegCase{"duplex_decode_interleaved", kWren, kColourDuplex, 0, "1", 134, Output::Raw, 6},
        JpegCase{"duplex_decode_scale_interleaved_next_sheet_in_block", kWren, kColourDuplexLarge, 0, "2", 167,
                 Output::Raw, 6},
        JpegCase{"duplex_decode_interleaved_rear_at_unit", kWren, kColourDuplex, 0, "3", 134, Output::Raw, 6},
        JpegCase{"duplex_device_stream_paired", kCurlew, kJpegDuplex, 0, "0", 4, Output::Jpeg, 6},
        JpegCase{"duplex_device_stream_interleaved", kCurlew, kJpegDuplex, 0, "3", 6, Output::Jpeg, 6},
        JpegCase{"duplex_decode_encode_interleaved", kCurlew, kJpegDuplex, 2, "1", 70, Output::Jpeg, 12}),
    [](const auto &info) { return std::string(info.param.name); });

// Interleaved duplex with the next sheet in the block that ends a sheet
// (mode 2), and JPEG sides so small that a whole sheet fits in the rest of
// that block: the device fills the rest behind the next sheet's bytes,
// which the driver cannot tell from that sheet's data (nothing marks where
// they end). The pages may then be damaged, but every page call ends, the
// job ends, and nothing is read or written out of bounds.
TEST_F(JpegJobs, SmallSheetsInTheBlockThatEndsASheetNeverHangTheJob)
{
    const JpegCase c{"small_sheets", kWren, kColourDuplex, 0, "2", 134, Output::Raw, 0};
    Start(c, 3);
    uint32_t plan = 0;
    const auto results = RunJob(scanFor(c.geometry, 0), 8, &plan);
    ASSERT_FALSE(results.empty());
    EXPECT_LE(results.size(), 6u);
    EXPECT_EQ(plan, c.plan);
    const CScannerManagerScannerItem *item = ItemOfHandle(handle);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->JobState.dwRunning, 0u);
    std::lock_guard<std::mutex> guard(g_lock);
    for (const Page &page : g_pages) {
        EXPECT_TRUE(page.ended || page.error != 0);
        EXPECT_LE(page.bytes.size(), size_t{c.geometry.pixels} * c.geometry.lines * 3);
    }
}

// A multifeed met by the first read of a two-sided sheet, with
// stop-and-eject: the device sent nothing of the sheet. The front page ends
// with the multifeed and so does the rear page it is handed to, as a client
// goes on to read it: no image, and no broken stream either.
TEST_F(JpegJobs, TheRearPageOfASheetStoppedBeforeItsDataReportsTheMultifeed)
{
    const JpegCase c{"multifeed", kCurlew, kJpegDuplex, 0, "7", 4, Output::Jpeg, 0};
    Start(c, 2, "multifeed@sheet:1");
    SCANPARAMETER_VER200 scan = scanFor(c.geometry, 0);
    scan.ExtParam0 = 0x10;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_pages.assign(1, Page{});
    }
    ASSERT_EQ(ZVStartJob(kControlId, &handle), 0);
    ASSERT_EQ(ZVSetParameter(kControlId, &handle, &scan), 0);
    std::vector<ZVSTATUS> stops;
    for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(ZVStartScan(kControlId, &handle, onData, 0), 0) << side;
        WaitForPageEnd();
        stops.push_back(ZVStopScan(kControlId, &handle, 0));
        std::lock_guard<std::mutex> guard(g_lock);
        g_pages.emplace_back();
    }
    ZVStopJob(kControlId, &handle);
    EXPECT_EQ(stops, (std::vector<ZVSTATUS>{-UVAR_MULTI_FEED, -UVAR_MULTI_FEED}));
    std::lock_guard<std::mutex> guard(g_lock);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(g_pages[static_cast<size_t>(side)].error, -UVAR_MULTI_FEED) << side;
        EXPECT_TRUE(g_pages[static_cast<size_t>(side)].bytes.empty()) << side;
    }
}

TEST(JpegPlans, OnlyPlansWithAPipeChainRun)
{
    struct Row {
        uint32_t plan;
        bool runs;
    };
    // A rear side (4) and the de-multiplexer (2) run with every chain.
    const Row rows[] = {
        {0, true},    {4, true},    {6, true},    {33, true},   {37, true},  {39, true},  {64, true},
        {68, true},   {70, true},   {128, true},  {132, true},  {134, true}, {192, true}, {196, true},
        {161, true},  {165, true},  {167, true},  {1, false},   {5, false},  {7, false},  {96, false},
        {136, false}, {140, false}, {224, false}, {160, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(JpegPlanHasPipes(r.plan), r.runs) << r.plan;
}

} // namespace
