// zvapi_nvm.cpp - the scanner's NVRAM: ZVReadNVMData, ZVWriteNVMData,
// ZVTestNVM, ZVInitializeNVM.
#include "api/ApiFrame.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/NvmOperations.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"

using namespace zvlld;

/*
 * ZVReadNVMData()
 *   Input:  tag   0 the whole record, 1-22 one value
 *   In/out: data  *data not null: the data are copied there (the caller
 *                 answers for its size: 132 or 262 bytes for tag 0, the
 *                 value width for a tag); null: a new buffer of that size
 *                 from the client buffer registry (given back with ZVMemFree)
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for an unknown tag, a capability the device lacks or a
 *           null data pointer; -UVAR_ALLOCATE_MEMORY_FAILED; -UVAR_NOT_FOUND_SCANNER; else the device's status
 *   Notes:
 *     (1) Tag 0 hands out the record in the client layout of its version,
 *         zero-filled past the length the device reported.
 */
ZVAPI ZVSTATUS ZVReadNVMData(uint32_t /*controlId*/, uint32_t *handle, void **data, int64_t tag, int64_t *)
{
    return RunDeviceCall("ZVReadNVMData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::ReadNvmData(item, data, tag);
    });
}

/*
 * ZVWriteNVMData()
 *   Input:  tag   0 the whole record (version must be the NVRAM's class x 100),
 *                 1-22 one value
 *           type  for a tag: width code 1-6, whose width must be the tag's
 *           data  the record or the value, host order
 *           writeToDevice  logged only: every write goes to the device
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a refused tag, type, record or capability; -UVAR_NOT_FOUND_SCANNER;
 *           else the device's status
 */
ZVAPI ZVSTATUS ZVWriteNVMData(uint32_t /*controlId*/, uint32_t *handle, int64_t tag, int64_t type, void *data,
                              int64_t writeToDevice)
{
    return RunDeviceCall("ZVWriteNVMData", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::WriteNvmData(item, tag, type, data, writeToDevice);
    });
}

/*
 * ZVTestNVM()
 *   Writes today's dates into the NVRAM, reads them back and restores the
 *   saved record.
 *   Return: 0; -UVAR_UNKNOW_ERROR when the dates read back differ; -UVAR_WRITE_NVM_ERROR when the saved
 *           record could not be restored; -UVAR_NOT_FOUND_SCANNER; else the device's status
 */
ZVAPI ZVSTATUS ZVTestNVM(uint32_t /*controlId*/, uint32_t *handle)
{
    return RunDeviceCall("TestNVM", handle,
                         [](CScannerManagerScannerItem &item) -> int64_t { return ops::TestNvmData(item); });
}

/*
 * ZVInitializeNVM()
 *   Input:  init  55 bytes: u16 version 200, serial number (24 bytes) at 4,
 *                 CCD type at 47, function index at 54
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record or another version (nothing is
 *           written then); -UVAR_NOT_FOUND_SCANNER; else the device's status
 *   Notes:
 *     (1) Counters are cleared, edge offsets kept, the birth date set to
 *         today; a found imprinter's data record is reset too.
 */
ZVAPI ZVSTATUS ZVInitializeNVM(uint32_t /*controlId*/, uint32_t *handle, const void *init)
{
    DbgPrintf(1, "=> InitializeNVM");
    const int64_t result = GuardDeviceCall(
        handle, [&](CScannerManagerScannerItem &item) -> int64_t { return ops::InitializeNvmData(item, init); });
    DbgPrintf(1, "<= InitializeNVM ret=%d", static_cast<int>(result));
    return result;
}
