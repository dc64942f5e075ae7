// DeviceLifecycle.h - starting and ending a scanner item's use of its device.
//
// ZVInitializeDevice runs InternalInitializeScanner on the first opening of
// a device; ZVTerminateDevice runs InternalTerminateScanner. The level-0
// reset runs both to restart an open device.
//
//   InternalInitializeScanner   inquiry, date and time, NVRAM, gamma, imprinter
//   InternalTerminateScanner    releases the imprinter object
#pragma once

namespace zvlld {

struct CScannerManagerScannerItem;

/*
 * InternalInitializeScanner()
 *   One device section around: the inquiry (asked again once on a model
 *   with feature 41), the inquiry data handed to the model object, the
 *   host's date and time when the device asks for them, the whole NVRAM
 *   when the device offers it, the gamma buffer, and the imprinter probe.
 *   Return: true; false with the reason in the item's last status
 */
bool InternalInitializeScanner(CScannerManagerScannerItem &item);

/*
 * InternalTerminateScanner()
 *   Destroys the item's imprinter object inside a device section; an item
 *   without one needs no device.
 *   Return: true; false with the I/O status in the item's last status
 */
bool InternalTerminateScanner(CScannerManagerScannerItem &item);

} // namespace zvlld
