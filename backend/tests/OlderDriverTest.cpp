// A driver of the older, unprefixed interface through the backend's entry
// points: the open reads its two ability records and its NVRAM record, and
// the reader pulls raw pages with StartScan, ReadScan (whole lines, at most
// 10 MiB a read) and StopScan. Run under ThreadSanitizer (label "threads").
#include "FakeScannerFixture.h"
#include "TestChart.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace mrz;
namespace fs = std::filesystem;

namespace {

class OlderDriver : public mrz::testing::FakeScannerTest {
protected:
    Zorvik_Scanner *openOlder(const char *script)
    {
        setenv("MRZ_FAKE_LOG", (dir / "fake.log").c_str(), 1);
        return open(script, "zvolder");
    }

    // One page's bytes to its end.
    static std::vector<uint8_t> pageBytes(Zorvik_Scanner *s)
    {
        std::vector<uint8_t> page;
        std::vector<SANE_Byte> buffer(1 << 16);
        for (;;) {
            SANE_Int n = 0;
            const int st = ReadScan(s, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n);
            if (st != SANE_STATUS_GOOD) {
                EXPECT_EQ(SANE_STATUS_EOF, st);
                return page;
            }
            page.insert(page.end(), buffer.begin(), buffer.begin() + n);
        }
    }

    // The driver's log lines that begin with `call`, by their number.
    std::vector<long> logged(const std::string &call) const
    {
        std::ifstream in(dir / "fake.log");
        std::vector<long> values;
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(call + " ", 0) == 0 &&
                line.find_first_not_of("-0123456789", call.size() + 1) == std::string::npos)
                values.push_back(std::stol(line.substr(call.size() + 1)));
        return values;
    }

