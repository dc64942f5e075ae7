// interleave.cpp - both sides of a sheet in one stream of alternating units.
#include "interleave.h"

#include <algorithm>

namespace mrz::emu {

InterleavedSheet interleaveSides(const std::vector<uint8_t> &front, const std::vector<uint8_t> &rear, size_t unit,
                                 bool rearAtUnit)
{
    InterleavedSheet out;
    if (unit == 0 || front.size() != rear.size())
        return out;
    const size_t side = front.size();
    const size_t rest = side % unit;
    const size_t filler = rearAtUnit && rest != 0 ? unit - rest : 0;
    out.bytes.reserve(2 * side + filler);
    for (size_t at = 0; at < side; at += unit) {
        const size_t n = std::min(unit, side - at);
        out.bytes.insert(out.bytes.end(), front.begin() + at, front.begin() + at + n);
        if (n < unit && filler != 0) {
            out.fillerBegin = out.bytes.size();
            out.bytes.resize(out.bytes.size() + filler, 0);
            out.fillerEnd = out.bytes.size();
        }
        out.bytes.insert(out.bytes.end(), rear.begin() + at, rear.begin() + at + n);
    }
    return out;
}

} // namespace mrz::emu
