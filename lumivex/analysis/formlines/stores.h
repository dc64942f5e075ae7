/*
 * stores.h - create, fill and reset the chunked stores of form-line removal.
 *
 * A store keeps its first chunk inside itself; further chunks are allocated
 * when it is full and stay linked, so a store emptied for reuse allocates
 * nothing for the same number of records. Records never move.
 *
 * Results: 0; -3 store never initialised; -4 growth needed with a growth
 * count below 1 (growth mode other than 2); -11 unknown allocation mode or
 * node not in a list; -2 (QY_LOWMEMORY) no memory for a chunk, node or group.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_STORES_H
#define LUMIVEX_ANALYSIS_FORMLINES_STORES_H

#include "analysis/formlines/flr_records.h"

void FLRInitObject(FLRObject *object, QYOwnerTag owner, int32_t mode);
/* Prepares the record for the next object; the buffers keep their blocks. */
void FLRResetObject(FLRObject *object);
/* Sets owner and mode of the nine buffers (the caller zeroed the record). */
void FLRInitWorkBuffers(FLRWorkBuffers *buffers, QYOwnerTag owner, int32_t mode);
void FLRSetCandidateLinesOwner(FLRCandidateLines *lines, QYOwnerTag owner, int32_t mode);

void FLRInitCandidateStore(FLRCandidateStore *store, QYOwnerTag owner, int32_t mode);
void FLRResetCandidateStore(FLRCandidateStore *store);
/* Appends with the exact-size allocator in the given pool. */
FLRCandidate *FLRAddCandidate(int32_t pool, FLRCandidateStore *store, int32_t growthMode, int32_t growthCount,
                              int32_t *result);
/* Appends with the spare allocator in pool 1. */
FLRCandidate *FLRAddCandidateToNode(FLRCandidateStore *store, int32_t growthMode, int32_t growthCount, int32_t *result);
/* Appends a copy of every record of the source. */
int32_t FLRAppendCandidates(FLRCandidateStore *destination, const FLRCandidateStore *source);

void FLRInitStoreList(FLRStoreList *list, QYOwnerTag owner, int32_t mode);
void FLRInitLineGroupList(FLRStoreList *list, QYOwnerTag owner, int32_t mode);
/* Appends a new, initialised, empty candidate-store node. */
int32_t FLRAppendStoreNode(FLRStoreList *list);
/* Takes a node out of the list (pLast is moved back when it was the last). */
int32_t FLRUnlinkStore(FLRStoreList *list, FLRCandidateStore *node);
/* Appends a new zeroed line group; null when it cannot be allocated. */
FLRLineGroup *FLRNewLineGroup(FLRStoreList *list);

void FLRInitIntervalStore(FLRIntervalStore *store, QYOwnerTag owner, int32_t mode);
FLRInterval *FLRAddInterval(FLRIntervalStore *store, int32_t growthMode, int32_t growthCount, int32_t *result);

/* Holder of an array of candidate payloads. */
struct FLRPayloadArray {
    FLRCandidatePayload *sp_Records;
    int32_t iCount;
};
/*
 * FLRResizeRecordArray
 *   mode 1: pool-1 spare allocator under owner, mode 2: AllocateMemory with
 *   half again the room; both zero-filled.
 * Return: the new array, or null (on failure the old block is freed and the
 * count becomes 0; any other mode changes nothing).
 */
FLRCandidatePayload *FLRResizeRecordArray(FLRPayloadArray *holder, uint32_t count, QYOwnerTag owner, int32_t mode);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_STORES_H */
