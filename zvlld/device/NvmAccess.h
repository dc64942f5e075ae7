// NvmAccess.h - reading, writing, testing and initialising the scanner's
// NVRAM over an I/O object.
//
// These are the steps behind ZVReadNVMData, ZVWriteNVMData, ZVTestNVM and
// ZVInitializeNVM and behind the whole-record read of the device open and
// the job start. Each runs inside a device section its caller holds and
// returns 0 or a status: the I/O object's status for a refused command,
// -UVAR_PARAMETER_CHECK_ERROR for a refused request, -UVAR_SYSTEM_ERROR for a record the device describes
// with a length the driver cannot hold.
//
//   NvmReadFull, NvmReadTag           whole record, one tag value
//   NvmWriteFull, NvmWriteTag         whole record, one tag value
//   CheckSendUserNVMData              whether a client record may be written
//   NvmTest, NvmInitialize            write/read-back test, initialisation
#pragma once

#include "device/NvmLayout.h"

#include <cstdint>
#include <span>

namespace zvlld {

class IoObject;
class CImprinter;

// Size of the initialisation record of ZVInitializeNVM.
inline constexpr uint32_t kNvmInitRecordSize = 55;

/*
 * NvmReadFull()
 *   Reads the 5-byte header, then the whole record of the size it gives,
 *   and converts it to the client layout.
 *   Return: 0; -UVAR_UNKNOW_ERROR for an NVRAM version other than 1 or 2; -UVAR_SYSTEM_ERROR when the
 *           reported size is below the header or above the layout the
 *           driver knows for that version; or the I/O status
 *   Notes:
 *     (1) Bytes of the layout past the reported size stay zero.
 */
long NvmReadFull(IoObject &io, std::span<uint8_t, kNvmReadBufferSize> buffer, uint8_t *version, uint16_t *length);

/*
 * NvmReadTag()
 *   Output: value  the tag's V bytes in host order (value.size() >= V)
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for an unknown tag or a class-2 tag on a class-1 NVRAM
 */
long NvmReadTag(IoObject &io, int nvmClass, long tag, std::span<uint8_t> value);

/*
 * NvmWriteTag()
 *   Input:  type  width code 1-6; its width must equal the tag's value width
 *           data  that many bytes in host order
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for an unknown tag, a class-2 tag on a class-1 NVRAM,
 *           an unknown type or a width other than the tag's
 */
long NvmWriteTag(IoObject &io, int nvmClass, long tag, long type, const uint8_t *data);

// True when the record's version byte is class x 100 (and 100 or 200).
bool CheckSendUserNVMData(const uint8_t *record, int nvmClass);

// Builds and sends the device write record of the class (data type 0x0085).
long NvmWriteFull(IoObject &io, const uint8_t *record, int nvmClass, uint16_t dtq);

/*
 * NvmTest()
 *   Saves the record, writes it back with today's birth and first-scan
 *   dates, reads it again and compares the six dates, then restores the
 *   saved record.
 *   Return: 0; -UVAR_UNKNOW_ERROR when the dates read back differ; -UVAR_WRITE_NVM_ERROR when the
 *           restore fails; or the status of the first failing step
 */
long NvmTest(IoObject &io);

/*
 * NvmInitialize()
 *   Input:  init         the 55-byte initialisation record (version 200)
 *           inquiry89    inquiry byte 89 (power-off time choice)
 *           imprinter    the found imprinter, or null
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record or a version other than 200 (before
 *           anything is read or written); or the failing step's status
 */
long NvmInitialize(IoObject &io, const uint8_t *init, uint8_t inquiry89, CImprinter *imprinter);

} // namespace zvlld
