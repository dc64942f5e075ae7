// SenseDecoding.cpp - the sense-code table and the decoding of a sense record.
#include "io/SenseDecoding.h"

#include "support/ByteOrder.h"
#include "zvlld/zvstatus.h"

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
    {0x1502, -UVAR_FB_HOME_SENSOR_ERR, false},    // flatbed home sensor error
    {0x1504, -UVAR_LOCK_ERROR, false},            // scanner locked
    {0x1505, -UVAR_ULTRASONIC_ERROR, false},      // ultrasonic (multifeed) sensor error
    {0x1A00, -UVAR_PARAMETER_CHECK_ERROR, false}, // parameter check error
    {0x2000, -UVAR_PARAMETER_CHECK_ERROR, false},
    {0x2600, -UVAR_PARAMETER_CHECK_ERROR, false},
    {0x2601, -UVAR_PARAMETER_CHECK_ERROR, false},
    {0x2602, -UVAR_PARAMETER_CHECK_ERROR, false},
    {0x2C02, -UVAR_PARAMETER_CHECK_ERROR, false},
    {0x4401, -UVAR_FB_DRAM_ERR, false},                                // flatbed DRAM error
    {0x4402, -UVAR_ADF_DRAM_ERR, false},                               // feeder DRAM error
    {0x4403, -UVAR_WRITE_NVM_ERROR, false},                            // NVRAM write error
    {0x6001, -UVAR_FB_LAMP_ERR, false},                                // flatbed lamp error
    {0x6002, -UVAR_ADF_LAMP_ERR, false},                               // feeder lamp error
    {0x6003, -UVAR_ADF_REAR_LAMP_ERR, false},                          // feeder rear lamp error
    {0x6200, -UVAR_HOME_SENSOR_ERROR, false},                          // home position error
    {0x8001, -UVAR_PAPER_JAM, false},                                  // paper jam
    {0x8002, -UVAR_ADF_COVER_OPEN, false},                             // feeder cover open
    {0x8003, -UVAR_NO_PAPER_IN_ADF, false},                            // no paper in the feeder
    {0x8004, -UVAR_END_OF_PAGE, false},                                // end of page
    {0x8005, -UVAR_MULTI_FEED, false},                                 // multifeed
    {0x8007, -UVAR_FB_COVER_OPEN, false},                              // flatbed cover open
    {0x8009, -UVAR_PAPER_IN_MULTI_TRAY, false},                        // paper in the multi-tray
    {0x800D, -UVAR_MANUAL_CALIBRATION_FAIL, true},                     // manual calibration failed
    {0x800E, -UVAR_MANUAL_CALIBRATION_FAIL_LEAD_EDGE_FAIL, true},      // ... leading edge
    {0x800F, -UVAR_MANUAL_CALIBRATION_FAIL_SIDE_EDGE_FAIL, true},      // ... side edge
    {0x8010, -UVAR_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL, true}, // ... shading target
    {0x8015, -UVAR_PICK_UP_ROLLER_ERROR, false},                       // pick-up roller error
    {0x8016, -UVAR_EOP_MULTI_FEED, false},                             // end of page with multifeed
    {0x801C, -UVAR_SKEW_ERROR, false},                                 // skew
    {0x801D, -UVAR_ADF_NEXT_PAGE_MISS_FEED, false},                    // next page miss-feed
    {0x8021, -UVAR_BLANK_PAGE, false},                                 // blank page
    {0x8022, -UVAR_END_OF_FILE, false},                                // end of file
    {0x8023, -UVAR_DEVICE_END_8023, false},                            // device end condition
    {0x8024, -UVAR_DEVICE_END_8024, false},                            // device end condition
    {0x8025, -UVAR_STAPLE_DETECTED, false},                            // staple detected
    {0x8026, -UVAR_END_OF_SCAN, false},                                // end of scan
    {0x9000, -UVAR_SCANNER_BUSY, false},                               // scanner busy
    {0xA001, -UVAR_SCANNER_BUSY, false},                               // scanner busy
}};

int32_t statusOfSenseKey(uint8_t key)
{
    switch (key) {
    case 2: return -UVAR_SCANNER_WARM_UP;
    case 3:
    case 4:
    case 6:
    case 9: return -UVAR_HANDSHAKE_TIMEOUT;
    case 5: return -UVAR_PARAMETER_CHECK_ERROR;
    case 11: return -UVAR_READ_ABORT;
    default: return 0;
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
            return -UVAR_UNKNOW_ERROR;
        return row.status;
    }
    return -UVAR_UNKNOW_ERROR;
}

SenseDecodeResult DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize> record, int32_t currentStatus,
                                    SenseTableVariant variant, bool afterCheckCondition)
{
    namespace L = SenseRecordLayout;
    SenseDecodeResult out{};
    out.status = currentStatus;

    const uint8_t errorCode = record[L::kErrorCode] & 0x7F;
    const bool valid = errorCode == 0x70 || errorCode == 0x7F;
    if (!valid && afterCheckCondition)
        out.status = -UVAR_UNKNOW_ERROR;
    bool tableDecided = false;
    if (valid) {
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
