// CalibrationRecords.h - records of the shading calibration and the flash
// RAM information.
//
//   BuildShadingControl     control record sent for a shading calibration
//   FlashRamBytesPerLine    bytes per line of the calibration data
//   BuildFlashRamInfo       the 44-byte information record
#pragma once

#include <cstdint>

#include "zvlld/zvoprecords.h"

namespace zvlld::ops {

// u16 200, u16 20, the kept record's u16 at 4, its bytes 6-11, its colour
// mode, `value`, 1, its byte 21 when 0, 1 or 5 (else 1), four zero bytes.
CONTROLRAWDATA_VER200 BuildShadingControl(const RAWDATACONTROL_VER200 &kept, uint8_t value);

// The pixel count divided by 8 for colour modes 0 and 1, times 3 for 3 and
// 4, unchanged otherwise.
uint32_t FlashRamBytesPerLine(uint16_t pixels, uint8_t colourMode);

FLASHRAMINFO_VER200 BuildFlashRamInfo(uint32_t bytesPerLine);

} // namespace zvlld::ops
