/*
 * kept_blocks.h - the large blocks the library's allocator keeps when they
 * are freed during an image operation, for the operation's next buffers of
 * their sizes.
 *
 *   lv::KeepingScope       one running export call: while any runs, large
 *                          freed blocks are kept; when the last ends, every
 *                          kept block goes back to the system
 *   lv::takeKeptBlock      a kept block of at least some bytes, or null
 *   lv::keepOrFree         frees a block of the system allocator, keeping
 *                          it when it is large and an export call runs
 *   lv::releaseKeptBlocks  gives every kept block back to the system
 *   lv::releaseKeptRecord  the same, and the record of them (the unload)
 *   lv::kKeptFrom          the least size kept (16 KiB under
 *                          AddressSanitizer, 32 MB otherwise)
 *
 * The system allocator keeps freed blocks in its heap from one call to the
 * next only up to 32 MB: a larger one (a 600-dpi colour page is about
 * 100 MB) is mapped fresh when allocated and unmapped when freed, so every
 * working image of a page would fault it in again, 4 KB at a time, at many
 * times the cost of the work written into it (more still on a virtual
 * machine). Kept while the operation runs, a freed block serves its next
 * working image, or its output, as warm as a smaller one is; a fresh one
 * is advised for large pages (large_pages.h). At most the four most
 * recently freed large blocks are kept, and none once no export call
 * runs: a process that scans and then waits holds no more than the system
 * allocator would.
 *
 * Under AddressSanitizer a kept block is poisoned, and a block handed out
 * again is poisoned past the size asked: a use after FreeMemory, or past
 * the asked size, is reported as on a block of its own.
 */
#ifndef LUMIVEX_FRAME_KEPT_BLOCKS_H
#define LUMIVEX_FRAME_KEPT_BLOCKS_H

#include <cstddef>

namespace lv {

#if defined(__SANITIZE_ADDRESS__)
#define LV_KEEPING_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LV_KEEPING_UNDER_ASAN 1
#endif
#endif

#ifdef LV_KEEPING_UNDER_ASAN
/* Under AddressSanitizer working blocks from 16 KiB up are kept, so that
 * the small pages of the tests and the fuzz targets go through the keeping
 * and its poisoning as a 600-dpi page goes through it in use. */
inline constexpr size_t kKeptFrom = size_t{16} << 10;
#else
inline constexpr size_t kKeptFrom = size_t{32} << 20;
#endif

/* Held for the length of each export call (lv::guarded); calls nest and
 * run on several threads at once. The end of the last one running gives
 * every kept block back. */
class KeepingScope {
public:
    KeepingScope();
    ~KeepingScope();
    KeepingScope(const KeepingScope &) = delete;
    KeepingScope &operator=(const KeepingScope &) = delete;
};

/*
 * takeKeptBlock
 *   bytes  the size wanted
 * Return: the smallest kept block of at least bytes, no longer kept; null
 *         below kKeptFrom or when none is large enough
 * Notes
 *   1. The block holds what it held when it was freed, up to bytes.
 *   2. A block more than an eighth larger than bytes is first shrunk to
 *      bytes (its tail given back to the system).
 *   3. It is a block of the system allocator (malloc_usable_size, realloc
 *      and free take it). Under AddressSanitizer its bytes past `bytes`
 *      stay poisoned until they are asked for (AllocateMemory in place).
 */
void *takeKeptBlock(size_t bytes);

/*
 * keepOrFree
 *   block  a block of the system allocator, or null
 * Notes
 *   1. While an export call runs, a block of at least kKeptFrom usable
 *      bytes is kept (poisoned under AddressSanitizer); when four are kept
 *      already, the one freed first is given back instead.
 *   2. Any other block, and every block while no call runs, is freed at
 *      once.
 */
void keepOrFree(void *block);

/* Frees every kept block (the last termination). */
void releaseKeptBlocks();

/* Frees every kept block and the record of them; only while no other
 * thread allocates (the unload hook). */
void releaseKeptRecord();

} // namespace lv

#endif /* LUMIVEX_FRAME_KEPT_BLOCKS_H */
