// OptionControl.cpp - sane_control_option: get, set and set automatically,
// the change handlers and the button options.
#include "Binding.h"
#include "Debug.h"
#include "OptionHandlers.h"
#include "OlderInterface.h"
#include "Options.h"
#include "Reader.h"
#include "Status.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace mrz {

namespace {

// Used between calibration passes and between busy polls, so it also sets how long the polling in
// olderCalibration can last.
constexpr auto kCalibrationPause = std::chrono::seconds(1);

// Gives millimetres in SANE's 16.16 fixed point, rounded down: 3300 dots at 300 dpi are 279.4 mm,
// or 18310758. The resolution must not be 0.
SANE_Word lengthToFixedMm(double dots, double res) { return static_cast<SANE_Word>(dots * 25.4 / res * 65536.0); }

// Returns a reference into the option values, so assigning through it changes the option without
// running its change handler. The index is not checked; callers pass known option numbers.
SANE_Word &word(Zorvik_Scanner *s, int o) { return s->val[static_cast<size_t>(o)].w; }
std::string &text(Zorvik_Scanner *s, int o) { return s->val[static_cast<size_t>(o)].s; }

// Brings a stored value under a maximum that has shrunk. It never raises one, so a range that
// grows again does not bring back the earlier value.
void lowerTo(Zorvik_Scanner *s, int o, SANE_Word max) { word(s, o) = std::min(word(s, o), max); }

// The y maximum of the source without long paper.
SANE_Word normalLengthMax(const Zorvik_Scanner *s)
{
    const DEVICEABILITY_VER200 &a = s->newAbility;
    uint32_t l = a.ADFMaxLength;
    if (s->source_mode == ZV_NORMAL)
        l = a.FlatbedMaxLength;
    else if (s->source_mode == ZV_AUTOMATIC)
        l = std::max(a.FlatbedMaxLength, a.ADFMaxLength);
    return lengthToFixedMm(l, a.BaseRes);
}

struct LongPageEntry {
    uint32_t resolution;
    // In dots at this entry's own resolution, not at the one chosen for the scan.
    uint32_t length;
};

// Entries are 6 bytes long: byte 1 is the resolution in tens of dpi (30 means 300) and bytes 2 to
// 5 are the length. The length may be unaligned, hence the memcpy. The index must be below the
// table size divided by 6.
LongPageEntry longPageEntry(const Zorvik_Scanner *s, size_t i)
{
    const uint8_t *e = s->pLongPageIndex.data() + i * 6;
    uint32_t length;
    std::memcpy(&length, e + 2, 4); // host byte order
    return {uint32_t{e[1]} * 10u, length};
}

// Entry 0 is for the pad counter; the three roller counters share entry 1.
const char *const kCounterResetLog[] = {"ResetPadScanCount", "ResetRollerCount"};

} // namespace

// The capability bit has the opposite sense: it is set when the option is inactive. ControlOption
// refuses every action on an inactive option, reading included.
void SetActive(Zorvik_Scanner *s, int o, bool active)
{
    if (active)
        s->opt[static_cast<size_t>(o)].cap &= ~SANE_CAP_INACTIVE;
    else
        s->opt[static_cast<size_t>(o)].cap |= SANE_CAP_INACTIVE;
}

// Milder than SetActive: setValue and setAutomatically refuse an option without this bit, but its
// value can still be read.
void SetSelectable(Zorvik_Scanner *s, int o, bool selectable)
{
    if (selectable)
        s->opt[static_cast<size_t>(o)].cap |= SANE_CAP_SOFT_SELECT;
    else
        s->opt[static_cast<size_t>(o)].cap &= ~SANE_CAP_SOFT_SELECT;
}

// If the range is inverted, the minimum wins. std::clamp would have undefined behaviour there.
SANE_Word ClampWord(SANE_Word v, const SANE_Range &r) { return std::max(r.min, std::min(v, r.max)); }

// 2540 becomes 25.4 in 16.16 fixed point, or 1664614. The result has 64 bits so that autoValue can
// clamp a huge number from the record before narrowing it to a SANE_Word.
int64_t HundredthsToFixed(int hundredths) { return static_cast<int64_t>(hundredths / 100.0 * 65536.0); }

// The names and the mode numbers are parallel lists, so both must keep the same order and length.
// An unknown name gives grayscale.
int MatchColorMode(const Zorvik_Scanner *s, const std::string &name)
{
    const int i = s->hw.color_list.IndexOf(name);
    return i >= 0 ? s->hw.color_list_num[static_cast<size_t>(i)] : ZV_GRAYSCALE;
}

// Works on parallel lists like MatchColorMode; an unknown name selects the flatbed.
int MatchSourceMode(const Zorvik_Scanner *s, const std::string &name)
{
    const int i = s->hw.source_list.IndexOf(name);
    return i >= 0 ? s->hw.source_list_num[static_cast<size_t>(i)] : ZV_NORMAL;
}

// The result becomes the upper end of a SANE_Range that starts at 1, so it is kept between 1 and
// the largest SANE_Word. A failing sysconf also gives 1.
uint32_t AvailableMemoryMiB()
{
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0)
        return 1;
    const uint64_t mib = static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) / 1048576u;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(mib, 1), 0x7FFFFFFF));
}

// Sets the y range to the source's normal maximum and so drops a long paper extension. A caller
// that must keep the extension has to run UpdateScanLengthRange afterwards, as OnSourceModeChange
// does.
void UpdateGeometryRanges(Zorvik_Scanner *s)
{
    const DEVICEABILITY_VER200 &a = s->newAbility;
    uint32_t w = a.ADFMaxWidth, l = a.ADFMaxLength;
    if (s->source_mode == ZV_NORMAL) {
        w = a.FlatbedMaxWidth;
        l = a.FlatbedMaxLength;
    } else if (s->source_mode == ZV_AUTOMATIC) {
        // The sheet may be taken from either side, so the larger limit is offered;
        // BuildScanParameter cuts the area down for an older driver once the side is known.
        w = std::max(a.FlatbedMaxWidth, a.ADFMaxWidth);
        l = std::max(a.FlatbedMaxLength, a.ADFMaxLength);
    }
    // No step: 0.01 mm has no exact fixed-point step, and one of 655/65536
    // mm moved every whole millimetre a frontend asked for.
    s->hw.x_range = {0, lengthToFixedMm(w, a.BaseRes), 0};
    s->hw.y_range = {0, lengthToFixedMm(l, a.BaseRes), 0};
}

