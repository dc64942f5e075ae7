// ReadScan.cpp - the read-back packet reader (see ReadScan.h).

#include "job/ReadScan.h"

#include "device/CScanner.h"
#include "job/JobState.h"
#include "job/PaddingValues.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/Dbg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace zvlld {
namespace {

constexpr uint32_t kLog = 3;

bool feederMethod(uint16_t method) { return method == 1 || method == 4 || method == 5; }

// A header's status and message, as both interpreters take them.
bool takeHeader(ScanJobState &job, const PipePacketHeader &h)
{
    ReadBackState &rb = job.readBack;
    if (h.lMessageStatusLong != 0) {
        rb.messagePending = true;
        rb.message = h.lMessageStatusLong;
    }
    rb.type = h.type;
    rb.payloadLeft = h.dwSize;
    rb.feederStatus = h.bADFStatus;
    if (h.lStatusLong != 0) {
        rb.status = h.lStatusLong;
        return false;
    }
    return true;
}

// The MICR record as the log shows it: its number and font type, and at a
// debug level its characters, 16 a line in hex and as text.
void logMicrRecord(const MicrRecord &r)
{
    uint32_t number = 0, font = 0;
    std::memcpy(&number, r.Header + kMicrRecordNumberAt, 4);
    std::memcpy(&font, r.Header + kMicrFontTypeAt, 4);
    DbgPrintf(kLog, "AP get micr data ");
    DbgPrintf(kLog, "RecordNo=%d", static_cast<int>(number));
    DbgPrintf(kLog, "FontType=%d", static_cast<int>(font));
    if (DbgLevel() == 0)
        return;
    DbgPrintf(kLog, "Dump micr data");
    for (size_t row = 0; row < sizeof r.Characters; row += 16) {
        char line[16 * 3 + 16 + 1] = {};
        size_t at = 0;
        for (size_t i = row; i < row + 16; ++i)
            at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, "%02X ", r.Characters[i]));
        for (size_t i = row; i < row + 16; ++i)
            line[at++] = std::isalnum(r.Characters[i]) ? static_cast<char>(r.Characters[i]) : '.';
        DbgPrintf(kLog, "%s", line);
    }
}

} // namespace

bool ReadControlPacket(ScanJobState &job, CExtPipe &pipe, const PipePacketHeader &h)
{
    ReadBackState &rb = job.readBack;
    if (h.type == PIPE_PACKET_IMAGE_INFO) {
        uint8_t info[kImageInfoPayloadSize];
        if (h.dwSize != sizeof info || !pipe.Read(sizeof info, info)) {
            rb.status = -UVAR_SYSTEM_ERROR;
            return false;
        }
        StoreImageInformation(job.item, info);
        rb.payloadLeft = 0;
    } else if (h.type == PIPE_PACKET_MICR) {
        uint8_t record[kMicrPayloadSize];
        static_assert(sizeof record == sizeof(MicrRecord));
        if (h.dwSize != sizeof record || !pipe.Read(sizeof record, record)) {
            rb.status = -UVAR_SYSTEM_ERROR;
            return false;
        }
        MicrRecord &micr = job.item->ImageInfo.Micr;
        std::memcpy(micr.Header, record, sizeof micr.Header);
        std::memcpy(micr.Characters, record + sizeof micr.Header, sizeof micr.Characters);
        logMicrRecord(micr);
        rb.payloadLeft = 0;
    }
    return true;
}

