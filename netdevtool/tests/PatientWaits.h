// PatientWaits.h - probe waits for tests whose verdict must not depend on
// the machine's pace.
//
// A scripted scanner or the emulator answers at once, but on a loaded
// machine its process may not run for a while; the shipped waits (100 ms
// for a piece of the reply) would then call a live scanner silent. These
// waits are far longer than any such pause: a scanner that answers ends
// them at once, and a row that is about a wait sets that one back.
#pragma once

#include "device/KMDeviceTool.h"

namespace netdevtool::test {

inline constexpr int kPatientWaitMs = 60000;

inline ProbeWaits patientWaits()
{
    ProbeWaits waits;
    waits.connectMs = waits.chunkMs = waits.replyMs = kPatientWaitMs;
    return waits;
}

} // namespace netdevtool::test
