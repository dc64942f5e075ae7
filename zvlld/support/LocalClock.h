// LocalClock.h - the host's local date and time as the device records take
// it (clock record of the imprinter, dates written into the NVRAM).
//
// Tests replace the source of "now" so dates in records are predictable.
#pragma once

#include <ctime>

namespace zvlld {

// Local broken-down time of now.
std::tm LocalNow();

// Tests only: the time source LocalNow converts; nullptr restores time().
using TimeSource = std::time_t (*)();
void SetTimeSourceForTest(TimeSource source);

} // namespace zvlld
