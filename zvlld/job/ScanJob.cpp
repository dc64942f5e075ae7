// ScanJob.cpp - stand-in scan job: job start device steps, scripted pages,
// the page-continue hand-over, the status list and the gamma download.

#include "job/ScanJob.h"
#include "device/InquiryData.h"

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/CImprinter.h"
#include "ops/ImageSend.h"
#include "ops/NvmOperations.h"
#include "ops/ScanControl.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zvlld {
namespace {

constexpr uint32_t kLog = 1;
constexpr uint32_t kDefaultTransferSize = 65536;
constexpr uint64_t kMaxPageBytes = 8u << 20;
constexpr uint16_t kGammaDataType = 0x0081;
constexpr uint32_t kPageWaitPollMs = 100;

// What the stand-in keeps per running job beyond the item's fields.
struct JobRun {
    std::vector<ScriptedPage> pages;
    bool sectionHeld = false;
    ZvThread ioThread = 0;
    bool stop = false; // guarded by the item's page-continue mutex
};

std::mutex g_jobsLock;
std::map<const CScannerManagerScannerItem *, std::unique_ptr<JobRun>> g_jobs;
std::mutex g_scriptLock;
std::vector<ScriptedPage> g_script;

JobRun *runOf(const CScannerManagerScannerItem *item)
{
    std::lock_guard<std::mutex> lock(g_jobsLock);
    auto it = g_jobs.find(item);
    return it == g_jobs.end() ? nullptr : it->second.get();
}

SCANPARAMETER_VER200 apScan(const CScannerManagerScannerItem &item)
{
    SCANPARAMETER_VER200 p{};
    item.pScanner->GetAPScanParameter(&p);
    return p;
}

bool isFeederMethod(uint16_t method) { return method == 1 || method == 4 || method == 5; }

std::vector<ScriptedPage> pagesFor(const SCANPARAMETER_VER200 &scan)
{
    {
        std::lock_guard<std::mutex> lock(g_scriptLock);
        if (!g_script.empty())
            return g_script;
    }
    ScriptedPage page;
    page.pixels = scan.PixelNum;
    page.bytesPerLine =
        scan.BytesPerLine != 0
            ? scan.BytesPerLine
            : std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{scan.PixelNum} * scan.BitsPerPixel + 7) / 8));
    const uint64_t maxLines = std::max<uint64_t>(1, kMaxPageBytes / page.bytesPerLine);
    page.lines = static_cast<uint32_t>(std::clamp<uint64_t>(scan.LineNum, 1, maxLines));
    return std::vector<ScriptedPage>(std::max<uint32_t>(1, scan.JobPages), page);
}

bool readFlag(CScannerManagerScannerItem &item, const uint8_t &flag)
{
    EnterZvCriticalSection(&item.ItemCriticalSection);
    const bool v = flag != 0;
    LeaveZvCriticalSection(&item.ItemCriticalSection);
    return v;
}

// Device read thread of a page-mode job: between pages it waits until
// ZVStartScan (or a cancel) releases it, and acknowledges the release.
void *ioThread(void *arg)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(arg);
    JobRun *run = runOf(item);
    const size_t pages = run ? run->pages.size() : 0;
    for (size_t page = 0; page + 1 < pages; ++page) {
        LockZvMutex(&item->PageContinueMutex);
        item->bPageWaiting = 1;
        while (item->bPageWaiting && !run->stop && !readFlag(*item, item->bCancel))
            TimedWaitZvCondition(&item->PageContinueCondition, &item->PageContinueMutex, kPageWaitPollMs);
        const bool released = !item->bPageWaiting;
        item->bPageWaiting = 0;
        if (released)
            item->bPageAcknowledged = 1;
        const bool stop = run->stop;
        UnlockZvMutex(&item->PageContinueMutex);
        if (stop || !released)
            break;
    }
    LockZvMutex(&item->PageContinueMutex);
    item->bPageEnded = 1;
    UnlockZvMutex(&item->PageContinueMutex);
    return nullptr;
}

uint32_t imageModeBits(const SCANPARAMETER_VER200 &scan)
{
    const uint32_t mode = scan.ScanMode & 0xFF;
    if (mode == 6)
        return 0x400;
    if (mode == 7)
        return 0x800;
    return ops::DeviceImageModeBit(mode, scan.BitsPerPixel);
}

