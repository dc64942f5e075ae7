// NvmAccess.cpp - NVRAM reads, writes, test and initialisation over an I/O object.

#include "device/NvmAccess.h"

#include "device/CImprinter.h"
#include "device/DeviceRecord.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"
#include "support/LocalClock.h"

#include "zvlld/zvstatus.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zvlld {
namespace {

// Moves NVRAM records and single tag values between the device and host-order buffers; NVRAM
// access goes through the IoObject passed in, and byte order is left to the layout functions.
// NvmReadFull yields a record in the client layout with its version, 100 or 200. Dividing that by
// 100 gives the class the write and layout calls need, so both the test and the initialisation
// read before they write. Fixed field positions are held as version-100 offsets and shifted by
// fieldAt. Nothing is remembered between calls.
constexpr uint32_t kLog = 1;

// Offset of a field of the version-100 layout in the layout of a class:
// version 200 moves every field behind the header one byte on.
constexpr uint32_t fieldAt(int nvmClass, uint32_t offset100)
{
    // Born month at 32 becomes 33 for class 2, while the header offsets 0 to 3 stay where they
    // are.
    return offset100 + ((nvmClass == 2 && offset100 >= 4) ? 1u : 0u);
}

// These match the offsets in kFields100 and must pass through fieldAt before they index a record;
// used directly on a class-2 record they would land one byte early.
constexpr uint32_t kEdgeOffsets100 = 20; // six u16 edge offsets
constexpr uint32_t kBornMonth100 = 32;   // born and first-scan dates, six u16
constexpr uint32_t kCCDType100 = 48;
constexpr uint32_t kSN100 = 50;
constexpr uint32_t kPowerSavingTime100 = 74;
constexpr uint32_t kFunctionIndex100 = 125;
constexpr uint32_t kPowerOffTime100 = 126;

// Initialisation record: u16 version at 0, serial at 4, CCD type at 47,
// function index at 54.
constexpr uint32_t kInitSerial = 4;
constexpr uint32_t kInitCCDType = 47;
constexpr uint32_t kInitFunctionIndex = 54;

long ioStatus(const IoObject &io)
{
    // A refused command whose object reports status 0 must still come back as a failure, so 0 is
    // replaced.
    const int32_t s = io.GetLastStatus();
    return s != 0 ? s : -UVAR_UNKNOW_ERROR;
}

// Expects numbers in host order, which is why NvmReadFull converts a record before logging it.
void logRecord(const uint8_t *record, int nvmClass)
{
    for (const NvmField &f : nvmFields(nvmClass)) {
        const uint8_t *p = record + f.offset;
        switch (f.width) {
        case 1: DbgPrintf(kLog, "NVMData.%s = %i", f.label, *p); break;
        case 2: {
            const uint16_t v = loadHost16(p);
            // The edge offsets are flagged signed in the field table: a stored 0xFFFE is logged as
            // -2, not 65534.
            DbgPrintf(kLog, "NVMData.%s = %i", f.label, f.signedLog ? int{static_cast<int16_t>(v)} : int{v});
            break;
        }
        case 4: DbgPrintf(kLog, "NVMData.%s = %i", f.label, static_cast<int>(loadHost32(p))); break;
        default:
            // Text may fill its field without a terminator, so the length is capped at the field
            // width.
            DbgPrintf(kLog, "NVMData.%s = %.*s", f.label,
                      static_cast<int>(strnlen(reinterpret_cast<const char *>(p), f.width)),
                      reinterpret_cast<const char *>(p));
            break;
        }
    }
}

// Stores month, day and year as host-order words. A count of 3 sets the born date alone; 6 runs on
// into the adjacent first-scan date, where i % 3 starts the triple again.
void setDates(uint8_t *record, int nvmClass, uint32_t firstOffset100, int count, const std::tm &now)
{
    // std::tm counts months from 0 and years from 1900, so tm_mon 0 and tm_year 100 are stored as
    // 1 and 2000.
    const uint16_t words[3] = {static_cast<uint16_t>(now.tm_mon + 1), static_cast<uint16_t>(now.tm_mday),
                               static_cast<uint16_t>(now.tm_year + 1900)};
    for (int i = 0; i < count; ++i)
        storeHost16(record + fieldAt(nvmClass, firstOffset100) + 2 * i, words[i % 3]);
}

} // namespace

