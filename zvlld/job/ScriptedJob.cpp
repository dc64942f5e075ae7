// ScriptedJob.cpp - scripted pages in place of the device: a test seam for
// the driver API's scan flow (block sizes, stop and cancel, page-mode
// hand-over, status reporting) without a scanner. Active only while a test
// has set a script with SetScriptedPages; jobs then do the job start's
// device steps and deliver the scripted pages instead of reading the device.

#include "job/ClientReadBack.h"
#include "job/GammaTables.h"
#include "job/ScanJob.h"
#include "job/ScriptedJob.h"

#include "device/CScanner.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace zvlld {
namespace {

// Runs a scan job whose pages come from a list set in advance. ScriptedStartJob copies the list,
// performs the device steps inside the I/O section and then stores the run in the item, where the
// other entry points find it through runOf. ScriptedReadThread picks a page by dwPageCounter and
// hands it to the client callback in blocks, while ScriptedEndPage counts ended pages and clears
// dwRunning when the job is over. ScriptedEndJob takes the run out again, joins the page-mode
// thread and closes the section. JobLock guards the run pointer, the hand-over mutex guards the
// stop flag, and CriticalSection the client's stop and cancel flags.
constexpr uint32_t kLog = 1;
constexpr uint32_t kDefaultTransferSize = 65536;
// The hand-over wait wakes at least this often, so a cancel flag set without a notify is still
// noticed.
constexpr std::chrono::milliseconds kPageWaitPoll{100};

std::mutex g_scriptLock;
std::vector<ScriptedPage> g_script;

// The item owns its run through the job layer's deleter.
void destroyRun(ScriptedJobRun *run) { delete run; }

// The lock covers only the fetch of the pointer. The run stays valid until ScriptedEndJob moves it
// out of the item, so callers must be finished with it by then. Null means that no scripted job is
// stored.
ScriptedJobRun *runOf(const CScannerManagerScannerItem *item)
{
    std::lock_guard<std::mutex> lock(item->JobState.JobLock);
    return item->JobState.ScriptedRun.get();
}

SCANPARAMETER_VER200 apScan(const CScannerManagerScannerItem &item)
{
    SCANPARAMETER_VER200 p{};
    item.pScanner->GetAPScanParameter(&p);
    return p;
}

// Returns a copy, so a later SetScriptedPages does not change the pages of a job already started.
std::vector<ScriptedPage> scriptedPages()
{
    std::lock_guard<std::mutex> lock(g_scriptLock);
    return g_script;
}

// The flag comes by reference so that it is read after the lock is taken; a by-value parameter
// would be read before.
bool readFlag(CScannerManagerScannerItem &item, const uint8_t &flag)
{
    std::lock_guard<std::mutex> lock(item.JobState.CriticalSection);
    return flag != 0;
}

// Device read thread of a page-mode job: between pages it waits until
// ZVStartScan (or a cancel) releases it, and acknowledges the release.
void *ioThread(void *arg)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(arg);
    ScriptedJobRun *run = runOf(item);
    const size_t pages = run ? run->pages.size() : 0;
    // There is one wait fewer than there are pages: three pages give two waits. Without a run the
    // page count is 0, so the body, which dereferences run, is not entered.
    for (size_t page = 0; page + 1 < pages; ++page) {
        std::unique_lock<std::mutex> lock(item->PageHandOver.Mutex);
        item->PageHandOver.bWaiting = 1;
        item->PageHandOver.Condition.notify_all();
        // readFlag takes CriticalSection while the hand-over mutex is held. Code holding
        // CriticalSection must therefore not lock this mutex, or the two could deadlock.
        while (item->PageHandOver.bWaiting && !run->stop && !readFlag(*item, item->JobState.bCancel))
            item->PageHandOver.Condition.wait_for(lock, kPageWaitPoll);
        // Must be taken before bWaiting is cleared below: a flag cleared by someone else means a
        // release, a flag still set means that stop or cancel ended the wait. Only a release is
        // acknowledged.
        const bool released = !item->PageHandOver.bWaiting;
        item->PageHandOver.bWaiting = 0;
        if (released)
            item->PageHandOver.bAcknowledged = 1;
        item->PageHandOver.Condition.notify_all();
        const bool stop = run->stop;
        lock.unlock();
        if (stop || !released)
            break;
    }
    // Reached after the last page as well as after a stop or cancel, so a waiter on the condition
    // learns in each case that no further hand-over comes.
    std::lock_guard<std::mutex> lock(item->PageHandOver.Mutex);
    item->PageHandOver.bEnded = 1;
    item->PageHandOver.Condition.notify_all();
    return nullptr;
}

