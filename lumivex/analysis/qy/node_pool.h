/*
 * node_pool.h - a pool of fixed-size payload nodes on the tracked
 * allocator (owner tag 1 of the creating thread).
 *
 * The nodes form one doubly linked list; the free ones are the run from
 * the cursor to the tail. Payloads taken together are chained through a
 * pointer field at the link offset (-1: taken one at a time, unchained).
 */
#ifndef LUMIVEX_ANALYSIS_QY_NODE_POOL_H
#define LUMIVEX_ANALYSIS_QY_NODE_POOL_H

#include <cstdint>

/* A node; its payload follows it, padded to pointer alignment. */
struct QYNode {
    QYNode *prev;
    QYNode *next;
};

/* A growth chunk; its nodes follow it. */
struct QYNodeChunk {
    int32_t iNodeNumber;
    QYNodeChunk *next;
};

struct QYNodePool {
    int32_t iNodeNumber;
    int32_t iTakenNumber;
    int32_t iPayloadSize;
    int32_t iLinkOffset;
    QYNode *spHead;
    QYNode *spTail;
    QYNode *spCursor;
    QYNodeChunk *spChunks;
    int32_t iPool; /* where its blocks are filed, for QYNodePoolFree */
};

/* Null when out of memory or for a node count below 1, a negative payload
 * size, or a link offset that does not leave room for a pointer. */
QYNodePool *QYNodePoolCreate(int32_t pool, int32_t nodeCount, int32_t payloadSize, int32_t linkOffset);
/* 0, -4 for a count below 1, -2 when the block cannot be had. */
int32_t QYNodePoolGrow(int32_t pool, QYNodePool *record, int32_t nodeCount);
/* The first payload taken (wanted count with a link offset, else 1), or
 * null with *outCount 0; grows by the step when short by less. */
void *QYNodePoolTake(int32_t pool, QYNodePool *record, int32_t wanted, int32_t growthStep, int32_t *outCount);
/* Gives back count payloads (-1: the whole chain); 0, or -4 when the
 * chain is shorter than count or longer than what is taken (nothing is
 * given back then). */
int32_t QYNodePoolGiveBack(QYNodePool *record, void *firstPayload, int32_t count, int32_t *outCount);
/* Releases the chunks and the record. Returns 0. */
int32_t QYNodePoolFree(QYNodePool *record);

#endif /* LUMIVEX_ANALYSIS_QY_NODE_POOL_H */
