// Settings.cpp - reading and writing the settings files.
#include "Settings.h"

#include "Debug.h"
#include "Discovery.h"
#include "HomeFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mrz {

namespace {

// Section read from the default, set-automatically and last-used files. LastSettingsText writes
// the same name as a literal, so the two must stay equal, or the next open takes no line of the
// file.
constexpr const char *kSection = "SANE_DEFAULT_SETTING";
// The scale-image file's one section.
constexpr const char *kScaleSection = "1";

// Tells how to take the text after the equals sign. Text goes through IniValue; the other three go
// through IniNumber and are stored as the integer in the file. Hundredths is not scaled back here:
// 21590 stays 21590 in the record, standing for 215.9.
enum class Kind {
    Text,
    Number,
    Hundredths,
    Flag
};

// Ties an option number to its key in the file. ReadSettingsRecord stores the value under the
// option number, in the text map for Kind::Text and in the number map otherwise, so a row's kind
// must match how LastSettingsText writes that key.
struct Key {
    int option;
    const char *name;
    Kind kind;
};

// The keys options use, in the record's order. A key the file lacks, or
// whose value cannot be read, is left out of the record: its option keeps
// its default (an empty file changes nothing).
const Key kKeys[] = {
    {OPT_MODE, "OPT_MODE", Kind::Text},
    {OPT_RESOLUTION, "OPT_RESOLUTION", Kind::Number},
    {OPT_PREVIEW, "OPT_PREVIEW", Kind::Flag},
    {OPT_SOURCE, "OPT_SOURCE", Kind::Text},
    {OPT_TL_X, "OPT_TL_X", Kind::Hundredths},
    {OPT_TL_Y, "OPT_TL_Y", Kind::Hundredths},
    {OPT_BR_X, "OPT_BR_X", Kind::Hundredths},
    {OPT_BR_Y, "OPT_BR_Y", Kind::Hundredths},
    {OPT_CENTER_ALIGNMENT, "OPT_CENTER_ALIGNMENT", Kind::Flag},
    {OPT_LONG_PAPER_SCAN, "OPT_LONG_PAPER_SCAN", Kind::Flag},
    {OPT_ULTRASONIC, "OPT_ULTRASONIC", Kind::Text},
    {OPT_ULTRASONIC_SENSITIVITY, "OPT_ULTRASONIC_SENSITIVITY", Kind::Text},
    {OPT_ADDITIONAL_LENGTH_DETECTION, "OPT_ADDITIONAL_LENGTH_DETECTION", Kind::Text},
    {OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH, "OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH", Kind::Hundredths},
    {OPT_STOP_SCANNING_AFTER_MULTIFEED, "OPT_STOP_SCANNING_AFTER_MULTIFEED", Kind::Flag},
    {OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE, "OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE", Kind::Text},
    {OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS, "OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS",
     Kind::Number},
    {OPT_POWERSAVING, "OPT_POWERSAVING", Kind::Text},
    {OPT_POWERSAVING_TIME, "OPT_POWERSAVING_TIME", Kind::Number},
    {OPT_POWEROFF, "OPT_POWEROFF", Kind::Text},
    {OPT_POWEROFF_TIME, "OPT_POWEROFF_TIME", Kind::Number},
    {OPT_BRIGHTNESS, "OPT_BRIGHTNESS", Kind::Hundredths},
    {OPT_CONTRAST, "OPT_CONTRAST", Kind::Hundredths},
    {OPT_CACHE_MODE, "OPT_CACHE_MODE", Kind::Text},
    {OPT_CACHE_MODE_SETTING_1, "OPT_CACHE_MODE_SETTING_1", Kind::Flag},
    {OPT_CACHE_MODE_SETTING_2, "OPT_CACHE_MODE_SETTING_2", Kind::Number},
    {OPT_EJECT_TO_OPPOSITE, "OPT_EJECT_TO_OPPOSITE", Kind::Flag},
    {OPT_STOP_EJECT_AFTER_SCAN_LENGTH, "OPT_STOP_EJECT_AFTER_SCAN_LENGTH", Kind::Flag},
    {OPT_PREFEED, "OPT_PREFEED", Kind::Flag},
    {OPT_PREFEED_TIME, "OPT_PREFEED_TIME", Kind::Hundredths},
    {OPT_COLOR_MATCH, "OPT_COLOR_MATCH", Kind::Text},
    {OPT_AUTO_SCAN_SOURCE_SETTING, "OPT_AUTO_SCAN_SOURCE_SETTING", Kind::Text},
    {OPT_ADF_AUTO_FEED, "OPT_ADF_AUTO_FEED", Kind::Flag},
    {OPT_FLIP_SIDE_ROTATION, "OPT_FLIP_SIDE_ROTATION", Kind::Text},
};

// Keys the section holds that no option uses: read and logged only.
struct OtherKey {
    const char *name;
    Kind kind;
};

const OtherKey kOtherKeys[] = {
    {"OPT_AUTO_CROP_DESKEW", Kind::Number},
    {"OPT_AUTO_CROP_DESKEW_ADJ_TOP", Kind::Number},
    {"OPT_AUTO_CROP_DESKEW_ADJ_BOTTOM", Kind::Number},
    {"OPT_AUTO_CROP_DESKEW_ADJ_LEFT", Kind::Number},
    {"OPT_AUTO_CROP_DESKEW_ADJ_RIGHT", Kind::Number},
    {"OPT_BAD_PIXEL_REMOVAL", Kind::Number},
    {"OPT_FLATBED_MULTICROP", Kind::Number},
    {"OPT_BACKGROUND_SETTING", Kind::Text},
    {"OPT_ROTATION", Kind::Text},
    {"OPT_AUTO_ORIENTATION_MODE", Kind::Text},
    {"OPT_PUNCH_HOLE_REMOVAL", Kind::Number},
    {"OPT_BLANKPAGE_REMOVAL", Kind::Number},
    {"OPT_BLANKPAGE_REMOVAL_MODE", Kind::Text},
    {"OPT_BLANKPAGE_REMOVAL_THRESHOLD", Kind::Number},
    {"OPT_BLANKPAGE_REMOVAL_IMAGE_SIZE", Kind::Number},
    {"OPT_COLORDROPOUT", Kind::Text},
    {"OPT_ADV_COLORDROPOUT", Kind::Number},
    {"OPT_ADV_COLORDROPOUT_MODE", Kind::Text},
    {"OPT_ADV_COLORDROPOUT_Threshold", Kind::Number},
    {"OPT_COLORDROPOUT_CUSTOM_R", Kind::Number},
    {"OPT_COLORDROPOUT_CUSTOM_G", Kind::Number},
    {"OPT_COLORDROPOUT_CUSTOM_B", Kind::Number},
    {"OPT_DESPECKLE", Kind::Number},
    {"OPT_DESPECKLE_RATIO", Kind::Number},
    {"OPT_DESPECKLE_DOTSNUMBER", Kind::Number},
    {"OPT_OFFICIAL_COLOR", Kind::Number},
    {"OPT_COLOR_REGISTRATION", Kind::Number},
    {"OPT_FORM_LINE_REMOVAL", Kind::Text},
    {"OPT_FORM_LINE_REMOVAL_LINE_LENGTH", Kind::Number},
    {"OPT_INVERT", Kind::Number},
    {"OPT_DESCREEN", Kind::Number},
    {"OPT_FILTER", Kind::Text},
    {"OPT_MIRROR", Kind::Number},
    {"OPT_BG_COLOR_SETTING", Kind::Text},
    {"OPT_SPLIT_IMAGE", Kind::Text},
    {"OPT_EDGE_CLEANUP", Kind::Number},
    {"OPT_EDGE_CLEANUP_COLOR", Kind::Text},
    {"OPT_EDGE_CLEANUP_RANGE", Kind::Number},
    {"OPT_EDGE_EXTEND", Kind::Number},
    {"OPT_BOOK_SCAN_CORRECTION", Kind::Number},
    {"OPT_MERGE2SIDES_MODE", Kind::Text},
    {"OPT_BG_PROCESS", Kind::Text},
    {"OPT_BG_PROCESS_SENSITIVITY", Kind::Number},
    {"OPT_BG_PROCESS_SETTING", Kind::Text},
    {"OPT_BG_PROCESS_FILLCOLOR_GRAY", Kind::Number},
    {"OPT_BG_PROCESS_FILLCOLOR_R", Kind::Number},
    {"OPT_BG_PROCESS_FILLCOLOR_G", Kind::Number},
    {"OPT_BG_PROCESS_FILLCOLOR_B", Kind::Number},
    {"OPT_PATCH_CODE_DETECTION", Kind::Number},
    {"OPT_GRAY_TYPE", Kind::Text},
    {"OPT_GRAY_THRESHOLD", Kind::Number},
    {"OPT_GRAY_HIGHLIGHT", Kind::Number},
    {"OPT_BINARIZATION", Kind::Text},
    {"OPT_BINARIZATION_SENSITIVITY_THRESHOLD", Kind::Number},
    {"OPT_BINARIZATION_BRIGHTNESS", Kind::Number},
    {"OPT_MULTISTREAM_LIST", Kind::Text},
    {"OPT_AUTO_COLOR_FRONT_NON_COLOR_OUTMODE", Kind::Text},
    {"OPT_AUTO_COLOR_FRONT_SENSITIVITY", Kind::Number},
    {"OPT_AUTO_COLOR_FRONT_MODE", Kind::Text},
    {"OPT_AUTO_COLOR_BACK_NON_COLOR_OUTMODE", Kind::Text},
    {"OPT_AUTO_COLOR_BACK_SENSITIVITY", Kind::Number},
    {"OPT_AUTO_COLOR_BACK_MODE", Kind::Text},
    {"OPT_ENABLE_SCALE_IMAGE", Kind::Number},
    {"OPT_SCALE_X", Kind::Number},
    {"OPT_SCALE_Y", Kind::Number},
};

// The text after "key=" on the first line holding it after the section
// header; lines longer than 255 characters count as several.
std::optional<std::string> rawValue(const std::string &content, const char *section, const char *key)
{
    // Both tags are searched for anywhere in a line, so blanks may precede them. The equals sign
    // is part of the key tag: without it OPT_POWEROFF would also match the OPT_POWEROFF_TIME line.
    const std::string sectionTag = std::string("[") + section + "]";
    const std::string keyTag = std::string(key) + "=";
    bool inSection = false;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        const bool lineFeed = end != std::string::npos;
        // The last line may lack its line feed; it then ends with the text, and start moves past
        // the size, which ends the loop.
        if (!lineFeed)
            end = content.size();
        // A line longer than 255 characters is read in pieces.
        for (size_t piece = start; piece < end; piece += 255) {
            // With 600 characters the pieces start at 0, 255 and 510 and hold 255, 255 and 90.
            // Each is searched by itself, so a returned value stops at the end of its piece.
            const std::string line = content.substr(piece, std::min<size_t>(255, end - piece));
            if (!inSection) {
                // The continue uses up the header's own piece; keys are looked for from the next
                // one on.
                inSection = line.find(sectionTag) != std::string::npos;
                continue;
            }
            const size_t at = line.find(keyTag);
            // The first match wins, so of a key given twice the earlier line counts. The text may
            // be empty, as for "OPT_MODE=", which differs from the nullopt of an absent key.
            if (at != std::string::npos)
                return line.substr(at + keyTag.size());
        }
        start = end + 1;
    }
    return std::nullopt;
}

