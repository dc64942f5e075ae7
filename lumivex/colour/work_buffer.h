/*
 * work_buffer.h - working buffers of the colour family.
 *
 *   lvcolour::WorkBuffer  a block of the library's internal allocator,
 *                         released when it goes out of scope
 *
 * Sizes are computed in 64 bits; a request the allocator cannot take
 * (above its 32-bit limit) fails like an exhausted heap.
 *
 * Page-sized buffers are asked to be backed by large pages (see
 * frame/large_pages.h).
 */
#ifndef LUMIVEX_COLOUR_WORK_BUFFER_H
#define LUMIVEX_COLOUR_WORK_BUFFER_H

#include <cstdint>
#include <utility>

#include "frame/memory.h"
#include "frame/large_pages.h"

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
        lv::AdviseLargePages(block_, bytes);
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
