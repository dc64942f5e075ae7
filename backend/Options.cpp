// Options.cpp - the option table and option control.
#include "Options.h"

#include "Binding.h"
#include "Debug.h"
#include "OptionHandlers.h"
#include "Status.h"

#include <sane/saneopts.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace mrz {

namespace {

// S|D lets a frontend set and read an option, D alone makes it read-only; A says the backend can
// pick a value itself, and V marks it as advanced.
constexpr int S = SANE_CAP_SOFT_SELECT, D = SANE_CAP_SOFT_DETECT, A = SANE_CAP_AUTOMATIC, V = SANE_CAP_ADVANCED;

// Filled at sane_init, read only afterwards.
StringList g_cacheModes, g_autoScanSource, g_flipSide, g_ultrasonicSensitivity, g_multifeedMode;

// Fixed point with a step of 65536, one whole percent.
const SANE_Range kPercentageRange = {SANE_FIX(-100.0), SANE_FIX(100.0), SANE_FIX(1.0)};
// A step of 0 means none: each whole number from 0 to 255 is accepted.
const SANE_Range kU8Range = {0, 255, 0};

// One descriptor: the text and layout; constraints and defaults follow in
// InitSANEOptions, which needs the device's lists and ranges.
struct OptionRow {
    // Empty for the group headings and for the option count.
    const char *name;
    const char *title;
    const char *desc; // null: the title
    SANE_Value_Type type;
    SANE_Unit unit;
    // The starting capabilities only; InitSANEOptions copies them, then SetActive, SetSelectable
    // and the handlers adjust the copy to the device and the current values.
    int caps;
};

constexpr const char *kGammaDesc =
    "Gamma-correction table.  In color mode this option equally affects the red, green, and blue channels "
    "simultaneously (i.e., it is an intensity gamma table).";

// A row is found by its option number, so the order must match the OPT_ constants; a row left out
// would shift those after it and leave the last with null texts. Two neighbourhoods also count:
// each of the four roller and pad counters is followed directly by its reset button, reached as
// option + 1, and the four gamma tables stand together, reached as OPT_GAMMA_VECTOR + k.
const OptionRow kRows[NUM_OPTIONS] = {
    {"", "Number of options", "", SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"", "Scan Mode", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"mode", "Scan Mode", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D | A},
    {"resolution", "Scan Resolution", nullptr, SANE_TYPE_INT, SANE_UNIT_DPI, S | D | A},
    {"preview", "Preview", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE, S | D | A},
    {"source", "Scan Source", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D | A},
    {"", "Geometry", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"tl-x", "Top-left x", nullptr, SANE_TYPE_FIXED, SANE_UNIT_MM, S | D | A},
    {"tl-y", "Top-left y", nullptr, SANE_TYPE_FIXED, SANE_UNIT_MM, S | D | A},
    {"br-x", "Bottom-right x", nullptr, SANE_TYPE_FIXED, SANE_UNIT_MM, S | D | A},
    {"br-y", "Bottom-right y", nullptr, SANE_TYPE_FIXED, SANE_UNIT_MM, S | D | A},
    {"center-alignment", "Center Alignment", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE, S | D | A},
    {"long-paper-scan", "Long paper scan", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE, S | D | A},
    {"", "Multi-Feed Detection", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, V},
    {"ultrasonic", "Ultrasonic Detection", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D | A | V},
    {"ultrasonic-sensitivity", "Ultrasonic Detection Sensitivity", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE,
     D | A | V},
    {"additional-length-detection", "Additional Length Detection", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE,
     S | D | A | V},
    {"additional-length-detection-length", "Length", nullptr, SANE_TYPE_FIXED, SANE_UNIT_NONE, S | D | A | V},
    {"stop-scanning-after-multifeed", "Stop Scanning after Multi-Feed", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE,
     D | A | V},
    {"stop-scanning-after-multifeed-mode", "Stop Scanning after Multi-Feed Mode", nullptr, SANE_TYPE_STRING,
     SANE_UNIT_NONE, D | A | V},
    {"stop-scanning-after-multifeed-ask-mode-status", "Status", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, S | D | A | V},
    {"", "Power Management", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, V},
    {"powersaving", "Energy Saving", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D | A | V},
    {"powersaving-time", "Energy Saving [minute]", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, S | D | A | V},
    {"poweroff", "Power Off", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D | A | V},
    {"poweroff-time", "Power off [minute]", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, S | D | A | V},
    {"", "Enhancement", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"brightness", "Brightness", nullptr, SANE_TYPE_FIXED, SANE_UNIT_PERCENT, S | D | A},
    {"contrast", "Contrast", nullptr, SANE_TYPE_FIXED, SANE_UNIT_PERCENT, S | D | A},
    {"gamma-table", "Image intensity", kGammaDesc, SANE_TYPE_INT, SANE_UNIT_NONE, S | D},
    {"red-gamma-table", "Red intensity", "Gamma-correction table for the red band.", SANE_TYPE_INT, SANE_UNIT_NONE,
     S | D},
    {"green-gamma-table", "Green intensity", "Gamma-correction table for the green band.", SANE_TYPE_INT,
     SANE_UNIT_NONE, S | D},
    {"blue-gamma-table", "Blue intensity", "Gamma-correction table for the blue band.", SANE_TYPE_INT, SANE_UNIT_NONE,
     S | D},
    {"", "Scanner Information", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"serial-number", "Serial Number", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D},
    {"scanner-model-name", "Scanner Model", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D},
    {"device-info", "Device Information", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D},
    {"padscan-count", "ADF Pad Count", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"reset-padscan-count", "Reset Pad Count", nullptr, SANE_TYPE_BUTTON, SANE_UNIT_NONE, S | D},
    {"roller-count", "ADF Roller Count", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"reset-roller-count", "Reset Roller Count", nullptr, SANE_TYPE_BUTTON, SANE_UNIT_NONE, S | D},
    {"reverse-roller-count", "Reverse Roller Count", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"reset-reverse-roller-count", "Reset Reverse Roller Count", nullptr, SANE_TYPE_BUTTON, SANE_UNIT_NONE, S | D},
    {"pickup-roller-count", "Pickup Roller Count", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"reset-pickup-roller-count", "Reset Pickup Roller Count", nullptr, SANE_TYPE_BUTTON, SANE_UNIT_NONE, S | D},
    {"adf-simplex-count", "ADF Simplex Count", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"adf-duplex-count", "ADF Duplex Count", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"flatbed-count", "Flatbed Count", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"get-adf-status", "ADFStatus", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D},
    {"get-born-date", "Born Date", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D},
    {"", "Calibration", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"manual-calibration", "Calibration", nullptr, SANE_TYPE_BUTTON, SANE_UNIT_NONE, S | D},
    {"", "Cache", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, V},
    {"cachemode", "Mode", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D | A | V},
    {"cachemode-use-default", "Default", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE, S | D | A | V},
    {"cachemode-value", "Memory Size", nullptr, SANE_TYPE_INT, SANE_UNIT_NONE, D | A | V},
    {"", "Extra Scan Settings", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"eject-paper-opposite-side", "Eject paper to opposite side", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE, S | D | A},
    {"stop-eject-after-scan-length", "Stop eject paper after scan length", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE,
     S | D | A},
    {"eject-paper", "Eject paper", nullptr, SANE_TYPE_BUTTON, SANE_UNIT_NONE, S | D},
    {"", "Feeding", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"prefeed", "Pre-Feed", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE, S | D | A},
    {"prefeed-time", "Pre-Feed time (seconds)", nullptr, SANE_TYPE_FIXED, SANE_UNIT_NONE, S | D | A},
    {"", "Color Match", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, V},
    {"color-match-type", "Color Match", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, D | A | V},
    {"", "Advanced Scan Source Setting", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"auto-scan-source-setting", "Auto Scan Source Setting", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, S | D | A},
    {"autofeed", "autofeed", nullptr, SANE_TYPE_BOOL, SANE_UNIT_NONE, S | D | A},
    {"", "Flip Side Rotation", "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0},
    {"flip-side-rotation", "Flip Side Rotation", nullptr, SANE_TYPE_STRING, SANE_UNIT_NONE, D | A},
};

// The buffer size a string option needs, the terminating zero included: "Disable" and "Enable"
// give 8. An empty list gives 0.
SANE_Int maxStringSize(const StringList &list)
{
    size_t longest = 0;
    for (const std::string &t : list.texts)
        longest = std::max(longest, t.size() + 1);
    return static_cast<SANE_Int>(longest);
}

// The descriptor keeps a pointer into the list, not a copy, so the list must outlive the
// descriptor and must not be refilled while a frontend may still read it.
void setList(Zorvik_Scanner *s, int o, const StringList &list)
{
    s->opt[o].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    s->opt[o].constraint.string_list = list.pointers.data();
    s->opt[o].size = maxStringSize(list);
}

// Only the address is stored. A later change to the range, such as a new minimum for the power-off
// time, therefore shows in the descriptor without another call, and the range must live as long as
// the descriptor.
void setRange(Zorvik_Scanner *s, int o, const SANE_Range *range)
{
    s->opt[o].constraint_type = SANE_CONSTRAINT_RANGE;
    s->opt[o].constraint.range = range;
}

// For texts without a list: the size follows the current text, so a changed text has to go through
// here again.
void setText(Zorvik_Scanner *s, int o, const std::string &text)
{
    s->val[o].s = text;
    s->opt[o].size = static_cast<SANE_Int>(text.size() + 1);
}

// Both 0 and all bits set count as no reading; InitSANEOptions then hides the counter.
bool counterValid(uint32_t v) { return v != 0 && v != 0xFFFFFFFFu; }

// The settings files in the order they count, the user's last settings
// first: an option takes the first value one of them gives that it can
// take. A value outside the option's range or list is skipped, with a
// debug line, and the option keeps what the next file or its default says.
class SettingsLayers {
public:
    // The order of the list is the order of precedence. Only pointers are kept, so the records
    // must outlive this object.
    SettingsLayers(Zorvik_Scanner *s, std::initializer_list<const SettingsRecord *> layers) : s_(s), layers_(layers) {}

    // The text must equal one of the choices in the list passed in. If the last settings say
    // "Enable" where the device offers only "Disable", that entry is skipped and the default
    // settings are asked next.
    std::optional<std::string> text(int o, const StringList &list) const
    {
        for (const SettingsRecord *r : layers_) {
            const auto it = r->text.find(o);
            // A file that does not mention the option is passed over without a debug line.
            if (it == r->text.end())
                continue;
            if (list.Has(it->second))
                return it->second;
            skipped(o, it->second.c_str(), "not one of its choices");
        }
        return std::nullopt;
    }

    // A number (INT) or hundredths (FIXED) within the option's range.
    std::optional<SANE_Word> word(int o) const
    {
        // The range is read from the descriptor at the time of the call, so a caller must bring a
        // dependent range up to date before asking for the value.
        const SANE_Option_Descriptor &d = s_->opt[static_cast<size_t>(o)];
        for (const SettingsRecord *r : layers_) {
            const auto it = r->number.find(o);
            if (it == r->number.end())
                continue;
            // Compared in 64 bits, so a huge number fails the range check rather than wrapping
            // round into it. As an example, 21590 becomes 14149222, which is 215.90 * 65536
            // without its fraction.
            const int64_t w = d.type == SANE_TYPE_FIXED ? HundredthsToFixed(it->second) : it->second;
            // Both ends of the range belong to it, and the step is not looked at. An option
            // without a range takes the number as it is.
            if (d.constraint_type != SANE_CONSTRAINT_RANGE ||
                (w >= d.constraint.range->min && w <= d.constraint.range->max))
                return static_cast<SANE_Word>(w);
            skipped(o, std::to_string(it->second).c_str(), "outside its range");
        }
        // Nothing usable in the files: the caller leaves the option's present value alone.
        return std::nullopt;
    }

    // The first file that names the option decides; any number other than 0 is true, so no value
    // is skipped here.
    std::optional<bool> flag(int o) const
    {
        for (const SettingsRecord *r : layers_)
            if (const auto it = r->number.find(o); it != r->number.end())
                return it->second != 0;
        return std::nullopt;
    }

private:
    void skipped(int o, const char *value, const char *why) const
    {
        DBG(2, "Settings file: %s=%s skipped (%s)\n", s_->opt[static_cast<size_t>(o)].name, value, why);
    }

    Zorvik_Scanner *s_;
    std::vector<const SettingsRecord *> layers_;
};

// Power times written at open only when they differ from the device's.
// Returns the device's time after the writes (the NVRAM copy is packed, so
// its field is passed by value). Without a usable setting the device's own
// state stays.
uint16_t applyPowerSetting(Zorvik_Scanner *s, const SettingsLayers &files, int textOption, int timeOption,
                           const StringList &list, uint16_t nvmTime, uint32_t item)
{
    // A reference into the option's value: assigning to it below sets the option itself.
    std::string &text = s->val[static_cast<size_t>(textOption)].s;
    if (const auto wanted = files.text(textOption, list)) {
        // The list holds "Enable" only where the device has the setting.
        if (*wanted != "Enable" && list.Has("Enable") && nvmTime != 0) {
            // Zero minutes is how the device stores "off", so disabling means writing 0; a device
            // already at 0 is not written again.
            uint16_t zero = 0;
            if (NvmWrite(s, item, 2, &zero) == SANE_STATUS_GOOD)
                nvmTime = 0;
        }
        text = *wanted;
    }
    // The minutes are taken over even when the setting is disabled, so the option has them ready
    // for when it is enabled.
    SANE_Word &minutes = s->val[static_cast<size_t>(timeOption)].w;
    if (const auto given = files.word(timeOption))
        minutes = *given;
    // Runs after both the text and the minutes are settled. With the device at 15 and a file
    // giving "Enable" and 30, 30 is written and returned; with 30 already on the device nothing is
    // written.
    if (text == "Enable" && nvmTime != minutes) {
        uint16_t value = static_cast<uint16_t>(minutes);
        // The time changes only after a successful write, so the caller's copy keeps matching what
        // the device holds.
        if (NvmWrite(s, item, 2, &value) == SANE_STATUS_GOOD)
            nvmTime = value;
    }
    return nvmTime;
}

// Lays the saved settings over the defaults that InitSANEOptions has already put in place with
// their constraints. The order matters wherever one value sets the range of another: source before
// corners, scan size before the detection length, energy-saving time before power-off time.
void applySettings(Zorvik_Scanner *s, const SettingsLayers &files)
{
    auto textOf = [&](int o, const StringList &list) {
        if (auto t = files.text(o, list))
            s->val[static_cast<size_t>(o)].s = *t;
    };
    auto wordOf = [&](int o) {
        if (auto w = files.word(o))
            s->val[static_cast<size_t>(o)].w = *w;
    };
    auto boolOf = [&](int o) {
        if (auto b = files.flag(o))
            s->val[static_cast<size_t>(o)].w = *b ? SANE_TRUE : SANE_FALSE;
    };
    Zorvik_Device &hw = s->hw;
    textOf(OPT_MODE, hw.color_list);
    // The numeric mode must follow the text; InitSANEOptions later uses it to decide whether
    // colour matching can be set.
    s->c_mode = MatchColorMode(s, s->val[OPT_MODE].s);
    wordOf(OPT_RESOLUTION);
    boolOf(OPT_PREVIEW);
    textOf(OPT_SOURCE, hw.source_list);
    // Needed before the ranges are updated, since the geometry limits depend on the source.
    s->source_mode = MatchSourceMode(s, s->val[OPT_SOURCE].s);
    UpdateGeometryRanges(s);
    // The corners follow the source's area: the defaults span all of it.
    s->val[OPT_BR_X].w = hw.x_range.max;
    s->val[OPT_BR_Y].w = hw.y_range.max;
    // A saved corner outside the new source's area is skipped, and the default corner stays. A
    // file saved for the feeder may hold a length the flatbed does not have.
    for (int o : {OPT_TL_X, OPT_TL_Y, OPT_BR_X, OPT_BR_Y})
        wordOf(o);
    // An area without width or length cannot be scanned: that side of it
    // keeps the default, the whole of the source's area.
    for (const auto &[tl, br, max] : {std::tuple{OPT_TL_X, OPT_BR_X, hw.x_range.max},
                                      std::tuple{OPT_TL_Y, OPT_BR_Y, hw.y_range.max}}) {
        // Tested only once all four corners are in: each can be within its range and still cross
        // its partner, which may come from the other file or from the defaults. With a left edge
        // of 100 mm and a right edge of 50 mm, both are reset, to 0 and the maximum; equal edges
        // are reset too.
        if (s->val[static_cast<size_t>(br)].w <= s->val[static_cast<size_t>(tl)].w) {
            DBG(2, "Settings file: %s is not beyond %s, both skipped\n", s->opt[static_cast<size_t>(br)].name,
                s->opt[static_cast<size_t>(tl)].name);
            s->val[static_cast<size_t>(tl)].w = 0;
            s->val[static_cast<size_t>(br)].w = max;
        }
    }
    boolOf(OPT_CENTER_ALIGNMENT);
    // A saved long-paper setting is restored only where a usable long length is known; otherwise
    // the option stays off.
    if (LongPageLengthKnown(s))
        boolOf(OPT_LONG_PAPER_SCAN);
    textOf(OPT_ULTRASONIC, hw.ultrasonic_status_list);
    textOf(OPT_ULTRASONIC_SENSITIVITY, g_ultrasonicSensitivity);
    textOf(OPT_ADDITIONAL_LENGTH_DETECTION, hw.additional_length_detection_status_list);
    // The range first, so that a saved length survives open and close.
    OnScanSizeChange(s);
    // The range starts as {0, 0, 0}, so without the update above any saved length other than 0
    // would be skipped.
    wordOf(OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH);
    boolOf(OPT_STOP_SCANNING_AFTER_MULTIFEED);
    textOf(OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, g_multifeedMode);
    wordOf(OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS);
    // The time the device holds after any writes goes into the NVRAM copies, so they do not keep
    // the value read before.
    KeepPowerSavingTime(s, applyPowerSetting(s, files, OPT_POWERSAVING, OPT_POWERSAVING_TIME,
                                             hw.powersaving_status_list, s->newNvmdata200.PowerSavingTime, 6));
    // Must come before the power-off time is read from the files, as word() checks against this
    // minimum. With energy saving at 30 minutes, a saved power-off time of 20 is skipped.
    hw.powerofftime_range.min = s->val[OPT_POWERSAVING_TIME].w;
    s->newNvmdata200.PowerOffTime = applyPowerSetting(s, files, OPT_POWEROFF, OPT_POWEROFF_TIME,
                                                      hw.poweroff_status_list, s->newNvmdata200.PowerOffTime, 7);
    // The older interface has its own record, which has to be kept in step with the newer one.
    if (s->olderApi)
        s->nvmdata.PowerOffTime = s->newNvmdata200.PowerOffTime;
    wordOf(OPT_BRIGHTNESS);
    wordOf(OPT_CONTRAST);
    textOf(OPT_CACHE_MODE, g_cacheModes);
    // The position in the list is the mode number: "None" is 0, "Page Number" 1, "Memory Size" 2.
    s->adv_setting.CacheMode.Mode = static_cast<uint8_t>(g_cacheModes.IndexOf(s->val[OPT_CACHE_MODE].s));
    boolOf(OPT_CACHE_MODE_SETTING_1);
    // The upper limit is the memory found on this computer at open, so a size saved when more was
    // available is skipped.
    wordOf(OPT_CACHE_MODE_SETTING_2);
    boolOf(OPT_EJECT_TO_OPPOSITE);
    boolOf(OPT_STOP_EJECT_AFTER_SCAN_LENGTH);
    boolOf(OPT_PREFEED);
    wordOf(OPT_PREFEED_TIME);
    // The list holds the colour library's modes only when it is loaded.
    textOf(OPT_COLOR_MATCH, hw.color_match_list);
    // Again the position in the list is the number stored, "None" being 0 and "Document" 1.
    s->adv_setting.ColorMatch = static_cast<uint8_t>(hw.color_match_list.IndexOf(s->val[OPT_COLOR_MATCH].s));
    textOf(OPT_AUTO_SCAN_SOURCE_SETTING, g_autoScanSource);
    boolOf(OPT_ADF_AUTO_FEED);
    textOf(OPT_FLIP_SIDE_ROTATION, g_flipSide);
}

} // namespace

// These accessors hand out the shared lists by reference; the lists are empty until
// InitFixedStringLists has run.
const StringList &CacheModeList() { return g_cacheModes; }
const StringList &AutoScanSourceList() { return g_autoScanSource; }
const StringList &FlipSideList() { return g_flipSide; }
const StringList &UltrasonicSensitivityList() { return g_ultrasonicSensitivity; }
const StringList &MultifeedModeList() { return g_multifeedMode; }

// Must run before a device's options are built: setList takes pointers and sizes from these lists,
// and the settings files are checked against them.
void InitFixedStringLists()
{
    DBG(2, "=>LoadAllStrings()\n");
    DBG(3, "Ignore locale file.\n");
    g_ultrasonicSensitivity.Set({"Auto", "Low", "Medium", "High"});
    g_multifeedMode.Set({"Stop", "Ask"});
    // The order is significant, because the index of a text becomes the cache mode number; a new
    // mode inserted in the middle would renumber those after it.
    g_cacheModes.Set({"None", "Page Number", "Memory Size"});
    g_autoScanSource.Set({"ADF Duplex", "ADF Front"});
    g_flipSide.Set({"Book", "Fanfold"});
    DBG(2, "<=LoadAllStrings()\n");
}

// Needs the device's ability record, and must run before InitSANEOptions, which points descriptors
// at these lists and reads the two power support flags.
void BuildDeviceLists(Zorvik_Scanner *s)
{
    // Each table starts as the identity, entry k holding k, so it changes no pixel value until a
    // frontend loads another.
    for (auto &row : s->gamma_table)
        for (int k = 0; k < 256; ++k)
            row[static_cast<size_t>(k)] = k;
    s->hw.color_list.Set({"Lineart", "Gray", "Color"});
    // Runs parallel to the names above: index 0 is "Lineart" and ZV_THRESHOLDED, index 2 "Color"
    // and ZV_TRUECOLOR. Change both together.
    s->hw.color_list_num = {ZV_THRESHOLDED, ZV_GRAYSCALE, ZV_TRUECOLOR};
    const DEVICEABILITY_VER200 &a = s->newAbility;
    // "Disable" is in the list either way, so the default text is a valid choice on a device
    // without the feature. Other code tests for "Enable" in the list to learn whether the feature
    // exists.
    auto enableList = [](bool present) {
        return present ? std::vector<std::string>{"Disable", "Enable"} : std::vector<std::string>{"Disable"};
    };
    s->hw.ultrasonic_status_list.Set(enableList(a.ScannerCapability0 & 0x01));
    // No capability bit is asked here: both choices are offered for each device.
    s->hw.additional_length_detection_status_list.Set(enableList(true));
    s->bSupportPowerSaving = a.ScannerCapability1 & 0x20;
    s->bSupportPoweroff = a.ScannerCapability1 & 0x40;
    s->hw.powersaving_status_list.Set(enableList(s->bSupportPowerSaving));
    s->hw.poweroff_status_list.Set(enableList(s->bSupportPoweroff));
}

// Derives the sources from the bits of DeviceType and ScanMethod. The order matters, since
// InitSANEOptions takes the first name as the default source. As an example, a DeviceType of 0xA4
// with a ScanMethod of 0x50 gives "Automatic", "Flatbed", "ADF Duplex" and "ADF Front", and the
// default is "Automatic".
void BuildSourceList(Zorvik_Scanner *s)
{
    const uint32_t dt = s->newAbility.DeviceType, sm = s->newAbility.ScanMethod;
    std::vector<std::string> names;
    std::vector<int> modes;
    auto add = [&](const char *name, int mode) {
        // Name and mode are added together, so the two lists keep equal lengths and matching
        // positions.
        if (names.size() < 6) {
            names.emplace_back(name);
            modes.push_back(mode);
        }
    };
    // Both bits are required here, while either one is enough for "Flatbed" below.
    if ((dt & 0x80) && (dt & 0x20))
        add("Automatic", ZV_AUTOMATIC);
    if (dt & 0xA0)
        add("Flatbed", ZV_NORMAL);
    if ((dt & 0x04) && (sm & 0x40))
        add("ADF Duplex", ZV_ADF_DUPLEX);
    if (dt & 0x70) {
        if (sm & 0x90)
            add("ADF Front", ZV_ADF);
        if (sm & 0x20)
            add("ADF Back", ZV_ADF_REAR);
    }
    if (dt & 0x08)
        add("Transparence", ZV_TRANSPARENT);
    s->hw.source_list.Set(names);
    s->hw.source_list_num = modes;
    s->bSupportLongPageScan = false;
    // One source other than the flatbed is enough. A device with only a flatbed, or with no source
    // at all, stays without long pages unless the test below says otherwise.
    for (const std::string &n : names)
        if (n != "Flatbed")
            s->bSupportLongPageScan = true;
    // This bit can only switch the support on; when it is clear, the result of the loop stands.
    if (s->olderApi && (s->ability_ex.ScannerCapability & (1u << 10)))
        s->bSupportLongPageScan = true;
}

// Stricter than bSupportLongPageScan, which only says that the device can do it. On the older
// interface the long length must exceed the feeder's normal maximum, as an equal one would add
// nothing; on the newer one the list of long pages must not be empty.
bool LongPageLengthKnown(const Zorvik_Scanner *s)
{
    if (!s->bSupportLongPageScan)
        return false;
    return s->olderApi ? s->dwLongPageLength > s->ability_ex.ADFMaxLength : !s->pLongPageIndex.empty();
}

// Builds the whole option set for one device, after its ability and NVRAM records are read and
// BuildDeviceLists and BuildSourceList have run. Descriptors and values are first reset from the
// table, then given constraints and built-in defaults; next the settings files are laid over them,
// and last the handlers bring the dependent options into line. Moving a step breaks this: the
// files are checked against the constraints, and the handlers work from the final values.
void InitSANEOptions(Zorvik_Scanner *s)
{
    DBG(2, "=>InitSANEOptions()\n");
    const DEVICEABILITY_VER200 &a = s->newAbility;
    Zorvik_Device &hw = s->hw;
    // Both lists begin with "None" and "Document", so the default index 1 means the same with or
    // without the library.
    if (Libs().hColorMatchLib)
        hw.color_match_list.Set({"None", "Document", "Photo", "Mix", "sRGB"});
    else
        hw.color_match_list.Set({"None", "Document"});
    for (int o = 0; o < NUM_OPTIONS; ++o) {
        const OptionRow &row = kRows[o];
        SANE_Option_Descriptor &d = s->opt[static_cast<size_t>(o)];
        // Descriptor and value are cleared first, so nothing from an earlier call remains.
        d = SANE_Option_Descriptor{};
        s->val[static_cast<size_t>(o)] = OptionValue{};
        d.name = row.name;
        d.title = row.title;
        d.desc = row.desc ? row.desc : row.title;
        d.type = row.type;
        d.unit = row.unit;
        d.cap = row.caps;
        // Groups and buttons carry no value. One word is right for numbers and flags; strings and
        // gamma tables get their real size further down.
        d.size = row.type == SANE_TYPE_GROUP || row.type == SANE_TYPE_BUTTON ? 0 : sizeof(SANE_Word);
        d.constraint_type = SANE_CONSTRAINT_NONE;
    }
    // By the SANE standard option 0 holds the number of options, itself included.
    s->val[OPT_NUM_OPTS].w = NUM_OPTIONS;

    setList(s, OPT_MODE, hw.color_list);
    s->val[OPT_MODE].s = "Color";
    s->c_mode = ZV_TRUECOLOR;

    // Up to twice the optical resolution in steps of 1: an optical 600 dpi gives 75 to 1200.
    hw.dpi_range = {75, 2 * a.OpticalRes, 1};
    setRange(s, OPT_RESOLUTION, &hw.dpi_range);
    s->val[OPT_RESOLUTION].w = 300;

    setList(s, OPT_SOURCE, hw.source_list);
    // The first source found is the default; an empty list gives an empty text, as front() must
    // not be called on it.
    s->val[OPT_SOURCE].s = hw.source_list.texts.empty() ? std::string() : hw.source_list.texts.front();
    s->source_mode = MatchSourceMode(s, s->val[OPT_SOURCE].s);

    // Needs source_mode from the line above, and must come before the bottom-right corner takes
    // its default from the maxima.
    UpdateGeometryRanges(s);
    for (int o : {OPT_TL_X, OPT_BR_X})
        setRange(s, o, &hw.x_range);
    for (int o : {OPT_TL_Y, OPT_BR_Y})
        setRange(s, o, &hw.y_range);
    s->val[OPT_BR_X].w = hw.x_range.max;
    s->val[OPT_BR_Y].w = hw.y_range.max;
    s->val[OPT_CENTER_ALIGNMENT].w = SANE_TRUE;
    SetActive(s, OPT_LONG_PAPER_SCAN, s->bSupportLongPageScan);

    setList(s, OPT_ULTRASONIC, hw.ultrasonic_status_list);
    s->val[OPT_ULTRASONIC].s = "Disable";
    // With "Disable" as the only choice there is nothing to set.
    SetSelectable(s, OPT_ULTRASONIC, hw.ultrasonic_status_list.Has("Enable"));
    setList(s, OPT_ULTRASONIC_SENSITIVITY, g_ultrasonicSensitivity);
    s->val[OPT_ULTRASONIC_SENSITIVITY].s = "Auto";
    SetActive(s, OPT_ULTRASONIC_SENSITIVITY, a.ScannerCapability2 & 0x20000000);
    setList(s, OPT_ADDITIONAL_LENGTH_DETECTION, hw.additional_length_detection_status_list);
    s->val[OPT_ADDITIONAL_LENGTH_DETECTION].s = "Disable";
    // No step: the length is in inches, and a step of 655/65536 inch moved
    // ordinary lengths (1.5 became 1.49918, reported as a rounding).
    hw.additional_length_detection_range = {0, 0, 0};
    setRange(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, &hw.additional_length_detection_range);
    setList(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, g_multifeedMode);
    s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE].s = "Stop";
    SetActive(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, a.ScannerCapability2 & 0x04);
    hw.multifeed_ask_mode_range = {0, 3, 1};
    setRange(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS, &hw.multifeed_ask_mode_range);

