// The settings files: the reader's rules, what empty, partial and damaged
// files leave to the options' defaults, and the last-setting file written
// at close and read at the next open.
#include "Debug.h"
#include "FakeScannerFixture.h"
#include "Settings.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace mrz;
namespace fs = std::filesystem;

TEST(SettingsReader, KeysAreFoundAndParsedByTheFileRules)
{
    const struct {
        const char *content;
        const char *key;
        std::optional<int> number;
        std::optional<std::string> text;
    } cases[] = {
        // The value is read after the key tag wherever it stands.
        {"[SANE_DEFAULT_SETTING]\n   OPT_RESOLUTION=600\n", "OPT_RESOLUTION", 600, "600"},
        // The search does not stop at the next section.
        {"[SANE_DEFAULT_SETTING]\n[OTHER]\nOPT_RESOLUTION=150\n", "OPT_RESOLUTION", 150, "150"},
        // Keys before the section do not count.
        {"OPT_RESOLUTION=150\n[SANE_DEFAULT_SETTING]\n", "OPT_RESOLUTION", std::nullopt, std::nullopt},
        // A carriage return stays part of a text.
        {"[SANE_DEFAULT_SETTING]\r\nOPT_MODE=Gray\r\n", "OPT_MODE", std::nullopt, "Gray\r"},
        // No digits, no number; an empty text is no text.
        {"[SANE_DEFAULT_SETTING]\nOPT_TL_X=abc\n", "OPT_TL_X", std::nullopt, "abc"},
        // Blanks and a sign may lead, anything may follow; a number beyond
        // 32 bits is no number.
        {"[SANE_DEFAULT_SETTING]\nOPT_TL_X= -12mm\n", "OPT_TL_X", -12, " -12mm"},
        {"[SANE_DEFAULT_SETTING]\nOPT_TL_X=99999999999\n", "OPT_TL_X", std::nullopt, "99999999999"},
        {"[SANE_DEFAULT_SETTING]\nOPT_MODE=\n", "OPT_MODE", std::nullopt, std::nullopt},
        // Texts are cut at 63 characters.
        {"[SANE_DEFAULT_SETTING]\nOPT_MODE=x123456789012345678901234567890123456789012345678901234567890123456789\n",
         "OPT_MODE", std::nullopt, "x12345678901234567890123456789012345678901234567890123456789012"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.number, IniNumber(c.content, "SANE_DEFAULT_SETTING", c.key)) << c.content;
        EXPECT_EQ(c.text, IniValue(c.content, "SANE_DEFAULT_SETTING", c.key)) << c.content;
    }
}

// A file gives the keys it holds with a readable value, nothing else: the
// options of every other key keep their defaults.
TEST(SettingsReader, EmptyPartialAndDamagedFilesGiveOnlyTheirReadableKeys)
{
    using Texts = std::map<int, std::string>;
    using Numbers = std::map<int, int>;
    const struct {
        const char *row;
        std::string content;
        Texts text;
        Numbers number;
    } cases[] = {
        {"empty", "", {}, {}},
        {"section only", "[SANE_DEFAULT_SETTING]\n", {}, {}},
        {"partial",
         "[SANE_DEFAULT_SETTING]\nOPT_MODE=Gray\nOPT_BR_X=10000\n",
         {{OPT_MODE, "Gray"}},
         {{OPT_BR_X, 10000}}},
        {"damaged",
         "[SANE_DEFAULT_SETTING]\nOPT_RESOLUTION=abc\nOPT_MODE=\nOPT_TL_X=99999999999\n\x01\xff\xfe junk\n"
         "OPT_SOURCE=ADF Front\nOPT_BR_Y\n" +
             std::string(600, 'z') + "\nOPT_PREVIEW=1\n",
         {{OPT_SOURCE, "ADF Front"}},
         {{OPT_PREVIEW, 1}}},
        {"keys before the section",
         "OPT_MODE=Gray\n[SANE_DEFAULT_SETTING]\nOPT_CONTRAST=-5\n",
         {},
         {{OPT_CONTRAST, -5}}},
    };
    for (const auto &c : cases) {
        const SettingsRecord r = ReadSettingsRecord(c.content);
        EXPECT_TRUE(r.bHasData) << c.row;
        EXPECT_EQ(c.text, r.text) << c.row;
        EXPECT_EQ(c.number, r.number) << c.row;
    }
    // Keys no option uses are read the same way.
    const SettingsRecord other =
        ReadSettingsRecord("[SANE_DEFAULT_SETTING]\nOPT_BINARIZATION_BRIGHTNESS=-3\nOPT_SCALE_X=x\n");
    EXPECT_EQ((std::map<std::string, std::string>{{"OPT_BINARIZATION_BRIGHTNESS", "-3"}}), other.other);
}

