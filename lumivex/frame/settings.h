/*
 * settings.h - the settings file Lumivex.ini and per-model lookup.
 *
 *   ReadIniFile          one value (or a section, or the file) of an INI file
 *   ReadScannerSettings  per-model lookup: model section, its ModelSeries
 *                        section, then the general section "Lumivex"
 *   GetCurrentPath       folder of the library's own file, with "/"
 *   GetModelValue        model-value lookup (answers 0 for every name)
 *   GetProductSetting, ResetProductSetting  the fixed tuning record
 *   lv::freeIniCache     drops the cached file (last termination)
 *
 * Where Lumivex.ini is looked for, in order: the cached contents, the
 * folder set with SetLumivexINIPath, the path of the last successful
 * open, the library's own folder. The working directory is never
 * searched. SetLumivexINIPath itself is exported (lumivex.h).
 */
#ifndef LUMIVEX_FRAME_SETTINGS_H
#define LUMIVEX_FRAME_SETTINGS_H

#include <cstdint>
#include <string>

inline constexpr const char *LV_INI_FILE_NAME = "Lumivex.ini";
inline constexpr const char *LV_INI_GENERAL_SECTION = "Lumivex";
inline constexpr const char *LV_INI_MODEL_SERIES_KEY = "ModelSeries";

/*
 * ReadIniFile
 *   fileName  "Lumivex.ini" (or "" for it); other names are looked for in
 *             the library's folder only
 *   section   section to read from, or NULL to search every section
 *   key       key to read, or NULL to test only for the section (or, with
 *             no section either, for the file)
 *   value     buffer for the value
 *   size      in: buffer size; out: bytes stored
 *   type      'd'/'i' decimal into an int32_t (size at least 4, set to 4);
 *             'x'/'X' decimal or 0x-hexadecimal into an int64_t (size 8);
 *             's' text, NUL-terminated, at most size - 1 characters
 * Return: 0 found; -1009 section or key not found; -4003 bad arguments;
 *         -4005 no settings file found
 * Notes
 *   1. Keys compare without regard to case and run up to the last "=" of
 *      a line. A line whose value holds no digit is passed over for the
 *      numeric types. The buffer keeps its contents when nothing is found.
 */
long ReadIniFile(const char *fileName, const char *section, const char *key, void *value, uint32_t *size, char type);

/*
 * ReadScannerSettings
 *   pidvid  8-character section key of the scanner (product then vendor
 *           ID, upper-case hexadecimal) or "" for the general section only
 * Return: 0 found, otherwise the result of the last ReadIniFile; -4007
 *         when the value buffer, the key or the size word is missing
 */
long ReadScannerSettings(const char *fileName, const char *pidvid, const char *key, void *value, uint32_t *size,
                         char type);

/* Writes the library's folder (ending in "/"), at most min(size, 260) - 1
 * characters; answers the length written (0 when unknown). */
long GetCurrentPath(uint32_t size, char *buffer);

/* The model-value lookup: zero-fills size bytes and answers 0. */
long GetModelValue(const char *model, const char *name, void *buffer, void *reserved, uint32_t size);

/* Product-setting record: item 0 resets it; items 1-6, 8, 40 deliver a
 * uint64_t, 35-39 a double, 41 one int8_t; other items deliver nothing.
 * Always answers 0. */
long GetProductSetting(void *reserved1, void *reserved2, long item, void *out);
void ResetProductSetting();

namespace lv {

/* Drops the cached Lumivex.ini and the section offsets (last termination). */
void freeIniCache();
/* Frees the reader's state (folders, cache); the unload hook. */
void releaseSettingsState();
/* The library's folder as GetCurrentPath gives it ("" when unknown). */
std::string libraryFolder();
/* Reads a key of the general section of the installation's own
 * Lumivex.ini (the library's folder) only, and only when neither the file
 * nor the folder can be changed by another user; results as ReadIniFile.
 * For switches that must not come from a file a user can plant. */
long readInstallationSetting(const char *key, void *value, uint32_t *size, char type);
/* The INI folder set with SetLumivexINIPath ("" when none). */
std::string iniFolder();

} // namespace lv

#endif /* LUMIVEX_FRAME_SETTINGS_H */
