/*
 * tracked_alloc.h - the QY allocator: blocks filed per pool, thread and
 * owner tag, so that a routine releases all its work with one call.
 *
 *   QYTrackedAlloc, QYTrackedAllocSpare   allocate or re-allocate a block
 *   QYTrackedFree                          release one block
 *   QYFreePoolOwner, QYFreeOwned           release by owner, thread or pool
 *   QYFreeAllPools                         (families/analysis.h) everything
 *   QYUsableSize, QYCopyToBlock, QYCopyImage, QYSetBufferOwner,
 *   QYSetBitmapOwner                       record helpers
 *
 * Concurrency: each pool's list of thread records is guarded by the
 * pool's mutex; a thread's owner records and chains are touched only by
 * that thread. The whole-pool free (tag 0) and QYFreeAllPools must not
 * overlap with another thread's work in the pool: the library runs them
 * only when its last client terminates.
 */
#ifndef LUMIVEX_ANALYSIS_QY_TRACKED_ALLOC_H
#define LUMIVEX_ANALYSIS_QY_TRACKED_ALLOC_H

#include <cstdint>
#include <optional>

#include "qy_types.h"

/*
 * QYTrackedAlloc
 *   pool    0, 1 or 2 (another index gives null)
 *   old     null for a new block, or a block of this allocator to resize
 *   size    bytes wanted; size plus the header must fit in 32 bits
 *   flags   QY_ZERO_FILL or 0; a zero-filling resize clears old content
 *   owner   tag to file the block under; QY_OWNER_UNTRACKED makes it a
 *           plain AllocateMemory block (release with FreeMemory)
 *   line, file  the call site, for the reader only
 * Return: the block, or null; a failed resize leaves the old block valid
 *         and filed.
 * Notes
 *   1. A block is resized and released only by the thread, and under the
 *      tag, that allocated it.
 */
void *QYTrackedAlloc(int32_t pool, void *old, uint32_t size, uint16_t flags, QYOwnerTag owner, int32_t line,
                     const char *file);
/* As QYTrackedAlloc with size + size/2 bytes, room for growth. */
void *QYTrackedAllocSpare(int32_t pool, void *old, uint32_t size, uint16_t flags, QYOwnerTag owner, int32_t line,
                          const char *file);
/* Releases one block of the calling thread; unknown blocks are left. Returns 0. */
int32_t QYTrackedFree(int32_t pool, void *block);
/* Tag 0: every thread of the pool; tag 1: the calling thread; any other
 * tag: the calling thread's first owner record with that tag. Returns 0. */
int32_t QYFreePoolOwner(int32_t pool, QYOwnerTag owner);
/* QYFreePoolOwner(pool, owner), then returns code: every routine's exit. */
int32_t QYFreeOwned(int32_t pool, int32_t code, QYOwnerTag owner);

/* The heap's usable size of a heap block, as int32. */
int32_t QYUsableSize(void *heapBlock);

/* Mode 1: a new zero-filled block of length bytes into *block; mode 2:
 * resize *block. Then copies length bytes. 0, -4, or -2 (then *block is
 * null and nothing stays allocated under it). */
int32_t QYCopyToBlock(int32_t pool, const void *source, int32_t length, uint8_t **block, int32_t mode,
                      QYOwnerTag owner);
/* Copies the header fields and pixels of source into destination, which
 * keeps its owner and mode. 0, -4 for negative sizes, -2 (cpData null). */
int32_t QYCopyImage(int32_t pool, const QYImage *source, QYImage *destination);

void QYSetBufferOwner(QYBuffer *buffer, QYOwnerTag owner, int32_t mode);
void QYSetBitmapOwner(QYBitmap *bitmap, QYOwnerTag owner, int32_t mode);

/* count * elementSize (+ extra) in 64 bits; empty when it does not fit the
 * allocator's 32-bit size (with its header and growth room). */
std::optional<uint32_t> QYCheckedSize(int64_t count, int64_t elementSize, int64_t extra = 0);

/* Allocates in the caller's routine: the call site goes with it. */
#define QY_ALLOC(pool, old, size, flags, owner)                                                                      \
    QYTrackedAlloc((pool), (old), (size), (flags), (owner), __LINE__, __FILE_NAME__)
#define QY_ALLOC_SPARE(pool, old, size, flags, owner)                                                                \
    QYTrackedAllocSpare((pool), (old), (size), (flags), (owner), __LINE__, __FILE_NAME__)

#endif /* LUMIVEX_ANALYSIS_QY_TRACKED_ALLOC_H */
