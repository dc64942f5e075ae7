/*
 * kept_blocks.h - the large blocks the library's allocator keeps when they
 * are freed, for the next buffers of their sizes.
 *
 *   lv::takeKeptBlock      a kept block of at least some bytes, or null
 *   lv::keepOrFree         frees a block of the system allocator, keeping
 *                          it when it is large
 *   lv::releaseKeptBlocks  gives every kept block back to the system
 *   lv::releaseKeptRecord  the same, and the record of them (the unload)
 *   lv::kKeptFrom          the least size kept
 *
 * The system allocator keeps freed blocks in its heap from one call to the
 * next only up to 32 MB: a larger one (a 600-dpi colour page is about
 * 100 MB) is mapped fresh when allocated and unmapped when freed, so every
 * page would fault it in again, 4 KB at a time, at many times the cost of
 * the work written into it (more still on a virtual machine). Kept here,
 * it serves the next page as warm as a smaller one is. At most the four
 * most recently freed large blocks are kept, until the last termination
 * or the unload.
 */
#ifndef LUMIVEX_FRAME_KEPT_BLOCKS_H
#define LUMIVEX_FRAME_KEPT_BLOCKS_H

#include <cstddef>

namespace lv {

inline constexpr size_t kKeptFrom = size_t{32} << 20;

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
 *      and free take it).
 */
void *takeKeptBlock(size_t bytes);

/*
 * keepOrFree
 *   block  a block of the system allocator, or null
 * Notes
 *   1. A block of at least kKeptFrom usable bytes is kept; when four are
 *      kept already, the one freed first is given back instead.
 *   2. Any other block is freed at once.
 */
void keepOrFree(void *block);

/* Frees every kept block (the last termination). */
void releaseKeptBlocks();

/* Frees every kept block and the record of them; only while no other
 * thread allocates (the unload hook). */
void releaseKeptRecord();

} // namespace lv

#endif /* LUMIVEX_FRAME_KEPT_BLOCKS_H */
