// EmulatorJobPages.h - what the whole-job tests against the scanner
// emulator share: the driver's view of the emulated scanner, the scan
// parameters of a page geometry and the bytes the emulator renders for a side
// of its test chart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manager/CDeviceDescription.h"
#include "zvlld/zvapi.h"

namespace zvlld::jobtest {

// The emulated scanner as the driver sees it over the network link: the
// control id the tests and benchmarks initialise the driver with, the id of
// the emulator's device and a device table naming its model.
constexpr uint32_t kEmulatorControlId = 0x5A5A1234;
constexpr const char *kEmulatorDeviceId = "virtual:0x3A5D:0x0101:EMU00001";
const CDeviceDescription *emulatedDeviceTable();

struct JobGeometry {
    uint32_t mode;   // client ScanMode
    uint8_t bits;    // BitsPerPixel
    uint16_t method; // ScanMethod
    uint32_t pixels; // PixelNum
    uint32_t lines;  // LineNum
    uint16_t res;    // XRes = YRes
};

// A client's scan parameters for the geometry (base resolution 300).
SCANPARAMETER_VER200 scanParametersFor(const JobGeometry &g);

// The bytes of a text of hex digit pairs (as the emulator's log writes them).
std::vector<uint8_t> bytesOfHex(const std::string &hex);

// The data phase of each send (command AA) of a data type in the emulator's
// log lines, in the order sent.
std::vector<std::vector<uint8_t>> sentBlocks(const std::vector<std::string> &logLines, uint16_t dataType);

// The bytes the emulator renders for one side of the test chart; empty
// when it cannot render the geometry.
std::vector<uint8_t> renderedSide(const JobGeometry &g, uint32_t ordinal, uint32_t sheet, int side);

} // namespace zvlld::jobtest
