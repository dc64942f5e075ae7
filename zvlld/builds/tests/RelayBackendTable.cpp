// RelayBackendTable.cpp - the back-end table of the relay test build: the
// relay service's row alone, so that every scanner the build lists and
// opens is reached through the relay service. The product builds list USB
// and the direct network link only; this build serves the end-to-end scans
// through the relay-service stand-in.
#include "io/IoBackendTable.h"
#include "io/relay/PLIO.h"

namespace zvlld {

namespace {

// Set while the library loads, before any driver call asks for the table.
const bool g_relayOnly = [] {
    SetIoBackendsForTest({IoBackendEntry{&CPLIO::GetDeviceList, &CPLIO::Create}});
    return true;
}();

} // namespace

} // namespace zvlld
