/*
 * line_sets.h - the line-set records: five line slots of six values and a
 * segment store each, and a store of line sets. Nothing in the removal path
 * creates them; they are kept for the bar-group work that may.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_LINE_SETS_H
#define LUMIVEX_ANALYSIS_FORMLINES_LINE_SETS_H

#include "analysis/formlines/flr_records.h"

namespace flr {
/* Slots inside a line set and line sets inside a line-set store; both grow by this. */
inline constexpr int kLineSetChunk = 5;
} // namespace flr

struct FLRLineSetSlot {
    int32_t ia_Values[6];
    FLRCandidateStore s_Segments;
    FLRLineSetSlot *pNext;
};

struct FLRLineSet {
    FLRLineSetSlot records[flr::kLineSetChunk];
    FLRLineSetSlot *pHead, *pTail;
    FLRChunk<FLRLineSetSlot> sFirstChunk;
    FLRChunk<FLRLineSetSlot> *pCurrentChunk;
    int32_t iNodeNumber;
    int32_t iInitialised;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

struct FLRLineSetNode {
    FLRLineSet s_Set;
    FLRLineSetNode *pNext;
};

struct FLRLineSetStore {
    FLRLineSetNode records[flr::kLineSetChunk];
    FLRLineSetNode *pHead, *pTail;
    FLRChunk<FLRLineSetNode> sFirstChunk;
    FLRChunk<FLRLineSetNode> *pCurrentChunk;
    int32_t iNodeNumber;
    int32_t iInitialised;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

void FLRInitLineSet(FLRLineSet *set, QYOwnerTag owner, int32_t mode);
void FLRInitLineSetStore(FLRLineSetStore *store, QYOwnerTag owner, int32_t mode);
/* Appends a slot (its segment store initialised); results as the other stores. */
FLRLineSetSlot *FLRAddLineSlot(FLRLineSet *set, int32_t growthMode, int32_t growthCount, int32_t *result);
/* Appends a line set (initialised, empty); results as the other stores. */
FLRLineSetNode *FLRAddLineSet(FLRLineSetStore *store, int32_t growthMode, int32_t growthCount, int32_t *result);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_LINE_SETS_H */