constexpr const char *kLastSettingsFile = "OptLastTime_merrow_rz_series.ini";
// The backend writes some 2 KiB there; a larger file is none it wrote.
constexpr uint64_t kLastSettingsMaxBytes = 1u << 20;

// Names a settings file that holds text of which its reader takes no line
// (every key it reads lies below the section's header); an empty file
// changes nothing and is no fault.
void nameWithoutSection(const std::string &path, const std::string &content, const char *section)
{
    const std::string header = std::string("[") + section + "]";
    if (content.find_first_not_of(" \t\r\n") != std::string::npos && content.find(header) == std::string::npos)
        NameFileWithoutLine(path, (header + " section: its settings keep their defaults").c_str());
}

// A configuration folder's settings file; nothing when none holds one. A
// file whose reader takes no line of it is named.
std::optional<std::string> configText(const char *name, const char *section)
{
    std::optional<ConfigFile> file = ReadConfigFile(name);
    if (!file)
        return std::nullopt;
    // Must come before the move below, which takes the text out of file.
    nameWithoutSection(file->path, file->text, section);
    return std::move(file->text);
}

// The nearest hundredth: a value the reader's rule gives back as it was
// (truncating wrote 215.9 mm, the feeder's width, as 215.89).
int hundredths(SANE_Word w) { return static_cast<int>(std::lround(static_cast<double>(w) / 65536.0 * 100.0)); }

} // namespace

