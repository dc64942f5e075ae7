// LVInterface.cpp - see LVInterface.h.
#include "lvjpeg/LVInterface.h"

#include "lvjpeg/LVDebugLog.h"
#include "lvjpeg/LVExports.h"
#include "lvjpeg/LVMemory.h"
#include "lvjpeg/LVOwnFolder.h"
#include "support/BuildProfile.h"

#include "crop/JPGCropIds.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "module/JPGJpeg.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace zvlld {

namespace {

// Counts library initialisations and does heavy work at the two ends of that count. InitializeLib
// raises g_count and, on reaching 1, prepares the JPEG module, sets default debug values unless
// some were set before, and binds libjpeg through BindLibJpeg. TerminateLib lowers the count and
// calls FinalReset once nothing is left, which clears the codec states before the library is
// unbound. The load and unload hooks run the module start-up and the same FinalReset outside the
// count. g_lock protects the count, the debug-set flag and the libjpeg file name.
constexpr uint32_t kLog = 0x80000001u;
constexpr const char *kLibJpegName = "libjpeg-turbo.so";
constexpr const char *kSimdEdition = "1, 3, 7, 0";
constexpr const char *kCheckerVariables[] = {"VALGRIND_OPTS", "MSAN_OPTIONS", "ASAN_OPTIONS", "TSAN_OPTIONS",
                                             "UBSAN_OPTIONS"};

// The count and the first and last bodies run under this one mutex, so a
// second caller never sees a count of 1 before the module is ready.
std::mutex g_lock;
int g_count = 0;
// Set by the first InitializeLib or by SetDebugMode and not cleared on termination, so settings a
// host chose beforehand survive later initialisation cycles.
bool g_debugSet = false;
const char *g_libJpegFile = kLibJpegName;

#define LV_LINE(format, ...)                                                                                           \
    MDBG(kLog, "", "", "[%s:%d] %s " format "\n", kLVInterfaceSource, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

std::string VersionText()
{
    // One byte more than the 64 passed on, so the zero fill still ends the text when 64 characters
    // are written.
    char text[65] = {};
    GetLibVersion(64, text);
    return text;
}

void ResetJpegStates()
{
    // Encoder and decoder are stopped before their states are reset. The id byte is a local zero
    // because no particular image is meant here, unlike ReleaseId in the crop entries, which
    // passes a page's own id.
    jpgEncoderStop();
    jpgDecoderStop();
    uint8_t none = 0;
    jpgLVReset(&none, 1);
    jpgReset(&none, 1);
    jpgCropStop();
}

bool UnderMemoryChecker()
{
    for (const char *name : kCheckerVariables)
        if (std::getenv(name) != nullptr)
            return true;
    return false;
}

void BindLibJpeg()
{
    // A binding that is already in place is kept, so a file name set for tests takes effect only
    // when a later first initialisation finds libjpeg unloaded.
    if (jpgLVIsLibJPEGLoaded())
        return;
    // libjpeg-turbo's SIMD code is kept away from memory checkers by that
    // one edition. The environment is never changed at run time (other
    // threads of the host may read it): when a checker runs and SIMD is not
    // already switched off by the user, the own codec serves instead.
    if (std::strcmp(CurrentBuildProfile().imageLibraryVersion, kSimdEdition) == 0 && UnderMemoryChecker() &&
        std::getenv("JSIMD_FORCENONE") == nullptr) {
        LV_LINE("Set libjpeg-turbo SIMD, nLVEnableLibJpegSIMD=%d.", 0);
        jpgTurnOffLibJPEG();
        return;
    }
    LV_LINE("Load libjpeg.");
    char folder[261] = {};
    GetCurrentPath(260, folder);
    // A name with a slash is taken as a full path. Otherwise it is appended to the folder with no
    // separator added, so the folder text has to end in a slash.
    const std::string file =
        std::strchr(g_libJpegFile, '/') == nullptr ? std::string(folder) + g_libJpegFile : std::string(g_libJpegFile);
    int64_t status = 0;
    jpgLibJPEGLoadLibrary(file.c_str(), &status);
    // Success is judged by the loaded state, not by the status value. A failed load does not fail
    // InitializeLib, which still returns 0.
    if (!jpgLVIsLibJPEGLoaded()) {
        LV_LINE("Load libjpeg failed! Disable libjpeg...");
        jpgTurnOffLibJPEG();
    }
}

void FinalReset()
{
    // Both callers hold g_lock, which is not recursive, so nothing in here may call
    // GetInitializeStatus.
    LV_LINE("Reset the algorithms (JPG) state. nLVInitializeCount = %d", g_count);
    LV_LINE("JPG Library Version: %s", VersionText().c_str());
    ResetJpegStates();
    // The states are reset first, while libjpeg is still bound, and the module is terminated last.
    jpgLibJPEGFreeLibrary();
    jpgTerminate();
    // The memory figures are read after the teardown, so they show what is still held, and before
    // MemoryUsage_Reset.
    if (LVDebugWord() & kLVDebugTrackMemory) {
        LV_LINE("Out: Current memory usage: Internal=%u, Total=%u", MemoryUsageInternal_Current(),
                MemoryUsage_Current());
        LV_LINE("Out: Maximum memory usage: Internal=%u, Total=%u", MemoryUsageInternal_Max(), MemoryUsage_Max());
    }
    MemoryUsage_CurrentList();
    MemoryUsage_Reset();
}

// Levels 5 to 15 in the low four bits switch memory tracking on: 0x14 has level 4 and stays as it
// is, 0x15 has level 5 and gains the flag.
uint32_t WithTracking(uint32_t word) { return (word & 0xF) > 4 ? word | kLVDebugTrackMemory : word; }

__attribute__((constructor)) void LibJPGInitialize()
{
    MemoryUsage_Initialize();
    jpgInitialize();
    uint8_t none = 0;
    jpgLVReset(&none, 1);
    jpgReset(&none, 1);
}

__attribute__((destructor)) void LibJPGTerminate()
{
    // This also runs after a balanced TerminateLib, so the steps of FinalReset must bear being
    // repeated.
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_count > 0)
        LV_LINE("Warning!!Calling in the wrong order, nLVInitializeCount=%d", g_count);
    g_count = 0;
    FinalReset();
}

} // namespace

