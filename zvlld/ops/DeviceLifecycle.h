// DeviceLifecycle.h - starting and ending a scanner item's use of its device.
//
// ZVInitializeDevice runs InternalInitializeScanner on the first opening of
// a device; ZVTerminateDevice runs InternalTerminateScanner. The level-0
// reset runs both to restart an open device.
//
//   InternalInitializeScanner   inquiry, date and time, NVRAM, gamma, imprinter
//   InternalTerminateScanner    releases the imprinter object
//   ops::InitializeDevice, TerminateDevice, DeviceStatus, GetDeviceAbility
//                               the exported calls' work: 0 or a status as
//                               the call returns it
#pragma once

#include <cstdint>

namespace zvlld {

class CScannerManager;
struct CScannerManagerScannerItem;

/*
 * InternalInitializeScanner()
 *   One device section around: the inquiry (asked again once on a model
 *   with feature 41), the inquiry data handed to the model object, the
 *   host's date and time when the device asks for them, the whole NVRAM
 *   when the device offers it, the gamma buffer, and the imprinter probe.
 *   Return: 0, or the status of the failing step (the item's last status too)
 */
long InternalInitializeScanner(CScannerManagerScannerItem &item);

/*
 * InternalTerminateScanner()
 *   Destroys the item's imprinter object inside a device section; an item
 *   without one needs no device.
 *   Return: 0, or the I/O status (the item's last status too; the item's
 *           reason when the I/O object gives none)
 */
long InternalTerminateScanner(CScannerManagerScannerItem &item);

namespace ops {

/*
 * InitializeDevice()
 *   Under the manager's list lock (openings are serialised): finds the
 *   device of `deviceId` (null: the first), writes its handle, and opens it;
 *   a second opening of an open device restarts it and gives 0 whatever
 *   that gives. A failed first opening is ended again (TerminateDevice).
 */
long InitializeDevice(CScannerManager *manager, uint32_t controlId, const char *deviceId, uint32_t *handle);

// Ends the client's use of a device (0 without a manager); the entry and
// exit lines are logged as ZVTerminateDevice.
long TerminateDevice(CScannerManager *manager, uint32_t *handle);

// The device's sense status; -UVAR_SCANNER_BUSY while a job runs.
long DeviceStatus(CScannerManagerScannerItem &item);

// The ability record into *record or a new client buffer.
long GetDeviceAbility(CScannerManagerScannerItem &item, void **record);

} // namespace ops
} // namespace zvlld