std::optional<std::string> IniValue(const std::string &content, const char *section, const char *key)
{
    std::optional<std::string> v = rawValue(content, section, key);
    if (!v)
        return std::nullopt;
    // A value of 70 characters keeps its first 63; it is shortened, not refused.
    if (v->size() > 63)
        v->resize(63);
    if (v->empty()) {
        DBG(2, "Invalid value for the key '%s'.\n", key);
        return std::nullopt;
    }
    return v;
}

std::optional<int> IniNumber(const std::string &content, const char *section, const char *key)
{
    std::optional<std::string> v = rawValue(content, section, key);
    if (!v)
        return std::nullopt;
    // Blanks and a sign may lead, anything may follow the digits; a number
    // beyond the 32-bit range is no number.
    const char *text = v->c_str();
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    // " 300 dpi" gives 300 and "12.5" gives 12; a CR at the end of the line is ignored in the same
    // way. The base is fixed at 10, so "0x10" gives 0.
    const long n = std::strtol(text, &end, 10);
    // No digits at all, as in "on" or an empty value, leave end at text. Where long has 64 bits,
    // 3000000000 parses without ERANGE and is caught by the INT_MAX test; where it has 32, ERANGE
    // catches it.
    if (end == text || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
        DBG(2, "Invalid value for the key '%s'.\n", key);
        return std::nullopt;
    }
    return static_cast<int>(n);
}

