// Option control against the scripted driver: what a frontend may set and
// when, the handlers that keep dependent options consistent, the device
// writes behind some options and the button options.
#include "FakeScannerFixture.h"
#include "OptionHandlers.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace mrz;
namespace fs = std::filesystem;

namespace {

// Drives ControlOption against a scripted driver and checks the returned status, the info flags,
// and the capabilities, ranges and values left in the scanner. The helpers wrap ControlOption for
// words, texts and buttons, while active() and settable() read the capability bits, which change
// when another option is set. open() takes a script that decides how the driver answers; a test
// that needs another script calls BackendExit() first. Device writes are checked through the
// driver's log, which startLog() begins after open() so that it holds just the calls under test.
class OptionControl : public mrz::testing::FakeScannerTest {
protected:
    static bool active(Zorvik_Scanner *s, int o) { return SANE_OPTION_IS_ACTIVE(s->opt[static_cast<size_t>(o)].cap); }
    static bool settable(Zorvik_Scanner *s, int o)
    {
        return SANE_OPTION_IS_SETTABLE(s->opt[static_cast<size_t>(o)].cap);
    }
    static int set(Zorvik_Scanner *s, int o, SANE_Word w, SANE_Int *info = nullptr)
    {
        // w is a copy, so a value brought into range and written back is lost here. A test that
        // checks what is handed back calls ControlOption itself.
        return ControlOption(s, o, SANE_ACTION_SET_VALUE, &w, info);
    }
    // The text is taken by value to give ControlOption a writable buffer: it may write the list's
    // own spelling over it.
    static int setText(Zorvik_Scanner *s, int o, std::string text, SANE_Int *info = nullptr)
    {
        return ControlOption(s, o, SANE_ACTION_SET_VALUE, text.data(), info);
    }
    static int press(Zorvik_Scanner *s, int o, SANE_Int *info = nullptr)
    {
        return ControlOption(s, o, SANE_ACTION_SET_VALUE, nullptr, info);
    }
    static SANE_Word get(Zorvik_Scanner *s, int o)
    {
        // A value that no test expects, so that a failed read also fails the comparison in the
        // caller.
        SANE_Word w = -12345;
        EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, o, SANE_ACTION_GET_VALUE, &w, nullptr)) << o;
        return w;
    }
    // The driver's call log, from the moment of this call.
    std::string startLog()
    {
        const fs::path log = dir / "calls.log";
        // Opening and closing the stream empties the file, so a later call in the same test, as in
        // the calibration loop, starts from nothing.
        std::ofstream{log};
        setenv("MRZ_FAKE_LOG", log.c_str(), 1);
        return log;
    }
    static std::string readLog(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

TEST_F(OptionControl, UnknownInactiveAndUnsettableOptionsAreRefused)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    SANE_Word w = 0;
    EXPECT_EQ(SANE_STATUS_INVAL, ControlOption(s, 70, SANE_ACTION_GET_VALUE, &w, nullptr));
    EXPECT_EQ(SANE_STATUS_INVAL, ControlOption(s, -1, SANE_ACTION_GET_VALUE, &w, nullptr));
    // The ask-mode answer is inactive while the multifeed mode is "Stop".
    EXPECT_EQ(SANE_STATUS_INVAL,
              ControlOption(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS, SANE_ACTION_GET_VALUE, &w, nullptr));
    // A counter is read, never set.
    EXPECT_EQ(22, get(s, OPT_ROLLER_COUNT));
    EXPECT_EQ(SANE_STATUS_INVAL, set(s, OPT_PADSCAN_COUNT, 0));
    EXPECT_EQ(11, get(s, OPT_PADSCAN_COUNT));
}

