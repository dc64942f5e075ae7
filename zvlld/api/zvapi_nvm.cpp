// zvapi_nvm.cpp - the scanner's NVRAM: ZVReadNVMData, ZVWriteNVMData,
// ZVTestNVM, ZVInitializeNVM, and the whole-record read the device open and
// the job start use.
#include "api/ApiFrame.h"
#include "device/InquiryData.h"

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/NvmOperations.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"

#include <array>
#include <cstring>

namespace zvlld {
namespace {

uint8_t inquiryByte(const CScannerManagerScannerItem &item, std::size_t at)
{
    ZV_InquiryData_UNION inq{};
    item.pScanner->GetInquiryData(&inq);
    return inq.Bytes[at];
}

// A device-level failure of these calls is the item's last status too.
[[noreturn]] void failWith(CScannerManagerScannerItem &item, long rc)
{
    if (rc != -UVAR_PARAMETER_CHECK_ERROR)
        item.lLastStatus = static_cast<int32_t>(rc);
    FailCall(static_cast<int32_t>(rc));
}

constexpr long kMaxNvmTag = 22;

} // namespace

} // namespace zvlld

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
        DeviceSection section(item);
        DbgPrintf(1, " Tag=%d", static_cast<int>(tag));
        if (tag < 0 || tag > kMaxNvmTag) {
            DbgPrintf(1, "Unknow Tag.");
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        }
        if (data == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        const uint8_t abilities = inquiryByte(item, Inq::NvmAbilities);
        std::array<uint8_t, ops::kNvmReadBufferSize> buffer{};
        uint32_t length = 0;
        if (tag == 0) {
            if (!(abilities & Inq::NvmReadWhole)) {
                DbgPrintf(1, " Not support read whole NVRAM.");
                FailCall(-UVAR_PARAMETER_CHECK_ERROR);
            }
            uint8_t version = 0;
            if (const long rc = ops::NvmReadFull(*item.pIoObject, buffer, &version, nullptr); rc != UVAR_SUCCESS)
                failWith(item, rc);
            length = ops::nvmLayoutSize(version / 100);
        } else {
            if (!(abilities & Inq::NvmReadTag)) {
                DbgPrintf(1, " Not support read specific tag NVRAM.");
                FailCall(-UVAR_PARAMETER_CHECK_ERROR);
            }
            if (const long rc = ops::NvmReadTag(*item.pIoObject, item.pScanner->NVMDataVersion, tag, buffer);
                rc != UVAR_SUCCESS)
                failWith(item, rc);
            length = ops::nvmTag(tag)->width;
        }
        if (*data == nullptr) {
            void *out = ClientBufferRegistry().NewMem(length);
            if (out == nullptr) {
                DbgPrintf(1, "memory allocation failed : %s", "std::bad_alloc");
                FailCall(-UVAR_ALLOCATE_MEMORY_FAILED);
            }
            *data = out;
        }
        std::memcpy(*data, buffer.data(), length);
        return 0;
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
        DeviceSection section(item);
        const uint8_t abilities = inquiryByte(item, Inq::NvmAbilities);
        const int nvmClass = item.pScanner->NVMDataVersion;
        if (data == nullptr)
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        if (tag == 0) {
            if (!(abilities & Inq::NvmWriteWhole)) {
                DbgPrintf(1, " Not support write whole NVRAM.");
                FailCall(-UVAR_PARAMETER_CHECK_ERROR);
            }
            const uint8_t *record = static_cast<const uint8_t *>(data);
            if (!ops::CheckSendUserNVMData(record, nvmClass))
                FailCall(-UVAR_PARAMETER_CHECK_ERROR);
            if (const long rc = ops::NvmWriteFull(*item.pIoObject, record, nvmClass, ops::kNvmWriteDtq);
                rc != UVAR_SUCCESS)
                failWith(item, rc);
            return 0;
        }
        if (!(abilities & Inq::NvmWriteTag)) {
            DbgPrintf(1, " Not support write specific tag NVRAM.");
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        }
        DbgPrintf(1, " Tag=%ld Type=%d WriteToDevice=%d", static_cast<long>(tag), static_cast<int>(type),
                  static_cast<int>(writeToDevice));
        if (const long rc = ops::NvmWriteTag(*item.pIoObject, nvmClass, tag, type, static_cast<const uint8_t *>(data));
            rc != UVAR_SUCCESS)
            failWith(item, rc);
        return 0;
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
    return RunDeviceCall("TestNVM", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        DeviceSection section(item);
        if (const long rc = ops::NvmTest(*item.pIoObject); rc != UVAR_SUCCESS)
            failWith(item, rc);
        return 0;
    });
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
    const int64_t result = GuardDeviceCall(handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        DeviceSection section(item);
        const long rc = ops::NvmInitialize(*item.pIoObject, static_cast<const uint8_t *>(init),
                                           inquiryByte(item, Inq::NvmAbilities), item.pImprinter.get());
        if (rc != UVAR_SUCCESS)
            failWith(item, rc);
        return 0;
    });
    DbgPrintf(1, "<= InitializeNVM ret=%d", static_cast<int>(result));
    return result;
}
