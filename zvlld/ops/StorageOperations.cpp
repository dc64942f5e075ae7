// StorageOperations.cpp - the scanner's internal storage on one item.
#include "ops/StorageOperations.h"

#include "device/CScanner.h"
#include "device/DeviceRecord.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceSection.h"
#include "ops/StorageRecords.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include <vector>

namespace zvlld::ops {

namespace {

// Runs one internal-storage function on one scanner item as at most one read or one send. The row
// found by storageFunction decides the command, data type, length and timeout, while the inquiry
// data decides whether the scanner can do it at all. Both ability checks come before the device
// section opens; the caller's buffer is checked only once it is open. List replies and send
// records are handed to the helpers of StorageRecords.
constexpr uint32_t kStorageLongTimeout = 0xFFFFFFFFu;
constexpr uint32_t kStoragePayload = 256;

// Raises the I/O timeout around a command and puts it back afterwards.
class LongTimeout {
public:
    LongTimeout(IoObject &io, bool active) : m_io(io), m_active(active)
    {
        if (m_active)
            m_io.SetIOTimeout(kStorageLongTimeout);
    }
    ~LongTimeout()
    {
        // Sets 0 on every way out of the scope, whatever the timeout was before.
        if (m_active)
            m_io.SetIOTimeout(0);
    }
    LongTimeout(const LongTimeout &) = delete;
    LongTimeout &operator=(const LongTimeout &) = delete;

private:
    IoObject &m_io;
    bool m_active;
};

} // namespace

long InternalStorage(CScannerManagerScannerItem &item, uint32_t function, uint8_t *data, uint32_t *size)
{
    ZV_InquiryData_UNION inq{};
    ZV_InquiryData_VER2_EAT eat{};
    item.pScanner->GetInquiryData(&inq);
    const bool hasTable = (inq.Bytes[Inq::Capability125] & Inq::Cap125HasEat) != 0;
    if (hasTable)
        item.pScanner->GetInquiryDataEAT(&eat);
    // The table starts zeroed, so a scanner without one yields no ability bits here.
    const uint8_t abilities = eat.Bytes[kStorageEatByte];
    if (!hasTable || !(abilities & kStoragePresentBit)) {
        DbgPrintf(1, "not support internal storage...");
        return -UVAR_NOT_FOUND_SCANNER;
    }
    const StorageFunction *f = storageFunction(function);
    if (f && !(abilities & f->abilityBit)) {
        DbgPrintf(1, "not support function %d ...", static_cast<int>(function));
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    // A number outside 1 to 6 has no row and so skips the ability test; it ends here with success
    // and no storage command.
    if (!f)
        return UVAR_SUCCESS;

    // The caller's buffer must hold what the function moves.
    const uint32_t needed = f->fixedLength == 0 ? 0 : f->number == 2 ? 4 : f->number == 5 ? 0 : kStoragePayload;
    if (f->fixedLength == 0 && (size == nullptr || (data == nullptr && *size != 0)))
        return -UVAR_PARAMETER_CHECK_ERROR;
    // Function 2 needs 4 bytes, functions 4 and 6 need 256. A null size skips the length test, but
    // data must still be there.
    if (needed != 0 && (data == nullptr || (size != nullptr && *size < needed)))
        return -UVAR_PARAMETER_CHECK_ERROR;

    IoObject &io = *item.pIoObject;
    // Declared after the section, so it is destroyed first and the timeout drops before the
    // section goes.
    LongTimeout timeout(io, f->longTimeout);
    bool ok = true;
    if (!f->send && f->fixedLength == 0) {
        ok = io.Read(data, *size, f->dataType);
        if (ok && f->number == 1)
            ConvertStorageList(data, *size);
    } else if (!f->send) {
        uint8_t reply[11] = {};
        ok = io.Read(reply, sizeof reply, f->dataType);
        if (ok)
            storeHost32(data, readBE32(&reply[7]));
    } else {
        std::vector<uint8_t> record = BuildStorageSendRecord(*f, data);
        ok = io.Send(record.data(), static_cast<uint32_t>(record.size()), f->dataType);
    }
    // A refused storage command is reported, not hidden behind 0.
    if (!ok)
        return FailFromIo(item);
    return UVAR_SUCCESS;
}

} // namespace zvlld::ops
