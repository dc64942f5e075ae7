// IoBackendTable.h - the I/O back ends the scanner manager asks for devices.
//
// Each back end registers one row {GetDeviceList, Create} in its slot from a
// static initialiser in its own source; the manager walks the slots in order
// (USB, then the direct network link), so USB devices get the lower handles.
// An empty table finds no device.
//
//   IoGetDeviceListFn, IoCreateFn, IoBackendEntry
//   IoBackendSlot             the fixed order of the rows
//   IoBackendRegistration     static registration helper
//   IoObjects()               the rows in table order
//   SetIoBackendsForTest, RestoreIoBackends   tests only
#pragma once

#include "io/DeviceInformation.h"

#include <cstdint>
#include <vector>

namespace zvlld {

class IoObject;

/*
 * A back end's device listing.
 *   Output: list   an array of *count records allocated with new[]; the
 *                  manager releases it with delete[]
 *           count  records in it
 *   Return: true when records are handed out
 */
using IoGetDeviceListFn = bool (*)(ZvDrvDeviceInformation **list, uint32_t *count);
// Makes and opens the back end's I/O object for a record; null on failure.
using IoCreateFn = IoObject *(*)(ZvDrvDeviceInformation *info);

struct IoBackendEntry {
    IoGetDeviceListFn GetDeviceList = nullptr;
    IoCreateFn Create = nullptr;
};

enum IoBackendSlot : unsigned {
    IO_BACKEND_USB = 0,
    IO_BACKEND_DIRECTLINK = 1,
    IO_BACKEND_SLOTS = 2,
};

void RegisterIoBackend(IoBackendSlot slot, IoBackendEntry entry);

struct IoBackendRegistration {
    IoBackendRegistration(IoBackendSlot slot, IoGetDeviceListFn list, IoCreateFn create)
    {
        RegisterIoBackend(slot, IoBackendEntry{list, create});
    }
};

// The registered rows in table order (empty slots left out).
std::vector<IoBackendEntry> IoObjects();

// Tests only: replace the registered rows, and put them back.
void SetIoBackendsForTest(std::vector<IoBackendEntry> rows);
void RestoreIoBackends();

} // namespace zvlld
