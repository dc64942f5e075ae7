// codes.h - numbers the emulated scanner's command handling shares: sense
// codes it reports on its own, the data types of read and send blocks, and
// two small helpers. Internal to the device core.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "byteorder.h"

namespace mrz::emu {

// Sense codes (ASC * 256 + ASCQ) the device reports on its own.
inline constexpr uint16_t kSenseInvalidCommand = 0x2000;
inline constexpr uint16_t kSenseInvalidField = 0x2600;
inline constexpr uint16_t kSenseSequenceError = 0x2C02;
inline constexpr uint16_t kSenseJam = 0x8001;
inline constexpr uint16_t kSenseNoPaper = 0x8003;
inline constexpr uint16_t kSenseEndOfPage = 0x8004;
inline constexpr uint16_t kSenseMultifeed = 0x8005;
inline constexpr uint16_t kSenseEndOfPageMultifeed = 0x8016;
inline constexpr uint16_t kSenseEndOfFile = 0x8022;
inline constexpr uint8_t kKeyIllegalRequest = 5;

// Data types (bytes 3-4 of read and send blocks).
enum DataType : uint16_t {
    kTypeImage = 0x0000,
    kTypeWithdrawStatus = 0x0043,
    kTypeCalibrationInfo = 0x0060, // read: information; send: start
    kTypeCalibrationGray = 0x0061,
    kTypeCalibrationColour = 0x0062,
    kTypeNvram = 0x0069,
    kTypeCalibrationStatus = 0x006D,
    kTypeCalibrationCycles = 0x006F,
    kTypeGamma = 0x0081,
    kTypeGains = 0x0082,
    kTypeColourMatrix = 0x0083,
    kTypeNvramWrite = 0x0085,
    kTypeJpegTables = 0x008B,
    kTypeControlRaw = 0x0093,
    kTypeTuneBottomRight = 0x0095,
    kTypeTuneTopLeft = 0x0096,
    kTypeHardwareProcessing = 0x0098,
    kTypePaperRelease = 0x0099, // send; read: control raw reply
    kTypeRawData = 0x009A,
    kTypeBackground = 0x009B,
    kTypeLamp = 0x00A0,
    kTypeButtons = 0x00A1,
    kTypeDateTime = 0x00A8,
    kTypeDuplex = 0x00B2,
    kTypeReset = 0x00FF,
    kTypeNvramTagFirst = 0x0100,
    kTypeNvramTagLast = 0x0115,
    kTypeImprinterInquiry = 0x0200,
    kTypeImprinterInfo = 0x0201,
    kTypeImprinterFirstSend = 0x0202,
    kTypeImprinterLastSend = 0x0207,
    kTypeImprinterData = 0x020B,
    kTypeImprinterHead = 0x020C,
    kTypeImprinterMotor = 0x020D,
};

// Values of the imprinter's data record length (information record word 23).
inline constexpr uint16_t kImprinterDataLength = 120;

// The JPEG table record: 4-byte header, luminance and chrominance tables.
inline constexpr uint32_t kJpegTableRecordLength = 132;

// Adds to a big-endian counter of a device record.
inline void addBE32(uint8_t *p, uint32_t delta) { putBE32(p, getBE32(p) + delta); }

// A data type as the log writes it.
inline std::string hex4(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

} // namespace mrz::emu