// The installed default and set-automatically files hold every key the
// reader knows, with the values documented for them, and the largest page
// (limited to the scanner's area when read).
TEST(SettingsFiles, InstalledFilesHoldEveryKey)
{
    std::string first;
    for (const char *name : {"OptDefault_merrow_rz_series.ini", "OptSetAuto_merrow_rz_series.ini"}) {
        std::ifstream in(std::string(MRZ_BACKEND_CONF_DIR) + "/" + name);
        ASSERT_TRUE(in) << name;
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        const SettingsRecord r = ReadSettingsRecord(text);
        size_t keys = 0;
        for (size_t at = text.find("\nOPT_"); at != std::string::npos; at = text.find("\nOPT_", at + 1))
            ++keys;
        // Every key the reader knows, each readable.
        EXPECT_EQ(99u, keys) << name;
        EXPECT_EQ(keys, r.text.size() + r.number.size() + r.other.size()) << name;
        EXPECT_EQ(21590, r.number.at(OPT_BR_X)) << name;
        EXPECT_EQ(35560, r.number.at(OPT_BR_Y)) << name;
        EXPECT_EQ("Color", r.text.at(OPT_MODE)) << name;
        EXPECT_EQ(300, r.number.at(OPT_RESOLUTION)) << name;
        EXPECT_EQ("ADF Duplex", r.text.at(OPT_SOURCE)) << name;
        EXPECT_EQ("Enable", r.text.at(OPT_POWERSAVING)) << name;
        EXPECT_EQ(15, r.number.at(OPT_POWERSAVING_TIME)) << name;
        EXPECT_EQ("Disable", r.text.at(OPT_POWEROFF)) << name;
        EXPECT_EQ(240, r.number.at(OPT_POWEROFF_TIME)) << name;
        EXPECT_EQ(200, r.number.at(OPT_PREFEED_TIME)) << name;
        EXPECT_EQ("Dynamic Threshold", r.other.at("OPT_BINARIZATION")) << name;
        EXPECT_EQ("10000", r.other.at("OPT_SCALE_X")) << name;
        // Both files give the same values.
        if (first.empty())
            first = text;
        else
            EXPECT_EQ(ReadSettingsRecord(first).other, r.other);
    }
}