    const NVMDATA_VER200 &nvm = s->newNvmdata200;
    setList(s, OPT_POWERSAVING, hw.powersaving_status_list);
    // Zero minutes in NVRAM means off, so the state shown at open is the device's own: 15 minutes
    // gives "Enable" with a time of 15, and 0 gives "Disable".
    s->val[OPT_POWERSAVING].s = s->bSupportPowerSaving && nvm.PowerSavingTime != 0 ? "Enable" : "Disable";
    SetSelectable(s, OPT_POWERSAVING, s->bSupportPowerSaving);
    hw.powersavingtime_range = {1, 240, 1};
    setRange(s, OPT_POWERSAVING_TIME, &hw.powersavingtime_range);
    // While the setting is off a default of 15 stands in, because the stored 0 would lie outside
    // the range of 1 to 240.
    s->val[OPT_POWERSAVING_TIME].w = s->val[OPT_POWERSAVING].s != "Disable" ? nvm.PowerSavingTime : 15;
    SetActive(s, OPT_POWERSAVING_TIME, s->val[OPT_POWERSAVING].s != "Disable");
    setList(s, OPT_POWEROFF, hw.poweroff_status_list);
    s->val[OPT_POWEROFF].s = s->bSupportPoweroff && nvm.PowerOffTime != 0 ? "Enable" : "Disable";
    SetSelectable(s, OPT_POWEROFF, s->bSupportPoweroff);
    // Power-off may not come before energy saving, so its minimum is the energy-saving time; at 15
    // minutes the range is 15 to 480.
    hw.powerofftime_range = {s->val[OPT_POWERSAVING_TIME].w, 480, 1};
    setRange(s, OPT_POWEROFF_TIME, &hw.powerofftime_range);
    s->val[OPT_POWEROFF_TIME].w = s->val[OPT_POWEROFF].s != "Disable" ? nvm.PowerOffTime : 240;
    SetActive(s, OPT_POWEROFF_TIME, s->val[OPT_POWEROFF].s != "Disable");