bool failJobStart(CScannerManagerScannerItem &item, const ZVObj &object)
{
    item.lLastStatus = object.GetLastStatus() != 0 ? object.GetLastStatus() : -UVAR_UNKNOW_ERROR;
    return false;
}

// Gamma channel plan: (stored table, device channel) entries.
std::vector<std::pair<uint32_t, uint8_t>> gammaPlan(const CScanner &scanner, const SCANPARAMETER_VER200 &scan)
{
    const uint32_t m = scan.ScanMode;
    const uint32_t c = scan.ScanMode >> 24;
    const uint32_t f = scan.ColorFilter;
    const bool ycc = c == 1 || c == 2;
    const bool jpegColour = m == 0x3000004 || m == 0x4000004 || m == 0x5000004;
    const bool allChannels = m == 4 || ycc || jpegColour || f == 0;
    if (ycc && scanner.GetFeature(DF_YCC_GAMMA_FOURTH_TABLE))
        return {{4, 0}, {4, 1}, {4, 2}};
    if (scanner.GetFeature(DF_GAMMA_FOURTH_TABLE_ALL)) {
        if (allChannels)
            return {{4, 0}, {4, 1}, {4, 2}};
        return {{4, static_cast<uint8_t>(f - 1)}};
    }
    if (allChannels)
        return {{1, 0}, {2, 1}, {3, 2}};
    if (scanner.GetFeature(DF_FILTER_GAMMA_ALL_CHANNELS))
        return {{f, 0}, {f, 1}, {f, 2}};
    return {{f, static_cast<uint8_t>(f - 1)}};
}

} // namespace

bool CheckScanParameter(CScannerManagerScannerItem *item)
{
    static constexpr uint32_t kCodedModes[] = {0x01000004, 0x02000004, 0x03000004, 0x04000004, 0x05000004, 0x06000002,
                                               0x07000000, 0x07000001, 0x07000003, 0x07000005, 0x0B000000, 0x0B000001,
                                               0x0B000003, 0x0B000005, 0x0C000000, 0x0C000001, 0x0C000003, 0x0C000005,
                                               0x0D000000, 0x0D000001, 0x0D000003, 0x0D000005};
    const SCANPARAMETER_VER200 scan = apScan(*item);
    const char *reason = nullptr;
    if (scan.ScanMethod >= 6)
        reason = "scan method";
    else if (scan.ScanMode > 7 &&
             std::find(std::begin(kCodedModes), std::end(kCodedModes), scan.ScanMode) == std::end(kCodedModes))
        reason = "unknown scan mode";
    if (reason) {
        DbgPrintf(kLog, "Check Scan Parameter error = %s", reason);
        return false;
    }
    return true;
}

bool DoSendGammaTable(CScannerManagerScannerItem *item)
{
    if (!item->pGammaBuffer || item->wBytesPerHead == 0)
        return true;
    const SCANPARAMETER_VER200 scan = apScan(*item);
    const uint32_t L = item->wBytesPerHead / 4u;
    for (const auto &[table, channel] : gammaPlan(*item->pScanner, scan)) {
        if (table > 7)
            return false;
        std::vector<uint8_t> block(L + 8, 0);
        block[2] = 1;
        writeBE16(&block[3], static_cast<uint16_t>(L + 8));
        block[6] = channel;
        block[7] = 8;
        std::copy_n(item->pGammaBuffer.get() + table * L, L, block.begin() + 8);
        item->pScanner->AdjustSendingGammaTable(&block[8], static_cast<uint8_t>(table), L, &scan);
        if (item->pScanner->GetFeature(DF_COMPLEMENT_GAMMA))
            for (uint32_t i = 0; i < L; ++i)
                block[8 + i] = static_cast<uint8_t>(~block[8 + i]);
        if (!item->pIoObject->Send(block.data(), static_cast<uint32_t>(block.size()), kGammaDataType))
            return false;
    }
    return true;
}

