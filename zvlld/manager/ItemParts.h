// ItemParts.h - typed parts of a scanner item, each written by one layer.
//
//   ItemSession     the device's session: written by the device initialisation
//                   (ops/DeviceLifecycle) and the scan start (ops/ScanControl)
//   ItemGamma       gamma tables of the two heads: made by the device
//                   initialisation (ops/DeviceLifecycle), filled by ZVSetGamma
//                   (ops/ScanControl), sent and marked sent by the job
//                   (job/IOThread, job/ScriptedJob, job/GammaTables)
//   ItemImageSettings  padding colour, luminance weights and JPEG tables: the
//                   padding colour from the job's background read
//                   (job/BackgroundRead), the JPEG tables from the device's image
//                   information (job/ReadScan), read by ops/GeneralOperation;
//                   the weights keep their preset
//   ItemSendImage   the image sent back to the device: written by the image
//                   send operations (ops/ImageSend), sent and cleared by the job
//   ItemRawData     raw data and calibration records: written and read by the
//                   device operations (ops/GeneralOperation, ops/ButtonOperations)
//   ItemClientCallback  the client's callback and the thread that feeds it:
//                   set by the scan start and stop operations (ops/ScanControl),
//                   read by the job's client read thread; the job fixes the
//                   block size once its buffers are laid out (job/ScanJob)
//   ItemPageHandOver  page-mode handshake between the device read thread and
//                   the next ZVStartScan: the job allows, waits and ends
//                   (job/ScanJob, job/IOThread, job/ScriptedJob); the next scan
//                   start releases the wait (job/PageRelease, called by
//                   ops/ScanControl); each job start clears it (ops/ScanControl)
//   ItemImageInfo   image information of the last page: written by the job
//                   (job/ReadScan from the device's record, job/ClientReadBack,
//                   job/ScriptedJob), read by ZVGetImageInfo (ops/ScanControl);
//                   its MICR record is written by the job's packet readers
//                   (job/ReadScan, job/ScanJob)
//   ItemJobState    job and page state: the job runs, counts and cancels its
//                   pages, keeps the feeder background and its own state
//                   (job/ScanJob, job/ScriptedJob, job/BackgroundRead,
//                   job/PageRelease); the scan operations prepare it for
//                   each job, count started pages and latch the paper state
//                   (ops/ScanControl, ops/DeviceLifecycle)
#pragma once

#include "device/ImageHeader.h"
#include "manager/JpegTables.h"
#include "support/ZVDrvThreadType.h"

#include "zvlld/zvapi.h"
#include "zvlld/zvoprecords.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zvlld {

struct ItemSession {
    uint8_t bInitialized = 0;         // set by the first successful ZVInitializeDevice
    uint8_t bHasImageProcessUnit = 0; // the device's image-processing unit
    uint32_t dwScanCtrlID = 0;        // control ID of the last ZVStartScan
};

// Two heads (front, rear) of four tables each.
struct ItemGamma {
    std::unique_ptr<uint8_t[]> pBuffer;
    uint16_t wBytesPerHead = 0; // 1024 or 2048
    uint8_t bChanged = 0;       // set by ZVSetGamma, cleared once the job sent them
};

struct ItemImageSettings {
    // Padding colour of a page that ends early: front R, G, B (gray first),
    // then rear R, G, B.
    uint8_t PaddingValue[6] = {220, 220, 220, 220, 220, 220};
    double LuminanceWeights[3] = {0.299, 0.587, 0.114};
    ItemJpegTables JpegTables = DefaultJpegTables();
};

struct ItemSendImage {
    uint8_t Header[kImageHeaderSize] = {}; // of ZVSendImageInfo, sent before the data
    uint32_t dwLength = 0;                 // bytes in pBuffer
    std::unique_ptr<uint8_t[]> pBuffer;    // gathered by ZVSendImageData
    uint8_t bReadBackMode = 0;             // set by ZVStartRead
};

struct ItemRawData {
    CONTROLRAWDATA_VER200 ControlInput{};        // last version-200 control input of ZVSendControlRawData
    CONTROLRAWDATARESULT_VER200 ControlReply{};  // its reply record
    RAWDATACONTROL_VER200 Control{};             // kept by ZVSendRawDataControl
    CONTROLRAWDATARESULT_VER200 ShadingResult{}; // reply of the last ZVShadingCalibration
    uint32_t bCalibrationSectionOpen = 0;        // ZVDoCalibrationData holds a device section
    uint32_t dwCalibrationCyclesLeft = 0;
};

