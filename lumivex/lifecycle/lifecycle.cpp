/*
 * lifecycle.cpp - reference-counted initialisation and termination.
 *
 * The whole of InitializeLibEx2 and TerminateLib runs under one mutex,
 * so a second client never sees a half-done first initialisation, and
 * data shared by every client (orientation templates, analysis pools,
 * magnification data) is released only when the last client leaves.
 *
 * The exports here (InitializeLib*, TerminateLib, SetDebugMode,
 * IdentifyProductSetting) are declared in lumivex.h. What the families
 * read of this work (the brand setting, the orientation entry, the
 * initialisation count) is kept in the frame, below them.
 */
#include <malloc.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "families/analysis.h"
#include "families/carrier.h"
#include "families/cropdeskew.h"
#include "families/jpeg.h"
#include "families/multi_image.h"
#include "families/multidoc.h"
#include "families/orientation.h"
#include "families/recognition.h"
#include "families/repair.h"
#include "frame/boundary.h"
#include "frame/brand.h"
#include "frame/identification.h"
#include "frame/init_count.h"
#include "frame/kept_blocks.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/orientation_entry.h"
#include "frame/process_state.h"
#include "frame/settings.h"
#include "frame/version.h"
#include "lifecycle/libjpeg_switch.h"
#include "lumivex/lumivex.h"