// A status of 0 is replaced by -UVAR_UNKNOW_ERROR, so a failed start does not leave a success code
// in the item. Returns false so that callers can return the call itself.
bool failJobStart(CScannerManagerScannerItem &item, const ZVObj &object)
{
    item.lLastStatus = object.GetLastStatus() != 0 ? object.GetLastStatus() : -UVAR_UNKNOW_ERROR;
    return false;
}

} // namespace

bool ScriptedStartJob(CScannerManagerScannerItem *item)
{
    IoObject &io = *item->pIoObject;
    CScanner &scanner = *item->pScanner;
    JobLayerPtr<ScriptedJobRun> run(new ScriptedJobRun, destroyRun);
    const SCANPARAMETER_VER200 scan = apScan(*item);
    run->pages = scriptedPages();

    // The section is opened only after the preparation succeeded. A failure of either leaves
    // through failJobStart without IoLockEnd, since no section is held yet.
    if (!io.PrepareReadImage() || !io.IoLockStart())
        return failJobStart(*item, io);
    run->sectionHeld = true;
    // For failures between opening the section and storing the run: ScriptedEndJob would find no
    // run and so would not close the section.
    auto abandon = [&](const ZVObj &why) {
        io.IoLockEnd();
        return failJobStart(*item, why);
    };

    // The re-read has already put its own status into the item, so abandon is not used here; it
    // would overwrite that status.
    if (!RereadNvmAtJobStart(item)) {
        io.IoLockEnd();
        return false;
    }
    if (!SendQueuedImage(item))
        return abandon(io);
    // bChanged is cleared only after the tables were sent, so a failed transfer is tried again by
    // the next job.
    if (item->Gamma.bChanged) {
        DbgPrintf(kLog, "IOThread:Send Gamma");
        if (!SendGammaTables(item, scan))
            return abandon(io);
        item->Gamma.bChanged = 0;
    }
    if (const ZVObj *failed = StartImprinterForJob(item, scan))
        return abandon(*failed);

    // The move below empties run, but the thread handle still has to be written into the object.
    ScriptedJobRun *started = run.get();
    {
        std::lock_guard<std::mutex> lock(item->JobState.JobLock);
        item->JobState.ScriptedRun = std::move(run);
    }
    item->JobState.dwRunning = 1;
    if ((scan.CtrlMode & 0x1) && scanner.GetFeature(DF_PAGE_MODE)) {
        {
            // Set before the thread exists: with a single page the thread sets bEnded at once, and
            // a later reset to 0 would erase that.
            std::lock_guard<std::mutex> lock(item->PageHandOver.Mutex);
            item->PageHandOver.bWaitAllowed = 1;
            item->PageHandOver.bEnded = 0;
        }
        if (!CreateZvThread(&started->ioThread, ioThread, item, nullptr)) {
            // Marks the handle so that ScriptedEndJob does not join a thread that was never
            // created.
            InitialInvalidZvThread(&started->ioThread);
            item->lLastStatus = -UVAR_SYSTEM_ERROR;
            return false; // the caller ends the job, which closes the section
        }
    }
    return true;
}

// Ends the page numbered by the pages ended so far. With two good pages the first call uses index
// 0 and leaves dwRunning set, as 1 < 2; the second uses index 1 and clears it. A failed page or a
// cancel clears it earlier. A call past the script fails with -UVAR_NO_PAPER_IN_ADF, and without a
// run the call succeeds.
bool ScriptedEndPage(CScannerManagerScannerItem *item)
{
    ScriptedJobRun *run = runOf(item);
    if (!run) {
        item->JobState.dwRunning = 0;
        return true;
    }
    const uint32_t index = item->JobState.dwEndedPages;
    const bool scripted = index < run->pages.size();
    const ScriptedPage page = scripted ? run->pages[index] : ScriptedPage{};
    ++item->JobState.dwEndedPages;
    item->lLastMessage = page.message;
    const bool failed = !scripted || page.status != 0;
    if (failed)
        item->lLastStatus = scripted ? page.status : -UVAR_NO_PAPER_IN_ADF;
    if (failed || readFlag(*item, item->JobState.bCancel) || item->JobState.dwEndedPages >= run->pages.size())
        item->JobState.dwRunning = 0;
    return !failed;
}