long NvmReadFull(IoObject &io, std::span<uint8_t, kNvmReadBufferSize> buffer, uint8_t *version, uint16_t *length)
{
    DbgPrintf(kLog, "=> InternalReadNVMData_Full");
    long rc = UVAR_SUCCESS;
    std::fill(buffer.begin(), buffer.end(), 0);
    int nvmClass = 0;
    uint32_t size = 0;
    if (!io.Read(buffer.data(), kNvmDeviceHeaderSize, kNvmReadDataType)) {
        rc = ioStatus(io);
    } else {
        nvmClass = buffer[2];
        // Class 1 keeps the size in byte 3 alone; class 2 has a big-endian word in bytes 3 and 4,
        // so 0x01 0x05 means 261.
        size = nvmClass == 1 ? buffer[3] : nvmClass == 2 ? readBE16(&buffer[3]) : 0;
        if (nvmClass != 1 && nvmClass != 2) {
            DbgPrintf(kLog, "FW return unknowed version.");
            rc = -UVAR_UNKNOW_ERROR;
        } else {
            DbgPrintf(kLog, "FW NVM version = %d , size = %d", nvmClass, size);
            // The size sizes the read into a buffer of the layout the driver
            // knows: a record it cannot hold is refused, not read.
            const uint32_t header = nvmClass == 1 ? 4 : kNvmDeviceHeaderSize;
            if (size < header || size > nvmLayoutSize(nvmClass)) {
                DbgPrintf(kLog, "NVM size %u out of range", size);
                rc = -UVAR_SYSTEM_ERROR;
            }
        }
    }
    if (rc == UVAR_SUCCESS) {
        // The second read delivers the record from its start, header included, so nothing of the
        // first reply is kept.
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!io.Read(buffer.data(), size, kNvmReadDataType))
            rc = ioStatus(io);
    }
    if (rc == UVAR_SUCCESS) {
        // Done once, after a successful read: a second pass would swap the numbers back to device
        // order.
        convertNvmDeviceToClient(buffer.data(), nvmClass);
        logRecord(buffer.data(), nvmClass);
        // Both outputs are optional and are set on success only.
        if (version)
            *version = static_cast<uint8_t>(nvmClass * 100);
        if (length)
            *length = static_cast<uint16_t>(size);
    }
    DbgPrintf(kLog, "<= InternalReadNVMData_Full ret=%ld", rc);
    return rc;
}

long NvmReadTag(IoObject &io, int nvmClass, long tag, std::span<uint8_t> value)
{
    DbgPrintf(kLog, "=> InternalReadNVMData_Tag");
    long rc = UVAR_SUCCESS;
    const NvmTag *entry = nvmTag(tag);
    if (entry == nullptr) {
        DbgPrintf(kLog, "Unknow Tag.");
        rc = -UVAR_PARAMETER_CHECK_ERROR;
    } else if (entry->class2Only && nvmClass == 1) {
        DbgPrintf(kLog, "Not support version 2 tag.");
        rc = -UVAR_PARAMETER_CHECK_ERROR;
    } else if (value.size() < entry->width) {
        rc = -UVAR_PARAMETER_CHECK_ERROR;
    } else {
        // The reply is a 4-byte header followed by the value, so a 16-byte tag takes all 20 bytes,
        // the largest readLength in the tag table.
        std::array<uint8_t, 20> record{};
        if (!io.Read(record.data(), entry->readLength, entry->dataType)) {
            rc = ioStatus(io);
        } else {
            nvmTagValueToHost(*entry, &record[4]);
            std::memcpy(value.data(), &record[4], entry->width);
        }
    }
    DbgPrintf(kLog, "<= InternalReadNVMData_Tag ret=%ld", rc);
    return rc;
}

