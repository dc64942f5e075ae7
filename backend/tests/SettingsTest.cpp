// The settings files: the reader's rules, the defaults of an empty file and
// the last-setting file written at close and read at the next open.
#include "FakeScannerFixture.h"
#include "Settings.h"

#include <fstream>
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

TEST(SettingsReader, AnEmptyFileGivesTheReadersDefaults)
{
    const SettingsRecord r = ReadSettingsRecord("");
    EXPECT_TRUE(r.bHasData);
    EXPECT_EQ("Color", r.text.at(OPT_MODE));
    EXPECT_EQ(300, r.number.at(OPT_RESOLUTION));
    EXPECT_EQ("ADF Duplex", r.text.at(OPT_SOURCE));
    EXPECT_EQ("Enable", r.text.at(OPT_POWERSAVING));
    EXPECT_EQ(15, r.number.at(OPT_POWERSAVING_TIME));
    EXPECT_EQ("Disable", r.text.at(OPT_POWEROFF));
    EXPECT_EQ(240, r.number.at(OPT_POWEROFF_TIME));
    EXPECT_EQ(200, r.number.at(OPT_PREFEED_TIME));
    // Keys no option uses are read too, with their own defaults.
    EXPECT_EQ("Dynamic Threshold", r.other.at("OPT_BINARIZATION"));
    EXPECT_EQ("10000", r.other.at("OPT_SCALE_X"));
    EXPECT_EQ("-3", ReadSettingsRecord("[SANE_DEFAULT_SETTING]\nOPT_BINARIZATION_BRIGHTNESS=-3\n")
                        .other.at("OPT_BINARIZATION_BRIGHTNESS"));
}

// The installed default and set-automatically files hold every key with
// the reader's default, but for the bottom-right corner: a default of 0
// would make the scan area empty, so the files give the largest page
// (limited to the scanner's area when read).
TEST(SettingsFiles, InstalledFilesHoldTheReadersDefaults)
{
    const SettingsRecord defaults = ReadSettingsRecord("");
    for (const char *name : {"OptDefault_merrow_rz_series.ini", "OptSetAuto_merrow_rz_series.ini"}) {
        std::ifstream in(std::string(MRZ_BACKEND_CONF_DIR) + "/" + name);
        ASSERT_TRUE(in) << name;
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        SettingsRecord r = ReadSettingsRecord(text);
        EXPECT_EQ(21590, r.number.at(OPT_BR_X)) << name;
        EXPECT_EQ(35560, r.number.at(OPT_BR_Y)) << name;
        r.number[OPT_BR_X] = r.number[OPT_BR_Y] = 0;
        EXPECT_EQ(defaults.text, r.text) << name;
        EXPECT_EQ(defaults.number, r.number) << name;
        EXPECT_EQ(defaults.other, r.other) << name;
        // Every key is written out, none left to the reader's fallback.
        size_t keys = 0;
        for (size_t at = text.find("\nOPT_"); at != std::string::npos; at = text.find("\nOPT_", at + 1))
            ++keys;
        EXPECT_EQ(defaults.text.size() + defaults.number.size() + defaults.other.size(), keys) << name;
    }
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
    setString(s, OPT_MODE, "Gray");
    setWord(s, OPT_TL_X, SANE_FIX(12.345));
    setWord(s, OPT_BR_X, SANE_FIX(200.0));
    setWord(s, OPT_BR_Y, 655 * 10000); // on the range's 655 steps
    setWord(s, OPT_BRIGHTNESS, SANE_FIX(-100.0));
    BackendClose(s);

    std::ifstream in(lastFile());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ("[SANE_DEFAULT_SETTING]\n"
              "OPT_MODE=Gray\nOPT_RESOLUTION=300\nOPT_PREVIEW=0\nOPT_SOURCE=ADF Duplex\n\n"
              "; value x 100; 0.01 -> 1; 215.9 -> 21590; 355.6 -> 35560\n"
              "OPT_TL_X=1234\nOPT_TL_Y=0\nOPT_BR_X=20000\nOPT_BR_Y=9994\n\n"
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
    EXPECT_NEAR(-100.0, FixedToDouble(s->val[OPT_BRIGHTNESS].w), 0.0001);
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
