// interleave.cpp - both sides of a sheet in one stream of alternating units.
#include "interleave.h"

#include <algorithm>
#include <cstring>

namespace mrz::emu {

size_t InterleaveLayout::filler(size_t sideBytes) const
{
    // With a unit of 4 and sides of 10 bytes, rest is 2, so 2 filler bytes let the last rear part
    // start a full unit after the front part. unit must be set first, as its default of 0 would
    // divide by zero.
    const size_t rest = sideBytes % unit;
    return rearAtUnit && rest != 0 ? unit - rest : 0;
}

size_t InterleaveLayout::size(size_t sideBytes) const { return 2 * sideBytes + filler(sideBytes); }

size_t InterleaveLayout::fillerBegin(size_t sideBytes) const
{
    // Sides of 10 bytes in units of 4 give whole = 8, so the filler begins at 16 + 2 = 18.
    const size_t whole = sideBytes - sideBytes % unit;
    return 2 * whole + sideBytes % unit;
}

size_t InterleaveLayout::sideBytesFor(size_t end) const
{
    // Rounds up to whole pairs: with units of 4, end = 8 needs one pair (5 side bytes), end = 9
    // needs two (9 side bytes).
    const size_t pairs = end == 0 ? 0 : (end - 1) / (2 * unit) + 1;
    return pairs * unit + 1;
}

void InterleaveLayout::copy(const std::vector<uint8_t> &front, const std::vector<uint8_t> &rear, size_t sideBytes,
                            size_t at, size_t count, uint8_t *out) const
{
    const size_t whole = sideBytes - sideBytes % unit; // side bytes in whole units
    const size_t rest = sideBytes - whole;
    const size_t tail = 2 * whole; // where the last, shorter parts start
    const size_t gap = filler(sideBytes);
    // Side bytes [offset, offset + n), zero beyond the side's own end.
    auto take = [](const std::vector<uint8_t> &side, size_t offset, size_t n, uint8_t *to) {
        // The offset is compared first because side.size() - offset would wrap for a side that
        // ends before it.
        const size_t have = offset < side.size() ? std::min(n, side.size() - offset) : 0;
        if (have != 0)
            std::memcpy(to, side.data() + offset, have);
        std::memset(to + have, 0, n - have);
    };
    while (count != 0) {
        size_t n = 0;
        if (at < tail) {
            // With units of 4, at = 13 gives pair 1, within 5: the rear side's byte 1 * 4 + 1 = 5,
            // with at most 3 bytes before the unit ends and the other side takes over.
            const size_t pair = at / (2 * unit);
            const size_t within = at % (2 * unit);
            const bool rearPart = within >= unit;
            const size_t offset = pair * unit + (rearPart ? within - unit : within);
            n = std::min(count, unit - within % unit);
            take(rearPart ? rear : front, offset, n, out);
        } else if (at < tail + rest) {
            n = std::min(count, tail + rest - at);
            take(front, whole + (at - tail), n, out);
        } else if (at < tail + rest + gap) {
            n = std::min(count, tail + rest + gap - at);
            std::memset(out, 0, n);
        } else {
            const size_t offset = whole + (at - tail - rest - gap);
            // Exactly at the stream's end offset equals sideBytes and n is 0; without the check
            // below the loop would never finish.
            n = std::min(count, sideBytes - offset);
            take(rear, offset, n, out);
        }
        if (n == 0) { // beyond the stream: the caller's fault, answered with zeros
            std::memset(out, 0, count);
            return;
        }
        at += n;
        out += n;
        count -= n;
    }
}

} // namespace mrz::emu