namespace {

// Reads one header; with `wait` false a header that is not there yet sets
// the not-enough-data mark.
bool readHeader(ScanJobState &job, CExtPipe &pipe, bool wait, PipePacketHeader *h, const char *side)
{
    pipe.SetNoWait(!wait);
    bool ok = ReadPipePacketHeader(pipe, h);
    pipe.SetNoWait(false);
    // A writer that has ended sends nothing more: a waiting read takes what
    // it left and fails at once instead of reporting "not enough data" for
    // ever.
    if (!ok && !wait && pipe.WriterClosed())
        ok = ReadPipePacketHeader(pipe, h);
    if (!ok) {
        if (!wait && !pipe.Aborted()) {
            job.readBack.notEnoughData = true;
        } else {
            job.readBack.status = -UVAR_READ_ABORT;
        }
        return false;
    }
    DbgPrintf(kLog, " (%s) Get Packet type=%d ", side, static_cast<int>(h->type));
    DbgPrintf(kLog, " (%s) Get Packet dwSize=%d ", side, static_cast<int>(h->dwSize));
    DbgPrintf(kLog, " (%s) Get Packet bADFStatus=%d ", side, h->bADFStatus);
    DbgPrintf(kLog, " (%s) Get Packet lStatusLong=%d ", side, h->lStatusLong);
    DbgPrintf(kLog, " (%s) Get Packet lMessageStatusLong=%d ", side, h->lMessageStatusLong);
    return true;
}

} // namespace

bool MultifeedGoesToBothSides(CScannerManagerScannerItem *item)
{
    return item->pScanner && item->pScanner->GetDuplexMultiFeedStyle() == DUPLEX_MULTIFEED_BOTH_SIDES;
}

void StoreImageInformation(CScannerManagerScannerItem *item, const uint8_t *p)
{
    item->ImageInfo.dwWidth = GetInfoField(p, kInfoWidth);
    item->ImageInfo.dwHeight = GetInfoField(p, kInfoHeight);
    item->ImageInfo.dwSize = GetInfoField(p, kInfoSize);
    std::memcpy(&item->ImageInfo.wJPEGDRI, p + kInfoJpegRestart, 2);
    item->ImageInfo.dwBytesPerLine = GetInfoField(p, kInfoBytesPerLine);
    item->ImageInfo.dwModeBits = GetInfoField(p, kInfoScanMode);
    std::memcpy(item->ImageSettings.JpegTables.LuminanceQuant, p + kInfoLumaTable, 64);
    std::memcpy(item->ImageSettings.JpegTables.ChrominanceQuant, p + kInfoChromaTable, 64);
}

void ResetReadBackForSheet(ScanJobState &job, uint8_t feederStatus)
{
    job.readBack = ReadBackState{};
    job.readBack.state = 0;
    job.readBack.feederStatus = feederStatus;
    job.readBack.frontData = job.frontRead;
    job.readBack.rearData = job.rearRead;
}

void ResetReadBackForRearPage(ScanJobState &job, uint8_t feederStatus)
{
    ReadBackState &rb = job.readBack;
    rb.state = 4;
    rb.eopPadding = false;
    rb.messagePending = false;
    rb.notEnoughData = false;
    rb.status = 0;
    rb.payloadLeft = 0;
    rb.feederStatus = feederStatus;
}

void ResetReadBackContinuous(ScanJobState &job, uint8_t feederStatus)
{
    job.readBack = ReadBackState{};
    job.readBack.state = 0; // stage 0 of the continuous interpreter
    job.readBack.feederStatus = feederStatus;
    job.readBack.frontData = job.frontRead;
    job.readBack.rearData = job.rearRead;
}