struct ItemClientCallback {
    // As given to ZVStartScan.
    ImageBackFunc pFunction = nullptr;
    uint32_t dwCtrlID = 0;
    uint32_t *pHandle = nullptr;
    uint32_t dwBlockSize = 0;    // bytes per callback, 0 for the job's own transfer size
    uint8_t bBlockSizeFixed = 0; // the job adjusted dwBlockSize: later starts keep it
    uint8_t bStop = 0;           // tells the read thread to stop (under JobState.CriticalSection)
    uint8_t bOpenLength = 0;     // page length not known in advance
    ZvThread ReadThread = 0;     // started by each ZVStartScan, joined by ZVStopScan
    uint32_t dwReadThreadId = 0;
    // The read thread's end (bReadEnded under ReadEndMutex), which a
    // cancelled stop waits for no longer than the device's wait limit.
    std::mutex ReadEndMutex;
    std::condition_variable ReadEnd;
    bool bReadEnded = false;
};

// All fields change under Mutex; Condition wakes the waiting read thread.
struct ItemPageHandOver {
    std::mutex Mutex;
    std::condition_variable Condition;
    uint8_t bWaitAllowed = 0;  // the job may stop between pages
    uint8_t bWaiting = 0;      // the read thread waits for the next start
    uint8_t bAcknowledged = 0; // the read thread saw the release
    uint8_t bEnded = 0;        // the read thread ended the page without waiting
};

// The MICR line read from a document: a 24-byte header (the record number
// in its first four bytes, the font type in bytes 8-11, host order) and the
// 80 characters read.
struct MicrRecord {
    uint8_t Header[24] = {};
    uint8_t Characters[80] = {};
};
static_assert(sizeof(MicrRecord) == 104);
inline constexpr uint32_t kMicrRecordNumberAt = 0;
inline constexpr uint32_t kMicrFontTypeAt = 8;

struct ItemImageInfo {
    uint32_t dwWidth = 0;  // pixels
    uint32_t dwHeight = 0; // lines
    uint32_t dwSize = 0;   // bytes
    uint32_t dwBytesPerLine = 0;
    uint32_t dwModeBits = 0; // the device's image mode bits (device/ImageHeader)
    uint16_t wJPEGDRI = 0;   // restart interval of a JPEG page
    MicrRecord Micr;         // the last MICR record a page carried
};

// The running job's own state. Its types belong to the job layer above the
// manager: the item owns the objects without knowing them, and destroys them
// with the deleter the job layer hands over with each.
struct ScanJobState;
struct ScriptedJobRun;
template <typename T>
using JobLayerPtr = std::unique_ptr<T, void (*)(T *)>;

struct ItemJobState {
    uint32_t dwPageCounter = 0; // pages started in the current job
    uint32_t dwEndedPages = 0;  // pages ended in the current job
    uint32_t dwRunning = 0;     // 1 while a job is under way
    uint32_t dwNoPaperLatch = 0;
    uint8_t bCancel = 0;
    uint8_t Tables[200] = {};   // 0xFF at each job preparation
    uint8_t Counters[116] = {}; // 0 at each job preparation
    std::mutex CriticalSection; // guards bCancel and the client read thread's stop flag
    uint8_t bLastMediaStatus = 0;
    // Feeder background kept for the padding colour: one side's bytes for
    // the front, the rear's behind them in two-sided jobs. The markers are
    // the client XRes, ScanMode, ScanMethod, byBackgroundLines and PixelNum
    // it was read for.
    std::unique_ptr<uint8_t[]> pBackgroundBuffer;
    uint8_t *pBackgroundRear = nullptr;
    uint32_t dwBackgroundLength = 0;
    int32_t BackgroundMarkers[5] = {-1, -1, -1, -1, -1};
    uint32_t bBackgroundInvalid = 0;
    uint32_t bBackgroundFailed = 0;
    // The job of the item, set by the job start and taken by the job end;
    // the client read thread and a cancel look it up from other threads, so
    // the pointers change and are read under JobLock.
    mutable std::mutex JobLock;
    JobLayerPtr<ScanJobState> Job{nullptr, nullptr};
    JobLayerPtr<ScriptedJobRun> ScriptedRun{nullptr, nullptr};
};

} // namespace zvlld
