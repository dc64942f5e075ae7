// The gate between umockdev's worker thread and a device's state: calls
// pass while it is open, none once it is closed, and the close waits for a
// call that is inside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "usb/callgate.h"

namespace mrz::emu {
namespace {

struct Counter {
    int calls = 0;
};

TEST(CallGate, PassesCallsUntilClosedAndNoneAfter)
{
    Counter counter;
    CallGate<Counter> gate(&counter);
    EXPECT_TRUE(gate.pass([](Counter &c) { ++c.calls; }));
    EXPECT_TRUE(gate.pass([](Counter &c) { ++c.calls; }));
    gate.close();
    EXPECT_FALSE(gate.pass([](Counter &c) { ++c.calls; }));
    gate.close(); // closing again changes nothing
    EXPECT_FALSE(gate.pass([](Counter &c) { ++c.calls; }));
    EXPECT_EQ(counter.calls, 2);
}

// A call inside the gate while another thread closes it ends before the
// close returns: the caller's target is still there for all of the call.
TEST(CallGate, TheCloseWaitsForTheCallInside)
{
    Counter counter;
    CallGate<Counter> gate(&counter);
    std::promise<void> inside, leave;
    std::atomic<bool> closed{false};
    bool closedDuringCall = true;
    std::thread caller([&] {
        gate.pass([&](Counter &c) {
            inside.set_value();
            leave.get_future().wait();
            closedDuringCall = closed.load();
            ++c.calls;
        });
    });
    inside.get_future().wait();
    std::thread closer([&] {
        gate.close();
        closed = true;
    });
    // A close that did not wait would have returned by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    leave.set_value();
    closer.join();
    caller.join();
    EXPECT_FALSE(closedDuringCall);
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(counter.calls, 1);
    EXPECT_FALSE(gate.pass([](Counter &c) { ++c.calls; }));
}

} // namespace
} // namespace mrz::emu
