// HeldReadGuard.h - the hang guard of the tests whose device holds an image
// read until it is told to let it go.
#ifndef ZVLLD_JOB_TESTS_HELDREADGUARD_H
#define ZVLLD_JOB_TESTS_HELDREADGUARD_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zvlld::jobtest {

// Lets the device's held read go (through `release`, e.g. its control
// file) ten minutes after it is made, unless it is stopped first: a hang
// guard that a stop call which breaks the read off never meets, while one
// that does not would wait for the held bytes for hours.
class HeldReadGuard {
public:
    explicit HeldReadGuard(std::function<void()> release)
        : m_thread([this, release = std::move(release)] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_changed.wait_for(lock, std::chrono::minutes(10), [this] { return m_stopped; })) {
                  m_released = true;
                  release();
              }
          })
    {
    }
    ~HeldReadGuard() { Stop(); }
    HeldReadGuard(const HeldReadGuard &) = delete;
    HeldReadGuard &operator=(const HeldReadGuard &) = delete;

    // Stops the guard; true when it had to release the held read.
    bool Stop()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_released;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopped = false;
    bool m_released = false;
    std::thread m_thread; // last: it starts with the members above made
};

} // namespace zvlld::jobtest

#endif
