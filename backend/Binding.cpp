// Binding.cpp - library search, dlopen and dlsym of the three libraries.
#include "Binding.h"

#include "Debug.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace mrz {

// Finds three libraries on disk, opens them at run time and fills the tables of function pointers
// the backend calls through. A load builds four candidate paths, opens the first that works,
// stores its handle in the one object Libs() returns and binds symbols from it; the matching free
// closes the handle and clears the pointers. A load overwrites the stored handle, so a free
// belongs before the next load of the same library. ProbeDriver keeps a handle of its own and
// leaves Libs() untouched.
const char *const kOlderEntryNames[kOlderEntryCount] = {
    "InitializeDriver",  "InitializeScanner",  "TerminateDriver",    "GetScannerAbility",   "GetScannerAbilityEx",
    "ResetScanner",      "GetLastStatusCode",  "GetScannerStatusEx", "GetScannerStatus",    "StartScanJob",
    "EndScanJob",        "GetADFStatus",       "SetScanParameter",   "SetGammaTable",       "SwitchStrip",
    "TuneScanLength",    "StartScan",          "StopScan",           "GetBackgroundRaster", "ReadScan",
    "ReadScanEx",        "ReadScanEx2",        "DoCancel",           "GetEOPStatus",        "SetBatchScanParameter",
    "SendPowerOffTime",  "SetPowerSavingTime", "GetDeviceList",      "DestroyDeviceList",   "SelectDevice",
    "ReadNVMData",       "WriteNVMData",       "SetNVRAMValue",      "GeneralOperation",    "ResetCalibrationData",
    "DoCalibrationData", "InitialButton",      "ReadPushButton",
};

namespace {

const char *const kLumivexOtherNames[25] = {
    "GrayQuality",
    "DeskewCrop",
    "MultiStream",
    "GetMultipleImage",
    "AdvColorDrop",
    "AdvColorDrop2",
    "EdgeCleanup",
    "AutoColorDetection",
    "BlankPageDetection",
    "AutoOrientation",
    "PunchHoleRemoval",
    "DoDespeckle",
    "BackgroundProcess",
    "SwitchBackground",
    "Merge2Side",
    "DoFilter",
    "lThreshold",
    "JpegEncoder",
    "IdentifyProductSetting",
    "JpegCrop",
    "JpegCropCont",
    "BookScanCorrection",
    "FormLinesRemoval",
    "PatchCode",
    "ColorRegistration",
};

constexpr const char *kLumivexFiles[2] = {"libLumivex.so_x64_1.0_merrow_rz_series",
                                          "libLumivex.so_x64_merrow_rz_series"};

// T comes from the pointer passed in, so the cast takes the signature declared for that member.
// dlsym matches the name alone and cannot check the signature.
template <typename T>
void bind(void *handle, const char *name, T &pointer)
{
    pointer = reinterpret_cast<T>(dlsym(handle, name));
}

// The first candidate that opens, or null. Candidates beside the backend
// are skipped when its folder is unknown.
void *openFirst(const std::array<std::string, 4> &candidates, const char *what)
{
    for (const std::string &path : candidates) {
        if (path.empty())
            continue;
        DBG(2, "=>dlopen(), path = %s\n", path.c_str());
        // RTLD_LOCAL keeps a library's symbols out of the lookup for libraries opened later, so
        // plain names such as StartScan or FreeMemory cannot be picked up by another one.
        void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle) {
            DBG(3, "<=dlopen(), %s<%p>\n", what, handle);
            return handle;
        }
        const char *message = dlerror();
        DBG(2, "!%s : %s\n", what, message ? message : "");
    }
    return nullptr;
}

// Entry points bound by a table of names into untyped slots.
template <size_t N>
void bindAll(void *handle, const char *const (&names)[N], void *(&slots)[N])
{
    // Slot i takes name i, so a name's position in its table is its index among the slots; the
    // shared N rejects arrays of unequal length at compile time.
    for (size_t i = 0; i < N; ++i)
        slots[i] = dlsym(handle, names[i]);
}

