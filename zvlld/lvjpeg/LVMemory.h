// LVMemory.h - the allocators of the driver's compiled-in JPEG code.
//
//   AllocateMemory          buffers that may reach a caller (FreeMemory,
//                           exported with the entry points)
//   AllocateMemoryInternal  the JPEG code's own buffers
//   FreeMemoryInternal      releases either kind
//   SetAllocFunctions       four user allocation functions
//   MemoryUsage_*           the account of tracked blocks (debug word bit
//                           0x20000000)
//   MemoryAllocationTest    the probe at the top of the entry points
//
// Sizes are 32-bit as in the image library; flag 0x40 zero-fills.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvlld {

inline constexpr uint32_t kLVAllocZero = 0x40;

using LVAllocFunc = void *(*)(size_t size);
using LVFreeFunc = void (*)(void *block);
using LVReallocFunc = void *(*)(void *block, size_t size);
using LVUsableSizeFunc = size_t (*)(void *block, size_t requested, uint32_t flags);

/*
 * AllocateMemory()
 *   Input:  block  null, or a block of this allocator: returned as it is
 *                  when large enough, else enlarged keeping its contents
 *   Return: the block, or null when memory is short
 */
void *AllocateMemory(void *block, uint32_t size, uint32_t flags);
void *AllocateMemoryInternal(void *block, uint32_t size, uint32_t flags);
// Untracks and frees a block of either allocator (the system's); null.
void *FreeMemoryInternal(void *block);
// FreeMemory without the entry layer's load step: the user release
// function when all four are set, the system's when none is.
void LVReleaseMemory(void *block);

// Returns 1 when all four functions are given (they are installed), else 0.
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
 * MemoryAllocationTest()
 *   From debug level 6 on: reads (from level 9 also rewrites) the last
 *   byte of count x size bytes at buffer, then allocates and frees 4096
 *   bytes.
 *   Return: 0; -4004 with status -1011 when the probe allocation fails
 */
long MemoryAllocationTest(const void *buffer, uint64_t count, uint64_t size, long *pStatus);

// Tests only: the allocation that the probe makes fails.
void LVFailProbeForTest(bool fail);

} // namespace zvlld