// The older interface's form of an NVRAM item: its own entry points for
// the power times, SetNVRAMValue(data, size, index) for the rest; the
// reverse and pick-up roller counters (items 11, 12) have no older form.
int olderNvmWrite(uint32_t item, void *data)
{
    using TimeProc = OlderBool (*)(uint32_t);
    // Only items 6 and 7 point to 16 bits. The prefeed items point to a single byte, and reading
    // two would run past it.
    const uint32_t minutes = item == 6 || item == 7 ? *static_cast<const uint16_t *>(data) : 0;
    if (item == 6 || item == 7) {
        auto *send = OlderEntry<TimeProc>(item == 6 ? kSetPowerSavingTime : kSendPowerOffTime);
        // The older interface returns non-zero for success, the reverse of the ZV calls. A missing
        // entry point counts as success, so the option can still be stored.
        const int r = send ? send(minutes) : 1;
        DBG(3, "<=%s(), ret = %d\n", item == 6 ? "SetPowerSavingTime" : "SendPowerOffTime", r);
        return r ? SANE_STATUS_GOOD : OlderFailure();
    }
    // Translates the item numbers used by NvmWrite's callers into the older size in bytes and
    // index: item 4, a 4-byte counter, is index 8.
    static const struct {
        uint32_t item, size, index;
    } kOlderItems[] = {{4, 4, 8}, {5, 4, 9}, {8, 1, 14}, {9, 1, 15}};
    auto *set = OlderEntry<SetNVRAMValueProc>(kSetNVRAMValue);
    for (const auto &o : kOlderItems) {
        if (o.item != item)
            continue;
        const int r = set ? set(data, o.size, o.index) : 1;
        DBG(3, "<=SetNVRAMValue(), ret = %d\n", r);
        return r ? SANE_STATUS_GOOD : OlderFailure();
    }
    // An item not in the table ends here with nothing sent, and the caller goes on as after a
    // successful write.
    return SANE_STATUS_GOOD;
}

// Every handler that stores a setting in the device comes through here. The type has to match the
// data: the callers pass 1 with a uint8_t, 2 with a uint16_t and 3 with a uint32_t. The older
// interface ignores the type and goes by the item alone.
int NvmWrite(Zorvik_Scanner *s, uint32_t item, int type, void *data)
{
    if (!Libs().newZvApi && Libs().hDLL)
        return olderNvmWrite(item, data);
    auto *write = Libs().zv.ZVWriteNVMData;
    // Without the entry point nothing is sent and the write counts as done.
    if (!write)
        return SANE_STATUS_GOOD;
    int64_t r = write(kControlId, &s->hDevice, item, type, data, 1);
    DBG(3, "<=ZVWriteNVMData(), ret = %ld\n", static_cast<long>(r));
    return r == 0 ? SANE_STATUS_GOOD : GetSaneStatus(ERR_TYPE_NEWAPI, &r);
}

// Works from s->c_mode, which must be set before the call. The three colour tables need colour,
// the common table needs colour or grayscale. Brightness and contrast only become unsettable in
// other modes, while the tables become inactive.
void OnColorModeChange(Zorvik_Scanner *s)
{
    const bool color = s->c_mode == ZV_TRUECOLOR;
    const bool tones = color || s->c_mode == ZV_GRAYSCALE;
    SetActive(s, OPT_GAMMA_VECTOR_R, color);
    SetActive(s, OPT_GAMMA_VECTOR_G, color);
    SetActive(s, OPT_GAMMA_VECTOR_B, color);
    SetActive(s, OPT_GAMMA_VECTOR, tones);
    SetSelectable(s, OPT_BRIGHTNESS, tones);
    SetSelectable(s, OPT_CONTRAST, tones);
}

// Expects s->source_mode and the source text to be set already. The order matters: ranges first,
// then the corners that must fit them, then the feeder options, and long paper last.
void OnSourceModeChange(Zorvik_Scanner *s)
{
    SetSelectable(s, OPT_AUTO_SCAN_SOURCE_SETTING, text(s, OPT_SOURCE) == "Automatic");
    UpdateGeometryRanges(s);
    lowerTo(s, OPT_BR_X, s->hw.x_range.max);
    lowerTo(s, OPT_BR_Y, s->hw.y_range.max);
    const bool flatbed = s->source_mode == ZV_NORMAL;
    // These options apply to the feeder. On the flatbed they can still be read but not set.
    for (int o : {OPT_CENTER_ALIGNMENT, OPT_LONG_PAPER_SCAN, OPT_ADDITIONAL_LENGTH_DETECTION,
                  OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, OPT_CACHE_MODE, OPT_CACHE_MODE_SETTING_1})
        SetSelectable(s, o, !flatbed);
    // Leaving the flatbed must not unlock this option by itself; it follows the same rule as in
    // OnCacheModeChange.
    SetSelectable(s, OPT_CACHE_MODE_SETTING_2,
                  !flatbed && (s->adv_setting.CacheMode.Mode == 1 || word(s, OPT_CACHE_MODE_SETTING_1) == SANE_FALSE));
    // Switching back to the feeder does not restore the earlier choice; the detection stays off
    // until it is set again.
    if (flatbed)
        text(s, OPT_ADDITIONAL_LENGTH_DETECTION) = "Disable";
    // Runs after the text may have been forced to "Disable", so that the length field and the
    // multifeed options follow the new state.
    OnAdditionalLengthDetectionChange(s);
    const bool duplexSource = text(s, OPT_SOURCE) == "ADF Duplex";
    const bool automaticDuplex = text(s, OPT_SOURCE) == "Automatic" && (s->newAbility.DeviceType & 0x04);
    SetSelectable(s, OPT_FLIP_SIDE_ROTATION, duplexSource || automaticDuplex);
    // Comes last because it reads whether long paper can be set, which was decided above, and
    // because UpdateGeometryRanges has just put back the normal maximum. The bottom edge was
    // already lowered to that maximum and is not raised again.
    UpdateScanLengthRange(s);
}

// The range of the extra length (inches) beyond the scan area: what the
// feeder's maximum length leaves; negative when the area is longer.
void OnScanSizeChange(Zorvik_Scanner *s)
{
    // The range may be out of date while the detection is off; OnAdditionalLengthDetectionChange
    // calls this again when it is turned on.
    if (text(s, OPT_ADDITIONAL_LENGTH_DETECTION) == "Disable")
        return;
    const double R = s->newAbility.BaseRes;
    // Rounding to a thousandth of a millimetre removes the small error of the fixed-point form
    // before the height is cut to whole dots.
    const double top = std::round(FixedToDouble(word(s, OPT_TL_Y)) * 1000) / 1000;
    const double bottom = std::round(FixedToDouble(word(s, OPT_BR_Y)) * 1000) / 1000;
    // Crossed corners count as a height of 0, which offers the feeder's whole length.
    const double heightDots = std::max(0.0, bottom * R / 25.4 - top * R / 25.4);
    const auto height = static_cast<uint32_t>(heightDots);
    // At a base of 300 dpi, a feeder maximum of 5100 dots is 17 inches; an 11 inch area leaves 6,
    // stored as 393216.
    const double inches = s->newAbility.ADFMaxLength / R - height / R;
    s->hw.additional_length_detection_range.max = static_cast<SANE_Word>(inches * 65536);
    lowerTo(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, s->hw.additional_length_detection_range.max);
}

