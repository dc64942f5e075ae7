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

#include <algorithm>
#include <chrono>
#include <mutex>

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

std::chrono::seconds PageWaitLimit(const CScannerManagerScannerItem &item)
{
    const uint32_t timeout =
        item.pIoObject && item.pIoObject->dwIOTimeout != 0 && item.pIoObject->dwIOTimeout != UINT32_MAX
            ? item.pIoObject->dwIOTimeout
            : kDefaultPageWaitSeconds;
    return std::chrono::seconds(timeout);
}

long ReleasePageWait(CScannerManagerScannerItem &item)
{
    // A page that goes on after an end of file is still being read: the
    // device read thread waits for no page call before it.
    if (const ScanJobState *job = JobOf(&item); job && job->eofContinuation)
        return UVAR_SUCCESS;
    const auto deadline = std::chrono::steady_clock::now() + PageWaitLimit(item);
    // Each wait is woken by the read thread's change of the marks: a page
    // released this way goes on at once, not at the next poll. The polls
    // stay as the limit of one wait, and the release is signalled again at
    // each of them until the thread has seen it.
    auto waitFor = [&](std::unique_lock<std::mutex> &lock, auto done) {
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            item.PageHandOver.Condition.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                                           deadline - now, std::chrono::milliseconds(kPagePollMs)));
            if (!done())
                item.PageHandOver.Condition.notify_all();
        }
        return true;
    };

    std::unique_lock<std::mutex> lock(item.PageHandOver.Mutex);
    // Wait for the read thread to reach its wait (or to have ended).
    if (!waitFor(lock, [&] { return item.PageHandOver.bEnded || item.PageHandOver.bWaiting; }))
        return -UVAR_READ_ABORT;
    const bool waiting = item.PageHandOver.bWaiting != 0;
    item.PageHandOver.bWaiting = 0;
    if (!waiting)
        return UVAR_SUCCESS;
    item.PageHandOver.Condition.notify_all();
    if (!waitFor(lock, [&] { return item.PageHandOver.bAcknowledged || item.PageHandOver.bEnded; }))
        return -UVAR_READ_ABORT;
    item.PageHandOver.bAcknowledged = 0;
    return UVAR_SUCCESS;
}

} // namespace zvlld