// Goes through the two key tables and looks each key up from the start of the text, so the order
// of keys within the section does not matter. A key that fails is skipped and the rest are still
// read; the caller gets a record in every case.
SettingsRecord ReadSettingsRecord(const std::string &content)
{
    SettingsRecord r;
    // Tests presence apart from readability, since IniValue and IniNumber return nullopt for both:
    // an absent key is logged here, one with a bad value by them. "OPT_MODE=" counts as present.
    auto missing = [&](const char *name) {
        if (!rawValue(content, kSection, name)) {
            DBG(2, "Key '%s' not found in section '%s': its option keeps its default\n", name, kSection);
            return true;
        }
        return false;
    };
    for (const Key &k : kKeys) {
        if (missing(k.name))
            continue;
        if (k.kind == Kind::Text) {
            if (auto v = IniValue(content, kSection, k.name))
                r.text[k.option] = *v;
        } else if (auto n = IniNumber(content, kSection, k.name)) {
            r.number[k.option] = *n;
        }
    }
    for (const OtherKey &k : kOtherKeys) {
        if (missing(k.name))
            continue;
        if (k.kind == Kind::Text) {
            if (auto v = IniValue(content, kSection, k.name))
                r.other[k.name] = *v;
        } else if (auto n = IniNumber(content, kSection, k.name)) {
            // The number is checked, then turned back into text so that other holds one type; 007
            // is kept as 7.
            r.other[k.name] = std::to_string(*n);
        }
    }
    // Says that a text was read, not that it gave a value: an empty one sets it as well.
    r.bHasData = true;
    DBG(3, "Settings:\n");
    for (const Key &k : kKeys) {
        if (const auto t = r.text.find(k.option); t != r.text.end())
            DBG(3, "%s: %s\n", k.name, t->second.c_str());
        else if (const auto n = r.number.find(k.option); n != r.number.end())
            DBG(3, "%s: %d\n", k.name, n->second);
    }
    for (const auto &[name, value] : r.other)
        DBG(3, "%s: %s\n", name.c_str(), value.c_str());
    return r;
}

