// ReadScan.h - the read-back packet reader: turns the packets of the job's
// read pipes into plain image bytes in the client's buffer.
//
//   READSCAN_PARAM                  request and result of one read
//   ReadScanInternal                fills one request
//   GetImageToBufferPageScan        next header, page by page
//   GetImageToBufferContinuousScan  next header, one endless stream
//   ReadScanWithdrawBuffer          drops the unread rest of a payload
//   ResetReadBackForSheet, ResetReadBackForRearPage, ResetReadBackContinuous
#pragma once

#include <cstdint>

namespace zvlld {

class CExtPipe;
struct CScannerManagerScannerItem;
struct PipePacketHeader;
struct ScanJobState;

struct READSCAN_PARAM {
    uint8_t *pBuffer = nullptr;
    uint8_t *pBufferRear = nullptr;
    uint32_t dwBufferSize = 0;
    uint32_t dwEffectiveSize = 0;
    int32_t blEOP = 0;
    int32_t blEOF = 0;
    int32_t blEOS = 0;
    int64_t lStatusLong = 0;
    int64_t lMessageLong = 0;
};

/*
 * ReadScanInternal()
 *   Delivers dwBufferSize bytes into each destination: pipe data, then
 *   padding (the page ended early) or zeros.
 *   Return: 1 while reading may go on; 0 when a status stopped the reader
 *           or a message is to be reported (the caller fetches it from the
 *           item); 0 with -2010 (read aborted) when the item has no job
 */
unsigned ReadScanInternal(CScannerManagerScannerItem *item, READSCAN_PARAM *param);

// Consume the next header (and a control packet's payload). 1, or 0 when
// the header carried a status, no header was available or no job runs.
int GetImageToBufferPageScan(CScannerManagerScannerItem *item);
int GetImageToBufferContinuousScan(CScannerManagerScannerItem *item);

void ReadScanWithdrawBuffer(CScannerManagerScannerItem *item);

// Read-back state at the start of a sheet, of a sheet's rear page, and of a
// continuous job.
void ResetReadBackForSheet(ScanJobState &job, uint8_t feederStatus);

// True when the model hands a multifeed on a sheet's front side on to its
// rear page (both sides are delivered, then the job stops).
bool MultifeedGoesToBothSides(CScannerManagerScannerItem *item);
void ResetReadBackForRearPage(ScanJobState &job, uint8_t feederStatus);
void ResetReadBackContinuous(ScanJobState &job, uint8_t feederStatus);

// Stores a 150-byte image information payload into the item.
void StoreImageInformation(CScannerManagerScannerItem *item, const uint8_t *payload);

/*
 * ReadControlPacket()
 *   Reads the payload of a control packet whose header was just read from
 *   `pipe`: image information into the item's image information, a MICR
 *   record into the item's MICR record; other types are left alone.
 *   Return: false (and the read-back status set) when the payload's size is
 *           not the packet type's or the pipe gave out
 */
bool ReadControlPacket(ScanJobState &job, CExtPipe &pipe, const PipePacketHeader &h);

} // namespace zvlld