    // Waits until the driver's log holds `line`, or until `gaveUp` (the
    // side that should bring the line has ended without it); ten minutes
    // only guard against a hang.
    bool waitForLog(const std::string &line, const std::atomic<bool> &gaveUp) const
    {
        for (int i = 0; i < 60000 && !gaveUp; ++i) {
            if (readFile(dir / "fake.log").find(line) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return readFile(dir / "fake.log").find(line) != std::string::npos;
    }

    static std::vector<uint8_t> readBytes(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string readFile(const fs::path &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(OlderDriver, TheOpenReadsTheOlderAbilityAndNvramRecords)
{
    Zorvik_Scanner *s = openOlder("sheets=1");
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(s->olderApi);
    // Feeder front and duplex in the older ScanMethod bits; the older rule
    // also counts them as a rear feeder.
    EXPECT_EQ(s->hw.source_list.texts, (std::vector<std::string>{"ADF Duplex", "ADF Front", "ADF Back"}));
    EXPECT_EQ(s->hw.ultrasonic_status_list.texts, (std::vector<std::string>{"Disable", "Enable"}));
    EXPECT_EQ(s->hw.dpi_range.max, 1200); // twice the optical resolution
    EXPECT_EQ(s->hw.x_range.max, static_cast<SANE_Word>(2550 * 25.4 / 300 * 65536));
    // The model text is cut to 19 characters, the firmware field read to its
    // end without a terminator.
    EXPECT_EQ(s->val[OPT_SCANNER_MODEL_NAME].s, "Heron Older Model X");
    EXPECT_NE(s->deviceInfoText.find(":1.02.003"), std::string::npos) << s->deviceInfoText;
    EXPECT_EQ(s->val[OPT_PADSCAN_COUNT].w, 1234);
    EXPECT_EQ(s->val[OPT_ROLLER_COUNT].w, 567);
    BackendClose(s);
    EXPECT_EQ(logged("TerminateDriver"), (std::vector<long>{0}));
}

TEST_F(OlderDriver, RawPagesArriveWholeUntilTheFeederIsEmpty)
{
    const struct {
        const char *source;
        int pages;
    } cases[] = {{"ADF Front", 3}, {"ADF Duplex", 6}};
    for (const auto &c : cases) {
        Zorvik_Scanner *s = openOlder("sheets=3");
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, "Gray");
        setString(s, OPT_SOURCE, c.source);
        setWord(s, OPT_RESOLUTION, 150);
        int pages = 0;
        int st;
        while ((st = StartScan(s)) == SANE_STATUS_GOOD) {
            SANE_Parameters p{};
            GetParameters(s, &p);
            const std::vector<uint8_t> page = pageBytes(s);
            // Sheet k's front and rear are the chart's sides 2k and 2k+1.
            const bool duplex = std::string(c.source) == "ADF Duplex";
            const uint32_t identity = duplex ? static_cast<uint32_t>(pages) : static_cast<uint32_t>(pages) * 2;
            const std::vector<uint8_t> chart = mrz::testchart::Render(
                identity, static_cast<uint32_t>(p.pixels_per_line), 0, static_cast<uint32_t>(p.lines), 150, 1);
            EXPECT_TRUE(page == chart) << c.source << " page " << pages << ": " << page.size() << " bytes";
            ++pages;
        }
        EXPECT_EQ(SANE_STATUS_NO_DOCS, st) << c.source;
        EXPECT_EQ(c.pages, pages) << c.source;
        BackendClose(s);
        BackendExit();
        // One job: the parameters once, the three gamma tables, the job's
        // start and end.
        EXPECT_EQ(logged("SetGammaTable"), (std::vector<long>{1, 2, 3})) << c.source;
        EXPECT_EQ(logged("StartScanJob").size(), 1u) << c.source;
        EXPECT_EQ(logged("EndScanJob").size(), 1u) << c.source;
        fs::remove(dir / "fake.log");
    }
}

TEST_F(OlderDriver, APageOverTenMebibytesIsReadInWholeLines)
{
    Zorvik_Scanner *s = openOlder("sheets=1");
    ASSERT_NE(nullptr, s);
    setString(s, OPT_MODE, "Color");
    setString(s, OPT_SOURCE, "ADF Front");
    setWord(s, OPT_RESOLUTION, 200);
    setWord(s, OPT_BR_X, SANE_FIX(215.9));
    setWord(s, OPT_BR_Y, SANE_FIX(279.4));
    ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
    SANE_Parameters p{};
    GetParameters(s, &p);
    ASSERT_EQ(p.bytes_per_line, 1696 * 3);
    ASSERT_GT(p.lines, 2060);
    const auto lines = static_cast<long>(p.lines);
    EXPECT_EQ(pageBytes(s).size(), static_cast<size_t>(5088 * lines));
    // 10 MiB holds 2060 lines of 5088 bytes; the rest follows.
    EXPECT_EQ(logged("ReadScan"), (std::vector<long>{2060 * 5088, (lines - 2060) * 5088}));
    BackendClose(s);
}

TEST_F(OlderDriver, AMultifeedOnStopScanKeepsThePageOrStopsTheBatch)
{
    const struct {
        bool stop;
        int pages;
        int end;
    } cases[] = {{false, 3, SANE_STATUS_NO_DOCS}, {true, 0, SANE_STATUS_IO_ERROR}};
    for (const auto &c : cases) {
        fs::remove(dir / "home/MultiFeed_merrow_rz_series.log");
        Zorvik_Scanner *s = openOlder("sheets=3;multifeed=1");
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, "Gray");
        setString(s, OPT_SOURCE, "ADF Front");
        setWord(s, OPT_RESOLUTION, 100);
        setString(s, OPT_ULTRASONIC, "Enable");
        setWord(s, OPT_STOP_SCANNING_AFTER_MULTIFEED, c.stop ? SANE_TRUE : SANE_FALSE);
        int pages = 0;
        int st;
        while ((st = StartScan(s)) == SANE_STATUS_GOOD) {
            EXPECT_FALSE(pageBytes(s).empty());
            ++pages;
        }
        EXPECT_EQ(c.end, st) << c.stop;
        EXPECT_EQ(c.pages, pages) << c.stop;
        BackendClose(s);
        BackendExit();
        // Detection on: the multifeed goes to the record the scanner asked
        // for, the stop flag decides what follows.
        const std::vector<long> set = logged("SetScanParameter");
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.back(), c.stop ? 0x9018 : 0x9410);
        const std::string log = readFile(dir / "home/MultiFeed_merrow_rz_series.log");
        if (c.stop)
            EXPECT_EQ(log.find("Multi-Feed Page Number"), std::string::npos) << log;
        else
            EXPECT_NE(log.find("Multi-Feed Page Number: 1\n"), std::string::npos) << log;
        fs::remove(dir / "fake.log");
    }
}

TEST_F(OlderDriver, AWarmingUpScannerIsWaitedForAndAJamEndsTheBatch)
{
    Zorvik_Scanner *s = openOlder("sheets=3;warmup=1;jam=2");
    ASSERT_NE(nullptr, s);
    setString(s, OPT_MODE, "Gray");
    setString(s, OPT_SOURCE, "ADF Front");
    setWord(s, OPT_RESOLUTION, 100);
    ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
    EXPECT_FALSE(pageBytes(s).empty());
    EXPECT_EQ(SANE_STATUS_JAMMED, StartScan(s));
    BackendClose(s);
    EXPECT_EQ(logged("SetScanParameter").size(), 1u);
    EXPECT_NE(readFile(dir / "fake.log").find("SetScanParameter warming up"), std::string::npos);
}

TEST_F(OlderDriver, AReadThatDoesNotReturnIsCancelledInTheDriverBeforeTheReaderIsJoined)
{
    Zorvik_Scanner *s = openOlder("sheets=3;stall=2");
    ASSERT_NE(nullptr, s);
    setString(s, OPT_MODE, "Gray");
    setString(s, OPT_SOURCE, "ADF Front");
    setWord(s, OPT_RESOLUTION, 100);
    ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
    EXPECT_FALSE(pageBytes(s).empty());
    // The frontend asks for the second page: the reader is inside its read,
    // which only DoCancel ends, and the frontend cancels while it waits.
    int second = SANE_STATUS_GOOD;
    std::atomic<bool> asked{false};
    std::thread frontend([&] {
        second = StartScan(s);
        asked = true;
    });
    const bool stalling = waitForLog("ReadScan stalling", asked);
    CancelScan(s);
    frontend.join();
    ASSERT_TRUE(stalling);
    EXPECT_EQ(SANE_STATUS_CANCELLED, second);
    BackendClose(s);
    const std::string log = readFile(dir / "fake.log");
    EXPECT_EQ(log.find("ReadScan stalled out"), std::string::npos) << log;
    const size_t cancel = log.find("DoCancel");
    ASSERT_NE(cancel, std::string::npos) << log;
    // The page and the job are still ended in the driver afterwards.
    EXPECT_NE(log.find("StopScan 2", cancel), std::string::npos) << log;
    EXPECT_NE(log.find("EndScanJob", cancel), std::string::npos) << log;
    EXPECT_EQ(logged("DoCancel").size(), 1u) << log;
    BackendExit();

    // The cancel ended with the handle: the next scan works.
    s = openOlder("sheets=1");
    ASSERT_NE(nullptr, s);
    setString(s, OPT_SOURCE, "ADF Front");
    ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
    EXPECT_FALSE(pageBytes(s).empty());
    BackendClose(s);
}

TEST_F(OlderDriver, LineartPagesArriveAsTheDeviceSentThemOrResampledBeyondItsResolution)
{
    // The driver scans at most 600 dpi; above that the backend enlarges the
    // bilevel page as gray and thresholds it again.
    const struct {
        int resolution;
        uint32_t scanned; // the driver's resolution
    } cases[] = {{150, 150}, {1200, 600}};
    for (const auto &c : cases) {
        Zorvik_Scanner *s = openOlder("sheets=1");
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, "Lineart");
        setString(s, OPT_SOURCE, "ADF Front");
        setWord(s, OPT_RESOLUTION, c.resolution);
        setWord(s, OPT_BR_X, SANE_FIX(60.0));
        setWord(s, OPT_BR_Y, SANE_FIX(70.0));
        ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s)) << c.resolution;
        EXPECT_EQ(1, s->scanParam.BitsPerPixel);
        EXPECT_EQ(c.scanned, uint32_t{s->scanParam.XRes});
        SANE_Parameters p{};
        GetParameters(s, &p);
        EXPECT_EQ(1, p.depth);
        EXPECT_EQ(SANE_FRAME_GRAY, p.format);
        EXPECT_EQ(p.bytes_per_line, (p.pixels_per_line + 7) / 8);
        const std::vector<uint8_t> page = pageBytes(s);
        ASSERT_EQ(page.size(), static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(p.lines));
        // The chart at the frontend's resolution, thresholded: equal where
        // the device's resolution is the frontend's; after the enlargement
        // only pixels at an edge may differ.
        const auto width = static_cast<uint32_t>(p.pixels_per_line), lines = static_cast<uint32_t>(p.lines);
        const std::vector<uint8_t> chart = mrz::testchart::Bilevel(
            mrz::testchart::Render(0, width, 0, lines, static_cast<uint32_t>(c.resolution), 1), width, lines);
        ASSERT_EQ(chart.size(), page.size());
        size_t differing = 0;
        for (size_t i = 0; i < page.size(); ++i)
            differing += static_cast<size_t>(__builtin_popcount(page[i] ^ chart[i]));
        if (c.scanned == static_cast<uint32_t>(c.resolution))
            EXPECT_EQ(0u, differing) << c.resolution;
        else
            EXPECT_LT(differing, page.size() * 8 / 100) << c.resolution;
        EXPECT_EQ(SANE_STATUS_NO_DOCS, StartScan(s));
        BackendClose(s);
        BackendExit();
    }
}

