/*
 * work_block.h - a working buffer of the library allocator, released when
 * its owner goes out of scope, so that every failure path frees it.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_WORK_BLOCK_H
#define LUMIVEX_REPAIR_GEOMETRY_WORK_BLOCK_H

#include <cstdint>

#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace lvgeo {

template <typename T>
class WorkBlock {
public:
    WorkBlock() = default;
    /* count elements; zero asks for a zero-filled block. Sizes past the
     * allocator's 32 bits give an empty block, as a refused one does. */
    WorkBlock(uint64_t count, bool zero) { allocate(count, zero); }
    ~WorkBlock() { reset(); }
    WorkBlock(const WorkBlock &) = delete;
    WorkBlock &operator=(const WorkBlock &) = delete;

    bool allocate(uint64_t count, bool zero)
    {
        reset();
        if (count == 0 || count > UINT32_MAX / sizeof(T))
            return false;
        data_ = static_cast<T *>(
            AllocateMemory(nullptr, static_cast<uint32_t>(count * sizeof(T)), zero ? LV_ALLOC_ZERO : 0));
        return data_ != nullptr;
    }
    void reset()
    {
        if (data_ != nullptr)
            FreeMemory(data_);
        data_ = nullptr;
    }
    /* Hands the block to a caller, who frees it with FreeMemory. */
    T *release()
    {
        T *out = data_;
        data_ = nullptr;
        return out;
    }
    /* Takes over a block of the library allocator. */
    void adopt(T *block)
    {
        reset();
        data_ = block;
    }
    T *get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    T &operator[](uint64_t i) const { return data_[i]; }

private:
    T *data_ = nullptr;
};

} // namespace lvgeo

#endif /* LUMIVEX_REPAIR_GEOMETRY_WORK_BLOCK_H */