TEST_F(OptionControl, WhileScanningOnlyTheAskAnswerIsSetAndGammaTablesAnswerGood)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    // The order matters: a detector makes stopping settable, and stopping with the mode "Ask"
    // makes the answer active.
    ASSERT_EQ(SANE_STATUS_GOOD, setText(s, OPT_ULTRASONIC, "Enable"));
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_STOP_SCANNING_AFTER_MULTIFEED, SANE_TRUE));
    ASSERT_EQ(SANE_STATUS_GOOD, setText(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, "Ask"));
    ASSERT_TRUE(active(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS));

    // Raises the flag by hand, so the busy rules are tested without a running scan.
    s->scanning.store(true);
    std::vector<SANE_Word> table(256, 7);
    // The table is accepted with GOOD but dropped: entry 200 still holds 200. The same call after
    // the flag is cleared stores the 7.
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_GAMMA_VECTOR_R, SANE_ACTION_SET_VALUE, table.data(), nullptr));
    EXPECT_EQ(200, s->gamma_table[1][200]); // unchanged
    EXPECT_EQ(SANE_STATUS_DEVICE_BUSY, set(s, OPT_RESOLUTION, 600));
    EXPECT_EQ(300, get(s, OPT_RESOLUTION)); // reading works
    EXPECT_EQ(SANE_STATUS_GOOD, set(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS, 2));
    EXPECT_EQ(2, get(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS));
    s->scanning.store(false);

    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_GAMMA_VECTOR_R, SANE_ACTION_SET_VALUE, table.data(), nullptr));
    EXPECT_EQ(7, s->gamma_table[1][200]);
}

TEST_F(OptionControl, HandlersKeepDependentOptionsConsistent)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    SANE_Int info = 0;

    EXPECT_EQ(SANE_STATUS_GOOD, set(s, OPT_RESOLUTION, 200, &info));
    EXPECT_EQ(SANE_INFO_RELOAD_PARAMS, info);

    // The test does not assume that color matching is settable: it remembers the state, and the
    // switch to gray must leave it as it was.
    const bool colorMatchSettable = settable(s, OPT_COLOR_MATCH);
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_MODE, "Gray", &info));
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
    // Gray works with one gamma table, so the three channel tables go inactive and the common one
    // is active. Lineart has neither, and its brightness cannot be set.
    for (int o : {OPT_GAMMA_VECTOR_R, OPT_GAMMA_VECTOR_G, OPT_GAMMA_VECTOR_B})
        EXPECT_FALSE(active(s, o)) << o;
    EXPECT_TRUE(active(s, OPT_GAMMA_VECTOR));
    EXPECT_TRUE(settable(s, OPT_BRIGHTNESS));
    EXPECT_TRUE(settable(s, OPT_CONTRAST));
    EXPECT_EQ(colorMatchSettable, settable(s, OPT_COLOR_MATCH));
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_MODE, "Lineart"));
    EXPECT_FALSE(active(s, OPT_GAMMA_VECTOR));
    EXPECT_FALSE(settable(s, OPT_BRIGHTNESS));

    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_SOURCE, "ADF Front"));
    EXPECT_FALSE(settable(s, OPT_FLIP_SIDE_ROTATION));
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_SOURCE, "ADF Duplex"));
    EXPECT_TRUE(settable(s, OPT_FLIP_SIDE_ROTATION));

    // Multifeed detection: stopping needs a detector.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_ULTRASONIC, "Enable"));
    EXPECT_TRUE(settable(s, OPT_ULTRASONIC_SENSITIVITY));
    EXPECT_EQ(SANE_STATUS_GOOD, set(s, OPT_STOP_SCANNING_AFTER_MULTIFEED, SANE_TRUE));
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, "Ask"));
    // Taking away the detector undoes the whole chain built above: stopping goes back to false and
    // cannot be set, the mode returns to "Stop", and the answer becomes inactive.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_ULTRASONIC, "Disable", &info));
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS, info);
    EXPECT_EQ(SANE_FALSE, get(s, OPT_STOP_SCANNING_AFTER_MULTIFEED));
    EXPECT_FALSE(settable(s, OPT_STOP_SCANNING_AFTER_MULTIFEED));
    EXPECT_EQ("Stop", s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE].s);
    EXPECT_FALSE(settable(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE));
    EXPECT_FALSE(active(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS));

    // The extra length is what the feeder's 14 inches leave beyond the area.
    EXPECT_FALSE(active(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH));
    // 254 mm are 10 inches, so 14 - 10 = 4 remain. At 304.8 mm, 12 inches, 2 remain, and the 3.0
    // set in between is lowered to 2.0.
    EXPECT_EQ(SANE_STATUS_GOOD, set(s, OPT_BR_Y, SANE_FIX(254.0)));
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Enable"));
    EXPECT_TRUE(active(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH));
    // Length detection counts as a detector too, so stopping can be set again although ultrasonic
    // detection is still disabled.
    EXPECT_TRUE(settable(s, OPT_STOP_SCANNING_AFTER_MULTIFEED));
    EXPECT_NEAR(4.0, FixedToDouble(s->hw.additional_length_detection_range.max), 0.001);
    EXPECT_EQ(SANE_STATUS_GOOD, set(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, SANE_FIX(3.0)));
    // A longer area leaves less; the value follows the range down.
    EXPECT_EQ(SANE_STATUS_GOOD, set(s, OPT_BR_Y, SANE_FIX(304.8)));
    EXPECT_NEAR(2.0, FixedToDouble(get(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH)), 0.001);
}

