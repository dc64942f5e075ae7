// zvapi_driver.cpp - the driver's lifetime: ZVInitializeDriverEx,
// ZVInitializeDriver, ZVTerminateDriver, ZVGetDeviceList, ZVMemFree and
// ZVSetDebugMode.
#include "api/DriverState.h"

#include "io/IoObject.h"
#include "job/CLumivex.h"
#include "manager/CScannerManager.h"
#include "support/ByteOrder.h"
#include "support/CDriverSetting.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include "zvlld/zvapi.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace zvlld {

namespace {

struct DriverState {
    std::mutex lifeLock; // initialisation and termination
    uint32_t initCount = 0;
    std::unique_ptr<CScannerManager> manager;
    std::atomic<CScannerManager *> published{nullptr};
    std::unique_ptr<CLumivex> lumivex;
};

DriverState &State()
{
    static DriverState state;
    return state;
}

// 16 bits of the control ID: the low half, or the high half when that is 0.
uint16_t ControlId16(uint32_t controlId)
{
    const uint16_t low = static_cast<uint16_t>(controlId & 0xFFFF);
    return low != 0 ? low : static_cast<uint16_t>(controlId >> 16);
}

// Releases, in this order, whatever exists: running jobs and devices, the
// JPEG part, the registry with its buffers, the TCP/IP id list, the manager.
// Jobs stop before the JPEG part ends: their threads may still use it.
void ReleaseDriverObjects(DriverState &st)
{
    if (st.manager) {
        // Copied first: ending a device must not disturb the walk.
        for (uint32_t handle : st.manager->HandlesWithStartedPages()) {
            ZVStopJob(0, &handle);
            ZVTerminateDevice(0, &handle);
        }
    }
    if (st.lumivex) {
        st.lumivex->Terminate();
        st.lumivex.reset();
    }
    ReleaseClientBufferRegistry();
    DeleteIPAddressList();
    st.published.store(nullptr);
    st.manager.reset();
}

} // namespace

CScannerManager *CurrentScannerManager() { return State().published.load(); }

uint32_t DriverInitCount()
{
    DriverState &st = State();
    std::lock_guard<std::mutex> lock(st.lifeLock);
    return st.initCount;
}

} // namespace zvlld

using namespace zvlld;

/*
 * ZVInitializeDriverEx()
 *   Input:  controlId  the client's fixed value; 16 bits of it go into every
 *                      command block
 *           settings   not read
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR when the debug-file path does not fit; -UVAR_ALLOCATE_MEMORY_FAILED when an
 *           object cannot be made; -UVAR_SYSTEM_ERROR when the JPEG part does not start
 *   Notes:
 *     (1) Counted: only the first call builds the state (log, control ID,
 *         scanner manager with its device enumeration, buffer registry,
 *         JPEG part); later calls share it.
 *     (2) A failure releases everything made so far; no exit line is logged.
 */
ZVAPI ZVSTATUS ZVInitializeDriverEx(uint32_t controlId, void * /*settings*/)
{
    DriverState &st = State();
    std::lock_guard<std::mutex> lock(st.lifeLock);
    if (st.initCount > 0) {
        DbgPrintf(1, "=> ZVInitializeDriverEx ");
        ++st.initCount;
        DbgPrintf(1, "<= ZVInitializeDriverEx ret=%d", 0);
        return 0;
    }
    try {
        if (!InitializeDbg(nullptr))
            return -UVAR_PARAMETER_CHECK_ERROR;
        DbgPrintf(1, "=> ZVInitializeDriverEx ");

        const uint16_t id = ControlId16(controlId);
        CScannerManager::SetCtrlID(id);
        writeBE16(IoObject::bInquiryCommand + 1, id);

        int64_t result = 0;
        try {
            st.manager = std::make_unique<CScannerManager>();
            st.published.store(st.manager.get());
            ClientBufferRegistry();
            st.lumivex = std::make_unique<CLumivex>();
            if (!st.lumivex->Initialize()) {
                st.lumivex->Terminate();
                st.lumivex.reset();
                result = -UVAR_SYSTEM_ERROR;
            }
        } catch (const std::bad_alloc &) {
            result = -UVAR_ALLOCATE_MEMORY_FAILED;
        }
        if (result != 0) {
            ReleaseDriverObjects(st);
            TerminateDbg();
            ReleaseDriverSetting();
            return result;
        }
        st.initCount = 1;
        DbgPrintf(1, "<= ZVInitializeDriverEx ret=%d", 0);
        return 0;
    } catch (...) {
        ReleaseDriverObjects(st);
        TerminateDbg();
        ReleaseDriverSetting();
        return -UVAR_UNKNOW_ERROR;
    }
}

