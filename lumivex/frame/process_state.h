/*
 * process_state.h - state the library keeps for the whole time it is
 * loaded, made on first use and given back when it is unloaded.
 *
 *   lv::ProcessState<T>   one such record: get() makes it on first use,
 *                         release() frees it (the unload hook)
 *
 * The holder is constant-initialised and trivially destructible, so it is
 * usable from any static constructor or destructor of the library; a use
 * after release() makes the record again (a straggler at process exit).
 * Without release() every load of the library by the backend (one per
 * sane_open) would leave the previous load's records behind.
 */
#ifndef LUMIVEX_FRAME_PROCESS_STATE_H
#define LUMIVEX_FRAME_PROCESS_STATE_H

#include <atomic>

namespace lv {

template <class T>
class ProcessState {
public:
    constexpr ProcessState() = default;

    T &get()
    {
        T *state = state_.load(std::memory_order_acquire);
        if (state == nullptr) {
            T *made = new T;
            if (state_.compare_exchange_strong(state, made, std::memory_order_acq_rel))
                state = made;
            else
                delete made; // another thread made it first
        }
        return *state;
    }

    // Only while no other thread uses the record (the unload hook).
    void release() { delete state_.exchange(nullptr, std::memory_order_acq_rel); }

private:
    std::atomic<T *> state_{nullptr};
};

} // namespace lv

#endif /* LUMIVEX_FRAME_PROCESS_STATE_H */
