// DriverContext.h - what the I/O layer asks of the driver above it.
//
// The scanner manager answers: it registers its answers when the driver is
// loaded (manager/ScannerItemAccess.cpp), so the I/O layer reads the
// manager's state without knowing or linking the manager.
//
//   DriverContext, RegisterDriverContext   the answers and their registration
//   CurrentControlId      the driver's control ID, put into every command block
//   MatchesDeviceTable    does this build's device table know a found device
#pragma once

#include "io/DeviceInformation.h"

#include <cstdint>

namespace zvlld {

struct DriverContext {
    uint32_t (*controlId)();
    bool (*matchesDeviceTable)(const ZvDrvDeviceInformation *info);
};

// Installs the answers (null: none); they must outlive every use.
void RegisterDriverContext(const DriverContext *context);

// The driver's control ID, as the manager keeps it; 0 with no answers.
uint32_t CurrentControlId();

// True when a row of this build's device table accepts the found device;
// false with no answers.
bool MatchesDeviceTable(const ZvDrvDeviceInformation *info);

} // namespace zvlld
