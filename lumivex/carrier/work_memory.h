/*
 * work_memory.h - a zero-filled block of 32-bit integers from the
 * library's internal allocator, freed by its owner on every exit. The
 * carrier-sheet steps report a failed allocation with its byte count.
 */
#ifndef LUMIVEX_CARRIER_WORK_MEMORY_H
#define LUMIVEX_CARRIER_WORK_MEMORY_H

#include <cstdint>

#include "frame/memory.h"

namespace lv::cs {

class WorkInts {
public:
    explicit WorkInts(int64_t count)
    {
        const int64_t bytes = count * int64_t(sizeof(int32_t));
        bytes_ = bytes > 0 && bytes <= int64_t(UINT32_MAX) ? uint32_t(bytes) : UINT32_MAX;
        if (bytes > 0 && bytes <= int64_t(UINT32_MAX))
            p_ = static_cast<int32_t *>(AllocateMemoryInternal(nullptr, bytes_, LV_ALLOC_ZERO));
    }
    ~WorkInts() { FreeMemoryInternal(p_); }
    WorkInts(const WorkInts &) = delete;
    WorkInts &operator=(const WorkInts &) = delete;

    int32_t *get() const { return p_; }
    uint32_t bytes() const { return bytes_; }

private:
    int32_t *p_ = nullptr;
    uint32_t bytes_ = 0;
};

} // namespace lv::cs

#endif /* LUMIVEX_CARRIER_WORK_MEMORY_H */