int GetInitializeStatus()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_count;
}

long jpgLVLoadLumivex()
{
    LV_LINE("Bypass...");
    return 0;
}

void jpgLVFreeLumivex() { LV_LINE("Bypass..."); }

int jpgLVIsLibLumivexLoaded() { return 0; }

void LVSetLibJpegFileForTest(const char *path)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // The pointer is kept, not the text, so the caller's string must outlive its use by
    // BindLibJpeg.
    g_libJpegFile = path != nullptr ? path : kLibJpegName;
}

} // namespace zvlld

using namespace zvlld;

extern "C" {

long InitializeLib(char *)
{
    jpgLVLoadLumivex();
    LV_LINE("In");
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_count < 0) {
        LV_LINE("Warning!!Calling in the wrong order, nLVInitializeCount=%d", g_count);
        g_count = 1;
    } else {
        ++g_count;
    }
    if (g_count == 1) {
        // Repeats the start-up of the load hook, because an earlier last termination has run
        // jpgTerminate and the hook does not run again.
        MemoryUsage_Initialize();
        jpgInitialize();
        if (!g_debugSet) {
            DebugVarInitilize(0, "/tmp/");
            LVSetDebugWord(WithTracking(LVDebugWord()));
            g_debugSet = true;
            LV_LINE("In...Set debug info.");
        }
        BindLibJpeg();
        LV_LINE("Reset the algorithms (JPG) state. nLVInitializeCount = %d", g_count);
        LV_LINE("JPG Library Version: %s", VersionText().c_str());
        ResetJpegStates();
    }
    LV_LINE("Out: Success, nLVInitializeCount = %d", g_count);
    return 0;
}

long InitializeLibEx(char *text, unsigned int *) { return InitializeLib(text); }

long InitializeLibEx2(char *text, void *, void *, void *, unsigned int *) { return InitializeLib(text); }

long TerminateLib()
{
    jpgLVLoadLumivex();
    LV_LINE("In: TerminateLib");
    std::lock_guard<std::mutex> lock(g_lock);
    // A call without a matching initialisation leaves the count at 0 but still goes on to the
    // final reset. After two initialisations, the first call lowers 2 to 1 and returns early; the
    // second reaches 0 and resets.
    if (g_count < 1)
        LV_LINE("Warning!!Calling in the wrong order, nLVInitializeCount=%d", g_count);
    else
        --g_count;
    if (g_count > 0) {
        LV_LINE("Out: TerminateLib, nLVInitializeCount = %d", g_count);
        return 0;
    }
    FinalReset();
    LV_LINE("Out: TerminateLib, nLVInitializeCount = %d", g_count);
    MDBG(kLog, "", "", "\n\n\n");
    return 0;
}

long SetDebugMode(unsigned int debugWord, char *folder)
{
    jpgLVLoadLumivex();
    LV_LINE("In");
    LVSetDebugWord(WithTracking(debugWord));
    // Two bytes of the path size are left for the added slash and the ending zero. "/tmp" becomes
    // "/tmp/"; a null or empty folder becomes "./".
    std::string path = folder != nullptr ? std::string(folder, strnlen(folder, kLVDebugPathSize - 2)) : std::string();
    if (path.empty())
        path = "./";
    else if (path.back() != '/')
        path += '/';
    SetFixedFolder(path.c_str());
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_debugSet = true;
    }
    LV_LINE("JPG Library Version: %s", VersionText().c_str());
    LV_LINE("Out");
    return 0;
}

long GetLumivexVersion(long capacity, void *destination)
{
    jpgLVLoadLumivex();
    if (destination == nullptr || capacity <= 0)
        return 0;
    const std::string text = VersionText();
    // The whole destination is cleared, so a shorter text ends in zeros. If the text fills the
    // capacity there is no ending zero, and the caller must use the returned length.
    std::memset(destination, 0, static_cast<size_t>(capacity));
    const long n = std::min<long>(capacity, static_cast<long>(text.size()));
    std::memcpy(destination, text.data(), static_cast<size_t>(n));
    return n;
}

long IdentifyProductSetting(char *, void *, long *)
{
    jpgLVLoadLumivex();
    LV_LINE("Bypass");
    return 0;
}

long FreeMemory(void *block)
{
    jpgLVLoadLumivex();
    jpgLVIsLibLumivexLoaded();
    LVReleaseMemory(block);
    return 0;
}

long SetLumivexINIPath(char *)
{
    jpgLVLoadLumivex();
    return 0;
}

long SetAndroidAssetManager(void *)
{
    jpgLVLoadLumivex();
    return 0;
}

} // extern "C"