    setRange(s, OPT_BRIGHTNESS, &kPercentageRange);
    setRange(s, OPT_CONTRAST, &kPercentageRange);
    // Four tables in a row: the common one, then red, green and blue.
    for (int k = 0; k < 4; ++k) {
        const int o = OPT_GAMMA_VECTOR + k;
        setRange(s, o, &kU8Range);
        s->opt[static_cast<size_t>(o)].size = 256 * sizeof(SANE_Word);
        // The value points at the scanner's own table rather than a copy, so the tables must stay
        // where they are while the options are in use.
        s->val[static_cast<size_t>(o)].wa = s->gamma_table[static_cast<size_t>(k)].data();
    }

    s->opt[OPT_SCANNER_SN].size = 24;
    // At most 23 characters are read, since the NVRAM field need not end in a zero; with the
    // terminator that fits the size of 24.
    s->val[OPT_SCANNER_SN].s = std::string(nvm.SN, strnlen(nvm.SN, 23));
    setText(s, OPT_SCANNER_MODEL_NAME, s->modelText);
    setText(s, OPT_DEVICE_INFO, s->deviceInfoText);
    const struct {
        int option;
        uint32_t value;
    } counters[] = {{OPT_PADSCAN_COUNT, nvm.PadScanCount},
                    {OPT_ROLLER_COUNT, nvm.RollerCount},
                    {OPT_REVERSE_ROLLER_COUNT, nvm.ReverseRollerCount},
                    {OPT_PICKUP_ROLLER_COUNT, nvm.PickupRollerCount}};
    for (const auto &c : counters) {
        const bool valid = counterValid(c.value);
        // An invalid counter reads as 0 and is hidden together with its reset button.
        s->val[static_cast<size_t>(c.option)].w = valid ? static_cast<SANE_Word>(c.value) : 0;
        SetActive(s, c.option, valid);
        // The reset button is the option right after its counter, by the order of the table.
        SetActive(s, c.option + 1, valid);
    }
    const bool simplex = a.ScanMethod & 0xB0, duplex = a.DeviceType & 0x04;
    // The flatbed count needs both a flatbed and a valid reading.
    const bool flatbed = (a.DeviceType & 0xA0) && counterValid(nvm.FlatbedScanCount);
    s->val[OPT_ADF_SIMPLEX_COUNT].w = simplex ? static_cast<SANE_Word>(nvm.ADFSingleModeScanCount) : 0;
    s->val[OPT_ADF_DUPLEX_COUNT].w = duplex ? static_cast<SANE_Word>(nvm.ADFDuplexModeScanCount) : 0;
    s->val[OPT_FLATBED_COUNT].w = flatbed ? static_cast<SANE_Word>(nvm.FlatbedScanCount) : 0;
    SetActive(s, OPT_ADF_SIMPLEX_COUNT, simplex);
    SetActive(s, OPT_ADF_DUPLEX_COUNT, duplex);
    SetActive(s, OPT_FLATBED_COUNT, flatbed);
    char born[16];
    // The remainders hold each part to its width, so the text fits the buffer; year 2015, month 3
    // and day 7 give "2015/03/07".
    std::snprintf(born, sizeof born, "%04d/%02d/%02d", nvm.BornYear % 10000, nvm.BornMonth % 100, nvm.BornDay % 100);
    setText(s, OPT_GET_BORN_DATE, born);

