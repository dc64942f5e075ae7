// StorageRecords.h - the six functions of the scanner's internal storage and
// the conversion of its list record.
//
//   StorageFunction, storageFunction(n)   the function table (1-6)
//   kStorageListEntrySize                 304 bytes per list entry
//   ConvertStorageList                    device list record -> client form
//   BuildStorageSendRecord                send record of functions 4, 5, 6
#pragma once

#include <cstdint>
#include <vector>

namespace zvlld::ops {

inline constexpr uint32_t kStorageListHeaderSize = 7;
inline constexpr uint32_t kStorageListEntrySize = 304;
// Ability bit of a present storage in byte 7 of the extended ability table.
inline constexpr uint8_t kStoragePresentBit = 0x01;
inline constexpr uint32_t kStorageEatByte = 7;

struct StorageFunction {
    uint32_t number;
    uint8_t abilityBit; // bit of extended-table byte 7 the function needs
    bool send;          // send command (else read)
    uint16_t dataType;
    uint32_t fixedLength; // bytes moved; 0: the caller's size
    bool longTimeout;     // the I/O timeout is raised around the command
};

// Row of function 1-6, or null.
const StorageFunction *storageFunction(uint32_t number);

/*
 * ConvertStorageList()
 *   Rewrites the first `size` bytes of a list record in place: header as
 *   u16 version x 100 at 0 and the total length as a host u32 at 2 (byte 6
 *   keeps its value); every u32 of every entry that lies wholly inside
 *   `size` bytes to host order. Nothing happens below 7 bytes.
 */
void ConvertStorageList(uint8_t *data, uint32_t size);

// Send record of function 4, 5 or 6: bytes 0-1 zero, byte 2 = 2, bytes 3-6
// the total length; functions 4 and 6 carry the caller's first 256 bytes.
std::vector<uint8_t> BuildStorageSendRecord(const StorageFunction &f, const uint8_t *data);

} // namespace zvlld::ops