bool ScriptedEndJob(CScannerManagerScannerItem *item)
{
    JobLayerPtr<ScriptedJobRun> run{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> lock(item->JobState.JobLock);
        // From here on runOf returns null. The local pointer deletes the run on return, after the
        // thread that reads it was joined.
        run = std::move(item->JobState.ScriptedRun);
    }
    if (run) {
        {
            // Setting stop under the mutex keeps the wake-up from being lost. The scope ends
            // before the join, because the thread needs the same mutex to finish.
            std::lock_guard<std::mutex> lock(item->PageHandOver.Mutex);
            run->stop = true;
            item->PageHandOver.Condition.notify_all();
        }
        if (IsValidZvThread(&run->ioThread))
            WaitZvThread(&run->ioThread);
        if (run->sectionHeld) {
            item->pIoObject->FinishReadImage();
            item->pIoObject->IoLockEnd();
        }
    }
    ClearJobItemState(item);
    return true;
}

void *ScriptedReadThread(void *arg)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(arg);
    ScriptedJobRun *run = runOf(item);
    // The counter starts at 1 for the first page. A counter of 0 wraps to 0xFFFFFFFF, which lies
    // outside the script and is reported as no paper.
    const uint32_t index = item->JobState.dwPageCounter - 1;
    const bool scripted = run && index < run->pages.size();
    const ScriptedPage page = scripted ? run->pages[index] : ScriptedPage{};
    STATUSLIST_VER200 list{};
    ImageBackFunc callback = item->ClientCallback.pFunction;
    if (!scripted || page.status != 0) {
        // A failed page gives one callback without data, with size 0xFFFFFFFF and -1 for lines and
        // pixels. ImageInfo keeps its former values.
        AnalyzeStatusToList(scripted ? page.status : -UVAR_NO_PAPER_IN_ADF, 0, false, false, false, &list);
        if (callback)
            callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle, nullptr, 0xFFFFFFFFu, -1, -1, &list);
        return nullptr;
    }

    const uint64_t total = uint64_t{page.bytesPerLine} * page.lines;
    std::vector<uint8_t> data(static_cast<size_t>(total));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(index * 31 + i);
    uint32_t block = item->ClientCallback.dwBlockSize != 0 ? item->ClientCallback.dwBlockSize : kDefaultTransferSize;
    // With 2544 bytes per line the default 65536 becomes 63600, which is 25 lines. A block shorter
    // than a line is kept, and the callback then gets a line count of 0.
    if (page.bytesPerLine != 0 && block >= page.bytesPerLine)
        block -= block % page.bytesPerLine; // whole lines per call
    block = std::max<uint32_t>(block, 1);

    for (uint64_t at = 0; at < total;) {
        if (readFlag(*item, item->ClientCallback.bStop) || readFlag(*item, item->JobState.bCancel))
            break;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, total - at));
        const bool last = at + n == total;
        // The page's message travels only with the last block; a page stopped earlier does not
        // report it here.
        AnalyzeStatusToList(0, last ? page.message : 0, last, false, false, &list);
        const int64_t lines = page.bytesPerLine ? n / page.bytesPerLine : -1;
        const int64_t answer = callback ? callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle,
                                                   data.data() + at, n, lines, page.pixels, &list)
                                        : 0;
        at += n;
        // Answer 1 ends the delivery of this page only; answer 2 also cancels the job.
        if (answer == 1)
            break;
        if (answer == 2) {
            CancelJob(item);
            break;
        }
    }
    // The image information describes the whole scripted page, even when a stop or cancel ended
    // the delivery early.
    const SCANPARAMETER_VER200 scan = apScan(*item);
    item->ImageInfo.dwWidth = page.pixels;
    item->ImageInfo.dwHeight = page.lines;
    item->ImageInfo.dwSize = static_cast<uint32_t>(total);
    item->ImageInfo.dwBytesPerLine = page.bytesPerLine;
    item->ImageInfo.dwModeBits = ImageModeBitsOf(scan);
    item->ImageInfo.wJPEGDRI = 0;
    return nullptr;
}

void SetScriptedPages(std::vector<ScriptedPage> pages)
{
    std::lock_guard<std::mutex> lock(g_scriptLock);
    g_script = std::move(pages);
}

bool ScriptedPagesSet()
{
    std::lock_guard<std::mutex> lock(g_scriptLock);
    return !g_script.empty();
}

bool ScriptedJobRuns(const CScannerManagerScannerItem *item) { return runOf(item) != nullptr; }

} // namespace zvlld
