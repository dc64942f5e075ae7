// EmulatorJobPages.h - what the whole-job tests against the scanner
// emulator share: the scan parameters of a page geometry and the bytes the
// emulator renders for a side of its test chart.
#pragma once

#include <cstdint>
#include <vector>

#include "zvlld/zvapi.h"

namespace zvlld::jobtest {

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

// The bytes the emulator renders for one side of the test chart; empty
// when it cannot render the geometry.
std::vector<uint8_t> renderedSide(const JobGeometry &g, uint32_t ordinal, uint32_t sheet, int side);

} // namespace zvlld::jobtest