    SetActive(s, OPT_CALIBRATION, a.ScannerCapability1 & 0x02);

    setList(s, OPT_CACHE_MODE, g_cacheModes);
    s->val[OPT_CACHE_MODE].s = "Memory Size";
    // The index of "Memory Size" in g_cacheModes; text and number must be changed together.
    s->adv_setting.CacheMode.Mode = 2;
    s->val[OPT_CACHE_MODE_SETTING_1].w = SANE_TRUE;
    hw.cache_mode_setting_2_range = {1, static_cast<SANE_Word>(AvailableMemoryMiB()), 1};
    setRange(s, OPT_CACHE_MODE_SETTING_2, &hw.cache_mode_setting_2_range);
    s->val[OPT_CACHE_MODE_SETTING_2].w = 1;

    SetActive(s, OPT_EJECT_TO_OPPOSITE, a.ScannerCapability1 & 0x800000);
    // One capability bit governs both stopping the ejection and the eject button.
    SetActive(s, OPT_STOP_EJECT_AFTER_SCAN_LENGTH, a.ScannerCapability1 & 0x10000000);
    SetActive(s, OPT_EJECTPAPER, a.ScannerCapability1 & 0x10000000);
    // The switch and its time share one capability bit, so they appear or vanish together.
    SetActive(s, OPT_PREFEED, a.ScannerCapability1 & 0x1000);
    SetActive(s, OPT_PREFEED_TIME, a.ScannerCapability1 & 0x1000);
    // No step: no fixed-point step holds tenths of a second exactly, and
    // one of 6553/65536 s took 2.0 as 1.99986; the device gets tenths.
    hw.prefeed_time_range = {SANE_FIX(0.5), SANE_FIX(5.0), 0};
    setRange(s, OPT_PREFEED_TIME, &hw.prefeed_time_range);
    s->val[OPT_PREFEED_TIME].w = SANE_FIX(2.0);