TEST_F(OptionControl, CacheModeSetsTitlesRangeAndValuesOfItsSubOptions)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    SANE_Int info = -1;
    // The mode it already has: nothing runs, nothing to reload.
    EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_CACHE_MODE, "Memory Size", &info));
    EXPECT_EQ(0, info);
    const struct {
        const char *mode;
        const char *title54, *title55;
        SANE_Word max55; // 0: the available memory
        SANE_Word value54, value55;
        bool active54, settable55;
    } cases[] = {
        {"None", "Infinite", "Image Count", 100, SANE_TRUE, 1, true, false},
        {"Page Number", "Infinite", "Page Number", 25, SANE_FALSE, 3, false, true},
        {"Memory Size", "Default", "Memory Size", 0, SANE_TRUE, 1, true, false},
    };
    // The order of the rows matters: the scanner starts in "Memory Size", and choosing the current
    // mode runs nothing and reports 0. With that row last, each row is a real change that reports
    // SANE_INFO_RELOAD_OPTIONS.
    for (const auto &c : cases) {
        EXPECT_EQ(SANE_STATUS_GOOD, setText(s, OPT_CACHE_MODE, c.mode, &info));
        EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS, info) << c.mode;
        EXPECT_STREQ(c.title54, s->opt[OPT_CACHE_MODE_SETTING_1].title) << c.mode;
        EXPECT_STREQ(c.title55, s->opt[OPT_CACHE_MODE_SETTING_2].title) << c.mode;
        EXPECT_EQ(c.max55 ? c.max55 : static_cast<SANE_Word>(AvailableMemoryMiB()),
                  s->opt[OPT_CACHE_MODE_SETTING_2].constraint.range->max)
            << c.mode;
        // The first setting is a switch: while it is true the second cannot be set. "Page Number"
        // makes the switch inactive and holds it false, so its second setting is open, with the
        // value 3.
        EXPECT_EQ(c.value54, s->val[OPT_CACHE_MODE_SETTING_1].w) << c.mode;
        EXPECT_EQ(c.value55, s->val[OPT_CACHE_MODE_SETTING_2].w) << c.mode;
        EXPECT_EQ(c.active54, active(s, OPT_CACHE_MODE_SETTING_1)) << c.mode;
        EXPECT_EQ(c.settable55, settable(s, OPT_CACHE_MODE_SETTING_2)) << c.mode;
    }
    // Still in "Memory Size" from the last row, where clearing the switch releases the second
    // setting.
    EXPECT_EQ(SANE_STATUS_GOOD, set(s, OPT_CACHE_MODE_SETTING_1, SANE_FALSE));
    EXPECT_TRUE(settable(s, OPT_CACHE_MODE_SETTING_2));
}

TEST_F(OptionControl, PowerSavingTimeRaisesOnlyThePowerOffMinimum)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(SANE_STATUS_GOOD, setText(s, OPT_POWEROFF, "Enable"));
    EXPECT_TRUE(active(s, OPT_POWEROFF_TIME));
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_POWEROFF_TIME, 20));
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_POWERSAVING_TIME, 30));
    // The minimum moves to 30 but the value does not: 20 stays, although it now lies below the
    // range.
    EXPECT_EQ(30, s->opt[OPT_POWEROFF_TIME].constraint.range->min);
    EXPECT_EQ(20, get(s, OPT_POWEROFF_TIME));
    EXPECT_EQ(30, +s->newNvmdata200.PowerSavingTime);
    ASSERT_EQ(SANE_STATUS_GOOD, setText(s, OPT_POWERSAVING, "Disable"));
    EXPECT_FALSE(active(s, OPT_POWERSAVING_TIME));
    EXPECT_EQ(0, +s->newNvmdata200.PowerSavingTime);
}