// Chooses the y maximum in one of three ways: the older interface's single length, the table entry
// for the resolution, or the normal maximum. bEnableLongPage records that the range was extended,
// so the normal maximum is put back once and not on every call.
void UpdateScanLengthRange(Zorvik_Scanner *s)
{
    const size_t entries = s->pLongPageIndex.size() / 6;
    // Long paper counts only while its option can be set. On the flatbed it cannot, so a stored
    // "on" there leads to the branch that restores the normal range.
    const bool longPaper =
        word(s, OPT_LONG_PAPER_SCAN) != SANE_FALSE && (s->opt[OPT_LONG_PAPER_SCAN].cap & SANE_CAP_SOFT_SELECT);
    if (longPaper && s->olderApi && s->dwLongPageLength != 0) {
        // The older interface gives one length for every resolution.
        s->hw.y_range.max = lengthToFixedMm(s->dwLongPageLength, 300);
        lowerTo(s, OPT_BR_Y, s->hw.y_range.max);
        s->bEnableLongPage = true;
    } else if (longPaper && entries > 0) {
        // The entry for the resolution, else the next one above it.
        const uint32_t res = static_cast<uint32_t>(word(s, OPT_RESOLUTION));
        uint32_t candidateRes = 0;
        size_t candidate = 0;
        // Relies on entries in ascending order of resolution. With 200, 300 and 600, a request for
        // 250 passes 200, moves on to 300 and stays there; 800 ends at 600, the last entry.
        for (size_t i = 0; i < entries; ++i) {
            const uint32_t r = longPageEntry(s, i).resolution;
            if (r == res) {
                candidateRes = r;
                candidate = i;
            } else if (r < res) {
                candidate = i + 1 < entries ? i + 1 : i;
                candidateRes = longPageEntry(s, candidate).resolution;
            }
        }
        // Still 0 when the requested resolution is below every entry, so the first one is taken.
        if (candidateRes == 0) {
            candidate = 0;
            candidateRes = longPageEntry(s, 0).resolution;
        }
        const LongPageEntry e = longPageEntry(s, candidate);
        DBG(3, "targetRes = %u, s->pLongPageIndex[targetIndex].Length = %u\n", candidateRes, e.length);
        // An entry without a resolution cannot give a length; the range stays.
        if (candidateRes != 0) {
            s->hw.y_range.max = lengthToFixedMm(e.length, candidateRes);
            lowerTo(s, OPT_BR_Y, s->hw.y_range.max);
        }
        s->bEnableLongPage = true;
    } else if (s->bEnableLongPage) {
        // Reached when long paper has been turned off, or can no longer be used, after the range
        // was extended.
        s->hw.y_range.max = normalLengthMax(s);
        lowerTo(s, OPT_BR_Y, s->hw.y_range.max);
        s->bEnableLongPage = false;
    }
}

namespace {

// Stopping after a multifeed needs one of the two detectors.
void followDetectors(Zorvik_Scanner *s)
{
    // Either detector is enough. When the last one goes, stopping is switched off as well, and the
    // call below carries that on to the multifeed mode and the answer option.
    const bool detection = text(s, OPT_ULTRASONIC) == "Enable" || text(s, OPT_ADDITIONAL_LENGTH_DETECTION) == "Enable";
    SetSelectable(s, OPT_STOP_SCANNING_AFTER_MULTIFEED, detection);
    if (!detection)
        word(s, OPT_STOP_SCANNING_AFTER_MULTIFEED) = SANE_FALSE;
    OnStopScanAfterMultifeedChange(s);
}

} // namespace

// Turning this detector off can also change the stop option and its mode through followDetectors,
// which is why afterStore asks the frontend to reload the options.
void OnUltrasonicChange(Zorvik_Scanner *s)
{
    SetSelectable(s, OPT_ULTRASONIC_SENSITIVITY, text(s, OPT_ULTRASONIC) == "Enable");
    followDetectors(s);
}

void OnAdditionalLengthDetectionChange(Zorvik_Scanner *s)
{
    const bool enabled = text(s, OPT_ADDITIONAL_LENGTH_DETECTION) != "Disable";
    SetActive(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, enabled);
    // The range was not kept up to date while the detection was off, so it is recalculated before
    // the field is used.
    if (enabled)
        OnScanSizeChange(s);
    followDetectors(s);
}

// Switching the option off also resets the mode to "Stop", so switching it on again starts from
// there. The answer option is active only while stopping is on and the mode is something other
// than "Stop".
void OnStopScanAfterMultifeedChange(Zorvik_Scanner *s)
{
    if (word(s, OPT_STOP_SCANNING_AFTER_MULTIFEED) != SANE_FALSE) {
        SetSelectable(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, true);
        SetActive(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS,
                  text(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE) != "Stop");
    } else {
        SetSelectable(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, false);
        text(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE) = "Stop";
        SetActive(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS, false);
    }
}

// The list's second entry is the mode that makes the answer option active. It is looked up only
// while stopping is on, and at() throws if the list is shorter.
void OnMultifeedModeChange(Zorvik_Scanner *s)
{
    SetActive(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS,
              word(s, OPT_STOP_SCANNING_AFTER_MULTIFEED) != SANE_FALSE &&
                  text(s, OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE) == MultifeedModeList().texts.at(1));
}

