// Binding.h - run-time binding of the driver, the image library and the
// colour-management library.
//
// The backend links none of the three. At sane_open each is looked for in
// the backend's own subfolder ("merrow_rz_series" beside the backend's file)
// and then in that subfolder of /usr/local/lib64/sane/, opened with dlopen
// (lazy, local symbols), and one pointer per entry point is bound with
// dlsym. A missing symbol leaves its pointer null; every caller tests it.
//
//   BackendDirectory          the folder of the backend's own file (dladdr)
//   IsSafeModelName           a model name fit to become part of a path
//   LoadLLD / FreeLLD         the driver of a model
//   LoadLumivex / FreeLumivex the image library
//   LoadColorMatchLib / FreeColorMatchLib  libZVCMS, when installed
//   ProbeDriver               a separately loaded driver for the listing's
//                             trial initialisation
#pragma once

#include "lumivex/lumivex.h"
#include "zvcms/ZVCMS.h"
#include "zvlld/zvapi.h"

#include <cstdint>
#include <string>

namespace mrz {

inline constexpr const char *kBackendName = "merrow_rz_series";
inline constexpr const char *kSystemLibraryDir = "/usr/local/lib64/sane/";
// Every driver call carries this ID; the scanner echoes it in its replies.
inline constexpr uint32_t kControlId = 0x4D525A31;

// The ZV entry points the backend calls.
struct ZvApi {
#define MRZ_ZV_ENTRY(name) decltype(&::name) name = nullptr;
#include "ZvEntries.inc"
#undef MRZ_ZV_ENTRY
};

// The image library's entry points: all 32 are bound, the backend calls six.
struct LvApi {
    decltype(&::InitializeLib) InitializeLib = nullptr;
    decltype(&::InitializeLibEx) InitializeLibEx = nullptr;
    decltype(&::InitializeLibEx2) InitializeLibEx2 = nullptr;
    decltype(&::TerminateLib) TerminateLib = nullptr;
    decltype(&::FreeMemory) FreeMemory = nullptr;
    decltype(&::JpegDecoder) JpegDecoder = nullptr;
    decltype(&::SetDebugMode) SetDebugMode = nullptr;
    // Bound for completeness of the library's interface, never called.
    void *others[25] = {};
};

// The colour-management library (libZVCMS).
struct CmsApi {
    decltype(&::ZV_Icc_SetProfile) ZV_Icc_SetProfile = nullptr;
    decltype(&::ZV_Icc_SetIntent) ZV_Icc_SetIntent = nullptr;
    decltype(&::ZV_Icc_Adjust) ZV_Icc_Adjust = nullptr;
    decltype(&::ZV_Icc_Convert2) ZV_Icc_Convert2 = nullptr;
};

// The older unprefixed driver interface, bound by name; OlderInterface.h
// names the entries its open, scan and status paths call.
inline constexpr int kOlderEntryCount = 38;
extern const char *const kOlderEntryNames[kOlderEntryCount];

struct Libraries {
    void *hDLL = nullptr;
    void *hLumivexLib = nullptr;
    void *hColorMatchLib = nullptr;
    bool newZvApi = false;
    ZvApi zv;
    LvApi lv;
    CmsApi cms;
    void *older[kOlderEntryCount] = {};
};

// The process's libraries; written only by the open and close sequences on
// the frontend's thread.
Libraries &Libs();

// Folder of the backend's own file, empty when it cannot be found.
std::string BackendDirectory();

// Letters, digits, '_', '-' and '.', without "..", at most 127 characters.
bool IsSafeModelName(const std::string &model);

// Candidate files of a driver model, in search order.
std::string DriverCandidate(int index, const std::string &backendDir, const std::string &model);

bool LoadLLD(const std::string &model);
void FreeLLD();
bool LoadLumivex();
void FreeLumivex();
bool LoadColorMatchLib();
void FreeColorMatchLib();

// The older driver's last status (0 when it cannot be asked).
int64_t OlderLastStatus();

// Image-library wrappers: the library's result, or -4005 when unbound.
long LV_InitializeLibEx();
long LV_InitializeLibEx2(uint32_t vid, uint32_t pid);
long LV_TerminateLib();

// A driver loaded on its own for one trial initialisation of the listing.
class ProbeDriver {
public:
    explicit ProbeDriver(const std::string &model);
    ~ProbeDriver();
    ProbeDriver(const ProbeDriver &) = delete;
    ProbeDriver &operator=(const ProbeDriver &) = delete;
    // True when the device answers a trial initialise/terminate.
    bool Probe(const char *identity);

private:
    void *m_handle = nullptr;
};

} // namespace mrz