// A companion library in the backend's subfolder, then in the system's,
// under its first name and then under its second (when it has one).
std::array<std::string, 4> libraryCandidates(const char *first, const char *second)
{
    const std::string dir = BackendDirectory();
    auto beside = [&](const char *file) {
        return dir.empty() || !file ? std::string() : dir + "/" + kBackendName + "/" + file;
    };
    auto system = [](const char *file) {
        return file ? std::string(kSystemLibraryDir) + kBackendName + "/" + file : std::string();
    };
    // The first name is tried in both folders before the second is tried in either. Without a
    // second name the last two entries are empty and openFirst passes over them.
    return {beside(first), system(first), beside(second), system(second)};
}

// dlclose with its log line; true when the library is gone.
bool closeLibrary(void *handle, const char *what)
{
    const bool ok = dlclose(handle) == 0;
    DBG(2, "dlclose(%s<%p>), status = %s\n", what, handle, ok ? "SANE_STATUS_GOOD" : "SANE_STATUS_IO_ERROR");
    return ok;
}

std::array<std::string, 4> driverCandidates(const std::string &model)
{
    const std::string dir = BackendDirectory();
    return {DriverCandidate(0, dir, model), DriverCandidate(1, dir, model), DriverCandidate(2, dir, model),
            DriverCandidate(3, dir, model)};
}

// The include expands to one bind call per entry, with the name serving as both symbol and ZvApi
// member. The same list declares the members, so declaration and binding stay in step.
void bindZv(void *handle, ZvApi &zv)
{
#define MRZ_ZV_ENTRY(name) bind(handle, #name, zv.name);
#include "ZvEntries.inc"
#undef MRZ_ZV_ENTRY
}

} // namespace

Libraries &Libs()
{
    static Libraries libraries;
    return libraries;
}

std::string BackendDirectory()
{
    DBG(2, "=>GetBackendCurrentPathByDladdr()\n");
    std::string result;
    Dl_info info{};
    // This function's own address lies inside the backend's file, so dladdr reports that file and
    // not the frontend's executable.
    if (dladdr(reinterpret_cast<void *>(&BackendDirectory), &info) != 0 && info.dli_fname) {
        DBG(2, "info.dli_fname: %s\n", info.dli_fname);
        char resolved[PATH_MAX];
        // realpath follows symbolic links, so the folder is that of the real file, not of a link
        // to it. On failure the result stays empty and only the system folder is searched.
        if (realpath(info.dli_fname, resolved)) {
            DBG(2, "realpath: %s\n", resolved);
            std::string path(resolved);
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                result = slash == 0 ? "/" : path.substr(0, slash);
            DBG(2, "dirname: %s\n", result.c_str());
        }
    }
    DBG(2, "<=GetBackendCurrentPathByDladdr()\n");
    return result;
}