TEST_F(OptionControl, PrefeedTimeIsSentInTenthsOfASecond)
{
    // Tenths are cut, not rounded: 1.25 s is 12.5 tenths and becomes 12.
    const struct {
        double seconds;
        int tenths;
    } cases[] = {{0.5, 5}, {2.0, 20}, {5.0, 50}, {1.25, 12}};
    for (const auto &c : cases)
        EXPECT_EQ(c.tenths, PrefeedTimeTenths(SANE_FIX(c.seconds))) << c.seconds;

    Zorvik_Scanner *s = open("sheets=1;extras=1");
    ASSERT_NE(nullptr, s);
    const std::string log = startLog();
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_PREFEED, SANE_TRUE));
    EXPECT_TRUE(settable(s, OPT_PREFEED_TIME));
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_PREFEED_TIME, SANE_FIX(0.5)));
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_PREFEED, SANE_FALSE));
    // Three settings make three writes, in the order given: item 8 holds the switch, with 1 for on
    // and 2 for off, and item 9 the time, 0.5 s as 5.
    EXPECT_EQ("ZVWriteNVMData 8\nNVMValue 1\nZVWriteNVMData 9\nNVMValue 5\nZVWriteNVMData 8\nNVMValue 2\n",
              readLog(log));
}

TEST_F(OptionControl, RefusedDeviceWritesReturnTheirStatusAndKeepTheOldValue)
{
    Zorvik_Scanner *s = open("sheets=1;extras=1;nvmfail=1");
    ASSERT_NE(nullptr, s);
    SANE_Int info = 0;
    // A refused write must leave no half-made change: the time stays 15, and so does the power-off
    // minimum, which follows it on success.
    EXPECT_NE(SANE_STATUS_GOOD, set(s, OPT_POWERSAVING_TIME, 30, &info));
    EXPECT_EQ(15, get(s, OPT_POWERSAVING_TIME));
    EXPECT_EQ(15, s->opt[OPT_POWEROFF_TIME].constraint.range->min);
    EXPECT_NE(SANE_STATUS_GOOD, set(s, OPT_PREFEED, SANE_TRUE));
    EXPECT_EQ(SANE_FALSE, get(s, OPT_PREFEED));
    EXPECT_NE(SANE_STATUS_GOOD, press(s, OPT_RESET_ROLLER_COUNT, &info));
    EXPECT_EQ(22, get(s, OPT_ROLLER_COUNT));
    // The button stays active while the counter is 22, so the reset can be tried again. After a
    // successful reset the counter is 0 and the button goes inactive.
    EXPECT_TRUE(active(s, OPT_RESET_ROLLER_COUNT));
    EXPECT_NE(SANE_STATUS_GOOD, press(s, OPT_EJECTPAPER));
    BackendExit();

    s = open("sheets=1;extras=1");
    ASSERT_NE(nullptr, s);
    const std::string log = startLog();
    EXPECT_EQ(SANE_STATUS_GOOD, press(s, OPT_RESET_ROLLER_COUNT, &info));
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS, info);
    EXPECT_EQ(0, get(s, OPT_ROLLER_COUNT));
    EXPECT_FALSE(active(s, OPT_RESET_ROLLER_COUNT));
    EXPECT_EQ(SANE_STATUS_GOOD, press(s, OPT_RESET_PICKUP_ROLLER_COUNT));
    EXPECT_EQ(SANE_STATUS_GOOD, press(s, OPT_EJECTPAPER));
    // Each reset writes a 0 to its own item, 5 or 12. Ejecting paper leaves no line in this log,
    // so its status is all that is checked.
    EXPECT_EQ("ZVWriteNVMData 5\nNVMValue 0\nZVWriteNVMData 12\nNVMValue 0\n", readLog(log));
}

TEST_F(OptionControl, CalibrationNeedsPaperAndRunsEveryPass)
{
    // calls is the exact log expected. Without paper it is empty, so the paper check has to come
    // before the old calibration data is reset. With calib=0 nothing runs and the status is still
    // GOOD.
    const struct {
        const char *script;
        int status;
        const char *calls;
    } cases[] = {
        {"sheets=1;calib=0", SANE_STATUS_GOOD, ""},
        {"sheets=0;calib=1", SANE_STATUS_NO_DOCS, ""},
        {"sheets=1;calib=1", SANE_STATUS_GOOD, "ZVResetCalibrationData 1\nZVDoCalibrationData 0\n"},
    };
    for (const auto &c : cases) {
        Zorvik_Scanner *s = open(c.script);
        ASSERT_NE(nullptr, s);
        ASSERT_TRUE(active(s, OPT_CALIBRATION)) << c.script;
        const std::string log = startLog();
        EXPECT_EQ(c.status, press(s, OPT_CALIBRATION)) << c.script;
        EXPECT_EQ(c.calls, readLog(log)) << c.script;
        BackendExit();
    }
}

