/*
 * flr_alloc.h - how form-line removal sizes its blocks before it asks the
 * QY allocator: element counts times record sizes in 64 bits, refused when
 * the block (with the spare half and the tracking header) would not fit the
 * allocator's 32-bit size.
 *
 *   mode 1  tracked block in the pool under the owner tag
 *   mode 2  plain AllocateMemory block (owner tag 2 in the QY allocator)
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_FLR_ALLOC_H
#define LUMIVEX_ANALYSIS_FORMLINES_FLR_ALLOC_H

#include <cstddef>
#include <cstdint>

#include "analysis/qy/qy_types.h"

/* count × each bytes, or 0 when that is 0 or too large for a block. */
uint32_t flrBlockBytes(uint64_t each, uint64_t count);

/* A new zero-filled block; spare adds half the size for growth. Null on
 * failure, an unknown mode or a size that does not fit. */
void *flrAllocate(int32_t pool, size_t each, uint64_t count, QYOwnerTag owner, int32_t mode, bool spare);

/* Grows (or makes) a block with the spare half, zero-filled; null on
 * failure, leaving the old block valid. */
void *flrReallocate(int32_t pool, void *old, size_t each, uint64_t count, QYOwnerTag owner, int32_t mode);

/* Releases a block of flrAllocate/flrReallocate (null is ignored). */
void flrRelease(int32_t pool, void *block, int32_t mode);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_FLR_ALLOC_H */
