// ImageSend.h - the image a client sends to the scanner's image-processing
// unit (its header record: device/ImageHeader.h).
//
//   SendImageInfo, StartSend, SendImageData, SetReadBackMode, ReadUltrasonicRawData
//                          the exported calls' work on one scanner item:
//                          0 or a status as the call returns it
#pragma once

#include <cstdint>

namespace zvlld {
struct CScannerManagerScannerItem;
} // namespace zvlld

namespace zvlld::ops {

// Checks the client's send-image information and keeps the header built from it.
long SendImageInfo(CScannerManagerScannerItem &item, const void *info);
// Discards the data collected so far.
long StartSend(CScannerManagerScannerItem &item);
// Appends to the collected data; what was collected stays on failure.
long SendImageData(CScannerManagerScannerItem &item, const void *data, uint32_t size);
// Marks the next page as the processed image read back (or not).
long SetReadBackMode(CScannerManagerScannerItem &item, bool on);
// Reads `length` bytes of the ultrasonic sensor's raw data in a device section.
long ReadUltrasonicRawData(CScannerManagerScannerItem &item, void *buffer, uint32_t length);

} // namespace zvlld::ops