TEST_F(OptionControl, SetAutomaticallyTakesTheSetAutoFile)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(SANE_STATUS_INVAL, ControlOption(s, OPT_MODE, SANE_ACTION_SET_AUTO, nullptr, nullptr));
    BackendExit();

    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before open(). It mixes usable values with ones that are too large, unknown or not numbers.
    std::ofstream(dir / "OptSetAuto_merrow_rz_series.ini")
        << "[SANE_DEFAULT_SETTING]\nOPT_MODE=Gray\nOPT_RESOLUTION=5000\nOPT_TL_X=1000\nOPT_SOURCE=Nowhere\n"
           "OPT_CACHE_MODE=None\nOPT_TL_Y=99999999\nOPT_CONTRAST=abc\n";
    s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    SANE_Int info = 0;
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_MODE, SANE_ACTION_SET_AUTO, nullptr, &info));
    EXPECT_EQ("Gray", s->val[OPT_MODE].s);
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
    EXPECT_FALSE(active(s, OPT_GAMMA_VECTOR_R));
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_RESOLUTION, SANE_ACTION_SET_AUTO, nullptr, nullptr));
    // The file's 5000 is brought to the range's end, 1200, and no error is returned.
    EXPECT_EQ(1200, get(s, OPT_RESOLUTION));
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_TL_X, SANE_ACTION_SET_AUTO, nullptr, nullptr));
    // The file gives lengths in hundredths of a millimetre: 1000 becomes 10.0.
    EXPECT_NEAR(10.0, FixedToDouble(get(s, OPT_TL_X)), 0.001);
    // A number too large for a fixed-point value is the range's end.
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_TL_Y, SANE_ACTION_SET_AUTO, nullptr, nullptr));
    EXPECT_EQ(s->hw.y_range.max, get(s, OPT_TL_Y));
    // Without a usable value in the file an option takes its default: the
    // corner spans the whole area, the contrast is 0.
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_BR_X, SANE_FIX(100.0)));
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_BR_X, SANE_ACTION_SET_AUTO, nullptr, nullptr));
    EXPECT_EQ(s->hw.x_range.max, get(s, OPT_BR_X));
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_CONTRAST, SANE_FIX(40.0)));
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_CONTRAST, SANE_ACTION_SET_AUTO, nullptr, nullptr));
    EXPECT_EQ(0, get(s, OPT_CONTRAST));
    // An unknown source falls back to the first of the device's list.
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_SOURCE, SANE_ACTION_SET_AUTO, nullptr, nullptr));
    EXPECT_EQ(s->hw.source_list.texts.front(), s->val[OPT_SOURCE].s);
    // The automatic value has the same effects as one set by hand: "None" also renames the second
    // setting.
    EXPECT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_CACHE_MODE, SANE_ACTION_SET_AUTO, nullptr, &info));
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS, info);
    EXPECT_STREQ("Image Count", s->opt[OPT_CACHE_MODE_SETTING_2].title);
    // Tables have no automatic value.
    EXPECT_EQ(SANE_STATUS_INVAL, ControlOption(s, OPT_GAMMA_VECTOR, SANE_ACTION_SET_AUTO, nullptr, nullptr));
}

