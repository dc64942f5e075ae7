// StorageRecords.cpp - internal-storage function table and list conversion.

#include "ops/StorageRecords.h"

#include "device/DeviceRecord.h"
#include "support/ByteOrder.h"

#include <array>
#include <cstring>

namespace zvlld::ops {
namespace {

// Maps storage functions 1 to 6 to their commands and converts the records they move. The row
// order is fixed, because storageFunction takes number - 1 as the index. The send lengths count
// the 7-byte header: 263 is 7 + 256 and 11 is 7 + 4.
constexpr std::array<StorageFunction, 6> kFunctions{{
    {1, 0x02, false, 0x00D6, 0, true},
    {2, 0x04, false, 0x00D7, 11, false},
    {3, 0x08, false, 0x00D8, 0, false},
    {4, 0x10, true, 0x00D6, 263, false},
    {5, 0x20, true, 0x00D7, 11, true},
    {6, 0x08, true, 0x00D8, 263, false},
}};

constexpr uint32_t kStoragePayload = 256;

} // namespace

const StorageFunction *storageFunction(uint32_t number)
{
    if (number < 1 || number > kFunctions.size())
        return nullptr;
    return &kFunctions[number - 1];
}

void ConvertStorageList(uint8_t *data, uint32_t size)
{
    if (size < kStorageListHeaderSize)
        return;
    // Both values are read before any write, because the new total at bytes 2-5 overlaps the old
    // version and length.
    const uint8_t version = data[2];
    const uint32_t total = readBE32(&data[3]);
    storeHost16(&data[0], static_cast<uint16_t>(version * 100));
    storeHost32(&data[2], total);
    // entries: u32 at 0, 256 bytes at 4, eleven u32 at 260..300
    for (uint64_t at = kStorageListHeaderSize; at + kStorageListEntrySize <= size; at += kStorageListEntrySize) {
        // With size 614 only the entry at 7 gets here; the one at 311 would end at 615 and keeps
        // its device byte order.
        uint8_t *e = data + at;
        beToHost32(e);
        for (uint32_t i = 0; i < 11; ++i)
            beToHost32(e + 260 + 4 * i);
    }
}

std::vector<uint8_t> BuildStorageSendRecord(const StorageFunction &f, const uint8_t *data)
{
    std::vector<uint8_t> r(f.fixedLength, 0);
    writeLongHeader(r.data(), f.fixedLength, 2);
    // Function 5 carries nothing of the caller's: its four data bytes go out
    // as zeros.
    if (f.fixedLength == kLongHeaderSize + kStoragePayload)
        std::memcpy(&r[kLongHeaderSize], data, kStoragePayload);
    return r;
}

} // namespace zvlld::ops