    setList(s, OPT_COLOR_MATCH, hw.color_match_list);
    s->val[OPT_COLOR_MATCH].s = "Document";
    // The index of "Document", the text set just above.
    s->adv_setting.ColorMatch = 1;

    setList(s, OPT_AUTO_SCAN_SOURCE_SETTING, g_autoScanSource);
    s->val[OPT_AUTO_SCAN_SOURCE_SETTING].s = "ADF Duplex";
    // The choice matters only where the device offers the "Automatic" source.
    SetActive(s, OPT_AUTO_SCAN_SOURCE_SETTING, hw.source_list.Has("Automatic"));
    s->val[OPT_ADF_AUTO_FEED].w = SANE_TRUE;
    setList(s, OPT_FLIP_SIDE_ROTATION, g_flipSide);
    s->val[OPT_FLIP_SIDE_ROTATION].s = "Book";

    // Taken before the settings files are applied, so these words stay the built-in defaults and
    // not a user's saved values.
    for (int o = 0; o < NUM_OPTIONS; ++o)
        s->builtInWords[static_cast<size_t>(o)] = s->val[static_cast<size_t>(o)].w;
    // The last settings stand before the default settings and so win where both give a usable
    // value.
    if (s->default_setting.bHasData || s->last_setting.bHasData)
        applySettings(s, SettingsLayers(s, {&s->last_setting, &s->default_setting}));
    // Copied only after the files are applied, so that the answer starts from a saved value if
    // there is one.
    s->askModeAnswer.store(s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS].w);
    // Repeated because a settings file may have switched either feature on or off since these were
    // first set.
    SetActive(s, OPT_POWERSAVING_TIME, s->val[OPT_POWERSAVING].s != "Disable");
    SetActive(s, OPT_POWEROFF_TIME, s->val[OPT_POWEROFF].s != "Disable");
    // The dependent options follow the values as the handlers would make
    // them; colour matching is offered for colour pages only.
    OnCacheModeChange(s, false);
    OnColorModeChange(s);
    // Uses the c_mode that belongs to the final scan mode, so a saved "Gray" leaves colour
    // matching not settable.
    SetSelectable(s, OPT_COLOR_MATCH, s->c_mode == ZV_TRUECOLOR);
    OnUltrasonicChange(s);
    s->bEnableLongPage = false;
    OnSourceModeChange(s);
    DBG(2, "<=InitSANEOptions()\n");
}

} // namespace mrz