ZV_SCALE_IMAGE_INI_SETTING ReadScaleRecord(const std::string &content)
{
    // Numbers of section "1", in the record's order, with their defaults.
    struct ScaleKey {
        // Matched letter for letter, so odd spellings such as fILTER_Red have to stay as they are
        // for existing files to be read.
        const char *name;
        int fallback;
        // A member pointer lets one loop fill all the fields in the table. It takes uint16_t
        // fields alone, so the Sharpen values are read separately.
        uint16_t ZV_SCALE_IMAGE_INI_SETTING::*field;
    };
    static const ScaleKey kScaleKeys[] = {
        {"TargetXValue", 1, &ZV_SCALE_IMAGE_INI_SETTING::wTargetXValue},
        {"TargetYValue", 1, &ZV_SCALE_IMAGE_INI_SETTING::wTargetYValue},
        {"Xscale", 1, &ZV_SCALE_IMAGE_INI_SETTING::wXscale},
        {"Yscale", 1, &ZV_SCALE_IMAGE_INI_SETTING::wYscale},
        {"res", 601, &ZV_SCALE_IMAGE_INI_SETTING::wRes},
        {"BackgroundValue", 200, &ZV_SCALE_IMAGE_INI_SETTING::wBackgroundValue},
        {"ZoomMode", 1, &ZV_SCALE_IMAGE_INI_SETTING::wZoomMode},
        {"Filter_GraySemiGrayPixels", 0, &ZV_SCALE_IMAGE_INI_SETTING::wFilter_GraySemiGrayPixels},
        {"Filter_SharpenGrayPixels", 0, &ZV_SCALE_IMAGE_INI_SETTING::wFilter_SharpenGrayPixels},
        {"Filter_ShadowHighlight", 0, &ZV_SCALE_IMAGE_INI_SETTING::wFilter_ShadowHighlight},
        {"FuzzyThreshold", 20, &ZV_SCALE_IMAGE_INI_SETTING::wFuzzyThreshold},
        {"gamma", 0, &ZV_SCALE_IMAGE_INI_SETTING::wGamma},
        {"gamma1", 0, &ZV_SCALE_IMAGE_INI_SETTING::wGamma1},
        {"fILTER_Red", 30, &ZV_SCALE_IMAGE_INI_SETTING::wFILTER_Red},
    };
    ZV_SCALE_IMAGE_INI_SETTING r{};
    DBG(3, "Settings:\n");
    for (const ScaleKey &k : kScaleKeys) {
        // The fallback serves both an absent key and an unreadable value. The cast keeps the low
        // 16 bits and refuses nothing: 65537 is stored as 1 and -1 as 65535. The log line below
        // shows the stored number, not the one in the file.
        r.*k.field = static_cast<uint16_t>(IniNumber(content, kScaleSection, k.name).value_or(k.fallback));
        DBG(3, "%s: %d\n", k.name, r.*k.field);
    }
    // These three skip the 16-bit cut, so the default -1 stays negative. They are still read as
    // whole numbers: "1.5" gives 1.
    r.dbSharpen_a = IniNumber(content, kScaleSection, "Sharpen_a").value_or(-1);
    r.dbSharpen_b = IniNumber(content, kScaleSection, "Sharpen_b").value_or(0);
    r.dbSharpen_c = IniNumber(content, kScaleSection, "Sharpen_c").value_or(12);
    DBG(3, "Sharpen_a: %f\nSharpen_b: %f\nSharpen_c: %f\n", r.dbSharpen_a, r.dbSharpen_b, r.dbSharpen_c);
    r.bHasData = 1;
    return r;
}

