// interleave.h - one stream that carries both sides of a sheet, as the
// scanners that interleave their two sides send it.
//
// Contents: InterleaveLayout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrz::emu {

// The sheet's stream: units of `unit` bytes, front and rear alternating,
// front first, both sides `sideBytes` long (a shorter side goes on with zero
// bytes). A shorter last front part is followed by its rear part directly,
// or, when the rear part keeps its unit position (`rearAtUnit`), by zero
// filler up to one unit after the front part's start.
//
// The stream is never built whole: its bytes are taken from the sides as
// they are read, so a side need only be drawn as far as the reads reach.
struct InterleaveLayout {
    size_t unit = 0;
    bool rearAtUnit = false;

    // Filler bytes after the last front part of sides of `sideBytes` each.
    size_t filler(size_t sideBytes) const;
    // The stream's length for sides of `sideBytes` each.
    size_t size(size_t sideBytes) const;
    // The filler's place in the stream: [begin, end), empty when none.
    size_t fillerBegin(size_t sideBytes) const;
    // How far both sides must be drawn before stream bytes below `end` are
    // known, whatever the sides' final lengths: whole units, plus one byte
    // that tells whether a side goes on beyond them.
    size_t sideBytesFor(size_t end) const;
    // Copies `count` stream bytes from position `at` for sides of
    // `sideBytes` each; bytes beyond a side's end (and filler) are zero.
    // The caller keeps at + count within size(sideBytes).
    void copy(const std::vector<uint8_t> &front, const std::vector<uint8_t> &rear, size_t sideBytes, size_t at,
              size_t count, uint8_t *out) const;
};

} // namespace mrz::emu
