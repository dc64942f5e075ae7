// selfcheck.h - a short exchange of the emulator with itself over loopback.
#pragma once

#include <string>

#include "../core/devicecore.h"

namespace mrz::emu {

// Serves `config` on a free loopback port in a second thread and speaks to
// it as a host: greeting, inquiry, set window, one page read to its end of
// page. Returns true on success; `report` says what failed.
bool runSelfCheck(const DeviceConfig &config, TraceLog *log, std::string *report);

} // namespace mrz::emu