TEST_F(OlderDriver, JpegPagesGetTheirHeaderFromTheBackendAndAreDecodedOnTheirOwnThread)
{
    // The device sends each side's JPEG data without a header; the backend
    // puts the header in front with the tables the device holds (read back
    // after sending them) and decodes the page on its decode thread. Each
    // page must be what libjpeg reads from the device's whole stream.
    const struct {
        const char *mode, *source;
        int resolution;
        const char *script;
        int pages;
        uint32_t extraLines;
    } cases[] = {
        {"Gray", "ADF Duplex", 150, "", 4, 0},
        {"Color", "ADF Front", 200, ";qtfloor=6", 2, 0},                    // the device keeps its own floor
        {"Color", "ADF Front", 100, ";extralines=40;jpegstep=1000", 2, 40}, // a longer sheet, in many steps
        {"Lineart", "ADF Front", 150, "", 2, 0},                            // gray JPEG, thresholded
    };
    const fs::path jpegDir = dir / "jpeg";
    for (const auto &c : cases) {
        const std::string name = std::string(c.mode) + " " + c.source + c.script;
        fs::create_directories(jpegDir);
        setenv("MRZ_FAKE_JPEG_DIR", jpegDir.c_str(), 1);
        Zorvik_Scanner *s = openOlder((std::string("sheets=2;jpeg=1") + c.script).c_str());
        ASSERT_NE(nullptr, s);
        setString(s, OPT_MODE, c.mode);
        setString(s, OPT_SOURCE, c.source);
        setString(s, OPT_COLOR_MATCH, "None");
        setWord(s, OPT_RESOLUTION, c.resolution);
        setWord(s, OPT_BR_X, SANE_FIX(80.0));
        setWord(s, OPT_BR_Y, SANE_FIX(100.0));
        const bool color = std::string(c.mode) == "Color", lineart = std::string(c.mode) == "Lineart";
        int pages = 0;
        int st;
        while ((st = StartScan(s)) == SANE_STATUS_GOOD) {
            EXPECT_EQ(color ? 8 : 11, s->scanParam.ScanMode) << name;
            EXPECT_EQ(0x80, s->scanParam.CompressionArgument) << name;
            SANE_Parameters p{};
            GetParameters(s, &p);
            const std::vector<uint8_t> page = pageBytes(s);
            uint32_t width = 0, height = 0;
            int channels = 0;
            const std::vector<uint8_t> device = mrz::testchart::DecodeJpeg(
                readBytes(jpegDir / ("side-" + std::to_string(pages + 1) + ".jpg")), &width, &height, &channels);
            ASSERT_FALSE(device.empty()) << name;
            EXPECT_EQ(static_cast<uint32_t>(p.pixels_per_line), width) << name;
            EXPECT_EQ(static_cast<uint32_t>(p.lines), height) << name;
            EXPECT_EQ(uint32_t{s->scanParam.LineNum} + c.extraLines, height) << name;
            if (lineart) {
                const std::vector<uint8_t> bits = mrz::testchart::Bilevel(device, width, height);
                ASSERT_EQ(bits.size(), page.size()) << name;
                size_t differing = 0;
                for (size_t i = 0; i < page.size(); ++i)
                    differing += static_cast<size_t>(__builtin_popcount(page[i] ^ bits[i]));
                EXPECT_LT(differing, page.size() * 8 / 100) << name;
            } else {
                // Two decoders of one stream: equal but for rounding.
                ASSERT_EQ(device.size(), page.size()) << name;
                uint64_t difference = 0;
                for (size_t i = 0; i < page.size(); ++i)
                    difference += static_cast<uint64_t>(std::abs(int{page[i]} - int{device[i]}));
                EXPECT_LT(static_cast<double>(difference) / static_cast<double>(page.size()), 1.0) << name;
            }
            ++pages;
        }
        EXPECT_EQ(SANE_STATUS_NO_DOCS, st) << name;
        EXPECT_EQ(c.pages, pages) << name;
        BackendClose(s);
        BackendExit();
        // The tables went to the device and came back before the job began.
        const std::string log = readFile(dir / "fake.log");
        const size_t sent = log.find("GeneralOperation send 16386"), read = log.find("GeneralOperation read 16386");
        ASSERT_NE(sent, std::string::npos) << log;
        EXPECT_LT(log.find("GeneralOperation send 16385"), sent);
        ASSERT_NE(read, std::string::npos) << log;
        EXPECT_LT(sent, read);
        EXPECT_LT(read, log.find("StartScanJob"));
        EXPECT_GE(logged("ReadScanEx2").size(), static_cast<size_t>(c.extraLines ? 4 * pages : pages)) << name;
        fs::remove(dir / "fake.log");
        fs::remove_all(jpegDir);
    }
    unsetenv("MRZ_FAKE_JPEG_DIR");
}

