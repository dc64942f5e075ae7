/*
 * work_buffer.h - working buffers of the colour family.
 *
 *   lvcolour::WorkBuffer  a block of the library's internal allocator,
 *                         released when it goes out of scope
 *
 * Sizes are computed in 64 bits; a request the allocator cannot take
 * (above its 32-bit limit) fails like an exhausted heap.
 *
 * Page-sized buffers are asked to be backed by large pages: each call
 * writes several of them into fresh memory, and faulting them in 4 KB at
 * a time costs more than the arithmetic on them (many times more on a
 * virtual machine). The advice changes no content; where the system
 * declines it, nothing changes.
 */
#ifndef LUMIVEX_COLOUR_WORK_BUFFER_H
#define LUMIVEX_COLOUR_WORK_BUFFER_H

#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "frame/memory.h"

namespace lvcolour {

class WorkBuffer {
public:
    WorkBuffer() = default;
    /* count elements of elementBytes each; zeroed when asked. */
    WorkBuffer(uint64_t count, uint64_t elementBytes, bool zero = false)
    {
        if (elementBytes != 0 && count > UINT32_MAX / elementBytes)
            return;
        const uint64_t bytes = count * elementBytes;
        block_ =
            AllocateMemoryInternal(nullptr, static_cast<uint32_t>(bytes == 0 ? 1 : bytes), zero ? LV_ALLOC_ZERO : 0);
        if (block_ != nullptr && bytes >= kLargePageAdvice)
            adviseLargePages(bytes);
    }
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    WorkBuffer(WorkBuffer &&other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    WorkBuffer &operator=(WorkBuffer &&other) noexcept
    {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~WorkBuffer() { release(); }

    explicit operator bool() const { return block_ != nullptr; }
    template <typename T = uint8_t>
    T *as() const
    {
        return static_cast<T *>(block_);
    }

private:
    static constexpr uint64_t kLargePageAdvice = uint64_t{4} << 20;

    /* Only the whole pages inside the block are advised. */
    void adviseLargePages(uint64_t bytes) const
    {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<uintptr_t>(block_);
        const uintptr_t first = (start + page - 1) / page * page, end = (start + bytes) / page * page;
        if (end > first)
            madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
    }

    void release()
    {
        if (block_ != nullptr)
            FreeMemoryInternal(block_);
        block_ = nullptr;
    }
    void *block_ = nullptr;
};

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_WORK_BUFFER_H */
