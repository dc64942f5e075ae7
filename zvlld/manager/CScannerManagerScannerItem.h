// CScannerManagerScannerItem.h - the state of one device the driver knows.
//
// One item per device found when the scanner manager was built. It owns the
// device's I/O object and model object and carries the session state that
// the exported calls and the scan job share: device information, gamma
// buffer, JPEG tables, job and page state, the client read thread, the last
// status and message.
//
// The item's mutexes, conditions and critical section belong to the scan
// job and the client read thread; the manager creates them with the item and
// destroys them with it.
#pragma once

#include "io/DeviceInformation.h"
#include "manager/ItemParts.h"
#include "manager/JpegTables.h"

#include "zvlld/zvapi.h"

#include <cstdint>
#include <memory>

namespace zvlld {

class IoObject;
class CScanner;
class CImprinter;

struct CScannerManagerScannerItem {
    CScannerManagerScannerItem();
    ~CScannerManagerScannerItem();
    CScannerManagerScannerItem(const CScannerManagerScannerItem &) = delete;
    CScannerManagerScannerItem &operator=(const CScannerManagerScannerItem &) = delete;

    std::unique_ptr<IoObject> pIoObject;
    std::unique_ptr<CScanner> pScanner;
    ZvDrvDeviceInformation DeviceInformation{};
    uint8_t bInitialized = 0; // set by the first successful ZVInitializeDevice

    ItemSendImage SendImage; // image sent back to the device

    uint32_t dwScanCtrlID = 0; // control ID of the last ZVStartScan

    // Two heads (front, rear) of four tables each.
    std::unique_ptr<uint8_t[]> pGammaBuffer;
    uint16_t wBytesPerHead = 0; // 1024 or 2048
    uint8_t bGammaChanged = 0;

    // Padding colour of a page that ends early: front R, G, B (gray first),
    // then rear R, G, B.
    uint8_t PaddingValue[6] = {220, 220, 220, 220, 220, 220};
    double LuminanceWeights[3] = {0.299, 0.587, 0.114};
    ItemJpegTables JpegTables; // preset to DefaultJpegTables()

    uint8_t bHasImageProcessUnit = 0; // the device's image-processing unit

    ItemJobState JobState;         // job and page state
    ItemPageHandOver PageHandOver; // page-mode handshake with the device read thread

    ItemClientCallback ClientCallback; // the client's callback and its read thread

    ItemImageInfo ImageInfo; // image information of the last page

    std::unique_ptr<CImprinter> pImprinter; // when the device has an imprinter port

    ItemRawData RawData; // raw data and calibration records

    int32_t lLastStatus = 0;
    int32_t lLastMessage = 0;
};

/*
 * GetLastStatusCode()
 *   Output: isMessage  false when the code is the last status, true when it
 *                      is the last message (skipped when null)
 *           code       the item's last status when non-zero, else its last
 *                      message (which may be 0)
 *   Return: true
 */
bool GetLastStatusCode(const CScannerManagerScannerItem *item, bool *isMessage, int64_t *code);

} // namespace zvlld