// A value outside an option's constraint is brought to the nearest allowed
// one, written back where the frontend passed it, and reported inexact; the
// geometry has no step, so a value inside the area is taken as it is.
TEST_F(OptionControl, ValuesOutsideTheConstraintAreBroughtInAndHandedBack)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    const SANE_Word widest = s->hw.x_range.max;
    // A number outside the range becomes the nearer end of it. 333 and 110.005 must come back
    // unchanged and exact; a step of 0.01 mm, for example, would move the second.
    const struct {
        int option;
        SANE_Word asked;
        SANE_Word taken;
        bool inexact;
    } cases[] = {
        {OPT_RESOLUTION, 5000, 1200, true},
        {OPT_RESOLUTION, 10, 75, true},
        {OPT_RESOLUTION, 333, 333, false},
        {OPT_BR_X, SANE_FIX(1000.0), widest, true},
        {OPT_TL_Y, SANE_FIX(-5.0), 0, true},
        {OPT_BRIGHTNESS, SANE_FIX(500.0), SANE_FIX(100.0), true},
        {OPT_BR_X, SANE_FIX(110.0), SANE_FIX(110.0), false},
        {OPT_BR_X, SANE_FIX(110.005), SANE_FIX(110.005), false},
        {OPT_TL_X, SANE_FIX(12.3), SANE_FIX(12.3), false},
    };
    for (const auto &c : cases) {
        SANE_Word value = c.asked;
        SANE_Int info = 0;
        ASSERT_EQ(SANE_STATUS_GOOD, ControlOption(s, c.option, SANE_ACTION_SET_VALUE, &value, &info)) << c.asked;
        EXPECT_EQ(c.taken, value) << c.option << " " << c.asked;
        EXPECT_EQ(c.taken, get(s, c.option)) << c.option << " " << c.asked;
        EXPECT_EQ(c.inexact, (info & SANE_INFO_INEXACT) != 0) << c.option << " " << c.asked;
    }
    EXPECT_EQ(0, s->opt[OPT_BR_Y].constraint.range->quant);
    // A list entry in another letter case comes back in the list's.
    char mode[16] = "gray";
    SANE_Int info = 0;
    // mode is a writable array because the text is corrected in place; "gray" and "Gray" have the
    // same length.
    ASSERT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_MODE, SANE_ACTION_SET_VALUE, mode, &info));
    EXPECT_STREQ("Gray", mode);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    // A table entry beyond its range too.
    std::vector<SANE_Word> table(256, 300);
    ASSERT_EQ(SANE_STATUS_GOOD, ControlOption(s, OPT_GAMMA_VECTOR, SANE_ACTION_SET_VALUE, table.data(), &info));
    // All 256 entries were 300; checking the first and the last shows that the limit is not
    // applied to the start alone.
    EXPECT_EQ(255, table[0]);
    EXPECT_EQ(255, table[255]);
}

TEST_F(OptionControl, LongPaperFollowsTheDevicesLengthTable)
{
    Zorvik_Scanner *s = open("sheets=1");
    ASSERT_NE(nullptr, s);
    // Without a length table in the device the switch is refused and its value stays false.
    EXPECT_EQ(SANE_STATUS_INVAL, set(s, OPT_LONG_PAPER_SCAN, SANE_TRUE));
    EXPECT_EQ(SANE_FALSE, s->val[OPT_LONG_PAPER_SCAN].w);
    BackendExit();

    // The table: 9000 dots at 300 dpi, 12000 dots at 600 dpi.
    s = open("sheets=1;longpage=1");
    ASSERT_NE(nullptr, s);
    const double normal = FixedToDouble(s->hw.y_range.max);
    EXPECT_NEAR(355.6, normal, 0.01);
    SANE_Int info = 0;
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_LONG_PAPER_SCAN, SANE_TRUE, &info));
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
    // 9000 dots at 300 dpi are 30 inches or 762 mm, against the normal 355.6.
    EXPECT_NEAR(9000 * 25.4 / 300, FixedToDouble(s->hw.y_range.max), 0.01);
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_BR_Y, SANE_FIX(700.0)));
    // 400 dpi lies between the entries: the one above it serves.
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_RESOLUTION, 400, &info));
    // A change of resolution otherwise reports just SANE_INFO_RELOAD_PARAMS. With long paper on it
    // also moves the length range, so the options must be reloaded too.
    EXPECT_EQ(SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS, info);
    EXPECT_NEAR(12000 * 25.4 / 600, FixedToDouble(s->hw.y_range.max), 0.01);
    // The new range ends at 508 mm, so the 700 set before has to come down with it.
    EXPECT_LE(get(s, OPT_BR_Y), s->hw.y_range.max);
    ASSERT_EQ(SANE_STATUS_GOOD, set(s, OPT_LONG_PAPER_SCAN, SANE_FALSE));
    EXPECT_NEAR(normal, FixedToDouble(s->hw.y_range.max), 0.01);
    EXPECT_FALSE(s->bEnableLongPage);
}
