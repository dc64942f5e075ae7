/*
 * zeroed_buffer.h - a working buffer of n zeroed elements, or the
 * library's memory message and false when it cannot be had (the caller
 * answers -9 instead of crashing).
 */
#ifndef LUMIVEX_CROPDESKEW_ZEROED_BUFFER_H
#define LUMIVEX_CROPDESKEW_ZEROED_BUFFER_H

#include <cstddef>
#include <new>
#include <vector>

#include "frame/logger.h"

namespace lv::cdc {

template <typename T>
bool allocateZeroed(std::vector<T> &v, size_t n)
{
    try {
        v.assign(n, T{});
        return true;
    } catch (const std::bad_alloc &) {
        LVLOG(0x80000001, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(n * sizeof(T)));
        return false;
    }
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_ZEROED_BUFFER_H */