bool StartJob(CScannerManagerScannerItem *item)
{
    IoObject &io = *item->pIoObject;
    CScanner &scanner = *item->pScanner;
    auto run = std::make_unique<JobRun>();
    const SCANPARAMETER_VER200 scan = apScan(*item);
    run->pages = pagesFor(scan);

    if (!io.PrepareReadImage() || !io.IoLockStart())
        return failJobStart(*item, io);
    run->sectionHeld = true;
    auto abandon = [&](const ZVObj &why) {
        io.IoLockEnd();
        return failJobStart(*item, why);
    };

    ZV_InquiryData_UNION inq{};
    scanner.GetInquiryData(&inq);
    if (scanner.GetFeature(DF_NVM_READ_AT_JOB) && (inq.Bytes[Inq::NvmAbilities] & Inq::NvmReadWhole)) {
        std::array<uint8_t, ops::kNvmReadBufferSize> nvm{};
        uint8_t version = 0;
        uint16_t length = 0;
        if (InternalReadNVMData_Full(item, nvm.data(), &version, &length) != UVAR_SUCCESS) {
            io.IoLockEnd();
            return false;
        }
        scanner.SetNVMData(nvm.data(), version, length);
    }
    if (item->bReadBackMode && item->dwSendLength != 0) {
        if (!io.Send(item->ImageHeader, sizeof item->ImageHeader, ops::kImageHeaderDataType) ||
            !io.Send(item->pSendBuffer.get(), item->dwSendLength, 0))
            return abandon(io);
        item->pSendBuffer.reset();
        item->dwSendLength = 0;
    }
    if (item->bGammaChanged) {
        DbgPrintf(kLog, "IOThread:Send Gamma");
        if (!DoSendGammaTable(item))
            return abandon(io);
        item->bGammaChanged = 0;
    }
    CImprinter *imprinter = item->pImprinter.get();
    if (imprinter && imprinter->IsFound() && isFeederMethod(scan.ScanMethod)) {
        const bool keepHead = (scan.ExtParam0 & 0x4000) != 0;
        if (!imprinter->StartImprinterMotor(imprinter->IsArmed() || keepHead))
            return abandon(*imprinter);
        if (imprinter->IsArmed() && !keepHead && !imprinter->EnableImprinterHead())
            return abandon(*imprinter);
    }

    JobRun *started = run.get();
    {
        std::lock_guard<std::mutex> lock(g_jobsLock);
        g_jobs[item] = std::move(run);
    }
    item->dwJobRunning = 1;
    if ((scan.CtrlMode & 0x1) && scanner.GetFeature(DF_PAGE_MODE)) {
        LockZvMutex(&item->PageContinueMutex);
        item->bPageWaitAllowed = 1;
        item->bPageEnded = 0;
        UnlockZvMutex(&item->PageContinueMutex);
        if (!CreateZvThread(&started->ioThread, ioThread, item, nullptr)) {
            InitialInvalidZvThread(&started->ioThread);
            item->lLastStatus = -UVAR_SYSTEM_ERROR;
            return false; // the caller ends the job, which closes the section
        }
    }
    return true;
}

void StartPage(CScannerManagerScannerItem *item) { item->lLastMessage = 0; }

bool EndPage(CScannerManagerScannerItem *item)
{
    JobRun *run = runOf(item);
    if (!run) {
        item->dwJobRunning = 0;
        return true;
    }
    const uint32_t index = item->dwEndedPages;
    const bool scripted = index < run->pages.size();
    const ScriptedPage page = scripted ? run->pages[index] : ScriptedPage{};
    ++item->dwEndedPages;
    item->lLastMessage = page.message;
    const bool failed = !scripted || page.status != 0;
    if (failed)
        item->lLastStatus = scripted ? page.status : -UVAR_NO_PAPER_IN_ADF;
    if (failed || readFlag(*item, item->bCancel) || item->dwEndedPages >= run->pages.size())
        item->dwJobRunning = 0;
    return !failed;
}

