// callgate.h - the way another thread's calls reach an object that may go
// away before that thread is done with it.
//
// umockdev's worker thread answers the calls on a device file for as long as
// the file is open, also after the testbed detached the device's handler,
// and the detach does not wait for a call that thread is answering. The
// gate is shared by the handler's signal and the device: the device closes
// it before its state goes, which waits for a call inside and turns every
// later one away.
#pragma once

#include <mutex>

namespace mrz::emu {

template <typename Target>
class CallGate {
public:
    explicit CallGate(Target *target) : target_(target) {}
    CallGate(const CallGate &) = delete;
    CallGate &operator=(const CallGate &) = delete;

    // Runs call(target) while the gate is open, and no close meanwhile;
    // false (call not run) once it is closed.
    template <typename Call>
    bool pass(Call &&call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (target_ == nullptr)
            return false;
        call(*target_);
        return true;
    }

    // Waits for a call inside to end; no call passes afterwards.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    Target *target_;
};

} // namespace mrz::emu
