/* alloc_probe.h - user allocation functions that count live blocks and
 * fail on demand, installed for one test through SetAllocFunctions. */
#ifndef LUMIVEX_ANALYSIS_QY_TESTS_ALLOC_PROBE_H
#define LUMIVEX_ANALYSIS_QY_TESTS_ALLOC_PROBE_H

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "frame/memory.h"

namespace qytest {

struct AllocProbeState {
    std::atomic<long> live{0};
    std::atomic<long> calls{0};   // allocations and growing re-allocations
    std::atomic<long> failAt{-1}; // the call number that fails (0 based), -1 none
    std::atomic<size_t> lastSize{0};
};

inline AllocProbeState &probeState()
{
    static AllocProbeState s;
    return s;
}

inline bool probeFails()
{
    const long n = probeState().calls++;
    const long failAt = probeState().failAt;
    return failAt >= 0 && n >= failAt;
}

inline void *probeAlloc(size_t size)
{
    probeState().lastSize = size;
    if (probeFails())
        return nullptr;
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr)
        ++probeState().live;
    return p;
}

inline void probeFree(void *block)
{
    if (block != nullptr)
        --probeState().live;
    std::free(block);
}

inline void *probeRealloc(void *block, size_t size)
{
    probeState().lastSize = size;
    if (probeFails())
        return nullptr;
    return std::realloc(block, size);
}

inline size_t probeUsable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }

/* Installs the probe for the lifetime of the object; failAt as above. */
class AllocProbe {
public:
    explicit AllocProbe(long failAt = -1)
    {
        probeState().live = 0;
        probeState().calls = 0;
        probeState().failAt = failAt;
        SetAllocFunctions(probeAlloc, probeFree, probeRealloc, probeUsable);
    }
    ~AllocProbe() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
    AllocProbe(const AllocProbe &) = delete;
    AllocProbe &operator=(const AllocProbe &) = delete;

    long live() const { return probeState().live; }
    long calls() const { return probeState().calls; }
    size_t lastSize() const { return probeState().lastSize; }
    void failFrom(long call) { probeState().failAt = call; }
};

} // namespace qytest

#endif /* LUMIVEX_ANALYSIS_QY_TESTS_ALLOC_PROBE_H */