// With setValues the mode brings its preset values; without it the stored values stay and the
// second one is only fitted to the new range. A mode that matches no row changes no titles, range
// or values, but the access rules at the end are still applied.
void OnCacheModeChange(Zorvik_Scanner *s, bool setValues)
{
    // What each mode makes of the two sub-options: titles, range, values.
    struct CacheRow {
        const char *mode;
        const char *title54; // null: unchanged
        const char *title55;
        SANE_Word max55; // 0: the available memory in MiB
        SANE_Word value54, value55;
        uint8_t cacheMode;
    };
    static const CacheRow kRows[] = {
        {"None", "Infinite", "Image Count", 100, SANE_TRUE, 1, 0},
        {"Page Number", nullptr, "Page Number", 25, SANE_FALSE, 3, 1},
        {"Memory Size", "Default", "Memory Size", 0, SANE_TRUE, 1, 2},
    };
    const std::string &mode = text(s, OPT_CACHE_MODE);
    for (const CacheRow &row : kRows) {
        if (mode != row.mode)
            continue;
        SANE_Option_Descriptor &d54 = s->opt[OPT_CACHE_MODE_SETTING_1];
        SANE_Option_Descriptor &d55 = s->opt[OPT_CACHE_MODE_SETTING_2];
        // The descriptors keep only the pointer, which is fine because the titles are string
        // literals in a static table.
        if (row.title54)
            d54.title = d54.desc = row.title54;
        d55.title = d55.desc = row.title55;
        // The memory limit is measured when the handler runs, so the same mode can offer a
        // different maximum later.
        const SANE_Word max = row.max55 ? row.max55 : static_cast<SANE_Word>(AvailableMemoryMiB());
        s->hw.cache_mode_setting_2_range = {1, max, 1};
        if (setValues) {
            word(s, OPT_CACHE_MODE_SETTING_1) = row.value54;
            word(s, OPT_CACHE_MODE_SETTING_2) = row.value55;
        } else {
            // A stored 50 becomes 25 when the mode is now "Page Number".
            word(s, OPT_CACHE_MODE_SETTING_2) =
                ClampWord(word(s, OPT_CACHE_MODE_SETTING_2), s->hw.cache_mode_setting_2_range);
        }
        s->adv_setting.CacheMode.Mode = row.cacheMode;
        break;
    }
    // For "Page Number" the first sub-option has no use and the number can be set. In the other
    // modes the first one, when on, locks the second; their presets start that way.
    if (s->adv_setting.CacheMode.Mode == 1) {
        SetActive(s, OPT_CACHE_MODE_SETTING_1, false);
        SetSelectable(s, OPT_CACHE_MODE_SETTING_2, true);
    } else {
        SetActive(s, OPT_CACHE_MODE_SETTING_1, true);
        SetSelectable(s, OPT_CACHE_MODE_SETTING_2, word(s, OPT_CACHE_MODE_SETTING_1) == SANE_FALSE);
    }
}

void OnCacheModeSetting1Change(Zorvik_Scanner *s)
{
    SetSelectable(s, OPT_CACHE_MODE_SETTING_2, word(s, OPT_CACHE_MODE_SETTING_1) == SANE_FALSE);
}

// Call it only after the device has accepted the value, so that the stored copies match the
// device. The older interface has a second copy to keep in step.
void KeepPowerSavingTime(Zorvik_Scanner *s, uint16_t minutes)
{
    s->newNvmdata200.PowerSavingTime = minutes;
    if (s->olderApi)
        s->nvmdata.PowerSavingTime = minutes;
}

// Switching off is sent as 0 minutes. The device is written first: if that fails, the time field
// and the copies stay unchanged and setValue puts the old text back.
int OnPowerSavingModeChange(Zorvik_Scanner *s)
{
    const bool on = text(s, OPT_POWERSAVING) != "Disable";
    // The time option keeps its own value while the mode is off, so switching on again sends the
    // earlier time.
    uint16_t minutes = on ? static_cast<uint16_t>(word(s, OPT_POWERSAVING_TIME)) : 0;
    DBG(3, "=>ZVWriteNVMData(), PowerSavingTime = %d\n", minutes);
    const int st = NvmWrite(s, 6, 2, &minutes);
    if (st != SANE_STATUS_GOOD)
        return st;
    SetActive(s, OPT_POWERSAVING_TIME, on);
    KeepPowerSavingTime(s, minutes);
    return SANE_STATUS_GOOD;
}

// The copies and the lower limit of the power-off time change only after the device has taken the
// new value.
int OnPowerSavingTimeChange(Zorvik_Scanner *s)
{
    uint16_t minutes = static_cast<uint16_t>(word(s, OPT_POWERSAVING_TIME));
    DBG(3, "=>ZVWriteNVMData(), PowerSavingTime = %d\n", minutes);
    const int st = NvmWrite(s, 6, 2, &minutes);
    if (st != SANE_STATUS_GOOD)
        return st;
    // The power-off time keeps its value; only its lower limit follows.
    s->hw.powerofftime_range.min = word(s, OPT_POWERSAVING_TIME);
    KeepPowerSavingTime(s, minutes);
    return SANE_STATUS_GOOD;
}

// Follows the same order as OnPowerSavingModeChange: 0 means off, and the time field changes only
// after a successful write.
int OnPowerOffModeChange(Zorvik_Scanner *s)
{
    const bool on = text(s, OPT_POWEROFF) != "Disable";
    uint16_t minutes = on ? static_cast<uint16_t>(word(s, OPT_POWEROFF_TIME)) : 0;
    DBG(3, "=>ZVWriteNVMData(), PowerOffTime = %d\n", minutes);
    const int st = NvmWrite(s, 7, 2, &minutes);
    if (st == SANE_STATUS_GOOD)
        SetActive(s, OPT_POWEROFF_TIME, on);
    return st;
}

// Changes nothing in the session itself; if the write fails, the caller restores the old time.
int OnPowerOffTimeChange(Zorvik_Scanner *s)
{
    uint16_t minutes = static_cast<uint16_t>(word(s, OPT_POWEROFF_TIME));
    DBG(3, "=>ZVWriteNVMData(), PowerOffTime = %d\n", minutes);
    return NvmWrite(s, 7, 2, &minutes);
}

// Off is sent as 2, not 0. The time option becomes settable only once the device has accepted the
// switch.
int OnPrefeedChange(Zorvik_Scanner *s)
{
    const bool on = word(s, OPT_PREFEED) != SANE_FALSE;
    uint8_t value = on ? 1 : 2;
    DBG(3, "=>ZVWriteNVMData(), Prefeed = %d\n", value);
    const int st = NvmWrite(s, 8, 1, &value);
    if (st == SANE_STATUS_GOOD)
        SetSelectable(s, OPT_PREFEED_TIME, on);
    return st;
}

// The rounding matters: 0.3 s arrives as 19660 / 65536, about 0.29999, which would be cut to 2
// tenths; rounded to thousandths first, it gives 3. One byte holds at most 25.5 s.
uint8_t PrefeedTimeTenths(SANE_Word seconds)
{
    return static_cast<uint8_t>(std::round(FixedToDouble(seconds) * 1000.0) / 1000.0 * 10.0);
}

int OnPrefeedTimeChange(Zorvik_Scanner *s)
{
    uint8_t tenths = PrefeedTimeTenths(word(s, OPT_PREFEED_TIME));
    DBG(3, "=>ZVWriteNVMData(), Prefeed time = %d\n", tenths);
    return NvmWrite(s, 9, 1, &tenths);
}