// Replaces the handle's four records and the flag. Each file is optional: a missing one leaves its
// record fresh, and no failure is reported to the caller. The records are kept apart; nothing is
// merged here.
void ReadSettingsFiles(Zorvik_Scanner *s)
{
    s->default_setting = SettingsRecord{};
    s->last_setting = SettingsRecord{};
    s->default_setting_setauto = SettingsRecord{};
    if (const std::optional<std::string> defaults = configText("OptDefault_merrow_rz_series.ini", kSection))
        s->default_setting = ReadSettingsRecord(*defaults);
    DBG(2, "default_setting.bHasData = %d\n", s->default_setting.bHasData ? 1 : 0);
    if (const std::optional<std::string> setAuto = configText("OptSetAuto_merrow_rz_series.ini", kSection))
        s->default_setting_setauto = ReadSettingsRecord(*setAuto);
    // The user's file goes over the defaults key by key: what it lacks, or
    // cannot give, stays as the defaults have it.
    s->bLastTimeSettingExist = false;
    const FileRead last = ReadHomeFile(kLastSettingsFile, kLastSettingsMaxBytes);
    if (last.ok()) {
        // Set just when the read succeeded. WriteLastSettings tests this flag, so a file that was
        // missing, refused or unreadable is neither created nor rewritten at close.
        s->bLastTimeSettingExist = true;
        nameWithoutSection(HomeFolder() + "/" + kLastSettingsFile, last.contents, kSection);
        s->last_setting = ReadSettingsRecord(last.contents);
    } else if (last.refused() || last.outcome == FileOutcome::ReadFailed) {
        // Named where it was refused. Never read in part, it is not written
        // over at close either: nothing of it is lost.
        DBG(1, "%s/%s: the last-used settings are not read, and the file is not rewritten at close\n",
            HomeFolder().c_str(), kLastSettingsFile);
    } else if (last.error != ENOENT) {
        // A missing file is the usual case.
        DBG(1, "Failed to open the INI file. %s/%s: %s\n", HomeFolder().c_str(), kLastSettingsFile,
            std::strerror(last.error));
    }
    // Without the file the record stays as set here. The fallbacks in ReadScaleRecord are for a
    // file that lacks a key, and bHasData is set to 1 only there.
    s->default_scale_setting = ZV_SCALE_IMAGE_INI_SETTING{};
    if (const std::optional<std::string> scale = configText("ScaleImage_merrow_rz_series.ini", kScaleSection))
        s->default_scale_setting = ReadScaleRecord(*scale);
}

