// PageMemory.h - the byte buffers that hold whole pages: the transfer slots
// and the page buffer.
//
// A colour page is tens of megabytes, and two costs of a plain byte vector
// weigh on every page: resize() zero-fills bytes that the device or the
// decoder overwrite at once, and fresh memory is faulted in 4 KiB at a time,
// which on a virtual machine costs more than copying the page. A PageBytes
// vector leaves the bytes resize() adds uninitialised (only the bytes a page
// wrote are ever read), and a buffer of 2 MiB or more is aligned to 2 MiB and
// offered to the kernel for huge pages.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace mrz {

template <typename T>
struct PageAllocator {
    using value_type = T;
    static constexpr size_t kHugePage = size_t{2} << 20;

    PageAllocator() noexcept = default;
    template <typename U>
    PageAllocator(const PageAllocator<U> &) noexcept
    {}

    T *allocate(size_t n)
    {
        if (n > (SIZE_MAX - kHugePage) / sizeof(T))
            throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        void *p;
        if (bytes >= kHugePage) {
            const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            p = std::aligned_alloc(kHugePage, rounded);
            // Only a hint: where the kernel declines, the pages stay small.
            if (p)
                madvise(p, rounded, MADV_HUGEPAGE);
        } else {
            p = std::malloc(bytes == 0 ? 1 : bytes);
        }
        if (!p)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }

    void deallocate(T *p, size_t) noexcept { std::free(p); }

    // Default-initialisation: bytes added by resize() are not zeroed.
    template <typename U>
    void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U *p, A &&...a)
    {
        ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }

    friend bool operator==(const PageAllocator &, const PageAllocator &) noexcept { return true; }
    friend bool operator!=(const PageAllocator &, const PageAllocator &) noexcept { return false; }
};

using PageBytes = std::vector<uint8_t, PageAllocator<uint8_t>>;

} // namespace mrz