// Takes the option of the count, not of its button. Each button must directly follow its count in
// the option numbering: setValue passes option - 1, and the button is reached here as the count +
// 1.
int OnResetCounter(Zorvik_Scanner *s, int counterOption)
{
    struct Counter {
        int option;
        uint32_t item;
        void (*clear)(NVMDATA_VER200 &); // the copy's field (packed: no pointer to it)
    };
    static const Counter kCounters[] = {
        {OPT_PADSCAN_COUNT, 4, [](NVMDATA_VER200 &n) { n.PadScanCount = 0; }},
        {OPT_ROLLER_COUNT, 5, [](NVMDATA_VER200 &n) { n.RollerCount = 0; }},
        {OPT_REVERSE_ROLLER_COUNT, 11, [](NVMDATA_VER200 &n) { n.ReverseRollerCount = 0; }},
        {OPT_PICKUP_ROLLER_COUNT, 12, [](NVMDATA_VER200 &n) { n.PickupRollerCount = 0; }},
    };
    for (const Counter &c : kCounters) {
        if (c.option != counterOption)
            continue;
        DBG(3, "=>ZVWriteNVMData(), %s\n", kCounterResetLog[c.option == OPT_PADSCAN_COUNT ? 0 : 1]);
        uint32_t zero = 0;
        const int st = NvmWrite(s, c.item, 3, &zero);
        // A rejected reset leaves the count and its button as they were.
        if (st != SANE_STATUS_GOOD)
            return st;
        word(s, c.option) = 0;
        // With the count at 0 there is nothing left to reset, so the button becomes inactive.
        SetActive(s, c.option + 1, false);
        c.clear(s->newNvmdata200);
        return SANE_STATUS_GOOD;
    }
    return SANE_STATUS_INVAL;
}

int OnEjectPaper(Zorvik_Scanner *s)
{
    DBG(2, "=>OnEjectPaper()\n");
    int st = SANE_STATUS_GOOD;
    // The older interface has no eject: nothing is sent.
    if (auto *release = Libs().zv.ZVReleasePaper; release && !s->olderApi) {
        DBG(3, "=>ZVReleasePaper()\n");
        // The direction option chooses between 1, when it is set, and 2. If the entry point is
        // missing, this is skipped and success is reported.
        int64_t r = release(kControlId, &s->hDevice, word(s, OPT_EJECT_TO_OPPOSITE) ? 1 : 2, -1, 0);
        DBG(3, "<=ZVReleasePaper(), ret = %ld\n", static_cast<long>(r));
        if (r != 0)
            st = GetSaneStatus(ERR_TYPE_NEWAPI, &r);
    }
    DBG(2, "<=OnEjectPaper(), status = %s\n", get_error_string(st));
    return st;
}

namespace {

// The older interface's calibration: the passes the device asks for, each
// followed by a pause; a device that reports "calibration busy" is polled
// once a second until it is done (at most kCalibrationBusyPolls times).
int olderCalibration(Zorvik_Scanner *s)
{
    // A notice of the table: the driver reports its value as it is.
    constexpr int64_t kCalibrationBusy = UVAR_BUSY_CALIBRATION;
    // With the one-second pause this allows about ten minutes before giving up with an I/O error.
    constexpr int kCalibrationBusyPolls = 600;
    const SCANNERABILITYEX &ex = s->ability_ex;
    // A device without this capability bit has nothing to do, which is reported as success.
    if (!(ex.ScannerCapability & 0x100))
        return SANE_STATUS_GOOD;
    // Calibration needs a sheet in the feeder, shown by bit 0 of the status. A driver without this
    // entry point skips the check.
    if (auto *adf = OlderEntry<GetADFStatusProc>(kGetADFStatus)) {
        uint8_t paper = 0;
        const int r = adf(&paper);
        DBG(3, "<=GetADFStatus(), ret = %d, ADFStatus = %d\n", r, paper);
        if (!r || !(paper & 1))
            return SANE_STATUS_NO_DOCS;
    }
    // One pass is the default for a driver that cannot report a number; a reported 0 means the
    // reset failed.
    uint16_t passes = 1;
    if (auto *reset = OlderEntry<ResetCalibrationDataProc>(kResetCalibrationData)) {
        passes = reset();
        DBG(3, "<=ResetCalibrationData(), dwTimes = %u\n", passes);
        if (passes == 0)
            return OlderFailure();
    }
    auto *calibrate = OlderEntry<VoidBoolProc>(kDoCalibrationData);
    // Waiting needs both the support bit and the status entry point; otherwise a failed pass ends
    // the calibration at once.
    const bool busyPolled = (ex.DriverFunctionSupport2 & 0x080000) && Libs().older[kGetLastStatusCode];
    // Without the calibration entry point no pass runs and the result is success.
    for (uint16_t k = 0; k < passes && calibrate; ++k) {
        DBG(3, "=>DoCalibrationData(), dwTimes = %u\n", k);
        const int r = calibrate();
        DBG(3, "<=DoCalibrationData(), ret = %d\n", r);
        if (!r) {
            if (!busyPolled)
                return OlderFailure();
            int64_t code = OlderLastStatus();
            for (int poll = 0; code == kCalibrationBusy; ++poll) {
                if (poll == kCalibrationBusyPolls)
                    return SANE_STATUS_IO_ERROR;
                std::this_thread::sleep_for(kCalibrationPause);
                code = OlderLastStatus();
            }
            // Polling has ended because the code changed. Any value other than 0 is now a real
            // failure rather than a busy device.
            if (code != 0)
                return OlderFailure();
            DBG(3, "=>DoCalibrationData(), the device is ready\n");
            // The pass that found the device busy is repeated once it is ready, and the loop then
            // ends, whatever number of passes was announced.
            calibrate();
            std::this_thread::sleep_for(kCalibrationPause);
            break;
        }
        std::this_thread::sleep_for(kCalibrationPause);
    }
    return SANE_STATUS_GOOD;
}

} // namespace

