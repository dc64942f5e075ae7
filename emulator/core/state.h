// state.h - what the emulated scanner keeps across runs: its NVRAM record,
// the values written by tag, and its sheet counter.
//
// Contents: NvramLayout offsets, DeviceState, makeFactoryNvram.
//
// The state file is text, one "key=value" per line:
//   nvram=<hex of the 262-byte NVRAM record>
//   sheets=<sheets fed since the state was made>
//   tag.<n>=<hex of the value of NVRAM tag n>
// Unknown or malformed lines are ignored, so a damaged file gives the
// factory state for what it lacks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mrz::emu {

// Positions inside the version-2 NVRAM record (big-endian fields).
namespace nvram {
inline constexpr size_t kVersion = 2;
inline constexpr size_t kSize = 3;
inline constexpr size_t kSingleCount = 9;
inline constexpr size_t kDuplexCount = 13;
inline constexpr size_t kBornMonth = 33;
inline constexpr size_t kFirstScanMonth = 39;
inline constexpr size_t kSerial = 51; // char[24]
inline constexpr size_t kPowerSaving = 75;
inline constexpr size_t kRollerCount = 78;
inline constexpr size_t kMultifeedCount = 82;
inline constexpr size_t kJamCount = 86;
inline constexpr size_t kFormalName = 107; // char[16]
inline constexpr size_t kPreFeed = 124;
inline constexpr size_t kPreFeedTime = 125;
inline constexpr size_t kPowerOffTime = 127;
inline constexpr size_t kPickupRollerCount = 137;
// The write record carries a DTQ word behind its header: record byte k
// (k >= 5) travels at write byte k + 2.
inline constexpr size_t kWriteShift = 2;
} // namespace nvram

using NvramRecord = std::array<uint8_t, 262>;

NvramRecord makeFactoryNvram(const std::string &serial, const std::string &formalName);

struct DeviceState {
    NvramRecord nvram{};
    uint32_t sheets = 0;
    std::map<int, std::vector<uint8_t>> tags;

    // Reads `path`; a missing file keeps the current values. Returns false
    // only when the file exists and cannot be read.
    bool load(const std::string &path);
    // Writes `path` through a temporary file and a rename.
    bool save(const std::string &path) const;
};

} // namespace mrz::emu