long NvmWriteTag(IoObject &io, int nvmClass, long tag, long type, const uint8_t *data)
{
    const NvmTag *entry = nvmTag(tag);
    if (entry == nullptr) {
        DbgPrintf(kLog, "Unknow Tag.");
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    if (entry->class2Only && nvmClass == 1) {
        DbgPrintf(kLog, "Not support version 2 tag.");
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    const uint32_t width = nvmWriteWidth(type);
    if (width == 0) {
        DbgPrintf(kLog, "Unknow Type.");
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    // The value is converted by the tag's layout; a type of another width
    // would send bytes the caller never gave (narrower) or cut the value.
    if (width != entry->width || data == nullptr) {
        DbgPrintf(kLog, "Type %ld does not fit tag %ld", type, tag);
        return -UVAR_PARAMETER_CHECK_ERROR;
    }
    // The width check above also bounds this copy: tag values reach 16 bytes, which just fit
    // behind the 4-byte header. The 24-byte type matches no tag and has been refused by now.
    std::array<uint8_t, 20> record{};
    std::memcpy(&record[4], data, width);
    nvmTagValueToDevice(*entry, &record[4]);
    record[2] = 1;
    record[3] = static_cast<uint8_t>(width);
    if (!io.Send(record.data(), width + 4, entry->dataType))
        return ioStatus(io);
    return UVAR_SUCCESS;
}

bool CheckSendUserNVMData(const uint8_t *record, int nvmClass)
{
    DbgPrintf(kLog, "=> CheckSendUserNVMData");
    bool ok = true;
    const uint8_t version = record[2];
    if (version != 100 && version != 200) {
        DbgPrintf(kLog, "Not support user version = %d", version);
        // The fields are logged only once the version agrees with the class, because the class
        // selects the field table.
        ok = false;
    } else if (version != nvmClass * 100) {
        DbgPrintf(kLog, " Version not match!");
        ok = false;
    } else {
        logRecord(record, nvmClass);
    }
    DbgPrintf(kLog, "<= CheckSendUserNVMData ret=%d", ok);
    return ok;
}

long NvmWriteFull(IoObject &io, const uint8_t *record, int nvmClass, uint16_t dtq)
{
    DbgPrintf(kLog, "=> WriteNVMDataInternal");
    long rc = UVAR_SUCCESS;
    std::array<uint8_t, 263> out{};
    const uint32_t total = buildNvmWriteRecord(record, nvmClass, dtq, out);
    // A total of 0 means the class is neither 1 nor 2, and nothing is sent.
    if (total == 0)
        rc = -UVAR_PARAMETER_CHECK_ERROR;
    else if (!io.Send(out.data(), total, kNvmWriteDataType))
        rc = ioStatus(io);
    DbgPrintf(kLog, "<= WriteNVMDataInternal ret=%ld", rc);
    return rc;
}

long NvmTest(IoObject &io)
{
    std::array<uint8_t, kNvmReadBufferSize> saved{};
    uint8_t version = 0;
    // A failed read ends the test before any write, since there would be no saved record to put
    // back.
    if (const long rc = NvmReadFull(io, saved, &version, nullptr); rc != UVAR_SUCCESS)
        return rc;
    const int nvmClass = version / 100;
    std::array<uint8_t, kNvmReadBufferSize> probe = saved;
    setDates(probe.data(), nvmClass, kBornMonth100, 6, LocalNow());

    long rc = NvmWriteFull(io, probe.data(), nvmClass, kNvmWriteDtq);
    if (rc == UVAR_SUCCESS) {
        std::array<uint8_t, kNvmReadBufferSize> back{};
        rc = NvmReadFull(io, back, nullptr, nullptr);
        // Both buffers are in the client layout, so the six date words compare byte for byte;
        // other fields are not compared.
        const uint32_t dates = fieldAt(nvmClass, kBornMonth100);
        if (rc == UVAR_SUCCESS && std::memcmp(&back[dates], &probe[dates], 12) != 0)
            rc = -UVAR_UNKNOW_ERROR;
    }
    // Whatever the test found, the saved record goes back; losing it would
    // lose the factory dates, so a failed restore is the result.
    if (NvmWriteFull(io, saved.data(), nvmClass, kNvmWriteDtq) != UVAR_SUCCESS) {
        DbgPrintf(kLog, "NVM restore failed");
        rc = -UVAR_WRITE_NVM_ERROR;
    }
    return rc;
}

long NvmInitialize(IoObject &io, const uint8_t *init, uint8_t inquiry89, CImprinter *imprinter)
{
    // The serial number, CCD type and function index come only from a
    // version-200 record: any other is refused before the NVRAM is touched.
    if (init == nullptr || loadHost16(init) != 200)
        return -UVAR_PARAMETER_CHECK_ERROR;

    std::array<uint8_t, kNvmReadBufferSize> current{};
    uint8_t version = 0;
    if (const long rc = NvmReadFull(io, current, &version, nullptr); rc != UVAR_SUCCESS)
        return rc;
    const int nvmClass = version / 100;

    // The new record starts from zero, so the counters and the first-scan date are cleared unless
    // a line below fills the field.
    std::array<uint8_t, kNvmReadBufferSize> fresh{};
    fresh[2] = version;
    const uint32_t edges = fieldAt(nvmClass, kEdgeOffsets100);
    // The six edge offsets survive initialisation. Both buffers share layout and byte order, so a
    // raw copy is enough.
    std::memcpy(&fresh[edges], &current[edges], 12);
    setDates(fresh.data(), nvmClass, kBornMonth100, 3, LocalNow());
    storeHost16(&fresh[fieldAt(nvmClass, kPowerSavingTime100)], 15);
    std::memcpy(&fresh[fieldAt(nvmClass, kSN100)], init + kInitSerial, 24);
    fresh[fieldAt(nvmClass, kCCDType100)] = init[kInitCCDType];
    fresh[fieldAt(nvmClass, kFunctionIndex100)] = init[kInitFunctionIndex];
    storeHost16(&fresh[fieldAt(nvmClass, kPowerOffTime100)], (inquiry89 & Inq::NvmPowerOff240) ? 240 : 0);
    if (const long rc = NvmWriteFull(io, fresh.data(), nvmClass, kNvmWriteDtq); rc != UVAR_SUCCESS)
        return rc;

    // The imprinter gets the same serial number only after the NVRAM write succeeded. If this step
    // fails, its status is returned although the NVRAM already holds the new record.
    if (imprinter != nullptr && imprinter->IsFound()) {
        if (!imprinter->RewriteDataRecord(reinterpret_cast<const char *>(init + kInitSerial))) {
            const int32_t s = imprinter->GetLastStatus();
            return s != 0 ? s : -UVAR_UNKNOW_ERROR;
        }
    }
    return UVAR_SUCCESS;
}

} // namespace zvlld
