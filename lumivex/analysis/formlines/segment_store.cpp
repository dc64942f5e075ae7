// The segment records of a band: chunks chained along the band and the
// class lists the linker walks.
#include <algorithm>
#include <climits>
#include <cstring>

#include "analysis/formlines/segments.h"

// Neighbours in the array become neighbours along the band, with null before the first record and
// after the last. A count of zero or less writes nothing.
int32_t FLRLinkSegmentChunk(FLRLineSegment *first, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        first[i].sp_PrevAlong = i > 0 ? &first[i - 1] : nullptr;
        first[i].sp_NextAlong = i + 1 < count ? &first[i + 1] : nullptr;
    }
    return 0;
}

// Empties the store for reuse without unchaining its chunks. It clears whole chunks, also the
// records past iCount, so no old class, flag or sp_Next survives.
void FLRResetSegmentChunks(FLRCandidateLines *lines)
{
    lines->sp_NormalHead = lines->sp_NormalCursor = nullptr;
    lines->sp_ThickHead = lines->sp_ThickCursor = nullptr;
    lines->sp_OverThickHead = lines->sp_OverThickCursor = nullptr;
    lines->sp_CurrentChunk = &lines->s_FirstChunk;
    for (FLRSegmentChunk *chunk = &lines->s_FirstChunk; chunk; chunk = chunk->pNext) {
        for (FLRLineSegment &record : chunk->records) {
            // The along links follow from a record's place in the chunk and not from its contents,
            // so they are saved across the memset and the chunks need no linking again.
            FLRLineSegment *next = record.sp_NextAlong;
            FLRLineSegment *previous = record.sp_PrevAlong;
            std::memset(static_cast<void *>(&record), 0, sizeof record);
            record.sp_NextAlong = next;
            record.sp_PrevAlong = previous;
        }
        chunk->iCount = 0;
    }
}

// Threads the filled records through sp_Next into three lists by class, in store order. The walk
// ends at the first chunk with a zero count, so chunks must be filled in chain order. With an
// empty first chunk it returns -5 and leaves the heads as they were; 0 does not promise that a
// given list has members.
int32_t FLRBuildSegmentLists(FLRCandidateLines *lines)
{
    if (lines->s_FirstChunk.iCount <= 0)
        return -5;
    FLRLineSegment *tails[3] = {nullptr, nullptr, nullptr};
    FLRLineSegment **heads[3] = {&lines->sp_NormalHead, &lines->sp_ThickHead, &lines->sp_OverThickHead};
    for (FLRLineSegment **head : heads)
        *head = nullptr;
    for (FLRSegmentChunk *chunk = &lines->s_FirstChunk; chunk && chunk->iCount > 0; chunk = chunk->pNext) {
        for (int32_t i = 0; i < chunk->iCount && i < flr::kChunkRecords; ++i) {
            FLRLineSegment *segment = &chunk->records[i];
            segment->sp_Next = nullptr;
            int list = -1;
            // Any of the bits 4, 8, 16 or 32 puts a segment in the normal list, even beside a
            // higher bit: 68 counts as normal. The other two lists need the exact value, so 192
            // joins none.
            if (segment->ucClass & 0x3C)
                list = 0;
            else if (segment->ucClass == 64)
                list = 1;
            else if (segment->ucClass == 128)
                list = 2;
            if (list < 0)
                continue;
            if (tails[list])
                tails[list]->sp_Next = segment;
            else
                *heads[list] = segment;
            tails[list] = segment;
        }
    }
    lines->sp_NormalCursor = lines->sp_NormalHead;
    lines->sp_ThickCursor = lines->sp_ThickHead;
    lines->sp_OverThickCursor = lines->sp_OverThickHead;
    return 0;
}

// Insertion sort by falling iLength that relinks sp_Next only; the along links keep the band
// order. Lengths 5, 9, 7 become 9, 5 and then 9, 7, 5. Equal lengths keep no fixed order. An empty
// list gives -5 with head and cursor untouched.
int32_t FLRSortSegmentsByLength(FLRLineSegment **head, FLRLineSegment **cursor)
{
    if (!*head)
        return -5;
    FLRLineSegment *first = *head;
    FLRLineSegment *second = first->sp_Next;
    FLRLineSegment *rest = second ? second->sp_Next : nullptr;
    FLRLineSegment *sorted = first;
    // Either branch must end the sorted pair with null, since its last member still points into
    // the unsorted rest, which was saved above.
    if (second && first->iLength < second->iLength) {
        sorted = second;
        second->sp_Next = first;
        first->sp_Next = nullptr;
    } else if (second) {
        second->sp_Next = nullptr;
    }
    while (rest) {
        FLRLineSegment *segment = rest;
        // Step on before the segment's sp_Next is overwritten below, or the remaining segments
        // would be lost.
        rest = rest->sp_Next;
        if (segment->iLength >= sorted->iLength) {
            segment->sp_Next = sorted;
            sorted = segment;
            continue;
        }
        // In front of the first one after the head that is not longer.
        FLRLineSegment *before = sorted;
        while (before->sp_Next && before->sp_Next->iLength > segment->iLength)
            before = before->sp_Next;
        segment->sp_Next = before->sp_Next;
        before->sp_Next = segment;
    }
    *head = sorted;
    *cursor = sorted;
    return 0;
}

// Withdraws the removal mark from the accepted normal segments when together they cover too little
// of the band; they stay accepted. It acts in pass 1 only and expects the normal list to be built.
int32_t FLRCheckHorizontalCoverage(FLRCandidateLines *lines, const uint8_t *continued)
{
    if (lines->sPass != 1)
        return 0;
    int64_t covered = 0;
    int64_t smallestStart = INT64_MAX;
    int64_t largestEnd = INT64_MIN;
    bool any = false;
    for (FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next) {
        if (!(s->usFlags & flr::kSegAccepted))
            continue;
        any = true;
        covered += s->iLength;
        smallestStart = std::min<int64_t>(smallestStart, s->iStart);
        largestEnd = std::max<int64_t>(largestEnd, s->iEnd);
    }
    if (!any)
        return 0;
    // Entry i of continued stands for position iFirstPosition + i, and the array may be null.
    // These positions add to the cover but cannot replace an accepted segment, as the return above
    // shows.
    for (int64_t i = 0; continued && i < lines->iNumOfPositions; ++i)
        if (continued[i]) {
            ++covered;
            smallestStart = std::min(smallestStart, lines->iFirstPosition + i);
            largestEnd = std::max(largestEnd, lines->iFirstPosition + i);
        }
    const int64_t first = lines->iFirstPosition;
    const int64_t last = lines->iLastPosition;
    // Half the band must be covered, with a start in the first third and an end in the last. For
    // positions 0 to 299 that means at least 150 covered, a start at 99 or less and an end at 199
    // or more.
    const bool stands = covered >= (last + 1 - first) / 2 && smallestStart <= (last + 2 * first) / 3 &&
                        largestEnd >= (first + 2 * last) / 3;
    if (!stands)
        for (FLRLineSegment *s = lines->sp_NormalHead; s; s = s->sp_Next)
            if (s->usFlags & flr::kSegAccepted)
                s->usFlags &= static_cast<uint16_t>(~flr::kSegRemove);
    return 0;
}
