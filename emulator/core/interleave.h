// interleave.h - one stream that carries both sides of a sheet, as the
// scanners that interleave their two sides send it.
//
// Contents: InterleavedSheet, interleaveSides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrz::emu {

// The sheet's stream and the filler it holds: units of `unit` bytes,
// front and rear alternating, front first. A shorter last front part is
// followed by its rear part directly, or, when the rear part keeps its
// unit position, by zero filler up to one unit after the front part's
// start.
struct InterleavedSheet {
    std::vector<uint8_t> bytes;
    size_t fillerBegin = 0; // filler bytes [fillerBegin, fillerEnd) are no image data
    size_t fillerEnd = 0;
};

// Interleaves two sides of equal size. `rearAtUnit` keeps the last rear
// part at its unit position. A unit of 0 or sides of different sizes give
// an empty stream.
InterleavedSheet interleaveSides(const std::vector<uint8_t> &front, const std::vector<uint8_t> &rear, size_t unit,
                                 bool rearAtUnit);

} // namespace mrz::emu