namespace {

constexpr uint32_t kInitialisedOutWord = 0xFFFFFFFF;
constexpr uint32_t kUnchangedWord = 0;

struct LifecycleState {
    std::mutex mutex;
    std::atomic<bool> debugSettingsSet{false};
};

lv::ProcessState<LifecycleState> g_state;

LifecycleState &state() { return g_state.get(); }

void logResetLine(int count)
{
    LVLOG(LV_LOG_ENTRY, "Reset the algorithms (BGP, CDC, M2S, JPG, PCR, CFP) state. nLVInitializeCount = %d\n", count);
}

void logVersionLine() { LVLOG(LV_LOG_ENTRY, "Lumivex version: %s, OpenMP=%d\n", lv::LV_VERSION_TEXT, 0); }

// Initialise steps of every module; each creates its lock only once.
void initializeModules()
{
    MemoryUsage_Initialize();
    cfpInitialize();
    cdcInitialize();
    jpgInitialize();
    pcrInitialize();
}

void terminateModules()
{
    cfpTerminate();
    cdcTerminate();
    jpgTerminate();
    pcrTerminate();
}

// The reset of every family, in the order the families expect it.
void resetFamilies()
{
    cdcResetCDC();
    m2sResetM2S();
    cdcResetPageInProgress(0);
    cdcResetPageInProgress(1);
    cdcStop();
    jpgEncoderStop();
    jpgDecoderStop();
    pcrStop();
    jpgLVReset(nullptr, 1);
    jpgReset(nullptr, 1);
    jpgCropStop();
    cfpReset(0, nullptr);
    cfpReset(1, nullptr);
    cfpStop();
}

// Data every client shares; released only by the last one.
void releaseSharedData()
{
    AOGetTemplateTable(1);
    QYFreeAllPools();
    IM_Terminate();
}

// Everything of the last termination from the family reset on.
void releaseEverything()
{
    resetFamilies();
    jpgLibJPEGFreeLibrary();
    terminateModules();
    lv::freeIniCache();
    if (lv::debugWord() & LV_DEBUG_TRACKING) {
        LVLOG(LV_LOG_ENTRY, "Out: Current memory usage: Internal=%u, Total=%u\n", MemoryUsageInternal_Current(),
              MemoryUsage_Current());
        LVLOG(LV_LOG_ENTRY, "Out: Maximum memory usage: Internal=%u, Total=%u\n", MemoryUsageInternal_Max(),
              MemoryUsage_Max());
    }
    MemoryUsage_CurrentList();
    MemoryUsage_Reset();
    // No client is left to use the large blocks freed during the session.
    lv::releaseKeptBlocks();
    // The work's smaller buffers went back to the C library's heaps, one
    // per thread that called; what those heaps hold free goes back to the
    // system too (all but the top of each thread's heap, which the C
    // library keeps below its own threshold).
    malloc_trim(0);
}

std::string withTrailingSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

// Applies the level rule of SetDebugMode: a level nibble of 1 or 2 means
// 3; a nibble above 4 switches allocation tracking on.
uint32_t normaliseDebugWord(uint32_t word)
{
    const uint32_t nibble = word & 0xF;
    if (nibble == 1 || nibble == 2)
        word = (word & ~0xFu) | 3;
    if ((word & 0xF) > 4)
        word |= LV_DEBUG_TRACKING;
    return word;
}

// First initialisation: debug settings from the caller or the settings file.
void readDebugSettings()
{
    LifecycleState &s = state();
    if (!s.debugSettingsSet) {
        lv::setDebugWord(0);
        s.debugSettingsSet = true;
        LVLOG(LV_LOG_ENTRY, "In...Set debug info.\n");
        char home[260];
        GetHomeDirectory(home, sizeof home);
        SetFixedFolder(home);
    }
    bool fromIni = false;
    int64_t level = 0;
    uint32_t size = sizeof level;
    if (ReadIniFile(LV_INI_FILE_NAME, LV_INI_GENERAL_SECTION, "DEBUGLEVEL", &level, &size, 'x') == 0) {
        fromIni = true;
        uint32_t word = normaliseDebugWord(static_cast<uint32_t>(level));
        if (word != 0) {
            int32_t flag = 0;
            size = sizeof flag;
            if (ReadIniFile(LV_INI_FILE_NAME, LV_INI_GENERAL_SECTION, "DEBUGIMAGE", &flag, &size, 'd') == 0 &&
                flag == 1)
                word |= LV_DEBUG_DUMPS;
            flag = 0;
            size = sizeof flag;
            if (ReadIniFile(LV_INI_FILE_NAME, LV_INI_GENERAL_SECTION, "DEBUGANALYSIS", &flag, &size, 'd') == 0 &&
                flag == 1)
                word |= LV_DEBUG_TRACKING;
        }
        lv::setDebugWord(word);
    }
    char path[261] = {};
    size = sizeof path;
    if (ReadIniFile(LV_INI_FILE_NAME, LV_INI_GENERAL_SECTION, "DEBUGPATH", path, &size, 's') == 0) {
        fromIni = true;
        SetFixedFolder(withTrailingSlash(path).c_str());
    }
    const std::string libraryFolder = lv::libraryFolder();
    if (lv::debugWord() != 0) {
        DebugVarInitilize(lv::debugWord(), nullptr);
        MDBG(LV_LOG_DETAIL, "", "", "***** Location of Lumivex : %s\n", libraryFolder.c_str());
    }
    MDBG(LV_LOG_DETAIL, "", "", "***** Lumivex version: %s, OpenMP=%d\n", lv::LV_VERSION_TEXT, 0);
    if (fromIni)
        LVLOG(LV_LOG_ENTRY, "Read Debug settings from INI file. HasReadFromINI=%d, nDebugLevel=0x%08X, DebugPath=%s\n",
              1, lv::debugWord(), lv::debugFolder().c_str());
}

// First initialisation: the brand setting, per model through the matched
// scanner's sections, then the general section. 0 is the ordinary brand;
// any value above it the Tessaly brand, below it the ordinary one.
void readBrandSetting()
{
    int32_t value = 0;
    uint32_t size = sizeof value;
    const std::string device = lv::matchedDevice();
    const bool found = ReadScannerSettings(LV_INI_FILE_NAME, device.c_str(), "IsTessaly", &value, &size, 'd') == 0;
    lv::setTessaly(found && value > 0);
    if (found)
        LVLOG(LV_LOG_ENTRY, "Read brand setting from INI file. IsTessaly=%d\n", value > 0 ? 1 : 0);
}

// The links between families that the layers do not allow as calls: the
// crop engine's carrier-sheet route and the orientation entry of the crop,
// merge and multi-document paths. They are there from the load on, so an
// export works the same before the first initialisation as after it.
void installFamilyLinks()
{
    lv::installOrientationEntry(&AODetectOrientation, &AOEngineReady);
    cdcsInstallCropEntry();
    MCDSetDetectAngle(&AODetectOrientation);
}

// Load and unload of the shared object. The magnification data are read
// at the load too (the first initialisation reads them again), so that
// ImageMagnification corrects a page before the first initialisation as
// after it.
__attribute__((constructor)) void onLoad()
{
    installFamilyLinks();
    initializeModules();
    IM_Initialize();
    jpgLVReset(nullptr, 1);
    jpgReset(nullptr, 1);
    cfpReset(0, nullptr);
    cfpReset(1, nullptr);
}

// The records the library keeps while loaded go with it: the backend loads
// and unloads it at every open and close.
void releaseProcessState()
{
    // Images still queued for GetMultipleImage go with the library.
    MultiImageQueueRelease();
    cdcReleaseProcessState();
    QYReleaseProcessState();
    lv::releaseIdentificationState();
    lv::releaseSettingsState();
    lv::releaseMemoryState();
    lv::releaseLoggerState();
    g_state.release();
}

__attribute__((destructor)) void onUnload()
{
    {
        LifecycleState &s = state();
        std::lock_guard lock(s.mutex);
        lv::setTessaly(false);
        const int count = lv::initializeCounter();
        if (count > 0)
            LVLOG(LV_LOG_ENTRY, "Warning!!Calling in the wrong order, nLVInitializeCount=%d\n", count);
        logResetLine(count);
        lv::initializeCounter() = 0;
        if (count > 0)
            releaseSharedData();
        else
            IM_Terminate(); // read at the load
        releaseEverything();
    }
    releaseProcessState();
}

} // namespace

