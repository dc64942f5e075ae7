/*
 * element_store.h - append-only lists of QYPointNode elements whose first
 * ten elements live in the store itself and whose further elements come
 * in chunks that never move, so pointers to elements stay valid.
 *
 *   QYElementStoreInit, QYElementStoreReset, QYElementStoreAppend,
 *   QYElementStoreFreeChunks, QYElementStoreReinit
 */
#ifndef LUMIVEX_ANALYSIS_QY_ELEMENT_STORE_H
#define LUMIVEX_ANALYSIS_QY_ELEMENT_STORE_H

#include <cstdint>

#include "qy_types.h"

struct QYChunk {
    QYPointNode *pNodes;
    int32_t iCapacity;
    int32_t iUsed;
    QYChunk *pNext;
};

inline constexpr int32_t QY_STORE_INLINE_NODES = 10;

struct QYElementStore {
    QYPointNode sInlineNodes[QY_STORE_INLINE_NODES];
    QYPointNode *pHead;
    QYPointNode *pTail;
    QYChunk sFirstChunk;
    QYChunk *pCurrentChunk;
    int32_t iNodeNumber;
    int32_t iInitialised; /* 1 once initialised or reset */
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;   /* 1 tracked under pfnOwner, 2 AllocateMemory */
    int32_t iPool;        /* where tracked chunks are filed, for the release */
};

/* Growth mode 2: chunks of ten whatever the growth count. */
inline constexpr int32_t QY_STORE_GROW_BY_TEN = 2;

void QYElementStoreInit(QYElementStore *store, QYOwnerTag owner, int32_t allocMode);
/* Empties the store, keeping (and zeroing) every chunk for re-use. */
void QYElementStoreReset(QYElementStore *store);
/*
 * QYElementStoreAppend
 * Return: the new element (x and y for the caller to write), or null
 * with *status -3 (not initialised), -4 (growth count below 1), -11
 * (unknown allocation mode) or -2 (no chunk); *status 0 on success.
 * Notes
 *   1. A descriptor obtained without its array stays in the chain with
 *      capacity 0 and is passed over later.
 */
QYPointNode *QYElementStoreAppend(int32_t pool, QYElementStore *store, int32_t growthMode, int32_t growthCount,
                                  int32_t *status);
/* Releases the growth chunks and empties the store; the inline chunk stays. */
void QYElementStoreFreeChunks(QYElementStore *store);
void QYElementStoreReinit(QYElementStore *store, QYOwnerTag owner, int32_t allocMode);

#endif /* LUMIVEX_ANALYSIS_QY_ELEMENT_STORE_H */
