/*
 * libjpeg_switch.cpp - the libjpeg-turbo binding policy of the library.
 */
#include "lifecycle/libjpeg_switch.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "families/jpeg.h"
#include "frame/logger.h"
#include "frame/settings.h"

namespace {

// Memory checkers do not see into SIMD code: SIMD is off under them.
bool simdDefault()
{
    // Only the presence of a variable counts; one set to an empty string also turns SIMD off.
    for (const char *name : {"VALGRIND_OPTS", "MSAN_OPTIONS", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (std::getenv(name) != nullptr)
            return false;
    return true;
}

// A failed read gives the fallback, whatever it left in the value. The optional flag tells a
// missing key from one set to the fallback's own value.
int32_t readModelInt(const std::string &model, const char *key, int32_t fallback, bool *present = nullptr)
{
    int32_t value = fallback;
    uint32_t size = sizeof value;
    const bool found = ReadScannerSettings(LV_INI_FILE_NAME, model.c_str(), key, &value, &size, 'i') == 0;
    if (present != nullptr)
        *present = found;
    return found ? value : fallback;
}

} // namespace

namespace lv {

// The folder is joined as it stands, so it must end in a slash: "/opt/lv/" with "libjpeg.so.62"
// gives "/opt/lv/libjpeg-turbo.so", "/opt/lv/libjpeg.so.62", "libjpeg.so.62". An empty folder
// leaves only the bare name, or nothing when the default name is off.
std::vector<std::string> libJpegCandidates(const std::string &libraryFolder, const std::string &defaultName,
                                           bool withDefaultName)
{
    std::vector<std::string> paths;
    if (!libraryFolder.empty())
        paths.push_back(libraryFolder + LV_LIBJPEG_TURBO_FILE);
    if (withDefaultName && !defaultName.empty()) {
        if (!libraryFolder.empty())
            paths.push_back(libraryFolder + defaultName);
        // A bare soname: the system loader's search, which does not
        // include the working directory.
        paths.push_back(defaultName);
    }
    return paths;
}

void bindLibJpeg(const std::string &model)
{
    bool simd = simdDefault();
    readModelInt(model, "LVDisableIntelJPGLib", 0);
    const bool disable = readModelInt(model, "LVDisableLibJpeg", 0) != 0;
    const bool withDefaultName = readModelInt(model, "LVLoadLibJpegWithDefaultName", 0) != 0;
    bool simdPresent = false;
    // The 0 passed here is used only if the key exists; without it the checker-based default
    // stands, and with it the setting wins even under a checker.
    const int32_t simdSetting = readModelInt(model, "nLVEnableLibJpegSIMD", 0, &simdPresent);
    if (simdPresent)
        simd = simdSetting != 0;

    if (disable) {
        LVLOG(LV_LOG_ENTRY, "User sets to disable LibJpeg. Disable libjpeg...\n");
        jpgTurnOffLibJPEG();
        return;
    }
    // A library that is already bound is kept, and only its SIMD switch is set again below.
    if (!jpgLVIsLibJPEGLoaded()) {
        LVLOG(LV_LOG_ENTRY, "Load libjpeg.\n");
        std::array<char, 260> name{};
        std::string defaultName;
        if (withDefaultName && jpgLibJPEGGetLibraryFileName(name.data(), static_cast<long>(name.size())) == 1)
            defaultName = name.data();
        // The load status is not consulted: the loaded state after each try decides, and the first
        // path that binds ends the search.
        for (const std::string &path : libJpegCandidates(libraryFolder(), defaultName, withDefaultName)) {
            long status = 0;
            jpgLibJPEGLoadLibrary(path.c_str(), &status);
            if (jpgLVIsLibJPEGLoaded())
                break;
        }
        if (!jpgLVIsLibJPEGLoaded()) {
            LVLOG(LV_LOG_ENTRY, "Warning! Load libjpeg failed! Disable libjpeg...\n");
            jpgTurnOffLibJPEG();
        }
    }
    if (jpgLVIsLibJPEGLoaded()) {
        LVLOG(LV_LOG_ENTRY, "Set libjpeg-turbo SIMD, nLVEnableLibJpegSIMD=%d.\n", simd ? 1 : 0);
        // The variable is a negative switch, hence the inversion: SIMD on writes "0", off writes
        // "1". The last argument replaces a value already in the environment.
        setenv("JSIMD_FORCENONE", simd ? "0" : "1", 1);
    }
}

} // namespace lv