// The installed scale-image file holds each key of its section once, with
// the values the reader would otherwise fall back to.
TEST(SettingsFiles, InstalledScaleFileHoldsEveryKey)
{
    std::ifstream in(std::string(MRZ_BACKEND_CONF_DIR) + "/ScaleImage_merrow_rz_series.ini");
    ASSERT_TRUE(in);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    ASSERT_NE(std::string::npos, text.find("\n[1]\n"));
    const std::map<std::string, int> expected = {
        {"TargetXValue", 1},
        {"TargetYValue", 1},
        {"Xscale", 1},
        {"Yscale", 1},
        {"res", 601},
        {"BackgroundValue", 200},
        {"ZoomMode", 1},
        {"Filter_GraySemiGrayPixels", 0},
        {"Filter_SharpenGrayPixels", 0},
        {"Filter_ShadowHighlight", 0},
        {"FuzzyThreshold", 20},
        {"gamma", 0},
        {"gamma1", 0},
        {"fILTER_Red", 30},
        {"Sharpen_a", -1},
        {"Sharpen_b", 0},
        {"Sharpen_c", 12},
    };
    std::map<std::string, int> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        EXPECT_EQ(0u, found.count(key)) << key << " twice";
        found[key] = std::stoi(line.substr(eq + 1));
    }
    EXPECT_EQ(expected, found);
    const ZV_SCALE_IMAGE_INI_SETTING r = ReadScaleRecord(text);
    EXPECT_EQ(1, r.bHasData);
    EXPECT_EQ(601, r.wRes);
    EXPECT_EQ(200, r.wBackgroundValue);
    EXPECT_EQ(30, r.wFILTER_Red);
    EXPECT_EQ(-1.0, r.dbSharpen_a);
    EXPECT_EQ(12.0, r.dbSharpen_c);
}

namespace {

class LastSettings : public mrz::testing::FakeScannerTest {
protected:
    fs::path lastFile() const { return dir / "home/OptLastTime_merrow_rz_series.ini"; }
};

} // namespace

TEST_F(LastSettings, CloseWritesTheFileThatTheNextOpenReads)
{
    // Without the file nothing is written at close.
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    BackendClose(s);
    EXPECT_FALSE(fs::exists(lastFile()));

    std::ofstream{lastFile()};
    s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    const SANE_Word widest = s->hw.x_range.max;
    setString(s, OPT_MODE, "Gray");
    setWord(s, OPT_TL_X, SANE_FIX(12.345));
    setWord(s, OPT_TL_Y, SANE_FIX(10.0));
    setWord(s, OPT_BR_X, widest);      // 215.9 mm, just below in fixed point
    setWord(s, OPT_BR_Y, 655 * 10000); // 99.945 mm
    setWord(s, OPT_BRIGHTNESS, SANE_FIX(-100.0));
    BackendClose(s);

    std::ifstream in(lastFile());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ("[SANE_DEFAULT_SETTING]\n"
              "OPT_MODE=Gray\nOPT_RESOLUTION=300\nOPT_PREVIEW=0\nOPT_SOURCE=ADF Duplex\n\n"
              "; value x 100; 0.01 -> 1; 215.9 -> 21590; 355.6 -> 35560\n"
              "OPT_TL_X=1234\nOPT_TL_Y=1000\nOPT_BR_X=21590\nOPT_BR_Y=9995\n\n"
              "OPT_CENTER_ALIGNMENT=1\nOPT_LONG_PAPER_SCAN=0\nOPT_ULTRASONIC=Disable\n"
              "OPT_ULTRASONIC_SENSITIVITY=Auto\nOPT_ADDITIONAL_LENGTH_DETECTION=Disable\n\n"
              "; value x 100; 0.01 -> 1; 215.9 -> 21590; 355.6 -> 35560\n"
              "OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH=0\n\n"
              "OPT_STOP_SCANNING_AFTER_MULTIFEED=0\nOPT_STOP_SCANNING_AFTER_MULTIFEED_MODE=Stop\n"
              "OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS=0\nOPT_POWERSAVING=Enable\n"
              "OPT_POWERSAVING_TIME=15\nOPT_POWEROFF=Disable\nOPT_POWEROFF_TIME=240\n\n"
              "; value x 100; 100 -> 10000; -100 -> -10000\n"
              "OPT_BRIGHTNESS=-10000\nOPT_CONTRAST=0\n\n"
              "OPT_CACHE_MODE=Memory Size\nOPT_CACHE_MODE_SETTING_1=1\nOPT_CACHE_MODE_SETTING_2=1\n"
              "OPT_EJECT_TO_OPPOSITE=0\nOPT_STOP_EJECT_AFTER_SCAN_LENGTH=0\nOPT_PREFEED=0\n\n"
              "; value x 100; 0.01 -> 1; 215.9 -> 21590; 355.6 -> 35560\n"
              "OPT_PREFEED_TIME=200\n\n"
              "OPT_COLOR_MATCH=Document\nOPT_AUTO_SCAN_SOURCE_SETTING=ADF Duplex\nOPT_ADF_AUTO_FEED=1\n"
              "OPT_FLIP_SIDE_ROTATION=Book\n\n",
              text.str());

    s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("Gray", s->val[OPT_MODE].s);
    EXPECT_NEAR(12.34, FixedToDouble(s->val[OPT_TL_X].w), 0.0001);
    EXPECT_EQ(SANE_FIX(10.0), s->val[OPT_TL_Y].w);
    // The widest area comes back whole, not a hundredth short.
    EXPECT_EQ(widest, s->val[OPT_BR_X].w);
    EXPECT_NEAR(99.95, FixedToDouble(s->val[OPT_BR_Y].w), 0.0001);
    EXPECT_NEAR(-100.0, FixedToDouble(s->val[OPT_BRIGHTNESS].w), 0.0001);
}

