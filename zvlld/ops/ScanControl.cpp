// ScanControl.cpp - scan parameters, hardware processing, gamma, sensors,
// paper release, and the job and page frame around the scan job.

#include "ops/ScanControl.h"

#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "job/JobState.h"
#include "job/PageRelease.h"
#include "job/ClientReadBack.h"
#include "job/ScanJob.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceSection.h"
#include "ops/RecordLog.h"
#include "ops/ScanControlRules.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstring>
#include <thread>
#include <vector>

namespace zvlld {
namespace {

// Carries out the scan control calls for one scanner item, with JobState.dwRunning deciding
// whether a call may change settings or talk to the device. StartJobCall clears what the previous
// job left, the setters then store parameters, and StartScanCall starts the device job on the
// first page and one client read thread per page. StopScanCall joins that thread, closes the page
// and, once the job no longer runs, closes the job too. StopJobCall ends a job still running and
// puts the imprinter to rest. Failures come back as status codes, mostly drawn from the item's
// last status.
constexpr uint32_t kLog = 1;
constexpr uint16_t kHwResetDataType = 0x0098;
constexpr uint16_t kPaperReleaseDataType = 0x0099;
// Length of the whole reset record; StartJobCall also writes it into byte 3 of that record.
constexpr uint32_t kHwResetSize = 68;
constexpr uint32_t kPaperReleaseSize = 7;

ZV_InquiryData_UNION inquiryOf(const CScannerManagerScannerItem &item)
{
    ZV_InquiryData_UNION inq{};
    item.pScanner->GetInquiryData(&inq);
    return inq;
}

bool feature(const CScannerManagerScannerItem &item, uint32_t n) { return item.pScanner->GetFeature(n); }

// Returns a copy that starts zeroed, so callers may compare or keep it without touching the
// scanner's own record.
SCANPARAMETER_VER200 apScan(const CScannerManagerScannerItem &item)
{
    SCANPARAMETER_VER200 p{};
    item.pScanner->GetAPScanParameter(&p);
    return p;
}

// Hex dump of a client record: its Size field may lie, so at most the
// record's own size is dumped.
void dumpRecord(const void *record, uint16_t claimedSize, std::size_t recordSize)
{
    DbgDump(kLog, record, std::min<std::size_t>(claimedSize, recordSize));
}

// Decides in StopJobCall whether the imprinter's head and motor are stopped; with other scan
// methods they are left alone there.
bool isFeederMethod(uint16_t method) { return method == 1 || method == 4 || method == 5; }

// The stop flag is read by the client read thread: it changes under the
// item's critical section, like the cancel flag.
void setStop(CScannerManagerScannerItem &item, uint8_t value)
{
    std::lock_guard<std::mutex> lock(item.JobState.CriticalSection);
    item.ClientCallback.bStop = value;
}

} // namespace

// Head 0 is spread by recursion over heads 1 and 2, and filter 0 is then spread over filters 1 to
// 3. With head 1 or 2 the table goes to the one place GammaTableOffset gives for that head and
// filter.
long InternalSetGamma(CScannerManagerScannerItem *item, const uint8_t *table, uint32_t size, int32_t bits,
                      int32_t filter, int32_t head)
{
    DbgPrintf(kLog, "=> InternalSetGamma");
    DbgPrintf(kLog, " Size=%d   bits=%d   Filter=%d   head=%d", size, bits, filter, head);
    long rc = UVAR_SUCCESS;
    if (filter < 0 || filter > 3) {
        DbgPrintf(kLog, "Illegal Filter =%d", filter);
        rc = -UVAR_PARAMETER_CHECK_ERROR;
    } else if (head == 0) {
        // both heads; the inner results are not used
        for (int32_t h = 1; h <= 2; ++h) {
            // Head 0 with filter 0 makes six inner calls; head 0 with filter 2 makes two, one per
            // head.
            if (filter != 0) {
                InternalSetGamma(item, table, size, bits, filter, h);
            } else {
                for (int32_t f = 1; f <= 3; ++f)
                    InternalSetGamma(item, table, size, bits, f, h);
            }
        }
    } else if (head != 1 && head != 2) {
        DbgPrintf(kLog, "Illegal head =%d", head);
        rc = -UVAR_PARAMETER_CHECK_ERROR;
    } else if (!item->Gamma.pBuffer || size * 4 != item->Gamma.wBytesPerHead) {
        // A head's area holds four tables, so the size must be exactly a quarter of it: 256 bytes
        // for an area of 1024, 512 for one of 2048. The compare and copy below rely on this.
        rc = -UVAR_PARAMETER_CHECK_ERROR;
    } else {
        uint8_t *target =
            item->Gamma.pBuffer.get() + ops::GammaTableOffset(head, filter, size, item->Gamma.wBytesPerHead);
        const bool differs = std::memcmp(target, table, size) != 0;
        // While a job runs the stored table is left as it is; a different one is only logged and
        // the call still succeeds.
        if (item->JobState.dwRunning) {
            if (differs)
                DbgPrintf(kLog, "WARNING: GammaTable set different value in job");
        } else if (differs) {
            // Set only for a real difference, so storing the same table again does not mark the
            // gamma data as changed.
            item->Gamma.bChanged = 1;
            std::memcpy(target, table, size);
        }
    }
    DbgPrintf(kLog, "<= InternalSetGamma");
    return rc;
}

namespace ops {

// Outside a job the device section is opened before the argument is looked at, so a device failure
// is reported ahead of a null pointer. During a job no section is opened, because nothing is
// stored or sent.
long SetParameter(CScannerManagerScannerItem &item, const SCANPARAMETER_VER200 *parameters)
{
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!item.JobState.dwRunning && !section.Open(&rc))
        return rc;
    if (parameters == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    SCANPARAMETER_VER200 record;
    // The full record is copied whatever its Size field says, so the client must supply that many
    // bytes. Copying bytewise also means its pointer needs no alignment.
    std::memcpy(&record, parameters, sizeof record);
    DbgPrintf(kLog, "======= User set parameter version = %i =======", record.Version);
    dumpRecord(parameters, record.Size, sizeof record);
    if (record.Version != ZV_RECORD_VERSION) {
        DbgPrintf(kLog, "Not support version = %d", record.Version);
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    DbgPrintf(kLog, "======= Union version = %i =======", record.Version);
    LogRecordFields("AP.ScanParameter.", 7, kScanParameterFields, reinterpret_cast<const uint8_t *>(&record));

    // A running job keeps its parameters. A client repeating the call for each page gets success,
    // and a differing record leaves only a warning in the log.
    if (item.JobState.dwRunning) {
        const SCANPARAMETER_VER200 current = apScan(item);
        if (std::memcmp(&current, &record, sizeof record) == 0)
            DbgPrintf(kLog, "AP transfer same scan parameter, we bypass it");
        else
            DbgPrintf(kLog, "WARNING: AP transfer different scan parameter, we afread it will make error in the "
                            "next steps.");
        return UVAR_SUCCESS;
    }
    // The record is stored before the check because CheckScanParameter is given only the item, not
    // the record.
    item.pScanner->SetAPScanParameter(&record);
    if (!CheckScanParameter(&item))
        return -UVAR_PARAMETER_CHECK_ERROR;
    return UVAR_SUCCESS;
}

// Side 0 addresses both sides, 1 the record at index 0 and 2 the one at index 1. The call needs an
// image process unit and only stores the record in the scanner object, so no device section is
// taken.
long SetHWProcess(CScannerManagerScannerItem &item, const HWIMAGEPROCPARAMETER_VER200 *parameters, int32_t side)
{
    if (side < 0 || side > 2 || !item.Session.bHasImageProcessUnit || parameters == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    HWIMAGEPROCPARAMETER_VER200 record;
    std::memcpy(&record, parameters, sizeof record);
    DbgPrintf(kLog, "======= User set HW process parameter version = %i =======", record.Version);
    dumpRecord(parameters, record.Size, sizeof record);
    if (record.Version != ZV_RECORD_VERSION) {
        DbgPrintf(kLog, "Not support version = %d", record.Version);
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    LogRecordFields("AP.HWImageProcParam.", 22, kHWImageProcFields, reinterpret_cast<const uint8_t *>(&record));

    if (item.JobState.dwRunning) {
        bool differs = false;
        for (int index = 0; index < 2; ++index) {
            // Skips the side the call does not address: side 1 compares index 0 only, side 2 index
            // 1 only, side 0 both.
            if ((index == 0 && side == 2) || (index == 1 && side == 1))
                continue;
            HWIMAGEPROCPARAMETER_VER200 current{};
            item.pScanner->GetAPHWImageProcParm(&current, index);
            differs = differs || std::memcmp(&current, &record, sizeof record) != 0;
        }
        if (differs)
            DbgPrintf(kLog, "WARNING: AP transfer different HW image process parameter, we afread it will make "
                            "error in the next steps.");
        else
            DbgPrintf(kLog, "AP transfer same HW image process parameter, we bypass it");
        return UVAR_SUCCESS;
    }
    DbgPrintf(kLog, HwProcessOn(record) ? " Turn on HW image process" : " Turn off HW image process");
    // Set for every record accepted outside a job, also one that turns all processing off;
    // StartJobCall clears it.
    item.pScanner->HWProcessSet = 1;
    item.pScanner->SetAPHWImageProcParm(&record, side);
    if (HwProcessMayDeform(record)) {
        DbgPrintf(kLog, " May cause image deformed");
        // This flag is only raised here. A later record without deforming steps does not lower it;
        // StartJobCall does. StartScanCall reads it to decide whether the page length is open.
        item.pScanner->HWProcessMayDeform = 1;
    }
    return UVAR_SUCCESS;
}

// Brings the client's table to the device's table size, then stores it through InternalSetGamma.
// The client's size must be at least half the device's; its bits value is only logged, since the
// depth passed on follows from the device size.
long SetGamma(CScannerManagerScannerItem &item, const uint8_t *table, int32_t size, int32_t bits, int32_t filter,
              int32_t head)
{
    DbgPrintf(kLog, " Size=%d   bits=%d   Filter=%d   head=%d", size, bits, filter, head);
    // Four tables share a head's area, so 1024 bytes give T = 256 and 2048 give T = 512. Zero
    // means the gamma area has no size yet, and the call is refused.
    const uint32_t T = item.Gamma.wBytesPerHead / 4u;
    std::vector<uint8_t> converted;
    if (T == 0 || !item.Gamma.pBuffer)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // The conversion allocates the output vector; a failed allocation becomes a status here
    // instead of leaving the call as an exception.
    try {
        if (const long rc = ConvertClientGammaTable(table, size, T, converted); rc != UVAR_SUCCESS)
            return rc;
    } catch (const std::bad_alloc &) {
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    }
    // A 512-byte table holds 256 entries of two bytes, hence 16 bits; otherwise an entry is one
    // byte.
    const int32_t deviceBits = T == 512 ? 16 : 8;
    DbgPrintf(kLog, " Transform *** Size=%d   bits=%d   Filter=%d   head=%d", T, deviceBits, filter, head);
    return InternalSetGamma(&item, converted.data(), T, deviceBits, filter, head);
}

// The pointer behind record works both ways: if it is null, a buffer is allocated and handed back
// through it; otherwise it must point to room for a full IMAGEINFORMATION_VER200.
long RequestImageInfo(CScannerManagerScannerItem &item, void **record)
{
    if (record == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    void *target = *record;
    if (target == nullptr) {
        target = ClientBufferRegistry().NewMem(sizeof(IMAGEINFORMATION_VER200));
        if (target == nullptr)
            return -UVAR_ALLOCATE_MEMORY_FAILED;
        *record = target;
    }
    // Filled locally and copied out in one step, so the client's buffer needs no alignment and
    // fields not set here arrive as zero.
    IMAGEINFORMATION_VER200 info{};
    info.Version = ZV_RECORD_VERSION;
    info.Size = sizeof info;
    info.Width = item.ImageInfo.dwWidth;
    info.Height = item.ImageInfo.dwHeight;
    info.ImageSize = item.ImageInfo.dwSize;
    info.BytesPerLine = item.ImageInfo.dwBytesPerLine;
    uint32_t mode = 0;
    // Unknown mode bits do not fail the call: the mode becomes 0, which is also the value for bit
    // 0x1, so only the log line tells the two apart.
    if (!ImageInfoScanMode(item.ImageInfo.dwModeBits, &mode))
        DbgPrintf(kLog, " FW return unknow mode =0x%08X", item.ImageInfo.dwModeBits);
    info.ScanMode = mode;
    info.JPEGDRI = item.ImageInfo.wJPEGDRI;
    std::memcpy(target, &info, sizeof info);
    DbgPrintf(kLog, "======= version = %i =======", info.Version);
    DbgPrintf(kLog, "ImageInformation.Size        = %i", info.Size);
    DbgPrintf(kLog, "ImageInformation.Width       = %i", info.Width);
    DbgPrintf(kLog, "ImageInformation.Height      = %i", info.Height);
    DbgPrintf(kLog, "ImageInformation.ImageSize   = %i", info.ImageSize);
    DbgPrintf(kLog, "ImageInformation.BytesPerLine = %i", info.BytesPerLine);
    DbgPrintf(kLog, "ImageInformation.ScanMode    = %i", info.ScanMode);
    DbgPrintf(kLog, "ImageInformation.JPEGDRI     = %i", info.JPEGDRI);
    return UVAR_SUCCESS;
}

// The value behind sensor picks the query: 0 media, 1 device sense, 2 selection number. The
// section is created up front but opened only on paths that ask the device, so answers known
// beforehand cause no traffic. Sensor 1 reports through the return value alone and leaves data
// unwritten.
long SensorStatus(CScannerManagerScannerItem &item, int64_t *sensor, uint8_t *data, int32_t itemType)
{
    if (sensor == nullptr || data == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    DbgPrintf(kLog, " Sensor=%ld , ItemType=%d", static_cast<long>(*sensor), itemType);
    const ZV_InquiryData_UNION inq = inquiryOf(item);
    const bool flatbedOnly = IsFlatbedOnly(inq.Bytes);
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    IoObject &io = *item.pIoObject;

    switch (*sensor) {
    case 0:
        if (itemType != 0 && itemType != 1) {
            DbgPrintf(kLog, " Item type (%d) is not support.", itemType);
            return -UVAR_PARAMETER_CHECK_ERROR;
        }
        if (itemType == 0 && flatbedOnly) {
            item.JobState.bLastMediaStatus = 1;
            *data = 1;
            DbgPrintf(kLog, " FB media check always return status= %x", *data);
            return UVAR_SUCCESS;
        }
        // The device is busy with the job, so the remembered status answers; item type 0 sees only
        // its bit 0.
        if (item.JobState.dwRunning) {
            *data = itemType == 0 ? (item.JobState.bLastMediaStatus & 1) : item.JobState.bLastMediaStatus;
            DbgPrintf(kLog, " Job is working, return last status= %x", *data);
            return UVAR_SUCCESS;
        }
        // Cleared before the query, so if opening or asking fails, no old paper status is left
        // behind for later calls.
        item.JobState.bLastMediaStatus = 0;
        // StopScanCall sets this latch when a job ends and StartJobCall clears it. In between, a
        // device that takes one stack per job reports no paper even if new sheets are waiting.
        if (feature(item, DF_ONE_STACK_PER_JOB) && item.JobState.dwNoPaperLatch) {
            DbgPrintf(kLog, " !!! always return no paper");
            *data = 0;
            return UVAR_SUCCESS;
        }
        if (!section.Open(&rc))
            return rc;
        // Item type 1 reaches the fixed flatbed answer only after the section has opened, so a
        // device that cannot be opened shows up as a failure here, unlike for item type 0.
        if (itemType == 1 && flatbedOnly) {
            item.JobState.bLastMediaStatus = 1;
            *data = 1;
            DbgPrintf(kLog, " FB media check always return status= %x", *data);
            return UVAR_SUCCESS;
        }
        {
            uint8_t reply[5] = {};
            if (!io.MediaCheck(reply, sizeof reply, 0))
                return FailFromIo(item);
            const uint8_t status = reply[4];
            // Item type 0 remembers bit 0 but hands the client bits 0 and 6: a status of 0x43 is
            // remembered as 0x01 and returned as 0x41. Item type 1 keeps and returns the whole
            // 0x43.
            item.JobState.bLastMediaStatus = itemType == 0 ? (status & 1) : status;
            *data = itemType == 0 ? (status & 0x41) : status;
            DbgPrintf(kLog, " ADF media check return status= %x", status);
        }
        return UVAR_SUCCESS;
    case 1:
        if (!section.Open(&rc))
            return rc;
        if (!io.RequestSense(0))
            return FailFromIo(item);
        return UVAR_SUCCESS;
    case 2: {
        if (itemType != 0) {
            DbgPrintf(kLog, " Item type (%d) is not support.", itemType);
            return -UVAR_PARAMETER_CHECK_ERROR;
        }
        if (!section.Open(&rc))
            return rc;
        uint8_t reply[36] = {};
        if (!io.MediaCheck(reply, sizeof reply, 3))
            return FailFromIo(item);
        *data = reply[4];
        DbgPrintf(kLog, " selection number = %d", *data);
        return UVAR_SUCCESS;
    }
    default:
        DbgPrintf(kLog, " Sensor ID (%ld) is not support.", static_cast<long>(*sensor));
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
}

// Builds one seven-byte release record and sends it inside a device section. Bit 0 of extraSetting
// asks for the paper to be caught after the eject.
long ReleasePaper(CScannerManagerScannerItem &item, int64_t direction, int64_t pages, int64_t extraSetting)
{
    DbgPrintf(kLog, " Dir = %d , Pages = %d , ExtraSetting=0x%08x", static_cast<int>(direction),
              static_cast<int>(pages), static_cast<unsigned>(extraSetting));
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    const bool catchPaper = (extraSetting & 1) != 0;
    // The inquiry data is fetched only if catching is asked for, and a device without that ability
    // is refused before anything is sent.
    if (catchPaper && !(inquiryOf(item).Bytes[Inq::PaperRelease] & Inq::PaperReleaseCatch)) {
        DbgPrintf(kLog, "Not support catch paper after eject");
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    // Byte 3 carries the low eight bits of direction, byte 4 the catch request.
    uint8_t record[kPaperReleaseSize] = {0, 0, 1, static_cast<uint8_t>(direction), catchPaper ? uint8_t{1} : uint8_t{0},
                                         0, 0};
    if (!item.pIoObject->Send(record, sizeof record, kPaperReleaseDataType))
        return FailFromIo(item);
    return UVAR_SUCCESS;
}

// Must come before the job's SetHWProcess calls, because it wipes the hardware processing records.
// Without an image process unit it only resets item state and never reaches the device.
long StartJobCall(CScannerManagerScannerItem &item)
{
    {
        // The flags change together under the hand-over mutex, so a thread that checks them under
        // it never sees a mix of old and new job state.
        std::lock_guard<std::mutex> lock(item.PageHandOver.Mutex);
        item.PageHandOver.bWaitAllowed = item.PageHandOver.bWaiting = item.PageHandOver.bAcknowledged =
            item.PageHandOver.bEnded = 0;
    }
    std::fill(std::begin(item.JobState.Counters), std::end(item.JobState.Counters), 0);
    std::fill(std::begin(item.JobState.Tables), std::end(item.JobState.Tables), 0xFF);
    item.SendImage.bReadBackMode = 0;
    if (feature(item, DF_ONE_STACK_PER_JOB))
        item.JobState.dwNoPaperLatch = 0;
    if (!item.Session.bHasImageProcessUnit)
        return UVAR_SUCCESS;
    const HWIMAGEPROCPARAMETER_VER200 cleared{};
    // Side 0 clears both sides, so no processing from the previous job carries over into this one.
    item.pScanner->SetAPHWImageProcParm(&cleared, 0);
    item.pScanner->HWProcessSet = 0;
    item.pScanner->HWProcessMayDeform = 0;
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    uint8_t reset[kHwResetSize] = {0, 0, 100, static_cast<uint8_t>(kHwResetSize)};
    if (!item.pIoObject->Send(reset, sizeof reset, kHwResetDataType))
        return FailFromIo(item);
    return UVAR_SUCCESS;
}

// Per page: store the client's callback data, let a waiting device thread go on, start the job if
// none runs, open the page, then start the client read thread. A failure to start the job or the
// thread ends the job and zeroes the page counters, so the next call begins with page 1.
long StartScanCall(CScannerManagerScannerItem &item, uint32_t controlId, uint32_t *handle, ImageBackFunc callback,
                   int64_t blockSize)
{
    DbgPrintf(kLog, " block size = %d", static_cast<int>(blockSize));
    item.Session.dwScanCtrlID = controlId;
    // 0 leaves the job's own transfer size
    if (!item.ClientCallback.bBlockSizeFixed)
        item.ClientCallback.dwBlockSize =
            blockSize > 0 ? static_cast<uint32_t>(std::min<int64_t>(blockSize, UINT32_MAX)) : 0;
    // These fields are filled before the read thread is created, since that thread receives only
    // the item.
    item.ClientCallback.pFunction = callback;
    item.ClientCallback.dwCtrlID = controlId;
    item.ClientCallback.pHandle = handle;

    const SCANPARAMETER_VER200 scan = apScan(item);
    item.ClientCallback.bOpenLength = IsOpenLength(scan, item.pScanner->HWProcessMayDeform != 0) ? 1 : 0;

    // Page mode: the device read thread waits between pages for this call.
    if ((scan.CtrlMode & 0x1) && feature(item, DF_PAGE_MODE) && PageWaitAllowed(item) && item.JobState.dwRunning) {
        // dwPageCounter counts pages already started. With scan method 4 an odd count means this
        // call fetches the second side of a sheet, for which the device thread is not released:
        // count 1 skips the release, count 2 performs it.
        const bool secondSide = scan.ScanMethod == 4 && (item.JobState.dwPageCounter % 2) == 1;
        DbgPrintf(kLog, " Page mode set event to let IOThread continue scan.");
        if (!secondSide) {
            if (const long rc = ReleasePageWait(item); rc != UVAR_SUCCESS)
                return rc;
        }
    }

    if (!item.JobState.dwRunning && !StartJob(&item)) {
        // EndJob may change the last status, so the start failure is kept and put back; the result
        // below is then chosen from the cause, not from the cleanup.
        const int32_t status = item.lLastStatus;
        EndJob(&item);
        item.JobState.dwPageCounter = 0;
        item.JobState.dwEndedPages = 0;
        item.lLastStatus = status;
        return ChooseFailureResult(0, item.lLastStatus, item.lLastMessage);
    }
    StartPage(&item);
    ++item.JobState.dwPageCounter;
    DbgPrintf(kLog, " Start scan page %d", item.JobState.dwPageCounter);
    DbgPrintf(kLog, "Create AP read thread");
    // Lowered before the thread exists, so a new reader does not start with a stop request already
    // standing.
    setStop(item, 0);
    {
        std::lock_guard<std::mutex> lock(item.ClientCallback.ReadEndMutex);
        // Reset before the thread starts; a value left from the previous page would make
        // endStalledReadBack believe this reader had already ended.
        item.ClientCallback.bReadEnded = false;
    }
    if (!CreateZvThread(&item.ClientCallback.ReadThread, APReadThread, &item, &item.ClientCallback.dwReadThreadId)) {
        // Without a reader the page can never end: the job ends here so the
        // device is usable again.
        InitialInvalidZvThread(&item.ClientCallback.ReadThread);
        EndJob(&item);
        item.JobState.dwPageCounter = 0;
        item.JobState.dwEndedPages = 0;
        // Set after EndJob, so the cleanup cannot replace this status.
        item.lLastStatus = -UVAR_SYSTEM_ERROR;
        return -UVAR_SYSTEM_ERROR;
    }
    return UVAR_SUCCESS;
}

// After a cancel the client read thread ends with the page's next packet;
// one that has waited the device's whole limit for it waits for a device
// read thread that no longer writes: the job's pipes are aborted, which
// ends both, and the stop goes on.
void endStalledReadBack(CScannerManagerScannerItem &item)
{
    ItemClientCallback &c = item.ClientCallback;
    std::unique_lock<std::mutex> lock(c.ReadEndMutex);
    // The predicate is also tested before waiting, so a reader that ended earlier is noticed at
    // once and its signal cannot be missed.
    if (c.ReadEnd.wait_for(lock, PageWaitLimit(item), [&c] { return c.bReadEnded; }))
        return;
    // Released before the abort, so the reader can take the mutex to report its end while the
    // pipes are being aborted.
    lock.unlock();
    DbgPrintf(kLog, " the read thread waits past the device's limit after the cancel: abort the job's pipes");
    AbortJobPipes(&item);
}

// The order matters: cancel if asked, raise the stop flag, join the reader, lower the flag, and
// only then close the page, so no reader is working on it any more. Called without a running job
// it still joins a leftover reader and returns success.
long StopScanCall(CScannerManagerScannerItem &item, int64_t cancel)
{
    DbgPrintf(kLog, " Ctrl = %ld", static_cast<long>(cancel));
    if (cancel == 1)
        DoCancel(&item);
    setStop(item, 1);
    // Only a thread that was started is joined.
    if (IsValidZvThread(&item.ClientCallback.ReadThread)) {
        // Only after a cancel is the wait limited; in a normal stop the join lasts as long as the
        // reader needs for its page.
        if (JobCancelled(item))
            endStalledReadBack(item);
        WaitZvThread(&item.ClientCallback.ReadThread);
        DestroyZvThread(&item.ClientCallback.ReadThread);
    }
    setStop(item, 0);
    if (!item.JobState.dwRunning) {
        DbgPrintf(kLog, " not in scanning state do nothing");
        return UVAR_SUCCESS;
    }
    const bool pageEnded = EndPage(&item);
    DbgPrintf(kLog, "  %d page end", item.JobState.dwPageCounter);
    long rc = pageEnded ? long{UVAR_SUCCESS} : ChooseFailureResult(0, item.lLastStatus, item.lLastMessage);
    // The multifeed report is taken only for a page that ended well, so a failed page keeps its
    // own result.
    if (pageEnded && TakeMultifeedReport(&item))
        rc = ChooseFailureResult(0, item.lLastStatus, item.lLastMessage);
    // The job was running above, so finding it stopped here means it ended in the meantime, for
    // example during EndPage. While it still runs, it stays open for the next StartScanCall.
    if (!item.JobState.dwRunning) {
        DbgPrintf(kLog, "Do End Job ");
        // EndJob runs in either case, but its failure is returned only if the page itself ended
        // well.
        if (!EndJob(&item) && pageEnded)
            rc = ChooseFailureResult(0, item.lLastStatus, item.lLastMessage);
        if (feature(item, DF_ONE_STACK_PER_JOB)) {
            // From here SensorStatus reports no paper until StartJobCall opens a new job.
            item.JobState.dwNoPaperLatch = 1;
            DbgPrintf(kLog, " !!! after this flag , always return no paper");
        }
    }
    return rc;
}

// Ends a running job through StopScanCall, then resets the imprinter if one was found, even when
// no job was running.
long StopJobCall(CScannerManagerScannerItem &item, uint32_t controlId, uint32_t *handle)
{
    (void)controlId;
    (void)handle;
    long rc = UVAR_SUCCESS;
    if (item.JobState.dwRunning) {
        DbgPrintf(kLog, "ZVStopJob have job stop");
        // A job that failed has its reader ended already; one whose reader
        // still runs (waiting for the next page call in page mode, say) must
        // be cancelled whatever status another call left in the item, or
        // the page close the stop waits for never comes.
        if (item.lLastStatus == 0 || DeviceReaderRuns(&item))
            DoCancel(&item);
        // Passes 0 because any cancel needed was already made above; the stop then joins the
        // reader and closes page and job.
        rc = StopScanCall(item, 0);
    }
    CImprinter *imprinter = item.pImprinter.get();
    if (imprinter != nullptr && imprinter->IsFound()) {
        long sectionRc = UVAR_SUCCESS;
        DeviceSection section(item);
        if (!section.Open(&sectionRc))
            return sectionRc;
        const SCANPARAMETER_VER200 scan = apScan(item);
        bool ok = true;
        if (isFeederMethod(scan.ScanMethod)) {
            // An armed imprinter has its head disabled and then its motor stopped, unless bit
            // 0x4000 of ExtParam0 is set, which leaves both as they are. An unarmed one only has
            // its motor stopped.
            if (imprinter->IsArmed() && !(scan.ExtParam0 & 0x4000))
                ok = imprinter->DisableImprinterHead() && imprinter->StopImprinterMotor(true);
            else if (!imprinter->IsArmed())
                ok = imprinter->StopImprinterMotor(true);
        }
        imprinter->ClearPrintSettings();
        // The call stands before ok so that it runs even after an earlier step failed; the cleared
        // settings are handed on either way.
        ok = imprinter->InternalSetImprinterParameter() && ok;
        if (!ok)
            return FailFromObject(item, *imprinter);
    }
    return rc;
}

} // namespace ops
} // namespace zvlld
