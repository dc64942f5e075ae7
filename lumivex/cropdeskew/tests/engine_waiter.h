// engine_waiter.h - waits until a thread that asked for the engine's runner
// flag shows what it did: blocked behind the holder, or got in.
#ifndef LUMIVEX_CROPDESKEW_TESTS_ENGINE_WAITER_H
#define LUMIVEX_CROPDESKEW_TESTS_ENGINE_WAITER_H

#include <atomic>
#include <chrono>
#include <thread>

#include "cropdeskew/engine/engine_state.h"

/* True once a thread waits for the runner flag; false once `entered` (set
 * by that thread when it holds the flag) is set first. Nothing else takes
 * the flag meanwhile, so either comes, however slow the machine: the ten
 * minutes only guard against a thread that never gets there. */
inline bool waitUntilOneWaitsForTheEngine(const std::atomic<bool> &entered)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < guard) {
        if (lv::cdc::engineWaiters() > 0)
            return true;
        if (entered.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

#endif /* LUMIVEX_CROPDESKEW_TESTS_ENGINE_WAITER_H */