bool IsSafeModelName(const std::string &model)
{
    // A slash is not among the accepted characters, so the name stays one path component. RZ.1
    // passes, while RZ..1 and a/b are refused.
    if (model.empty() || model.size() > 127 || model.find("..") != std::string::npos)
        return false;
    for (char c : model) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

std::string DriverCandidate(int index, const std::string &backendDir, const std::string &model)
{
    // Even indexes mean the backend's folder, odd ones the system's, and 0 and 1 carry the longer
    // ending. Model M1 at index 1 gives /usr/local/lib64/sane/merrow_rz_series/M1_x64.so.1.0;
    // index 3 gives the same path ending in _x64.so.
    const bool besideBackend = index == 0 || index == 2;
    if (besideBackend && backendDir.empty())
        return {};
    const std::string base = besideBackend ? backendDir + "/" : std::string(kSystemLibraryDir);
    const char *ending = index < 2 ? "_x64.so.1.0" : "_x64.so";
    return base + kBackendName + "/" + model + ending;
}

bool LoadLLD(const std::string &model)
{
    DBG(2, "=>LoadLLD(), modelName = %s\n", model.c_str());
    Libraries &libs = Libs();
    libs.hDLL = nullptr;
    if (!IsSafeModelName(model)) {
        DBG(1, "model name [ %s ] refused\n", model.c_str());
        return false;
    }
    libs.hDLL = openFirst(driverCandidates(model), "g_hDLL");
    if (!libs.hDLL)
        return false;
    // Pointers of both sets are cleared so that nothing of an earlier
    // driver stays callable.
    libs.zv = ZvApi{};
    std::fill(std::begin(libs.older), std::end(libs.older), nullptr);
    // One symbol decides the interface: with it the zv set is bound and older stays null, without
    // it the reverse. A true result means that a driver opened, not that every entry was found.
    libs.newZvApi = dlsym(libs.hDLL, "ZVInitializeDriver") != nullptr;
    if (libs.newZvApi) {
        bindZv(libs.hDLL, libs.zv);
    } else {
        bindAll(libs.hDLL, kOlderEntryNames, libs.older);
    }
    DBG(2, "<=LoadLLD()\n");
    return true;
}

void FreeLLD()
{
    DBG(2, "=>FreeLLD()\n");
    Libraries &libs = Libs();
    // When dlclose fails, the handle and pointers are kept, so a later call can try again.
    if (libs.hDLL && closeLibrary(libs.hDLL, "g_hDLL")) {
        libs.hDLL = nullptr;
        libs.zv = ZvApi{};
        std::fill(std::begin(libs.older), std::end(libs.older), nullptr);
    }
    DBG(2, "<=FreeLLD()\n");
}

bool LoadLumivex()
{
    DBG(2, "=>LoadLumivex()\n");
    Libraries &libs = Libs();
    libs.hLumivexLib = openFirst(libraryCandidates(kLumivexFiles[0], kLumivexFiles[1]), "g_hLumivexLib");
    if (!libs.hLumivexLib)
        return false;
    LvApi &lv = libs.lv;
    bind(libs.hLumivexLib, "InitializeLib", lv.InitializeLib);
    bind(libs.hLumivexLib, "InitializeLibEx", lv.InitializeLibEx);
    bind(libs.hLumivexLib, "InitializeLibEx2", lv.InitializeLibEx2);
    bind(libs.hLumivexLib, "TerminateLib", lv.TerminateLib);
    bind(libs.hLumivexLib, "FreeMemory", lv.FreeMemory);
    bind(libs.hLumivexLib, "JpegDecoder", lv.JpegDecoder);
    bind(libs.hLumivexLib, "SetDebugMode", lv.SetDebugMode);
    bindAll(libs.hLumivexLib, kLumivexOtherNames, lv.others);
    DBG(2, "<=LoadLumivex()\n");
    return true;
}

void FreeLumivex()
{
    DBG(2, "=>FreeLumivex()\n");
    Libraries &libs = Libs();
    if (libs.hLumivexLib && closeLibrary(libs.hLumivexLib, "g_hLumivexLib")) {
        libs.hLumivexLib = nullptr;
        // These addresses point into the closed library; once they are null, the LV_ wrappers
        // return -4005 instead of calling them.
        libs.lv = LvApi{};
    }
    DBG(2, "<=FreeLumivex()\n");
}

bool LoadColorMatchLib()
{
    DBG(2, "=>LoadColorMatchLib()\n");
    Libraries &libs = Libs();
    libs.hColorMatchLib = openFirst(libraryCandidates("libZVCMS.so_x64", nullptr), "g_hColorMatchLib");
    if (!libs.hColorMatchLib)
        return false;
    CmsApi &cms = libs.cms;
    bind(libs.hColorMatchLib, "ZV_Icc_SetProfile", cms.ZV_Icc_SetProfile);
    bind(libs.hColorMatchLib, "ZV_Icc_SetIntent", cms.ZV_Icc_SetIntent);
    bind(libs.hColorMatchLib, "ZV_Icc_Adjust", cms.ZV_Icc_Adjust);
    bind(libs.hColorMatchLib, "ZV_Icc_Convert2", cms.ZV_Icc_Convert2);
    DBG(2, "<=LoadColorMatchLib()\n");
    return true;
}

void FreeColorMatchLib()
{
    Libraries &libs = Libs();
    if (libs.hColorMatchLib && closeLibrary(libs.hColorMatchLib, "g_hColorMatchLib")) {
        libs.hColorMatchLib = nullptr;
        libs.cms = CmsApi{};
    }
}

// Slots 6 and 7 are the positions of GetLastStatusCode and GetScannerStatusEx in kOlderEntryNames,
// so reordering that table would make these casts call the wrong function. The second is asked
// only when the first is unbound, not when its call fails. The calls' return values are ignored,
// and code stays 0 unless the driver writes it.
int64_t OlderLastStatus()
{
    Libraries &libs = Libs();
    using LastStatusProc = long (*)(long, long *);
    using StatusExProc = long (*)(long, long, long, long *);
    long code = 0;
    if (auto *last = reinterpret_cast<LastStatusProc>(libs.older[6])) {
        DBG(3, "=>GetLastStatusCode()\n");
        last(0, &code);
        DBG(3, "<=GetLastStatusCode(), error_code = %ld\n", code);
    } else if (auto *ex = reinterpret_cast<StatusExProc>(libs.older[7])) {
        DBG(3, "=>GetScannerStatusEx()\n");
        ex(0, 0, 0, &code);
        DBG(3, "<=GetScannerStatusEx(), error_code = %ld\n", code);
    }
    return code;
}

long LV_InitializeLibEx()
{
    auto *f = Libs().lv.InitializeLibEx;
    if (!f)
        return -4005;
    uint32_t out = 0;
    return f("merrow_rz_series", &out);
}

long LV_InitializeLibEx2(uint32_t vid, uint32_t pid)
{
    auto *f = Libs().lv.InitializeLibEx2;
    if (!f)
        return -4005;
    char device[20] = {};
    // The masks hold each ID to four digits, so the text is 17 characters and fits the 20 bytes
    // with its NUL. IDs 0xABC and 0x12 give vid_0ABC&pid_0012.
    std::snprintf(device, sizeof device, "vid_%04X&pid_%04X", vid & 0xFFFFu, pid & 0xFFFFu);
    uint32_t out = 0;
    return f("merrow_rz_series", device, nullptr, nullptr, &out);
}

long LV_TerminateLib()
{
    auto *f = Libs().lv.TerminateLib;
    return f ? f() : -4005;
}

ProbeDriver::ProbeDriver(const std::string &model)
{
    // A refused name or a failed open leaves m_handle null, and Probe then returns false. dlopen
    // counts references, so the destructor's dlclose does not unload a driver that Libs() also
    // holds.
    if (IsSafeModelName(model))
        m_handle = openFirst(driverCandidates(model), "hDLL");
}

ProbeDriver::~ProbeDriver()
{
    if (m_handle)
        dlclose(m_handle);
}

bool ProbeDriver::Probe(const char *identity)
{
    if (!m_handle)
        return false;
    decltype(&::ZVInitializeDriver) init = nullptr;
    decltype(&::ZVTerminateDriver) term = nullptr;
    decltype(&::ZVInitializeDevice) initDevice = nullptr;
    decltype(&::ZVTerminateDevice) termDevice = nullptr;
    bind(m_handle, "ZVInitializeDriver", init);
    bind(m_handle, "ZVTerminateDriver", term);
    bind(m_handle, "ZVInitializeDevice", initDevice);
    bind(m_handle, "ZVTerminateDevice", termDevice);
    // All four must be present before the first call, so that whatever gets initialised can also
    // be terminated.
    if (!init || !term || !initDevice || !termDevice)
        return false;
    if (init(kControlId) != 0)
        return false;
    DBG(2, "DeviceIdentify = %s\n", identity);
    uint32_t device = 0;
    // The status of this call is the answer. The device is terminated only if it was initialised,
    // the driver in both cases, because its own initialisation has already succeeded.
    const bool found = initDevice(kControlId, identity, &device) == 0;
    if (found)
        termDevice(kControlId, &device);
    term(kControlId);
    return found;
}

} // namespace mrz
