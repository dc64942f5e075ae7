// SenseDecoding.h - turning the scanner's 44-byte sense record into a status.
//
//   SenseRecordLayout       byte offsets of the fields the driver reads
//   SenseTableVariant       which rows the sense-code table has in a build
//   SenseImageInfo          image information carried by the record
//   SenseDecodeResult       status, image information, and success flag
//   DecodeSenseRecord()     the decoding itself (pure, table driven)
//   SenseCodeToStatus()     one lookup in the sense-code table
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zvlld {

// Offsets inside the 44-byte sense record; multi-byte fields are big-endian.
namespace SenseRecordLayout {
inline constexpr std::size_t kSize = 44;
inline constexpr std::size_t kErrorCode = 4;      // u8, low 7 bits 0x70 or 0x7F
inline constexpr std::size_t kSenseKey = 5;       // u8, low 4 bits
inline constexpr std::size_t kAsc = 7;            // u8
inline constexpr std::size_t kAscq = 8;           // u8
inline constexpr std::size_t kSenseInfo = 9;      // u32 valid bytes of the last transfer
inline constexpr std::size_t kImageWidth = 19;    // u32
inline constexpr std::size_t kImageHeight = 23;   // u32
inline constexpr std::size_t kImageSize = 27;     // u32
inline constexpr std::size_t kJpegDri = 31;       // u16
inline constexpr std::size_t kBytesPerLine = 33;  // u32
inline constexpr std::size_t kImageScanMode = 37; // u32
} // namespace SenseRecordLayout

// The builds differ in one respect: the Wren builds with the 300 x 300 dpi
// rule know no manual-calibration sense codes (0x800D to 0x8010).
enum class SenseTableVariant {
    Full,                     // Heron and Wren dynamic-resolution builds
    WithoutManualCalibration, // Wren builds with the 300 x 300 dpi rule
};

struct SenseImageInfo {
    uint32_t dwSenseInfo = 0;
    uint32_t dwImageWidth = 0;
    uint32_t dwImageHeight = 0;
    uint32_t dwImageSize = 0;
    uint32_t dwBytesPerLine = 0;
    uint32_t dwImageScanMode = 0;
    uint16_t wImageJPEGDRI = 0;
};

struct SenseDecodeResult {
    bool ok;            // true only when the record reports no error
    int32_t status;     // the status the caller keeps afterwards
    uint16_t senseCode; // ASC * 256 + ASCQ, 0 for a record that is not valid
    bool infoCopied;    // image information taken from the record
    bool infoCleared;   // image information reset to zero
    SenseImageInfo info;
};

/*
 * SenseCodeToStatus()
 *
 *   Input:  code     ASC * 256 + ASCQ
 *           variant  the build's table
 *   Return: the driver status of the table row; -UVAR_UNKNOW_ERROR for a code without row
 *
 *   Notes:
 *     (1) 0x0000 and 0x0006 have no row: for them the sense key decides
 *         (see DecodeSenseRecord); asked here they give -UVAR_UNKNOW_ERROR like any other
 *         unlisted code.
 */
int32_t SenseCodeToStatus(uint16_t code, SenseTableVariant variant);

/*
 * DecodeSenseRecord()
 *
 *   Input:  record         the 44 bytes read by request sense
 *           currentStatus  the status the I/O object holds before decoding
 *           variant        the build's table
 *           afterCheckCondition  the record was fetched for a check condition
 *   Return: the decoding (see SenseDecodeResult)
 *
 *   Notes:
 *     (1) A record whose error-code byte is not valid carries no condition:
 *         the status stays as it was, and the result is true only when that
 *         status is 0 (the image information is then cleared). After a check
 *         condition such a record cannot tell what went wrong: the result is
 *         false with -UVAR_UNKNOW_ERROR.
 *     (2) For a valid record the key gives the status (2 -> -UVAR_SCANNER_WARM_UP, 3/4/6/9 ->
 *         -UVAR_HANDSHAKE_TIMEOUT, 5 -> -UVAR_PARAMETER_CHECK_ERROR, 11 -> -UVAR_READ_ABORT), and every sense code
 * other than 0x0000 and 0x0006 replaces it by its table row. (3) Whenever the result is false the image information is
 * copied from the record, so an end of page still tells how many bytes are valid.
 */
SenseDecodeResult DecodeSenseRecord(std::span<const uint8_t, SenseRecordLayout::kSize> record, int32_t currentStatus,
                                    SenseTableVariant variant, bool afterCheckCondition = false);

} // namespace zvlld
