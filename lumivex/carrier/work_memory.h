/*
 * work_memory.h - work blocks from the library's internal allocator, freed
 * by their owner on every exit: zero-filled 32-bit integers, and the row
 * addresses of a contiguous image. The carrier-sheet steps report a failed
 * allocation with its byte count.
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

// Row addresses of a buffer of `lines` rows `bytesPerLine` apart; none for
// a null buffer or no rows.
class RowArray {
public:
    RowArray(const uint8_t *base, long lines, long bytesPerLine)
    {
        const uint64_t size = uint64_t(lines > 0 ? lines : 0) * sizeof(const uint8_t *);
        bytes_ = size <= UINT32_MAX ? uint32_t(size) : UINT32_MAX;
        if (base != nullptr && lines > 0 && size <= UINT32_MAX)
            rows_ = static_cast<const uint8_t **>(AllocateMemoryInternal(nullptr, bytes_, 0));
        if (rows_ != nullptr)
            for (long y = 0; y < lines; ++y)
                rows_[y] = base + int64_t(y) * bytesPerLine;
    }
    ~RowArray() { FreeMemoryInternal(static_cast<void *>(rows_)); }
    RowArray(const RowArray &) = delete;
    RowArray &operator=(const RowArray &) = delete;

    const uint8_t *const *rows() const { return rows_; }
    uint32_t bytes() const { return bytes_; }

private:
    const uint8_t **rows_ = nullptr;
    uint32_t bytes_ = 0;
};

} // namespace lv::cs

#endif /* LUMIVEX_CARRIER_WORK_MEMORY_H */
