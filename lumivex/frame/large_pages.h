/*
 * large_pages.h - advice that a page-sized working buffer be backed by
 * large pages.
 *
 *   lv::AdviseLargePages  asks for large pages on the whole pages of a block
 *
 * Families write page-sized buffers into fresh memory on every call (the
 * threshold, colour and carrier engines, the JPEG crop's compact strips;
 * the library's allocator advises every fresh block of its own);
 * faulting them in 4 KB at a time costs
 * more than the arithmetic on them (many times more on a virtual
 * machine). The advice changes no content; where the system declines it,
 * nothing changes. Blocks below 4 MB are left alone: they hold at most one
 * large page.
 */
#ifndef LUMIVEX_FRAME_LARGE_PAGES_H
#define LUMIVEX_FRAME_LARGE_PAGES_H

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace lv {

inline constexpr uint64_t kLargePageAdvice = uint64_t{4} << 20;

/* Only the whole pages inside the block are advised. */
inline void AdviseLargePages(void *block, uint64_t bytes)
{
    if (block == nullptr || bytes < kLargePageAdvice)
        return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + page - 1) / page * page, end = (start + bytes) / page * page;
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

} // namespace lv

#endif /* LUMIVEX_FRAME_LARGE_PAGES_H */
