// PageRelease.cpp - the scan's cancel and the page hand-over to the device
// read thread.

#include "job/PageRelease.h"

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "job/JobState.h"
#include "job/ScanJob.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/Dbg.h"

#include "zvlld/zvstatus.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace zvlld {
namespace {

constexpr uint32_t kLog = 1;
constexpr uint32_t kPagePollMs = 100;
constexpr uint32_t kDefaultPageWaitSeconds = 30;

} // namespace

bool PageWaitAllowed(CScannerManagerScannerItem &item)
{
    std::lock_guard<std::mutex> lock(item.PageHandOver.Mutex);
    return item.PageHandOver.bWaitAllowed != 0;
}

void DoCancel(CScannerManagerScannerItem *item)
{
    DbgPrintf(kLog, "=> DoCancel");
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(item->JobState.CriticalSection);
        cancelled = item->JobState.dwPageCounter != 0;
        if (cancelled)
            item->JobState.bCancel = 1;
    }
    if (cancelled)
        WakeDeviceReadForCancel(item);
    SCANPARAMETER_VER200 scan{};
    item->pScanner->GetAPScanParameter(&scan);
    if ((scan.CtrlMode & 0x1) && item->pScanner->GetFeature(DF_PAGE_MODE) && PageWaitAllowed(*item)) {
        DbgPrintf(kLog, " Page mode set event to let IOThread continue scan.");
        ReleasePageWait(*item);
    }
    DbgPrintf(kLog, "<= DoCancel ");
}

long ReleasePageWait(CScannerManagerScannerItem &item)
{
    // A page that goes on after an end of file is still being read: the
    // device read thread waits for no page call before it.
    if (const ScanJobState *job = JobOf(&item); job && job->eofContinuation)
        return UVAR_SUCCESS;
    const uint32_t timeout =
        item.pIoObject && item.pIoObject->dwIOTimeout != 0 && item.pIoObject->dwIOTimeout != UINT32_MAX
            ? item.pIoObject->dwIOTimeout
            : kDefaultPageWaitSeconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    auto expired = [&] { return std::chrono::steady_clock::now() >= deadline; };
    auto readFlags = [&](auto fn) {
        std::lock_guard<std::mutex> lock(item.PageHandOver.Mutex);
        return fn();
    };

    // Wait for the read thread to reach its wait (or to have ended).
    while (!readFlags([&] { return item.PageHandOver.bEnded || item.PageHandOver.bWaiting; })) {
        if (expired())
            return -UVAR_READ_ABORT;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPagePollMs));
    }
    bool waiting = readFlags([&] {
        const bool w = item.PageHandOver.bWaiting != 0;
        item.PageHandOver.bWaiting = 0;
        return w;
    });
    if (!waiting)
        return UVAR_SUCCESS;
    for (;;) {
        bool acknowledged = false;
        {
            std::lock_guard<std::mutex> lock(item.PageHandOver.Mutex);
            item.PageHandOver.Condition.notify_one();
            acknowledged = item.PageHandOver.bAcknowledged != 0 || item.PageHandOver.bEnded != 0;
            if (acknowledged)
                item.PageHandOver.bAcknowledged = 0;
        }
        if (acknowledged)
            return UVAR_SUCCESS;
        if (expired())
            return -UVAR_READ_ABORT;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPagePollMs));
    }
}

} // namespace zvlld