/*
 * ZVInitializeDriver()
 *   ZVInitializeDriverEx(controlId, null).
 */
ZVAPI ZVSTATUS ZVInitializeDriver(uint32_t controlId) { return ZVInitializeDriverEx(controlId, nullptr); }

/*
 * ZVTerminateDriver()
 *   Return: 0, always
 *   Notes:
 *     (1) Only the call that matches the first initialisation releases the
 *         state: devices with a job under way have the job stopped and are
 *         closed, then the JPEG part ends, then the registry (with every
 *         client buffer still in it), the TCP/IP id list and the manager go,
 *         then the log closes.
 *     (2) Without an initialised driver the same steps run on nothing.
 */
ZVAPI ZVSTATUS ZVTerminateDriver(uint32_t /*controlId*/)
{
    DriverState &st = State();
    std::lock_guard<std::mutex> lock(st.lifeLock);
    try {
        DbgPrintf(1, "=> ZVTerminateDriver");
        if (st.initCount > 1) {
            --st.initCount;
            DbgPrintf(1, "<= ZVTerminateDriver ret=%d", 0);
            return 0;
        }
        ReleaseDriverObjects(st);
        st.initCount = 0;
        DbgPrintf(1, "<= ZVTerminateDriver ret=%d", 0);
        TerminateDbg();
        ReleaseDriverSetting();
    } catch (...) {
        st.initCount = 0;
    }
    return 0;
}

/*
 * ZVGetDeviceList()
 *   Input:  *list  null: a new list from the client buffer registry (given
 *                  back with ZVMemFree); otherwise the caller's list,
 *                  refilled in place
 *   Output: count  devices in the list
 *   Return: 0; -UVAR_ALLOCATE_MEMORY_FAILED when a buffer could not be allocated (count 0); -UVAR_PARAMETER_CHECK_ERROR
 *           for a null list or count pointer
 *   Notes:
 *     (1) Without an initialised driver a temporary manager enumerates the
 *         devices; the buffers still come from the process-wide registry,
 *         so they can be given back.
 */
ZVAPI ZVSTATUS ZVGetDeviceList(uint32_t /*controlId*/, DEVLIST **list, int64_t *count)
{
    if (count)
        *count = 0;
    DbgPrintf(1, "=> ZVGetDeviceList ");
    int64_t result = 0;
    try {
        if (!list || !count) {
            result = -UVAR_PARAMETER_CHECK_ERROR;
        } else {
            CScannerManager *manager = CurrentScannerManager();
            std::unique_ptr<CScannerManager> temporary;
            if (!manager) {
                try {
                    temporary = std::make_unique<CScannerManager>();
                } catch (const std::bad_alloc &) {
                    temporary.reset();
                }
                manager = temporary.get();
            }
            if (manager)
                result = manager->GetDeviceInformationArray(list, count);
        }
    } catch (const std::bad_alloc &) {
        result = -UVAR_ALLOCATE_MEMORY_FAILED;
        *count = 0;
    } catch (...) {
        result = -UVAR_UNKNOW_ERROR;
        *count = 0;
    }
    DbgPrintf(1, "<= ZVGetDeviceList ret=%d", static_cast<int>(result));
    return result;
}

/*
 * ZVMemFree()
 *   Gives back a buffer the driver handed out. A null pointer, or one the
 *   registry did not hand out, changes nothing.
 *   Return: 0
 */
ZVAPI ZVSTATUS ZVMemFree(uint32_t /*controlId*/, void *buffer)
{
    DbgPrintf(1, "=> ZVMemFree");
    if (CLLDMemoryManager *registry = ExistingClientBufferRegistry())
        registry->DeleteMem(buffer);
    DbgPrintf(1, "<= ZVMemFree ret=%d", 0);
    return 0;
}

/*
 * ZVSetDebugMode()
 *   Sets the debug level and the save path (created with its parents, mode
 *   0700; refused unless absolute, without "..", fitting, and private to
 *   this user). The open log keeps its own level and file.
 *   Return: 0
 */
ZVAPI ZVSTATUS ZVSetDebugMode(uint32_t /*controlId*/, uint32_t level, const char *path)
{
    try {
        SetDbgInf(level, path);
        DbgPrintf(1, "*** DebugLevel: %d", static_cast<int>(level));
        DbgPrintf(1, "*** DebugPath: %s", path ? path : "");
    } catch (...) {
    }
    return 0;
}