// Runs in the caller's thread and blocks it for at least a second per successful pass. A newer
// device without the capability bit reports success with nothing done.
int OnDoCalibration(Zorvik_Scanner *s)
{
    DBG(2, "=>OnDoCalibration()\n");
    const ZvApi &zv = Libs().zv;
    int st = SANE_STATUS_GOOD;
    if (s->olderApi) {
        st = olderCalibration(s);
    } else if (s->newAbility.ScannerCapability1 & 0x10) {
        int64_t sensor = 0;
        uint8_t paper = 0;
        const int64_t sensed = zv.ZVSensorStatus ? zv.ZVSensorStatus(kControlId, &s->hDevice, &sensor, &paper, 0) : 0;
        // Unlike the older path, a missing sensor entry point leaves paper at 0 and so ends with
        // SANE_STATUS_NO_DOCS.
        if (sensed != 0 || !(paper & 1)) {
            st = SANE_STATUS_NO_DOCS;
        } else {
            uint32_t passes = 0;
            int64_t r = zv.ZVResetCalibrationData ? zv.ZVResetCalibrationData(kControlId, &s->hDevice, &passes) : 0;
            DBG(3, "<=ZVResetCalibrationData(), ret = %ld, dwTimes = %u\n", static_cast<long>(r), passes);
            if (r != 0)
                st = GetSaneStatus(ERR_TYPE_NEWAPI, &r);
            // The status is part of the loop condition, so the first failing pass ends the
            // calibration without a further pause. A missing reset call leaves the number of
            // passes at 0.
            for (uint32_t k = 0; st == SANE_STATUS_GOOD && k < passes; ++k) {
                DBG(3, "=>ZVDoCalibrationData(), dwTimes = %u\n", k);
                r = zv.ZVDoCalibrationData ? zv.ZVDoCalibrationData(kControlId, &s->hDevice) : 0;
                DBG(3, "<=ZVDoCalibrationData(), ret = %ld\n", static_cast<long>(r));
                if (r != 0)
                    st = GetSaneStatus(ERR_TYPE_NEWAPI, &r);
                else
                    std::this_thread::sleep_for(kCalibrationPause);
            }
        }
    }
    DBG(2, "<=OnDoCalibration(), status = %s\n", get_error_string(st));
    return st;
}

