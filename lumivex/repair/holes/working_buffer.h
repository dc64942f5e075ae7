/*
 * working_buffer.h - one working buffer of the library's allocator,
 * released when its owner goes out of scope.
 */
#ifndef LUMIVEX_REPAIR_HOLES_WORKING_BUFFER_H
#define LUMIVEX_REPAIR_HOLES_WORKING_BUFFER_H

#include <cstdint>

#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace lv::phr {

template <typename T>
class WorkingBuffer {
public:
    WorkingBuffer() = default;
    WorkingBuffer(const WorkingBuffer &) = delete;
    WorkingBuffer &operator=(const WorkingBuffer &) = delete;
    ~WorkingBuffer() { reset(); }

    /* bytes from the allocator, zero-filled when asked; false when short. */
    bool allocate(uint32_t bytes, bool zero)
    {
        reset();
        block_ = static_cast<T *>(AllocateMemory(nullptr, bytes, zero ? LV_ALLOC_ZERO : 0));
        return block_ != nullptr;
    }
    void reset()
    {
        FreeMemory(block_);
        block_ = nullptr;
    }
    T *get() const { return block_; }

private:
    T *block_ = nullptr;
};

} // namespace lv::phr

#endif /* LUMIVEX_REPAIR_HOLES_WORKING_BUFFER_H */