int GetImageToBufferPageScan(CScannerManagerScannerItem *item)
{
    ScanJobState *const running = JobOf(item);
    if (!running)
        return 0;
    ScanJobState &job = *running;
    ReadBackState &rb = job.readBack;
    DbgPrintf(kLog, "=>GetImageToBufferPageScan");
    rb.previousType = rb.type;
    // The rear side of the sheet follows only where the job has a rear read
    // pipe; sequential duplex delivers each side as a page of its own.
    const bool sheetRear = job.device.ScanMethod == 4 && !job.separateRear && job.rearRead != nullptr;
    int result = 1;
    switch (rb.state) {
    case 0: {
        PipePacketHeader h;
        if (!readHeader(job, *job.frontRead, item->ClientCallback.dwBlockSize != 0 || rb.firstHeader, &h, "Front")) {
            result = 0;
            break;
        }
        rb.firstHeader = false;
        rb.frontData = job.frontRead;
        const bool duplexShared = job.device.ScanMethod == 4 && !job.separateRear;
        // A multifeed that stops the job, on the front side of a sheet whose
        // model delivers both sides first: the front page goes on to its end
        // with the multifeed as a message, the rear page ends with it.
        if (sheetRear && h.lStatusLong == -UVAR_MULTI_FEED && MultifeedGoesToBothSides(item)) {
            DbgPrintf(kLog, " Get Multi Feed error : Forward multi feed error to rear");
            rb.forwardPending = true;
            rb.forwardCode = -UVAR_MULTI_FEED;
            h.lStatusLong = 0;
            h.lMessageStatusLong = -UVAR_MULTI_FEED;
        }
        if (!takeHeader(job, h)) {
            result = 0;
            break;
        }
        if (!ReadControlPacket(job, *job.frontRead, h)) {
            result = 0;
            break;
        }
        if (h.type == PIPE_PACKET_IMAGE_INFO)
            break;
        if (duplexShared && h.type == PIPE_PACKET_DATA)
            rb.CountRearShare(h);
        if (IsEndMarker(h.type)) {
            rb.state = 1;
            rb.endType = h.type;
            rb.pageStopped = h.blPageStopped != 0;
            job.frontRead->DecreasePageCount();
        }
        break;
    }
    case 1:
    case 5:
        // The side's end as the device reported it: an end of file is not
        // an end of page (the image information between the data and the
        // end marker hides the marker from the data-to-end test).
        rb.payloadLeft = 0;
        rb.previousType = 0;
        rb.type = rb.endType;
        rb.eopPadding = !rb.pageStopped;
        rb.state = rb.state == 1 && sheetRear ? 4 : 0;
        break;
    case 4: {
        if (job.SideStreams()) {
            PipePacketHeader h;
            if (!readHeader(job, *job.rearRead, true, &h, "Rear")) {
                result = 0;
                break;
            }
            rb.frontData = job.rearRead;
            if (!takeHeader(job, h) || !ReadControlPacket(job, *job.rearRead, h)) {
                result = 0;
                break;
            }
            if (IsEndMarker(h.type)) {
                rb.state = 5;
                rb.endType = h.type;
                rb.pageStopped = h.blPageStopped != 0;
                job.rearRead->DecreasePageCount();
            }
        } else {
            // Two-buffer duplex: the rear side of the sheet is taken whole;
            // the filler behind it is left for the page end to drop.
            rb.frontData = job.rearRead;
            rb.type = PIPE_PACKET_DATA;
            rb.payloadLeft = rb.rearSkip - rb.rearFiller;
            rb.rearSkip = rb.rearFiller;
            rb.rearFiller = 0;
            rb.state = 5;
            rb.endType = PIPE_PACKET_EOP;
            if (rb.payloadLeft == 0) {
                rb.previousType = PIPE_PACKET_DATA;
                rb.type = PIPE_PACKET_EOP;
            }
        }
        break;
    }
    default: result = 0; break;
    }
    DbgPrintf(kLog, "<=GetImageToBufferPageScan Ret=%d", result);
    return result;
}

int GetImageToBufferContinuousScan(CScannerManagerScannerItem *item)
{
    ScanJobState *const running = JobOf(item);
    if (!running)
        return 0;
    ScanJobState &job = *running;
    ReadBackState &rb = job.readBack;
    DbgPrintf(kLog, "=>GetImageToBufferContinuousScan");
    DbgPrintf(kLog, "  Continous mode, entry stage=%d", rb.state);
    rb.previousType = rb.type;
    PipePacketHeader h;
    int result = 1;
    if (!readHeader(job, *job.frontRead, true, &h, "Front") || !takeHeader(job, h)) {
        result = 0;
    } else {
        rb.eopPadding = false;
        rb.frontData = job.frontRead;
        // Every packet is taken by its type: the image information, the
        // MICR record and the page ends that follow a short page are never
        // image data. The stage says whether the last packet ended a page.
        if (h.type == PIPE_PACKET_IMAGE_INFO || h.type == PIPE_PACKET_MICR) {
            if (!ReadControlPacket(job, *job.frontRead, h))
                result = 0;
        } else if (h.type == PIPE_PACKET_EOS || h.type == PIPE_PACKET_EOP) {
            // The page's image information lies between its data and its
            // end: the end still follows the data.
            if (rb.previousType == PIPE_PACKET_IMAGE_INFO || rb.previousType == PIPE_PACKET_MICR)
                rb.previousType = PIPE_PACKET_DATA;
            rb.state = 1;
            job.frontRead->DecreasePageCount();
        } else if (h.type == PIPE_PACKET_DATA) {
            rb.state = 0;
        } else {
            DbgPrintf(kLog, "  [Error] Continous image to %d Packet Type", static_cast<int>(h.type));
        }
    }
    DbgPrintf(kLog, "  Continous mode, exit stage=%d", rb.state);
    DbgPrintf(kLog, "<=GetImageToBufferContinuousScan Ret=%d", result);
    return result;
}