// The user's last settings go over the system's defaults key by key: a key
// the user's file lacks, or a value it gives that the option cannot take,
// leaves the option as the defaults file (or, without one, the option's own
// default) has it; every later scan works.
TEST_F(LastSettings, MissingAndDamagedKeysKeepTheirDefaults)
{
    const struct {
        const char *row;
        const char *defaults; // nullptr: no defaults file
        std::string last;
        const char *mode;
        SANE_Word resolution;
        SANE_Word tlx;
        SANE_Word brx; // -1: the whole width (or length) of the source
        SANE_Word bry;
    } cases[] = {
        {"empty file", nullptr, "", "Color", 300, 0, -1, -1},
        {"empty file over defaults", "OPT_MODE=Gray\nOPT_RESOLUTION=200\nOPT_BR_X=10000\n", "", "Gray", 200, 0,
         SANE_FIX(100.0), -1},
        {"partial", "OPT_MODE=Gray\nOPT_RESOLUTION=200\n", "[SANE_DEFAULT_SETTING]\nOPT_MODE=Lineart\n", "Lineart", 200,
         0, -1, -1},
        {"out of range and unreadable", "OPT_MODE=Gray\nOPT_RESOLUTION=200\n",
         "[SANE_DEFAULT_SETTING]\nOPT_RESOLUTION=5000\nOPT_MODE=Grey\nOPT_BR_X=abc\nOPT_TL_X=99999999\n"
         "OPT_BR_Y=-100\n",
         "Gray", 200, 0, -1, -1},
        {"carriage returns", nullptr, "[SANE_DEFAULT_SETTING]\r\nOPT_MODE=Gray\r\nOPT_RESOLUTION=150\r\n", "Color", 150,
         0, -1, -1},
        {"an area without width", nullptr, "[SANE_DEFAULT_SETTING]\nOPT_TL_X=10000\nOPT_BR_X=5000\nOPT_BR_Y=20000\n",
         "Color", 300, 0, -1, SANE_FIX(200.0)},
        {"binary junk", nullptr, std::string(1, '\0') + "\x01\xff[SANE_DEFAULT_SETTING\n=\n\xfe", "Color", 300, 0, -1,
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        std::error_code ec;
        fs::remove(dir / "OptDefault_merrow_rz_series.ini", ec);
        if (c.defaults)
            std::ofstream(dir / "OptDefault_merrow_rz_series.ini") << "[SANE_DEFAULT_SETTING]\n" << c.defaults;
        std::ofstream(lastFile(), std::ios::binary) << c.last;
        Zorvik_Scanner *s = open("sheets=1");
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.mode, s->val[OPT_MODE].s);
        EXPECT_EQ(c.resolution, s->val[OPT_RESOLUTION].w);
        EXPECT_EQ(c.tlx, s->val[OPT_TL_X].w);
        EXPECT_EQ(c.brx == -1 ? s->hw.x_range.max : c.brx, s->val[OPT_BR_X].w);
        EXPECT_EQ(c.bry == -1 ? s->hw.y_range.max : c.bry, s->val[OPT_BR_Y].w);
        EXPECT_EQ(0, s->val[OPT_TL_Y].w);
        // The scan works.
        setString(s, OPT_SOURCE, "ADF Front");
        ASSERT_EQ(SANE_STATUS_GOOD, StartScan(s));
        EXPECT_GT(readPage(s), 0u);
        BackendExit();
    }
}

