/*
 * block_pool.h - small chunks carved from large blocks, given back in bulk.
 *
 *   BlockPoolInit, BlockPoolAlloc, BlockPoolRelease
 *   BlockPoolAddBlock, BlockPoolReset, BlockPoolFreeAll
 *
 * A chunk is never reused on its own: a block counts the chunks it has
 * handed out and becomes empty again only when the last one comes back,
 * or when the whole pool is reset. Memory is kept until BlockPoolFreeAll.
 */
#ifndef LUMIVEX_PRIMITIVES_BLOCK_POOL_H
#define LUMIVEX_PRIMITIVES_BLOCK_POOL_H

#include <cstdint>

struct PoolBlock {
    uint8_t *Buffer;
    int32_t Used;
    int32_t Capacity;
    int32_t Live; /* chunks handed out and not yet released */
    PoolBlock *Next;
};

struct BlockPool {
    PoolBlock *First;
    PoolBlock *Last; /* the current block */
    int32_t DefaultBlockSize;
};

/* Block size used when BlockPoolInit is given a size below 1. */
inline constexpr int32_t kBlockPoolDefaultSize = 0x1900000;

/* An empty pool; a default block size below 1 means 0x1900000 bytes. */
void BlockPoolInit(BlockPool *pool, int32_t defaultBlockSize);

/*
 * BlockPoolAlloc
 *   A chunk of size bytes from the current block, else from the first
 *   earlier block with room, else from a new block of the larger of size
 *   and the default block size.
 * Return: the chunk (not zero-filled), or null for a size below 1 or when
 *   memory is short.
 * Notes
 *   1. A block whose remaining room equals the size counts as full.
 *   2. Sizes are rounded up to 8 bytes so that every chunk can hold
 *      pointers.
 */
void *BlockPoolAlloc(BlockPool *pool, int32_t size);
/* Gives a chunk back to the first block with live chunks whose used range
 * holds it; the block is emptied when its last chunk comes back. A chunk
 * of no block is ignored. */
void BlockPoolRelease(BlockPool *pool, void *chunk);
/* Appends an empty block of size bytes as the current block (no buffer
 * for size 0). 0, or -4001 (also for sizes above the 31-bit capacity). */
int32_t BlockPoolAddBlock(BlockPool *pool, uint32_t size);
/* Empties every block, keeping the memory. */
void BlockPoolReset(BlockPool *pool);
/* Releases every block; the pool must be set up again with BlockPoolInit. */
void BlockPoolFreeAll(BlockPool *pool);

#endif /* LUMIVEX_PRIMITIVES_BLOCK_POOL_H */
