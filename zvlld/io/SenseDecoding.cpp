// SenseDecoding.cpp - the sense-code table and the decoding of a sense record.
#include "io/SenseDecoding.h"

#include "support/ByteOrder.h"

#include <array>

namespace zvlld {

namespace {

struct SenseRow {
    uint16_t code;
    int32_t status;
    bool manualCalibration; // absent from the Wren 300 x 300 builds
};

// One table for every build; the rows marked manualCalibration exist only in
// the builds with the full table.
constexpr std::array<SenseRow, 39> kSenseTable{{
    {0x1502, -3001, false}, // flatbed home sensor error
    {0x1504, -2008, false}, // scanner locked
    {0x1505, -2036, false}, // ultrasonic (multifeed) sensor error
    {0x1A00, -2005, false}, // parameter check error
    {0x2000, -2005, false},
    {0x2600, -2005, false},
    {0x2601, -2005, false},
    {0x2602, -2005, false},
    {0x2C02, -2005, false},
    {0x4401, -3003, false}, // flatbed DRAM error
    {0x4402, -3004, false}, // feeder DRAM error
    {0x4403, -2024, false}, // NVRAM write error
    {0x6001, -3005, false}, // flatbed lamp error
    {0x6002, -3006, false}, // feeder lamp error
    {0x6003, -3010, false}, // feeder rear lamp error
    {0x6200, -2021, false}, // home position error
    {0x8001, -2013, false}, // paper jam
    {0x8002, -2014, false}, // feeder cover open
    {0x8003, -2015, false}, // no paper in the feeder
    {0x8004, -2022, false}, // end of page
    {0x8005, -3101, false}, // multifeed
    {0x8007, -3007, false}, // flatbed cover open
    {0x8009, -2025, false}, // paper in the multi-tray
    {0x800D, -3201, true},  // manual calibration failed
    {0x800E, -3202, true},  // ... leading edge
    {0x800F, -3203, true},  // ... side edge
    {0x8010, -3204, true},  // ... shading target
    {0x8015, -3208, false}, // pick-up roller error
    {0x8016, -60000, false}, // end of page with multifeed
    {0x801C, -2033, false}, // skew
    {0x801D, -3211, false}, // next page miss-feed
    {0x8021, -2039, false}, // blank page
    {0x8022, -2038, false}, // end of file
    {0x8023, -2040, false}, // device end condition
    {0x8024, -2042, false}, // device end condition
    {0x8025, -2044, false}, // staple detected
    {0x8026, -2045, false}, // end of scan
    {0x9000, -2001, false}, // scanner busy
    {0xA001, -2001, false}, // scanner busy
}};

constexpr int32_t kUnknownError = -2999;

int32_t statusOfSenseKey(uint8_t key)
{
    switch (key) {
    case 2:
        return -2009;
    case 3:
    case 4:
    case 6:
    case 9:
        return -2003;
    case 5:
        return -2005;
    case 11:
        return -2010;
    default:
        return 0;
    }
}

SenseImageInfo imageInfoOf(std::span<const uint8_t, SenseRecordLayout::kSize> r)
{
    namespace L = SenseRecordLayout;
    SenseImageInfo info;
    info.dwSenseInfo = readBE32(&r[L::kSenseInfo]);
    info.dwImageSize = readBE32(&r[L::kImageSize]);
    info.dwImageWidth = readBE32(&r[L::kImageWidth]);
    info.dwImageHeight = readBE32(&r[L::kImageHeight]);
    info.wImageJPEGDRI = readBE16(&r[L::kJpegDri]);
    info.dwBytesPerLine = readBE32(&r[L::kBytesPerLine]);
    info.dwImageScanMode = readBE32(&r[L::kImageScanMode]);
    return info;
}

} // namespace

int32_t SenseCodeToStatus(uint16_t code, SenseTableVariant variant)
{
    for (const SenseRow &row : kSenseTable) {
        if (row.code != code)
            continue;
        if (row.manualCalibration && variant == SenseTableVariant::WithoutManualCalibration)
            return kUnknownError;
        return row.status;
    }
    return kUnknownError;
}

SenseDecodeResult DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize> record,
                                    int32_t currentStatus, SenseTableVariant variant)
{
    namespace L = SenseRecordLayout;
    SenseDecodeResult out{};
    out.status = currentStatus;

    const uint8_t errorCode = record[L::kErrorCode] & 0x7F;
    bool tableDecided = false;
    if (errorCode == 0x70 || errorCode == 0x7F) {
        out.status = statusOfSenseKey(record[L::kSenseKey] & 0x0F);
        out.senseCode = static_cast<uint16_t>((record[L::kAsc] << 8) | record[L::kAscq]);
        if (out.senseCode != 0x0000 && out.senseCode != 0x0006) {
            out.status = SenseCodeToStatus(out.senseCode, variant);
            tableDecided = true;
        }
    }

    if (!tableDecided && out.status == 0) {
        out.ok = true;
        out.infoCleared = true;
        return out;
    }
    out.ok = false;
    out.infoCopied = true;
    out.info = imageInfoOf(record);
    return out;
}

} // namespace zvlld
