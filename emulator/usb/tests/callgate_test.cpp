// The gate between umockdev's worker thread and a device's state: calls
// pass while it is open, none once it is closed, and the close waits for a
// call that is inside.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "usb/callgate.h"

namespace mrz::emu {
namespace {

struct Counter {
    int calls = 0;
};

// Whether thread `tid` of this process sleeps in a futex wait, as a lock
// that waits for the mutex's holder does.
bool sleepsOnAFutex(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return bool(in >> number) && number == SYS_futex;
}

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
    std::atomic<pid_t> closerThread{0};
    std::thread closer([&] {
        closerThread = pid_t(syscall(SYS_gettid));
        gate.close();
        closed = true;
    });
    // The call stays inside until the close has either returned (a close
    // that does not wait) or sleeps waiting for the gate; ten minutes only
    // guard against neither happening.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!closed && !(closerThread != 0 && sleepsOnAFutex(closerThread)) &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
