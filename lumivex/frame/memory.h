/*
 * memory.h - the image library's allocator and allocation tracking.
 *
 *   AllocateMemory          buffers that may reach a caller (FreeMemory)
 *   AllocateMemoryInternal  the library's own allocator, counted internal
 *   FreeMemoryInternal      releases an internal buffer
 *   SetAllocFunctions       installs four user allocation functions
 *   MemoryUsage_*           the tracking list (debug bit 0x20000000)
 *   MemoryAllocationTest    the probe at the top of image operations
 *   lv::checkedBufferSize   64-bit size arithmetic for allocations
 *   lv::isLibraryBlock      whether a pointer is a live block of this allocator
 *   lv::libraryBlockBytes   the bytes a live block was asked for
 *
 * FreeMemory itself is exported (lumivex.h).
 */
#ifndef LUMIVEX_FRAME_MEMORY_H
#define LUMIVEX_FRAME_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <optional>

/* The one meaning of the flags argument: zero-fill the first size bytes. */
inline constexpr uint32_t LV_ALLOC_ZERO = 0x40;

/*
 * AllocateMemory
 *   block  NULL for a new buffer, or a buffer of this allocator to grow
 *   size   bytes wanted
 *   flags  LV_ALLOC_ZERO or 0
 * Return: the buffer, or NULL when memory is short
 * Notes
 *   1. A block that is large enough is returned as it is; a smaller one
 *      is enlarged keeping its contents. A failed enlargement returns
 *      NULL and leaves the old block allocated: the caller still owns it.
 *   2. Uses the user functions when all four are installed; with only
 *      some installed it answers NULL.
 *   3. A block this allocator did not hand out (a caller's own buffer)
 *      is never re-allocated: the answer is NULL and the block is left
 *      alone. FreeMemory likewise leaves such a block alone.
 *   4. A new block of 4 MB or more may be one freed before in the same
 *      scan job, kept with what it held (kept_blocks.h): only
 *      LV_ALLOC_ZERO clears it.
 */
void *AllocateMemory(void *block, uint32_t size, uint32_t flags);
/* As AllocateMemory, always with the system allocator; counted internal. */
void *AllocateMemoryInternal(void *block, uint32_t size, uint32_t flags);
/* Untracks and frees a buffer of AllocateMemoryInternal; returns NULL. */
void *FreeMemoryInternal(void *block);

using LVAllocFunc = void *(*)(size_t size);
using LVFreeFunc = void (*)(void *block);
using LVReallocFunc = void *(*)(void *block, size_t size);
using LVUsableSizeFunc = size_t (*)(void *block, size_t requested, uint32_t flags);
/* Installs the four user functions; 1 when all four are set, else 0.
 * Warns when called while the library is initialised. */
int SetAllocFunctions(LVAllocFunc alloc, LVFreeFunc release, LVReallocFunc realloc, LVUsableSizeFunc usableSize);

void MemoryUsage_Initialize();
void MemoryUsage_Add(void *oldBlock, void *newBlock, uint32_t size, int internal);
void MemoryUsage_Sub(void *block);
void MemoryUsage_CurrentList();
void MemoryUsage_Reset();
uint32_t MemoryUsage_Current();
uint32_t MemoryUsageInternal_Current();
uint32_t MemoryUsage_Max();
uint32_t MemoryUsageInternal_Max();

/*
 * MemoryAllocationTest
 *   buffer, count, size  the region to probe: count * size bytes
 * Return: 0, or -4004 with status -1011 when 4096 bytes cannot be had
 * Notes
 *   1. Does nothing below debug level 10.
 *   2. From level 10 on reads the last byte of the region (never writes
 *      it) and allocates and frees 4096 bytes.
 */
long MemoryAllocationTest(const void *buffer, uint64_t count, uint64_t size, long *pStatus);

namespace lv {

/* True for a live block of AllocateMemory or AllocateMemoryInternal. */
bool isLibraryBlock(const void *block);
/* The bytes a live block of either was asked for (the most, when it was
 * asked again and kept its place); empty for any other pointer. A reader
 * told nothing else of a block's size bounds its reads by it. */
std::optional<uint32_t> libraryBlockBytes(const void *block);

/* lines * bytesPerLine in 64 bits; empty when it exceeds what the
 * allocator takes (32 bits). */
std::optional<uint32_t> checkedBufferSize(uint64_t lines, uint64_t bytesPerLine);

/* Frees the tracking list and the user functions' record; the unload hook. */
void releaseMemoryState();

} // namespace lv

#endif /* LUMIVEX_FRAME_MEMORY_H */
