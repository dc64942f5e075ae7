// feedrate.cpp - the feeder's pick times at its rated speed.
#include "feedrate.h"

#include <algorithm>

namespace mrz::emu {

uint32_t FeedPacer::pick(Clock::time_point now)
{
    if (rate_ == 0)
        return 0;
    const auto interval = std::chrono::microseconds(60'000'000 / rate_);
    const Clock::time_point at = lastPick_ ? std::max(now, *lastPick_ + interval) : now;
    previousPick_ = lastPick_;
    lastPick_ = at;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - now);
    return static_cast<uint32_t>(wait.count());
}

} // namespace mrz::emu
