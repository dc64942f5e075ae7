// NvmOperations.cpp - the exported NVRAM calls on one item.

#include "ops/NvmOperations.h"

#include "device/CScanner.h"
#include "device/InquiryData.h"
#include "device/NvmAccess.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceSection.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zvlld::ops {

namespace {

// Carries out the NVRAM calls on one item: reading and writing, a test and an initialization. Each
// call opens a DeviceSection first, so a failed Open is reported ahead of a bad argument. In reads
// and writes tag 0 selects the whole memory and other tags a single field, and each of these four
// cases needs its own bit in the inquiry record's NvmAbilities byte. The transfers are done by the
// Nvm functions on the item's I/O object, and their failures return through failWith.
constexpr long kMaxNvmTag = 22;

// Fetches a fresh copy of the inquiry record for a single byte; at is not checked and must lie
// inside Bytes.
uint8_t inquiryByte(const CScannerManagerScannerItem &item, std::size_t at)
{
    ZV_InquiryData_UNION inq{};
    item.pScanner->GetInquiryData(&inq);
    return inq.Bytes[at];
}

// A device-level failure of the item calls is the item's last status too.
long failWith(CScannerManagerScannerItem &item, long rc)
{
    // A parameter error leaves lLastStatus alone, so a device failure recorded earlier is not
    // replaced by a bad argument.
    if (rc != -UVAR_PARAMETER_CHECK_ERROR)
        item.lLastStatus = static_cast<int32_t>(rc);
    return rc;
}

} // namespace

long ReadNvmData(CScannerManagerScannerItem &item, void **data, int64_t tag)
{
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    DbgPrintf(1, " Tag=%d", static_cast<int>(tag));
    // Tags 0 to 22 pass; -1 and 23 are refused here, before tag is used to look up a field width.
    if (tag < 0 || tag > kMaxNvmTag) {
        DbgPrintf(1, "Unknow Tag.");
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    if (data == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    const uint8_t abilities = inquiryByte(item, Inq::NvmAbilities);
    // Both kinds of read go into this local buffer, so the client's memory is written only after
    // the device read has succeeded.
    std::array<uint8_t, kNvmReadBufferSize> buffer{};
    uint32_t length = 0;
    if (tag == 0) {
        if (!(abilities & Inq::NvmReadWhole)) {
            DbgPrintf(1, " Not support read whole NVRAM.");
            return -UVAR_PARAMETER_CHECK_ERROR;
        }
        uint8_t version = 0;
        if (rc = NvmReadFull(*item.pIoObject, buffer, &version, nullptr); rc != UVAR_SUCCESS)
            return failWith(item, rc);
        // The length follows the version just read from the device, not NVMDataVersion. Integer
        // division drops the last two digits, so a version of 215 selects layout 2.
        length = nvmLayoutSize(version / 100);
    } else {
        if (!(abilities & Inq::NvmReadTag)) {
            DbgPrintf(1, " Not support read single tag NVRAM.");
            return -UVAR_PARAMETER_CHECK_ERROR;
        }
        if (rc = NvmReadTag(*item.pIoObject, item.pScanner->NVMDataVersion, tag, buffer); rc != UVAR_SUCCESS)
            return failWith(item, rc);
        // A single tag hands over only its own width in bytes, and that is all a client-supplied
        // buffer must hold.
        length = nvmTag(tag)->width;
    }
    // With a null *data the client receives a registry buffer of exactly length bytes; otherwise
    // its own buffer is filled and must be at least that large.
    if (*data == nullptr) {
        void *out = ClientBufferRegistry().NewMem(length);
        if (out == nullptr) {
            DbgPrintf(1, "memory allocation failed : %s", "std::bad_alloc");
            return -UVAR_ALLOCATE_MEMORY_FAILED;
        }
        *data = out;
    }
    std::memcpy(*data, buffer.data(), length);
    return UVAR_SUCCESS;
}

long WriteNvmData(CScannerManagerScannerItem &item, int64_t tag, int64_t type, void *data, int64_t writeToDevice)
{
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    const uint8_t abilities = inquiryByte(item, Inq::NvmAbilities);
    const int nvmClass = item.pScanner->NVMDataVersion;
    if (data == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    if (tag == 0) {
        if (!(abilities & Inq::NvmWriteWhole)) {
            DbgPrintf(1, " Not support write whole NVRAM.");
            return -UVAR_PARAMETER_CHECK_ERROR;
        }
        const uint8_t *record = static_cast<const uint8_t *>(data);
        // The client's record is checked against the scanner's NVRAM class before the write
        // starts, so a rejected record sends nothing.
        if (!CheckSendUserNVMData(record, nvmClass))
            return -UVAR_PARAMETER_CHECK_ERROR;
        if (rc = NvmWriteFull(*item.pIoObject, record, nvmClass, kNvmWriteDtq); rc != UVAR_SUCCESS)
            return failWith(item, rc);
        return UVAR_SUCCESS;
    }
    if (!(abilities & Inq::NvmWriteTag)) {
        DbgPrintf(1, " Not support write single tag NVRAM.");
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    DbgPrintf(1, " Tag=%ld Type=%d WriteToDevice=%d", static_cast<long>(tag), static_cast<int>(type),
              static_cast<int>(writeToDevice));
    if (rc = NvmWriteTag(*item.pIoObject, nvmClass, tag, type, static_cast<const uint8_t *>(data)); rc != UVAR_SUCCESS)
        return failWith(item, rc);
    return UVAR_SUCCESS;
}

long TestNvmData(CScannerManagerScannerItem &item)
{
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    if (rc = NvmTest(*item.pIoObject); rc != UVAR_SUCCESS)
        return failWith(item, rc);
    return UVAR_SUCCESS;
}

long InitializeNvmData(CScannerManagerScannerItem &item, const void *init)
{
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    // The init pointer is handed on as received, null included. The imprinter is only lent through
    // get(): the item keeps ownership, and the pointer is null when the item has no imprinter.
    rc = NvmInitialize(*item.pIoObject, static_cast<const uint8_t *>(init), inquiryByte(item, Inq::NvmAbilities),
                       item.pImprinter.get());
    if (rc != UVAR_SUCCESS)
        return failWith(item, rc);
    return UVAR_SUCCESS;
}

} // namespace zvlld::ops