TEST_F(OlderDriver, CalibrationRunsThePassesTheDeviceAsksForAndWaitsOutABusyDevice)
{
    const struct {
        const char *script;
        int status;
        const char *calls;
    } cases[] = {
        {"sheets=1", SANE_STATUS_INVAL, ""}, // the device does not calibrate: no button
        {"sheets=0;calib=2", SANE_STATUS_NO_DOCS, ""},
        {"sheets=1;calib=2", SANE_STATUS_GOOD, "ResetCalibrationData 2\nDoCalibrationData 0\nDoCalibrationData 1\n"},
        // Busy once, then ready: one more call ends the calibration.
        {"sheets=1;calib=3;calibbusy=1", SANE_STATUS_GOOD,
         "ResetCalibrationData 3\nDoCalibrationData 0\nDoCalibrationData 1\n"},
    };
    for (const auto &c : cases) {
        Zorvik_Scanner *s = openOlder(c.script);
        ASSERT_NE(nullptr, s);
        fs::remove(dir / "fake.log");
        EXPECT_EQ(c.status, ControlOption(s, OPT_CALIBRATION, SANE_ACTION_SET_VALUE, nullptr, nullptr)) << c.script;
        std::string calls;
        for (const char *name : {"ResetCalibrationData", "DoCalibrationData"})
            for (long v : logged(name))
                calls += std::string(name) + " " + std::to_string(v) + "\n";
        EXPECT_EQ(c.calls, calls) << c.script;
        BackendClose(s);
        BackendExit();
    }
}