namespace impl {

long InitializeLibEx2(const char *, const char *deviceString, void *, void *, uint32_t *out)
{
    if (out != nullptr)
        *out = kUnchangedWord;
    LVLOG(LV_LOG_ENTRY, "In\n");
    LifecycleState &s = state();
    std::lock_guard lock(s.mutex);
    int count = lv::initializeCounter();
    if (count < 0) {
        LVLOG(LV_LOG_ENTRY, "Warning!!Calling in the wrong order, nLVInitializeCount=%d\n", count);
        count = 1;
    } else {
        ++count;
    }
    lv::initializeCounter() = count;
    const bool first = count == 1;
    if (first) {
        initializeModules();
        readDebugSettings();
    }
    LVLOG(LV_LOG_ENTRY, "Enable JpegEncoderFunc and JpegDecoderFunc.\n");
    MatchDeviceAtStartup(deviceString, LV_MATCH_PRIORITY_STARTUP);
    if (first) {
        readBrandSetting();
        LVLOG(LV_LOG_ENTRY, "Set to use Zorvik AO.\n");
        IM_Initialize();
        long productStatus = 0;
        ::IdentifyProductSetting(nullptr, nullptr, &productStatus);
        logResetLine(count);
        lv::bindLibJpeg(lv::matchedDevice());
        resetFamilies();
    }
    if (out != nullptr)
        *out = kInitialisedOutWord;
    LVLOG(LV_LOG_ENTRY, "Out: Success, LVInitializeCount = %d, DebugLevel = 0x%X\n", count, lv::debugWord());
    return 0;
}

long TerminateLib(void)
{
    LVLOG(LV_LOG_ENTRY, "In: TerminateLib\n");
    LifecycleState &s = state();
    std::lock_guard lock(s.mutex);
    int count = lv::initializeCounter();
    if (count < 1)
        LVLOG(LV_LOG_ENTRY, "Warning!!Calling in the wrong order, nLVInitializeCount=%d\n", count);
    else
        lv::initializeCounter() = --count;
    if (count >= 1) {
        LVLOG(LV_LOG_ENTRY, "Out: TerminateLib, nLVInitializeCount = %d\n", count);
        return 0;
    }
    lv::setTessaly(false);
    MultiImageQueueFreeAll();
    {
        auto storeLock = MCDLockStore();
        MCDReleaseStore(MCDResultStore());
    }
    logResetLine(count);
    logVersionLine();
    releaseSharedData();
    releaseEverything();
    LVLOG(LV_LOG_ENTRY, "Out: TerminateLib, nLVInitializeCount = %d\n", count);
    MDBG(LV_LOG_DETAIL, "", "", "\n\n\n");
    return 0;
}

long SetDebugMode(uint32_t debugWord, const char *folder)
{
    LVLOG(LV_LOG_ENTRY, "In\n");
    const uint32_t previous = lv::debugWord();
    const uint32_t word = normaliseDebugWord(debugWord);
    lv::setDebugWord(word);
    std::string target = lv::debugFolder();
    if (folder != nullptr) {
        target.assign(folder, strnlen(folder, 511));
        if (!target.empty() && target.back() != '/')
            target += '/';
    }
    if (target.empty())
        target = lv::libraryFolder();
    SetFixedFolder(target.c_str());
    state().debugSettingsSet = true;
    if (previous == 0) {
        MDBG(LV_LOG_DETAIL, "", "", "***** Current Path : %s\n", lv::libraryFolder().c_str());
        MDBG(LV_LOG_DETAIL, "", "", "***** Lumivex version: %s, OpenMP=%d\n", lv::LV_VERSION_TEXT, 0);
    }
    LVLOG(LV_LOG_ENTRY, "Out\n");
    return 0;
}

long IdentifyProductSetting(const char *identifier, const char *dataFile, long *pStatus)
{
    LVLOG(LV_LOG_ENTRY, "In: ID=0x%s, DataFile=%s\n", identifier ? identifier : "(null)",
          dataFile ? dataFile : "(null)");
    ResetProductSetting();
    if (pStatus != nullptr)
        *pStatus = 0;
    LVLOG(LV_LOG_ENTRY, "Out: Success\n");
    return 0;
}

} // namespace impl

