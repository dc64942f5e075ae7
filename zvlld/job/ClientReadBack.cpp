// ClientReadBack.cpp - the client read thread of one page: the page's
// blocks (raw lines, or the JPEG image made whole at the page's end) go to
// the client's callback with their status list.

#include "job/ClientReadBack.h"

#include "device/CScanner.h"
#include "jfif/JFIFWriter.h"
#include "job/JobState.h"
#include "job/ReadScan.h"
#include "job/ScriptedJob.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/Dbg.h"
#include "support/ZVObj.h"

#include "zvlld/zvstatus.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace zvlld {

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

namespace {

constexpr uint32_t kLog = 1;

uint32_t topByte(uint32_t mode) { return mode >> 24; }
bool isJpegByte(uint32_t c) { return c >= 3 && c <= 6; }

bool readStop(CScannerManagerScannerItem &item)
{
    std::lock_guard<std::mutex> lock(item.JobState.CriticalSection);
    return item.ClientCallback.bStop != 0;
}

// The page is the rear of a sheet whose front met a multifeed that stops the
// job: the multifeed was handed on to it.
bool multifeedHandedOn(const ScanJobState &job)
{
    return job.readBack.forwardPending && job.readBack.forwardCode == -UVAR_MULTI_FEED;
}

// Client read-back of one page of raw image data: chunks of the client's
// read size (the whole page when none), lines and pixels counted, the
// status list built from the reader's flags. A page whose image ended with
// an end of file before the page was whole goes on in the next page call,
// with the lines still missing.
void readBackPage(CScannerManagerScannerItem *item, ScanJobState &job)
{
    ImageBackFunc callback = item->ClientCallback.pFunction;
    const SCANPARAMETER_VER200 &c = job.client;
    const uint32_t bpl = c.BytesPerLine != 0 ? c.BytesPerLine : 1;
    const bool untilEnd = item->ClientCallback.bOpenLength || job.unknownLength || job.continuous;
    const bool openLength = c.LineNum == 0xFFFFFFFFu;
    STATUSLIST_VER200 list{};
    auto call = [&](uint8_t *data, uint32_t bytes, int64_t lines, int64_t pixels) {
        return callback ? callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle, data, bytes, lines,
                                   pixels, &list)
                        : 0;
    };
    uint64_t pageLines = c.LineNum;
    if (job.eofContinuation && job.eofLinesDone > c.LineNum) {
        // More lines were counted than the page holds: the device's image
        // heights disagree with its data. The client learns it, and the
        // rest is read as a page of its own. (The client's line count is
        // the measure: a scaled page has more client than device lines.)
        DbgPrintf(kLog, " *** EOF Wrong remain lines, EOF offset line = %d", static_cast<int>(job.eofLinesDone));
        AnalyzeStatusToList(-UVAR_UNKNOW_ERROR, 0, false, false, false, &list);
        call(nullptr, 0xFFFFFFFFu, -1, -1);
        job.eofContinuation = false;
        job.eofLinesDone = 0;
    }
    if (job.eofContinuation) {
        pageLines -= job.eofLinesDone;
        if (pageLines == 0) {
            // The last image ended with an end of file and filled the page:
            // this call only ends the page.
            DbgPrintf(kLog, " *** EOF remain lines = 0, set EOP!");
            job.eofContinuation = false;
            job.eofLinesDone = 0;
            item->ImageInfo.dwWidth = c.PixelNum;
            item->ImageInfo.dwBytesPerLine = c.BytesPerLine;
            item->ImageInfo.dwHeight = item->ImageInfo.dwSize = 0;
            AnalyzeStatusToList(0, 0, true, false, false, &list);
            call(nullptr, 0, 0, c.PixelNum);
            return;
        }
    }
    const uint64_t pageBytes = untilEnd ? UINT64_MAX : pageLines * bpl;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(
        item->ClientCallback.dwBlockSize != 0 ? item->ClientCallback.dwBlockSize : job.staging.size(),
        job.staging.size()));
    uint64_t delivered = 0, lines = 0;
    bool stop = false;
    // A message (a multifeed the scan goes on after) rides with the end of
    // the page or image: in the middle of a page a client reads the first
    // code of a list as the page's error.
    int64_t deferredMessage = 0;
    while (!stop && delivered < pageBytes) {
        READSCAN_PARAM rp;
        rp.pBuffer = job.staging.data();
        rp.dwBufferSize = static_cast<uint32_t>(std::min<uint64_t>(chunk, pageBytes - delivered));
        const unsigned ok = ReadScanInternal(item, &rp);
        int64_t status = 0, message = rp.lMessageLong;
        if (!ok && message == 0) {
            bool isMessage = false;
            GetLastStatusCode(item, &isMessage, &status);
            if (isMessage) {
                message = status;
                status = 0;
            }
        }
        // An image of the EOF flow (one-sided pages; in EOF duplex every side
        // ends with an end of file and its own end of page). The device read
        // thread marks the flow before it writes the first end of file.
        bool imageEnded = rp.blEOF && job.eofFlow && !job.eofDuplex && !job.zo310Duplex;
        // In a duplex sheet a side's end of file ends its page.
        bool eop = rp.blEOP || rp.blEOS || (rp.blEOF && !imageEnded);
        // Reading until the end: an image that reaches beyond the page's
        // lines ends the page.
        if (imageEnded && untilEnd && !openLength &&
            uint64_t{item->ImageInfo.dwHeight} + job.eofLinesDone > uint64_t{c.LineNum}) {
            imageEnded = false;
            eop = true;
        }
        // The reader returns what the pipes held; a page of fixed length is
        // handed on whole (padded) only once the device has ended it. An
        // image ended by an end of file is handed on as it is: the page goes
        // on in the next page call.
        const bool padded = rp.blEOP || rp.blEOS || rp.blEOF || job.readBack.eopPadding;
        // A side the multifeed stopped before any of its data (the front
        // that reported it, or the rear it was handed to) has no image:
        // padding would make a blank page of it.
        const bool multifeedOnly =
            delivered == 0 && rp.dwEffectiveSize == 0 &&
            (message == -UVAR_MULTI_FEED || deferredMessage == -UVAR_MULTI_FEED || multifeedHandedOn(job));
        // A page whose reading stopped (the device never ended it) is cut
        // short where its data stopped: no line of it is made up.
        const bool cutShort = job.readBack.pageStopped;
        const uint32_t bytes =
            untilEnd || !padded || imageEnded || multifeedOnly || cutShort ? rp.dwEffectiveSize : rp.dwBufferSize;
        if (!untilEnd && delivered + bytes >= pageBytes) {
            eop = true;
            imageEnded = false;
        }
        if (status != 0) {
            // The lines that came before the failure are the page's (a
            // client may keep a multifed page): they go out first, on
            // their own, and the failure follows as its own call.
            if (rp.dwEffectiveSize != 0) {
                AnalyzeStatusToList(0, 0, false, false, false, &list);
                job.stagingZeroFrom = std::max(job.stagingZeroFrom, rp.dwEffectiveSize);
                const int64_t answer = call(job.staging.data(), rp.dwEffectiveSize,
                                            static_cast<int64_t>(rp.dwEffectiveSize / bpl), c.PixelNum);
                if (answer == 2)
                    CancelJob(item);
                if (answer != 0 || readStop(*item))
                    return;
            }
            AnalyzeStatusToList(status, 0, false, false, false, &list);
            call(nullptr, 0xFFFFFFFFu, -1, -1);
            return;
        }
        if (message != 0)
            deferredMessage = message;
        if (untilEnd && bytes == 0 && !eop && !imageEnded)
            continue;
        delivered += bytes;
        lines += bytes / bpl;
        const int64_t carried = eop || imageEnded ? std::exchange(deferredMessage, 0) : 0;
        AnalyzeStatusToList(0, carried, eop, imageEnded, rp.blEOS != 0, &list);
        // The client may write into what it is handed.
        job.stagingZeroFrom = std::max(job.stagingZeroFrom, bytes);
        const int64_t answer = call(job.staging.data(), bytes, static_cast<int64_t>(bytes / bpl), c.PixelNum);
        if (answer == 2) {
            CancelJob(item);
            stop = true;
        } else if (answer != 0) {
            stop = true;
        }
        if (readStop(*item))
            stop = true;
        if (imageEnded) {
            job.eofContinuation = true;
            job.eofLinesDone += static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
            break;
        }
        if (eop) {
            job.eofContinuation = false;
            job.eofLinesDone = 0;
            break;
        }
    }
    item->ImageInfo.dwWidth = c.PixelNum;
    item->ImageInfo.dwHeight = static_cast<uint32_t>(lines);
    item->ImageInfo.dwSize = static_cast<uint32_t>(std::min<uint64_t>(delivered, UINT32_MAX));
    item->ImageInfo.dwBytesPerLine = c.BytesPerLine;
}