TEST_F(OlderDriver, LongPaperTakesTheDevicesOneLengthBeyondTheFeeder)
{
    // 6000/300 inch is beyond the feeder's 4200: long paper is offered and
    // bounds the area by that length at every resolution.
    Zorvik_Scanner *s = openOlder("sheets=1;longpage=6000");
    ASSERT_NE(nullptr, s);
    setString(s, OPT_SOURCE, "ADF Front");
    const SANE_Word feeder = s->hw.y_range.max;
    EXPECT_EQ(feeder, static_cast<SANE_Word>(4200 * 25.4 / 300 * 65536));
    setWord(s, OPT_LONG_PAPER_SCAN, SANE_TRUE);
    const auto longMax = static_cast<SANE_Word>(6000 * 25.4 / 300 * 65536);
    EXPECT_EQ(longMax, s->hw.y_range.max);
    setWord(s, OPT_RESOLUTION, 600);
    EXPECT_EQ(longMax, s->hw.y_range.max);
    setWord(s, OPT_BR_Y, longMax);
    setWord(s, OPT_LONG_PAPER_SCAN, SANE_FALSE);
    EXPECT_EQ(feeder, s->hw.y_range.max);
    EXPECT_EQ(feeder, s->val[OPT_BR_Y].w); // lowered with the range
    BackendClose(s);
    BackendExit();

    // A length not beyond the feeder's gives no long paper.
    s = openOlder("sheets=1;longpage=4000");
    ASSERT_NE(nullptr, s);
    SANE_Word on = SANE_TRUE;
    EXPECT_EQ(SANE_STATUS_INVAL, ControlOption(s, OPT_LONG_PAPER_SCAN, SANE_ACTION_SET_VALUE, &on, nullptr));
    BackendClose(s);
}