extern "C" {

LUMIVEX_API long InitializeLibEx2(const char *key, const char *deviceString, void *reserved1, void *reserved2,
                                  uint32_t *out)
{
    return lv::guarded("InitializeLibEx2", lv::fixedAnswer(0),
                       [&] { return impl::InitializeLibEx2(key, deviceString, reserved1, reserved2, out); });
}

LUMIVEX_API long InitializeLib(const char *key)
{
    return lv::guarded("InitializeLib", lv::fixedAnswer(0),
                       [&] { return impl::InitializeLibEx2(key, nullptr, nullptr, nullptr, nullptr); });
}

LUMIVEX_API long InitializeLibEx(const char *key, uint32_t *out)
{
    return lv::guarded("InitializeLibEx", lv::fixedAnswer(0),
                       [&] { return impl::InitializeLibEx2(key, nullptr, nullptr, nullptr, out); });
}

LUMIVEX_API long TerminateLib(void)
{
    return lv::guarded("TerminateLib", lv::fixedAnswer(0), [] { return impl::TerminateLib(); });
}

LUMIVEX_API long SetDebugMode(uint32_t debugWord, const char *folder)
{
    return lv::guarded("SetDebugMode", lv::fixedAnswer(0), [&] { return impl::SetDebugMode(debugWord, folder); });
}

LUMIVEX_API long IdentifyProductSetting(const char *identifier, const char *dataFile, long *pStatus)
{
    return lv::guarded("IdentifyProductSetting", lv::fixedAnswer(0),
                       [&] { return impl::IdentifyProductSetting(identifier, dataFile, pStatus); });
}

LUMIVEX_API void SetAndroidAssetManager(void) {}

} // extern "C"
