// A driver of the older, unprefixed interface through the backend's entry
// points: the open reads its two ability records and its NVRAM record, and
// the reader pulls raw pages with StartScan, ReadScan (whole lines, at most
// 10 MiB a read) and StopScan. Run under ThreadSanitizer (label "threads").
#include "FakeScannerFixture.h"
#include "TestChart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

} // namespace
