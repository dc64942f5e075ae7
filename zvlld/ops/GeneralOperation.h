// GeneralOperation.h - tagged reads and writes of small device records,
// the device reset, and the raw-data commands.
//
// Each device command of a tag runs in a device section of its own
// (ReadIOCommand, SendIOCommand). Functions return true or false with the
// reason in the item's last status, as ZVGeneralOperation reports it.
//
//   GeneralOperation                  the work of ZVGeneralOperation
//   GeneralRead, GeneralSend          read tags 1-38, write tags 0x400B-0x401A
//   ReadIOCommand, SendIOCommand      one command in its own device section
//   SendControlRawData, ReadRawData   the raw-data control exchange and read
#pragma once

#include "zvlld/zvoprecords.h"

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

// One read or send of a device record in a device section of its own: 0, or
// the status (also the item's last status).
long ReadIOCommand(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t length, uint16_t dataType);
long SendIOCommand(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t length, uint16_t dataType);

/*
 * GeneralRead()
 *   Input:  tag          1-38 (others read nothing and succeed)
 *           type, count  the caller's buffer: count x element size bytes
 *   Output: data         zeroed, then min(buffer, result) bytes of the result
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR (closed gate, bad length, a device
 *           record whose lengths do not fit), -UVAR_ALLOCATE_MEMORY_FAILED, -UVAR_SYSTEM_ERROR (a device record
 *           that describes itself out of range) or the command's status; a
 *           failure's status is the item's last status too
 */
long GeneralRead(uint32_t controlId, uint32_t *handle, CScannerManagerScannerItem &item, uint32_t tag, int32_t type,
                 uint32_t count, void *data);

/*
 * GeneralSend()
 *   Input:  tag          0x400B-0x401A (others send nothing and succeed)
 *           type, count  the caller's data: count x element size bytes, which
 *                        must hold every byte the tag's record takes
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR or the command's status (the item's
 *           last status too)
 *   Notes:
 *     (1) Tag 0x4014 level 0 stops a running job, restarts the device and
 *         sends the reset record; level 1 needs inquiry byte 120 bit 0x01;
 *         other levels send nothing.
 */
long GeneralSend(uint32_t controlId, uint32_t *handle, CScannerManagerScannerItem &item, uint32_t tag, int32_t type,
                 uint32_t count, const void *data);

namespace ops {

/*
 * GeneralOperation()
 *   The work of ZVGeneralOperation: operation 1 reads, 2 writes the tag.
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for another operation; else the failing
 *           step's status (the item's last status)
 */
long GeneralOperation(CScannerManagerScannerItem &item, uint32_t controlId, uint32_t *handle, uint8_t operation,
                      uint32_t tag, int32_t type, uint32_t count, void *data);

/*
 * SendControlRawData()
 *   Keeps a version-200 input, sends the 20-byte device record (0x0093),
 *   reads the 36-byte reply (0x0099) into the item's reply record and
 *   copies it to `reply` when given.
 *   Return: 0 or the status (the item's last status for a refused command)
 */
long SendControlRawData(CScannerManagerScannerItem &item, const CONTROLRAWDATA_VER200 *control,
                        CONTROLRAWDATARESULT_VER200 *reply);

/*
 * ReadRawData()
 *   Reads `size` bytes of raw image data (data type 0x009A, front side)
 *   and, for packed colour data, runs at most `size` bytes of it through a
 *   one-stage processor chain that interleaves each planar colour line; a
 *   partial last line is left as it came.
 *   Return: 0 or the status; a chain that cannot be built or fails gives
 *           its status, which also becomes the item's last status
 */
long ReadRawData(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t size);

} // namespace ops
} // namespace zvlld
