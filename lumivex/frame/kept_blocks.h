/*
 * kept_blocks.h - the blocks of a few megabytes and more that the library's
 * allocator keeps when they are freed during a scan job, for the job's next
 * buffers of their sizes.
 *
 *   lv::KeepingScope       one running export call: a job lasts while
 *                          calls follow each other
 *   lv::takeKeptBlock      a kept block of at least some bytes, or null
 *   lv::keepOrFree         frees a block of the system allocator, keeping
 *                          it when it is large enough
 *   lv::releaseKeptBlocks  gives every kept block back to the system (the
 *                          last termination)
 *   lv::releaseKeptRecord  the same, and the record of them (the unload)
 *   lv::keptBlockCounts    what is kept now, and how often a kept block
 *                          served again
 *   lv::setJobGap          how long no call runs before the job has ended
 *   lv::kKeptFrom          the least size kept (16 KiB under
 *                          AddressSanitizer, 4 MB otherwise)
 *   lv::kPageBlockFrom     the least size of a page block (32 MB)
 *   lv::kJobGap            that time (2 s)
 *
 * The system allocator does not keep a freed block of some megabytes for the
 * next call: a large one (an A4 600-dpi colour page is about 147 MB) is
 * mapped fresh when allocated and unmapped when freed, and one of a few
 * megabytes (the 300-dpi gray copy of an A4 page, 8.7 MB) is mapped afresh
 * or given back with the heap's top as often. Every working image of a
 * page, and every output a client frees before the next page, would fault
 * its memory in again at many times the cost of the work written into it
 * (more still on a virtual machine). Kept for the scan job, a freed block
 * serves the job's next working image or output as warm as a small one
 * is; a fresh one is advised for large pages (large_pages.h).
 *
 * A job is the calls that follow each other: once no export call has run
 * for kJobGap, every kept block goes back to the system (a thread of the
 * keeper's waits for that while blocks are kept, and ends with them). The
 * last termination gives them back at once. Blocks are kept on two
 * shelves of four: page blocks (kPageBlockFrom and more) and medium blocks
 * (from kKeptFrom up to it), the most recently freed of each. A medium
 * block never takes a page block's place nor serves in its stead, so a
 * call's working copies do not push out the pages the next call needs.
 * Within a job the keeping holds at most the four latest page blocks and
 * 128 MB of medium ones; a process that scanned and then waits for its
 * next job holds no more than the system allocator would, kJobGap after
 * its last call.
 *
 * Under AddressSanitizer a kept block is poisoned, and a block handed out
 * again is poisoned past the size asked: a use after FreeMemory, or past
 * the asked size, is reported as on a block of its own.
 */
#ifndef LUMIVEX_FRAME_KEPT_BLOCKS_H
#define LUMIVEX_FRAME_KEPT_BLOCKS_H

#include <chrono>
#include <cstddef>
#include <cstdint>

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
 * and its poisoning as a page goes through it in use. */
inline constexpr size_t kKeptFrom = size_t{16} << 10;
#else
/* Below it a freed block mostly stays in the system allocator's heap. */
inline constexpr size_t kKeptFrom = size_t{4} << 20;
#endif

/* From here on a block is a page block (an A4 600-dpi page: 35 MB gray,
 * 147 MB colour); below it a medium block (a 300-dpi page, 8.7 MB gray or
 * 26 MB colour, and a call's working copies of that size). */
inline constexpr size_t kPageBlockFrom = size_t{32} << 20;

/* A sheet-fed scanner's pages follow each other within it (30 pages a
 * minute and more); a frontend waiting for its user's next job waits
 * far longer. */
inline constexpr std::chrono::milliseconds kJobGap{2000};

/* Held for the length of each export call (lv::guarded); calls nest and
 * run on several threads at once. While one runs, the job goes on. */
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
 * Return: the smallest kept block of at least bytes on the shelf of the
 *         size (medium or page blocks), no longer kept; null below
 *         kKeptFrom or when none is large enough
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
 *   1. A block of at least kKeptFrom usable bytes is kept (poisoned under
 *      AddressSanitizer), during a call or between two, on the shelf of its
 *      usable size; when four are kept there already, the one of them freed
 *      first is given back instead.
 *   2. Any other block is freed at once; so is a large one while the last
 *      termination gives the kept ones back, or when the keeper's thread
 *      cannot be started.
 */
void keepOrFree(void *block);

/* Frees every kept block and ends the keeper's thread (the last
 * termination); blocks freed afterwards are kept again. */
void releaseKeptBlocks();

/* Frees every kept block and the record of them; only while no other
 * thread allocates (the unload hook). */
void releaseKeptRecord();

struct KeptBlockCounts {
    size_t blocks = 0;        /* kept now */
    uint64_t bytes = 0;       /* their usable bytes */
    uint64_t servedAgain = 0; /* kept blocks handed out again, ever */
    bool waiting = false;     /* the keeper's thread runs */
};
KeptBlockCounts keptBlockCounts();

/* Sets the time without calls after which the job has ended (kJobGap
 * unless set); the tests shorten and lengthen it. */
void setJobGap(std::chrono::milliseconds gap);

} // namespace lv

#endif /* LUMIVEX_FRAME_KEPT_BLOCKS_H */
