// feedrate.h - how fast the emulated feeder picks sheets.
//
// Contents: FeedPacer.
//
// A real feeder picks at its rated speed, so a host that reads pages ahead
// of its user gets at most the sheets picked before it stops reading. The
// emulator otherwise serves a sheet as fast as the host asks, which hides
// how many sheets a host's read-ahead pulls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace mrz::emu {

// Sheets per minute of a desktop document scanner of this family.
inline constexpr uint32_t kDefaultFeedRate = 60;

class FeedPacer {
public:
    using Clock = std::chrono::steady_clock;

    // sheetsPerMinute 0: no pacing (sheets are picked when asked).
    explicit FeedPacer(uint32_t sheetsPerMinute) : rate_(sheetsPerMinute) {}

    // pick(): a sheet is picked now or at its turn.
    //   Return: how long the read that picks it waits, in milliseconds
    //   Notes:  1. Picks are at least 60 s / rate apart; a host that paused
    //              longer than that gets the next sheet at once.
    uint32_t pick(Clock::time_point now = Clock::now());

    // unpick(): the last pick did not happen (the host left before it); the
    // next one is timed from the pick before.
    void unpick() { lastPick_ = previousPick_; }

private:
    uint32_t rate_;
    std::optional<Clock::time_point> lastPick_, previousPick_;
};

} // namespace mrz::emu
