/*
 * block.h - a zero-filled buffer of the library's allocator with one
 * owner (or an unfilled one, for a buffer written whole before it is read). Results handed to callers come out of it with release(), so the
 * caller frees them with FreeMemory.
 */
#ifndef LUMIVEX_MULTIDOC_BLOCK_H
#define LUMIVEX_MULTIDOC_BLOCK_H

#include <cstdint>
#include <utility>

#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace lv::mcd {

template <typename T>
class Block {
public:
    Block() = default;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    Block(Block &&o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    Block &operator=(Block &&o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~Block() { reset(); }

    /* count elements, zero-filled; false (and empty) when the size passes
     * the allocator's 32-bit limit or memory is short. */
    bool allocate(uint64_t count) { return take(count, LV_ALLOC_ZERO); }
    /* As allocate, without the fill: for a buffer its user writes whole
     * before anything reads it. */
    bool allocateUnfilled(uint64_t count) { return take(count, 0); }
    void reset()
    {
        if (p_ != nullptr)
            FreeMemory(p_);
        p_ = nullptr;
        n_ = 0;
    }
    T *release()
    {
        n_ = 0;
        return std::exchange(p_, nullptr);
    }
    T *get() const { return p_; }
    T &operator[](uint64_t i) const { return p_[i]; }
    uint64_t size() const { return n_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    bool take(uint64_t count, uint32_t flags)
    {
        reset();
        if (count == 0)
            count = 1;
        if (count > UINT32_MAX / sizeof(T))
            return false;
        p_ = static_cast<T *>(AllocateMemory(nullptr, uint32_t(count * sizeof(T)), flags));
        n_ = p_ != nullptr ? count : 0;
        return p_ != nullptr;
    }

    T *p_ = nullptr;
    uint64_t n_ = 0;
};

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_BLOCK_H */
