// recording_families.cpp - recording stand-ins of the family seams.
#include "recording_families.h"

#include <algorithm>
#include <mutex>

#include "families/analysis.h"
#include "families/carrier.h"
#include "families/cropdeskew.h"
#include "families/jpeg.h"
#include "families/multi_image.h"
#include "families/multidoc.h"
#include "families/orientation.h"
#include "families/recognition.h"
#include "families/repair.h"

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string loadablePath;
    // Set by a load of loadablePath and cleared by jpgLibJPEGFreeLibrary.
    bool bound = false;
    // Set by jpgTurnOffLibJPEG; only rec::resetLibJpegSwitch clears it, so it survives a
    // termination.
    bool switchedOff = false;
};

// Never destroyed: the library's unload hook still calls in after static
// destructors have run.
Recorder &recorder()
{
    static auto *r = new Recorder;
    return *r;
}

// Takes the mutex itself, and std::mutex is not recursive: a caller must not hold the lock when it
// records.
void record(const std::string &call)
{
    std::lock_guard lock(recorder().mutex);
    recorder().calls.push_back(call);
}

// A non-zero all wins over the id, which is then not looked at; otherwise a null id gives "null"
// and id 1 gives "1".
std::string idArgument(uint8_t *id, long all) { return all ? "all" : (id ? std::to_string(*id) : "null"); }

} // namespace

namespace rec {

// Returns a copy made under the lock, so a test can walk it while the library goes on recording.
std::vector<std::string> calls()
{
    std::lock_guard lock(recorder().mutex);
    return recorder().calls;
}

// Empties the call list only; the bound state, the switch and the loadable path stay.
void clear()
{
    std::lock_guard lock(recorder().mutex);
    recorder().calls.clear();
}

void setLoadablePath(const std::string &path)
{
    std::lock_guard lock(recorder().mutex);
    recorder().loadablePath = path;
}

bool libJpegBound()
{
    std::lock_guard lock(recorder().mutex);
    return recorder().bound;
}

bool libJpegSwitchedOff()
{
    std::lock_guard lock(recorder().mutex);
    return recorder().switchedOff;
}

void resetLibJpegSwitch()
{
    std::lock_guard lock(recorder().mutex);
    recorder().switchedOff = false;
}

} // namespace rec

void jpgInitialize() { record("jpgInitialize"); }
void jpgTerminate() { record("jpgTerminate"); }
void jpgEncoderStop() { record("jpgEncoderStop"); }
void jpgDecoderStop() { record("jpgDecoderStop"); }
void jpgCropStop() { record("jpgCropStop"); }
void jpgReset(uint8_t *id, long all) { record("jpgReset(" + idArgument(id, all) + ")"); }
void jpgLVReset(uint8_t *id, long all) { record("jpgLVReset(" + idArgument(id, all) + ")"); }
// Returns 0 and stores status 0 whether or not the path matched. The outcome shows only in the
// bound flag, which jpgLVIsLibJPEGLoaded reports.
long jpgLibJPEGLoadLibrary(const char *path, long *status)
{
    record(std::string("jpgLibJPEGLoadLibrary(") + (path ? path : "null") + ")");
    // Locked only after record() has released the mutex; the other way round would deadlock.
    std::lock_guard lock(recorder().mutex);
    // An exact text comparison, with no look at the disk. A path that does not match leaves an
    // earlier binding in place.
    if (path != nullptr && recorder().loadablePath == path)
        recorder().bound = true;
    if (status != nullptr)
        *status = 0;
    return 0;
}
void jpgLibJPEGFreeLibrary()
{
    // Recorded even when nothing is bound, which is why the order test sees it after a failed
    // load.
    record("jpgLibJPEGFreeLibrary");
    std::lock_guard lock(recorder().mutex);
    recorder().bound = false;
}
int jpgLibJPEGGetLibraryFileName(char *buffer, long capacity)
{
    static const char name[] = "libjpeg.so.62";
    // sizeof counts the terminator, so the name needs 14 bytes: a capacity of 13 is refused with 0
    // and the buffer is left untouched.
    if (buffer == nullptr || capacity < static_cast<long>(sizeof name))
        return 0;
    std::copy(name, name + sizeof name, buffer);
    return 1;
}
int jpgLVIsLibJPEGLoaded() { return rec::libJpegBound() ? 1 : 0; }
// Reports the switch inverted, and independently of whether a library is bound.
int jpgLibJPEGEnabled() { return rec::libJpegSwitchedOff() ? 0 : 1; }
void jpgTurnOffLibJPEG()
{
    record("jpgTurnOffLibJPEG");
    std::lock_guard lock(recorder().mutex);
    recorder().switchedOff = true;
}

void cdcInitialize() { record("cdcInitialize"); }
void cdcTerminate() { record("cdcTerminate"); }
// Left out of the record, as is the next one, so a call to either does not disturb the expected
// lists.
void cdcReleaseProcessState() {}
void QYReleaseProcessState() {}
void cdcResetCDC() { record("cdcResetCDC"); }
void cdcResetPageInProgress(int side) { record("cdcResetPageInProgress(" + std::to_string(side) + ")"); }
void cdcStop() { record("cdcStop"); }

void cfpInitialize() { record("cfpInitialize"); }
void cfpTerminate() { record("cfpTerminate"); }
long cfpReset(long side, long *status)
{
    // The side is part of the recorded text, so kFamilyReset can require side 0 before side 1.
    record("cfpReset(" + std::to_string(side) + ")");
    if (status != nullptr)
        *status = 0;
    return 0;
}
void cfpStop() { record("cfpStop"); }
void m2sResetM2S() { record("m2sResetM2S"); }
void cdcsInstallCropEntry() {}

long QYFreeAllPools()
{
    record("QYFreeAllPools");
    return 0;
}

long AODetectOrientation(const uint8_t *, int64_t *, uint8_t, long, long, long, long, long *, long *, long, long, long,
                         long, long, long)
{
    record("AODetectOrientation");
    return 0;
}
long AOEngineReady() { return 0; }
void *AOGetTemplateTable(int op)
{
    // The argument is recorded because kSharedRelease expects this call with 1.
    record("AOGetTemplateTable(" + std::to_string(op) + ")");
    return nullptr;
}

long IM_Initialize()
{
    record("IM_Initialize");
    return 0;
}
void IM_Terminate() { record("IM_Terminate"); }

void pcrInitialize() { record("pcrInitialize"); }
void pcrTerminate() { record("pcrTerminate"); }
void pcrStop() { record("pcrStop"); }

void MultiImageQueueFreeAll() { record("MultiImageQueueFreeAll"); }
void MultiImageQueueRelease() {}

// The multi-document store: its hook and release are not recorded.
void MCDSetDetectAngle(MCDDetectAngleFunc) {}
// The same store on each call; callers get a reference to it, so changes persist between calls.
MCDStore &MCDResultStore()
{
    static MCDStore store;
    return store;
}
// The lock moves out to the caller and is held until the caller drops it. Its mutex is separate
// from the recorder's, so recording while holding it does not deadlock.
std::unique_lock<std::mutex> MCDLockStore()
{
    static std::mutex m;
    return std::unique_lock<std::mutex>(m);
}
// Assigning a fresh store drops the old contents while references to the store stay valid.
void MCDReleaseStore(MCDStore &store) { store = MCDStore{}; }
