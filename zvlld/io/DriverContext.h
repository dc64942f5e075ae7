// DriverContext.h - what the I/O layer asks of the driver above it.
//
// Declared here and defined by the scanner manager (manager/
// ScannerItemAccess.cpp), so the I/O layer reads the manager's state
// without knowing the manager.
//
//   CurrentControlId      the driver's control ID, put into every command block
//   MatchesDeviceTable    does this build's device table know a found device
#pragma once

#include "io/DeviceInformation.h"

#include <cstdint>

namespace zvlld {

// The driver's control ID, as the manager keeps it.
uint32_t CurrentControlId();

// True when a row of this build's device table accepts the found device.
bool MatchesDeviceTable(const ZvDrvDeviceInformation *info);

} // namespace zvlld
