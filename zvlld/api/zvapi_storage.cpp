// zvapi_storage.cpp - the scanner's internal storage: ZVInternalStorage.
#include "api/ApiFrame.h"
#include "device/InquiryData.h"

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceRecord.h"
#include "ops/StorageRecords.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include "zvlld/zvapi.h"

#include <vector>

using namespace zvlld;

namespace {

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

/*
 * ZVInternalStorage()
 *   Input:  function  1 list (read *size bytes), 2 read a u32 into data,
 *                     3 read *size raw bytes, 4 and 6 send the first 256
 *                     bytes of data, 5 send the storage command
 *           size      the byte count of functions 1 and 3; for 2, 4 and 6,
 *                     when given, the caller's buffer, which must hold 4 or
 *                     256 bytes
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a function the storage lacks or a buffer that does
 *           not hold the function's bytes; -UVAR_NOT_FOUND_SCANNER without a device or a
 *           storage; else the device's status
 *   Notes:
 *     (1) The list comes back with its header as u16 version x 100 and a
 *         u32 total length, and every number of every whole entry inside
 *         *size bytes in host order.
 */
ZVAPI ZVSTATUS ZVInternalStorage(uint32_t /*controlId*/, uint32_t *handle, uint32_t function, uint8_t *data,
                                 uint32_t *size)
{
    return RunDeviceCall("ZVInternalStorage", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        ZV_InquiryData_UNION inq{};
        ZV_InquiryData_VER2_EAT eat{};
        item.pScanner->GetInquiryData(&inq);
        const bool hasTable = (inq.Bytes[Inq::Capability125] & Inq::Cap125HasEat) != 0;
        if (hasTable)
            item.pScanner->GetInquiryDataEAT(&eat);
        const uint8_t abilities = eat.Bytes[ops::kStorageEatByte];
        if (!hasTable || !(abilities & ops::kStoragePresentBit)) {
            DbgPrintf(1, "not support internal storage...");
            FailCall(-UVAR_NOT_FOUND_SCANNER);
        }
        const ops::StorageFunction *f = ops::storageFunction(function);
        if (f && !(abilities & f->abilityBit)) {
            DbgPrintf(1, "not support function %d ...", static_cast<int>(function));
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        }
        DeviceSection section(item);
        if (!f)
            return 0;

        // The caller's buffer must hold what the function moves.
        const uint32_t needed = f->fixedLength == 0 ? 0 : f->number == 2 ? 4 : f->number == 5 ? 0 : kStoragePayload;
        if (f->fixedLength == 0 && (size == nullptr || (data == nullptr && *size != 0)))
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);
        if (needed != 0 && (data == nullptr || (size != nullptr && *size < needed)))
            FailCall(-UVAR_PARAMETER_CHECK_ERROR);

        IoObject &io = *item.pIoObject;
        LongTimeout timeout(io, f->longTimeout);
        bool ok = true;
        if (!f->send && f->fixedLength == 0) {
            ok = io.Read(data, *size, f->dataType);
            if (ok && f->number == 1)
                ops::ConvertStorageList(data, *size);
        } else if (!f->send) {
            uint8_t reply[11] = {};
            ok = io.Read(reply, sizeof reply, f->dataType);
            if (ok)
                ops::storeHost32(data, readBE32(&reply[7]));
        } else {
            std::vector<uint8_t> record = ops::BuildStorageSendRecord(*f, data);
            ok = io.Send(record.data(), static_cast<uint32_t>(record.size()), f->dataType);
        }
        // A refused storage command is reported, not hidden behind 0.
        if (!ok)
            FailFromDevice(item, io);
        return 0;
    });
}
