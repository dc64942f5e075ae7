/*
 * run_flag.h - a flag that one thread holds while it runs an engine whose
 * job state is kept for the whole process.
 *
 *   lv::RunFlag   enter() waits while another thread holds the flag, then
 *                 holds it; its holder may enter again (a whole operation
 *                 runs its steps inside its own hold). leave() gives it up
 *                 at the holder's last leave, and only the holder's:
 *                 initialisation and termination, which leave from their
 *                 own thread, leave another thread's run alone.
 *                 waiting() counts the callers blocked in enter(), so a
 *                 test knows a caller waits instead of guessing it from
 *                 a pause.
 */
#ifndef LUMIVEX_FRAME_RUN_FLAG_H
#define LUMIVEX_FRAME_RUN_FLAG_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "frame/logger.h"

namespace lv {

class RunFlag {
public:
    /* waitLevel: the log level of the line that says a caller waits. */
    void enter(uint32_t waitLevel)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (busy_ && owner_ == std::this_thread::get_id()) {
            ++depth_;
            return;
        }
        if (busy_)
            LVLOG(waitLevel, "Waiting...\n");
        ++waiting_;
        released_.wait(hold, [&] { return !busy_; });
        --waiting_;
        busy_ = true;
        depth_ = 1;
        owner_ = std::this_thread::get_id();
    }

    void leave()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!busy_ || owner_ != std::this_thread::get_id() || --depth_ > 0)
                return;
            busy_ = false;
            owner_ = std::thread::id();
        }
        released_.notify_one();
    }

    bool busy()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return busy_;
    }

    int waiting()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return waiting_;
    }

private:
    std::mutex lock_;
    std::condition_variable released_;
    bool busy_ = false;
    int depth_ = 0;
    int waiting_ = 0; // callers blocked in enter()
    std::thread::id owner_;
};

} // namespace lv

#endif /* LUMIVEX_FRAME_RUN_FLAG_H */
