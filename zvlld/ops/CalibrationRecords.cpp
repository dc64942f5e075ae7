// CalibrationRecords.cpp - shading control and flash RAM information records.

#include "ops/CalibrationRecords.h"

#include <cstring>

namespace zvlld::ops {

// Fills the fixed-layout records for shading calibration and flash RAM information purely from the
// values passed in, touching no device and keeping no state.
CONTROLRAWDATA_VER200 BuildShadingControl(const RAWDATACONTROL_VER200 &kept, uint8_t value)
{
    CONTROLRAWDATA_VER200 c{};
    c.Version = 200;
    c.Size = 20;
    c.Param = kept.Pixels;
    std::memcpy(&c.Data[0], kept.Setting, 6); // record bytes 6-11
    c.Data[6] = kept.ColorMode;               // byte 12
    c.Data[7] = value;                        // byte 13
    c.Data[8] = 1;                            // byte 14
    c.Data[9] = (kept.Option == 0 || kept.Option == 1 || kept.Option == 5) ? kept.Option : 1;
    return c;
}

// The division drops the remainder: 5100 pixels give 637 bytes in mode 0, 15300 in mode 3 and 5100
// in mode 2.
uint32_t FlashRamBytesPerLine(uint16_t pixels, uint8_t colourMode)
{
    if (colourMode == 0 || colourMode == 1)
        return pixels / 8u;
    // The largest count, 65535, gives 196605, which needs the 32-bit result.
    if (colourMode == 3 || colourMode == 4)
        return pixels * 3u;
    return pixels;
}

FLASHRAMINFO_VER200 BuildFlashRamInfo(uint32_t bytesPerLine)
{
    FLASHRAMINFO_VER200 info{};
    info.Version = 200;
    info.Size = sizeof info;
    info.Type = 1;
    info.Count = 4;
    info.Signature = 0x00AABBCC;
    info.BytesPerLine = bytesPerLine;
    return info;
}

} // namespace zvlld::ops
