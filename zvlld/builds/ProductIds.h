// ProductIds.h - the USB identities of the product lines, in one place.
//
// One vendor ID for the whole family; each build's device table names the
// product IDs of its line.
#pragma once

#include <cstdint>

namespace zvlld {

inline constexpr uint16_t kMerrowVendorId = 0x3A5D;

inline constexpr uint16_t kHeronProductId = 0x0101;          // zvlld
inline constexpr uint16_t kWrenDynamicResProductId = 0x0201; // WrenDynamicRes_x64
inline constexpr uint16_t kWrenProductIdA = 0x0301;          // Wren_x64, first row
inline constexpr uint16_t kWrenProductIdB = 0x0302;          // Wren_x64, second row
inline constexpr uint16_t kWren2ProductId = 0x0401;          // Wren2_x64
inline constexpr uint16_t kWren3ProductId = 0x0501;          // Wren3_x64

} // namespace zvlld