bool EndJob(CScannerManagerScannerItem *item)
{
    if (!item)
        return false;
    std::unique_ptr<JobRun> run;
    {
        std::lock_guard<std::mutex> lock(g_jobsLock);
        auto it = g_jobs.find(item);
        if (it != g_jobs.end()) {
            run = std::move(it->second);
            g_jobs.erase(it);
        }
    }
    if (run) {
        LockZvMutex(&item->PageContinueMutex);
        run->stop = true;
        SignalZvCondition(&item->PageContinueCondition);
        UnlockZvMutex(&item->PageContinueMutex);
        if (IsValidZvThread(&run->ioThread))
            WaitZvThread(&run->ioThread);
        if (run->sectionHeld) {
            item->pIoObject->FinishReadImage();
            item->pIoObject->IoLockEnd();
        }
    }
    item->dwPageCounter = 0;
    item->dwEndedPages = 0;
    EnterZvCriticalSection(&item->ItemCriticalSection);
    item->bCancel = 0;
    LeaveZvCriticalSection(&item->ItemCriticalSection);
    item->bBlockSizeFixed = 0;
    item->dwJobRunning = 0;
    LockZvMutex(&item->PageContinueMutex);
    item->bPageWaitAllowed = 0;
    UnlockZvMutex(&item->PageContinueMutex);
    return true;
}

void DoClearBackground(CScannerManagerScannerItem *item)
{
    if (!item)
        return;
    std::fill(std::begin(item->BackgroundMarkers), std::end(item->BackgroundMarkers), -1);
    std::fill(std::begin(item->PaddingValue), std::end(item->PaddingValue), 220);
}

void AnalyzeStatusToList(int64_t status, int64_t message, bool endOfPage, bool endOfFile, bool endOfScan,
                         STATUSLIST_VER200 *list)
{
    std::vector<int64_t> codes;
    if (status != 0)
        codes.push_back(status);
    if (message != 0)
        codes.push_back(message);
    if (endOfScan)
        codes.push_back(-UVAR_END_OF_SCAN);
    if (endOfFile)
        codes.push_back(-UVAR_END_OF_FILE);
    if (endOfPage)
        codes.push_back(-UVAR_END_OF_PAGE);
    *list = STATUSLIST_VER200{};
    list->Version = ZV_RECORD_VERSION;
    list->Size = sizeof *list;
    ExpandStatusCodes(codes, list->Status);
}

void *APReadThread(void *arg)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(arg);
    JobRun *run = runOf(item);
    const uint32_t index = item->dwPageCounter - 1;
    const bool scripted = run && index < run->pages.size();
    const ScriptedPage page = scripted ? run->pages[index] : ScriptedPage{};
    STATUSLIST_VER200 list{};
    ImageBackFunc callback = item->pCallback;
    if (!scripted || page.status != 0) {
        AnalyzeStatusToList(scripted ? page.status : -UVAR_NO_PAPER_IN_ADF, 0, false, false, false, &list);
        if (callback)
            callback(item->dwCallbackCtrlID, item->pCallbackHandle, nullptr, 0xFFFFFFFFu, -1, -1, &list);
        return nullptr;
    }

    const uint64_t total = uint64_t{page.bytesPerLine} * page.lines;
    std::vector<uint8_t> data(static_cast<size_t>(total));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(index * 31 + i);
    uint32_t block = item->dwBlockSize != 0 ? item->dwBlockSize : kDefaultTransferSize;
    if (page.bytesPerLine != 0 && block >= page.bytesPerLine)
        block -= block % page.bytesPerLine; // whole lines per call
    block = std::max<uint32_t>(block, 1);

    for (uint64_t at = 0; at < total;) {
        if (readFlag(*item, item->bStop) || readFlag(*item, item->bCancel))
            break;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, total - at));
        const bool last = at + n == total;
        AnalyzeStatusToList(0, last ? page.message : 0, last, false, false, &list);
        const int64_t lines = page.bytesPerLine ? n / page.bytesPerLine : -1;
        const int64_t answer = callback ? callback(item->dwCallbackCtrlID, item->pCallbackHandle, data.data() + at, n,
                                                   lines, page.pixels, &list)
                                        : 0;
        at += n;
        if (answer == 1)
            break;
        if (answer == 2) {
            DoCancel(item);
            break;
        }
    }
    const SCANPARAMETER_VER200 scan = apScan(*item);
    item->dwImageWidth = page.pixels;
    item->dwImageHeight = page.lines;
    item->dwImageSize = static_cast<uint32_t>(total);
    item->dwBytesPerLine = page.bytesPerLine;
    item->dwImageModeBits = imageModeBits(scan);
    item->wImageJPEGDRI = 0;
    return nullptr;
}

void SetScriptedPages(std::vector<ScriptedPage> pages)
{
    std::lock_guard<std::mutex> lock(g_scriptLock);
    g_script = std::move(pages);
}

} // namespace zvlld