unsigned ReadScanInternal(CScannerManagerScannerItem *item, READSCAN_PARAM *param)
{
    ScanJobState *const running = JobOf(item);
    DbgPrintf(kLog, "=> ReadScanInternal");
    if (!running) {
        // The job has ended (or never started): nothing is left to read.
        param->lMessageLong = param->lStatusLong = 0;
        param->blEOP = param->blEOF = param->blEOS = 0;
        param->dwEffectiveSize = 0;
        item->lLastStatus = -UVAR_READ_ABORT;
        DbgPrintf(kLog, "<= ReadScanInternal ret=0 (no job)");
        return 0;
    }
    ScanJobState &job = *running;
    ReadBackState &rb = job.readBack;
    DbgPrintf(kLog, "ReadScanInternal: ->dwBufferSize=%d", static_cast<int>(param->dwBufferSize));
    param->lMessageLong = param->lStatusLong = 0;
    param->blEOP = param->blEOF = param->blEOS = 0;
    rb.firstHeader = true;

    const bool readRear = job.separateRear;
    const bool readFront = !job.separateRear || !job.rearOnly;
    const uint32_t want = param->dwBufferSize;
    // Zero padding of the job's staging buffer skips the bytes that are zero
    // already; its bytes below dirtyEnd may hold what this call wrote.
    const bool staging = param->pBuffer != nullptr && param->pBuffer == job.staging.data();
    const uint32_t zeroFrom = staging ? job.stagingZeroFrom : UINT32_MAX;
    const bool fill = !rb.effectiveOnly;
    uint32_t dirtyEnd = 0;
    auto zeroFill = [&](uint32_t at, uint32_t n) {
        if (!fill)
            return;
        if (param->pBuffer && at < zeroFrom)
            std::memset(param->pBuffer + at, 0, std::min(n, zeroFrom - at));
        if (param->pBufferRear)
            std::memset(param->pBufferRear + at, 0, n);
    };
    const bool feeder = feederMethod(job.client.ScanMethod);
    bool zero = false;
    unsigned result = 1;
    uint32_t done = 0, effective = 0;
    if (rb.status != 0) {
        zeroFill(0, want);
        result = 0;
    } else if (want == 0) {
        result = 1;
    } else {
        while (result == 1 && done < want) {
            const uint32_t missing = want - done;
            if (rb.eopPadding) {
                // The rear side of a sheet pads in the rear background
                // colour: the rear page read after its front, and in
                // sequential duplex (each side a page of its own, counted
                // from 1) every second page.
                const bool sequentialRear =
                    job.device.ScanMethod == 4 && !job.rear && item->JobState.dwPageCounter % 2 == 0;
                const uint8_t *front = job.rearPage || sequentialRear ? item->ImageSettings.PaddingValue + 3
                                                                      : item->ImageSettings.PaddingValue;
                if (param->pBuffer && fill) {
                    EOPPadding(param->pBuffer + done, missing, front, job.client.ScanMode, job.client.BitsPerPixel);
                    dirtyEnd = want;
                }
                if (param->pBufferRear && fill)
                    EOPPadding(param->pBufferRear + done, missing, item->ImageSettings.PaddingValue + 3,
                               job.client.ScanMode, job.client.BitsPerPixel);
                done = want;
            } else if (zero) {
                zeroFill(done, missing);
                done = want;
            } else if (rb.payloadLeft != 0) {
                const uint32_t n = std::min(rb.payloadLeft, missing);
                CExtPipe *frontPipe = rb.frontData;
                bool ok = true;
                if (readRear && rb.rearData)
                    ok = rb.rearData->Read(n, param->pBufferRear ? param->pBufferRear + done : nullptr) != 0;
                if (ok && frontPipe) {
                    uint8_t *dst = readFront && param->pBuffer ? param->pBuffer + done : nullptr;
                    ok = frontPipe->Read(n, dst) != 0;
                    if (dst)
                        dirtyEnd = std::max(dirtyEnd, done + n);
                }
                if (!ok) {
                    rb.status = -UVAR_READ_ABORT;
                    result = 0;
                    break;
                }
                rb.payloadLeft -= n;
                done += n;
                effective += n;
            } else {
                DbgPrintf(kLog, "=>GetImageToBuffer");
                result = static_cast<unsigned>(job.continuous ? GetImageToBufferContinuousScan(item)
                                                              : GetImageToBufferPageScan(item));
                DbgPrintf(kLog, "<=GetImageToBuffer Ret=%d", static_cast<int>(result));
                if (rb.notEnoughData)
                    break;
                if (rb.previousType == PIPE_PACKET_EOP && rb.type == PIPE_PACKET_DATA)
                    effective = 0;
                if (rb.previousType == PIPE_PACKET_DATA && IsEndMarker(rb.type)) {
                    param->blEOF = rb.type == PIPE_PACKET_EOF;
                    param->blEOS = rb.type == PIPE_PACKET_EOS;
                    param->blEOP = rb.type == PIPE_PACKET_EOP;
                    if (job.continuous || item->ClientCallback.bOpenLength || rb.pageStopped)
                        zero = true;
                    else
                        rb.eopPadding = true;
                }
                if (feeder && !(rb.feederStatus & 1) && rb.type == PIPE_PACKET_DATA && rb.payloadLeft == 0)
                    zero = true;
            }
        }
    }
    if (rb.notEnoughData) {
        DbgPrintf(kLog, "Not enought data!!");
        rb.notEnoughData = false;
        result = 1;
    }
    if (done < want) {
        DbgPrintf(kLog, "ReadScanInternal : Do useless data padding to AP buffer size = %d",
                  static_cast<int>(want - done));
        zeroFill(done, want - done);
    }
    param->dwEffectiveSize = effective;
    // Every path writes all `want` bytes (unless the caller takes the
    // effective bytes alone): what this call left non-zero lies below
    // dirtyEnd, and bytes beyond `want` are as they were.
    if (staging)
        job.stagingZeroFrom = zeroFrom > want || !fill ? std::max(zeroFrom, dirtyEnd) : dirtyEnd;
    if (rb.messagePending) {
        DbgPrintf(kLog, "ReadScanInternal : Have Message = %d", rb.message);
        rb.messagePending = false;
        item->lLastMessage = rb.message;
        param->lMessageLong = rb.message;
        result = 0;
    }
    if (rb.status != 0) {
        item->lLastStatus = rb.status;
        result = 0;
    }
    DbgPrintf(kLog, "ReadScanInternal : ->dwEffectiveSize = %d", static_cast<int>(effective));
    DbgPrintf(kLog, "<= ReadScanInternal ret=%d", static_cast<int>(result));
    return result;
}

void ReadScanWithdrawBuffer(CScannerManagerScannerItem *item)
{
    ScanJobState *job = JobOf(item);
    if (!job)
        return;
    ReadBackState &rb = job->readBack;
    DbgPrintf(kLog, "=>ReadScanWithdrawBuffer");
    if (rb.payloadLeft != 0) {
        const bool front = !(job->separateRear && job->rearOnly);
        DbgPrintf(kLog, "Skip pipe : Front=%d Rear=%d Size=%d", front, job->separateRear,
                  static_cast<int>(rb.payloadLeft));
        if (rb.frontData)
            rb.frontData->Read(rb.payloadLeft, nullptr);
        if (job->separateRear && rb.rearData)
            rb.rearData->Read(rb.payloadLeft, nullptr);
    }
    rb.payloadLeft = 0;
    DbgPrintf(kLog, "<=ReadScanWithdrawBuffer");
}

} // namespace zvlld