// Builds the text from the handle's option values, in the form rawValue reads. Every key of kKeys
// has its line here, so an option that gets a row there needs one here too, or its last value is
// lost at close. Keys of kOtherKeys are not written.
std::string LastSettingsText(const Zorvik_Scanner *s)
{
    const auto &v = s->val;
    std::string out;
    // snprintf stops at 255 characters, the length of one piece in rawValue, so a line written
    // here is not split on reading.
    char line[256];
    auto put = [&](const char *format, auto value) {
        std::snprintf(line, sizeof line, format, value);
        out += line;
        out += '\n';
    };
    auto text = [&](const char *key, int o) {
        // The text goes in as an argument, so a percent sign in it is written as it stands. The
        // key becomes part of the format and must hold none. On reading, IniValue leaves out an
        // empty text and keeps 63 characters at most.
        put((std::string(key) + "=%s").c_str(), v[static_cast<size_t>(o)].s.c_str());
    };
    // Writes the word as the option holds it. A fixed-point option holds its value times 65536, so
    // those go through fixed instead.
    auto number = [&](const char *key, int o) { put((std::string(key) + "=%d").c_str(), v[static_cast<size_t>(o)].w); };
    auto fixed = [&](const char *key, int o) {
        // 215.9 is held as 14149222 (215.9 x 65536, cut), which is about 215.89999; times 100 and
        // rounded, it is written as 21590. A brightness of -100 is held as -6553600 and written as
        // -10000.
        put((std::string(key) + "=%d").c_str(), hundredths(v[static_cast<size_t>(o)].w));
    };
    // Lines starting with a semicolon are for people. rawValue has no notion of a comment, so such
    // a line must not contain a key followed by an equals sign.
    const char *mmComment = "; value x 100; 0.01 -> 1; 215.9 -> 21590; 355.6 -> 35560";
    // Has to come before the first key, as rawValue takes no key until it has seen the header.
    out += "[SANE_DEFAULT_SETTING]\n";
    text("OPT_MODE", OPT_MODE);
    number("OPT_RESOLUTION", OPT_RESOLUTION);
    number("OPT_PREVIEW", OPT_PREVIEW);
    text("OPT_SOURCE", OPT_SOURCE);
    out += "\n";
    out += std::string(mmComment) + "\n";
    fixed("OPT_TL_X", OPT_TL_X);
    fixed("OPT_TL_Y", OPT_TL_Y);
    fixed("OPT_BR_X", OPT_BR_X);
    fixed("OPT_BR_Y", OPT_BR_Y);
    out += "\n";
    number("OPT_CENTER_ALIGNMENT", OPT_CENTER_ALIGNMENT);
    number("OPT_LONG_PAPER_SCAN", OPT_LONG_PAPER_SCAN);
    text("OPT_ULTRASONIC", OPT_ULTRASONIC);
    text("OPT_ULTRASONIC_SENSITIVITY", OPT_ULTRASONIC_SENSITIVITY);
    text("OPT_ADDITIONAL_LENGTH_DETECTION", OPT_ADDITIONAL_LENGTH_DETECTION);
    out += "\n";
    out += std::string(mmComment) + "\n";
    fixed("OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH", OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH);
    out += "\n";
    number("OPT_STOP_SCANNING_AFTER_MULTIFEED", OPT_STOP_SCANNING_AFTER_MULTIFEED);
    text("OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE", OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE);
    // The one line whose value does not come from val; the answer is kept in a member of its own.
    put("OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS=%d", s->askModeAnswer.load());
    text("OPT_POWERSAVING", OPT_POWERSAVING);
    number("OPT_POWERSAVING_TIME", OPT_POWERSAVING_TIME);
    text("OPT_POWEROFF", OPT_POWEROFF);
    number("OPT_POWEROFF_TIME", OPT_POWEROFF_TIME);
    out += "\n";
    out += "; value x 100; 100 -> 10000; -100 -> -10000\n";
    fixed("OPT_BRIGHTNESS", OPT_BRIGHTNESS);
    fixed("OPT_CONTRAST", OPT_CONTRAST);
    out += "\n";
    text("OPT_CACHE_MODE", OPT_CACHE_MODE);
    number("OPT_CACHE_MODE_SETTING_1", OPT_CACHE_MODE_SETTING_1);
    number("OPT_CACHE_MODE_SETTING_2", OPT_CACHE_MODE_SETTING_2);
    number("OPT_EJECT_TO_OPPOSITE", OPT_EJECT_TO_OPPOSITE);
    number("OPT_STOP_EJECT_AFTER_SCAN_LENGTH", OPT_STOP_EJECT_AFTER_SCAN_LENGTH);
    number("OPT_PREFEED", OPT_PREFEED);
    out += "\n";
    out += std::string(mmComment) + "\n";
    fixed("OPT_PREFEED_TIME", OPT_PREFEED_TIME);
    out += "\n";
    text("OPT_COLOR_MATCH", OPT_COLOR_MATCH);
    text("OPT_AUTO_SCAN_SOURCE_SETTING", OPT_AUTO_SCAN_SOURCE_SETTING);
    number("OPT_ADF_AUTO_FEED", OPT_ADF_AUTO_FEED);
    text("OPT_FLIP_SIDE_ROTATION", OPT_FLIP_SIDE_ROTATION);
    out += "\n";
    return out;
}

void WriteLastSettings(const Zorvik_Scanner *s)
{
    // No readable file at open means no saving at close: having the file there is what switches it
    // on.
    if (!s->bLastTimeSettingExist)
        return;
    const std::string path = HomeFolder() + "/" + kLastSettingsFile;
    FilePtr f = OpenHomeFile(kLastSettingsFile, HomeFileMode::Rewrite);
    if (!f) {
        // Never on standard output: scanimage writes the image there.
        const int why = errno;
        // The error number is copied before logging, as the logging itself may change errno.
        DBG(1, "Failed to open the INI file. %s: %s; the settings are not kept\n", path.c_str(), std::strerror(why));
        return;
    }
    DBG(2, "szLastSettingPath = %s\n", path.c_str());
    const std::string text = LastSettingsText(s);
    // fwrite may only fill the stream's buffer, so a full disk can show up first at fflush.
    // Without the flush, the failure would come up when the file is closed, after this check.
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || std::fflush(f.get()) != 0) {
        const int why = errno;
        DBG(1, "Failed to write the INI file. %s: %s\n", path.c_str(), std::strerror(why));
    }
}

} // namespace mrz
