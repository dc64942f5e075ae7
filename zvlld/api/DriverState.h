// DriverState.h - the process-wide state of the driver between
// initialisation and termination.
//
// Initialisation is counted: the first ZVInitializeDriver(Ex) creates the
// state, later calls share it, and only the last ZVTerminateDriver releases
// it. A client that lists devices while one of them is open initialises and
// terminates the driver once more; the open device keeps its state.
//
//   CurrentScannerManager   the manager, or null without a driver
//   DriverInitCount         how many initialisations are open
#pragma once

#include <cstdint>

namespace zvlld {

class CScannerManager;

CScannerManager *CurrentScannerManager();
uint32_t DriverInitCount();

} // namespace zvlld
