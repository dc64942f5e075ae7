// The settings reader on an arbitrary Lumivex.ini: every value type, section
// and key search, the per-model lookup through ModelSeries, and the
// section-offset cache that repeated lookups use. Its dictionary
// (ini_reader.dict) holds the syntax and every key the library reads.
#include "frame/settings.h"

#include "lumivex/lumivex.h"
#include "scratch_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One folder per process, removed at its exit (libFuzzer ends a run, and
// the replay of single inputs, through exit()).
const lvtest::TempDir &scratch()
{
    static const lvtest::TempDir folder("fuzz-ini");
    return folder;
}

std::string g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_folder = scratch().path();
    if (g_folder.empty())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = g_folder + "/" + LV_INI_FILE_NAME;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // The reader keeps the file in memory until the folder changes: without
    // the change every input after the first would read the first one.
    SetLumivexINIPath(nullptr);
    SetLumivexINIPath(g_folder.c_str());

    struct Lookup {
        const char *section;
        const char *key;
        char type;
        uint32_t size;
    };
    static const Lookup kLookups[] = {
        {"Lumivex", "DebugMode", 'd', 4},
        {"Lumivex", "DebugMode", 'd', 4}, // the second from the cache
        {"Lumivex", "Level", 'x', 8},
        {"Lumivex", "Folder", 's', 16},
        {"Lumivex", "Folder", 's', 1},
        {nullptr, "ModelSeries", 's', 64},
        {"01013A5D", nullptr, 's', 8},
        {nullptr, nullptr, 's', 8},
        {"", "", 'X', 8},
        {"Lumivex", "Bad", 'q', 8},
    };
    for (const Lookup &l : kLookups) {
        char value[64] = {};
        uint32_t n = l.size;
        ReadIniFile(LV_INI_FILE_NAME, l.section, l.key, value, &n, l.type);
    }
    // Per-model keys as the operations read them (decimal), the general
    // section's debug keys with their own types.
    static const char *const kModelKeys[] = {"LVLoadLibJpegWithDefaultName", "AutoPercent", "CDCBGLumDiff",
                                             "ExtraAdjCropCompensation", "KeepShadow", "PageMode",
                                             "ShadowAdjCropRear_Left", "UseBackgroundLum"};
    char value[64] = {};
    uint32_t n = sizeof value;
    for (const char *key : kModelKeys) {
        n = sizeof value;
        ReadScannerSettings(LV_INI_FILE_NAME, "01013A5D", key, value, &n, 'i');
    }
    n = 8;
    ReadIniFile(LV_INI_FILE_NAME, "Lumivex", "DEBUGLEVEL", value, &n, 'x');
    n = sizeof value;
    ReadIniFile(LV_INI_FILE_NAME, "Lumivex", "DEBUGPATH", value, &n, 's');
    n = sizeof value;
    ReadScannerSettings(LV_INI_FILE_NAME, "01013A5D", "Folder", value, &n, 's');
    return 0;
}