TEST_F(OlderDriver, PowerSavingChangesReachTheDeviceAndTheOlderNvramCopy)
{
    // The device holds 20 minutes, which the open takes. Changes go to the
    // device through the older entry point, and the older record follows
    // the device; a refused change keeps the option and both copies as
    // they were.
    const struct {
        const char *script;
        int status; // of setting 30 minutes, then of switching it off
        int afterTime, afterOff;
    } cases[] = {
        {"sheets=1;powersaving=20", SANE_STATUS_GOOD, 30, 0},
        {"sheets=1;powersaving=20;powerfail=1", SANE_STATUS_DEVICE_BUSY, 20, 20},
    };
    for (const auto &c : cases) {
        fs::remove(dir / "fake.log");
        Zorvik_Scanner *s = openOlder(c.script);
        ASSERT_NE(nullptr, s) << c.script;
        ASSERT_TRUE(s->bSupportPowerSaving) << c.script;
        EXPECT_EQ("Enable", s->val[OPT_POWERSAVING].s) << c.script;
        EXPECT_EQ(20, s->val[OPT_POWERSAVING_TIME].w) << c.script;
        // The records are packed: their fields are read as values.
        EXPECT_EQ(20, +s->nvmdata.PowerSavingTime) << c.script;

        SANE_Word minutes = 30;
        EXPECT_EQ(c.status, ControlOption(s, OPT_POWERSAVING_TIME, SANE_ACTION_SET_VALUE, &minutes, nullptr));
        EXPECT_EQ(c.afterTime, +s->nvmdata.PowerSavingTime) << c.script;
        EXPECT_EQ(c.afterTime, +s->newNvmdata200.PowerSavingTime) << c.script;
        EXPECT_EQ(c.afterTime, s->val[OPT_POWERSAVING_TIME].w) << c.script;

        std::vector<char> off{'D', 'i', 's', 'a', 'b', 'l', 'e', '\0'};
        EXPECT_EQ(c.status, ControlOption(s, OPT_POWERSAVING, SANE_ACTION_SET_VALUE, off.data(), nullptr));
        EXPECT_EQ(c.afterOff, +s->nvmdata.PowerSavingTime) << c.script;
        EXPECT_EQ(c.afterOff, +s->newNvmdata200.PowerSavingTime) << c.script;
        EXPECT_EQ(c.status == SANE_STATUS_GOOD ? "Disable" : "Enable", s->val[OPT_POWERSAVING].s) << c.script;
        BackendClose(s);
        BackendExit();
        // Only the changes were sent: the open found what it wanted.
        EXPECT_EQ(logged("SetPowerSavingTime"), (std::vector<long>{30, 0})) << c.script;
    }
}

} // namespace