// The JFIF writer record of one page, freed on every path.
struct PageJfif {
    JFIF record{};
    ~PageJfif() { ZVJFIFFree(&record); }
};

// Client read-back of one JPEG page: the page's chunks are gathered in the
// JFIF writer without a callback; at the page's end the complete JFIF
// image goes out, in parts of the client's read size (lines and pixels -1)
// and a last part with the page's lines, pixels and status list.
void readBackJpegPage(CScannerManagerScannerItem *item, ScanJobState &job)
{
    ImageBackFunc callback = item->ClientCallback.pFunction;
    const SCANPARAMETER_VER200 &c = job.client;
    PageJfif page;
    JFIF &jfif = page.record;
    jfif.nWidth = static_cast<int32_t>(c.PixelNum);
    jfif.nHeight = c.LineNum < 65536 ? static_cast<int32_t>(c.LineNum) : 65535;
    jfif.nBitPerPixel = static_cast<int32_t>(c.BitsPerPixel);
    jfif.nSampling = ZVJFIFSamplingOf(c.ScanMode);
    // Bare device data get their header at the page end; complete streams
    // (the device's or the encode thread's) are joined with restart markers.
    const bool completeStreams = !job.bareJpeg || job.encodeJpeg;
    jfif.nDRI = completeStreams ? -1 : 0;
    std::vector<uint8_t> &pageBytes = job.jpegPage;
    pageBytes.clear();
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(
        item->ClientCallback.dwBlockSize != 0 ? item->ClientCallback.dwBlockSize : job.staging.size(),
        job.staging.size()));
    STATUSLIST_VER200 list{};
    auto report = [&](int32_t status, uint32_t bytes, int64_t lines, int64_t pixels, const uint8_t *data) {
        AnalyzeStatusToList(status, 0, false, false, false, &list);
        return callback ? callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle,
                                   const_cast<uint8_t *>(data), bytes, lines, pixels, &list)
                        : 0;
    };
    int64_t deferredMessage = 0;
    bool anyData = false;
    // Only the effective bytes of each read are streams: padding a read's
    // unused room to the staging size would touch tens of megabytes a page.
    job.readBack.effectiveOnly = true;
    for (;;) {
        READSCAN_PARAM rp;
        rp.pBuffer = job.staging.data();
        rp.dwBufferSize = chunk;
        const unsigned ok = ReadScanInternal(item, &rp);
        int64_t status = 0;
        if (rp.lMessageLong != 0)
            deferredMessage = rp.lMessageLong;
        if (!ok) {
            bool isMessage = false;
            GetLastStatusCode(item, &isMessage, &status);
            if (isMessage) {
                deferredMessage = status;
                status = 0;
            }
        }
        const bool ended = rp.blEOP || rp.blEOS || rp.blEOF;
        if (status != 0) {
            DbgPrintf(kLog, " *** CallBack --> Has error lStatus=%ld", static_cast<long>(status));
            report(static_cast<int32_t>(status), 0, 0, 0, nullptr);
            return;
        }
        const uint32_t bytes = std::min(rp.dwEffectiveSize, chunk);
        anyData = anyData || bytes != 0;
        int rc = 1;
        if (bytes != 0 && completeStreams && static_cast<int64_t>(pageBytes.size()) + bytes > kJFIFMaxPageBytes) {
            rc = kJFIFMemoryException;
        } else if (bytes != 0 && completeStreams) {
            // Cut anywhere by the transfer blocks: written stream by stream
            // once the page is whole.
            pageBytes.insert(pageBytes.end(), job.staging.data(), job.staging.data() + bytes);
        } else if (bytes != 0) {
            DbgPrintf(kLog, " *** Write to ZVJFIF size=%d", static_cast<int>(bytes));
            rc = ZVJFIFWrite(&jfif, job.staging.data(), bytes, 0);
        }
        if (rc == 1 && ended && completeStreams) {
            DbgPrintf(kLog, " *** Write to ZVJFIF size=%d", static_cast<int>(pageBytes.size()));
            rc = ZVJFIFWriteStreams(&jfif, pageBytes.data(), static_cast<int64_t>(pageBytes.size()));
        }
        if (rc == 1 && ended) {
            jfif.nBitPerPixel = static_cast<int32_t>(c.BitsPerPixel);
            jfif.nWidth = static_cast<int32_t>(item->ImageInfo.dwWidth != 0 ? item->ImageInfo.dwWidth : c.PixelNum);
            if (item->ImageInfo.dwHeight != 0)
                jfif.nHeight = static_cast<int32_t>(std::min<uint32_t>(item->ImageInfo.dwHeight, 65535));
            jfif.nResolutionX = static_cast<int32_t>(c.XRes);
            jfif.nResolutionY = static_cast<int32_t>(c.YRes);
            jfif.nSampling = ZVJFIFSamplingOf(c.ScanMode);
            jfif.pLumaTable = item->ImageSettings.JpegTables.LuminanceQuant;
            jfif.pChromaTable = item->ImageSettings.JpegTables.ChrominanceQuant;
            rc = ZVJFIFWrite(&jfif, nullptr, 0, 1);
        }
        if (rc != 1) {
            DbgPrintf(kLog, " ****** ZVJFIFRet has error = %d", rc);
            // A page the device ended without any data because of the
            // multifeed it reported (the side of a sheet stopped in a
            // duplex job, or the rear page the front's multifeed was handed
            // to) is that multifeed, not a broken stream.
            const bool multifeedOnly =
                ended && !anyData && (deferredMessage == -UVAR_MULTI_FEED || multifeedHandedOn(job));
            report(multifeedOnly ? -UVAR_MULTI_FEED : AnalyzeZVJFIFWriterErr(rc), 0xFFFFFFFFu, -1, -1, nullptr);
            return;
        }
        if (!ended)
            continue;

        // The page's lines: the image information's height, never more
        // than the client asked for.
        const uint32_t height = item->ImageInfo.dwHeight != 0 ? item->ImageInfo.dwHeight : c.LineNum;
        const int64_t lines = (c.CtrlMode & 2) ? c.LineNum : std::min(height, c.LineNum);
        const int64_t pixels = item->ImageInfo.dwWidth != 0 ? item->ImageInfo.dwWidth : c.PixelNum;
        const uint32_t size = static_cast<uint32_t>(jfif.nJFIFSize);
        item->ImageInfo.dwSize = size;
        item->ImageInfo.dwWidth = static_cast<uint32_t>(pixels);
        item->ImageInfo.dwHeight = static_cast<uint32_t>(lines);
        uint32_t at = 0;
        bool stop = false;
        while (!stop && size - at > chunk) {
            DbgPrintf(kLog, " *** CallBack --> dwReceivedSize=%d, lReceivedLines=-1, lReceivedPixels=-1",
                      static_cast<int>(chunk));
            const int64_t answer = report(0, chunk, -1, -1, jfif.pJFIF + at);
            at += chunk;
            stop = answer != 0 || readStop(*item);
            if (answer == 2)
                CancelJob(item);
        }
        if (stop)
            return;
        // A JPEG page is one image: whichever end the device sent, the
        // page has ended.
        AnalyzeStatusToList(0, deferredMessage, true, false, rp.blEOS != 0, &list);
        const int64_t answer = callback ? callback(item->ClientCallback.dwCtrlID, item->ClientCallback.pHandle,
                                                   jfif.pJFIF + at, size - at, lines, pixels, &list)
                                        : 0;
        if (answer == 2)
            CancelJob(item);
        return;
    }
}

} // namespace

void *APReadThread(void *arg)
{
    auto *item = static_cast<CScannerManagerScannerItem *>(arg);
    // Told on every way out, after the thread's last use of the job.
    struct EndNotice {
        ItemClientCallback &c;
        ~EndNotice()
        {
            std::lock_guard<std::mutex> lock(c.ReadEndMutex);
            c.bReadEnded = true;
            c.ReadEnd.notify_all();
        }
    } notice{item->ClientCallback};
    if (ScriptedJobRuns(item))
        return ScriptedReadThread(arg);
    DbgNewThread(GetCurrentZvThreadId());
    DbgPrintf(kLog, " *** AP thread start!");
    ScanJobState *job = JobOf(item);
    if (!item->ClientCallback.pFunction) {
        DbgPrintf(kLog, " *** CallBackFunc is NULL!");
    } else if (job && isJpegByte(topByte(job->client.ScanMode))) {
        readBackJpegPage(item, *job);
    } else if (job) {
        readBackPage(item, *job);
    }
    DbgPrintf(kLog, " *** AP thread end!");
    DbgDelThread(GetCurrentZvThreadId());
    return nullptr;
}

} // namespace zvlld
