// Calibration.h - shading calibration before a page: the scanner scans its
// white reference, the driver averages each pixel column with outliers
// removed, turns the averages into per-pixel gains against the scanner's
// target levels and sends the gains back.
//
//   CalibrationRecord        the fields of the 36-byte information record
//   ParseCalibrationRecord   reads and checks them
//   BubbleSort               outlier-trimmed mean of one column
//   ComputeCalibrationGains  gains of every column from the raw samples
//   DoCalibration            the whole exchange on a device item
#pragma once

#include "device/CScanner.h"

#include <cstdint>
#include <vector>

namespace zvlld {

struct CScannerManagerScannerItem;

constexpr uint16_t kCalibrationInfoType = 0x0060;
constexpr uint16_t kCalibrationRawGrayType = 0x0061;
constexpr uint16_t kCalibrationRawColourType = 0x0062;
constexpr uint16_t kCalibrationGainType = 0x0082;
constexpr uint32_t kCalibrationRecordSize = 36;
constexpr uint32_t kCalibrationRawHeader = 5;
constexpr uint16_t kUnityGain = 0x4000;

struct CalibrationRecord {
    uint16_t width = 0;         // pixels per calibration line
    uint8_t bytesPerSample = 0; // 1 or 2
    uint8_t lines = 0;          // lines of raw data (colour: all three colours)
    uint8_t mode = 0;           // 3: no calibration needed
    uint8_t flags = 0;          // bit 0 one gain block per colour, bit 3 colour for gray
    uint16_t targets[3] = {};   // red, green, blue target levels
};

/*
 * ParseCalibrationRecord()
 *   Input:  record  the 36 bytes read with data type 0x60
 *           colour  whether the calibration is done in colour
 *   Return: 0, or -UVAR_CALIBRATION_ERROR when a field that sizes the raw
 *           data is out of range
 *   Notes:
 *     (1) Samples are 1 or 2 bytes; width and line count are at least 1,
 *         colour needs at least one line of each colour (3). A record
 *         with mode 3 (nothing to do) is accepted whatever its sizes.
 */
int32_t ParseCalibrationRecord(const uint8_t record[kCalibrationRecordSize], bool colour, CalibrationRecord *out);

/*
 * BubbleSort()
 *   Moves the (n-1)/3/2 smallest samples to the front and the next ones up
 *   to (n-1)/3 positions the largest of the first n-1 samples, then returns
 *   the mean of values[(n-1)/3 .. n-1].
 *   Return: the trimmed mean; 0 for n = 0
 */
uint16_t BubbleSort(uint16_t *values, uint8_t n);

/*
 * ComputeCalibrationGains()
 *   Input:  record      a record that ParseCalibrationRecord accepted
 *           raw         the raw reply: 5-byte header, then samples (1 byte,
 *                       or 16-bit little-endian), rawSize bytes in all
 *           colour      colour calibration: lines/3 lines of 3 x width
 *                       samples (red, green, blue per pixel)
 *           colorFilter single channel: 1 red target, 3 blue, else green
 *   Output: gains       colour: three rows of width gains (red, green,
 *                       blue); one channel: one row
 *   Return: false when the raw reply is shorter than the samples it must hold
 *   Notes:
 *     (1) Gain = target x 2^22 / column average, in 64 bits, clamped to
 *         0x4000..0xFFFF; an average of 0 counts as 1, a target of 0 gives
 *         the unity gain.
 */
bool ComputeCalibrationGains(const CalibrationRecord &record, const uint8_t *raw, uint64_t rawSize, bool colour,
                             uint32_t colorFilter, std::vector<uint16_t> *gains);

// The 0x82 block of one row of gains: six zero bytes, the high byte of the
// block length, then the gains little-endian.
std::vector<uint8_t> CalibrationGainBlock(const uint16_t *gains, uint16_t width);

/*
 * DoCalibration()
 *   Reads the information record; unless it says no calibration is needed,
 *   reads the raw white reference, computes the gains and sends them.
 *   The parameter record is not used: the device scan parameters of the
 *   model decide colour and channel.
 *   Return: 1 when the gains were sent or nothing was needed; 0 on failure,
 *           with the I/O layer's status, -UVAR_ALLOCATE_MEMORY_FAILED, or
 *           -UVAR_CALIBRATION_ERROR for a record or reply out of range
 */
int DoCalibration(CScannerManagerScannerItem *item, SCANPARAMETER_UNION *parameters);

// DoCalibration for the device read thread: the failure's status is
// returned (0 on success) instead of stored in the item, which the client's
// calls share while the job runs.
int32_t RunCalibration(CScannerManagerScannerItem *item);

} // namespace zvlld
