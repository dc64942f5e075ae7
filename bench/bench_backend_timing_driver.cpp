// bench_backend_timing_driver: a driver file that stands between the SANE
// backend and the real driver for bench_backend. It depends on the real
// driver (libzvlld.so), so every entry point it does not define is the real
// one; the entry points the backend calls while scanning are timed here:
//   - each call's CPU time on the calling thread (the driver's work done on
//     the backend's threads), per thread, with that thread's CPU total at
//     the call's end;
//   - the backend's scan-data callback, on the driver's thread: its CPU
//     time there is the backend's.
// bench_backend reads the figures through the three bench_timing_* calls.
#include "zvlld/zvapi.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

int64_t threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

struct ThreadFigures {
    pthread_t thread;
    int64_t driverNs = 0;    // inside the driver's entry points
    int64_t lastTotalNs = 0; // the thread's CPU total at its last call's end
};

std::mutex g_lock;
std::vector<ThreadFigures> g_threads;
uint64_t g_generation = 1; // a reset starts a new one
// This thread's entry in g_threads, valid in the generation it was made in:
// a thread that ends and a new one that reuses its id are two entries.
thread_local uint64_t t_generation = 0;
thread_local size_t t_index = 0;
std::atomic<int64_t> g_callbackNs{0};
std::atomic<int64_t> g_callbacks{0};
ImageBackFunc g_backendCallback = nullptr;

void account(int64_t inside)
{
    const int64_t total = threadCpu();
    std::lock_guard<std::mutex> guard(g_lock);
    if (t_generation != g_generation) {
        t_generation = g_generation;
        t_index = g_threads.size();
        g_threads.push_back({pthread_self()});
    }
    ThreadFigures &f = g_threads[t_index];
    f.driverNs += inside;
    f.lastTotalNs = total;
}

// The real entry point of that name in the driver this file depends on.
template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Calls the driver's own entry points make among themselves may come back
// here (this file comes first in the driver's lookup scope): only the
// outermost call is counted.
thread_local int t_depth = 0;

template <typename F, typename... A>
ZVSTATUS timed(F f, A... a)
{
    if (!f)
        return -2019;
    const int64_t t0 = threadCpu();
    ++t_depth;
    const ZVSTATUS r = f(a...);
    if (--t_depth == 0)
        account(threadCpu() - t0);
    return r;
}

#define REAL(name) static const auto realFn = real<decltype(&::name)>(#name)

int64_t timedCallback(uint32_t controlId, uint32_t *handle, void *buffer, uint32_t bytes, int64_t lines, int64_t pixels,
                      STATUSLIST_VER200 *status)
{
    const int64_t t0 = threadCpu();
    const int64_t r = g_backendCallback(controlId, handle, buffer, bytes, lines, pixels, status);
    g_callbackNs += threadCpu() - t0;
    ++g_callbacks;
    return r;
}

} // namespace

ZVAPI ZVSTATUS ZVStartScan(uint32_t controlId, uint32_t *handle, ImageBackFunc callback, int64_t blockSize)
{
    REAL(ZVStartScan);
    g_backendCallback = callback;
    return timed(realFn, controlId, handle, callback ? &timedCallback : nullptr, blockSize);
}

ZVAPI ZVSTATUS ZVStopScan(uint32_t controlId, uint32_t *handle, int64_t cancel)
{
    REAL(ZVStopScan);
    return timed(realFn, controlId, handle, cancel);
}

ZVAPI ZVSTATUS ZVSensorStatus(uint32_t controlId, uint32_t *handle, int64_t *sensor, uint8_t *data, int32_t itemType)
{
    REAL(ZVSensorStatus);
    return timed(realFn, controlId, handle, sensor, data, itemType);
}

ZVAPI ZVSTATUS ZVStartJob(uint32_t controlId, uint32_t *handle)
{
    REAL(ZVStartJob);
    return timed(realFn, controlId, handle);
}

ZVAPI ZVSTATUS ZVStopJob(uint32_t controlId, uint32_t *handle)
{
    REAL(ZVStopJob);
    return timed(realFn, controlId, handle);
}

ZVAPI ZVSTATUS ZVSetParameter(uint32_t controlId, uint32_t *handle, SCANPARAMETER_VER200 *parameters)
{
    REAL(ZVSetParameter);
    return timed(realFn, controlId, handle, parameters);
}

ZVAPI ZVSTATUS ZVSetGamma(uint32_t controlId, uint32_t *handle, uint8_t *table, int32_t size, int32_t bits,
                          int32_t filter, int32_t head)
{
    REAL(ZVSetGamma);
    return timed(realFn, controlId, handle, table, size, bits, filter, head);
}

ZVAPI ZVSTATUS ZVSetHWProcess(uint32_t controlId, uint32_t *handle, HWIMAGEPROCPARAMETER_VER200 *parameters,
                              int32_t side)
{
    REAL(ZVSetHWProcess);
    return timed(realFn, controlId, handle, parameters, side);
}

ZVAPI ZVSTATUS ZVRequestImageInfo(uint32_t controlId, uint32_t *handle, void **record)
{
    REAL(ZVRequestImageInfo);
    return timed(realFn, controlId, handle, record);
}

ZVAPI ZVSTATUS ZVReadNVMData(uint32_t controlId, uint32_t *handle, void **data, int64_t tag, int64_t *reserved)
{
    REAL(ZVReadNVMData);
    return timed(realFn, controlId, handle, data, tag, reserved);
}

// Starts the figures afresh (before a batch).
extern "C" __attribute__((visibility("default"))) void bench_timing_reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_threads.clear();
    ++g_generation;
    g_callbackNs = 0;
    g_callbacks = 0;
}

// The callback's CPU time and number of calls since the reset.
extern "C" __attribute__((visibility("default"))) void bench_timing_callback(int64_t *ns, int64_t *calls)
{
    *ns = g_callbackNs.load();
    *calls = g_callbacks.load();
}

// The figures of the `index`-th thread that called the driver since the
// reset; false past the last.
extern "C" __attribute__((visibility("default"))) bool bench_timing_thread(int index, pthread_t *thread,
                                                                           int64_t *driverNs, int64_t *lastTotalNs)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (index < 0 || static_cast<size_t>(index) >= g_threads.size())
        return false;
    const ThreadFigures &f = g_threads[static_cast<size_t>(index)];
    *thread = f.thread;
    *driverNs = f.driverNs;
    *lastTotalNs = f.lastTotalNs;
    return true;
}