TEST_F(LastSettings, AFailedWriteIsLoggedNeverPrintedOnStandardOutput)
{
    std::ofstream{lastFile()};
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    // The file cannot be opened for writing any more.
    fs::remove(lastFile());
    fs::create_directory(lastFile());
    ::testing::internal::CaptureStdout();
    BackendClose(s);
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(fs::is_directory(lastFile()));
}

// A last-used settings file above its bound is no file the backend wrote:
// it is refused whole, never read in part, named at level 1, and left as
// it stands at close.
TEST_F(LastSettings, AFileAboveItsBoundIsNamedAndLeftAsItStands)
{
    const std::string head = "[SANE_DEFAULT_SETTING]\nOPT_MODE=Gray\n";
    std::string text = head + std::string((1u << 20) + 1 - head.size() - 1, ';') + "\n";
    std::ofstream(lastFile(), std::ios::binary) << text;
    setenv("SANE_DEBUG_MERROW_RZ_SERIES", "1", 1);
    DebugInit();
    ::testing::internal::CaptureStderr();
    Zorvik_Scanner *s = open("sheets=1");
    const std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SANE_DEBUG_MERROW_RZ_SERIES");
    DebugInit();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("Color", s->val[OPT_MODE].s);
    EXPECT_NE(std::string::npos, log.find(lastFile().string() + " refused: 1048577 bytes or more")) << log;
    BackendClose(s);
    std::ifstream in(lastFile(), std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_TRUE(kept.str() == text);
}

// A settings file read whole that holds no [SANE_DEFAULT_SETTING] section
// (junk, or a file of another kind) gives no setting: it is named once at
// level 1, however many opens read it, and the options keep their
// defaults. An empty file changes nothing and is not named.
TEST_F(LastSettings, AFileOfNoSettingIsNamedOnce)
{
    std::string junk;
    for (int i = 0; i < 500; ++i) {
        const char c = static_cast<char>((i * 41 + 3) % 256);
        junk += c == '[' ? 'x' : c;
    }
    const std::string named = lastFile().string() + " holds no [SANE_DEFAULT_SETTING] section";
    // The empty file first: a file is named once for the process.
    for (const auto &[contents, times] : {std::pair<std::string, size_t>{"", 0}, {junk, 1}}) {
        std::ofstream(lastFile(), std::ios::binary) << contents;
        setenv("SANE_DEBUG_MERROW_RZ_SERIES", "1", 1);
        DebugInit();
        ::testing::internal::CaptureStderr();
        for (int k = 0; k < 2; ++k) {
            Zorvik_Scanner *s = open("sheets=1");
            ASSERT_NE(nullptr, s);
            EXPECT_EQ("Color", s->val[OPT_MODE].s);
            BackendClose(s);
            // The close wrote the file anew: the next open reads the junk again.
            std::ofstream(lastFile(), std::ios::binary) << contents;
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        unsetenv("SANE_DEBUG_MERROW_RZ_SERIES");
        DebugInit();
        size_t n = 0;
        for (size_t at = log.find(named); at != std::string::npos; at = log.find(named, at + 1))
            ++n;
        EXPECT_EQ(times, n) << log;
    }
}
