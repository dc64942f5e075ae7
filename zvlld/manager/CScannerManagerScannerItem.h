// CScannerManagerScannerItem.h - the state of one device the driver knows.
//
// One item per device found when the scanner manager was built. It owns the
// device's I/O object, model object and imprinter, keeps the record the
// device was found with and the last status and message; everything else it
// carries sits in typed parts (manager/ItemParts.h), each written by the
// layer named there.
//
// The parts' mutexes and condition belong to the scan job and the client
// read thread.
#pragma once

#include "io/DeviceInformation.h"
#include "manager/ItemParts.h"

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

    // Set when the manager builds the item (I/O and model object, device
    // record) and by the device initialisation (imprinter).
    std::unique_ptr<IoObject> pIoObject;
    std::unique_ptr<CScanner> pScanner;
    ZvDrvDeviceInformation DeviceInformation{};
    std::unique_ptr<CImprinter> pImprinter; // when the device has an imprinter port

    ItemSession Session;               // initialisation and scan-start records
    ItemGamma Gamma;                   // gamma tables sent with the next page
    ItemImageSettings ImageSettings;   // padding colour, luminance weights, JPEG tables
    ItemJobState JobState;             // job and page state
    ItemPageHandOver PageHandOver;     // page-mode handshake with the device read thread
    ItemClientCallback ClientCallback; // the client's callback and its read thread
    ItemImageInfo ImageInfo;           // image information of the last page
    ItemSendImage SendImage;           // image sent back to the device
    ItemRawData RawData;               // raw data and calibration records

    // Every layer's last status (its error style: a call fails with false or
    // a negative code and leaves the reason here); read by GetLastStatusCode.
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