namespace {

// Lists the options whose handlers write to the device and may fail. For these, setValue and
// setAutomatically restore the old value after an error, so a new option of this kind has to be
// added here.
bool isNvmBacked(int option)
{
    switch (option) {
    case OPT_POWERSAVING:
    case OPT_POWERSAVING_TIME:
    case OPT_POWEROFF:
    case OPT_POWEROFF_TIME:
    case OPT_PREFEED:
    case OPT_PREFEED_TIME: return true;
    default: return false;
    }
}

// What follows the storing of a new value (set and set automatically).
int afterStore(Zorvik_Scanner *s, int option, SANE_Int *info)
{
    // Collected separately and added to *info only on success. They are combined with OR because
    // ConstrainValue may already have set flags there.
    SANE_Int flags = 0;
    int st = SANE_STATUS_GOOD;
    switch (option) {
    case OPT_MODE:
        DBG(3, "Set OPT_MODE %s\n", text(s, option).c_str());
        // The handler reads c_mode, not the option text, so it has to be updated first.
        s->c_mode = MatchColorMode(s, text(s, option));
        OnColorModeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        break;
    case OPT_RESOLUTION:
        UpdateScanLengthRange(s);
        // The resolution affects the y range only through the long paper table, so the options
        // need a reload only when long paper is on.
        flags = SANE_INFO_RELOAD_PARAMS | (word(s, OPT_LONG_PAPER_SCAN) ? SANE_INFO_RELOAD_OPTIONS : 0);
        break;
    case OPT_PREVIEW: flags = SANE_INFO_RELOAD_PARAMS; break;
    case OPT_SOURCE:
        DBG(3, "Set OPT_SOURCE %s\n", text(s, option).c_str());
        s->source_mode = MatchSourceMode(s, text(s, option));
        OnSourceModeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        break;
    case OPT_TL_X:
    case OPT_TL_Y:
    case OPT_BR_X:
    case OPT_BR_Y:
        OnScanSizeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        break;
    case OPT_CENTER_ALIGNMENT: s->bCenterAlignment = word(s, option) != SANE_FALSE; break;
    case OPT_LONG_PAPER_SCAN:
        UpdateScanLengthRange(s);
        flags = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        break;
    case OPT_ULTRASONIC:
        OnUltrasonicChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_ADDITIONAL_LENGTH_DETECTION:
        OnAdditionalLengthDetectionChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_STOP_SCANNING_AFTER_MULTIFEED:
        OnStopScanAfterMultifeedChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE:
        OnMultifeedModeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS: AnswerMultifeedQuestion(s, word(s, option)); break;
    case OPT_POWERSAVING:
        st = OnPowerSavingModeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_POWERSAVING_TIME:
        st = OnPowerSavingTimeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_POWEROFF:
        st = OnPowerOffModeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_POWEROFF_TIME: st = OnPowerOffTimeChange(s); break;
    case OPT_CACHE_MODE:
        OnCacheModeChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_CACHE_MODE_SETTING_1:
        OnCacheModeSetting1Change(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_PREFEED:
        st = OnPrefeedChange(s);
        flags = SANE_INFO_RELOAD_OPTIONS;
        break;
    case OPT_PREFEED_TIME: st = OnPrefeedTimeChange(s); break;
    case OPT_COLOR_MATCH:
        // The position in the list is the value stored; an unknown text counts as the first entry.
        s->adv_setting.ColorMatch = static_cast<uint8_t>(std::max(0, s->hw.color_match_list.IndexOf(text(s, option))));
        break;
    case OPT_AUTO_SCAN_SOURCE_SETTING: flags = SANE_INFO_RELOAD_OPTIONS; break;
    default: break;
    }
    if (st == SANE_STATUS_GOOD && info)
        *info |= flags;
    return st;
}

// A value from the set-automatically record by the option table's rules.
int autoValue(Zorvik_Scanner *s, int option, OptionValue &out)
{
    const SettingsRecord &rec = s->default_setting_setauto;
    const SANE_Option_Descriptor &d = s->opt[static_cast<size_t>(option)];
    if (d.type == SANE_TYPE_STRING) {
        const auto it = rec.text.find(option);
        const std::string wanted = it != rec.text.end() ? it->second : std::string();
        // The list ends with a null pointer, and an option may have no list at all; then nothing
        // matches.
        const auto has = [&](const std::string &t) {
            for (const SANE_String_Const *p = d.constraint.string_list; p && *p; ++p)
                if (t == *p)
                    return true;
            return false;
        };
        std::string fallback;
        switch (option) {
        case OPT_MODE: fallback = "Color"; break;
        // The first source that this device offers.
        case OPT_SOURCE: fallback = s->hw.source_list.texts.empty() ? "" : s->hw.source_list.texts.front(); break;
        case OPT_ULTRASONIC:
        case OPT_ADDITIONAL_LENGTH_DETECTION:
        case OPT_POWERSAVING:
        case OPT_POWEROFF: fallback = "Disable"; break;
        case OPT_ULTRASONIC_SENSITIVITY: fallback = "Auto"; break;
        case OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE: fallback = "Stop"; break;
        case OPT_CACHE_MODE: fallback = "Memory Size"; break;
        case OPT_COLOR_MATCH: fallback = "Document"; break;
        case OPT_AUTO_SCAN_SOURCE_SETTING: fallback = "ADF Duplex"; break;
        case OPT_FLIP_SIDE_ROTATION: fallback = "Book"; break;
        default: break;
        }
        bool take = has(wanted);
        // For these three, only a listed "Enable" is taken from the record; anything else falls
        // back to "Disable".
        if (option == OPT_ULTRASONIC || option == OPT_POWERSAVING || option == OPT_POWEROFF)
            take = take && wanted == "Enable";
        out.s = take ? wanted : fallback;
        return SANE_STATUS_GOOD;
    }
    // Without a readable value in the file the option takes its default
    // (the corners: the whole area of the source now chosen).
    const auto it = rec.number.find(option);
    int64_t w = s->builtInWords[static_cast<size_t>(option)];
    if (option == OPT_BR_X || option == OPT_BR_Y)
        w = option == OPT_BR_X ? s->hw.x_range.max : s->hw.y_range.max;
    if (it != rec.number.end()) {
        w = it->second;
        if (d.type == SANE_TYPE_BOOL)
            w = w != 0 ? SANE_TRUE : SANE_FALSE;
        else if (d.type == SANE_TYPE_FIXED)
            w = HundredthsToFixed(it->second);
    }
    // Clamps in 64 bits, before the narrowing below, so an oversized number from the record lands
    // on the limit and does not wrap. std::clamp needs a minimum that is not above the maximum.
    if (d.type != SANE_TYPE_BOOL && d.constraint_type == SANE_CONSTRAINT_RANGE)
        w = std::clamp<int64_t>(w, d.constraint.range->min, d.constraint.range->max);
    out.w = static_cast<SANE_Word>(w);
    return SANE_STATUS_GOOD;
}

const char *actionName(SANE_Action action)
{
    switch (action) {
    case SANE_ACTION_GET_VALUE: return "SANE_ACTION_GET_VALUE";
    case SANE_ACTION_SET_VALUE: return "SANE_ACTION_SET_VALUE";
    default: return "SANE_ACTION_SET_AUTO";
    }
}

int getValue(Zorvik_Scanner *s, int option, void *value)
{
    const SANE_Option_Descriptor &d = s->opt[static_cast<size_t>(option)];
    const OptionValue &v = s->val[static_cast<size_t>(option)];
    // Groups and buttons have no value, so this comes before the null check and the caller's
    // pointer is left alone.
    if (d.type == SANE_TYPE_GROUP || d.type == SANE_TYPE_BUTTON)
        return SANE_STATUS_GOOD;
    if (!value)
        return SANE_STATUS_INVAL;
    // Read from the atomic and not from the option values.
    if (option == OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS) {
        *static_cast<SANE_Word *>(value) = s->askModeAnswer.load();
        return SANE_STATUS_GOOD;
    }
    if (option == OPT_GET_ADF_STATUS) {
        int64_t sensor = 0;
        uint8_t paper = 0;
        if (s->olderApi) {
            auto *adf = OlderEntry<GetADFStatusProc>(kGetADFStatus);
            DBG(3, "=>GetADFStatus()\n");
            // Bit 0 decides: a status of 3 is returned as 1, while 2 has that bit clear and is
            // returned unchanged.
            const int r = adf ? adf(&paper) : 0;
            DBG(3, "<=GetADFStatus(), ret = %d, ADFStatus = %d\n", r, paper);
            *static_cast<SANE_Word *>(value) = r && (paper & 1) ? 1 : paper;
            return SANE_STATUS_GOOD;
        }
        auto *sense = Libs().zv.ZVSensorStatus;
        DBG(3, "=>ZVSensorStatus()\n");
        // Here a failed query is returned as an error, and the caller's value is not written.
        int64_t r = sense ? sense(kControlId, &s->hDevice, &sensor, &paper, 0) : 0;
        DBG(3, "<=ZVSensorStatus(), ret = %ld, ADFStatus = %d\n", static_cast<long>(r), paper);
        if (r != 0)
            return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
        *static_cast<SANE_Word *>(value) = (paper & 1) ? 1 : paper;
        return SANE_STATUS_GOOD;
    }
    if (d.type == SANE_TYPE_STRING) {
        const size_t room = static_cast<size_t>(std::max<SANE_Int>(d.size, 1));
        // strncpy does not terminate a text that fills the space, so the last byte is set
        // explicitly. The caller's buffer must hold d.size bytes.
        std::strncpy(static_cast<char *>(value), v.s.c_str(), room - 1);
        static_cast<char *>(value)[room - 1] = '\0';
    } else if (v.wa) {
        std::memcpy(value, v.wa, static_cast<size_t>(d.size));
    } else {
        *static_cast<SANE_Word *>(value) = v.w;
    }
    return SANE_STATUS_GOOD;
}

int setValue(Zorvik_Scanner *s, int option, void *value, SANE_Int *info)
{
    SANE_Option_Descriptor &d = s->opt[static_cast<size_t>(option)];
    OptionValue &v = s->val[static_cast<size_t>(option)];
    if (!SANE_OPTION_IS_SETTABLE(d.cap))
        return SANE_STATUS_INVAL;
    // Buttons carry no value, so they are handled before the null check.
    if (d.type == SANE_TYPE_BUTTON) {
        switch (option) {
        case OPT_RESET_PADSCAN_COUNT:
        case OPT_RESET_ROLLER_COUNT:
        case OPT_RESET_REVERSE_ROLLER_COUNT:
        case OPT_RESET_PICKUP_ROLLER_COUNT: {
            const int st = OnResetCounter(s, option - 1);
            if (st == SANE_STATUS_GOOD && info)
                *info |= SANE_INFO_RELOAD_OPTIONS;
            return st;
        }
        case OPT_CALIBRATION: return OnDoCalibration(s);
        case OPT_EJECTPAPER: return OnEjectPaper(s);
        default: return SANE_STATUS_INVAL;
        }
    }
    if (!value)
        return SANE_STATUS_INVAL;

    if (d.type == SANE_TYPE_STRING) {
        // A string from the frontend is read only up to the option's size,
        // with room for a case-corrected copy of the longest entry.
        std::vector<char> copy(static_cast<size_t>(std::max<SANE_Int>(d.size, 1)) + 2, '\0');
        std::strncpy(copy.data(), static_cast<const char *>(value), copy.size() - 2);
        DBG(3, "Type : SANE_TYPE_STRING, val = [ %s ]\n", copy.data());
        const int st = ConstrainValue(d, copy.data(), info);
        if (st != SANE_STATUS_GOOD)
            return st;
        // The frontend reads back the list entry taken (in the list's letter
        // case; every entry is shorter than the option's size).
        if (d.constraint_type == SANE_CONSTRAINT_STRING_LIST)
            std::strcpy(static_cast<char *>(value), copy.data());
        // The cache mode's handler runs only on a change.
        if (option == OPT_CACHE_MODE && v.s == copy.data())
            return SANE_STATUS_GOOD;
        // The handlers read the new text from the option values, so it is stored first and taken
        // back only if a device write fails.
        const std::string old = v.s;
        v.s = copy.data();
        const int after = afterStore(s, option, info);
        if (after != SANE_STATUS_GOOD && isNvmBacked(option))
            v.s = old;
        return after;
    }
    if (v.wa) {
        // The table is checked in a copy, so a refused one changes neither the stored table nor
        // the caller's.
        std::vector<SANE_Word> table(static_cast<size_t>(d.size) / sizeof(SANE_Word));
        std::memcpy(table.data(), value, static_cast<size_t>(d.size));
        const int st = ConstrainValue(d, table.data(), info);
        if (st != SANE_STATUS_GOOD)
            return st;
        std::memcpy(value, table.data(), static_cast<size_t>(d.size));
        std::memcpy(v.wa, table.data(), static_cast<size_t>(d.size));
        DBG(3, "OPT_GAMMA_VECTOR(%d), option = %d\n", OPT_GAMMA_VECTOR, option);
        DBG(3, "AP Set gamma\n");
        // Records which kind of table the frontend supplied: the common one or one of the three
        // colour tables.
        if (option == OPT_GAMMA_VECTOR)
            s->bAPSetGamma = true;
        else
            s->bAPSetRGBGamma = true;
        return SANE_STATUS_GOOD;
    }
    SANE_Word w = *static_cast<const SANE_Word *>(value);
    DBG(3, "Type : %s, val = [ %d ]\n", d.type == SANE_TYPE_FIXED ? "SANE_TYPE_FIXED" : "SANE_TYPE_INT", w);
    // Works on a local copy: after a refusal the caller's word is unchanged.
    const int st = ConstrainValue(d, &w, info);
    if (st != SANE_STATUS_GOOD)
        return st;
    // A value outside the constraint is brought to the nearest allowed one
    // and handed back, so the frontend shows what it got.
    *static_cast<SANE_Word *>(value) = w;
    // Long paper needs the device's length table.
    if (option == OPT_LONG_PAPER_SCAN && w && !LongPageLengthKnown(s))
        return SANE_STATUS_INVAL;
    // Stored before afterStore, whose handlers read it there. Only options kept in the device
    // return to the old value after an error.
    const SANE_Word old = v.w;
    v.w = w;
    const int after = afterStore(s, option, info);
    if (after != SANE_STATUS_GOOD && isNvmBacked(option))
        v.w = old;
    return after;
}

int setAutomatically(Zorvik_Scanner *s, int option, SANE_Int *info)
{
    const SANE_Option_Descriptor &d = s->opt[static_cast<size_t>(option)];
    if (!SANE_OPTION_IS_SETTABLE(d.cap))
        return SANE_STATUS_INVAL;
    if (!(d.cap & SANE_CAP_AUTOMATIC)) {
        DBG(3, "This option does not support SANE_ACTION_SET_AUTO.\n");
        return SANE_STATUS_INVAL;
    }
    // Without a loaded record the request is refused, even where autoValue would have a default.
    if (!s->default_setting_setauto.bHasData) {
        DBG(3, "!default_setting_setauto.bHasData\n");
        return SANE_STATUS_INVAL;
    }
    OptionValue &v = s->val[static_cast<size_t>(option)];
    OptionValue wanted;
    if (autoValue(s, option, wanted) != SANE_STATUS_GOOD)
        return SANE_STATUS_INVAL;
    if (option == OPT_LONG_PAPER_SCAN && wanted.w && !LongPageLengthKnown(s))
        return SANE_STATUS_INVAL;
    // Holds just the word and the text, the two parts that are replaced; a word table behind wa is
    // not touched.
    const OptionValue old{v.w, v.s, nullptr};
    v.w = wanted.w;
    v.s = wanted.s;
    const int st = afterStore(s, option, info);
    if (st != SANE_STATUS_GOOD && isNvmBacked(option)) {
        v.w = old.w;
        v.s = old.s;
    }
    return st;
}

} // namespace

int ControlOption(Zorvik_Scanner *s, SANE_Int option, SANE_Action action, void *value, SANE_Int *info)
{
    // Every use of the option as an index depends on this check.
    const bool known = option >= 0 && option < NUM_OPTIONS;
    DBG(2, "=>sane_control_option(), option = %d, name = %s, %s\n", option,
        known ? s->opt[static_cast<size_t>(option)].name : "", actionName(action));
    // Cleared first because the steps below only add flags.
    if (info)
        *info = 0;
    int st = SANE_STATUS_INVAL;
    // During a scan only the answer to the multifeed question is still passed on to setValue;
    // reading stays possible.
    if (action == SANE_ACTION_SET_VALUE && s->scanning.load() &&
        option != OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS) {
        // Frontends set gamma tables while a scan runs and expect success.
        if (option >= OPT_GAMMA_VECTOR && option <= OPT_GAMMA_VECTOR_B) {
            DBG(3, "It is scanning, but XSane is still doing this.\n");
            st = SANE_STATUS_GOOD;
        } else {
            DBG(3, "It is scanning. The value cannot be set.\n");
            st = SANE_STATUS_DEVICE_BUSY;
        }
    } else if (known) {
        const SANE_Option_Descriptor &d = s->opt[static_cast<size_t>(option)];
        DBG(3, "Option Active : [ %s ]\n", SANE_OPTION_IS_ACTIVE(d.cap) ? "TRUE" : "FALSE");
        DBG(3, "Option Settable : [ %s ]\n", SANE_OPTION_IS_SETTABLE(d.cap) ? "TRUE" : "FALSE");
        // Checked before the action, so an inactive option cannot be read either.
        if (!SANE_OPTION_IS_ACTIVE(d.cap))
            st = SANE_STATUS_INVAL;
        else if (action == SANE_ACTION_GET_VALUE)
            st = getValue(s, option, value);
        else if (action == SANE_ACTION_SET_VALUE)
            st = setValue(s, option, value, info);
        else if (action == SANE_ACTION_SET_AUTO)
            st = setAutomatically(s, option, info);
    }
    DBG(2, "<=sane_control_option(), status = %s\n", get_error_string(st));
    return st;
}

} // namespace mrz
