// Settings.h - the INI settings files: system defaults, answers to
// "set automatically", the user's last settings (rewritten at close when
// it existed at open).
//
//   IniValue / IniNumber      one key of one section, by the file rules
//   SettingsRecord            the option values a file holds
//   ReadSettingsRecord        the keys a file gives a readable value
//   ReadScaleRecord           the scale-image module's record
//   ReadSettingsFiles         the order at open
//   LastSettingsText          the lines written at close
//   WriteLastSettings         the close step (failures only logged)
#pragma once

#include "Scanner.h"

#include <optional>
#include <string>

namespace mrz {

// Text of `key` in `section`: the rest of the line after "key=" (CR and
// blanks kept), at most 63 characters; nullopt when missing or empty.
std::optional<std::string> IniValue(const std::string &content, const char *section, const char *key);
std::optional<int> IniNumber(const std::string &content, const char *section, const char *key);

// The keys the file holds with a readable value (a number: decimal, within
// 32 bits; a text: not empty); each missing or unreadable key is named in
// the debug log and left out, so its option keeps its default.
SettingsRecord ReadSettingsRecord(const std::string &content);
// The scale-image file: numbers of section "1", cut to 16 bits.
ZV_SCALE_IMAGE_INI_SETTING ReadScaleRecord(const std::string &content);

// Reads the files into the handle's records (defaults, last settings,
// set-automatically answers); remembers whether the last-setting file
// existed.
void ReadSettingsFiles(Zorvik_Scanner *s);

std::string LastSettingsText(const Zorvik_Scanner *s);
void WriteLastSettings(const Zorvik_Scanner *s);

} // namespace mrz
